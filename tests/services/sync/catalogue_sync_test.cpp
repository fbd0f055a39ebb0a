/*
 * Runs the category and product sync against a fake server and a local database, then checks the
 * rows, the requests and the log lines. The push tests look at what is sent and how a reply
 * changes the row. The fetch tests feed a server list into the merge and check which row each item
 * finds, which local values survive and which rows are left unwritten. The last large group runs
 * the same merge twice from the same starting rows, whole on the test's thread and then in steps
 * on a worker, and requires equal results even when a local change lands in the middle.
 */
#include "sync_fixture.h"
#include "create_body.h"

#include "services/database/catalogue_store.h"
#include "services/database/sync_keys.h"
#include "services/database/worker_read.h"
#include "services/sync/families/catalogue_sync.h"


#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::CatalogueSync;
using sync::Family;

namespace {

// The helpers write rows through the same store and database that the sync reads. Rows belong to
// company 1, the company the fetches and direct merges here are given.
class CatalogueSyncTest : public SyncTest {
protected:
    CatalogueStore catalogue{service};

    // The two last arguments choose the row's state. The defaults give a row that will be pushed
    // as a create; a server id with synced 0 gives one that will be pushed as an update; synced 1
    // means there is nothing to send.
    int64_t addCategory(const QString& name, std::optional<QString> syncId = {}, int64_t synced = 0) {
        Category c;
        c.name = name;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = synced;
        return catalogue.insertCategory(c);
    }
    // The price fills both price columns. The fixed category 3 and the default stock of 10 are
    // what the request body test later expects as 3 and "10.0", so changing them here breaks it.
    int64_t addProduct(const QString& name, double price, std::optional<QString> syncId = {}, int64_t synced = 0,
                       std::optional<QString> barcode = {}, double stock = 10) {
        Product p;
        p.name = name;
        p.price = p.sellingPrice = price;
        p.stock = stock;
        p.companyId = 1;
        p.categoryId = 3;
        p.syncId = syncId;
        p.isSynced = synced;
        p.barcode = barcode;
        return catalogue.insertProduct(p);
    }
    // A sale not pushed yet with one line of the product.
    void sellOffline(int64_t productId) {
        // With is_synced at 0 the sale is pending, and that is what makes a merge keep the
        // product's local stock. The stock itself is not lowered here; a test that wants that does
        // it separately.
        exec("INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
             "payment_method, created_by, company_id, cancelled, is_synced) "
             "VALUES ('VENTE202503070001', '2025-03-07T10:00:00', 1, 1, 0, 1, 'cash', 7, 1, 0, 0)");
        // The row id is read before this insert runs, so it is still that of the sale inserted
        // just above.
        exec("INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (?, ?, 1, 1, 1)",
             {int64_t(db().getLastInsertRowid()), productId});
    }
    Json product(int64_t id) { return one("SELECT * FROM products WHERE id = ?", {id}); }
    Json category(int64_t id) { return one("SELECT * FROM categories WHERE id = ?", {id}); }
};

// The 150 ms delay keeps the first five requests open together, so the in-flight maximum can
// really reach five. Without it, quick replies could hide whether the pushes overlap.
TEST_F(CatalogueSyncTest, SevenCategoriesGoFiveAtATimeAndTheSixthWaitsForTheFirstFive) {
    for (int i = 1; i <= 7; ++i) addCategory(QStringLiteral("Cat %1").arg(i));
    server->reply(QStringLiteral("POST"), QStringLiteral("categories.php"), FakeReply::json(ok()).after(150ms));

    runTask(CatalogueSync::_syncCategoriesToServer(), 10s);

    const auto posts = server->requests(QStringLiteral("categories.php"));
    ASSERT_EQ(posts.size(), 7);
    EXPECT_EQ(server->maxInFlight(QStringLiteral("categories.php")), 5);
    // The list is in order of arrival, so index 5 is the sixth request. It must not arrive before
    // any of the first five was answered, which rules out a sliding window that refills as each
    // reply comes.
    for (int i = 0; i < 5; ++i) EXPECT_GE(posts[5].receivedAt, *posts[i].answeredAt);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📤 Synchronisation de 7 catégorie(s)...")));
    // Accepted without an id: no id is made up, each create waits in doubt for the next fetch.
    for (const Json& row : rows("SELECT id, sync_id, is_synced FROM categories")) {
        EXPECT_EQ(row["is_synced"], 0);
        EXPECT_TRUE(row["sync_id"].is_null());
    }
    EXPECT_EQ(rows("SELECT row_id FROM sync_row_keys WHERE table_name = 'categories' AND outcome_unknown = 1").size(), 7u);
    // Five connections at once: arrival order within a batch is the network's.
    const RecordedRequest& first = *std::find_if(posts.begin(), posts.end(), [](const RecordedRequest& r) {
        return r.json && (*r.json)["name"] == "Cat 1";
    });
    EXPECT_EQ(first.queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(first.queryValue(QStringLiteral("company_id")), QStringLiteral("1"));
    ASSERT_TRUE(first.json);
    // Comparing the text fixes the order of the members too, and shows that a missing description
    // is sent as null instead of being left out.
    EXPECT_EQ(withoutKey(*first.json).dump(), R"({"action":"add","name":"Cat 1","description":null,"company_id":1})");
}

// What one reply does to a pending category.
struct PushCase {
    const char* name;
    int status;
    const char* body;
    int64_t syncedAfter;
    const char* syncIdAfter; // nullptr: unchanged (none)
    const char* logLine;     // nullptr: not checked
};

// Each case starts from one category with no server id and a pending state, so the push is a
// create and a refusal has to leave both columns as they were.
class CategoryPushRules : public CatalogueSyncTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(CategoryPushRules, TheReplyDecidesTheRow) {
    const PushCase& c = GetParam();
    const int64_t id = addCategory(QStringLiteral("Boissons"));
    server->reply(QStringLiteral("POST"), QStringLiteral("categories.php"),
                  FakeReply::text(c.body, "application/json", c.status));
    runTask(CatalogueSync::_syncCategoriesToServer(), 5s);
    const Json row = category(id);
    EXPECT_EQ(row["is_synced"], c.syncedAfter);
    // The expected id is text although the reply carries a number: 812 in the JSON is stored as
    // "812".
    if (c.syncIdAfter) EXPECT_EQ(row["sync_id"], c.syncIdAfter);
    else EXPECT_TRUE(row["sync_id"].is_null());
    if (c.logLine) EXPECT_TRUE(logs.hasLine(QString::fromUtf8(c.logLine))) << logs.lines().join('\n').toStdString();
}

// A row is marked as synced only in the case where the status is 200, the body is JSON, success is
// the boolean true and an id is present. Each other case breaks one of these. With status 500 the
// id 9 in the body is ignored, and "true" as text is a refusal whose message goes to the log.
INSTANTIATE_TEST_SUITE_P(
    Replies, CategoryPushRules,
    ::testing::Values(
        PushCase{"ServerId", 200, R"({"success":true,"id":812})", 1, "812", "  ✅ Catégorie synchronisée: Boissons"},
        PushCase{"NoIdIsLeftInDoubt", 200, R"({"success":true})", 0, nullptr,
                 "  ⏳ Catégorie Boissons : accepté(e) sans identifiant du serveur, rapproché(e) au prochain chargement"},
        PushCase{"Status500EvenWithSuccess", 500, R"({"success":true,"id":9})", 0, nullptr,
                 "  ❌ Erreur HTTP 500 pour Boissons"},
        PushCase{"SuccessAsTextIsARefusal", 200, R"({"success":"true","message":"non"})", 0, nullptr,
                 "  ❌ Erreur sync catégorie Boissons: non"},
        PushCase{"NotJson", 200, "<html>", 0, nullptr,
                 "  ❌ Erreur sync catégorie Boissons: Réponse serveur invalide"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored server id together with synced 0 turns the push into an update. The id goes out as
// the text the row holds, "44" and not 44.
TEST_F(CatalogueSyncTest, AnUpdateCarriesTheServerIdAsText) {
    addCategory(QStringLiteral("Boissons"), QStringLiteral("44"));
    server->reply(QStringLiteral("POST"), QStringLiteral("categories.php"), FakeReply::json(ok()));
    runTask(CatalogueSync::_syncCategoriesToServer(), 5s);
    ASSERT_TRUE(server->last(QStringLiteral("categories.php"))->json);
    EXPECT_EQ(server->last(QStringLiteral("categories.php"))->json->dump(),
              R"({"action":"update","name":"Boissons","description":null,"company_id":1,"id":"44"})");
}

TEST_F(CatalogueSyncTest, ProductBodySendsRealsAsTextAndTheLocalCategoryAsANumber) {
    const int64_t id = addProduct(QStringLiteral("Fanta"), 5);
    const int64_t updated = addProduct(QStringLiteral("Coca"), 2.75, QStringLiteral("77"));
    // The create gets its id nested under data, where the category replies above have it at the
    // top level; the update gets no id at all. One run thus covers both ways of ending up with a
    // server id.
    server->on(QStringLiteral("POST"), QStringLiteral("products.php"), [](const RecordedRequest& r) {
        const bool update = r.json && (*r.json)["action"] == "update";
        return FakeReply::json(update ? Json{{"success", true}} : Json{{"success", true}, {"data", {{"id", 501}}}});
    });
    runTask(CatalogueSync::_syncProductsToServer(), 5s);

    const auto posts = server->requests(QStringLiteral("products.php"));
    ASSERT_EQ(posts.size(), 2);
    // The two requests can arrive in either order, so the test finds the create by its action
    // before it checks each body.
    const bool firstIsCreate = (*posts[0].json)["action"] == "add";
    const Json create = *posts[firstIsCreate ? 0 : 1].json;
    EXPECT_EQ(create["action"], "add");
    EXPECT_EQ(create["price"], "5.0");
    EXPECT_EQ(create["selling_price"], "5.0");
    EXPECT_EQ(create["stock"], "10.0");
    EXPECT_EQ(create["category_id"], 3);
    EXPECT_TRUE(create["category_id"].is_number_integer());
    EXPECT_FALSE(create.contains("id"));
    const Json update = *posts[firstIsCreate ? 1 : 0].json;
    EXPECT_EQ(update["price"], "2.75");
    EXPECT_EQ(update["id"], "77");
    EXPECT_EQ(posts[0].queryValue(QStringLiteral("token")), kSyncToken);

    EXPECT_EQ(product(id)["sync_id"], "501");
    EXPECT_EQ(product(updated)["sync_id"], "77") << "an update accepted without an id keeps its own";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Produit synchronisé: Fanta (nouveau)")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Produit synchronisé: Coca (update)")));
}

// Both chains are started before either is awaited, and the slow reply leaves time for them to
// overlap. If each pushed the rows it found pending, four creates would arrive instead of two.
TEST_F(CatalogueSyncTest, TwoChainsPushingProductsCreateEachProductOnce) {
    addProduct(QStringLiteral("A"), 1);
    addProduct(QStringLiteral("B"), 2);
    std::atomic<int> next{600};
    server->on(QStringLiteral("POST"), QStringLiteral("products.php"), [&next](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", {{"id", next++}}}}).after(150ms);
    });
    auto chainA = sync::pushFamily(Family::products);
    auto chainB = sync::pushFamily(Family::products);
    runTask(std::move(chainA), 5s);
    runTask(std::move(chainB), 5s);

    int creates = 0;
    // Adds one for each create, since the comparison gives a bool. Updates would not be counted.
    for (const auto& r : server->requests(QStringLiteral("products.php"))) creates += (*r.json)["action"] == "add";
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products WHERE is_synced = 1")["n"], 2);
}

// Each item takes another path. Id 10 finds its row by server id; id 11 is unknown, so barcode
// 6001 finds the row; id 12 finds a row with a local change and is passed over; id 13 becomes a
// new row; the item without an id is dropped. That gives one added and two updated.
TEST_F(CatalogueSyncTest, ProductsFetchMergesByServerIdThenBarcode) {
    const int64_t sold = addProduct(QStringLiteral("Ancien nom"), 1, QStringLiteral("10"), 1, {}, 8);
    sellOffline(sold);
    const int64_t byBarcode = addProduct(QStringLiteral("Local"), 1, {}, 1, QStringLiteral("6001"));
    const int64_t pending = addProduct(QStringLiteral("En attente"), 1, QStringLiteral("12"), 0);
    // Ids and amounts come as numbers in some items and as text in others, and both forms must
    // lead to the same stored values.
    const Json list = Json::array({
        {{"id", 10}, {"name", "Nouveau nom"}, {"stock", 50}, {"price", "1500"}, {"company_id", 1}},
        {{"id", "11"}, {"name", "Par code"}, {"barcode", "6001"}, {"selling_price", 900}, {"stock", "4"}},
        {{"id", 12}, {"name", "Écrasé ?"}, {"stock", 1}},
        {{"id", 13}, {"name", "Nouveau"}, {"barcode", ""}, {"category_id", "3"}},
        {{"name", "Sans id"}},
    });
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})));

    runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, std::nullopt}), 5s);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Produits: +1 ajoutés, 2 mis à jour")))
        << logs.lines().join('\n').toStdString();
    const Json a = product(sold);
    EXPECT_EQ(a["name"], "Nouveau nom");
    EXPECT_EQ(a["stock"], 8.0) << "a product on a pending sale keeps its local stock";
    // Only price was sent, and it fills selling_price as well; the item with barcode 6001 shows
    // the reverse, with 900 sent as selling_price alone. The stock value uses the stock that was
    // kept: 8 times 1500 is 12000, not 50 times 1500.
    EXPECT_EQ(a["price"], 1500.0);
    EXPECT_EQ(a["selling_price"], 1500.0);
    EXPECT_EQ(a["stock_value"], 12000.0);
    const Json b = product(byBarcode);
    EXPECT_EQ(b["sync_id"], "11");
    EXPECT_EQ(b["name"], "Par code");
    EXPECT_EQ(b["stock"], 4.0);
    EXPECT_EQ(b["price"], 900.0);
    // Neither the currency nor the alert level is in the reply, so these are the values the merge
    // gives to fields left out.
    EXPECT_EQ(b["currency_id"], 1);
    EXPECT_EQ(b["min_stock_alert"], 0.0);
    EXPECT_EQ(product(pending)["name"], "En attente") << "a row with a local change is not overwritten";
    const Json added = one("SELECT * FROM products WHERE sync_id = '13'");
    EXPECT_EQ(added["category_id"], 3) << "the category id comes back untranslated";
    EXPECT_EQ(added["is_synced"], 1);
    // Three rows made locally plus id 13. A fifth would mean that the item without an id had been
    // inserted, or that one of the others had missed its row.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 4);

    const auto get = server->last(QStringLiteral("products.php"));
    EXPECT_EQ(get->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_FALSE(get->queryValue(QStringLiteral("succursale_id")));
    EXPECT_EQ(get->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    // The logged address shows the company but not the token, although the request itself carries
    // the token.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🌐 URL produits: ") + server->endpointsUrl() +
                             QStringLiteral("products.php?company_id=1")));
}

