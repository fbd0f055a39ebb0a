/*
 * Drives the product and category providers against a real SQLite database and a fake HTTP server.
 * Tests seed rows through the store or plain SQL, run a provider's task to its end with runTask,
 * then compare three things: what the provider shows, what the tables hold and what the server was
 * asked. Loads read on a worker, while searches and category choices narrow rows already held in
 * memory, so several tests trace the interface connection to prove that no SQL ran there. For
 * those filters the expected answer comes from the store's own query. Whether the providers see a
 * connection is decided by the reply to ping.php.
 */
#include "providers/category_provider.h"
#include "providers/product_provider.h"

#include "services/database/catalogue_store.h"
#include "services/sync/sync_fixture.h"

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Adds to SyncTest the helpers that fill and read the catalogue tables without going through a
// provider, so a test can set up or check rows independently of the code it exercises.
class ProvidersTest : public SyncTest {
protected:
    // Branch 2 is the current one in these tests, which is also the default branch of Seed, so a
    // product seeded without a branch is one the provider shows.
    void SetUp() override {
        SyncTest::SetUp();
        chooseBranch(2, std::nullopt);
    }
    // The auto-sync intervals are static and so shared by the whole process. Without this reset
    // the 50 ms set by one test would carry over into the next ones.
    void TearDown() override {
        ProductProvider::resetAutoSyncInterval();
        CategoryProvider::resetAutoSyncInterval();
        SyncTest::TearDown();
    }

    // Describes one product row with defaults for a pushed product of company 1 in branch 2. Tests
    // fill it with designated initializers, which C++ requires in declaration order, so moving a
    // member here can break their callers.
    struct Seed {
        const char* name;
        const char* barcode = nullptr;
        const char* syncId = nullptr;
        int64_t isSynced = 1;
        double stock = 10;
        std::optional<int64_t> branch = 2;
        std::optional<int64_t> category = std::nullopt;
        double price = 100;
        int64_t company = 1;
    };
    // Inserts the product and returns its local id. A null barcode or syncId leaves the optional
    // unset, which is not the same as an empty text.
    int64_t product(const Seed& s) {
        Product p;
        p.name = QString::fromUtf8(s.name);
        p.companyId = s.company;
        p.succursaleId = s.branch;
        p.categoryId = s.category;
        if (s.barcode) p.barcode = QString::fromUtf8(s.barcode);
        if (s.syncId) p.syncId = QString::fromUtf8(s.syncId);
        p.isSynced = s.isSynced;
        p.stock = s.stock;
        // Both price fields get the same value, so sorting and stock value work from one known
        // number.
        p.sellingPrice = p.price = s.price;
        return CatalogueStore(service).insertProduct(p);
    }
    // Inserts a category of company 1 and returns its local id. It does not touch the pushed mark;
    // a test that needs an unpushed category changes that by SQL afterwards.
    int64_t category(const char* name, const char* syncId = nullptr, const char* description = nullptr) {
        Category c;
        c.name = QString::fromUtf8(name);
        c.companyId = 1;
        if (syncId) c.syncId = QString::fromUtf8(syncId);
        if (description) c.description = QString::fromUtf8(description);
        return CatalogueStore(service).insertCategory(c);
    }
    // Reads a fresh copy on each call, so a test passes the provider the row as stored now. An
    // unknown id gives a default Category rather than a failure.
    Category categoryRow(int64_t id) {
        for (const Category& c : CatalogueStore(service).getAllCategories(1))
            if (c.id == id) return c;
        return {};
    }
    // Counts the table's rows across all companies and branches. The table name is joined into the
    // SQL because a name cannot be bound as a parameter.
    int64_t countOf(const std::string& table) { return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>(); }
    QStringList names(const std::vector<Product>& list) {
        QStringList out;
        for (const Product& p : list) out << p.name;
        return out;
    }
    // Reads the table itself, across branches and companies, so it shows what was really deleted
    // or kept whatever the provider holds or filters.
    QStringList storedNames() {
        QStringList out;
        for (const Json& r : rows("SELECT name FROM products ORDER BY name")) out << toQString(r["name"].get<std::string>());
        return out;
    }
    // Only the ping fails; other addresses keep answering. That way a request sent in spite of
    // being offline would still arrive and be counted.
    void goOffline() { server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503)); }
    void serveProducts(Json data) {
        server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", data}})));
    }
    // An unpushed sale of one unit of the product.
    void pendingSale(int64_t productId) {
        exec("INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
             "payment_method, created_by, company_id) VALUES ('V1', '2025-03-07T09:00:00.000', 1, 1, 0, 1, 'cash', 7, 1)");
        // The line has to name its sale, so the sale's row id is taken before another insert
        // replaces it.
        const int64_t vente = db().getLastInsertRowid();
        exec("INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (?, ?, 1, 1, 1)",
             {vente, productId});
    }
};

// ---- loading, filters, sort ---------------------------------------------------------------

TEST_F(ProvidersTest, LoadKeepsTheFirstOfEachBarcodeInTheBranchAndSorts) {
    // Of these five rows, only Riz and huile should show: Sucre shares barcode 111 with Riz, which
    // comes first by name, Savon belongs to branch 5 and Lait to company 9.
    product({.name = "Sucre", .barcode = "111", .stock = 3, .price = 900});
    product({.name = "Riz", .barcode = "111", .stock = 1, .price = 500});   // same barcode, first by name
    product({.name = "huile", .stock = 7, .price = 2000});
    product({.name = "Savon", .branch = 5});
    product({.name = "Lait", .company = 9});
    ProductProvider provider;
    EXPECT_TRUE(provider.isLoading()) << "a progress indicator until the first load";
    QSignalSpy changed(&provider, &ProductProvider::changed);
    runTask(provider.loadProductsOnWorker());
    EXPECT_FALSE(provider.isLoading());
    EXPECT_EQ(changed.count(), 2);
    // Name order ignores case: comparing bytes would put "Riz" before "huile".
    EXPECT_EQ(names(provider.products()), (QStringList{"huile", "Riz"}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Doublon barcode ignoré: Sucre (barcode: 111)")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📦 2 produits chargés")));

    // The orders follow from the seeds: Riz has stock 1 and price 500, huile has stock 7 and price
    // 2000. The text and label columns pin the two strings that each sort gives.
    const struct {
        ProductSort sort;
        QStringList order;
        const char* text;
        const char* label;
    } cases[] = {
        {ProductSort::stockAsc, {"Riz", "huile"}, "ProductSort.stockAsc", "Stock croissant"},
        {ProductSort::stockDesc, {"huile", "Riz"}, "ProductSort.stockDesc", "Stock décroissant"},
        {ProductSort::priceAsc, {"Riz", "huile"}, "ProductSort.priceAsc", "Prix croissant"},
        {ProductSort::priceDesc, {"huile", "Riz"}, "ProductSort.priceDesc", "Prix décroissant"},
        {ProductSort::nameAsc, {"huile", "Riz"}, "ProductSort.nameAsc", "Nom (A-Z)"},
    };
    for (const auto& c : cases) {
        provider.setSortBy(c.sort);
        EXPECT_EQ(names(provider.filteredProducts()), c.order) << c.text;
        EXPECT_EQ(toString(c.sort), QString::fromUtf8(c.text));
        EXPECT_EQ(sortLabel(c.sort), QString::fromUtf8(c.label));
    }
}

