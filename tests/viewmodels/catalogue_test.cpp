/*
 * Checks the catalogue's display and form functions first on plain values, then the catalogue's
 * store, counter, reset and alerts against a test database. The first half builds products in
 * memory with item() and compares the exact French texts, numbers and list orders that come back,
 * with the clock fixed wherever the result depends on today. The second half uses one fixture that
 * selects branch 2 and writes rows through CatalogueStore or raw SQL. The provider then loads
 * those rows, so it has to be loaded after the inserts and before any search or count. Rows for
 * company 9 or branch 5 are there to show that nothing leaks across companies or branches.
 */
#include "viewmodels/catalogue.h"

#include "core/random.h"
#include "providers/product_provider.h"
#include "services/database/catalogue_store.h"
#include "services/database/sync_state.h"
#include "services/sync/sync_fixture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The default threshold of 5 matters to callers: item(3) counts as low stock, item(6) does not.
// The selling price is left alone, which is why the unpriced card cases expect "0 FC". Currency 2
// is the one shown as FC; currency 1 shows as USD.
Product item(double stock, double minAlert = 5, QString nature = QStringLiteral("product")) {
    Product p;
    p.name = QStringLiteral("Article");
    p.stock = stock;
    p.minStockAlert = minAlert;
    p.nature = std::move(nature);
    p.currencyId = 2;
    return p;
}

// Each card shows the chip colour, price and tags the user reads.
TEST(ProductCardView, ChipsPricesAndTags) {
    // productCardView receives no date, so the expiry tags depend on the clock. It is fixed before
    // now is read, and stays fixed until the test ends, so the dates built from now and the card's
    // own reading agree.
    FixedClock clock(DateTime::local(2025, 3, 7, 10, 0, 0));
    const DateTime now = Clock::now();
    struct Case {
        const char* what;
        Product product;
        std::optional<QString> stock;
        StockLevel level;
        QString price;
        QStringList tags;
    };
    auto priced = [](Product p, double price, int64_t currency) {
        p.sellingPrice = price;
        p.currencyId = currency;
        return p;
    };
    auto expiring = [](Product p, DateTime at) {
        p.expiryDate = at;
        return p;
    };
    Product tagged = item(8);
    tagged.emplacement = QStringLiteral("Rayon A");
    tagged.wholesalePrice = 899.6;
    tagged.tvaRate = 16;
    // The bounds are the point of these cases. Stock equal to the threshold (5 and 5) is already
    // low, while zero and negative stock are both out. Expiry counts whole days: 30 days 23 hours
    // still counts as 30 and gets the tag, 31 days does not. Francs are rounded to the unit, so
    // 1234.6 gives 1235 and 899.6 gives 900.
    const Case cases[] = {
        {"service", item(0, 5, QStringLiteral("service")), std::nullopt, StockLevel::ok, "0 FC", {}},
        {"stock 0", item(0), QStringLiteral("Stock: 0"), StockLevel::out, "0 FC", {}},
        {"stock at the threshold", item(5), QStringLiteral("Stock: 5"), StockLevel::low, "0 FC", {}},
        {"stock above it", item(6), QStringLiteral("Stock: 6"), StockLevel::ok, "0 FC", {}},
        {"negative stock", item(-2), QStringLiteral("Stock: -2"), StockLevel::out, "0 FC", {}},
        {"2.5", item(2.5, 1), QStringLiteral("Stock: 2.5"), StockLevel::ok, "0 FC", {}},
        {"3.0", item(3.0, 1), QStringLiteral("Stock: 3"), StockLevel::ok, "0 FC", {}},
        {"francs rounded", priced(item(9), 1234.6, 2), QStringLiteral("Stock: 9"), StockLevel::ok, "1235 FC", {}},
        {"dollars", priced(item(9), 5, 1), QStringLiteral("Stock: 9"), StockLevel::ok, "5 USD", {}},
        {"30 days 23 hours", expiring(item(9), now.addSeconds(30 * 86400 + 23 * 3600)), QStringLiteral("Stock: 9"),
         StockLevel::ok, "0 FC", {"Expire bientôt"}},
        {"31 days", expiring(item(9), now.addDays(31)), QStringLiteral("Stock: 9"), StockLevel::ok, "0 FC", {}},
        {"past", expiring(item(9), now.addSeconds(-60)), QStringLiteral("Stock: 9"), StockLevel::ok, "0 FC", {"Expiré"}},
        {"location, wholesale, TVA", tagged, QStringLiteral("Stock: 8"), StockLevel::ok, "0 FC",
         {"Rayon A", "Gros: 900 FC", "TVA 16%"}},
    };
    for (const Case& c : cases) {
        const ProductCardView v = productCardView(c.product);
        EXPECT_EQ(v.stock, c.stock) << c.what;
        // A service has no stock chip, so its level has no colour to show and is not compared.
        if (c.stock) {
            EXPECT_EQ(v.level, c.level) << c.what;
        }
        EXPECT_EQ(v.price, c.price) << c.what;
        QStringList tags;
        for (const ProductTag& t : v.tags) tags << t.text;
        EXPECT_EQ(tags, c.tags) << c.what;
    }
    // The sub-line joins the barcode and the nature, with the nature capitalised for display. The
    // product is pending although its sync flag is not set here.
    Product sub = item(1, 5, QStringLiteral("consommable"));
    sub.barcode = QStringLiteral("123");
    EXPECT_EQ(productCardView(sub).subLine, QStringLiteral("123 · Consommable"));
    EXPECT_TRUE(productCardView(sub).pending);
}