TEST_F(CatalogueSyncTest, ProductsFetchGivesAnUnpushedProductOfTheSameNameAndPriceTheServerId) {
    // Made here and not pushed yet, while another till created it: the server writes only its
    // selling price, in its own form, and the name in its own case.
    const int64_t mine = addProduct(QStringLiteral("Savon Lux"), 1500, {}, 0, {}, 6);
    // The name differs in case and has two spaces, and the price is text with decimals, yet it has
    // to match "Savon Lux" at 1500. The stock of 40 is there to show that only the id is taken
    // over: the row keeps its 6.
    const Json list = Json::array({{{"id", 21}, {"name", "savon  lux"}, {"selling_price", "1500.00"}, {"stock", 40}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})));

    runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, std::nullopt}), 5s);

    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 1) << "no second copy of the product";
    const Json p = product(mine);
    EXPECT_EQ(p["sync_id"], "21");
    EXPECT_EQ(p["name"], "Savon Lux") << "its local values wait to go as an update";
    EXPECT_EQ(p["stock"], 6.0);
    EXPECT_EQ(p["is_synced"], 0);
}

// A product whose create went out without an answer, while the server lists two products it
// could be: the reconciler will not guess, and the merge does not either (it would give the row
// one of them, and the other till's product would take this one's update).
TEST_F(CatalogueSyncTest, ProductsFetchLeavesAProductInDoubtAndItsCandidatesToTheReconciler) {
    const int64_t mine = addProduct(QStringLiteral("Savon Lux"), 1500, {}, 0, {}, 6);
    // These two marks put the row in the state that a create sent without an answer leaves behind:
    // an attempt is recorded and its outcome is unknown.
    const SyncKeys keys(service);
    keys.markAttempt("products", mine, Clock::now().toIso());
    keys.markOutcomeUnknown("products", mine);
    const Json list = Json::array({{{"id", 21}, {"name", "Savon Lux"}, {"price", 1500}, {"stock", 40}},
                                   {{"id", 22}, {"name", "savon lux"}, {"selling_price", "1500.00"}, {"stock", 3}},
                                   {{"id", 30}, {"name", "Sel"}, {"price", 500}, {"stock", 9}}});

    // The merge is called directly, with no server involved, because the test is about the choice
    // of rows and not about the request.
    CatalogueSync::mergeProducts(list, 1);

    EXPECT_TRUE(product(mine)["sync_id"].is_null()) << "no record is guessed for the row in doubt";
    // Ids 21 and 22 both match the row in doubt by name and price, so neither is bound to it nor
    // inserted. The count of 2 is that row plus "Sel".
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 2) << "the candidates wait; the other product comes";
    EXPECT_EQ(one("SELECT name FROM products WHERE sync_id = '30'")["name"], "Sel");
}