TEST_F(ProvidersTest, FiltersRequeryTheShownListOnlyAndSearchIsALikePattern) {
    const int64_t boissons = category("Boissons");
    product({.name = "Fanta", .barcode = "A1B", .category = boissons});
    product({.name = "Coca", .barcode = "A2B", .category = boissons});
    product({.name = "Pain"});
    ProductProvider provider;
    // Nothing can be shown before a load has found the company, but the chosen category is
    // remembered and applied by the load that follows.
    provider.filterByCategory(boissons);
    EXPECT_TRUE(provider.filteredProducts().empty()) << "nothing before a load knows the company";
    runTask(provider.loadProductsOnWorker());
    EXPECT_EQ(names(provider.products()), (QStringList{"Coca", "Fanta"})) << "a load applies the category filter";

    // The pattern characters are not escaped, so the underscore in "A_B" stands for one character
    // and finds barcodes A1B and A2B.
    provider.search(QStringLiteral("A_B"));
    EXPECT_EQ(names(provider.filteredProducts()), (QStringList{"Coca", "Fanta"})) << "_ matches one character";
    provider.search(QStringLiteral("F%a"));
    EXPECT_EQ(names(provider.filteredProducts()), (QStringList{"Fanta"}));
    // Removing the filter brings Pain into view although the last load ran with a category. The
    // shown list is rebuilt from more than products(), which still holds two rows.
    provider.filterByCategory(std::nullopt);
    provider.search(QString());
    EXPECT_EQ(names(provider.filteredProducts()), (QStringList{"Coca", "Fanta", "Pain"}));
    EXPECT_EQ(provider.products().size(), 2u) << "filters leave the loaded list alone";
}

// The statements `action` runs on the interface thread's connection.
std::vector<std::string> statementsDuring(SQLite::Database& db, const std::function<void()>& action) {
    std::vector<std::string> out;
    // SQLite calls back as each statement starts to run, passing the list as context and the
    // prepared statement as third argument. Only this connection is traced, so reads made by a
    // worker on its own connection do not appear.
    sqlite3_trace_v2(
        db.getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* list, void* stmt, void*) {
            // sqlite3_sql gives the text as it was prepared, with its question marks in place of
            // the bound values; isTheListsRead relies on that when it looks for "succursale_id =
            // ?".
            static_cast<std::vector<std::string>*>(list)->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
            return 0;
        },
        &out);
    action();
    // A zero mask with a null callback turns tracing off. It must happen before returning, because
    // the callback holds the address of the local list.
    sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr);
    return out;
}

// How many of them were the list's load: the branch's products by name.
bool isTheListsRead(std::string_view sql) {
    // The read is recognised by three fragments of its text. If the store's query is reworded,
    // nothing matches and a count of zero proves nothing, which is why the reload test first
    // checks that a direct read is counted once.
    return sql.find("products") != std::string_view::npos && sql.find("succursale_id = ?") != std::string_view::npos &&
           sql.find("ORDER BY name") != std::string_view::npos;
}
int loadsDuring(SQLite::Database& db, const std::function<void()>& action) {
    const std::vector<std::string> run = statementsDuring(db, action);
    return int(std::count_if(run.begin(), run.end(), [](const std::string& sql) { return isTheListsRead(sql); }));
}

// The provider filters in memory, and this test holds it to the result of the store's own query
// for each mix of sort, search text and category.
TEST_F(ProvidersTest, ACategoryChipNarrowsTheRowsHeldAsTheStoreWould) {
    const int64_t boissons = category("Boissons");
    const int64_t savons = category("Savons", "300"); // products from the server name it by 300
    const int64_t vide = category("Vide");
    const int64_t pending = category("En attente");
    // The helper cannot set the pushed mark, so this category is made unpushed directly; a product
    // can point at it before the server knows it.
    exec("UPDATE categories SET is_synced = 0 WHERE id = ?", {pending});
    product({.name = "Fanta", .barcode = "A1", .category = boissons});
    product({.name = "Coca", .barcode = "A2", .category = boissons, .price = 900});
    product({.name = "Lux", .category = 300});                       // by the server's id
    product({.name = "Omo", .barcode = "B1", .category = savons});  // by the local one
    product({.name = "Ariel", .barcode = "A1", .category = savons}); // first by name of barcode A1
    product({.name = "Nouveau", .isSynced = 0, .category = pending});
    product({.name = "Inconnu", .category = 77}); // a category this till does not hold
    product({.name = "Sans catégorie"});
    product({.name = "Zéro", .category = 0});
    product({.name = "Autre branche", .branch = 5, .category = boissons});
    product({.name = "Autre société", .category = boissons, .company = 9});
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());

    // The store's own answer: its category filter and LIKE, the first of each id and barcode, sorted.
    const auto storeFinds = [&](std::optional<int64_t> categoryId, const QString& text, ProductSort sort) {
        CatalogueStore::ProductQuery query;
        query.succursaleId = 2;
        query.categoryId = categoryId;
        if (!text.isEmpty()) query.search = text;
        std::vector<Product> found;
        std::set<int64_t> ids;
        std::set<QString> barcodes;
        // The store's order decides which row of a barcode is kept, so duplicates are dropped in
        // that order and the chosen sort is applied only afterwards. Sorting by price first would
        // keep a different row.
        for (Product& p : CatalogueStore(service).getAllProducts(1, query)) {
            if (!ids.insert(*p.id).second) continue;
            // Products with a missing or empty barcode are not duplicates of one another, so they
            // skip the set altogether.
            if (p.barcode && !p.barcode->isEmpty() && !barcodes.insert(*p.barcode).second) continue;
            found.push_back(std::move(p));
        }
        sortProducts(found, sort);
        return names(found);
    };
    // Covers no filter, a category by its local id, the same category by its local id and by
    // server id 300, an empty one, an unpushed one, the unknown 77, the 0 carried by one product,
    // and two ids that no product names.
    const std::optional<int64_t> chips[] = {std::nullopt, boissons, savons, 300, vide, pending, 77, 0, -1, 9999};
    for (ProductSort sort : {ProductSort::nameAsc, ProductSort::priceDesc}) {
        provider.setSortBy(sort);
        // The texts are no search, a common letter, and barcode A1, which Ariel and Fanta share
        // across two categories.
        for (const char* text : {"", "a", "A1"}) {
            provider.search(QString::fromUtf8(text));
            for (const std::optional<int64_t>& chip : chips) {
                // No category is printed as -100 in failure messages because -1 is itself one of
                // the values tried.
                const std::string what = std::to_string(chip.value_or(-100)) + " / '" + text + "' / " +
                                         toString(sort).toStdString();
                QSignalSpy changed(&provider, &ProductProvider::changed);
                // The list of statements must be empty: choosing a category may not run any SQL on
                // the interface connection.
                EXPECT_TRUE(statementsDuring(db(), [&] { provider.filterByCategory(chip); }).empty())
                    << what << ": narrowed from the rows held";
                EXPECT_EQ(names(provider.filteredProducts()), storeFinds(chip, QString::fromUtf8(text), sort)) << what;
                EXPECT_EQ(changed.count(), 1) << what;
            }
        }
    }
    provider.search(QString());
    provider.setSortBy(ProductSort::nameAsc);
    // Over the whole list Ariel hides Fanta, since both carry barcode A1 and Ariel comes first.
    // Within Boissons, Ariel is gone and Fanta must return, so the rows held have to include those
    // dropped as duplicates.
    provider.filterByCategory(boissons);
    EXPECT_EQ(names(provider.filteredProducts()), (QStringList{"Coca", "Fanta"}))
        << "the row left out for its barcode in the whole list is the first in its category";
    runTask(provider.loadProductsOnWorker());
    EXPECT_EQ(names(provider.products()), (QStringList{"Coca", "Fanta"})) << "a load keeps the chosen category";
}

