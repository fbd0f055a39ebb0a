/*
 * Exercises production end to end against a real database: rights, the preview of a run, the run
 * itself, its treatment by a sync, and the editing and deletion of recipes. Most tests first call
 * bakery(), which stores two ingredients, a finished product and a recipe, then act through the
 * pr:: functions and read the tables back with SQL. A run depends on a recipe read from the store
 * and on a product list loaded beforehand, while the stored stock has the last word. Forced
 * failures by trigger check that a write is kept whole or not at all.
 */
#include "services/sync/sync_fixture.h"

#include "services/database/catalogue_store.h"
#include "services/database/production_store.h"
#include "viewmodels/production.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
namespace pr = kesoru::production;

namespace {

// A bakery of company 1 signed in as user 7, with its products and recipes in a real file.
class ProductionTest : public SyncTest {
protected:
    // Sets price and sellingPrice to the same figure, so a test expecting 250 does not depend on
    // which of the two is read.
    int64_t addProduct(const QString& name, double stock, double purchase, const QString& nature = QStringLiteral("consommable"),
                       double selling = 0) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.purchasePrice = purchase;
        p.price = p.sellingPrice = selling;
        p.nature = nature;
        p.companyId = 1;
        return CatalogueStore(service).insertProduct(p);
    }
    // Quantity is per base batch of the recipe. The reference ingredient is the one whose used
    // quantity the user types to scale a run.
    struct Ing {
        int64_t product;
        double quantity;
        bool reference = false;
    };
    // Stores the recipe and returns it as the application reads it, with its local id and
    // ingredients, since runs and forms work from that loaded form.
    ProductionRecette addRecette(const QString& nom, int64_t fini, double yield, std::vector<Ing> ings,
                                 std::optional<QString> syncId = {}) {
        ProductionRecette r;
        r.nom = nom;
        r.produitFiniId = fini;
        r.produitFiniNom = QStringLiteral("Pain");
        r.quantiteProduite = yield;
        r.uniteProduit = QStringLiteral("pains");
        r.companyId = 1;
        r.syncId = syncId;
        // The sync id decides the recipe's state: with one it counts as already on the server,
        // with nothing pending; without one it awaits creation. Editing and deletion behave
        // differently in the two states.
        r.pendingAction = syncId ? std::nullopt : std::optional<QString>(QStringLiteral("create"));
        r.isSynced = syncId ? 1 : 0;
        // A fixed day earlier than the clock's, so an edit that replaced the creation date with
        // the current time would be noticed.
        r.createdAt = DateTime::local(2025, 3, 1);
        std::vector<RecetteIngredient> lines;
        for (const Ing& i : ings) {
            RecetteIngredient l;
            l.produitIngredientId = i.product;
            l.quantiteNecessaire = i.quantity;
            l.estReference = i.reference;
            lines.push_back(l);
        }
        const int64_t id = ProductionStore(service).insertRecetteWithIngredients(r, lines);
        for (ProductionRecette& found : pr::chargerRecettes(1))
            if (found.id == id) return found;
        // Stops the test at once, because a recipe without id or ingredients would make later
        // failures misleading.
        throw std::runtime_error("recipe not read back");
    }
    double stockOf(int64_t id) { return one("SELECT stock FROM products WHERE id = ?", {id})["stock"].get<double>(); }
    // Loads the product list afresh for each run, so consecutive calls see the stock left by the
    // previous one. Tests that need an outdated or branch-limited list call lancerProduction
    // directly.
    pr::ResultatProduction lancer(const ProductionRecette& r, const QString& quantite, const QString& notes = {}) {
        return pr::lancerProduction({.recette = r, .quantite = quantite, .notes = notes, .companyId = 1, .userId = 7},
                                    pr::chargerProduits(1, std::nullopt));
    }