// Id 11 matches no row by server id, and the row with its barcode already belongs to id 5. Taking
// the barcode match would move that row from one server product to the other, so a second row is
// made.
TEST_F(CatalogueSyncTest, ProductsFetchKeepsTwoServerProductsOfOneBarcode) {
    const int64_t known = addProduct(QStringLiteral("Riz 5 kg"), 1000, QStringLiteral("5"), 1, QStringLiteral("6001"));
    const Json list = Json::array({{{"id", 5}, {"name", "Riz 5 kg"}, {"barcode", "6001"}, {"price", 1000}},
                                   {{"id", 11}, {"name", "Riz 25 kg"}, {"barcode", "6001"}, {"price", 4500}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})));

    runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, std::nullopt}), 5s);

    EXPECT_EQ(product(known)["sync_id"], "5") << "a product the server knows keeps its id";
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 2);
    EXPECT_EQ(one("SELECT name FROM products WHERE sync_id = '11'")["name"], "Riz 25 kg");
}

TEST_F(CatalogueSyncTest, ProductsFetchWritesOnlyTheProductsTheServerChanged) {
    const Json first = Json::array({{{"id", 7}, {"name", "Riz"}, {"price", 1000}, {"stock", 46}, {"barcode", "61"}},
                                    {{"id", 8}, {"name", "Sel"}, {"price", 500}, {"stock", 46}, {"barcode", "62"}}});
    CatalogueSync::mergeProducts(first, 1);
    // A fixed old date marks every row. A later write replaces it, so a row that still has this
    // date was not written by the second merge.
    exec("UPDATE products SET updated_at = '2020-01-01T00:00:00.000'");
    Json second = first;
    second[1]["price"] = "550.00";

    const auto [added, updated] = CatalogueSync::mergeProducts(second, 1);

    EXPECT_EQ(added, 0);
    // The count is of items that found their row, not of rows written: "Riz" is counted although
    // nothing in it changed.
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(one("SELECT updated_at FROM products WHERE sync_id = '7'")["updated_at"], "2020-01-01T00:00:00.000")
        << "a product as stored is not written again";
    const Json sel = one("SELECT * FROM products WHERE sync_id = '8'");
    EXPECT_NE(sel["updated_at"], "2020-01-01T00:00:00.000");
    EXPECT_EQ(sel["price"], 550.0);
    // The stock value must follow the new price although the stock did not change: 550 times 46 is
    // 25300.
    EXPECT_EQ(sel["stock_value"], 550.0 * 46);
}