TEST_F(ProvidersTest, EveryReloadReadsOnTheWorkerAndEachWriteShowsItsRows) {
    goOffline(); // the writes stay local: no push to wait on
    const int64_t riz = product({.name = "Riz", .isSynced = 0});
    product({.name = "Sel", .barcode = "5", .syncId = "40"});
    // It belongs to branch 7 and so does not hide Sel in the list of branch 2. The duplicate
    // cleaning further down looks beyond the branch, keeps this row and deletes Sel.
    product({.name = "Gros sel", .barcode = "5", .syncId = "41", .branch = 7}); // first of barcode 5 by name
    // Runs the branch read on the interface connection and expects one match. Without this check,
    // the zeros expected below could simply mean that the counter no longer recognises the query.
    ASSERT_EQ(loadsDuring(db(), [&] { (void)ProductProvider::readBranch(service, 1, 2, ProductSort::nameAsc); }), 1)
        << "the load's read is told apart";
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());
    // Dereferences the result directly, so the id must belong to a stored product of company 1.
    const auto stored = [&](int64_t id) { return *CatalogueStore(service).getProduct(id, 1); };
    // The cases run in order on one database and one provider, and each expected list starts from
    // what the previous case left. Moving or removing one changes the lists after it.
    const struct {
        const char* what;
        std::function<void()> write;
        QStringList shown;
        int redraws; // its start and its end, none between
    } cases[] = {
        {"add",
         [&] {
             Product p;
             p.name = QStringLiteral("Blé");
             p.companyId = 1;
             p.succursaleId = 2;
             EXPECT_TRUE(runTask(provider.addProduct(p)));
         },
         {"Blé", "Riz", "Sel"},
         2},
        {"update",
         [&] {
             Product p = stored(riz);
             p.name = QStringLiteral("Riz long");
             EXPECT_TRUE(runTask(provider.updateProduct(p)));
         },
         {"Blé", "Riz long", "Sel"},
         2},
        {"delete", [&] { EXPECT_TRUE(runTask(provider.deleteProduct(riz))); }, {"Blé", "Sel"}, 2},
        {"duplicates",
         [&] {
             // The cleaning returns its count at once while the list is read again in the
             // background, so the test waits for that read to end before it looks at the names.
             // This case redraws once, not twice.
             EXPECT_EQ(provider.cleanDuplicateProducts(), 1);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !provider.isReading(); }, 20000));
         },
         {"Blé"},
         1},
        {"synchronisation",
         [&] {
             // The refresh goes ahead even though the ping fails here. Blé is missing from the
             // server's list but was not pushed yet, so it stays beside the new Huile.
             serveProducts(Json::array({{{"id", 50}, {"name", "Huile"}, {"succursale_id", 2}, {"selling_price", 1500}}}));
             runTask(provider.syncFromWeb());
         },
         {"Blé", "Huile"},
         2},
    };
    for (const auto& c : cases) {
        QSignalSpy changed(&provider, &ProductProvider::changed);
        // The trace sees only the interface connection, so zero means that the list was not read
        // there, while the names checked next prove that it was read.
        EXPECT_EQ(loadsDuring(db(), c.write), 0) << c.what << ": the list read on the worker";
        EXPECT_EQ(names(provider.filteredProducts()), c.shown) << c.what;
        EXPECT_FALSE(provider.isLoading()) << c.what;
        EXPECT_FALSE(provider.isReading()) << c.what;
        EXPECT_EQ(changed.count(), c.redraws) << c.what;
    }
}

// What SQLite's LIKE answers for `value LIKE '%text%'`, the pattern bound as the store binds it.
bool sqliteLike(SQLite::Database& db, const QString& value, const QString& text) {
    // Asks SQLite itself, so the expected answers come from the real operator and not from a
    // second implementation written for the test.
    SQLite::Statement st(db, "SELECT ? LIKE ?");
    st.bind(1, value.toStdString());
    // The closing % is added after the text, so a NUL inside the text cuts it off. Searching "ab",
    // NUL, "zz" acts as the pattern "%ab": it finds a value ending in "ab" but not "abc".
    st.bind(2, "%" + text.toStdString() + "%");
    st.executeStep();
    return st.getColumn(0).getInt() != 0;
}

