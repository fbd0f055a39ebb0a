/*
 * Checks a category in its row, JSON and text forms. A row may carry a product count, which is
 * read but not written back, and the JSON form prefers the server id to the local one.
 */
#include "models/category.h"

#include <gtest/gtest.h>

using namespace kesoru;

// With a sync id present, the JSON id is "31" and the local 4 moves to local_id. The sync flag
// stays out of the JSON.
TEST(Category, RowRoundTripKeepsNoneAndKinds) {
    const Json row = Json::parse(R"({"id":4,"name":"Boissons","description":null,"company_id":7,"is_synced":1,
                                     "sync_id":"31","product_count":12})");
    const Category c = Category::fromMap(row);
    EXPECT_EQ(c.productCount, 12);
    EXPECT_EQ(c.toMap().dump(), R"({"id":4,"name":"Boissons","description":null,"company_id":7,"is_synced":1,"sync_id":"31"})");
    EXPECT_EQ(c.toJson().dump(),
              R"({"id":"31","local_id":4,"name":"Boissons","description":null,"company_id":7,"sync_id":"31"})");
}

// Integers must be stored as integers: neither the text "3" nor the real 1.0 is converted.
TEST(Category, FailsOnWrongKinds) {
    for (const char* row : {R"({"name":5})", R"({"product_count":"3"})", R"({"company_id":1.0})",
                            R"({"description":true})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(Category::fromMap(Json::parse(row)), ConversionError);
    }
}

// Empty fields are spelled null. With no sync id, the JSON id falls back to the local 2.
TEST(Category, TextForm) {
    Category c;
    c.id = 2;
    c.name = QStringLiteral("Pain");
    c.companyId = 3;
    EXPECT_EQ(c.toString(), QStringLiteral("Category(id: 2, name: Pain, description: null, companyId: 3, isSynced: 0, "
                                           "syncId: null, productCount: null)"));
    EXPECT_EQ(c.toJson()["id"], 2);
}

#include "support/sqlite_roundtrip.h"

TEST(Category, SurvivesARealSqliteTable) {
    Category c;
    c.id = 9;
    c.name = QStringLiteral("Crème");
    c.companyId = 1;
    const Json stored = test::sqliteRoundTrip(c.toMap());
    // Text comparison: Json equality would let 1 and 1.0, or a lost null, slip through.
    EXPECT_EQ(Category::fromMap(stored).toMap().dump(), c.toMap().dump());
    EXPECT_TRUE(stored["description"].is_null());
}