// One field of the second product changed in the reply, any column of the row: that product is
// written with it, the other left as stored.
struct ChangedField {
    // The field's name also becomes the name of the test, so two cases cannot use the same field
    // in this suite.
    const char* field;
    Json sent;         // null: the field left out
    // This can be another column than the one sent, for a value that is derived: a new
    // purchase_price is checked through profit.
    const char* column;
    Json stored;
};

class ProductsFetchChangedField : public CatalogueSyncTest, public ::testing::WithParamInterface<ChangedField> {};

TEST_P(ProductsFetchChangedField, IsWrittenToItsProductAlone) {
    const ChangedField& c = GetParam();
    const Json first = Json::array(
        {{{"id", 7}, {"name", "Riz"}, {"price", 1000}, {"stock", 46}, {"barcode", "61"}},
         {{"id", 8}, {"name", "Sel"}, {"price", 500}, {"stock", 46}, {"barcode", "62"}, {"emplacement", "R1"},
          {"expiry_date", "2026-01-01"}, {"image_url", "https://img.example/sel.png"}, {"category_id", 3}}});
    CatalogueSync::mergeProducts(first, 1);
    // Both rows get the old date after the first merge, so the second merge must replace it on
    // "Sel" and leave it on "Riz".
    exec("UPDATE products SET updated_at = '2020-01-01T00:00:00.000'");
    Json second = first;
    // Null in the case means that the member is removed, so a case cannot ask for an explicit null
    // to be sent.
    if (c.sent.is_null()) second[1].erase(c.field);
    else second[1][c.field] = c.sent;

    CatalogueSync::mergeProducts(second, 1);

    EXPECT_EQ(one("SELECT updated_at FROM products WHERE sync_id = '7'")["updated_at"], "2020-01-01T00:00:00.000");
    const Json sel = one("SELECT * FROM products WHERE sync_id = '8'");
    EXPECT_NE(sel["updated_at"], "2020-01-01T00:00:00.000");
    EXPECT_EQ(sel[c.column], c.stored);
}

// A field the server leaves out is cleared, not kept: emplacement goes from "R1" to null and
// category_id from 3 to 0. For purchase_price the text "120.50" is read as a number, and the
// profit is 500 minus 120.5, so 379.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductsFetchChangedField,
    ::testing::Values(ChangedField{"name", "Sel fin", "name", "Sel fin"},
                      ChangedField{"expiry_date", "2026-02-01", "expiry_date", "2026-02-01"},
                      ChangedField{"emplacement", nullptr, "emplacement", nullptr},
                      ChangedField{"image_url", "https://img.example/sel-2.png", "image_url", "https://img.example/sel-2.png"},
                      ChangedField{"category_id", nullptr, "category_id", 0},
                      ChangedField{"purchase_price", "120.50", "profit", 500 - 120.5}),
    [](const auto& info) { return std::string(info.param.field); });

// A fetch whose reply says 46 for two products that had 50 when its request left.
struct InFlightCase {
    const char* name;
    std::optional<double> stockMeanwhile; // written here while the request is out
    double changedAfter;                  // the stock of the product the case touches
};

class ProductsFetchInFlight : public CatalogueSyncTest, public ::testing::WithParamInterface<InFlightCase> {};