// The text is joined from two halves because fromUtf8 on a plain C string stops at the first NUL.
QString withNul(const char* before, const char* after) {
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

TEST_F(ProvidersTest, TheInMemoryMatchAnswersWhatSqliteLikeAnswers) {
    // Every search against every value: case only for ASCII, '_' one code point (an emoji is
    // one), '%' any run, a NUL ending the text or the value.
    const QString values[] = {
        QStringLiteral("Savon Monganga 12"), QStringLiteral("SAVON"), QStringLiteral("savon lux"),
        QStringLiteral("Crème fraîche"), QStringLiteral("CRÈME"), QStringLiteral("crÈme"), QStringLiteral("Éclair"),
        QStringLiteral("éclair"), QStringLiteral("Straße"), QStringLiteral("STRASSE"), QStringLiteral("abc"),
        QStringLiteral("a😀c"), QStringLiteral("aXYc"), QStringLiteral("a_c"), QStringLiteral("100% coton"),
        QStringLiteral("😀"), QString(), QStringLiteral("6000000000012"), withNul("ab", "cd"), QStringLiteral("İstanbul"),
        QStringLiteral("ǅ digraph"), QStringLiteral("ab"),
    };
    // Examples of the rules at stake: "SAV" finds "savon lux", but "CRÈME" does not find "Crème
    // fraîche" because È and è are not ASCII. "a__c" finds "aXYc" but not "a😀c", where the emoji
    // is two QChars yet one code point.
    const QString texts[] = {
        QStringLiteral("sav"), QStringLiteral("SAV"), QStringLiteral("Savo"), QStringLiteral("crème"), QStringLiteral("CRÈME"),
        QStringLiteral("è"), QStringLiteral("È"), QStringLiteral("é"), QStringLiteral("É"), QStringLiteral("ß"),
        QStringLiteral("ss"), QStringLiteral("a_c"), QStringLiteral("a__c"), QStringLiteral("_"), QStringLiteral("__"),
        QStringLiteral("%"), QStringLiteral("%%"), QStringLiteral("a%c"), QStringLiteral("c%a"), QStringLiteral("_😀_"),
        QStringLiteral("😀"), QStringLiteral("0%"), QStringLiteral("% c"), QStringLiteral("s%n%1"), QStringLiteral("0012"),
        QStringLiteral("x"), withNul("ab", "zz"), withNul("", "zz"), withNul("b", ""), withNul("_", ""), withNul("%b", ""),
        withNul("a%", ""), QStringLiteral("i"), QStringLiteral("ǆ"), QStringLiteral("abcd"), QStringLiteral(" "),
    };
    // Each text is tried on each value and no expected result is written down, so a new entry in
    // either table is checked without further work.
    for (const QString& text : texts)
        for (const QString& value : values)
            EXPECT_EQ(ContainsLike(text)(value), sqliteLike(db(), value, text))
                << "'" << value.toStdString() << "' LIKE '%" << text.toStdString() << "%'";
    // A missing barcode behaves like SQL NULL, for which LIKE is not true even with a pattern that
    // matches any text.
    EXPECT_FALSE(ContainsLike(QStringLiteral("%"))(std::optional<QString>())) << "a missing barcode matches nothing";
}

TEST_F(ProvidersTest, ASearchShowsWhatTheStoreFindsAndAsksItNothing) {
    product({.name = "Sucre", .barcode = "111", .price = 900});
    product({.name = "Riz", .barcode = "111", .price = 500}); // first by name: Sucre is left out
    product({.name = "riz parfumé", .barcode = "6001", .price = 700});
    product({.name = "Crème", .barcode = "A_1"});
    product({.name = "CRÈME légère", .price = 300});
    product({.name = "Savon 100%", .barcode = "6002"});
    product({.name = "savon", .barcode = "60X2"});
    product({.name = "Éponge"});
    product({.name = "Autre branche", .branch = 5});
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());

    // The store's own answer over the same rows: its LIKE, the first of each barcode, by name.
    const auto storeFinds = [&](const QString& text, ProductSort sort) {
        CatalogueStore::ProductQuery query;
        query.succursaleId = 2;
        if (!text.isEmpty()) query.search = text;
        std::vector<Product> found;
        std::set<QString> barcodes;
        // Keeps a product when it has no barcode or an empty one, or when its barcode is seen for
        // the first time. The short-circuit matters: insert runs only for real barcodes.
        for (Product& p : CatalogueStore(service).getAllProducts(1, query))
            if (!p.barcode || p.barcode->isEmpty() || barcodes.insert(*p.barcode).second) found.push_back(std::move(p));
        sortProducts(found, sort);
        return names(found);
    };
    // The list mixes case, accents and wildcards: "60_2" finds barcodes 6002 and 60X2. The word
    // "branche" occurs only in the product of branch 5, so it must find nothing, which shows that
    // the search stays within the branch.
    const char* const searches[] = {"", "riz", "RIZ", "Suc", "111", "crème", "CRÈME", "è", "é", "É", "_1", "A_",
                                    "%", "0%", "60_2", "s%n", "__", "branche", "zzz"};
    for (ProductSort sort : {ProductSort::nameAsc, ProductSort::priceDesc}) {
        provider.setSortBy(sort);
        for (const char* text : searches) {
            std::vector<std::string> statements;
            // Only the number of statements matters here, so the callback adds an empty entry for
            // each and ignores the text.
            sqlite3_trace_v2(
                db().getHandle(), SQLITE_TRACE_STMT,
                [](unsigned, void* out, void*, void*) {
                    static_cast<std::vector<std::string>*>(out)->emplace_back();
                    return 0;
                },
                &statements);
            QSignalSpy changed(&provider, &ProductProvider::changed);
            provider.search(QString::fromUtf8(text));
            // Tracing ends before storeFinds runs, because the reference query uses the database
            // and would otherwise be counted against the search.
            sqlite3_trace_v2(db().getHandle(), 0, nullptr, nullptr);
            EXPECT_EQ(names(provider.filteredProducts()), storeFinds(QString::fromUtf8(text), sort))
                << text << " " << toString(sort).toStdString();
            EXPECT_EQ(changed.count(), 1) << "one redraw per keystroke: " << text;
            EXPECT_TRUE(statements.empty()) << "narrowed from the rows held: " << text;
        }
    }
    provider.setSortBy(ProductSort::nameAsc);
    provider.search(QStringLiteral("Suc"));
    EXPECT_EQ(names(provider.filteredProducts()), (QStringList{"Sucre"}))
        << "the row left out for its barcode shows when its first is not found";
    // Nine products were seeded; the one in branch 5 and Sucre, dropped for its barcode, leave
    // seven.
    EXPECT_EQ(provider.products().size(), 7u) << "the loaded list stays";
}

TEST_F(ProvidersTest, LoadWithoutCompanyRecordsTheError) {
    // Without the company id in the stored session, neither provider can tell which rows to read.
    // Both must report that as an error text and still leave the loading state.
    Preferences::instance().remove(session_keys::companyId);
    ProductProvider provider;
    runTask(provider.loadProductsOnWorker());
    EXPECT_EQ(provider.error(), QStringLiteral("Entreprise non trouvée"));
    EXPECT_FALSE(provider.isLoading());
    CategoryProvider categories;
    categories.loadCategories();
    EXPECT_EQ(categories.error(), QStringLiteral("Entreprise non trouvée"));
    EXPECT_FALSE(categories.isLoading());
}

// ---- refresh from the server ---------------------------------------------------------------

TEST_F(ProvidersTest, EmptyServerListDeletesOnlyWhatIsSafeToDelete) {
    // Each product stands for one rule when the server lists nothing: a pushed, unchanged product
    // is deleted, while one that was not pushed, one with a pending edit and one named by an
    // unpushed sale must stay.
    product({.name = "Synced", .syncId = "10"});
    product({.name = "Never pushed", .syncId = nullptr, .isSynced = 0});
    const int64_t edited = product({.name = "Pending edit", .syncId = "11", .isSynced = 0});
    const int64_t sold = product({.name = "Sold offline", .syncId = "12"});
    pendingSale(sold);
    serveProducts(Json::array());
    ProductProvider provider;
    runTask(provider.syncFromWeb());

    EXPECT_EQ(storedNames(), (QStringList{"Never pushed", "Pending edit", "Sold offline"}));
    // The spared edit must still be marked as waiting to be pushed; clearing the mark would lose
    // the change without the server having seen it.
    EXPECT_EQ(one("SELECT is_synced FROM products WHERE id = ?", {edited})["is_synced"], 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  🗑️ Produit supprimé localement: Synced")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ 1 produits supprimés localement")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Synchronisation terminée")));
    EXPECT_FALSE(provider.isSyncing());
    EXPECT_TRUE(provider.error().isEmpty());

    const auto request = server->last(QStringLiteral("products.php"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, QStringLiteral("GET"));
    // The whole query is compared, so an extra, missing or reordered parameter fails the test. The
    // token travels in it, which is why the next check makes sure that it does not appear in the
    // logs.
    EXPECT_EQ(request->rawQuery, QByteArray("token=" + kSyncToken.toUtf8() + "&company_id=1"));
    EXPECT_FALSE(logs.contains(kSyncToken));
}

TEST_F(ProvidersTest, ServerRowsUpdateByBarcodeOrSyncIdAndSpareLocalChanges) {
    const int64_t byBarcode = product({.name = "Old name", .barcode = "555", .syncId = "1"});
    // The server's row carries none of these three fields, so they show whether an update keeps
    // local values it has no replacement for.
    exec("UPDATE products SET image_url = 'img/a.png', loyalty_points = 4, description = 'gardée' WHERE id = ?",
         {byBarcode});
    const int64_t bySync = product({.name = "No barcode", .syncId = "2", .category = 3});
    const int64_t edited = product({.name = "Edited here", .syncId = "3", .isSynced = 0});
    const int64_t sold = product({.name = "Sold", .syncId = "4", .stock = 9});
    pendingSale(sold);
    // The rows cover, in order: a match by barcode with a numeric 555 and a price given as text, a
    // match by server id with an unreadable date, a product with a local edit, one with an
    // unpushed sale, and one that is new here.
    serveProducts(Json::array({
        {{"id", 1}, {"barcode", 555}, {"name", "New name"}, {"selling_price", "1500"}, {"purchase_price", 1000},
         {"stock", 8}, {"succursale_id", 2}},
        {{"id", 2}, {"name", "By sync id"}, {"price", 200.5}, {"expiry_date", "pas une date"}},
        {{"id", 3}, {"name", "Server version"}},
        {{"id", 4}, {"name", "Sold"}, {"stock", 50}},
        {{"id", 5}, {"name", "Brand new"}, {"nature", "service"}},
    }));
    ProductProvider provider;
    runTask(provider.syncFromWeb());
    ASSERT_TRUE(provider.error().isEmpty()) << provider.error().toStdString();

    const Json a = one("SELECT * FROM products WHERE id = ?", {byBarcode});
    EXPECT_EQ(a["name"], "New name");
    EXPECT_EQ(a["selling_price"], 1500.0);
    // price follows selling_price when the server sends only the latter. The second product shows
    // the reverse, where price alone fills selling_price.
    EXPECT_EQ(a["price"], 1500.0);
    EXPECT_EQ(a["stock"], 8.0);
    // These values are worked out from the server's numbers: the profit is 1500 − 1000 = 500, the
    // margin is 500 over the purchase price of 1000, so 50 %, and the stock value is 8 × 1500 =
    // 12000.
    EXPECT_EQ(a["profit"], 500.0);
    EXPECT_EQ(a["profit_margin"], 50.0);
    EXPECT_EQ(a["stock_value"], 12000.0);
    EXPECT_EQ(a["image_url"], "img/a.png");
    EXPECT_EQ(a["loyalty_points"], 4);
    EXPECT_EQ(a["description"], "gardée");
    EXPECT_EQ(a["min_stock_alert"], 5.0);
    const Json b = one("SELECT * FROM products WHERE id = ?", {bySync});
    EXPECT_EQ(b["name"], "By sync id");
    EXPECT_EQ(b["selling_price"], 200.5);
    EXPECT_EQ(b["category_id"], 3) << "kept from the local row";
    // An expiry date that cannot be read becomes null and does not stop the refresh.
    EXPECT_TRUE(b["expiry_date"].is_null());
    EXPECT_EQ(one("SELECT name, is_synced FROM products WHERE id = ?", {edited}),
              (Json{{"name", "Edited here"}, {"is_synced", 0}}));
    // The server says 50, but a sale of this product is still unpushed, so the local 9 stays;
    // taking the server's number would ignore that sale.
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {sold})["stock"], 9.0);
    const Json fresh = one("SELECT * FROM products WHERE name = 'Brand new'");
    // The server's numeric id 5 is stored as the text "5".
    EXPECT_EQ(fresh["sync_id"], "5");
    EXPECT_EQ(fresh["is_synced"], 1);
    EXPECT_EQ(fresh["nature"], "service");
    EXPECT_EQ(fresh["company_id"], 1);
    EXPECT_EQ(countOf("products"), 5);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✨ Nouveau: Brand new")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Mis à jour: New name")));
}

