/*
 * Checks CatalogueStore on products, categories, stock movements and the batch cache, using the
 * StoreTest database and its settable clock. Builders supply records with known prices, and the
 * tests read rows back through the store or by plain SQL. Recurring themes are that derived
 * figures follow each stock or price change, that writes stay inside one company, and that a
 * failed replacement leaves the old rows in place.
 */
#include "services/database/catalogue_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// With a cost of 800 and a selling price of 1000, a stock of n is worth n * 1000, the profit is
// 200 and the margin 25.
Product product(const char* name, double stock, int64_t companyId = 1) {
    Product p;
    p.name = QString::fromUtf8(name);
    p.companyId = companyId;
    p.stock = stock;
    p.purchasePrice = 800;
    p.sellingPrice = 1000;
    p.price = 1000;
    return p;
}

// The movement starts unsynced, so it appears in getUnsyncedStockMovements until it is marked. The
// total matches 2 * 100.
Json movement(int64_t companyId, const std::string& createdAt, const char* reference = "REF") {
    return {{"product_id", 1},       {"movement_type", "in"}, {"quantity", 2.0},    {"unit_price", 100.0},
            {"total_price", 200.0},  {"reference", reference}, {"company_id", companyId},
            {"created_at", createdAt}, {"is_synced", 0}};
}

class CatalogueStoreTest : public StoreTest {
protected:
    CatalogueStore store{service};
};