    // Farine 2 kg per base (reference, 1000 FC/kg), Sucre 0.5 kg per base (2000 FC/kg), 40 pains.
    void bakery(double farine = 100, double sucre = 100) {
        // One base batch costs 2 x 1000 + 0.5 x 2000 = 3000 FC and yields 40 pains, that is 75 FC
        // each. The figures expected below follow from this, so changing a quantity or price here
        // means working them out again.
        farineId = addProduct(QStringLiteral("Farine"), farine, 1000);
        sucreId = addProduct(QStringLiteral("Sucre"), sucre, 2000);
        painId = addProduct(QStringLiteral("Pain"), 3, 0, QStringLiteral("product"), 250);
        recette = addRecette(QStringLiteral("Pain blanc"), painId, 40, {{farineId, 2, true}, {sucreId, 0.5}});
    }
    // These stay 0 until bakery() has run; a test that skips it must create its own products.
    int64_t farineId = 0, sucreId = 0, painId = 0;
    ProductionRecette recette;
};

TEST_F(ProductionTest, RightsComeFromTheAccessLevelAndTheTwoFlagsOnly) {
    struct Case {
        const char* level;
        bool allow, manage, production, recettes;
    };
    // Both admin levels need no flag. For a viewer, allowProduction opens production alone, while
    // manageProductionRecettes opens recipes and production together.
    for (const Case c : {Case{"company_admin", false, false, true, true}, Case{"super_admin", false, false, true, true},
                         Case{"viewer", true, false, true, false}, Case{"viewer", false, true, true, true},
                         Case{"manager", false, false, false, false}}) {
        User u;
        u.accessLevel = QString::fromLatin1(c.level);
        u.role = QStringLiteral("admin"); // plays no part
        u.allowProduction = c.allow;
        u.manageProductionRecettes = c.manage;
        const pr::Droits d = pr::droitsDe(u);
        EXPECT_EQ(d.production, c.production) << c.level << c.allow << c.manage;
        EXPECT_EQ(d.recettes, c.recettes) << c.level << c.allow << c.manage;
    }
    // With no signed-in user nothing is granted.
    EXPECT_FALSE(pr::droitsDe(std::nullopt).production);
}

TEST_F(ProductionTest, PreviewScalesByTheReferenceAndAllowsTheTolerance) {
    // Flour is limited to 10 so that the cases below can step just over it; sugar is plentiful and
    // does not cause a shortage.
    bakery(10, 100);
    const std::vector<Product> produits = pr::chargerProduits(1, std::nullopt);
    pr::Apercu a = pr::apercu(recette, produits, QStringLiteral("5"));
    // 5 kg of flour typed against 2 per base gives 2.5 batches, hence 40 x 2.5 = 100 pains and 0.5
    // x 2.5 = 1.25 of sugar.
    EXPECT_DOUBLE_EQ(a.multiplicateur, 2.5);
    EXPECT_DOUBLE_EQ(a.estimee, 100);
    ASSERT_EQ(a.lignes.size(), 2u);
    EXPECT_DOUBLE_EQ(a.lignes[1].besoin, 1.25);
    EXPECT_FALSE(a.manque);
    EXPECT_TRUE(a.lancable);

    struct Case {
        const char* typed;
        bool shortage;
        bool lancable;
    };
    // Farine reference 2 per base: typing the flour used is the flour's need.
    for (const Case c : {Case{"10.00005", false, true}, Case{"10,001", true, false}, Case{"2,5", false, true},
                         Case{"abc", false, false}, Case{"", false, false}, Case{"0", false, false}}) {
        a = pr::apercu(recette, produits, QString::fromLatin1(c.typed));
        EXPECT_EQ(a.manque, c.shortage) << c.typed;
        EXPECT_EQ(a.lancable, c.lancable) << c.typed;
    }
    EXPECT_DOUBLE_EQ(pr::apercu(recette, produits, QStringLiteral("2,5")).quantite, 2.5);
}