TEST_F(ProvidersTest, RefreshFailuresAndRefusals) {
    // This product is the one at risk: if a failed reply were taken as a valid empty list, the
    // deletion pass would remove it.
    product({.name = "Synced", .syncId = "10"});
    // The first two replies carry an empty product list along with a failure, so looking at the
    // data alone would delete the row. The text id shows that ids here must be integers: "10" is
    // refused, not converted.
    const struct {
        const char* what;
        FakeReply reply;
        const char* error; // empty: no error text
    } cases[] = {
        {"status 500", FakeReply::json(ok({{"data", Json::array()}}), 500), "Erreur serveur (500)"},
        {"success false", FakeReply::json({{"success", false}, {"data", Json::array()}}), "Réponse serveur invalide"},
        {"refusal with message", FakeReply::json({{"success", false}, {"message", "Session expirée"}}), "Session expirée"},
        {"no data", FakeReply::json(ok()), "Réponse serveur invalide"},
        {"text id", FakeReply::json(ok({{"data", Json::array({{{"id", "10"}}})}})), "champ \"id\": entier attendu"},
        {"not JSON", FakeReply::text("<html>", "text/html"), "Réponse serveur invalide"},
    };
    for (const auto& c : cases) {
        server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), c.reply);
        // A new provider for each case, so an error text left by the previous one cannot make this
        // one pass.
        ProductProvider provider;
        runTask(provider.syncFromWeb());
        EXPECT_EQ(provider.error(), QString::fromUtf8(c.error)) << c.what;
        EXPECT_FALSE(provider.isSyncing());
        EXPECT_EQ(countOf("products"), 1) << c.what << ": no deletion pass";
    }
    // With the server stopped, no reply arrives at all, which is reported as a network error and
    // not as a bad status or body.
    server->stop();
    ProductProvider provider;
    runTask(provider.syncFromWeb());
    EXPECT_TRUE(provider.error().startsWith(QStringLiteral("Erreur réseau"))) << provider.error().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur synchronisation: ")));

    // Without a token the refresh ends with its own message, which replaces the network error left
    // on the same provider.
    Preferences::instance().remove(session_keys::token);
    runTask(provider.syncFromWeb());
    EXPECT_EQ(provider.error(), QStringLiteral("Authentification requise"));
}

TEST_F(ProvidersTest, ARefreshInFlightNeverWritesTheStockOfAProductThatChangedAfterItsRequestLeft) {
    const int64_t riz = product({.name = "Riz", .syncId = "7", .stock = 50});
    const int64_t sel = product({.name = "Sel", .syncId = "8", .stock = 50});
    // The reply is held back for 300 ms so that the test can change a stock between the request
    // and its answer.
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                  FakeReply::json(ok({{"data", Json::array({{{"id", 7}, {"name", "Riz"}, {"stock", 46}},
                                                            {{"id", 8}, {"name", "Sel"}, {"stock", 46}}})}}))
                      .after(300ms));
    ProductProvider provider;
    auto refresh = provider.syncFromWeb();
    // Waiting for the request to arrive fixes the order: the update below certainly happens after
    // the request left and before the reply is used.
    ASSERT_TRUE(server->waitForRequests(1, 5s, QStringLiteral("products.php")));
    exec("UPDATE products SET stock = 48 WHERE id = ?", {riz}); // a sale made and pushed meanwhile
    runTask(std::move(refresh));

    // Riz was 50 when the request left and is 48 now, so the server's 46 is out of date and is not
    // written. Sel did not change in between and takes the 46.
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {riz})["stock"], 48.0);
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {sel})["stock"], 46.0);
}

TEST_F(ProvidersTest, ASecondRefreshWhileOneRunsIsIgnored) {
    // The delay keeps the first refresh running while the second is started.
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                  FakeReply::json(ok({{"data", Json::array()}})).after(300ms));
    ProductProvider provider;
    auto first = provider.syncFromWeb();
    EXPECT_TRUE(provider.isSyncing());
    // The second call ends without a request of its own; the count at the end of the test stays at
    // 1.
    runTask(provider.syncFromWeb());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Synchronisation déjà en cours")));
    runTask(std::move(first));
    EXPECT_EQ(server->count(QStringLiteral("products.php")), 1);
}