// With nothing refused, the wording follows the exact count, singular for 1 and plural for 3. As
// soon as the second count is above zero the text switches to the "(s)" form with both numbers,
// and partial is set.
TEST(DeletionSummary, SingularPluralAndPartial) {
    EXPECT_EQ(deletionSummary(1, 0).text, QStringLiteral("✅ 1 produit supprimé"));
    EXPECT_EQ(deletionSummary(3, 0).text, QStringLiteral("✅ 3 produits supprimés"));
    const DeletionSummary partial = deletionSummary(2, 1);
    EXPECT_EQ(partial.text, QStringLiteral("✅ 2 supprimé(s), ❌ 1 déjà utilisé(s) dans une vente"));
    EXPECT_TRUE(partial.partial);
}

// What the form saves, field by field, from the texts typed.
TEST(ProductFormSave, NumbersReadWithACommaAndDefaults) {
    const DateTime now = DateTime::local(2025, 3, 7, 10, 0, 0);
    struct Case {
        const char* what;
        QString selling, cost, stock, minStock, nature;
        // Profit is price minus cost, and margin is that profit as a percentage of the cost: 150
        // sold for 100 bought gives 50 and 50%. Without a cost the profit is the whole price and
        // the margin stays 0, which avoids dividing by zero.
        double price, profit, margin, savedStock, savedMin;
    };
    // A threshold that is empty or unreadable falls back to 5, while unreadable prices and stock
    // become 0. A service ignores what was typed: stock 10 and threshold 3 are both saved as 0.
    const Case cases[] = {
        {"plain", "1200", "", "", "", "product", 1200, 1200, 0, 0, 5},
        {"comma decimals", "1500,50", "", "2,5", "", "product", 1500.5, 1500.5, 0, 2.5, 5},
        {"margin", "150", "100", "3", "2", "product", 150, 50, 50, 3, 2},
        {"letters", "abc", "x", "dix", "trois", "consommable", 0, 0, 0, 0, 5},
        {"service", "500", "", "10", "3", "service", 500, 500, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ProductForm f;
        f.name = QStringLiteral("  Coca  ");
        f.sellingPrice = c.selling;
        f.purchasePrice = c.cost;
        f.stock = c.stock;
        f.minStock = c.minStock;
        f.nature = c.nature;
        // The spaces around the name and barcode must be gone once saved, otherwise "  42  " and
        // "42" would be two different barcodes.
        f.barcode = QStringLiteral("  42  ");
        const Product p = productFromForm(f, 1, 2, now);
        EXPECT_EQ(p.name, QStringLiteral("Coca")) << c.what;
        EXPECT_DOUBLE_EQ(p.sellingPrice, c.price) << c.what;
        EXPECT_DOUBLE_EQ(p.profit, c.profit) << c.what;
        EXPECT_DOUBLE_EQ(p.profitMargin, c.margin) << c.what;
        EXPECT_DOUBLE_EQ(p.stock, c.savedStock) << c.what;
        EXPECT_DOUBLE_EQ(p.minStockAlert, c.savedMin) << c.what;
        EXPECT_EQ(p.currencyId, 2) << c.what;
        EXPECT_EQ(p.succursaleId, 2) << c.what;
        EXPECT_EQ(p.barcode, QStringLiteral("42")) << c.what;
        // Fields left blank are saved as absent rather than as empty text.
        EXPECT_FALSE(p.description.has_value()) << c.what;
        EXPECT_FALSE(p.emplacement.has_value()) << c.what;
        EXPECT_EQ(p.isSynced, 0) << c.what;
    }
}

TEST(ProductFormSave, BlankNameAndEmptyPriceAreRefused) {
    ProductForm f;
    f.name = QStringLiteral("   ");
    // Both errors must come back from a single call, keyed by field, and a name made only of
    // spaces counts as empty.
    const FormErrors errors = validateProductForm(f);
    EXPECT_EQ(errors.at(QStringLiteral("name")), QStringLiteral("Champ requis"));
    EXPECT_EQ(errors.at(QStringLiteral("selling_price")), QStringLiteral("Champ requis"));
    f.name = QStringLiteral("Riz");
    f.sellingPrice = QStringLiteral("10");
    EXPECT_TRUE(validateProductForm(f).empty());
}

// Prices and rates keep a decimal even when whole (1500 becomes "1500.0"), whereas quantities drop
// it (5 stays "5") and are rounded to four decimals, so 3.123456 becomes "3.1235".
TEST(ProductFormSave, FilledFromAProductWithDecimalTexts) {
    Product p = item(3.123456, 5);
    p.sellingPrice = 1500;
    p.tvaRate = 16;
    const ProductForm f = ProductForm::fromProduct(p);
    EXPECT_EQ(f.sellingPrice, QStringLiteral("1500.0"));
    EXPECT_EQ(f.tva, QStringLiteral("16.0"));
    EXPECT_EQ(f.stock, QStringLiteral("3.1235"));
    EXPECT_EQ(f.minStock, QStringLiteral("5"));
}

TEST(ProductFormSave, AGeneratedBarcodeAvoidsTheTakenOnes) {
    Random::seed(99);
    const QString first = generateLocalBarcode({});
    EXPECT_EQ(first.size(), 13);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](QChar c) { return c.isDigit(); }));
    // Going back to the same seed makes the first draw repeat the code that is now taken, so the
    // generator has to draw again to return something else.
    Random::seed(99);
    const QString second = generateLocalBarcode({first});
    EXPECT_NE(second, first) << "the same draw is taken: draws again";
    EXPECT_EQ(second.size(), 13);
    // The generator is shared, so without this the later tests would carry on from the fixed
    // seed's sequence.
    Random::reseedFromEntropy();
}

