/*
 * Checks how a hairdresser is read from a local row and from a server payload. Rows need both the
 * branch and the company id and reject wrong kinds. Server payloads have lenient ids but strict
 * text, and the reader sets the creation time and sync state itself.
 */
#include "models/coiffeur.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(Coiffeur, RowRoundTripDefaultsAndFailures) {
    const Json row = Json::parse(R"({"id":1,"sync_id":"42","nom":"Mamie","telephone":null,"pourcentage_defaut":40.5,
        "status":"inactif","succursale_id":3,"company_id":1,"created_by":2,"is_synced":0,"pending_action":"update",
        "created_at":"2024-03-01T09:05:03.000"})");
    const Coiffeur c = Coiffeur::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    EXPECT_EQ(Coiffeur::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());

    // The smallest accepted row; the first two failures below each lack one of these ids.
    const Coiffeur bare = Coiffeur::fromMap(Json::parse(R"({"succursale_id":3,"company_id":1})"));
    EXPECT_EQ(bare.pourcentageDefaut, 0.0); // no default share of its own
    EXPECT_EQ(bare.status, QStringLiteral("actif"));
    EXPECT_EQ(bare.isSynced, 0);

    for (const char* bad : {R"({"company_id":1})", R"({"succursale_id":3})",
                            R"({"succursale_id":3,"company_id":1,"telephone":810000000})",
                            R"({"succursale_id":3,"company_id":1,"created_by":"2"})",
                            R"({"succursale_id":3,"company_id":1,"pending_action":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Coiffeur::fromMap(Json::parse(bad)), ConversionError);
    }
}

// The text id "3" is converted, the unreadable "x" becomes 0 and a null creator stays empty. The
// sync flag and pending action in the payload are overridden, since an entry just read from the
// server has nothing left to send.
TEST(Coiffeur, ServerEntryIsDatedAtReadingWhateverThePayloadSays) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7, 120045));
    const Coiffeur c = Coiffeur::fromJson(Json::parse(R"({"id":42,"nom":"Mamie","created_at":"2020-01-01 08:00:00",
        "is_synced":0,"pending_action":"create","succursale_id":"3","company_id":"x","created_by":null})"));
    EXPECT_EQ(c.syncId, QStringLiteral("42"));
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction.has_value());
    // Can be compared exactly because the fixed clock gives the same time at each reading.
    EXPECT_EQ(c.createdAt, Clock::now());
    EXPECT_EQ(c.succursaleId, 3);
    EXPECT_EQ(c.companyId, 0);
    EXPECT_FALSE(c.createdBy.has_value());
    EXPECT_EQ(c.pourcentageDefaut, 0.0);

    // Text fields are not converted: a number or a boolean in their place is an error.
    for (const char* bad : {R"({"nom":1})", R"({"telephone":810000000})", R"({"status":true})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Coiffeur::fromJson(Json::parse(bad)), ConversionError);
    }
}
