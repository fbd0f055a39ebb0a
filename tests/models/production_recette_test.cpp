/*
 * Checks recipes and their ingredients as read from local rows and from server payloads, and the
 * entry an ingredient writes into a recipe body. Both types have a stricter fromMap() and a more
 * lenient fromJson(), so one value can give two results: the text "1" sets est_reference in a
 * payload but not in a row. A recipe's ingredients arrive nested in the payload, where
 * ingredientReference() searches them, and toMap() leaves them out of the table row.
 */
#include "models/production_recette.h"

#include "support/fixed_clock.h"
#include "support/sqlite_roundtrip.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
const DateTime kNow = DateTime::local(2024, 6, 1, 4, 30, 0);
}

// The flag is set when the value converts to the integer 1. The number 1.5 is cut to 1 and passes,
// the text "1.0" is not integer text and fails, and 2 fails because the value must equal 1, not
// merely be nonzero.
TEST(RecetteIngredient, ServerReferenceFlagGoesThroughToInt) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"1", true},       {R"("1")", true},    {"1.5", true},  {R"(" 1 ")", true}, {"true", false},
                 {"2", false},      {R"("1.0")", false}, {"0", false},   {"null", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The value is spliced in as JSON source, so the quotes inside the raw literals decide
        // whether the payload holds a string or a number.
        const Json payload = Json::parse(std::string(R"({"est_reference":)") + c.value + "}");
        EXPECT_EQ(RecetteIngredient::fromJson(payload).estReference, c.expected);
    }
    EXPECT_FALSE(RecetteIngredient::fromJson(Json::parse("{}")).estReference);
}

// No conversion takes place here: 1.0 equals 1 and passes, while the text "1" and true give false
// without throwing.
TEST(RecetteIngredient, RowReferenceFlagIsTheNumberOne) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"1", true}, {"1.0", true}, {"0", false}, {"null", false}, {R"("1")", false}, {"true", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Json row = Json::parse(std::string(R"({"est_reference":)") + c.value + "}");
        EXPECT_EQ(RecetteIngredient::fromMap(row).estReference, c.expected);
    }
}

// In a row, ids must be integers, yet a quantity may be text: "25" reads as 25.0. The server read
// accepts text for the ids as well.
TEST(RecetteIngredient, RowAndServerReadings) {
    const RecetteIngredient row = RecetteIngredient::fromMap(Json::parse(
        R"({"id":1,"recette_id":2,"produit_ingredient_id":30,"produit_ingredient_nom":"Farine",)"
        R"("quantite_necessaire":"25","unite_affichage":"kg","est_reference":1})"));
    EXPECT_EQ(row.recetteId, 2);
    EXPECT_EQ(row.produitIngredientId, 30);
    EXPECT_EQ(row.quantiteNecessaire, 25.0);
    for (const char* bad : {R"({"id":"1"})", R"({"recette_id":2.0})", R"({"unite_affichage":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(RecetteIngredient::fromMap(Json::parse(bad)), ConversionError);
    }

    const RecetteIngredient server = RecetteIngredient::fromJson(
        Json::parse(R"({"id":"9","recette_id":4,"produit_ingredient_id":"30","quantite_necessaire":"0.5"})"));
    EXPECT_EQ(server.id, 9);
    // The payload's recette_id of 4 is dropped, although its id is kept.
    EXPECT_FALSE(server.recetteId);
    EXPECT_EQ(server.produitIngredientId, 30);
    EXPECT_EQ(server.quantiteNecessaire, 0.5);
    EXPECT_FALSE(RecetteIngredient::fromJson(Json::parse("{}")).id);
    EXPECT_THROW(RecetteIngredient::fromJson(Json::parse(R"({"produit_ingredient_nom":5})")), ConversionError);
}

// The product id in the body is the argument of toJson(), not the ingredient's own
// produitIngredientId. A whole quantity is still written as a real, 3 as 3.0, and a unit that was
// not set is sent as an empty string.
TEST(RecetteIngredient, RecipeBodyEntry) {
    RecetteIngredient i;
    i.quantiteNecessaire = 2.5;
    i.estReference = true;
    EXPECT_EQ(i.toJson(77).dump(), R"({"produit_id":77,"quantite":2.5,"unite":"","est_reference":true})");
    i.quantiteNecessaire = 3;
    i.uniteAffichage = QStringLiteral("kg");
    i.estReference = false;
    EXPECT_EQ(i.toJson(5).dump(), R"({"produit_id":5,"quantite":3.0,"unite":"kg","est_reference":false})");
}

// A null or missing list leaves ingredients unset, while [] gives a list that is present but
// empty. ingredientReference() must handle both and return nothing.
TEST(ProductionRecette, IngredientReferenceIsTheFirstFlagged) {
    const auto recipe = [](const char* ingredients) {
        return ProductionRecette::fromJson(Json::parse(std::string(R"({"id":1,"ingredients":)") + ingredients + "}"));
    };
    EXPECT_FALSE(recipe("null").ingredients);
    EXPECT_FALSE(recipe("null").ingredientReference());
    EXPECT_FALSE(ProductionRecette::fromJson(Json::parse("{}")).ingredients);
    // ASSERT ends the test here on failure, because the next line reads through the optional list.
    ASSERT_TRUE(recipe("[]").ingredients);
    EXPECT_TRUE(recipe("[]").ingredients->empty());
    EXPECT_FALSE(recipe("[]").ingredientReference());
    EXPECT_FALSE(recipe(R"([{"id":1},{"id":2,"est_reference":0}])").ingredientReference());

    // Ingredients 2 and 3 are both flagged, and list order decides, so 2 is returned. Its flag is
    // the text "1", so the case also depends on the server conversion.
    const auto ref = recipe(R"([{"id":1,"est_reference":0},{"id":2,"est_reference":"1"},{"id":3,"est_reference":1}])")
                         .ingredientReference();
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->id, 2);
}