TEST(StockAlertTexts, RemainingAndDates) {
    // The plural starts above 1: 0.5 and 1 read "restant", 1.5 reads "restants". Zero and below
    // read "Rupture" with no number.
    const struct {
        double stock;
        const char* text;
    } cases[] = {{0, "Rupture"}, {-1, "Rupture"}, {1, "1 restant"}, {1.5, "1.5 restants"}, {0.5, "0.5 restant"}};
    for (const auto& c : cases) EXPECT_EQ(lowStockText(item(c.stock)), QString::fromUtf8(c.text)) << c.stock;
    // Day and month are written without a leading zero.
    EXPECT_EQ(shortDate(DateTime::local(2025, 3, 5)), QStringLiteral("5/3/2025"));
}

TEST(StockAlertLists, ThresholdServicesAndOrder) {
    FixedClock clock(DateTime::local(2025, 3, 7, 10, 0, 0));
    const DateTime now = Clock::now();
    auto named = [](QString name, Product p) {
        p.name = std::move(name);
        return p;
    };
    // Stocks 0, 1 and 5 are at or under the threshold of 5 and are listed; 6 is not. The service
    // has stock 0 but must stay out of the list.
    std::vector<Product> products = {
        named("Rupture", item(0, 0)),        named("Faible", item(1, 5)),
        named("Au seuil", item(5, 5)),       named("Au-dessus", item(6, 5)),
        named("Service", item(0, 5, "service")),
    };
    // A stock of 50 keeps the dated products out of the low stock list, so each list is checked on
    // its own.
    Product today = named("Aujourd'hui", item(50));
    // Midnight is ten hours before the fixed clock, so this product has already expired, yet it
    // must still appear among the expiring ones.
    today.expiryDate = now.startOfDay();
    Product soon = named("Bientôt", item(50));
    // 30 days and one hour still counts as 30 whole days, so it is inside the window; the 31-day
    // product below is outside.
    soon.expiryDate = now.addSeconds(30 * 86400 + 3600);
    Product later = named("Plus tard", item(50));
    later.expiryDate = now.addDays(31);
    Product service = named("Service daté", item(0, 5, "service"));
    service.expiryDate = now.addDays(-3);
    // The later date goes in before today's, so the expected order, today then soon, can only come
    // from sorting by date.
    products.insert(products.end(), {soon, today, later, service});
    const StockAlerts a = stockAlerts(products);
    QStringList low, expiring;
    for (const Product& p : a.lowStock) low << p.name;
    for (const Product& p : a.expiring) expiring << p.name;
    EXPECT_EQ(low, (QStringList{"Rupture", "Faible", "Au seuil"}));
    EXPECT_EQ(expiring, (QStringList{"Aujourd'hui", "Bientôt"}));
    EXPECT_TRUE(a.expiring.front().isExpired());
}

