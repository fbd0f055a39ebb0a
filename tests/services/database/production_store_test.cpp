/*
 * Runs ProductionStore against the fixture's database: recipes with their ingredients, then
 * production runs. Builders make unsaved records that the tests insert and read back, with a
 * trigger from the fixture to make one ingredient insert fail partway through a write. The tests
 * fix which writes succeed or fail as a whole, what a local delete leaves behind, and how a period
 * and the sync state select rows.
 */
#include "services/database/production_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The finished product takes the recipe's own name. The pending action "create" puts the recipe in
// the unsynced list until it is marked synced.
ProductionRecette recette(const char* nom, int64_t companyId = 1) {
    ProductionRecette r;
    r.nom = QString::fromUtf8(nom);
    r.produitFiniNom = r.nom;
    r.quantiteProduite = 40;
    r.uniteProduit = QStringLiteral("pièce");
    r.companyId = companyId;
    r.createdAt = DateTime::local(2025, 3, 1, 8);
    r.pendingAction = QStringLiteral("create");
    return r;
}

// recetteId is left unset, because the calls that take a list of ingredients link them to the
// recipe.
RecetteIngredient ingredient(std::optional<int64_t> produitId, std::optional<QString> nom, double quantite,
                             bool reference = false) {
    RecetteIngredient i;
    i.produitIngredientId = produitId;
    i.produitIngredientNom = std::move(nom);
    i.quantiteNecessaire = quantite;
    i.uniteAffichage = QStringLiteral("kg");
    i.estReference = reference;
    return i;
}

// The recipe is given by name alone, so a run can be stored without inserting a recipe first. The
// figures fit recette(): 40 produced times the multiplier 2 gives 80.
ProductionMouvement run(const char* numero, DateTime at) {
    ProductionMouvement m;
    m.numeroProduction = QString::fromUtf8(numero);
    m.recetteNom = QStringLiteral("Pain");
    m.quantiteReferenceSaisie = 10;
    m.multiplicateur = 2;
    m.quantiteProduiteReelle = 80;
    m.coutTotalMatieres = 36000;
    m.companyId = 1;
    m.createdAt = at;
    m.pendingAction = QStringLiteral("create");
    return m;
}

class ProductionStoreTest : public StoreTest {
protected:
    // Compares as a whole vector, so a missing, extra or reordered ingredient fails a test as
    // surely as a wrong name.
    std::vector<std::optional<QString>> ingredientNames(int64_t recetteId) {
        std::vector<std::optional<QString>> out;
        for (const RecetteIngredient& i : store.getRecetteIngredients(recetteId)) out.push_back(i.produitIngredientNom);
        return out;
    }

    ProductionStore store{service};
};

using Names = std::vector<std::optional<QString>>;

TEST_F(ProductionStoreTest, IngredientWithoutStoredNameReadsItsProductsName) {
    const int64_t farine = addProductRow("Farine T55");
    const int64_t levure = addProductRow("Levure");
    const int64_t id = store.insertRecetteWithIngredients(
        recette("Pain"), {ingredient(farine, std::nullopt, 10, true), ingredient(levure, QStringLiteral("Levure sèche"), 0.2)});

    // The first ingredient has no stored name and reads "Farine T55" from its product; the second
    // keeps "Levure sèche" although its product is called "Levure".
    EXPECT_EQ(ingredientNames(id), (Names{QStringLiteral("Farine T55"), QStringLiteral("Levure sèche")}));
    const auto read = store.getRecetteIngredients(id);
    EXPECT_TRUE(read[0].estReference);
    EXPECT_FALSE(read[1].estReference);
    EXPECT_EQ(read[0].recetteId, id);
    // Checks the stored form too: the flag must sit in the column as the integer 1.
    EXPECT_EQ(one("SELECT est_reference FROM production_recette_ingredients WHERE id = ?", {*read[0].id})
                  .at("est_reference"),
              1);
}

TEST_F(ProductionStoreTest, IngredientsAreReplacedWholeOrNotAtAll) {
    const int64_t id = store.insertRecetteWithIngredients(
        recette("Pain"), {ingredient({}, QStringLiteral("Farine"), 10, true), ingredient({}, QStringLiteral("Sel"), 0.2)});

    // Rejects "Sucre" in any write to this table until the trigger is dropped, so it serves both
    // failing calls below.
    failInsertInto("production_recette_ingredients", "NEW.produit_ingredient_nom = 'Sucre'");
    EXPECT_THROW(store.replaceRecetteIngredients(
                     id, {ingredient({}, QStringLiteral("Beurre"), 1), ingredient({}, QStringLiteral("Sucre"), 1)}),
                 SQLite::Exception);
    // The first new ingredient, "Beurre", went in before the failure, so it must be undone and the
    // old pair restored.
    EXPECT_EQ(ingredientNames(id), (Names{QStringLiteral("Farine"), QStringLiteral("Sel")}));
    EXPECT_THROW(store.insertRecetteWithIngredients(recette("Gâteau"), {ingredient({}, QStringLiteral("Sucre"), 1)}),
                 SQLite::Exception);
    // "Gâteau" must not be left as a recipe without ingredients.
    EXPECT_EQ(countOf("production_recettes"), 1);
    db().exec("DROP TRIGGER fail_production_recette_ingredients");

    ProductionRecette edited = *store.getRecetteById(id, 1);
    // The id is right but the company is not, so the header matches no row and the ingredients
    // must stay as they were.
    edited.companyId = 2;
    EXPECT_EQ(store.updateRecetteWithIngredients(edited, {ingredient({}, QStringLiteral("Beurre"), 1)}), 0);
    EXPECT_EQ(ingredientNames(id), (Names{QStringLiteral("Farine"), QStringLiteral("Sel")}));
    // Back to the owning company: the same call now changes one header and swaps both old
    // ingredients for "Beurre".
    edited.companyId = 1;
    edited.quantiteProduite = 60;
    EXPECT_EQ(store.updateRecetteWithIngredients(edited, {ingredient({}, QStringLiteral("Beurre"), 1)}), 1);
    EXPECT_EQ(ingredientNames(id), (Names{QStringLiteral("Beurre")}));
    EXPECT_DOUBLE_EQ(store.getRecetteById(id, 1)->quantiteProduite, 60);
}