TEST_F(ProductionTest, ABranchRunsWithItsOwnAndTheCompanyWideProductsOnly) {
    bakery(100, 20);
    // An empty branch is written as SQL NULL, which marks the product as company-wide.
    const auto place = [&](int64_t id, std::optional<int64_t> branch) {
        exec("UPDATE products SET succursale_id = ? WHERE id = ?", {branch ? Json(*branch) : Json(), id});
    };
    place(farineId, 3);
    place(sucreId, std::nullopt); // the company's, of no branch
    place(painId, 3);
    // Belongs to branch 4, so it must be absent from the list loaded for branch 3.
    const int64_t ailleurs = addProduct(QStringLiteral("Levure"), 5, 100);
    place(ailleurs, 4);

    const std::vector<Product> produits = pr::chargerProduits(1, 3);
    std::vector<QString> names;
    for (const Product& p : produits) names.push_back(p.name);
    // Sorted because only membership is being checked, not the order in which products are loaded.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Farine"), QStringLiteral("Pain"), QStringLiteral("Sucre")}));

    // Typing 2 gives exactly one batch. Sugar has no branch, yet it must be found in the list and
    // its stock reduced by 0.5.
    const pr::ResultatProduction r =
        pr::lancerProduction({.recette = recette, .quantite = QStringLiteral("2"), .companyId = 1, .userId = 7}, produits);
    ASSERT_FALSE(r.refus) << r.refus->toStdString();
    EXPECT_DOUBLE_EQ(stockOf(sucreId), 20 - 0.5);
}