// The stock is 50 when the request leaves, becomes 48 here while the reply is held back for 300
// ms, and the reply says 46. The merge must see that 48 is not the stock it started from and keep
// it, while the other product goes from 50 to 46.
TEST_P(ProductsFetchInFlight, NeverWritesTheStockOfAProductWhoseStockChangedAfterTheRequestLeft) {
    const InFlightCase& c = GetParam();
    const int64_t riz = addProduct(QStringLiteral("Riz"), 1000, QStringLiteral("7"), 1, {}, 50);
    const int64_t sel = addProduct(QStringLiteral("Sel"), 500, QStringLiteral("8"), 1, {}, 50);
    const Json list = Json::array({{{"id", 7}, {"name", "Riz"}, {"price", 1000}, {"stock", 46}},
                                   {{"id", 8}, {"name", "Sel"}, {"price", 500}, {"stock", 46}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})).after(300ms));

    auto fetch = CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, {}});
    // The change must come after the request has left. Without this wait it could be made first,
    // and 48 would then be the stock the fetch starts from.
    ASSERT_TRUE(server->waitForRequests(1, 5s, QStringLiteral("products.php")));
    // Only the stock is changed and no sale row is added, so the rule about pending sales cannot
    // be what keeps the 48.
    if (c.stockMeanwhile) exec("UPDATE products SET stock = ? WHERE id = ?", {*c.stockMeanwhile, riz});
    runTask(std::move(fetch), 5s);

    EXPECT_EQ(product(riz)["stock"], c.changedAfter);
    EXPECT_EQ(product(sel)["stock"], 46.0) << "an untouched product takes the server's stock";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProductsFetchInFlight,
                         // A sale made and pushed while the request was out: the reply is older than it.
                         ::testing::Values(InFlightCase{"SalePushedMeanwhile", 48.0, 48.0},
                                           InFlightCase{"NothingChanged", std::nullopt, 46.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The products merge as a fetch runs it (its reading and comparing on the reads' worker, its
// writes by the worker's writer, two items a transaction here) leaves the rows the merge run whole
// on this thread leaves, each from the same file: a product the server left as it is, one it
// changed, one it no longer lists, one with a local change, one made here and not pushed, one new,
// and a change made here meanwhile. Between the worker's read and the writes, or between two
// transactions, the whole merge sees that change before it starts; made while a transaction is
// open, it waits for it, and the whole merge sees it after it ends when the transaction held the
// row (`changeAfter`); made once a transaction read its rows but before it took the lock, it is
// seen by that transaction. The items left to write go Sel and Huile, then savon lux and Thé.
class ProductsMergeOnWorker;
// The first value is run by mergeOnWorker, which holds the pool back around the read. The others
// are run by mergeInSteps, which uses the hooks of the merge's pace.
enum class When { beforeTheWrites, betweenTransactions, beforeALock, insideATransaction };
struct WorkerMergeCase {
    const char* name;
    // A plain function pointer, so a case can be a free function or a lambda without captures.
    // What it needs it reaches through the fixture it is given.
    void (*meanwhile)(ProductsMergeOnWorker&); // none: nothing
    bool viaFetch;                          // the list comes from the fake server
    // Both runs must return this pair, the whole merge and the one on the worker.
    std::pair<int, int> counts;             // {added, updated}
    // Checked against the rows of the whole merge. The worker's rows are then compared with those
    // in full, so a wrong value there fails even if it is not listed here.
    std::vector<std::tuple<const char*, const char*, Json>> expected; // product name, column, value
    When when = When::beforeTheWrites;
    // Counted from 0. With two items a transaction and four left to write, 0 and 1 are the ones
    // that exist.
    size_t transaction = 0;   // after which one, or inside which one
    bool changeAfter = false; // the whole merge's run makes the change after it
};

// The using declarations make protected helpers of the base public, because the cases are free
// functions and lambdas outside the class and could not call them otherwise.
class ProductsMergeSteps : public CatalogueSyncTest {
public:
    // What a case does meanwhile.
    using CatalogueSyncTest::addProduct;
    using CatalogueSyncTest::catalogue;
    using CatalogueSyncTest::exec;
    using CatalogueSyncTest::sellOffline;
    using CatalogueSyncTest::service;
    // Looks the row up by its exact current name, so it must run before a case renames the
    // product, and while just one row has the name.
    int64_t idOf(const char* name) { return one("SELECT id FROM products WHERE name = ?", {name})["id"].get<int64_t>(); }

protected:
    // Set against startingFile: id 7 is as stored, 8 has a new price, 9 is missing, 10 meets a
    // local change, 21 matches the unpushed "Savon Lux" by name and price, and 30 is new. With no
    // change meanwhile the counts are 1 added and 2 updated: "Riz" counts although it is not
    // written, while the locally changed row and the one that only receives an id do not.
    static Json reply() {
        return Json::array({{{"id", 7}, {"name", "Riz"}, {"price", 1000}, {"stock", 50}, {"barcode", "61"}},
                            {{"id", 8}, {"name", "Sel"}, {"price", "550.00"}, {"stock", 50}, {"barcode", "62"}},
                            {{"id", 10}, {"name", "Huile serveur"}, {"price", 2000}, {"stock", 5}},
                            {{"id", 21}, {"name", "savon lux"}, {"selling_price", "1500.00"}, {"stock", 40}},
                            {{"id", 30}, {"name", "Thé"}, {"price", 300}, {"stock", 12}}});
    }
    // Four products the server sent once, one of them changed here since, and one made here.
    void startingFile() {
        CatalogueSync::mergeProducts(Json::array({{{"id", 7}, {"name", "Riz"}, {"price", 1000}, {"stock", 50}, {"barcode", "61"}},
                                                  {{"id", 8}, {"name", "Sel"}, {"price", 500}, {"stock", 50}, {"barcode", "62"}},
                                                  {{"id", 9}, {"name", "Sucre"}, {"price", 700}, {"stock", 3}},
                                                  {{"id", 10}, {"name", "Huile"}, {"price", 2000}, {"stock", 5}}}),
                                     1);
        // Clearing is_synced is what makes this a local change; the new name alone would be
        // overwritten by the next merge.
        exec("UPDATE products SET name = 'Huile locale', is_synced = 0 WHERE sync_id = '10'");
        addProduct(QStringLiteral("Savon Lux"), 1500, {}, 0, {}, 6);
        // Must stay last: it dates every row after the setup's own writes, so a newer date later
        // on can only come from the run under test.
        exec("UPDATE products SET updated_at = '2020-01-01T00:00:00.000'");
    }
    // The sync tables are emptied along with the products. Otherwise a create marked as in doubt
    // in the first run could still affect the second, and the two would not start alike. Sale
    // lines go before the sales and products they point to.
    void wipe() {
        for (const char* table : {"vente_details", "ventes", "products", "sync_claims", "sync_row_keys"})
            exec(std::string("DELETE FROM ") + table);
    }
    // Every product as stored, its local id and creation aside (the two runs number their rows apart).
    std::vector<Json> products() {
        // The order cannot rest on the local id, which differs between the runs, so server id and
        // stock settle the order of rows with the same name. The update date stays in the
        // comparison, so a row written in one run and left alone in the other shows up.
        std::vector<Json> out = rows("SELECT * FROM products ORDER BY name, sync_id, stock");
        for (Json& row : out) {
            row.erase("id");
            row.erase("created_at");
        }
        return out;
    }
    static CatalogueSync::MergePace twoATransaction() { return {.perTransaction = 2}; }
};

class ProductsMergeOnWorker : public ProductsMergeSteps, public ::testing::WithParamInterface<WorkerMergeCase> {
protected:
    // The worker's read let go, then `meanwhile` here before this thread takes the reply back.
    std::pair<int, int> mergeOnWorker(void (*meanwhile)(ProductsMergeOnWorker&)) {
        // The shared pool is cut down to one thread, so its jobs run strictly one after the other:
        // a blocker, the merge's read, then a gate. Once the gate is reached the read is over and
        // the change can be made at a known moment. The pool is emptied first so that older work
        // cannot slip in between.
        QThreadPool& pool = worker_read::pool();
        pool.waitForDone();
        const int threads = pool.maxThreadCount();
        pool.setMaxThreadCount(1);
        std::atomic<bool> start{false}, readDone{false}, resume{false};
        // Keeps the only thread busy until the gate is queued behind the read, so the read cannot
        // begin early.
        pool.start([&] {
            while (!start) std::this_thread::sleep_for(1ms);
        });
        auto merging = CatalogueSync::mergeProductsOnWorker(std::make_shared<const Json>(reply()), 1, {}, twoATransaction());
        // Besides reporting that the read has ended, this holds the thread until the change has
        // been made, so no later pool job can start before it.
        pool.start([&] {
            readDone = true; // the read queued before this has ended
            while (!resume) std::this_thread::sleep_for(1ms);
        });
        start = true;
        // No event is taken here meanwhile: the read's hand-back waits in this thread's queue.
        while (!readDone) std::this_thread::sleep_for(1ms);
        if (meanwhile) meanwhile(*this);
        resume = true;
        const std::pair<int, int> counts = runTask(std::move(merging), 5s);
        // The jobs refer to local flags, so they must have ended before this function returns. The
        // thread count is then put back because other tests use the same pool.
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
        return counts;
    }
    // `meanwhile` here once transaction `n` is written, once it read its rows (the worker waits
    // for this thread's write to end), or while it is open (the worker holds it open until this
    // thread's write is under way, which then waits on the file's lock).
    std::pair<int, int> mergeInSteps(const WorkerMergeCase& c) {
        CatalogueSync::MergePace pace = twoATransaction();
        // The merge's hook sets the first flag to say it has arrived; the timer on the test's
        // thread sets the other two, just before and just after its write. Each side waits on a
        // flag that the other one sets.
        std::atomic<bool> reached{false}, writing{false}, written{false};
        // Stays at -1 if the change was never made, so the check on the waiting time fails in that
        // case as well.
        qint64 waitedMs = -1;
        QTimer poll;
        poll.setInterval(1);
        // Gives up after 2000 rounds of at least 1 ms, so a flag that never comes ends in a failed
        // check instead of a worker that hangs.
        const auto waitFor = [](const std::atomic<bool>& flag) {
            for (int i = 0; i < 2000 && !flag; ++i) std::this_thread::sleep_for(1ms);
        };
        if (c.when == When::betweenTransactions) {
            // No transaction is open at this point, so the change can be made straight from the
            // hook without flags or a timer.
            pace.afterTransaction = [&](size_t n) {
                if (n == c.transaction) c.meanwhile(*this);
            };
        } else {
            // Both remaining moments use the same hook body. The reference picks which member of
            // the pace receives it.
            auto& seam = c.when == When::beforeALock ? pace.beforeLock : pace.inTransaction;
            seam = [&](size_t n) {
                if (n != c.transaction) return;
                reached = true;
                if (c.when == When::beforeALock) {
                    waitFor(written);
                } else {
                    // The flag says the other thread is about to write, not that it is blocked
                    // yet. The extra 30 ms keep the transaction open long enough for that write to
                    // run into the lock, and the check below asks for 20 ms to leave some margin.
                    waitFor(writing);
                    std::this_thread::sleep_for(30ms);
                }
            };
            // The timer fires from the event loop while the merge is awaited, so the change is
            // made on the test's thread while the worker sits in its hook. The flag for writing
            // also makes sure that it happens once.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (!reached || writing) return;
                // Set before the write, because the write may block until the worker moves on. Set
                // after it, the worker would wait out its full limit first.
                writing = true;
                QElapsedTimer waited;
                waited.start();
                c.meanwhile(*this);
                waitedMs = waited.elapsed();
                written = true;
            });
            poll.start();
        }
        const std::pair<int, int> counts =
            runTask(CatalogueSync::mergeProductsOnWorker(std::make_shared<const Json>(reply()), 1, {}, pace), 5s);
        // The hooks capture this function's locals by reference, so the worker must be done with
        // them before they go away.
        worker_read::pool().waitForDone();
        // Shows that the change really took place. Without it, a hook that is never reached would
        // turn the case into a plain merge that passes.
        if (c.when == When::beforeALock || c.when == When::insideATransaction) EXPECT_TRUE(written);
        if (c.when == When::insideATransaction) EXPECT_GE(waitedMs, 20) << "the write did not wait for the open transaction";
        return counts;
    }
};

TEST_P(ProductsMergeOnWorker, LeavesTheRowsTheWholeMergeLeaves) {
    // The first half builds the reference with the whole merge, making the case's change before or
    // after it. The second half starts again from the same rows, makes the change during the
    // worker's merge, and must end with the same counts and rows.
    const WorkerMergeCase& c = GetParam();
    startingFile();
    if (c.meanwhile && !c.changeAfter) c.meanwhile(*this);
    EXPECT_EQ(CatalogueSync::mergeProducts(reply(), 1), c.counts);
    if (c.meanwhile && c.changeAfter) c.meanwhile(*this);
    const std::vector<Json> reference = products();
    for (const auto& [name, column, value] : c.expected)
        EXPECT_EQ(one("SELECT * FROM products WHERE name = ?", {name})[column], value) << name << " " << column;

    // Everything is removed and rebuilt, so the second run meets the state the first one met and
    // not its result.
    wipe();
    startingFile();
    // This branch does not make the case's change, so a case that goes through the server has to
    // be one without any.
    if (c.viaFetch) {
        server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", reply()}})));
        runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, std::nullopt}), 5s);
        EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Produits: +%1 ajoutés, %2 mis à jour").arg(c.counts.first).arg(c.counts.second)))
            << logs.lines().join('\n').toStdString();
    } else if (c.when == When::beforeTheWrites) {
        EXPECT_EQ(mergeOnWorker(c.meanwhile), c.counts);
    } else {
        EXPECT_EQ(mergeInSteps(c), c.counts);
    }
    const std::vector<Json> got = products();
    // Stops here when the sizes differ, since the loop below indexes both lists with the same
    // position.
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], reference[i]) << got[i]["name"];
}

