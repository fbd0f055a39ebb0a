/*
 * Checks how recipes and production runs travel between the local database and
 * stock_production.php. The fixture's helpers store recipes and runs that wait to be sent; a test
 * then sets the server's replies, runs a push, a fetch or a full sync, and reads the rows and the
 * recorded requests back. Two kinds of id meet here: local row ids, and server ids kept as text in
 * sync_id. Most checks are about translating one into the other, and about stock movements that
 * belong to a run and must not be sent on their own.
 */
#include "sales_fixture.h"
#include "create_body.h"

#include "services/database/production_store.h"
#include "services/sync/families/production_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::ProductionSync;

namespace {

class ProductionSyncTest : public SalesSyncTest {
protected:
    ProductionStore production{service};

    // Stores a recipe waiting to be sent and returns its local id. With a sync id it waits as an
    // update, without one as a creation. An empty entry in the ingredients makes a line that has
    // no product.
    int64_t addRecette(std::optional<QString> syncId, std::vector<std::optional<int64_t>> ingredients,
                       std::optional<int64_t> produitFini) {
        ProductionRecette r;
        r.nom = QStringLiteral("Baguette");
        r.produitFiniId = produitFini;
        r.quantiteProduite = 20;
        r.companyId = 1;
        r.syncId = syncId;
        r.pendingAction = syncId ? QStringLiteral("update") : QStringLiteral("create");
        r.createdAt = DateTime::local(2025, 3, 1);
        std::vector<RecetteIngredient> lines;
        for (const auto& product : ingredients) {
            RecetteIngredient i;
            i.produitIngredientId = product;
            i.quantiteNecessaire = 2.5;
            // True for the first line only, as the list is still empty then; that line becomes the
            // reference ingredient.
            i.estReference = lines.empty();
            lines.push_back(i);
        }
        return production.insertRecetteWithIngredients(r, lines);
    }
    // A run recorded at the counter with its two local stock movements.
    int64_t addRun(int64_t recetteId, const QString& numero, int64_t productId) {
        ProductionMouvement m;
        m.numeroProduction = numero;
        m.recetteId = recetteId;
        m.quantiteReferenceSaisie = 5;
        m.companyId = 1;
        m.pendingAction = QStringLiteral("create");
        m.createdAt = DateTime::local(2025, 3, 7, 8);
        const int64_t id = production.insertProductionMouvement(m);
        // One movement out and one in, both unsynced and both carrying the run's number as
        // reference. They look like any movement waiting for the stock push, which is what the
        // tests need, and the reference is how movementsOf finds them.
        for (const char* type : {"out", "in"})
            catalogue.insertStockMovement({{"product_id", productId}, {"movement_type", type}, {"quantity", 5},
                                           {"unit_price", 1}, {"total_price", 5}, {"reason", "production"},
                                           {"reference", toStd(numero)}, {"company_id", 1},
                                           {"created_at", "2025-03-07T08:00:00.000"}, {"is_synced", 0}});
        return id;
    }
    // Answers POST only; a test that fetches sets its own GET reply for the same endpoint.
    void replyToWrites(const Json& body) {
        server->reply(QStringLiteral("POST"), QStringLiteral("stock_production.php"), FakeReply::json(body));
    }
    // Reads the row again at each call, so checks made after a sync see the stored state.
    Json run(int64_t id) { return one("SELECT * FROM production_mouvements WHERE id = ?", {id}); }
    int64_t movementsOf(const std::string& numero) {
        return one("SELECT COUNT(*) AS n FROM stock_movements WHERE reference = ?", {numero})["n"].get<int64_t>();
    }
};

TEST_F(ProductionSyncTest, AnAcceptedRunTakesItsNumberAndItsMovementsAreNeverPosted) {
    // Sector 6 is the bakery, without which a full sync would leave production out.
    chooseBranch(2, 6);
    const int64_t farine = addProduct(QStringLiteral("Farine"), QStringLiteral("55"));
    const int64_t recette = addRecette(QStringLiteral("12"), {farine}, farine);
    // Takes the recipe out of the queue, so the first write the server sees is the run.
    exec("UPDATE production_recettes SET pending_action = NULL WHERE id = ?", {recette});
    const int64_t id = addRun(recette, QStringLiteral("PRODX-1"), farine);
    replyToWrites(ok({{"data", {{"id", 7}, {"numero_production", "PR-7"}}}}));
    // A movement posted by mistake would be accepted, and so would show in the log checked below.
    server->reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json(ok({{"id", 1}})));

    EXPECT_EQ(runTask(SyncService::fullSync(), 20s), SyncResult::success);

