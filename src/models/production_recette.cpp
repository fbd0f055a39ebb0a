#include "models/production_recette.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {

const FieldTable<RecetteIngredient>& ingredientRowFields() {
    using I = RecetteIngredient;
    static const FieldTable<I> table{
        readOnly("id", &I::id, asIs),
        readOnly("recette_id", &I::recetteId, asIs),
        readOnly("produit_ingredient_id", &I::produitIngredientId, asIs),
        readOnly("produit_ingredient_nom", &I::produitIngredientNom, asIs),
        readOnly("quantite_necessaire", &I::quantiteNecessaire, toDouble),
        readOnly("unite_affichage", &I::uniteAffichage, asIs),
        readOnly("est_reference", &I::estReference, flagTrueWhen1),
    };
    return table;
}

const FieldTable<RecetteIngredient>& ingredientServerFields() {
    using I = RecetteIngredient;
    static const FieldTable<I> table{
        readOnly("id", &I::id, noneWhenMissing(toInt)),
        readOnly("produit_ingredient_id", &I::produitIngredientId, noneWhenMissing(toInt)),
        readOnly("produit_ingredient_nom", &I::produitIngredientNom, asIs),
        readOnly("quantite_necessaire", &I::quantiteNecessaire, toDouble),
        readOnly("unite_affichage", &I::uniteAffichage, asIs),
        readOnly("est_reference", &I::estReference, toIntIsOne),
    };
    return table;
}

const FieldTable<ProductionRecette>& rowFields() {
    using R = ProductionRecette;
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("nom", &R::nom, asIs),
        col("produit_fini_id", &R::produitFiniId, asIs),
        col("produit_fini_nom", &R::produitFiniNom, asIs),
        col("quantite_produite", &R::quantiteProduite, toDouble),
        col("unite_produit", &R::uniteProduit, asIs),
        col("company_id", &R::companyId, asIs),
        col("succursale_id", &R::succursaleId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<ProductionRecette>& serverFields() {
    using R = ProductionRecette;
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("produit_fini_id", &R::produitFiniId, noneWhenMissing(toInt)),
        readOnly("produit_fini_nom", &R::produitFiniNom, asIs),
        readOnly("quantite_produite", &R::quantiteProduite, toDouble),
        readOnly("unite_produit", &R::uniteProduit, asIs),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("succursale_id", &R::succursaleId, noneWhenMissing(toInt)),
        readOnly("is_synced", &R::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &R::createdAt, notReadNow),
        readOnly("ingredients", &R::ingredients, listOf<RecetteIngredient>(&RecetteIngredient::fromJson)),
    };
    return table;
}
} // namespace

RecetteIngredient RecetteIngredient::fromMap(const Json& map) { return ingredientRowFields().read(map); }

const fields::FieldTable<RecetteIngredient>& RecetteIngredient::rowTable() { return ingredientRowFields(); }

RecetteIngredient RecetteIngredient::fromJson(const Json& json) { return ingredientServerFields().read(json); }

Json RecetteIngredient::toJson(int64_t produitId) const {
    Json j = Json::object();
    j["produit_id"] = valueOf(produitId);
    j["quantite"] = valueOf(quantiteNecessaire);
    j["unite"] = valueOf(uniteAffichage.value_or(QString()));
    j["est_reference"] = Json(estReference); // the server expects a JSON boolean here, not 1/0
    return j;
}

ProductionRecette ProductionRecette::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<ProductionRecette>& ProductionRecette::rowTable() { return rowFields(); }

ProductionRecette ProductionRecette::fromJson(const Json& json) { return serverFields().read(json); }

Json ProductionRecette::toMap() const { return rowFields().write(*this); }

std::optional<RecetteIngredient> ProductionRecette::ingredientReference() const {
    if (!ingredients) return std::nullopt;
    // A server recipe may flag several; the first in list order wins.
    for (const RecetteIngredient& i : *ingredients)
        if (i.estReference) return i;
    return std::nullopt;
}

} // namespace kesoru
