/*
 * Checks a stock lot as it is stored and as it is built from a server record. Stored rows come
 * back exactly as they were, fractions included, while server quantities are cut down to whole
 * units. A server date is kept as sent, and the current time fills in when there is none. Each
 * expected server row is compared as dumped text, so the kind of every value counts as well as its
 * amount.
 */
#include "models/stock_batch.h"

#include "core/record_declaration.h"
#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(StockBatch, RowRoundTripKeepsKeysKindsAndOrder) {
    // A server's date in its own form and a half unit left stay as the row holds them.
    const Json row = Json::parse(
        R"({"id":7,"product_id":3,"batch_number":"L1","quantity":10.0,"remaining_quantity":4.5,"purchase_price":500.0,)"
        R"("selling_price":null,"expiry_date":"2026-01-31","created_at":"2025-03-01 08:00:00","is_synced":1,"sync_id":"4"})");
    const StockBatch b = StockBatch::fromMap(row);
    EXPECT_EQ(b.toMap().dump(), row.dump());
    EXPECT_EQ(StockBatch::fromMap(test::sqliteRoundTrip(b.toMap())).toMap().dump(), row.dump());
}

// A server lot as the fetch stores it, the product and the server id being the sync's.
TEST(StockBatch, ServerRecordReadsAsTheFetchStoresIt) {
    // Shared by the clock and the expected rows, so a record without created_at must produce
    // exactly this instant as ISO text.
    const DateTime now = DateTime::local(2025, 3, 7, 9, 30);
    test::FixedClock clock(now);
    struct Case {
        const char* name;
        const char* record;
        Json row; // every column but id, product_id, is_synced and sync_id
    };
    // In the first case the quantity 5.7 becomes 5.0, so the fraction is dropped and not rounded.
    // Missing or null quantities and a missing purchase price read 0.0, but a missing selling
    // price stays null, which keeps "no price" apart from a price of zero.
    const Case cases[] = {
        {"whole units, texts read as numbers, no date: now",
         R"({"id":4,"product_id":55,"batch_number":"L1","quantity":5.7,"remaining_quantity":"3","purchase_price":"2.5"})",
         {{"batch_number", "L1"}, {"quantity", 5.0}, {"remaining_quantity", 3.0}, {"purchase_price", 2.5},
          {"selling_price", nullptr}, {"expiry_date", nullptr}, {"created_at", now.toIsoString()}}},
        {"a date kept as sent, a number as its text",
         R"({"batch_number":12,"quantity":1,"remaining_quantity":null,"selling_price":"7","expiry_date":"2026-01-31",)"
         R"("created_at":"2025-03-01 08:00:00"})",
         {{"batch_number", "12"}, {"quantity", 1.0}, {"remaining_quantity", 0.0}, {"purchase_price", 0.0},
          {"selling_price", 7.0}, {"expiry_date", "2026-01-31"}, {"created_at", "2025-03-01 08:00:00"}}},
        {"nothing at all", "{}",
         {{"batch_number", nullptr}, {"quantity", 0.0}, {"remaining_quantity", 0.0}, {"purchase_price", 0.0},
          {"selling_price", nullptr}, {"expiry_date", nullptr}, {"created_at", now.toIsoString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json row = StockBatch::fromJson(Json::parse(c.record)).toMap();
        // These columns are left out of the expected rows, so they have to go before the dumps can
        // match.
        for (const char* set : {"id", "product_id", "is_synced", "sync_id"}) row.erase(set);
        EXPECT_EQ(row.dump(), c.row.dump());
    }
}
