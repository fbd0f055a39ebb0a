/*
 * Keeps production recipes with their ingredients, and the production runs made from them, in the
 * local database. A recipe and its ingredients are saved together by methods that call the
 * single-table ones inside one transaction, setting the recipe id on each ingredient on the way.
 * Runs are single rows, read by creation time and compared as ISO text. Recipes and runs carry a
 * pending action that the mark and clear methods settle after a push, while ingredients have none
 * of their own.
 */
#include "services/database/production_store.h"

#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

namespace kesoru {

namespace {
// Caps getAllProductionMouvements only. Since the newest come first, 620 matching runs lose their
// 120 oldest, so totals over a period need getProductionMouvementsOfPeriod.
constexpr int64_t kMouvementsShown = 500;

// An ingredient's stored name wins; one written without it shows its product's current name.
constexpr const char* kIngredientsSql =
    "SELECT i.id, i.recette_id, i.produit_ingredient_id, COALESCE(i.produit_ingredient_nom, p.name) AS "
    "produit_ingredient_nom, i.quantite_necessaire, i.unite_affichage, i.est_reference "
    "FROM production_recette_ingredients i LEFT JOIN products p ON i.produit_ingredient_id = p.id "
    "WHERE i.recette_id = ?";

// The columns are listed by hand, as for order lines: one that is not named here is not written.
Json ingredientRow(const RecetteIngredient& i) {
    using fields::valueOf;
    return Json{{"id", valueOf(i.id)},
                {"recette_id", valueOf(i.recetteId)},
                {"produit_ingredient_id", valueOf(i.produitIngredientId)},
                {"produit_ingredient_nom", valueOf(i.produitIngredientNom)},
                {"quantite_necessaire", valueOf(i.quantiteNecessaire)},
                {"unite_affichage", valueOf(i.uniteAffichage)},
                {"est_reference", valueOf(i.estReference)}};
}
} // namespace

// Ingredients are NotPushed, so a change to them is signalled to the server only through the
// pending action of their recipe.
ProductionStore::ProductionStore(DatabaseService& service)
    : _service(service), _recettes(service, "production_recettes", SyncKind::PendingAction),
      _ingredients(service, "production_recette_ingredients", SyncKind::NotPushed),
      _mouvements(service, "production_mouvements", SyncKind::PendingAction) {}

ProductionStore::ProductionStore() : ProductionStore(DatabaseService::instance()) {}

// --- Recipes

std::vector<ProductionRecette> ProductionStore::getAllRecettes(int64_t companyId) const {
    // Recipes waiting for deletion are listed too.
    return _recettes.listAs<ProductionRecette>(companyId, {.orderBy = "nom ASC", .excludePendingDelete = false});
}

std::optional<ProductionRecette> ProductionStore::getRecetteById(int64_t id, int64_t companyId) const {
    return recordOf<ProductionRecette>(_recettes.findById(id, companyId));
}

// An ingredient whose product row is gone is still returned, with its stored name or none.
std::vector<RecetteIngredient> ProductionStore::getRecetteIngredients(int64_t recetteId) const {
    return recordsOf<RecetteIngredient>(sqlite::query(_service.database(), kIngredientsSql, {recetteId}));
}

int64_t ProductionStore::insertRecette(const ProductionRecette& recette) const {
    return _recettes.insert(recette.toMap());
}

int ProductionStore::updateRecette(const ProductionRecette& recette) const {
    // Zero tells updateRecetteWithIngredients to leave the ingredients alone.
    if (!recette.id) return 0;
    return _recettes.updateById(*recette.id, recette.toMap(), recette.companyId);
}

// `recette_id` is stored as each ingredient carries it, so it must be set before the call. A
// failure on one ingredient undoes the ones before it.
void ProductionStore::insertRecetteIngredients(const std::vector<RecetteIngredient>& ingredients) const {
    _service.runInTransaction([&] {
        for (const RecetteIngredient& ingredient : ingredients) _ingredients.insert(ingredientRow(ingredient));
    });
}

void ProductionStore::deleteRecetteIngredients(int64_t recetteId) const {
    _ingredients.deleteWhere("recette_id = ?", {recetteId});
}

// Works on its own copy of the list, so setting the recipe id does not alter the caller's
// ingredients.
void ProductionStore::replaceRecetteIngredients(int64_t recetteId, std::vector<RecetteIngredient> ingredients) const {
    for (RecetteIngredient& ingredient : ingredients) ingredient.recetteId = recetteId;
    _service.runInTransaction([&] {
        // Old rows go first, so that ingredients passed back with their ids do not meet their
        // earlier selves. If an insert then fails, the transaction restores them.
        deleteRecetteIngredients(recetteId);
        insertRecetteIngredients(ingredients);
    });
}

int64_t ProductionStore::insertRecetteWithIngredients(const ProductionRecette& recette,
                                                      std::vector<RecetteIngredient> ingredients) const {
    return _service.runInTransaction([&] {
        // The recipe goes in first because its new id is what ties the ingredients to it.
        const int64_t id = insertRecette(recette);
        for (RecetteIngredient& ingredient : ingredients) ingredient.recetteId = id;
        insertRecetteIngredients(ingredients);
        return id;
    });
}

int ProductionStore::updateRecetteWithIngredients(const ProductionRecette& recette,
                                                  std::vector<RecetteIngredient> ingredients) const {
    return _service.runInTransaction([&] {
        const int changed = updateRecette(recette);
        // The id is certain to be set here, since updateRecette returns 0 without one. With no row
        // changed, the old ingredients stay.
        if (changed > 0) replaceRecetteIngredients(*recette.id, std::move(ingredients));
        return changed;
    });
}

std::vector<ProductionRecette> ProductionStore::getUnsyncedRecettes(int64_t companyId) const {
    return recordsOf<ProductionRecette>(_recettes.unsynced(companyId));
}

void ProductionStore::markRecetteSynced(int64_t id, const QString& serverId) const {
    _recettes.markSynced(id, {.serverId = serverId});
}

void ProductionStore::deleteRecetteLocal(int64_t id) const { _recettes.deleteById(id); }

// --- Production runs

std::vector<ProductionMouvement> ProductionStore::getAllProductionMouvements(int64_t companyId,
                                                                             std::optional<DateTime> dateDebut,
                                                                             std::optional<DateTime> dateFin) const {
    // Bounds as ISO text: `created_at` holds the same local form.
    FamilyStore::Filter f{.orderBy = "created_at DESC", .limit = kMouvementsShown, .excludePendingDelete = false};
    // Conditions and values must grow in the same order, because the placeholders are filled by
    // position.
    if (dateDebut) {
        f.where = "created_at >= ?";
        f.values.emplace_back(dateDebut->toIsoString());
    }
    if (dateFin) {
        // With an end but no start, the condition stands alone; with both, the text becomes
        // "created_at >= ? AND created_at <= ?".
        f.where += f.where.empty() ? "created_at <= ?" : " AND created_at <= ?";
        f.values.emplace_back(dateFin->toIsoString());
    }
    return _mouvements.listAs<ProductionMouvement>(companyId, f);
}

// Returns every run of the period, without the cap of getAllProductionMouvements. Both ends are
// included to the instant, so a `fin` at midnight leaves out the rest of that day; pass the end of
// the day to cover it.
std::vector<ProductionMouvement> ProductionStore::getProductionMouvementsOfPeriod(int64_t companyId,
                                                                                  const DateTime& debut,
                                                                                  const DateTime& fin) const {
    return _mouvements.listAs<ProductionMouvement>(companyId, {.where = "created_at >= ? AND created_at <= ?",
                                                               .values = {debut.toIsoString(), fin.toIsoString()},
                                                               .orderBy = "created_at DESC",
                                                               .excludePendingDelete = false});
}

bool ProductionStore::hasUnsyncedProductionOfRecette(int64_t recetteId, int64_t companyId) const {
    // The company is part of the condition because count is given only a filter here. Any pending
    // action counts, whatever its kind.
    return _mouvements.count({.where = "recette_id = ? AND company_id = ? AND pending_action IS NOT NULL",
                              .values = {recetteId, companyId}}) > 0;
}

// Finds stock movements by the start of their reference, which also matches local run numbers such
// as PRODX202403050001. The limit applies after the sort, so the newest rows are kept; SQLite
// reads a negative limit as none. Rows come back as raw Json with all the table's columns.
std::vector<Json> ProductionStore::getProductionStockMovements(int64_t companyId, const DateTime& debut,
                                                               const DateTime& fin, int64_t limit) const {
    return sqlite::query(_service.database(),
                         "SELECT * FROM stock_movements WHERE company_id = ? AND reference LIKE 'PROD%' "
                         "AND created_at >= ? AND created_at <= ? ORDER BY created_at DESC LIMIT ?",
                         {companyId, debut.toIsoString(), fin.toIsoString(), limit});
}

int64_t ProductionStore::insertProductionMouvement(const ProductionMouvement& mouvement) const {
    return _mouvements.insert(mouvement.toMap());
}

std::vector<ProductionMouvement> ProductionStore::getUnsyncedProductionMouvements(int64_t companyId) const {
    return recordsOf<ProductionMouvement>(_mouvements.unsynced(companyId));
}

void ProductionStore::markProductionMouvementSynced(int64_t id, const QString& serverId,
                                                    const QString& numeroProduction) const {
    // The number is written each time, unlike for orders and deliveries where it is optional: the
    // value passed replaces the local one, even if it is empty.
    _mouvements.markSynced(id, {.serverId = serverId, .set = {{"numero_production", numeroProduction}}});
}

// No other columns are named, since a run has no pending amount to drop with its action.
void ProductionStore::clearProductionMouvementPendingAction(int64_t id) const { _mouvements.clearPendingAction(id); }

} // namespace kesoru