TEST_F(ProductionStoreTest, RecipeListIncludesPendingDeleteAndLocalDeleteTakesTheRowOnly) {
    const int64_t pain = store.insertRecetteWithIngredients(recette("Pain"), {ingredient({}, QStringLiteral("Farine"), 10)});
    ProductionRecette doomed = recette("Croissant");
    doomed.syncId = QStringLiteral("15");
    // A recipe that waits for its deletion to be sent is still listed, where the delivery list
    // would hide it by default.
    doomed.pendingAction = QStringLiteral("delete");
    store.insertRecette(doomed);
    store.insertRecette(recette("Baguette", 2));

    std::vector<QString> names;
    for (const ProductionRecette& r : store.getAllRecettes(1)) names.push_back(r.nom);
    // "Baguette" belongs to company 2 and is missing; "Croissant" comes first although it was
    // inserted after "Pain".
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Croissant"), QStringLiteral("Pain")}));

    // A pending "create" and a pending "delete" both count as unsynced.
    EXPECT_EQ(store.getUnsyncedRecettes(1).size(), 2u);
    store.markRecetteSynced(pain, QStringLiteral("16"));
    EXPECT_EQ(store.getUnsyncedRecettes(1).size(), 1u);

    store.deleteRecetteLocal(pain);
    EXPECT_FALSE(store.getRecetteById(pain, 1));
    // The ingredient row outlives its recipe, unlike delivery items, which go with
    // deleteDeliveryLocal. Ingredients found for an id therefore do not prove that the recipe
    // still exists.
    EXPECT_EQ(store.getRecetteIngredients(pain).size(), 1u);
}

TEST_F(ProductionStoreTest, RunsByPeriodAndServerNumberAlwaysReplacesTheLocalOne) {
    const int64_t a = store.insertProductionMouvement(run("PRODX202503050001", DateTime::local(2025, 3, 5, 6)));
    const int64_t b = store.insertProductionMouvement(run("PRODX202503070001", DateTime::local(2025, 3, 7, 6)));

    // An empty bound leaves that side of the period open. Ids are kept in list order, so the
    // comparisons check the order as well.
    const auto ids = [&](std::optional<DateTime> debut, std::optional<DateTime> fin) {
        std::vector<int64_t> out;
        for (const ProductionMouvement& m : store.getAllProductionMouvements(1, debut, fin)) out.push_back(*m.id);
        return out;
    };
    // Newest first: b is from 7 March, a from 5 March.
    EXPECT_EQ(ids({}, {}), (std::vector<int64_t>{b, a}));
    EXPECT_EQ(ids(DateTime::local(2025, 3, 6), {}), std::vector<int64_t>{b});
    EXPECT_EQ(ids({}, DateTime::local(2025, 3, 6)), std::vector<int64_t>{a});
    // Both bounds fall on 6 March, between the two runs, so neither may be returned.
    EXPECT_TRUE(ids(DateTime::local(2025, 3, 6), DateTime::local(2025, 3, 6, 23)).empty());

    store.markProductionMouvementSynced(a, QStringLiteral("300"), QStringLiteral("PROD-300"));
    // Clearing removes the run from the unsynced list without giving it a sync id or a server
    // number.
    store.clearProductionMouvementPendingAction(b);
    EXPECT_TRUE(store.getUnsyncedProductionMouvements(1).empty());
    const auto all = store.getAllProductionMouvements(1);
    // Index 1 is run a, since the list is newest first.
    EXPECT_EQ(all[1].numeroProduction, QStringLiteral("PROD-300"));
    EXPECT_EQ(all[1].syncId, QStringLiteral("300"));
    EXPECT_EQ(all[1].isSynced, 1);
    EXPECT_EQ(all[0].numeroProduction, QStringLiteral("PRODX202503070001"));
    // Still 0 although the unsynced list is empty: that list follows the pending action, not this
    // flag.
    EXPECT_EQ(all[0].isSynced, 0);
}

} // namespace