TEST_F(ProvidersTest, AutoSyncRefreshesWhenOnlineAndSkipsOffline) {
    serveProducts(Json::array());
    // The intervals are static and are set before any timer starts; 50 ms lets several rounds pass
    // within the test.
    ProductProvider::setAutoSyncInterval(50ms);
    CategoryProvider::setAutoSyncInterval(50ms);
    ProductProvider provider;
    provider.stopAutoSync();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⏹️ Auto-sync désactivé"))) << "stopping without a timer only logs";
    provider.startAutoSync();
    provider.startAutoSync();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Auto-sync activé (intervalle: 30s)")));
    // A single request could come from one immediate refresh; a second one shows that the timer
    // repeats.
    EXPECT_TRUE(server->waitForRequests(2, 20s, QStringLiteral("products.php")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Auto-sync déclenché")));

    goOffline();
    // Cleared so that the line awaited next can only come from a round that ran after the
    // connection was lost.
    logs.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return logs.hasLine(QStringLiteral("📱 Auto-sync produits ignoré (hors ligne)")); }, 20000));
    provider.dispose();
    EXPECT_FALSE(provider.isAutoSyncRunning());

    // Brings the connection back for the category provider, whose auto-sync would otherwise skip
    // its rounds.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    CategoryProvider categories;
    categories.startAutoSync();
    EXPECT_TRUE(server->waitForRequests(1, 20s, QStringLiteral("categories.php")));
    // The refresh ends before the test does: a fetch still waiting on its reply at the end would
    // be left suspended.
    EXPECT_TRUE(QTest::qWaitFor([] { return !SyncService::isSyncInProgress(); }, 20000));
    categories.dispose();
    EXPECT_FALSE(categories.isAutoSyncRunning());
}

// ---- product writes ------------------------------------------------------------------------