TEST(ProductionRecette, RowSurvivesARealSqliteTableUnchanged) {
    const Json row = Json::parse(
        R"({"id":4,"sync_id":"12","nom":"Pain de mie","produit_fini_id":20,"produit_fini_nom":"Pain de mie",)"
        R"("quantite_produite":40.0,"unite_produit":"pièce","company_id":3,"succursale_id":null,"is_synced":0,)"
        R"("pending_action":"update","created_at":"2024-06-01T04:30:00.000"})");
    const ProductionRecette r = ProductionRecette::fromMap(row);
    EXPECT_EQ(r.toMap().dump(), row.dump()); // the 12 columns, in order; no ingredients
    EXPECT_FALSE(r.ingredients);
    // The quantity 40.0 must still dump as a real after storage, although its value is whole.
    EXPECT_EQ(ProductionRecette::fromMap(test::sqliteRoundTrip(r.toMap())).toMap().dump(), row.dump());
}

// A null created_at takes the clock's time, but a number or unreadable text in the same column
// throws.
TEST(ProductionRecette, RowDefaultsAndFailures) {
    test::FixedClock clock(kNow);
    const ProductionRecette r =
        ProductionRecette::fromMap(Json::parse(R"({"nom":"Baguette","company_id":3,"created_at":null})"));
    EXPECT_EQ(r.isSynced, 0);
    EXPECT_EQ(r.createdAt, kNow);
    EXPECT_EQ(r.quantiteProduite, 0.0);
    // The first two rows each lack one required key, nom or company_id. The others have both and
    // fail on a single bad value.
    for (const char* row : {R"({"company_id":3})", R"({"nom":"Baguette"})", R"({"nom":"B","company_id":3,"is_synced":"0"})",
                            R"({"nom":"B","company_id":3,"created_at":5})",
                            R"({"nom":"B","company_id":3,"created_at":"aujourd'hui"})",
                            R"({"nom":"B","company_id":3,"produit_fini_id":"20"})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(ProductionRecette::fromMap(Json::parse(row)), ConversionError);
    }
}

// The payload's created_at of 2020-01-01 is ignored in favour of the time of reading, whereas a
// production run keeps the server's time. The sync state is overridden as well: 0 becomes 1 and
// the pending action is cleared.
TEST(ProductionRecette, ServerRecipe) {
    test::FixedClock clock(kNow);
    const ProductionRecette r = ProductionRecette::fromJson(Json::parse(
        R"({"id":12,"produit_fini_id":"20","quantite_produite":"40","company_id":"3","succursale_id":null,)"
        R"("is_synced":0,"pending_action":"create","created_at":"2020-01-01T00:00:00.000",)"
        R"("ingredients":[{"id":1,"produit_ingredient_id":30,"quantite_necessaire":25,"est_reference":1}]})"));
    EXPECT_EQ(r.syncId, QStringLiteral("12"));
    EXPECT_FALSE(r.id);
    EXPECT_EQ(r.nom, "");
    EXPECT_EQ(r.produitFiniId, 20);
    EXPECT_EQ(r.quantiteProduite, 40.0);
    EXPECT_EQ(r.companyId, 3);
    EXPECT_FALSE(r.succursaleId);
    EXPECT_EQ(r.isSynced, 1);
    EXPECT_FALSE(r.pendingAction);
    EXPECT_EQ(r.createdAt, kNow);
    ASSERT_TRUE(r.ingredientReference());
    EXPECT_EQ(r.ingredientReference()->produitIngredientId, 30);

    // ingredients must be a list of objects: a lone object, a list holding a number and the text
    // "[]" each throw instead of giving an empty list.
    for (const char* payload : {R"({"ingredients":{"id":1}})", R"({"ingredients":[1]})", R"({"ingredients":"[]"})",
                                R"({"nom":5})", R"({"unite_produit":1})"}) {
        SCOPED_TRACE(payload);
        EXPECT_THROW(ProductionRecette::fromJson(Json::parse(payload)), ConversionError);
    }
}
