/*
 * Checks the conversions of a rental category, with its item count and company. Rows keep their
 * stored sync state and demand integers, while server payloads may send counts as text and come
 * out synced, with nothing pending. Both reads can fall back on the clock for the creation date: a
 * row only when it has none, a server entry even when it sends one. The tests therefore pin the
 * clock before reading.
 */
#include "models/location_categorie.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(LocationCategorie, RowRoundTripKeepsKeysKindsAndOrder) {
    // The line break and indentation inside the literal do not matter, since parsing drops them
    // and the dump is compact.
    const Json row = Json::parse(R"({"id":3,"sync_id":"12","nom":"Sonorisation","nb_items":4,"company_id":2,
                                     "is_synced":1,"pending_action":"update","created_at":"2024-03-01T09:05:03.000"})");
    const LocationCategorie c = LocationCategorie::fromMap(row);
    EXPECT_EQ(c.toMap().dump(), row.dump());
    EXPECT_EQ(LocationCategorie::fromMap(test::sqliteRoundTrip(c.toMap())).toMap().dump(), row.dump());
}

TEST(LocationCategorie, RowDefaultsAndFailures) {
    // The clock has a microsecond part, so a fallback date cut to milliseconds would no longer
    // equal Clock::now().
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7, 120045));
    const LocationCategorie c = LocationCategorie::fromMap(Json::parse(R"({"company_id":2,"nom":null})"));
    EXPECT_EQ(c.nom, QString());
    EXPECT_EQ(c.nbItems, 0);
    EXPECT_EQ(c.isSynced, 0);
    EXPECT_FALSE(c.id.has_value());
    EXPECT_EQ(c.createdAt, Clock::now());

    // Every row but the first two has a valid company. The last one shows that a date present in
    // another format throws instead of taking the clock's time.
    for (const char* row : {R"({})", R"({"company_id":"2"})", R"({"company_id":2,"nb_items":"4"})",
                            R"({"company_id":2,"is_synced":1.0})", R"({"company_id":2,"nom":5})",
                            R"({"company_id":2,"id":"3"})", R"({"company_id":2,"created_at":"01/03/2024"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(LocationCategorie::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(LocationCategorie, ServerCountsAcceptNumericTextButNoReal) {
    struct Case {
        const char* value;
        int64_t expected;
    } cases[] = {{"7", 7}, {R"("7")", 7}, {R"(" 7 ")", 7}, {R"("x")", 0}, {R"("7.5")", 0}, {"null", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The same value goes under both keys, which shows that the count and the company are
        // parsed by the same rules.
        const Json payload = Json::parse(std::string(R"({"id":1,"nb_items":)") + c.value + R"(,"company_id":)" +
                                         c.value + "}");
        const LocationCategorie cat = LocationCategorie::fromJson(payload);
        EXPECT_EQ(cat.nbItems, c.expected);
        EXPECT_EQ(cat.companyId, c.expected);
    }
    // A real number throws even when it is whole, as 7.0 is, while the text "7.5" above quietly
    // gives 0.
    for (const char* payload : {R"({"nb_items":7.5})", R"({"nb_items":7.0})", R"({"company_id":7.0})",
                                R"({"nb_items":true})", R"({"nom":3})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(LocationCategorie::fromJson(Json::parse(payload)), ConversionError);
    }
}

TEST(LocationCategorie, ServerEntryComesOutSynchronisedAndDatedNow) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 14, 3, 7));
    // The server id may be a number or text; both must give the same sync id "12".
    for (const char* id : {"12", R"("12")"}) {
        SCOPED_TRACE(id);
        const Json payload = Json::parse(std::string(R"({"id":)") + id +
                                         R"(,"nom":"Tentes","is_synced":0,"pending_action":"delete",
                                            "created_at":"2020-01-01T00:00:00"})");
        const LocationCategorie c = LocationCategorie::fromJson(payload);
        EXPECT_EQ(c.syncId, QStringLiteral("12"));
        EXPECT_FALSE(c.id.has_value());
        EXPECT_EQ(c.isSynced, 1);
        EXPECT_FALSE(c.pendingAction.has_value());
        EXPECT_EQ(c.createdAt, Clock::now());
        EXPECT_EQ(c.nom, QStringLiteral("Tentes"));
    }
    // Without a server id the sync id stays unset instead of becoming empty text.
    EXPECT_FALSE(LocationCategorie::fromJson(Json::parse(R"({"nom":"Tentes"})")).syncId.has_value());
}
