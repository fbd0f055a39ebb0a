/*
 * Pins how Product is read from a database row, written back to a row and turned into the JSON
 * body for the server, along with its display texts and its expiry and nature checks. Most tests
 * walk a local table of cases: JSON text is parsed, passed to Product::fromMap(), and the result
 * is compared by field or through dump(), where key order and the difference between 1500 and
 * 1500.0 both count. Tests that depend on the current time hold a FixedClock, which must exist
 * before the Product is read or queried.
 */
#include "models/product.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

// A full row in the column order of `products`, every kind as the table stores it.
constexpr const char* kFullRow = R"({"id":4,"name":"Savon Monganga","category_id":2,"price":1500.0,"stock":12.5,
    "min_stock_alert":3.0,"description":null,"created_at":"2024-03-01T09:05:03.000",
    "updated_at":"2024-05-01T14:03:07.120045","currency_id":2,"company_id":7,"purchase_price":1000.0,
    "selling_price":1500.0,"tva_rate":16.0,"stock_value":0.0,"barcode":"6001234567890","nature":"product",
    "loyalty_points":2,"profit":500.0,"profit_margin":50.0,"succursale_id":null,"expiry_date":"2024-12-31",
    "is_synced":1,"sync_id":"31","wholesale_price":1400.0,"emplacement":"Rayon B","image_url":null})";

// Parsing and dumping the expected text removes the line breaks and indentation of the raw
// literals, so only keys, their order and their values are compared.
std::string dumped(const char* jsonText) { return Json::parse(jsonText).dump(); }

} // namespace

TEST(Product, FormatQuantity) {
    struct Case {
        double quantity;
        const char* text;
    } cases[] = {
        {3.0, "3"},          {0.0, "0"},          {-0.0, "0"},        {12.0, "12"},      {2.5, "2.5"},
        {0.5, "0.5"},        {0.125, "0.125"},    {1.33333, "1.3333"}, {1.99999, "2"},   {0.00004, "0"},
        {-0.75, "-0.75"},    {-3.0, "-3"},        {1234567.25, "1234567.25"},            {1e15, "1000000000000000"},
        // Exactly halfway at the fourth decimal: away from zero, not to even.
        {0.03125, "0.0313"}, {-0.03125, "-0.0313"}, {1.15625, "1.1563"}, {0.00005, "0.0001"},
    };
    // A double holds 0.03125 (1/32) and 1.15625 (37/32) exactly, so these cases really tell the
    // rounding rules apart: rounding to even would give 0.0312 and 1.1562.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        EXPECT_EQ(Product::formatQuantity(c.quantity).toStdString(), c.text);
    }
    Product p;
    p.stock = 7.25;
    EXPECT_EQ(p.formattedStock().toStdString(), "7.25");
}

// The selling price is shown as a whole number with halves rounded up: 2.5 gives 3, where rounding
// to even would give 2. Currency 1 shows as $, while 2 and 3 both show as FC.
TEST(Product, FormattedPrice) {
    struct Case {
        double sellingPrice;
        int64_t currencyId;
        const char* text;
    } cases[] = {
        {1499.5, 2, "1500 FC"}, {2.5, 1, "3 $"},          {2.4, 1, "2 $"},
        {0.0, 2, "0 FC"},       {1234567.0, 3, "1234567 FC"}, {1499.49, 2, "1499 FC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Product p;
        p.sellingPrice = c.sellingPrice;
        p.currencyId = c.currencyId;
        p.price = 99; // the display follows the selling price only
        EXPECT_EQ(p.formattedPrice().toStdString(), c.text);
    }
}

TEST(Product, RowReadsAndWritesEveryColumnInOrder) {
    const Json row = Json::parse(kFullRow);
    const Product p = Product::fromMap(row);
    // The dumps match only if toMap() writes back each key of the row, null ones included, in the
    // same order and with integers and reals kept apart.
    EXPECT_EQ(p.toMap().dump(), row.dump());
    // The fraction .120045 is 120 milliseconds plus 45 microseconds, and microsecond() returns
    // just the last part.
    EXPECT_EQ(p.updatedAt.microsecond(), 45);
    EXPECT_EQ(p.toMap().size(), 27u);
}

TEST(Product, SparseRowTakesDefaults) {
    // The row has no created_at or updated_at, so both take the current time. The clock has to be
    // fixed before fromMap() runs, or the expected 10:30:00.000 could not be known.
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 10, 30));
    // Integers in real columns are read as reals; later schema columns are ignored.
    const Product p = Product::fromMap(Json::parse(R"({"id":1,"price":1500,"stock":null,"unit":"kg","brand":"X",
                                                       "expiration_date":"2025-01-01"})"));
    EXPECT_EQ(p.minStockAlert, 5.0);
    EXPECT_EQ(p.currencyId, 1);
    EXPECT_EQ(p.nature.toStdString(), "product");
    EXPECT_FALSE(p.expiryDate);
    // A null value and a missing key end the same way: stock is null and tva_rate is absent, and
    // both are written as 0.0.
    EXPECT_EQ(p.toMap().dump(),
              dumped(R"({"id":1,"name":"","category_id":null,"price":1500.0,"stock":0.0,"min_stock_alert":5.0,
                 "description":null,"created_at":"2024-05-01T10:30:00.000","updated_at":"2024-05-01T10:30:00.000",
                 "currency_id":1,"company_id":0,"purchase_price":0.0,"selling_price":0.0,"tva_rate":0.0,
                 "stock_value":0.0,"barcode":null,"nature":"product","loyalty_points":0,"profit":0.0,
                 "profit_margin":0.0,"succursale_id":null,"expiry_date":null,"is_synced":0,"sync_id":null,
                 "wholesale_price":0.0,"emplacement":null,"image_url":null})"));
}