// ---- with the database ------------------------------------------------------------------------

class CatalogueStoreTest : public SyncTest {
protected:
    // GoogleTest calls only this override, so the base fixture's set-up has to be called by hand,
    // and it comes before the branch is chosen.
    void SetUp() override {
        SyncTest::SetUp();
        chooseBranch(2, std::nullopt);
    }
    // The defaults give a synced row in company 1 and branch 2, the branch chosen in SetUp. Its
    // stock of 3 is under the threshold of 5, which the alerts test relies on.
    int64_t product(const char* name, int64_t company = 1, std::optional<int64_t> branch = 2,
                    std::optional<QString> barcode = {}, int64_t synced = 1) {
        Product p = item(3);
        p.name = QString::fromUtf8(name);
        p.companyId = company;
        p.succursaleId = branch;
        p.barcode = barcode;
        p.isSynced = synced;
        return CatalogueStore(service).insertProduct(p);
    }
    int64_t count(const std::string& table, int64_t company) {
        // A table name cannot be bound as a parameter, so it is joined into the text; the company
        // is bound.
        return one("SELECT COUNT(*) AS n FROM " + table + " WHERE company_id = ?", {company})["n"].get<int64_t>();
    }
    // A row of `table` for `company` with every required column filled.
    void insertRow(const std::string& table, int64_t company, const Json& set) {
        Json row = set;
        // Set after the copy, so the company argument wins over any company_id in the given
        // values.
        row["company_id"] = company;
        for (const Json& col : rows("PRAGMA table_info(" + table + ")")) {
            const std::string name = col["name"].get<std::string>();
            // Only columns the insert would fail on are filled: those not given, not part of the
            // primary key, NOT NULL and without a default. The rest are left to SQLite.
            if (row.contains(name) || col["pk"].get<int64_t>() || !col["notnull"].get<int64_t>() ||
                !col["dflt_value"].is_null())
                continue;
            row[name] = col["type"].get<std::string>() == "TEXT" ? Json("x") : Json(1);
        }
        std::string cols, marks;
        std::vector<Json> values;
        // Columns, marks and values grow in the same loop so that each value lines up with its
        // column. Two entries give "a, b" and "?, ?".
        for (auto it = row.begin(); it != row.end(); ++it) {
            cols += (cols.empty() ? "" : ", ") + it.key();
            marks += marks.empty() ? "?" : ", ?";
            values.push_back(it.value());
        }
        exec("INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")", values);
    }
};

