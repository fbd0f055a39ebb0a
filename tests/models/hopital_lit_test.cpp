/*
 * Checks the conversions of a hospital bed, whose link to its room is treated differently on each
 * side. A database row has to carry the room id itself, while a server read receives it as a
 * second argument and ignores the one in the payload. Other fields are read from the given JSON,
 * with defaults such as "libre" for a missing status.
 */
#include "models/hopital_lit.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(HopitalLit, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":6,"sync_id":"70","chambre_id":2,"numero":"Lit 1","statut":"reserve","succursale_id":2,"company_id":3,)"
        R"("is_synced":1,"pending_action":null,"created_at":"2024-03-01T09:05:03.000"})");
    const HopitalLit l = HopitalLit::fromMap(row);
    EXPECT_EQ(l.toMap().dump(), row.dump());
    EXPECT_EQ(HopitalLit::fromMap(test::sqliteRoundTrip(l.toMap())).toMap().dump(), row.dump());
}

TEST(HopitalLit, RowDefaultsAndFailures) {
    const HopitalLit l = HopitalLit::fromMap(Json::parse(R"({"chambre_id":2,"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(l.statut, QStringLiteral("libre"));
    EXPECT_EQ(l.numero, QString());

    // The room link has no default in a row: absent, null and the text "2" all throw. The last two
    // rows have a good link, so they fail on the missing branch and the numeric status.
    for (const char* row : {R"({"succursale_id":2,"company_id":3})", R"({"chambre_id":null,"succursale_id":2,"company_id":3})",
                            R"({"chambre_id":"2","succursale_id":2,"company_id":3})",
                            R"({"chambre_id":2,"company_id":3})", R"({"chambre_id":2,"succursale_id":2,"company_id":3,"statut":1})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(HopitalLit::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(HopitalLit, ServerReadTakesTheRoomFromTheCaller) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const HopitalLit l = HopitalLit::fromJson(
        Json::parse(R"({"id":70,"chambre_id":555,"numero":"Lit 1","succursale_id":"2","company_id":3,"is_synced":0})"), 2);
    // The payload names room 555, but the caller's 2 wins.
    EXPECT_EQ(l.chambreId, 2);
    EXPECT_EQ(l.syncId, QStringLiteral("70"));
    EXPECT_EQ(l.statut, QStringLiteral("libre"));
    // The text "2" is accepted for the branch in a payload.
    EXPECT_EQ(l.succursaleId, 2);
    EXPECT_EQ(l.isSynced, 1);
    EXPECT_EQ(l.createdAt, DateTime::local(2024, 5, 1, 8));

    for (const char* payload : {R"({"numero":1})", R"({"statut":0})", R"({"company_id":3.0})"}) {
        SCOPED_TRACE(payload);
        // The room argument is valid here, so the exception can come only from the payload's own
        // field.
        EXPECT_THROW(HopitalLit::fromJson(Json::parse(payload), 2), ConversionError);
    }
}