TEST_F(ProvidersTest, AddRefusesAKnownBarcodeAndPushesOnline) {
    // The existing product is in branch 5 while the session is in branch 2, so the refusal shows
    // that a barcode is checked beyond the current branch.
    product({.name = "Existing", .barcode = "777", .branch = 5});
    ProductProvider provider;
    Product p;
    p.name = QStringLiteral("Copy");
    p.companyId = 1;
    p.barcode = QStringLiteral("777");
    EXPECT_FALSE(runTask(provider.addProduct(p)));
    EXPECT_EQ(provider.error(), QStringLiteral("Un produit avec ce code-barres existe déjà"));
    EXPECT_FALSE(provider.isLoading());

    // The id in the reply becomes the product's sync id, stored as the text "99", and the row is
    // marked as pushed.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", {{"id", 99}}}})));
    p.barcode = QStringLiteral("778");
    EXPECT_TRUE(runTask(provider.addProduct(p)));
    EXPECT_EQ(one("SELECT sync_id, is_synced FROM products WHERE name = 'Copy'"),
              (Json{{"sync_id", "99"}, {"is_synced", 1}}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Produit ajouté: Copy")));
    EXPECT_FALSE(provider.isLoading());
}

TEST_F(ProvidersTest, UpdateMarksForPushAndKeepsImageAndPoints) {
    goOffline();
    const int64_t id = product({.name = "Riz", .syncId = "8"});
    exec("UPDATE products SET image_url = 'img/riz.png', loyalty_points = 3 WHERE id = ?", {id});
    ProductProvider provider;
    // The edited copy starts from the stored row and then loses its image and points. The update
    // must keep both from the database, even though the copy no longer carries them.
    Product edited = *CatalogueStore(service).getProduct(id, 1);
    edited.name = QStringLiteral("Riz long");
    edited.imageUrl.reset();
    edited.loyaltyPoints = 0;
    EXPECT_TRUE(runTask(provider.updateProduct(edited)));
    EXPECT_EQ(one("SELECT name, image_url, loyalty_points, is_synced, sync_id FROM products WHERE id = ?", {id}),
              (Json{{"name", "Riz long"}, {"image_url", "img/riz.png"}, {"loyalty_points", 3}, {"is_synced", 0},
                    {"sync_id", "8"}}));

    // A product without an id and one whose id is not in the table are two different errors, each
    // with its own text.
    Product missing = edited;
    missing.id.reset();
    EXPECT_FALSE(runTask(provider.updateProduct(missing)));
    EXPECT_EQ(provider.error(), QStringLiteral("ID du produit manquant"));
    missing.id = 4242;
    EXPECT_FALSE(runTask(provider.updateProduct(missing)));
    EXPECT_EQ(provider.error(), QStringLiteral("Produit non trouvé"));
    EXPECT_FALSE(provider.isLoading());
}

TEST_F(ProvidersTest, AnEditWritesOnlyWhatTheFormChangedFromTheCopyItOpened) {
    goOffline();
    const int64_t id = product({.name = "Riz", .syncId = "8"});
    exec("UPDATE products SET stock = 13, min_stock_alert = 2 WHERE id = ?", {id});
    const Product opened = *CatalogueStore(service).getProduct(id, 1); // the list's copy
    exec("UPDATE products SET stock = 10 WHERE id = ?", {id});         // an exit of 3 since

    // The form still carries stock 13, as when it was opened, while the table says 10. As 13
    // equals the opened copy, the stock counts as unchanged and 10 stays; writing the whole form
    // would undo the exit of 3.
    Product edited = opened;
    edited.name = QStringLiteral("Riz parfumé");
    ProductProvider provider;
    ASSERT_TRUE(runTask(provider.updateProduct(edited, opened)));
    EXPECT_EQ(one("SELECT name, stock, min_stock_alert, is_synced FROM products WHERE id = ?", {id}),
              (Json{{"name", "Riz parfumé"}, {"stock", 10.0}, {"min_stock_alert", 2.0}, {"is_synced", 0}}));

    // A stock the user typed in the form is a change of its own.
    edited.stock = 25;
    // The comparison is still with the copy opened at 13, so 25 is a change and is written. The
    // stock value is then recomputed: 25 × 100 = 2500.
    ASSERT_TRUE(runTask(provider.updateProduct(edited, opened)));
    EXPECT_EQ(one("SELECT stock, stock_value FROM products WHERE id = ?", {id}),
              (Json{{"stock", 25.0}, {"stock_value", 25.0 * opened.sellingPrice}}));
}

TEST_F(ProvidersTest, DeletingASyncedProductAsksTheServerFirst) {
    const int64_t synced = product({.name = "Synced", .syncId = "31"});
    const int64_t local = product({.name = "Local", .isSynced = 0});
    ProductProvider provider;

    // Deleting a product known to the server needs its agreement, so it is refused offline; a
    // product that was not pushed can go at once.
    goOffline();
    EXPECT_FALSE(runTask(provider.deleteProduct(synced)));
    EXPECT_EQ(provider.error(), QStringLiteral("Suppression impossible hors ligne pour un produit déjà synchronisé. "
                                               "Connectez-vous à internet."));
    EXPECT_TRUE(runTask(provider.deleteProduct(local))) << "never pushed: deleted offline";
    // Neither deletion may have contacted the server, not even the refused one.
    EXPECT_EQ(server->count(QStringLiteral("products.php")), 0);
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));

    const struct {
        const char* what;
        FakeReply reply;
        const char* error;
    } refusals[] = {
        {"refusal with message", FakeReply::json({{"success", false}, {"message", "Produit utilisé"}}), "Produit utilisé"},
        {"refusal without message", FakeReply::json({{"success", false}}), "Suppression refusée par le serveur"},
        {"status 403", FakeReply::json(ok(), 403), "Erreur serveur (403)"},
        {"dropped", FakeReply::dropped(), "Impossible de contacter le serveur"},
    };
    // The local row is removed only after the server accepts, so each kind of refusal must leave
    // it in place. The count is 1 because the unpushed product is already gone.
    for (const auto& r : refusals) {
        server->reply(QStringLiteral("DELETE"), QStringLiteral("products.php"), r.reply);
        EXPECT_FALSE(runTask(provider.deleteProduct(synced))) << r.what;
        EXPECT_EQ(provider.error(), QString::fromUtf8(r.error)) << r.what;
        EXPECT_EQ(countOf("products"), 1) << r.what;
        EXPECT_FALSE(provider.isLoading());
    }

    server->reply(QStringLiteral("DELETE"), QStringLiteral("products.php"), FakeReply::json(ok()));
    EXPECT_TRUE(runTask(provider.deleteProduct(synced)));
    EXPECT_EQ(countOf("products"), 0);
    const auto request = server->last(QStringLiteral("products.php"));
    // The id sent is the server's, 31, taken from the sync id and not from the local row id.
    EXPECT_EQ(request->rawQuery, QByteArray("token=" + kSyncToken.toUtf8() + "&company_id=1&id=31"));
    EXPECT_EQ(request->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📤 Suppression serveur: Synced (sync_id: 31)")));
    EXPECT_FALSE(logs.contains(kSyncToken));

    // The row is gone, so deleting it again is reported as not found.
    EXPECT_FALSE(runTask(provider.deleteProduct(synced)));
    EXPECT_EQ(provider.error(), QStringLiteral("Produit non trouvé"));
}

// A product still named by a sale line, an unpushed movement or an unpushed return line stays,
// whether it was pushed or not, and the server is never asked.
TEST_F(ProvidersTest, AProductInUseIsNeitherDeletedNorCleanedAway) {
    // The server would accept any deletion, so when a product stays, it is the local check that
    // kept it.
    server->reply(QStringLiteral("DELETE"), QStringLiteral("products.php"), FakeReply::json(ok()));
    // Each case adds one record that names the product and says whether it blocks the deletion.
    // Pairs such as the unpushed and the pushed movement differ only in their sync state, which
    // shows that this state decides.
    const struct {
        const char* what;
        std::function<void(int64_t)> use;
        bool blocks;
        bool serverProductsOnly = false; // vouchers name products by server id
    } cases[] = {
        {"sale line", [this](int64_t id) { pendingSale(id); }, true},
        {"unpushed movement",
         [this](int64_t id) {
             exec("INSERT INTO stock_movements (product_id, movement_type, quantity, unit_price, total_price, "
                  "company_id, created_at, is_synced) VALUES (?, 'in', 1, 1, 1, 1, '2025-01-01T00:00:00', 0)", {id});
         },
         true},
        {"pushed movement",
         [this](int64_t id) {
             exec("INSERT INTO stock_movements (product_id, movement_type, quantity, unit_price, total_price, "
                  "company_id, created_at, is_synced) VALUES (?, 'in', 1, 1, 1, 1, '2025-01-01T00:00:00', 1)", {id});
         },
         false},
        {"unpushed return line",
         [this](int64_t id) {
             exec("INSERT INTO retours_produits (numero_retour, vente_id, client_id, date_retour, company_id, "
                  "created_at, is_synced) VALUES ('R1', 1, 1, '2025-01-01', 1, '2025-01-01', 0)");
             exec("INSERT INTO retour_details (retour_id, produit_id, quantite, prix_unitaire, total_rembourse) "
                  "VALUES (?, ?, 1, 1, 1)", {db().getLastInsertRowid(), id});
         },
         true},
        {"unpushed delivery line",
         [this](int64_t id) {
             exec("INSERT INTO deliveries (numero_livraison, date_livraison, created_by, company_id, pending_action) "
                  "VALUES ('L1', '2025-01-01', 7, 1, 'create')");
             exec("INSERT INTO delivery_items (delivery_id, product_id, quantity) VALUES (?, ?, 1)",
                  {db().getLastInsertRowid(), id});
         },
         true},
        {"pushed delivery line",
         [this](int64_t id) {
             exec("INSERT INTO deliveries (numero_livraison, date_livraison, created_by, company_id, sync_id, is_synced) "
                  "VALUES ('L1', '2025-01-01', 7, 1, '5', 1)");
             exec("INSERT INTO delivery_items (delivery_id, product_id, quantity) VALUES (?, ?, 1)",
                  {db().getLastInsertRowid(), id});
         },
         false},
        {"unpushed order line",
         [this](int64_t id) {
             exec("INSERT INTO commandes (numero_commande, date_commande, created_by, company_id, pending_action) "
                  "VALUES ('C1', '2025-01-01', 7, 1, 'update')");
             exec("INSERT INTO commande_details (commande_id, produit_id, quantite) VALUES (?, ?, 1)",
                  {db().getLastInsertRowid(), id});
         },
         true},
        {"unpushed exchange",
         [this](int64_t id) {
             exec("INSERT INTO echanges_contrevaleur (numero_echange, date_echange, ancien_produit_nom, nouveau_produit_id, "
                  "prix_ancien, prix_nouveau, total_ancien, total_nouveau, difference_a_payer, company_id, pending_action) "
                  "VALUES ('E1', '2025-01-01', 'Vieux', ?, 1, 1, 1, 1, 0, 1, 'create')", {id});
         },
         true},
        {"unpushed voucher",
         [this](int64_t id) {
             // The voucher names the product inside its JSON payload by server id, which is read
             // here from sync_id. A product without a sync id cannot be named this way, so the
             // case is used for the synced product alone.
             exec("INSERT INTO retrait_bons (numero_bon, items, company_id, pending_action, pending_create_payload) "
                  "SELECT 'B1', '[]', 1, 'create', json_object('action', 'create_bon', 'items', "
                  "json_array(json_object('id', CAST(sync_id AS INTEGER), 'quantity', 1))) FROM products WHERE id = ?",
                  {id});
         },
         true, true},
        {"another company's sale", [this](int64_t id) {
             // Company 9's sale must not hold back a product of company 1, although its line
             // carries the same product id.
             exec("INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
                  "payment_method, created_by, company_id) VALUES ('V9', '2025-03-07T09:00:00.000', 1, 1, 0, 1, 'cash', 7, 9)");
             exec("INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (?, ?, 1, 1, 1)",
                  {db().getLastInsertRowid(), id});
         },
         false},
    };
    for (const auto& c : cases) {
        // The tables are emptied before each case, since a record left by the previous one could
        // block a deletion and hide what this case is meant to show.
        for (const char* table : {"products", "vente_details", "ventes", "stock_movements", "retour_details", "retours_produits",
                                  "delivery_items", "deliveries", "commande_details", "commandes", "echanges_contrevaleur",
                                  "retrait_bons"})
            exec(std::string("DELETE FROM ") + table);
        // Requests are counted per case, so those that an earlier case sent must be forgotten
        // first.
        server->clearRequests();
        const int64_t local = product({.name = "Local", .isSynced = 0});
        const int64_t synced = product({.name = "Synced", .syncId = "31"});
        if (!c.serverProductsOnly) c.use(local);
        c.use(synced);
        ProductProvider provider;
        // The local product goes when the case does not block, or when the record can name only
        // server products and so was not created for it.
        EXPECT_EQ(runTask(provider.deleteProduct(local)), !c.blocks || c.serverProductsOnly) << c.what;
        EXPECT_EQ(runTask(provider.deleteProduct(synced)), !c.blocks) << c.what;
        if (c.blocks) {
            EXPECT_EQ(provider.error(), productInUseMessage()) << c.what;
            // For a voucher, only the synced product is in use, so the local one has already been
            // deleted by the time the names are read.
            const QStringList kept = c.serverProductsOnly ? QStringList{"Synced"} : QStringList{"Local", "Synced"};
            EXPECT_EQ(storedNames(), kept) << c.what;
            EXPECT_EQ(server->count(QStringLiteral("products.php")), 0) << c.what << ": no DELETE sent";
        } else {
            EXPECT_TRUE(storedNames().isEmpty()) << c.what;
        }
    }

    exec("DELETE FROM products");
    product({.name = "Ananas", .barcode = "77"});
    const int64_t sold = product({.name = "Banane", .barcode = "77"});
    product({.name = "Cerise", .barcode = "77"});
    pendingSale(sold);
    ProductProvider provider;
    // Three products share barcode 77: Ananas is kept as the first by name, Banane is a duplicate
    // but stays because a sale line names it, and only Cerise is deleted.
    EXPECT_EQ(provider.cleanDuplicateProducts(), 1) << "only what was deleted is counted";
    EXPECT_EQ(storedNames(), (QStringList{"Ananas", "Banane"}));
}

TEST_F(ProvidersTest, CleanDuplicateProductsKeepsTheFirstByName) {
    // Beta and Alpha are in different branches and still count as duplicates, and Alpha wins by
    // name, not by insertion order. Gamma and Delta have no barcode and so are not duplicates of
    // each other.
    product({.name = "Beta", .barcode = "42"});
    product({.name = "Alpha", .barcode = "42", .branch = 7});
    product({.name = "Gamma"});
    product({.name = "Delta"});
    ProductProvider provider;
    EXPECT_EQ(provider.cleanDuplicateProducts(), 1);
    EXPECT_EQ(storedNames(), (QStringList{"Alpha", "Delta", "Gamma"}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Doublon trouvé: Beta (barcode: 42)")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ 1 doublons supprimés")));
    // A second run finds nothing left to remove and returns 0.
    EXPECT_EQ(provider.cleanDuplicateProducts(), 0);
}