// Branches 2 and 5 of company 1 are both read, while company 9's code is left out even though it
// sits in branch 2.
TEST_F(CatalogueStoreTest, CompanyBarcodesSpanEveryBranchOnly) {
    product("A", 1, 2, QStringLiteral("111"));
    product("B", 1, 5, QStringLiteral("222"));
    product("C", 9, 2, QStringLiteral("333"));
    EXPECT_EQ(companyBarcodes(1), (std::unordered_set<QString>{"111", "222"}));
}

TEST_F(CatalogueStoreTest, CounterCountsTheLoadedListUnlessSearching) {
    // The only unsynced row, which accounts for the single pending product expected below.
    product("Coca", 1, 2, {}, 0);
    product("Fanta");
    Product c = item(1, 5, QStringLiteral("consommable"));
    c.name = QStringLiteral("Gobelet");
    c.companyId = 1;
    c.succursaleId = 2;
    c.isSynced = 1;
    CatalogueStore(service).insertProduct(c);
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());
    CatalogueCounter counter = catalogueCounter(provider);
    EXPECT_EQ(counter.total, QStringLiteral("3 produit(s) dont 1 consommable(s)"));
    EXPECT_EQ(counter.pending, QStringLiteral("1 à synchroniser"));
    provider.search(QStringLiteral("coca"));
    // The search narrows the total to Coca alone, but the consumable count still comes from the
    // whole loaded list: the 1 is Gobelet, which the search does not match.
    EXPECT_EQ(catalogueCounter(provider).total, QStringLiteral("1 produit(s) dont 1 consommable(s)"));
}

// Every family that waits to be pushed holds the reset back; with none, only the company's
// commerce rows go.
TEST_F(CatalogueStoreTest, ResetIsRefusedWhileAnyFamilyWaitsToBePushed) {
    const struct {
        const char* table;
        // Some tables mark waiting rows with is_synced 0, others with a pending_action, and
        // create, update and delete all count. The second ventes entry shows that a sale held by a
        // conflict still blocks the reset.
        Json pending;
    } families[] = {
        {"products", {{"name", "P"}, {"is_synced", 0}}},
        {"categories", {{"name", "C"}, {"is_synced", 0}}},
        {"clients", {{"first_name", "A"}, {"is_synced", 0}}},
        {"ventes", {{"numero_vente", "V1"}, {"is_synced", 0}}},
        {"ventes", {{"numero_vente", "V2"}, {"is_synced", 0}, {"conflict_reason", "Stock insuffisant"}}},
        {"stock_movements", {{"movement_type", "in"}, {"is_synced", 0}}},
        {"retours_produits", {{"numero_retour", "R1"}, {"is_synced", 0}}},
        {"production_recettes", {{"nom", "Pain"}, {"pending_action", "create"}}},
        {"production_mouvements", {{"numero_production", "PRODX1"}, {"pending_action", "create"}}},
        {"commandes", {{"pending_action", "create"}}},
        {"deliveries", {{"pending_action", "update"}}},
        {"retrait_bons", {{"pending_action", "create"}}},
        {"echanges_contrevaleur", {{"pending_action", "delete"}}},
    };
    for (const auto& f : families) {
        // Empties the table for both companies first. ventes appears twice, and company 9's row
        // from the first pass would otherwise still be there.
        exec(std::string("DELETE FROM ") + f.table);
        insertRow(f.table, 1, f.pending);
        insertRow(f.table, 9, f.pending); // another company's pending rows do not count
        EXPECT_TRUE(SyncState(service).hasUnpushedRows(1)) << f.table;
        ProductProvider provider;
        EXPECT_EQ(runTask(resetCatalogue(provider, false)), CatalogueReset::blocked) << f.table;
        EXPECT_EQ(count(f.table, 1), 1) << f.table << ": nothing deleted";
        // Company 1's waiting row must go before the next family, or it would block the reset by
        // itself and hide a table that is not checked.
        exec(std::string("DELETE FROM ") + f.table + " WHERE company_id = 1");
    }
    EXPECT_EQ(resetMessage(CatalogueReset::blocked),
              QStringLiteral("⚠️ Réinitialisation impossible : des données ne sont pas encore synchronisées"));
}