// The defaults of a newly built Product and the fallbacks in fromMap() have to agree, so change
// them together. Both sides carry the clock's time, and without a fixed clock the two dumps could
// differ.
TEST(Product, BuiltInCodeMatchesAnEmptyRow) {
    const test::FixedClock clock(DateTime::local(2024, 5, 1, 10, 30));
    EXPECT_EQ(Product().toMap().dump(), Product::fromMap(Json::object()).toMap().dump());
}

// Unreadable text in expiry_date gives no date instead of an error, unlike created_at and
// updated_at. The leniency covers text only: a number still throws, as the next test shows.
TEST(Product, ExpiryDateIsLenientAndWrittenDateOnly) {
    struct Case {
        const char* row;
        const char* written; // null: no expiry date
    } cases[] = {
        {R"({"expiry_date":"31/12/2024"})", nullptr},
        {R"({"expiry_date":""})", nullptr},
        {R"({"expiry_date":"2024-12-31"})", "2024-12-31"},
        {R"({"expiry_date":"2024-12-31T23:59:59.999"})", "2024-12-31"},
        {R"({"expiry_date":"2024-12-31 08:00:00"})", "2024-12-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const Product p = Product::fromMap(Json::parse(c.row));
        const Json written = p.toMap()["expiry_date"];
        if (!c.written) {
            EXPECT_FALSE(p.expiryDate);
            EXPECT_TRUE(written.is_null());
        } else {
            EXPECT_EQ(written, c.written);
            EXPECT_EQ(p.toJson()["expiry_date"], c.written);
        }
    }
    // A date without a time is read as local midnight. Taken with the Expiry test, a product dated
    // 2024-12-31 therefore counts as expired one microsecond into that day.
    const Product midnight = Product::fromMap(Json::parse(R"({"expiry_date":"2024-12-31"})"));
    EXPECT_EQ(*midnight.expiryDate, DateTime::local(2024, 12, 31));
}

// Each row holds one value its column can't take, and the error must carry that key. Integer
// columns refuse 1.0 and real columns refuse numeric text, although an integer in a real column
// passes, as the sparse row shows with price 1500.
TEST(Product, RowOfTheWrongKindFailsNamingTheKey) {
    struct Case {
        const char* row;
        const char* key;
    } cases[] = {
        {R"({"price":"1500"})", "price"},
        {R"({"stock":true})", "stock"},
        {R"({"min_stock_alert":"5"})", "min_stock_alert"},
        {R"({"currency_id":1.0})", "currency_id"},
        {R"({"company_id":"7"})", "company_id"},
        {R"({"loyalty_points":2.0})", "loyalty_points"},
        {R"({"is_synced":1.0})", "is_synced"},
        {R"({"id":4.0})", "id"},
        {R"({"name":5})", "name"},
        {R"({"barcode":6001234567890})", "barcode"},
        {R"({"sync_id":31})", "sync_id"},
        {R"({"created_at":"01/03/2024"})", "created_at"},
        {R"({"updated_at":"hier"})", "updated_at"},
        {R"({"expiry_date":20241231})", "expiry_date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A try block is used because key() has to be read from the caught exception.
        // ADD_FAILURE() is reached only when fromMap() returns normally.
        try {
            Product::fromMap(Json::parse(c.row));
            ADD_FAILURE() << "no failure";
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.key(), c.key);
        }
    }
}

// The ids change places on the way out: syncId is sent as id, and the local row id as local_id.
// Both price and selling_price carry the selling price, and columns such as stock_value and the
// timestamps are not sent.
TEST(Product, JsonFormSendsTheSellingPriceAndTheServerId) {
    Product p = Product::fromMap(Json::parse(kFullRow));
    p.price = 1; // a stale price member never reaches the server
    EXPECT_EQ(p.toJson().dump(),
              dumped(R"({"id":"31","local_id":4,"name":"Savon Monganga","category_id":2,"price":1500.0,
                 "selling_price":1500.0,"purchase_price":1000.0,"stock":12.5,"min_stock_alert":3.0,
                 "barcode":"6001234567890","nature":"product","tva_rate":16.0,"expiry_date":"2024-12-31",
                 "company_id":7,"succursale_id":null,"description":null,"currency_id":2,"wholesale_price":1400.0,
                 "emplacement":"Rayon B"})"));

    // Without a server id, id falls back to the local one and becomes a number, 4, where the
    // server id was the text "31".
    p.syncId.reset();
    EXPECT_EQ(p.toJson()["id"].dump(), "4");
    p.id.reset();
    EXPECT_TRUE(p.toJson()["id"].is_null());
    EXPECT_TRUE(p.toJson()["local_id"].is_null());
}

// The window counts whole days, so 30 days 23 hours is still soon and the flag goes off at exactly
// 31 days. An expiry equal to now is not yet expired; one microsecond later it is expired and no
// longer expiring soon.
TEST(Product, Expiry) {
    const DateTime now = DateTime::local(2024, 5, 1, 10, 30);
    const test::FixedClock clock(now);
    // Offsets are in microseconds, and one hour is 3,600,000,000 of them, too large for a signed
    // 32-bit int, so the product must be computed in 64 bits.
    constexpr int64_t hour = 3600LL * 1000000;
    constexpr int64_t day = 24 * hour;
    struct Case {
        const char* name;
        std::optional<int64_t> offset; // from now; none: no expiry date
        bool expired;
        bool expiringSoon;
    } cases[] = {
        {"none", std::nullopt, false, false},
        {"in 30 days 23 hours", 30 * day + 23 * hour, false, true},
        {"in 31 days", 31 * day, false, false},
        {"in 31 days less 1 µs", 31 * day - 1, false, true},
        {"now", 0, false, true},
        {"1 µs ago", -1, true, false},
        {"40 days ago", -40 * day, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Product p;
        // Tests whether an offset is present, not its value, because 0 is a real case: an expiry
        // exactly now.
        if (c.offset) p.expiryDate = now.addMicroseconds(*c.offset);
        EXPECT_EQ(p.isExpired(), c.expired);
        EXPECT_EQ(p.isExpiringSoon(), c.expiringSoon);
    }
}

// The comparison respects case and doesn't trim, so "Product" and "consommable " match neither
// kind. Both checks are false for "service" too, so one can't be used as the negation of the
// other.
TEST(Product, NatureIsComparedExactly) {
    struct Case {
        const char* nature;
        bool product;
        bool consommable;
    } cases[] = {{"product", true, false}, {"consommable", false, true}, {"service", false, false},
                 {"Product", false, false}, {"consommable ", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nature);
        Product p;
        p.nature = QString::fromUtf8(c.nature);
        EXPECT_EQ(p.isProduct(), c.product);
        EXPECT_EQ(p.isConsommable(), c.consommable);
    }
}

TEST(Product, SurvivesARealSqliteTable) {
    const Product p = Product::fromMap(Json::parse(kFullRow));
    // A value whose kind changed in storage would show up as a ConversionError or as a different
    // dump once the stored row is read again.
    const Json stored = test::sqliteRoundTrip(p.toMap());
    EXPECT_EQ(Product::fromMap(stored).toMap().dump(), p.toMap().dump());
}