// ---- categories ----------------------------------------------------------------------------

TEST_F(ProvidersTest, CategoriesLoadWithCountsAndFilterOnNameOrDescription) {
    const int64_t boissons = category("Boissons", nullptr, "Jus et sodas");
    category("Pain");
    product({.name = "Fanta", .category = boissons});
    product({.name = "Coca", .branch = 5, .category = boissons});
    // Its category does not exist, so it must not be included in the total of classified products.
    product({.name = "Orphan", .category = 999});
    CategoryProvider provider;
    EXPECT_TRUE(provider.isLoading());
    provider.loadCategories();
    ASSERT_EQ(provider.categories().size(), 2u);
    EXPECT_EQ(provider.categories()[0].productCount, 2) << "every branch of the company";
    EXPECT_EQ(provider.totalProductsClassified(), 2);

    // "SODA" appears only in the description of Boissons and in another case, so this checks both
    // the second field and the case-insensitive match.
    provider.search(QStringLiteral("SODA"));
    ASSERT_EQ(provider.filteredCategories().size(), 1u);
    EXPECT_EQ(provider.filteredCategories()[0].name, QStringLiteral("Boissons"));
    provider.search(QStringLiteral("ain"));
    ASSERT_EQ(provider.filteredCategories().size(), 1u);
    EXPECT_EQ(provider.filteredCategories()[0].name, QStringLiteral("Pain"));

    goOffline();
    // The search for "ain" is still active. Once Boissons is renamed Painnes it matches as well,
    // so the shown list must grow to two without a new search.
    EXPECT_TRUE(runTask(provider.updateCategory(categoryRow(boissons), QStringLiteral("Painnes"), std::nullopt)));
    EXPECT_EQ(provider.filteredCategories().size(), 2u) << "the filter runs again on the new names";
    EXPECT_EQ(one("SELECT is_synced FROM categories WHERE id = ?", {boissons})["is_synced"], 0);
    provider.clearSearch();
    EXPECT_EQ(provider.filteredCategories().size(), 2u);
}

TEST_F(ProvidersTest, CategoryDeletionRules) {
    // The three categories follow three paths: one still holds products, one is known to the
    // server, and one exists only here.
    const int64_t full = category("Full");
    product({.name = "A", .category = full});
    product({.name = "B", .category = full});
    const int64_t synced = category("Synced", "41");
    const int64_t local = category("Local");
    CategoryProvider provider;
    provider.loadCategories();

    // A category that still holds products is refused before the connection matters, and the
    // message gives their number, 2.
    EXPECT_FALSE(runTask(provider.deleteCategory(categoryRow(full))));
    EXPECT_EQ(provider.error(), QStringLiteral("Cette catégorie contient 2 produit(s). Supprimez-les d'abord."));
    EXPECT_FALSE(provider.isLoading());

    goOffline();
    EXPECT_FALSE(runTask(provider.deleteCategory(categoryRow(synced))));
    EXPECT_EQ(provider.error(), QStringLiteral("Suppression impossible hors ligne pour une catégorie déjà "
                                               "synchronisée. Connectez-vous à internet."));
    EXPECT_TRUE(runTask(provider.deleteCategory(categoryRow(local))));
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));

    // A refusal without a message and a status 500 whose body claims success both count as
    // refusals, with the same text.
    for (const FakeReply& refusal : {FakeReply::json({{"success", false}}), FakeReply::json(ok(), 500)}) {
        server->reply(QStringLiteral("DELETE"), QStringLiteral("categories.php"), refusal);
        EXPECT_FALSE(runTask(provider.deleteCategory(categoryRow(synced))));
        EXPECT_EQ(provider.error(), QStringLiteral("Suppression refusée par le serveur"));
    }
    server->reply(QStringLiteral("DELETE"), QStringLiteral("categories.php"), FakeReply::json(ok()));
    EXPECT_TRUE(runTask(provider.deleteCategory(categoryRow(synced))));
    EXPECT_EQ(server->last(QStringLiteral("categories.php"))->rawQuery,
              QByteArray("token=" + kSyncToken.toUtf8() + "&company_id=1&id=41"));
    // Only the category that still holds products is left.
    EXPECT_EQ(countOf("categories"), 1);
    EXPECT_FALSE(provider.isLoading());
}

TEST_F(ProvidersTest, DefaultCleanupDeletesOnlyEmptyExactDefaults) {
    // Five near misses around the default names: Divers is in use, "divers" differs by case,
    // "Hygiene" lacks its accent, and only Boissons and Pâtisserie are both exact and empty.
    const int64_t divers = category("Divers");
    product({.name = "Bougie", .category = divers});
    category("divers");
    category("Boissons");
    category("Hygiene");
    category("Pâtisserie");
    CategoryProvider provider;
    provider.loadCategories();
    // These categories have no sync id, so deleting them needs no answer from the server and works
    // offline.
    goOffline();
    EXPECT_EQ(runTask(provider.cleanupDefaultCategories()), 2);
    QStringList left;
    for (const Category& c : provider.categories()) left << c.name;
    // The provider's order is not what is tested, so the names are sorted first. This sort is
    // case-sensitive and puts the lower-case "divers" last.
    left.sort();
    EXPECT_EQ(left, (QStringList{"Divers", "Hygiene", "divers"}));
}

TEST_F(ProvidersTest, CategoryRefreshReloadsUnlessOffline) {
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"),
                  FakeReply::json(ok({{"data", Json::array({{{"id", 5}, {"name", "Du serveur"}}})}})));
    CategoryProvider provider;
    QSignalSpy changed(&provider, &CategoryProvider::changed);
    runTask(provider.syncFromWeb());
    ASSERT_EQ(provider.categories().size(), 1u);
    EXPECT_EQ(provider.categories()[0].name, QStringLiteral("Du serveur"));
    EXPECT_FALSE(provider.isSyncing());

    // The table is emptied behind the provider's back: if the offline refresh read it again, the
    // list would become empty. One remaining category shows that it did not reload.
    exec("DELETE FROM categories");
    goOffline();
    runTask(provider.syncFromWeb());
    EXPECT_EQ(provider.categories().size(), 1u) << "no connection: the list stays";
}

} // namespace
