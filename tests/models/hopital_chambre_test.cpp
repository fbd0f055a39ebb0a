/*
 * Checks how a hospital room moves between the local database row, the object and the server
 * payload. Rows go through fromMap, which rejects a value of the wrong kind, while payloads go
 * through fromJson, which also parses a price sent as text and sets the sync fields itself. A row
 * has to come back from toMap exactly as it went in, with or without a pass through the SQLite
 * helper.
 */
#include "models/hopital_chambre.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(HopitalChambre, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(
        R"({"id":2,"sync_id":"8","numero":"B-12","prix_jour":25000.0,"devise":"CDF","succursale_id":2,"company_id":3,)"
        R"("is_synced":0,"pending_action":"create","created_at":"2024-03-01T09:05:03.000"})");
    const HopitalChambre c = HopitalChambre::fromMap(row);
    // Comparing the dumped text makes key order and number kind count: a price written as 25000
    // instead of 25000.0 would fail.
    EXPECT_EQ(c.toMap().dump(), row.dump());
    EXPECT_EQ(HopitalChambre::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());
}

TEST(HopitalChambre, RowFailures) {
    for (const char* row : {R"({"succursale_id":2,"company_id":3,"prix_jour":"25000"})", R"({"succursale_id":2})",
                            R"({"succursale_id":2,"company_id":3,"numero":12})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(HopitalChambre::fromMap(Json::parse(row)), ConversionError);
    }
    const HopitalChambre c = HopitalChambre::fromMap(Json::parse(R"({"succursale_id":2,"company_id":3})"));
    EXPECT_EQ(c.numero, QString());
    EXPECT_EQ(c.prixJour, 0.0);
    EXPECT_EQ(c.devise, QStringLiteral("CDF"));
}

TEST(HopitalChambre, ServerDailyPriceTakesNumbersOrNumericText) {
    struct Case {
        const char* payload;
        double expected;
    } cases[] = {{R"({"prix_jour":"25000"})", 25000.0},   {R"({"prix_jour":" 25000 "})", 25000.0},
                 {R"({"prix_jour":"25 000"})", 0.0},      {R"({"prix_jour":"25000F"})", 0.0},
                 {R"({"prix_jour":"   "})", 0.0},         {R"({})", 0.0},
                 {R"({"prix_jour":25000})", 25000.0},     {R"({"prix_jour":1.5e4})", 15000.0}};
    // Outer spaces are tolerated, so " 25000 " gives 25000.0, but an inner space or a unit suffix
    // makes the text unreadable and the price falls to 0.0 without an exception.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(HopitalChambre::fromJson(Json::parse(k.payload)).prixJour, k.expected);
    }
    // The fallback to zero covers text and absence, not a wrong kind: a boolean or an object
    // throws, and so does a branch id sent as the real 2.0.
    for (const char* payload : {R"({"prix_jour":false})", R"({"prix_jour":{}})", R"({"numero":12})",
                                R"({"succursale_id":2.0})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(HopitalChambre::fromJson(Json::parse(payload)), ConversionError);
    }
}

TEST(HopitalChambre, ServerReadSyncState) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    const HopitalChambre c = HopitalChambre::fromJson(
        Json::parse(R"({"id":8,"numero":"B-12","is_synced":0,"pending_action":"delete","created_at":"2020-01-01"})"));
    EXPECT_EQ(c.syncId, QStringLiteral("8"));
    EXPECT_FALSE(c.id.has_value());
    // The payload says unsynced, pending delete and 2020, and none of it is kept: a server read
    // counts as synced, with nothing pending, and is dated by the clock.
    EXPECT_EQ(c.isSynced, 1);
    EXPECT_FALSE(c.pendingAction.has_value());
    EXPECT_EQ(c.createdAt, DateTime::local(2024, 5, 1, 8));
    EXPECT_EQ(c.devise, QStringLiteral("CDF"));
}