TEST_F(ProductionTest, ARunWritesItsMovementsStocksAndRecordInOneGo) {
    bakery();
    const pr::ResultatProduction r = lancer(recette, QStringLiteral("5"), QStringLiteral("  "));
    ASSERT_FALSE(r.refus) << r.refus->toStdString();
    // The number is the prefix, the day as yyyyMMdd and a four-digit counter; the second run at
    // the end of this test gets 0002.
    EXPECT_EQ(r.numero, QStringLiteral("PRODX202503070001"));

    // Insertion order matters: the ingredients go out first, in recipe order, and the finished
    // product comes in last.
    const auto moves = rows("SELECT * FROM stock_movements ORDER BY id");
    ASSERT_EQ(moves.size(), 3u);
    struct Expected {
        int64_t product;
        const char* type;
        double quantity, unit, total;
    };
    // Ingredients are valued at purchase price: 5 x 1000 and 1.25 x 2000. The finished product
    // takes over their sum, 7500, and its unit price is that cost divided by the 100 pains made,
    // 75.
    const Expected expected[] = {{farineId, "out", 5, 1000, 5000}, {sucreId, "out", 1.25, 2000, 2500}, {painId, "in", 100, 75, 7500}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json& m = moves[i];
        EXPECT_EQ(m["product_id"], expected[i].product);
        EXPECT_EQ(m["movement_type"], expected[i].type);
        EXPECT_DOUBLE_EQ(m["quantity"].get<double>(), expected[i].quantity);
        EXPECT_DOUBLE_EQ(m["unit_price"].get<double>(), expected[i].unit);
        EXPECT_DOUBLE_EQ(m["total_price"].get<double>(), expected[i].total);
        EXPECT_EQ(m["reason"], "production");
        EXPECT_EQ(m["reference"], "PRODX202503070001");
        EXPECT_EQ(m["notes"], "Production Pain blanc");
        EXPECT_EQ(m["created_by"], 7);
        // The movements and the run share one timestamp, taken once, so they can be matched by
        // time as well as by reference.
        EXPECT_EQ(m["created_at"], moves[0]["created_at"]);
        EXPECT_EQ(m["is_synced"], 0);
    }
    // An ingredient leaves without a sale, so its margin is minus its cost. The incoming product
    // has no margin yet, which is NULL and not 0.
    EXPECT_DOUBLE_EQ(moves[0]["marge"].get<double>(), -5000);
    EXPECT_TRUE(moves[2]["marge"].is_null());
    EXPECT_DOUBLE_EQ(moves[2]["selling_price"].get<double>(), 250);

    const Json run = one("SELECT * FROM production_mouvements");
    EXPECT_EQ(run["numero_production"], "PRODX202503070001");
    EXPECT_DOUBLE_EQ(run["multiplicateur"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(run["quantite_reference_saisie"].get<double>(), 5);
    EXPECT_DOUBLE_EQ(run["quantite_produite_reelle"].get<double>(), 100);
    EXPECT_DOUBLE_EQ(run["cout_total_matieres"].get<double>(), 7500);
    EXPECT_EQ(run["pending_action"], "create");
    EXPECT_EQ(run["recette_nom"], "Pain blanc");
    EXPECT_TRUE(run["notes"].is_null()) << "blank notes are none";
    EXPECT_EQ(run["created_at"], moves[0]["created_at"]);

    EXPECT_DOUBLE_EQ(stockOf(farineId), 95);
    EXPECT_DOUBLE_EQ(stockOf(sucreId), 98.75);
    EXPECT_DOUBLE_EQ(stockOf(painId), 103);
    // The result also carries the new stock by product id, equal to what was stored: 3 + 100 = 103
    // and 100 - 1.25 = 98.75.
    EXPECT_DOUBLE_EQ(r.stocks.at(painId), 103);
    EXPECT_DOUBLE_EQ(r.stocks.at(sucreId), 98.75);

    EXPECT_EQ(lancer(recette, QStringLiteral("2")).numero, QStringLiteral("PRODX202503070002"));
}

TEST_F(ProductionTest, AFailureOnTheFinishedProductRowLeavesNothingWritten) {
    bakery();
    // The trigger stops the third movement, when both ingredient rows have already been inserted,
    // so the checks below really test a rollback. SQLite shows a TEMP trigger only to the
    // connection that made it, so it has to be created through the connection the run uses; the
    // main. prefix is needed to reach the stored table.
    db().exec("CREATE TEMP TRIGGER fail_in BEFORE INSERT ON main.stock_movements WHEN NEW.movement_type = 'in' "
              "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_ANY_THROW(lancer(recette, QStringLiteral("5")));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM stock_movements")["n"], 0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM production_mouvements")["n"], 0);
    // The stocks must be back at their starting values as well, not just the movement and run
    // tables empty.
    EXPECT_DOUBLE_EQ(stockOf(farineId), 100);
    EXPECT_DOUBLE_EQ(stockOf(sucreId), 100);
    EXPECT_DOUBLE_EQ(stockOf(painId), 3);
}

TEST_F(ProductionTest, NeedsAreSummedPerProductAndCheckedAgainstTheStoredStock) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), 5, 1000);
    const int64_t pain = addProduct(QStringLiteral("Pain"), 0, 0, QStringLiteral("product"));
    // The same flour appears on two lines of 3. Typing 3 gives one batch and a need of 6: each
    // line alone would fit in the stock of 5, the sum does not.
    const ProductionRecette twice = addRecette(QStringLiteral("Double"), pain, 10, {{farine, 3, true}, {farine, 3}});
    pr::ResultatProduction r = lancer(twice, QStringLiteral("3"));
    ASSERT_TRUE(r.refus);
    EXPECT_EQ(*r.refus, QStringLiteral("Stock insuffisant pour : Farine (disponible: 5, besoin: 6)"));
    // The preview must come to the same verdict as the run, otherwise the screen would offer a
    // launch that is then refused.
    EXPECT_FALSE(pr::apercu(twice, pr::chargerProduits(1, std::nullopt), QStringLiteral("3")).lancable);

    // The list the screen holds is older than the file: the stored figure decides.
    const ProductionRecette once = addRecette(QStringLiteral("Simple"), pain, 10, {{farine, 2, true}});
    // Loaded while the stock is still 5; the next statement lowers the stored figure to 1 behind
    // its back. A need of 2 passes against the list and fails against the table.
    const std::vector<Product> stale = pr::chargerProduits(1, std::nullopt);
    exec("UPDATE products SET stock = 1 WHERE id = ?", {farine});
    r = pr::lancerProduction({.recette = once, .quantite = QStringLiteral("2"), .companyId = 1}, stale);
    ASSERT_TRUE(r.refus);
    EXPECT_EQ(*r.refus, QStringLiteral("Stock insuffisant pour : Farine (disponible: 1, besoin: 2)"));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM stock_movements")["n"], 0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM production_mouvements")["n"], 0);

    // Within the tolerance the stock is emptied, and the movement carries the whole need.
    exec("UPDATE products SET stock = 10 WHERE id = ?", {farine});
    r = lancer(once, QStringLiteral("10.00005"));
    ASSERT_FALSE(r.refus);
    // The stock stops at 0 instead of going to -0.00005.
    EXPECT_DOUBLE_EQ(stockOf(farine), 0);
    // The two runs before this one were refused, so a single outgoing row exists and the query is
    // unambiguous.
    EXPECT_DOUBLE_EQ(one("SELECT quantity FROM stock_movements WHERE movement_type = 'out'")["quantity"].get<double>(), 10.00005);
}

