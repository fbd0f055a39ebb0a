/*
 * Fixes how Room is read and written: fromMap and toMap for local rows, fromJson for server
 * payloads, with nested prices that exist on the server side only. Rows reject wrong kinds in most
 * columns, while server values are converted where possible. The two readers also disagree on
 * purpose over some fields, notably est_locative and updated_at, so changing one reader does not
 * mean changing the other.
 */
#include "models/room.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
// Written in toMap's key order and with decimals on the real columns, because the tests compare
// the dumped text.
const char* kFullRow =
    R"({"id":5,"sync_id":"77","room_number":"101","category_id":2,"status":"occupied","floor":1,"currency_id":2,)"
    R"("guarantee_amount":50.0,"guarantee_type":"cash","company_id":3,"is_synced":1,"pending_action":null,)"
    R"("created_at":"2024-03-01T09:05:03.000","updated_at":"2024-05-01T14:03:07.120045","est_locative":1,)"
    R"("loyer_base":150.5,"devise_loyer":"CDF"})";
}

TEST(Room, RowRoundTripKeepsKeysKindsAndOrder) {
    const Json row = Json::parse(kFullRow);
    const Room r = Room::fromMap(row);
    // A row has no price list, so prices is none rather than an empty list.
    EXPECT_FALSE(r.prices.has_value());
    EXPECT_EQ(r.toMap().dump(), row.dump());

    // The second pass checks that SQLite's column types keep each value's kind, such as 50.0
    // staying a real.
    const Json stored = test::sqliteRoundTrip(r.toMap());
    EXPECT_EQ(Room::fromMap(stored).toMap().dump(), row.dump());
}

TEST(Room, RowDefaults) {
    // Only the room number and the company are given, the two fields a row cannot do without;
    // everything else below is a default.
    const Room r = Room::fromMap(Json::parse(R"({"room_number":"12","company_id":3})"));
    EXPECT_EQ(r.status, QStringLiteral("available"));
    EXPECT_EQ(r.currencyId, 1);
    EXPECT_EQ(r.guaranteeType, QStringLiteral("none"));
    EXPECT_FALSE(r.estLocative);
    EXPECT_FALSE(r.loyerBase.has_value());
    EXPECT_EQ(r.deviseLoyer, QStringLiteral("USD"));
    EXPECT_EQ(r.guaranteeAmount, 0.0);
    EXPECT_FALSE(r.categoryId.has_value());
    EXPECT_FALSE(r.floor.has_value());
    // none is written as null, never dropped
    const Json m = r.toMap();
    // Stops the test if the key is absent, so that the lookup on the next line has something to
    // read.
    ASSERT_TRUE(m.contains("loyer_base"));
    EXPECT_TRUE(m["loyer_base"].is_null());
    EXPECT_TRUE(m["updated_at"].is_null());
    // The flag is stored as the integer 0, not as false, hence the check on its dumped text.
    EXPECT_EQ(m["est_locative"].dump(), "0");
}

TEST(Room, BadUpdatedAtTextIsNoneButBadCreatedAtFails) {
    // The two dates follow different rules: unreadable text in updated_at is dropped, while in
    // created_at it rejects the whole row. The tolerance covers text only, as updated_at given as
    // the number 5 fails in the next test.
    const Room r = Room::fromMap(Json::parse(R"({"room_number":"12","company_id":3,"updated_at":"hier"})"));
    EXPECT_FALSE(r.updatedAt.has_value());
    EXPECT_THROW(Room::fromMap(Json::parse(R"({"room_number":"12","company_id":3,"created_at":"hier"})")),
                 ConversionError);
}