    const auto writes = server->requests(QStringLiteral("stock_production.php"));
    ASSERT_FALSE(writes.empty());
    const RecordedRequest& sent = writes.front();
    // The recipe is named by the server's id, 12 from its sync_id, and not by the local row id.
    // The bodies are compared as text, so the order of the fields counts as well.
    EXPECT_EQ(withoutKey(*sent.json).dump(),
              R"({"action":"do_production","recette_id":12,"quantite_reference_saisie":5.0,"notes":"","succursale_id":null})");
    // The server's number replaces the local PRODX-1, and its numeric id 7 is stored as the text
    // "7".
    EXPECT_EQ(run(id)["numero_production"], "PR-7");
    EXPECT_EQ(run(id)["sync_id"], "7");
    EXPECT_TRUE(run(id)["pending_action"].is_null());
    EXPECT_EQ(movementsOf("PRODX-1"), 0);
    // Reading movements is allowed during a full sync; only a POST would count the run's stock
    // twice.
    for (const RecordedRequest& r : server->requests(QStringLiteral("stock_movements.php")))
        EXPECT_NE(r.method, QStringLiteral("POST")) << "no movement of the run was posted";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Production synchronisée: PR-7")));
}

TEST_F(ProductionSyncTest, AConflictEndsTheRunsQueueAndItsMovementsStayLocal) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), QStringLiteral("55"));
    const int64_t recette = addRecette(QStringLiteral("12"), {farine}, farine);
    const int64_t id = addRun(recette, QStringLiteral("PRODX-2"), farine);
    // A refusal marked as a conflict is final for the run, so the push must not offer it again.
    replyToWrites({{"success", false}, {"conflict", true}, {"message", "Farine insuffisante"}});

    runTask(ProductionSync::_syncProductionToServer(), 10s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Conflit stock production PRODX-2: Farine insuffisante")));
    // No action is pending any more, yet the run is not marked as synced: it has left the queue
    // without being accepted.
    EXPECT_TRUE(run(id)["pending_action"].is_null());
    EXPECT_EQ(run(id)["is_synced"], 0);

    // Clears the log so that the zero below proves the second push sent nothing. The stock sync
    // that follows gives the two movements their chance to be sent, and they must stay behind.
    server->clearRequests();
    runTask(ProductionSync::_syncProductionToServer(), 10s);
    runTask(SyncService::syncStockOnly(), 10s);
    EXPECT_EQ(server->count(QStringLiteral("stock_production.php")), 0);
    for (const RecordedRequest& r : server->requests(QStringLiteral("stock_movements.php")))
        EXPECT_NE(r.method, QStringLiteral("POST"));
    EXPECT_EQ(movementsOf("PRODX-2"), 2);
}

TEST_F(ProductionSyncTest, ARecipeIsSentOnlyWhenEveryLineHasAProduct) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), QStringLiteral("55"));
    // The second line has no product, which holds back the whole recipe and not just that line.
    const int64_t broken = addRecette({}, {farine, std::nullopt}, farine);
    const int64_t good = addRecette({}, {farine}, farine);
    replyToWrites(ok({{"data", {{"id", 30}}}}));

    runTask(ProductionSync::_syncRecettesToServer(), 10s);

    const auto writes = server->requests(QStringLiteral("stock_production.php"));
    ASSERT_EQ(writes.size(), 1);
    // Product 55 is the server's id of the flour, both as finished product and as ingredient.
    EXPECT_EQ(withoutKey(*writes[0].json).dump(),
              R"({"action":"add_recette","nom":"Baguette","produit_fini_id":55,"quantite_produite":20.0,"unite_produit":"",)"
              R"("ingredients":[{"produit_id":55,"quantite":2.5,"unite":"","est_reference":true}],"succursale_id":null})");
    EXPECT_EQ(one("SELECT sync_id FROM production_recettes WHERE id = ?", {good})["sync_id"], "30");
    // The incomplete recipe keeps its pending creation, so it can still go out once its line has a
    // product.
    EXPECT_EQ(one("SELECT pending_action FROM production_recettes WHERE id = ?", {broken})["pending_action"], "create");
}