// The pending sale makes the merge keep the local stock, and the removal takes it from 50 to 48.
// The price still comes from the server, so the stock value ends at 48 times 550, which is 26400.
void sellSel(ProductsMergeOnWorker& t) {
    t.sellOffline(t.idOf("Sel"));
    t.catalogue.removeSoldStock(t.idOf("Sel"), 2);
}
// Same name and price as item 30 and no server id, so a merge that sees it binds it to 30 and adds
// nothing. The stock of 2, against the server's 12, tells the two apart. Made after the merge has
// added its own, it stays as a second row, and that case lists no expected values because the name
// then finds two rows.
void makeThe(ProductsMergeOnWorker& t) { t.addProduct(QStringLiteral("Thé"), 300, {}, 0, {}, 2); }

// The counts show what the change did to the plain result of 1 added and 2 updated. A local change
// pushed meanwhile frees "Huile" to take the server's values, giving 3 updated; a product made
// here that matches item 30 brings the added count down to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductsMergeOnWorker,
    ::testing::Values(
        WorkerMergeCase{"ThroughTheServer",
                        nullptr,
                        true,
                        {1, 2},
                        {{"Riz", "updated_at", "2020-01-01T00:00:00.000"},
                         {"Sel", "price", 550.0},
                         {"Sucre", "sync_id", "9"},
                         {"Huile locale", "sync_id", "10"},
                         {"Savon Lux", "sync_id", "21"},
                         {"Savon Lux", "is_synced", 0},
                         {"Thé", "sync_id", "30"}}},
        WorkerMergeCase{"NothingMeanwhile", nullptr, false, {1, 2}, {{"Sel", "price", 550.0}, {"Thé", "stock", 12.0}}},
        WorkerMergeCase{"ChangedRowEditedHereMeanwhile",
                        [](ProductsMergeOnWorker& t) {
                            // Clearing is_synced makes the row a local change, so item 8 is passed
                            // over: the price stays at 500 and one update fewer is counted.
                            t.exec("UPDATE products SET name = 'Sel fin', is_synced = 0 WHERE sync_id = '8'");
                        },
                        false,
                        {1, 1},
                        {{"Sel fin", "price", 500.0}}},
        WorkerMergeCase{"ChangedRowSoldHereMeanwhile",
                        sellSel,
                        false,
                        {1, 2},
                        {{"Sel", "price", 550.0}, {"Sel", "stock", 48.0}, {"Sel", "stock_value", 550.0 * 48}}},
        WorkerMergeCase{"UnchangedRowSoldHereMeanwhile",
                        [](ProductsMergeOnWorker& t) {
                            // The server's values for this product are as stored, so the merge has
                            // nothing to write to it. The stock value of 49000 comes from the
                            // sale, 49 times 1000, and the old update date shows that the merge
                            // left the row alone.
                            t.sellOffline(t.idOf("Riz"));
                            t.catalogue.removeSoldStock(t.idOf("Riz"), 1);
                        },
                        false,
                        {1, 2},
                        {{"Riz", "stock", 49.0}, {"Riz", "stock_value", 49000.0}, {"Riz", "updated_at", "2020-01-01T00:00:00.000"}}},
        WorkerMergeCase{"LocalChangePushedMeanwhile",
                        [](ProductsMergeOnWorker& t) { t.exec("UPDATE products SET is_synced = 1 WHERE sync_id = '10'"); },
                        false,
                        {1, 3},
                        {{"Huile serveur", "sync_id", "10"}}},
        WorkerMergeCase{"SameProductMadeHereMeanwhile",
                        makeThe,
                        false,
                        {0, 2},
                        {{"Thé", "sync_id", "30"}, {"Thé", "stock", 2.0}, {"Thé", "is_synced", 0}}},
        WorkerMergeCase{"MergedRowSoldBetweenTwoTransactions",
                        sellSel,
                        false,
                        {1, 2},
                        {{"Sel", "price", 550.0}, {"Sel", "stock", 48.0}},
                        When::betweenTransactions,
                        0,
                        true},
        WorkerMergeCase{"SameProductMadeHereBetweenTwoTransactions",
                        makeThe,
                        false,
                        {0, 2},
                        {{"Thé", "sync_id", "30"}, {"Thé", "stock", 2.0}},
                        When::betweenTransactions,
                        0},
        WorkerMergeCase{"CreateInDoubtBetweenTwoTransactions",
                        [](ProductsMergeOnWorker& t) {
                            // The change falls after the first transaction, while item 21 is due
                            // in the second. That transaction must notice the new marks and leave
                            // "Savon Lux" without an id, although the read before it had found a
                            // match.
                            const SyncKeys keys(t.service);
                            keys.markAttempt("products", t.idOf("Savon Lux"), Clock::now().toIso());
                            keys.markOutcomeUnknown("products", t.idOf("Savon Lux"));
                        },
                        false,
                        {1, 2},
                        {{"Savon Lux", "sync_id", Json()}, {"Sel", "price", 550.0}, {"Thé", "sync_id", "30"}},
                        When::betweenTransactions,
                        0},
        WorkerMergeCase{"RowSoldBeforeTheLockOfTheTransactionWritingIt",
                        sellSel,
                        false,
                        {1, 2},
                        {{"Sel", "price", 550.0}, {"Sel", "stock", 48.0}, {"Sel", "stock_value", 550.0 * 48}},
                        When::beforeALock,
                        0},
        WorkerMergeCase{"RowSoldInsideTheTransactionWritingIt",
                        sellSel,
                        false,
                        {1, 2},
                        {{"Sel", "price", 550.0}, {"Sel", "stock", 48.0}},
                        When::insideATransaction,
                        0,
                        true},
        WorkerMergeCase{"SameProductMadeHereInsideTheTransactionAddingIt",
                        makeThe,
                        false,
                        {1, 2},
                        {},
                        When::insideATransaction,
                        1,
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// A run stopped between two transactions (the sync ended) keeps the one it wrote, and the next
// fetch writes the rest: the rows end as one whole merge leaves them, nothing written twice.
TEST_F(ProductsMergeSteps, AMergeStoppedBetweenTwoTransactionsIsEndedByTheNextFetch) {
    // The reference comes from one merge that is not interrupted, starting from the same rows.
    startingFile();
    CatalogueSync::mergeProducts(reply(), 1);
    const std::vector<Json> reference = products();
    wipe();
    startingFile();

    CatalogueSync::MergePace stopped = twoATransaction();
    // The hook runs once the first transaction is written, and its exception comes out of the
    // awaited task. It plays the part of a sync that ends at that point.
    stopped.afterTransaction = [](size_t) { throw std::runtime_error("synchronisation arrêtée"); };
    EXPECT_THROW(runTask(CatalogueSync::mergeProductsOnWorker(std::make_shared<const Json>(reply()), 1, {}, stopped), 5s),
                 std::runtime_error);
    worker_read::pool().waitForDone();
    // The price comes from the first transaction and must have stayed. Ids 21 and 30 belong to the
    // second, which must not have begun.
    EXPECT_EQ(one("SELECT price FROM products WHERE sync_id = '8'")["price"], 550.0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products WHERE sync_id IN ('21', '30')")["n"], 0);

    // Riz and Sel are found as stored now; Thé is made once.
    EXPECT_EQ(runTask(CatalogueSync::mergeProductsOnWorker(std::make_shared<const Json>(reply()), 1, {}, twoATransaction()), 5s),
              (std::pair<int, int>{1, 2}));
    worker_read::pool().waitForDone();
    EXPECT_EQ(products(), reference);
}

// A server id listed twice, in two transactions: the later item meets the row the earlier one
// wrote or made as it stands, never a copy read before it (which would make the product twice).
TEST_F(ProductsMergeSteps, AnItemListedAgainInALaterTransactionMeetsTheRowWrittenBefore) {
    // Two items repeat ids 30 and 8 with other prices, at the end of the list so that they fall in
    // a later transaction than their first mention. The result is not spelled out: the whole merge
    // on the same list gives the counts and rows to reach.
    Json twice = reply();
    twice.push_back({{"id", 30}, {"name", "Thé"}, {"price", 350}, {"stock", 9}});
    twice.push_back({{"id", 8}, {"name", "Sel"}, {"price", "600.00"}, {"stock", 50}, {"barcode", "62"}});
    startingFile();
    const std::pair<int, int> counts = CatalogueSync::mergeProducts(twice, 1);
    const std::vector<Json> reference = products();
    wipe();
    startingFile();

    EXPECT_EQ(runTask(CatalogueSync::mergeProductsOnWorker(std::make_shared<const Json>(twice), 1, {}, twoATransaction()), 5s),
              counts);
    worker_read::pool().waitForDone();
    // Checked apart from the comparison, which would also pass if both ways of merging made the
    // product twice.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products WHERE sync_id = '30'")["n"], 1);
    EXPECT_EQ(products(), reference);
}

TEST_F(CatalogueSyncTest, AProductsPullKeepsTheLocalStockOfBothProductsOfAnUnpushedExchange) {
    const int64_t pris = addProduct(QStringLiteral("Pain"), 1000, QStringLiteral("7"), 1, {}, 9);
    const int64_t rendu = addProduct(QStringLiteral("Sac"), 500, QStringLiteral("8"), 1, {}, 12);
    // The exchange takes back two "Sac" and hands out one "Pain", and it is still waiting to be
    // pushed. Starting from the server's 10 of each, the local stocks are therefore 12 and 9. The
    // two products sit in different columns of the row, and the merge has to look at both to keep
    // both stocks.
    exec("INSERT INTO echanges_contrevaleur (numero_echange, type_client, date_echange, ancien_produit_id, "
         "ancien_produit_nom, nouveau_produit_id, quantite_ancien, quantite_nouveau, prix_ancien, prix_nouveau, "
         "total_ancien, total_nouveau, difference_a_payer, company_id, is_synced, pending_action, created_at) VALUES ('ECH-1', 'externe', "
         "'2025-03-07T09:00:00.000', ?, 'Sac', ?, 2, 1, 500, 1000, 1000, 1000, 0, 1, 0, 'create', '2025-03-07T09:00:00.000')",
         {rendu, pris});
    const Json list = Json::array({{{"id", 7}, {"name", "Pain"}, {"price", 1000}, {"stock", 10}},
                                   {{"id", 8}, {"name", "Sac"}, {"price", 500}, {"stock", 10}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})));

    runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, {}}), 5s);

    EXPECT_EQ(product(pris)["stock"], 9.0);
    EXPECT_EQ(product(rendu)["stock"], 12.0);
}