TEST_F(ProductionTest, GuardsRefuseInTheirOrderAndWriteNothing) {
    bakery();
    const std::vector<Product> produits = pr::chargerProduits(1, std::nullopt);
    // Each variant below differs from the valid recipe in one respect, so the message received
    // identifies the guard that refused.
    ProductionRecette noRef = recette;
    for (RecetteIngredient& i : *noRef.ingredients) i.estReference = false;
    ProductionRecette noId = recette;
    noId.id.reset();
    ProductionRecette missing = recette;
    // No product has this id. The other guards pass, so the run gets as far as looking up the
    // finished product.
    missing.produitFiniId = 999;
    struct Case {
        const ProductionRecette* r;
        const char* quantite;
        std::optional<int64_t> company;
        const char* message;
    };
    // A recipe without a local id and a missing company share one message. The remaining cases
    // follow with the reference ingredient, the typed quantity and the finished product.
    for (const Case& c : {Case{&noId, "5", 1, "Sélectionnez une recette"}, Case{&recette, "5", std::nullopt, "Sélectionnez une recette"},
                          Case{&noRef, "5", 1, "Cette recette n'a pas d'ingrédient de référence valide"},
                          Case{&recette, "abc", 1, "Quantité invalide"},
                          Case{&missing, "5", 1, "Produit fini introuvable localement"}}) {
        const pr::ResultatProduction r =
            pr::lancerProduction({.recette = *c.r, .quantite = QString::fromLatin1(c.quantite), .companyId = c.company}, produits);
        ASSERT_TRUE(r.refus) << c.message;
        // The expected messages contain accents, so they must be decoded as UTF-8; fromLatin1
        // would garble them.
        EXPECT_EQ(*r.refus, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM stock_movements")["n"], 0);
}

TEST_F(ProductionTest, AFullSyncNeverPostsTheMovementsOfAPendingRun) {
    bakery();
    ASSERT_FALSE(lancer(recette, QStringLiteral("5")).refus);
    // The server refuses the run: it stays pending, and so do its movements.
    server->reply(QStringLiteral("POST"), QStringLiteral("stock_production.php"),
                  FakeReply::json({{"success", false}, {"message", "refusé"}}));
    // This endpoint is set to accept, so a movement of the run that was sent would be recorded and
    // caught by the loop below.
    server->reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json({{"success", true}, {"id", 1}}));
    (void)runTask(SyncService::fullSync(), 20s);
    // Having no request at all also passes. What matters is that no body carries a PRODX reference
    // while the run itself is unsent.
    for (const RecordedRequest& r : server->requests(QStringLiteral("stock_movements.php")))
        EXPECT_FALSE(r.body.contains("PRODX")) << r.body.toStdString();
    // The three rows, two out and one in, must survive the refused sync so that they remain with
    // their run.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM stock_movements WHERE reference LIKE 'PRODX%'")["n"], 3);
}

// --- Recipes

TEST_F(ProductionTest, TheRecipeFormKeepsOneReferenceAndChecksItsRules) {
    bakery();
    const std::vector<Product> produits = pr::chargerProduits(1, std::nullopt);
    pr::FormulaireRecette f = pr::formulaireDe(std::nullopt, produits);
    f.nom = QStringLiteral("  Brioche ");
    f.produitFini = produits[1]; // Pain
    f.rendement = QStringLiteral("12,5");
    // Name, product and yield are already valid, so the empty ingredient list is what gets
    // reported.
    EXPECT_EQ(pr::verifierRecette(f), QStringLiteral("Chaque ingrédient doit avoir un produit et une quantité > 0"));
    // The first ingredient added becomes the reference by itself; the second does not take it
    // over.
    pr::ajouterIngredient(f, produits[0]);
    pr::ajouterIngredient(f, produits[2]);
    EXPECT_TRUE(f.lignes[0].reference);
    EXPECT_FALSE(f.lignes[1].reference);
    f.lignes[0].quantite = QStringLiteral("2");
    f.lignes[1].quantite = QStringLiteral("0,5");
    EXPECT_EQ(pr::verifierRecette(f), std::nullopt);

    // Unmarking leaves the form with no reference, which is allowed while editing but refused by
    // the check.
    pr::marquerReference(f, 0, false);
    EXPECT_EQ(pr::verifierRecette(f), QStringLiteral("Choisissez exactement un ingrédient de référence"));
    pr::marquerReference(f, 1, true);
    EXPECT_FALSE(f.lignes[0].reference);
    // Removes the row that was the reference. Without a successor the form would be left invalid
    // by a simple deletion.
    pr::retirerIngredient(f, 1);
    EXPECT_TRUE(f.lignes[0].reference) << "the first remaining row takes the reference";

    struct Case {
        const char* nom;
        const char* rendement;
    };
    // An empty name, a zero yield and an unreadable yield give the same message. Each is tried on
    // a copy, because f itself is saved afterwards.
    for (const Case c : {Case{"", "12"}, Case{"X", "0"}, Case{"X", "abc"}}) {
        pr::FormulaireRecette bad = f;
        bad.nom = QString::fromLatin1(c.nom);
        bad.rendement = QString::fromLatin1(c.rendement);
        EXPECT_EQ(pr::verifierRecette(bad), QStringLiteral("Nom, produit fini et rendement sont requis")) << c.nom << c.rendement;
    }

    const int64_t id = pr::enregistrerRecette(f, 1, 4);
    const Json row = one("SELECT * FROM production_recettes WHERE id = ?", {id});
    // The spaces typed around the name are trimmed on saving, and the yield typed with a comma is
    // stored as 12.5.
    EXPECT_EQ(row["nom"], "Brioche");
    EXPECT_DOUBLE_EQ(row["quantite_produite"].get<double>(), 12.5);
    EXPECT_EQ(row["pending_action"], "create");
    EXPECT_EQ(row["succursale_id"], 4);
    // One line is left, since the sugar row was removed from the form before saving.
    EXPECT_EQ(rows("SELECT * FROM production_recette_ingredients WHERE recette_id = ?", {id}).size(), 1u);
}

TEST_F(ProductionTest, EditingReplacesTheIngredientsAndMarksOnlyAPushedRecipeAsUpdated) {
    bakery();
    const std::vector<Product> produits = pr::chargerProduits(1, std::nullopt);
    const ProductionRecette pushed = addRecette(QStringLiteral("Pushed"), painId, 10, {{farineId, 1, true}}, QStringLiteral("44"));
    // The first recipe is still waiting for its creation and has two ingredients; the second is
    // known to the server and has one. The same edit is applied to both.
    for (const ProductionRecette* r : std::vector<const ProductionRecette*>{&recette, &pushed}) {
        pr::FormulaireRecette f = pr::formulaireDe(*r, produits);
        const auto before = rows("SELECT id FROM production_recette_ingredients WHERE recette_id = ?", {*r->id});
        // Leaves the first recipe with its flour line and the second with none, so the latter is
        // given sugar instead. Both are then saved with exactly one ingredient.
        f.lignes.pop_back();
        if (f.lignes.empty()) {
            pr::ajouterIngredient(f, produits[2]);
            f.lignes[0].quantite = QStringLiteral("3");
        }
        f.lignes[0].reference = true;
        pr::enregistrerRecette(f, 1, std::nullopt);
        const Json row = one("SELECT * FROM production_recettes WHERE id = ?", {*r->id});
        // A recipe the server has not received must stay a creation, even after an edit; marking
        // it as an update would refer to something the server does not hold.
        EXPECT_EQ(row["pending_action"], r->syncId ? "update" : "create");
        // Editing keeps the original creation date.
        EXPECT_EQ(row["created_at"], toStd(r->createdAt.toIso()));
        const auto after = rows("SELECT id FROM production_recette_ingredients WHERE recette_id = ?", {*r->id});
        ASSERT_EQ(after.size(), 1u);
        // The old ingredient rows are deleted and new ones inserted, so an ingredient's local id
        // must not be kept across a save.
        for (const Json& old : before) EXPECT_NE(after[0]["id"], old["id"]) << "new local ids";
    }
}

TEST_F(ProductionTest, AFailedRecipeSaveLeavesTheStoredRecipeAsItWas) {
    bakery();
    pr::FormulaireRecette f = pr::formulaireDe(recette, pr::chargerProduits(1, std::nullopt));
    f.nom = QStringLiteral("Renamed");
    // Fails the save at its first new ingredient row. Both the new name and the removal of the two
    // old ingredients have to be undone.
    db().exec("CREATE TEMP TRIGGER fail_ing BEFORE INSERT ON main.production_recette_ingredients "
              "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_ANY_THROW(pr::enregistrerRecette(f, 1, std::nullopt));
    EXPECT_EQ(one("SELECT nom FROM production_recettes WHERE id = ?", {*recette.id})["nom"], "Pain blanc");
    EXPECT_EQ(rows("SELECT id FROM production_recette_ingredients WHERE recette_id = ?", {*recette.id}).size(), 2u);
}

TEST_F(ProductionTest, DeletionHidesAPushedRecipeRemovesALocalOneAndRefusesWithAPendingRun) {
    bakery();
    const ProductionRecette pushed = addRecette(QStringLiteral("Pushed"), painId, 10, {{farineId, 1, true}}, QStringLiteral("44"));
    // An empty result means the deletion was accepted; otherwise the reason comes back as text.
    EXPECT_EQ(pr::supprimerRecette(pushed), std::nullopt);
    Json row = one("SELECT * FROM production_recettes WHERE id = ?", {*pushed.id});
    // The row stays, marked for deletion and unsynced, so that a later sync still has something to
    // send. Its ingredients stay with it.
    EXPECT_EQ(row["pending_action"], "delete");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(rows("SELECT id FROM production_recette_ingredients WHERE recette_id = ?", {*pushed.id}).size(), 1u);

    // Creates a run that is still pending and refers to the recipe, which is what blocks the
    // deletion that follows.
    ASSERT_FALSE(lancer(recette, QStringLiteral("2")).refus);
    EXPECT_EQ(pr::supprimerRecette(recette),
              QStringLiteral("Suppression impossible : des productions de cette recette ne sont pas encore synchronisées"));
    // one() gives null when no row matches, so this checks that the refused deletion left the
    // recipe in place.
    EXPECT_FALSE(one("SELECT id FROM production_recettes WHERE id = ?", {*recette.id}).is_null());

    // Puts the run in the state of a completed sync, without involving a server, to lift the
    // block.
    exec("UPDATE production_mouvements SET pending_action = NULL, is_synced = 1");
    EXPECT_EQ(pr::supprimerRecette(recette), std::nullopt);
    // This recipe has no sync id, so nothing needs sending: the row and its ingredients are
    // removed outright.
    EXPECT_TRUE(one("SELECT id FROM production_recettes WHERE id = ?", {*recette.id}).is_null());
    EXPECT_TRUE(rows("SELECT id FROM production_recette_ingredients WHERE recette_id = ?", {*recette.id}).empty());
    // The run keeps its own copy of the recipe name, so the history stays readable once the recipe
    // is gone.
    EXPECT_EQ(one("SELECT recette_nom FROM production_mouvements")["recette_nom"], "Pain blanc");
}

} // namespace