TEST_F(ProductionSyncTest, AServerRunOlderThanTheNewest500IsMatchedNotDuplicated) {
    // Dated 2024, while the 500 rows added next are from 2025, so this run falls just outside the
    // newest 500.
    exec("INSERT INTO production_mouvements (numero_production, company_id, is_synced, sync_id, created_at) "
         "VALUES ('PR-OLD', 1, 1, '5', '2024-01-01T00:00:00.000')");
    // Read before the loop, whose inserts change the last row id.
    const int64_t old = db().getLastInsertRowid();
    for (int i = 0; i < 500; ++i)
        exec("INSERT INTO production_mouvements (numero_production, company_id, is_synced, created_at) "
             "VALUES (?, 1, 1, '2025-03-01T00:00:00.000')",
             {"PR-" + std::to_string(i)});
    const Json runs = Json::array({{{"id", 5}, {"numero_production", "PR-OLD"}, {"quantite_produite_reelle", 40},
                                    {"company_id", 1}, {"created_at", "2024-01-01T00:00:00"}},
                                   {{"id", 6}, {"numero_production", "PR-NEW"}, {"recette_id", 99}, {"company_id", 1}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("stock_production.php"), FakeReply::json(ok({{"data", runs}})));

    runTask(ProductionSync::_fetchProductionFromServer({kSyncToken, 1, {}}), 10s);

    const auto sent = server->last(QStringLiteral("stock_production.php"));
    // The window ends on 2025-03-07 and begins 60 days earlier: 25 days left in January, 28 in
    // February and 7 in March.
    EXPECT_EQ(sent->query, (QList<std::pair<QString, QString>>{{"token", kSyncToken}, {"get_mouvements", "1"},
                                                               {"date_from", "2025-01-06"}, {"date_to", "2025-03-07"}}));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM production_mouvements WHERE sync_id = '5'")["n"], 1);
    // The fetched quantity landed in the existing row, so the run was matched and updated.
    EXPECT_EQ(run(old)["quantite_produite_reelle"], 40.0);
    EXPECT_TRUE(one("SELECT recette_id FROM production_mouvements WHERE sync_id = '6'")["recette_id"].is_null());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Productions synchronisées")));
}

// A fetched recipe and run name products and recipes by the server's ids: ours are stored by
// their local ids, one the server has that is not here yet keeps the server's id.
TEST_F(ProductionSyncTest, FetchedRecipesAndRunsNameOurRowsByTheirLocalIds) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t farine = addProduct(QStringLiteral("Farine"), QStringLiteral("30"));
    addProduct(QStringLiteral("Local"));
    // Ids come both as numbers and as text, such as 55 and "30", and both forms must find their
    // product. Products 77 and 78 do not exist locally.
    const Json recettes = Json::array(
        {{{"id", 8}, {"nom", "Baguette"}, {"produit_fini_id", 55}, {"quantite_produite", 20}, {"company_id", 1},
          {"ingredients", Json::array({{{"produit_ingredient_id", "30"}, {"quantite_necessaire", 2}},
                                       {{"produit_ingredient_id", 77}, {"quantite_necessaire", 1}}})}},
         {{"id", 9}, {"nom", "Brioche"}, {"produit_fini_id", 78}, {"company_id", 1}, {"ingredients", Json::array()}}});
    const Json runs = Json::array({{{"id", 6}, {"numero_production", "PR-6"}, {"recette_id", "8"}, {"company_id", 1}},
                                   {{"id", 7}, {"numero_production", "PR-7"}, {"recette_id", 99}, {"company_id", 1}}});
    // Recipes and runs share one endpoint, so the query decides which list goes back. The lambda
    // refers to the local lists, which live until the test ends.
    server->on(QStringLiteral("GET"), QStringLiteral("stock_production.php"), [&](const RecordedRequest& r) {
        return FakeReply::json(ok({{"data", r.queryValue(QStringLiteral("get_recettes")) ? recettes : runs}}));
    });

    // Recipes come first: run 6 names recipe 8, which can be translated only once that recipe is
    // stored.
    runTask(ProductionSync::_fetchRecettesFromServer({kSyncToken, 1, {}}), 10s);
    runTask(ProductionSync::_fetchProductionFromServer({kSyncToken, 1, {}}), 10s);

    const Json baguette = one("SELECT id, produit_fini_id FROM production_recettes WHERE sync_id = '8'");
    EXPECT_EQ(baguette["produit_fini_id"], pain);
    EXPECT_EQ(one("SELECT produit_fini_id FROM production_recettes WHERE sync_id = '9'")["produit_fini_id"], 78);
    std::vector<Json> ingredients;
    for (const Json& line : rows("SELECT produit_ingredient_id FROM production_recette_ingredients WHERE recette_id = ? "
                                 "ORDER BY id",
                                 {baguette["id"]}))
        ingredients.push_back(line["produit_ingredient_id"]);
    // The flour is named by its local id, while the unknown product keeps the server's 77.
    EXPECT_EQ(ingredients, (std::vector<Json>{farine, 77}));
    EXPECT_EQ(one("SELECT recette_id FROM production_mouvements WHERE sync_id = '6'")["recette_id"], baguette["id"]);
    // Recipes differ from products here: an unknown recipe id is dropped, not kept.
    EXPECT_TRUE(one("SELECT recette_id FROM production_mouvements WHERE sync_id = '7'")["recette_id"].is_null())
        << "a recipe not here names none";
}

} // namespace