// The number 42 as a name ends the merge at the second item: the first row stays, and the third
// item is not reached. The error goes to the log instead of coming out of the task. The branch
// number 5 is given here to check that it is sent in the query.
TEST_F(CatalogueSyncTest, AProductOfTheWrongKindEndsTheFetchKeepingTheRowsBefore) {
    const Json list = Json::array({{{"id", 1}, {"name", "Bon"}}, {{"id", 2}, {"name", 42}}, {{"id", 3}, {"name", "Jamais"}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", list}})));
    runTask(CatalogueSync::_fetchProductsFromServer({kSyncToken, 1, 5}), 5s);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération produits: ")));
    EXPECT_EQ(server->last(QStringLiteral("products.php"))->queryValue(QStringLiteral("succursale_id")),
              QStringLiteral("5"));
}

// The row "boissons" holds id 3, which the server no longer lists, so its name can bind it to id 9
// and it takes the server's spelling. The row with id 5 has a local change and keeps its name
// without being counted. The null name is stored as "Sans nom".
TEST_F(CatalogueSyncTest, CategoriesFetchMatchesNamesIgnoringCase) {
    const int64_t local = addCategory(QStringLiteral("boissons"), QStringLiteral("3"), 1);
    const int64_t edited = addCategory(QStringLiteral("Nom local"), QStringLiteral("5"), 0);
    const Json list = Json::array({{{"id", 9}, {"name", "Boissons"}},
                                   {{"id", 5}, {"name", "Ancien nom"}},
                                   {{"id", 6}, {"name", nullptr}, {"description", "d"}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"), FakeReply::json(ok({{"data", list}})));
    runTask(CatalogueSync::_fetchCategoriesFromServer({kSyncToken, 1, std::nullopt}), 5s);

    EXPECT_EQ(category(local)["name"], "Boissons");
    EXPECT_EQ(category(local)["sync_id"], "9");
    EXPECT_EQ(category(edited)["name"], "Nom local");
    EXPECT_EQ(one("SELECT name FROM categories WHERE sync_id = '6'")["name"], "Sans nom");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM categories")["n"], 3);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Catégories: +1 ajoutées, 1 mises à jour")));
    const auto get = server->last(QStringLiteral("categories.php"));
    EXPECT_EQ(get->header(QStringLiteral("Accept")), QStringLiteral("application/json"));
}

// A name finds its row only when that row holds no other record the server still lists: two
// server categories of one name stay two rows, and a category made here takes the server's id of
// its name instead of becoming a second one.
TEST_F(CatalogueSyncTest, CategoriesFetchGivesANameOnlyToARowWithoutAnotherListedRecord) {
    const int64_t bound = addCategory(QStringLiteral("Boissons"), QStringLiteral("3"), 1);
    // Written with an accent, where the server sends "Epicerie", so the name has to match without
    // regard to accents as well as case.
    const int64_t madeHere = addCategory(QStringLiteral("Épicerie"));
    const Json list = Json::array({{{"id", 3}, {"name", "Boissons"}},
                                   {{"id", 4}, {"name", "boissons"}},
                                   {{"id", 5}, {"name", "Epicerie"}, {"description", "sec"}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"), FakeReply::json(ok({{"data", list}})));
    // The second round sends the same list over the result of the first. By then id 4 has a row of
    // its own, and the ids must neither swap between the two rows of that name nor lead to a
    // fourth row.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        runTask(CatalogueSync::_fetchCategoriesFromServer({kSyncToken, 1, std::nullopt}), 5s);
        EXPECT_EQ(category(bound)["sync_id"], "3") << "it keeps the record it holds";
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM categories WHERE sync_id = '4'")["n"], 1);
        EXPECT_EQ(category(madeHere)["sync_id"], "5");
        EXPECT_EQ(category(madeHere)["description"], nullptr) << "its own values wait for its push";
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM categories")["n"], 3);
    }
}

// Covers the two ways a fetch is turned down. A body with success false logs the server's message;
// a 403 logs the status even though its body reports success. In both cases the task ends without
// an exception.
TEST_F(CatalogueSyncTest, CategoriesFetchRefusalsAreLogged) {
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"),
                  FakeReply::json({{"success", false}, {"message", "Token expiré"}}));
    runTask(CatalogueSync::_fetchCategoriesFromServer({kSyncToken, 1, std::nullopt}), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur sync catégories: Token expiré")));
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"), FakeReply::json(ok(), 403));
    runTask(CatalogueSync::_fetchCategoriesFromServer({kSyncToken, 1, std::nullopt}), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur HTTP 403 pour les catégories")));
}

} // namespace
