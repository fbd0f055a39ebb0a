/*
 * Reads recipes and their ingredients from local rows and from the server's records, and builds
 * the entries of a recipe body. Each type has one declaration holding both forms: fromMap goes
 * through the row side and fromJson through the server side. The recipe's server side reads its
 * nested list with RecetteIngredient::fromJson, so one call yields the recipe with its
 * ingredients. ingredientReference then searches that list.
 */
#include "models/production_recette.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {

const RecordDeclaration<RecetteIngredient>& ingredientDeclaration() {
    using I = RecetteIngredient;
    // Three columns go out under shorter names: produit_id, quantite and unite. Renaming a column
    // here must leave those alone, since they belong to the body. recette_id is the one column
    // declared without a server form.
    static const RecordDeclaration<I> declared{
        readColumn("id", &I::id, asIs).server(noneWhenMissing(toInt)),
        readColumn("recette_id", &I::recetteId, asIs),
        // The push sends the product as the server knows it (the family's link).
        readColumn("produit_ingredient_id", &I::produitIngredientId, asIs)
            .server(noneWhenMissing(toInt))
            .links("products")
            .pushed()
            .pushedUnder("produit_id"),
        readColumn("produit_ingredient_nom", &I::produitIngredientNom, asIs).server(),
        readColumn("quantite_necessaire", &I::quantiteNecessaire, toDouble).server().pushed().pushedUnder("quantite"),
        readColumn("unite_affichage", &I::uniteAffichage, asIs)
            .server()
            .pushedAs(textOrEmpty)
            .pushedUnder("unite"),
        // The server reads the flag as a JSON boolean, not 1 or 0.
        readColumn("est_reference", &I::estReference, flagTrueWhen1).server(toIntIsOne).pushedAs(boolean),
    };
    return declared;
}

const RecordDeclaration<ProductionRecette>& declaration() {
    using R = ProductionRecette;
    // The ingredients appear twice: the slot keeps their place in the pushed body, and the entry
    // at the end reads them from the server's record only. The server's "id" lands in syncId as
    // text, not in the local id, and its creation time is not read, unlike that of a production
    // run.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        // A recipe is known by its name.
        column("nom", &R::nom, asIs).server(withDefault("")).pushed().requiredKey(Key::Text),
        column("produit_fini_id", &R::produitFiniId, asIs).server(noneWhenMissing(toInt)).links("products").pushed(),
        column("produit_fini_nom", &R::produitFiniNom, asIs).server(),
        column("quantite_produite", &R::quantiteProduite, toDouble).server().pushed(),
        column("unite_produit", &R::uniteProduit, asIs).server().pushedAs(textOrEmpty),
        pushedSlot<R>("ingredients"),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("succursale_id", &R::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope).pushed(),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        serverField(readOnly("ingredients", &R::ingredients, listOf<RecetteIngredient>(&RecetteIngredient::fromJson))),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RecetteIngredient>& RecetteIngredient::declared() { return ingredientDeclaration(); }
const fields::RecordDeclaration<ProductionRecette>& ProductionRecette::declared() { return declaration(); }

RecetteIngredient RecetteIngredient::fromMap(const Json& map) { return ingredientDeclaration().row().read(map); }

const fields::FieldTable<RecetteIngredient>& RecetteIngredient::rowTable() { return ingredientDeclaration().row(); }

RecetteIngredient RecetteIngredient::fromJson(const Json& json) { return ingredientDeclaration().server().read(json); }

// The caller must already have resolved the product to its server id, as nothing is looked up
// here.
Json RecetteIngredient::toJson(int64_t produitId) const {
    Json j = ingredientDeclaration().pushedValues(*this);
    // This has to follow pushedValues, because the declaration also pushes the ingredient's own
    // product id under "produit_id". With 7 in the member and 52 passed in, the body ends up with
    // 52.
    j["produit_id"] = produitId;
    return j;
}

// The ingredients are not declared for the row, so they have to be attached separately before
// ingredientReference can find one.
ProductionRecette ProductionRecette::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<ProductionRecette>& ProductionRecette::rowTable() { return declaration().row(); }

ProductionRecette ProductionRecette::fromJson(const Json& json) { return declaration().server().read(json); }

Json ProductionRecette::toMap() const { return declaration().row().write(*this); }

// Returns a copy, so changing it leaves the recipe's list as it was.
std::optional<RecetteIngredient> ProductionRecette::ingredientReference() const {
    if (!ingredients) return std::nullopt;
    // A server recipe may flag several; the first in list order wins.
    for (const RecetteIngredient& i : *ingredients)
        if (i.estReference) return i;
    // Reached when the list is empty or no ingredient is flagged, so callers cannot tell this from
    // a recipe whose list was not loaded.
    return std::nullopt;
}

} // namespace kesoru
