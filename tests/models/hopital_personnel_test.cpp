/*
 * Checks the conversions of a hospital staff member and the way the full name is put together.
 * Database rows must name a branch and a company and hold values of the right kind, while server
 * payloads may leave both out and may send an id as text. Both reads fill in the same defaults for
 * role and status. Server reads take their creation time from the clock, so the test pins it
 * first.
 */
#include "models/hopital_personnel.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(HopitalPersonnel, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":3,"sync_id":"21","matricule":"MED-003","nom":"Tshisekedi","prenom":"Anne","fonction":"sage_femme",)"
        R"("telephone":null,"email":"anne@h.cd","status":"inactif","succursale_id":2,"company_id":3,"is_synced":0,)"
        R"("pending_action":"update","created_at":"2024-03-01T09:05:03.000"})");
    const HopitalPersonnel h = HopitalPersonnel::fromMap(row);
    EXPECT_EQ(h.toMap().dump(), row.dump());
    // The null telephone has to stay in the output as an explicit null, since dropping the key
    // would change the dumped text.
    EXPECT_EQ(HopitalPersonnel::fromMap(test::sqliteRoundTrip(h.toMap())).toMap().dump(), row.dump());
}

TEST(HopitalPersonnel, DefaultsAndFullName) {
    const HopitalPersonnel row = HopitalPersonnel::fromMap(Json::parse(R"({"nom":"Ilunga","succursale_id":2,"company_id":3})"));
    EXPECT_EQ(row.fonction, QStringLiteral("medecin"));
    EXPECT_EQ(row.status, QStringLiteral("actif"));
    // With no first name the result is the bare family name, without a trailing space.
    EXPECT_EQ(row.fullName(), QStringLiteral("Ilunga"));

    const HopitalPersonnel server = HopitalPersonnel::fromJson(Json::parse(R"({"nom":"Ilunga","prenom":"Paul"})"));
    EXPECT_EQ(server.fonction, QStringLiteral("medecin"));
    EXPECT_EQ(server.status, QStringLiteral("actif"));
    // The family name comes first here: nom "Ilunga" and prenom "Paul" give "Ilunga Paul".
    EXPECT_EQ(server.fullName(), QStringLiteral("Ilunga Paul"));

    HopitalPersonnel noName;
    noName.prenom = QStringLiteral("Paul");
    // The mirror case: an empty family name must not leave a leading space.
    EXPECT_EQ(noName.fullName(), QStringLiteral("Paul"));
}

TEST(HopitalPersonnel, RowFailures) {
    // Besides the two required ids, a row is strict about its sync flag, where the text "0" is
    // refused, and about its date, where unreadable text throws instead of falling back to the
    // current time.
    for (const char* row : {R"({"company_id":3})", R"({"succursale_id":2})", R"({"succursale_id":2,"company_id":3,"status":0})",
                            R"({"succursale_id":2,"company_id":3,"is_synced":"0"})",
                            R"({"succursale_id":2,"company_id":3,"created_at":"hier"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(HopitalPersonnel::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(HopitalPersonnel, ServerRead) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const HopitalPersonnel h = HopitalPersonnel::fromJson(Json::parse(
        R"({"id":21,"matricule":"MED-003","succursale_id":"2","company_id":3,"is_synced":0,"pending_action":"create",)"
        R"("created_at":"2020-01-01"})"));
    EXPECT_EQ(h.syncId, QStringLiteral("21"));
    EXPECT_FALSE(h.id.has_value());
    // An id sent as the text "2" reads as 2, yet the real 2.0 in the failing payloads below
    // throws.
    EXPECT_EQ(h.succursaleId, 2);
    EXPECT_EQ(h.isSynced, 1);
    EXPECT_FALSE(h.pendingAction.has_value());
    EXPECT_EQ(h.createdAt, DateTime::local(2024, 5, 1, 8));

    for (const char* payload : {R"({"telephone":81})", R"({"email":false})", R"({"succursale_id":2.0})",
                                R"({"fonction":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(HopitalPersonnel::fromJson(Json::parse(payload)), ConversionError);
    }
}