TEST_F(CatalogueStoreTest, DecreaseRefusesToGoBelowZeroAndWritesNothingThen) {
    struct Case {
        const char* name;
        double stock;
        double quantity;
        bool written;
        double after;
    };
    const Case cases[] = {
        {"to exactly zero", 5, 5, true, 0},
        {"one too many", 5, 6, false, 5},
        {"fraction", 2.5, 0.5, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t id = store.insertProduct(product(c.name, c.stock));
        EXPECT_EQ(store.decreaseStock(id, c.quantity), c.written);
        const Product p = *store.getProduct(id, 1);
        EXPECT_DOUBLE_EQ(p.stock, c.after);
        EXPECT_DOUBLE_EQ(p.stockValue, c.after * 1000);
    }
    // For an unknown product a decrease reports false, while an increase passes without any sign
    // that nothing was changed.
    EXPECT_FALSE(store.decreaseStock(9999, 1));
    EXPECT_NO_THROW(store.increaseStock(9999, 1));
}

TEST_F(CatalogueStoreTest, StockChangesKeepDerivedFiguresAndLeaveTheSyncStateAlone) {
    Product p = product("Sucre", 10);
    p.isSynced = 1;
    p.syncId = QStringLiteral("44");
    const int64_t id = store.insertProduct(p);
    Product stored = *store.getProduct(id, 1);
    EXPECT_DOUBLE_EQ(stored.stockValue, 10000);
    EXPECT_DOUBLE_EQ(stored.profit, 200);
    // The margin is a percentage of the purchase price: 200 / 800 gives 25, where dividing by the
    // selling price would give 20.
    EXPECT_DOUBLE_EQ(stored.profitMargin, 25);

    // Both the sync flag and the server id must survive, so a change of stock alone does not queue
    // the product to be sent again.
    store.increaseStock(id, 2.5);
    stored = *store.getProduct(id, 1);
    EXPECT_DOUBLE_EQ(stored.stock, 12.5);
    EXPECT_DOUBLE_EQ(stored.stockValue, 12500);
    EXPECT_EQ(stored.isSynced, 1);
    EXPECT_EQ(stored.syncId, QStringLiteral("44"));

    // A free sample: no purchase price, so no margin, and the whole price is profit.
    stored.purchasePrice = 0;
    stored.sellingPrice = 300;
    // Saving recomputes the derived figures. A zero purchase price gives a margin of 0 instead of
    // a division by zero, and the stock value follows the new selling price: 300 * 12.5 = 3750.
    EXPECT_EQ(store.updateProduct(stored), 1);
    stored = *store.getProduct(id, 1);
    EXPECT_DOUBLE_EQ(stored.profitMargin, 0);
    EXPECT_DOUBLE_EQ(stored.profit, 300);
    EXPECT_DOUBLE_EQ(stored.stockValue, 300 * 12.5);

    Product foreign = stored;
    foreign.companyId = 2;
    EXPECT_EQ(store.updateProduct(foreign), 0);
}

// Filters combine, so a product must satisfy each one that is set; an id of 0 or an empty search
// counts as not set. In the last case category 3 and branch 7 fit the beer but the search "eau"
// does not, which leaves nothing.
TEST_F(CatalogueStoreTest, ProductListAppliesOnlyTheFiltersThatAreSet) {
    Product a = product("Bière Primus", 1);
    a.categoryId = 3;
    a.succursaleId = 7;
    a.barcode = QStringLiteral("6001234");
    Product b = product("Eau", 1);
    b.categoryId = 4;
    Product c = product("Autre société", 1, 2);
    for (const Product& p : {a, b, c}) store.insertProduct(p);

    struct Case {
        const char* name;
        CatalogueStore::ProductQuery query;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases{
        {"no filter", {}, {QStringLiteral("Bière Primus"), QStringLiteral("Eau")}},
        {"zero ids and empty search mean none",
         {0, QString(), 0},
         {QStringLiteral("Bière Primus"), QStringLiteral("Eau")}},
        {"category", {.categoryId = 4}, {QStringLiteral("Eau")}},
        {"branch", {.succursaleId = 7}, {QStringLiteral("Bière Primus")}},
        {"name ignores ASCII case", {.search = QStringLiteral("PRIMUS")}, {QStringLiteral("Bière Primus")}},
        {"barcode part", {.search = QStringLiteral("0123")}, {QStringLiteral("Bière Primus")}},
        {"all at once", {3, QStringLiteral("eau"), 7}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<QString> names;
        for (const Product& p : store.getAllProducts(1, k.query)) names.push_back(p.name);
        EXPECT_EQ(names, k.expected);
    }
}

// The same barcode is found in company 1 and branch 2, and not under another company or branch.
TEST_F(CatalogueStoreTest, BarcodeLookupsStayInTheCompanyAndBranch) {
    Product a = product("Lait", 1);
    a.barcode = QStringLiteral("123");
    a.succursaleId = 2;
    store.insertProduct(a);
    EXPECT_TRUE(store.getProductByBarcode(QStringLiteral("123"), 1));
    EXPECT_FALSE(store.getProductByBarcode(QStringLiteral("123"), 2));
    EXPECT_TRUE(store.getProductByBarcodeAndSuccursale(QStringLiteral("123"), 1, 2));
    EXPECT_FALSE(store.getProductByBarcodeAndSuccursale(QStringLiteral("123"), 1, 3));
}

TEST_F(CatalogueStoreTest, CategoriesCountOnlyTheCompanysProducts) {
    Category boissons;
    boissons.name = QStringLiteral("Boissons");
    boissons.companyId = 1;
    Category vide = boissons;
    vide.name = QStringLiteral("Vide");
    const int64_t b = store.insertCategory(boissons);
    store.insertCategory(vide);
    Product mine = product("Jus", 1);
    mine.categoryId = b;
    Product other = product("Jus", 1, 2);
    // A product of company 2 pointing at the same category must not raise company 1's count above
    // 1.
    other.categoryId = b;
    store.insertProduct(mine);
    store.insertProduct(other);

    const auto rows = store.getAllCategoriesWithCount(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "Boissons");
    EXPECT_EQ(rows[0]["product_count"], 1);
    EXPECT_EQ(rows[1]["name"], "Vide");
    EXPECT_EQ(rows[1]["product_count"], 0);
    EXPECT_EQ(store.getProductCountByCategory(b, 1), 1);
    // The creation time comes from the fixture's clock, not from the caller, who set none.
    EXPECT_EQ(rows[0]["created_at"], "2025-03-07T10:00:00.000");

    // Deleting the category leaves its products pointing at nothing.
    EXPECT_EQ(store.deleteCategory(b, 1), 1);
    EXPECT_EQ(store.getAllProducts(1).front().categoryId, b);
}

TEST_F(CatalogueStoreTest, CategoryMarkWithAnotherCompanysIdChangesNothing) {
    Category c;
    c.name = QStringLiteral("Savons");
    c.companyId = 1;
    const int64_t id = store.insertCategory(c);
    ASSERT_EQ(store.getUnsynchronizedCategories(1).size(), 1u);

    // Moving the clock makes a wrongly applied mark visible: updated_at would jump to 11:00.
    clock.set(DateTime::local(2025, 3, 7, 11, 0, 0));
    store.markCategoryAsSynced(id, 2, QStringLiteral("90"));
    EXPECT_EQ(store.getUnsynchronizedCategories(1).size(), 1u);
    EXPECT_EQ(one("SELECT updated_at FROM categories")["updated_at"], "2025-03-07T10:00:00.000");

    store.markCategoryAsSynced(id, 1, QStringLiteral("90"));
    EXPECT_TRUE(store.getUnsynchronizedCategories(1).empty());
    const Json row = one("SELECT * FROM categories");
    EXPECT_EQ(row["sync_id"], "90");
    EXPECT_EQ(row["updated_at"], "2025-03-07T11:00:00.000");
}

TEST_F(CatalogueStoreTest, JournalWithoutStartKeepsTheNewest500EvenWithAnEnd) {
    // One transaction spares a commit for each of the 520 inserts.
    service.runInTransaction([&] {
        for (int i = 0; i < 520; ++i) {
            const int64_t s = 1000 + i;
            store.insertStockMovement(
                movement(1, DateTime::local(2025, 3, 1).addSeconds(s).toIsoString()));
        }
    });
    // At 01:00 this is 3600 seconds into the day, later than the others, so it would head the list
    // if the company filter failed.
    store.insertStockMovement(movement(2, "2025-03-01T01:00:00.000"));

    // The end lies after each movement, so only the cap of 500 limits the list. The newest, at
    // second 1519, comes first and the 20 oldest drop out; with a start given, as below, all 520
    // come back.
    const auto newest = store.getStockMovements(1, {}, DateTime::local(2025, 3, 2));
    ASSERT_EQ(newest.size(), 500u);
    EXPECT_EQ(newest.front()["created_at"], DateTime::local(2025, 3, 1).addSeconds(1519).toIsoString());
    EXPECT_EQ(store.getStockMovements(1, DateTime::local(2025, 3, 1)).size(), 520u);

    // Both bounds are inclusive, so seconds 1010, 1011 and 1012 give three rows. This ledger runs
    // oldest first, the reverse of the journal above.
    const auto ledger = store.getStockMovementsForProduct(1, 1, DateTime::local(2025, 3, 1).addSeconds(1010),
                                                          DateTime::local(2025, 3, 1).addSeconds(1012));
    ASSERT_EQ(ledger.size(), 3u);
    EXPECT_LT(ledger[0]["created_at"].get<std::string>(), ledger[2]["created_at"].get<std::string>());
}

TEST_F(CatalogueStoreTest, MovementsBookkeepingAndReferenceDeletion) {
    const int64_t a = store.insertStockMovement(movement(1, "2025-03-07T08:00:00.000", "PRODX1"));
    store.insertStockMovement(movement(1, "2025-03-07T08:00:00.000", "PRODX1"));
    store.insertStockMovement(movement(2, "2025-03-07T08:00:00.000", "PRODX1"));
    ASSERT_EQ(store.getUnsyncedStockMovements(1).size(), 2u);

    // Marking moves the row from the unsynced list to the synced one.
    store.markStockMovementSynced(a, QStringLiteral("3"));
    EXPECT_EQ(store.getUnsyncedStockMovements(1).size(), 1u);
    ASSERT_EQ(store.getSyncedStockMovements(1).size(), 1u);
    store.updateStockMovement(a, {{"notes", "corrigé"}});
    EXPECT_EQ(one("SELECT notes FROM stock_movements WHERE id = ?", {a})["notes"], "corrigé");

    // Removes both rows of company 1, the synced one included, and leaves company 2's row with the
    // same reference.
    store.deleteStockMovementsByReference(QStringLiteral("PRODX1"), 1);
    EXPECT_EQ(countOf("stock_movements"), 1);
}

// Replacing clears the old rows and inserts the new ones as one unit. L4 is accepted before BAD
// fails, so finding L3 alone afterwards shows that both the clearing and the insert of L4 were
// undone.
TEST_F(CatalogueStoreTest, BatchCacheIsReplacedWholeOrNotAtAll) {
    const auto batch = [](const char* number) {
        return Json{{"product_id", 1},        {"batch_number", number},   {"quantity", 10.0},
                    {"remaining_quantity", 4.0}, {"purchase_price", 500.0}, {"created_at", "2025-03-01T08:00:00.000"}};
    };
    store.replaceStockBatches({batch("L1"), batch("L2")});
    store.replaceStockBatches({batch("L3")});
    EXPECT_EQ(one("SELECT group_concat(batch_number) AS b FROM stock_batches")["b"], "L3");

    failInsertInto("stock_batches", "NEW.batch_number = 'BAD'");
    EXPECT_THROW(store.replaceStockBatches({batch("L4"), batch("BAD")}), SQLite::Exception);
    EXPECT_EQ(one("SELECT group_concat(batch_number) AS b FROM stock_batches")["b"], "L3");
}

} // namespace