TEST(Room, RowFailures) {
    // The first two rows each lack a required field and the third has a numeric room number. The
    // rest are complete but hold one value of the wrong kind.
    for (const char* row : {R"({"company_id":3})", R"({"room_number":"12"})", R"({"room_number":12,"company_id":3})",
                            R"({"room_number":"12","company_id":3,"guarantee_amount":"10"})",
                            R"({"room_number":"12","company_id":3,"loyer_base":"150"})",
                            R"({"room_number":"12","company_id":3,"updated_at":5})",
                            R"({"room_number":"12","company_id":3,"is_synced":"1"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Room::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(Room, RowLettableFlagIsTrueOnlyForTheNumberOne) {
    struct Case {
        const char* value;
        // The value must equal the number 1, so 1.0 counts as well. The text "1" gives false here
        // without an error, although the server reader takes it as true.
        bool expected;
    } cases[] = {{"1", true}, {"1.0", true}, {R"("1")", false}, {"0", false}, {"2", false}, {"null", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // Each value is spliced in unquoted, so its literal decides its JSON kind: 1 is a number,
        // and "1" with its quotes is text.
        const Json row = Json::parse(std::string(R"({"room_number":"1","company_id":1,"est_locative":)") + k.value + "}");
        EXPECT_EQ(Room::fromMap(row).estLocative, k.expected);
    }
}

TEST(Room, ServerReadIsLenient) {
    test::FixedClock clock(DateTime::local(2024, 5, 1, 8));
    // Numbers come as text or reals and are converted: "4" becomes 4 and 2.0 becomes 2. The
    // payload also holds dates and local sync fields, to show that they are not taken over.
    const Room r = Room::fromJson(Json::parse(
        R"({"id":77,"room_number":"101","category_id":"4","floor":2.0,"guarantee_amount":"25","company_id":"3",)"
        R"("est_locative":"1","loyer_base":"150.5","updated_at":"2024-01-01","is_synced":0,"pending_action":"create",)"
        R"("created_at":"2020-01-01"})"));
    EXPECT_EQ(r.syncId, QStringLiteral("77"));
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.categoryId, 4);
    EXPECT_EQ(r.floor, 2);
    EXPECT_EQ(r.currencyId, 1);
    EXPECT_EQ(r.guaranteeAmount, 25.0);
    EXPECT_EQ(r.companyId, 3);
    EXPECT_TRUE(r.estLocative);
    EXPECT_EQ(r.loyerBase, 150.5);
    // The payload's updated_at is a valid date, yet it is not read.
    EXPECT_FALSE(r.updatedAt.has_value());
    EXPECT_EQ(r.isSynced, 1);
    EXPECT_FALSE(r.pendingAction.has_value());
    // The creation time is the clock's, not the 2020 date in the payload.
    EXPECT_EQ(r.createdAt, DateTime::local(2024, 5, 1, 8));

    struct Case {
        const char* payload;
        // A missing or null rent stays none, but unreadable text counts as a stated rent of 0.0.
        // Callers can therefore tell an unstated rent from a zero one.
        std::optional<double> loyer;
    } cases[] = {{R"({"loyer_base":null})", std::nullopt}, {"{}", std::nullopt}, {R"({"loyer_base":"abc"})", 0.0},
                 {R"({"loyer_base":200})", 200.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        EXPECT_EQ(Room::fromJson(Json::parse(k.payload)).loyerBase, k.loyer);
    }
    EXPECT_FALSE(Room::fromJson(Json::parse(R"({"est_locative":0})")).estLocative);
    EXPECT_TRUE(Room::fromJson(Json::parse(R"({"est_locative":1.7})")).estLocative); // _toInt truncates to 1
    EXPECT_FALSE(Room::fromJson(Json::parse(R"({"category_id":null})")).categoryId.has_value());
}

TEST(Room, ServerPricesAreReadButNeverWrittenToTheRow) {
    // No prices key and an empty list are kept apart: the first gives none, the second a list with
    // no entries.
    EXPECT_FALSE(Room::fromJson(Json::parse("{}")).prices.has_value());
    const Room empty = Room::fromJson(Json::parse(R"({"prices":[]})"));
    ASSERT_TRUE(empty.prices.has_value());
    EXPECT_TRUE(empty.prices->empty());

    const Room r = Room::fromJson(Json::parse(
        R"({"room_number":"9","prices":[{"price_type":"night","price":40},{"price_type":"week","price":"200","currency_id":2}]})"));
    // Guards the indexing below; the entries keep the payload's order, so index 1 is the weekly
    // price.
    ASSERT_EQ(r.prices->size(), 2u);
    EXPECT_EQ((*r.prices)[1].priceType, QStringLiteral("week"));
    EXPECT_EQ((*r.prices)[1].price, 200.0);
    EXPECT_EQ((*r.prices)[1].currencyId, 2);
    // Prices are not a column of the room's row, so they are lost on toMap and have to be stored
    // separately.
    EXPECT_FALSE(r.toMap().contains("prices"));

    // One bad entry fails the whole room: [{"price":1},3] throws instead of keeping the first
    // price.
    for (const char* payload : {R"({"prices":{}})", R"({"prices":"x"})", R"({"prices":[{"price":1},3]})",
                                R"({"prices":[{"price_type":7}]})", R"({"room_number":101})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(Room::fromJson(Json::parse(payload)), ConversionError);
    }
}