TEST_F(CatalogueStoreTest, OfflineResetEmptiesOnlyTheCompanysCommerceRows) {
    for (int64_t company : {1, 9}) {
        // In the session's branch, with dates the list reads: the provider holds it before the reset.
        insertRow("products", company,
                  {{"name", "P"}, {"is_synced", 1}, {"succursale_id", 2}, {"created_at", "2025-01-02T08:00:00.000"},
                   {"updated_at", "2025-01-02T08:00:00.000"}});
        insertRow("categories", company, {{"name", "C"}, {"is_synced", 1}});
        insertRow("succursales", company, {{"nom", "S"}, {"is_synced", 1}});
        insertRow("clients", company, {{"first_name", "A"}, {"is_synced", 1}});
        insertRow("ventes", company, {{"numero_vente", "V"}, {"is_synced", 1}, {"sync_id", "5"}});
        // The sale line carries no company, only the id of its sale. That id is the last inserted
        // row, so this must directly follow the ventes insert.
        exec("INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (?, 1, 1, 1, 1)",
             {db().getLastInsertRowid()});
    }
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());
    // Stops the test here if the load failed, since the emptiness check after the reset would then
    // prove nothing. Only one product is expected because company 9's row is not loaded, although
    // it has the same branch id.
    ASSERT_EQ(provider.products().size(), 1u) << provider.error().toStdString();
    EXPECT_EQ(runTask(resetCatalogue(provider, false)), CatalogueReset::doneOffline);
    for (const char* table : {"products", "categories", "succursales", "clients", "ventes"}) {
        EXPECT_EQ(count(table, 1), 0) << table;
        EXPECT_EQ(count(table, 9), 1) << table;
    }
    // Sale lines cannot be counted by company, so the total is used: two went in, one per sale,
    // and one must remain.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details")["n"], 1) << "only the other company's line stays";
    EXPECT_TRUE(provider.products().empty()) << "the list read again before the reset answers";
    EXPECT_EQ(resetMessage(CatalogueReset::doneOffline), QStringLiteral("✅ Réinitialisation terminée (hors ligne)"));
}

// The alerts read the branch's whole list, whatever the catalogue's search or category.
TEST_F(CatalogueStoreTest, AlertsIgnoreTheCatalogueFilters) {
    product("Coca");
    product("Sucre");
    product("Ailleurs", 1, 5);
    // loadStockAlerts takes no provider, so the search is placed on the shared instance, where a
    // filter could reach the alerts.
    ProductProvider::setInstance(std::make_unique<ProductProvider>());
    runTask(ProductProvider::instance().loadProductsOnWorker());
    ProductProvider::instance().search(QStringLiteral("coca"));
    QStringList low;
    for (const Product& p : loadStockAlerts().lowStock) low << p.name;
    // Sucre is listed although the search is "coca", and Ailleurs is absent because it belongs to
    // branch 5.
    EXPECT_EQ(low, (QStringList{"Coca", "Sucre"}));
    // Drops the shared provider so that its search and loaded list do not carry over into other
    // tests.
    ProductProvider::setInstance(nullptr);
}

} // namespace
