#pragma once

#include "core/date_time.h"
#include "models/production_mouvement.h"
#include "models/production_recette.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// Bakery recipes (`production_recettes`, ingredients `production_recette_ingredients`) and
// production runs (`production_mouvements`). The production screen moves the stock itself.
class ProductionStore {
public:
    explicit ProductionStore(DatabaseService& service);
    ProductionStore();

    // --- Recipes
    // By name; recipes waiting for the server to delete them are listed too, without ingredients.
    std::vector<ProductionRecette> getAllRecettes(int64_t companyId) const;
    std::optional<ProductionRecette> getRecetteById(int64_t id, int64_t companyId) const;
    // An ingredient's stored name, else its product's current name.
    std::vector<RecetteIngredient> getRecetteIngredients(int64_t recetteId) const;
    int64_t insertRecette(const ProductionRecette& recette) const;
    int updateRecette(const ProductionRecette& recette) const;
    // All the ingredients or none; an ingredient without an id gets a new one.
    void insertRecetteIngredients(const std::vector<RecetteIngredient>& ingredients) const;
    void deleteRecetteIngredients(int64_t recetteId) const;
    // Old ingredients out, new ones in (their `recette_id` set), in one transaction.
    void replaceRecetteIngredients(int64_t recetteId, std::vector<RecetteIngredient> ingredients) const;
    // Recipe and ingredients in one transaction; the new local id.
    int64_t insertRecetteWithIngredients(const ProductionRecette& recette,
                                         std::vector<RecetteIngredient> ingredients) const;
    // Recipe update and ingredient replacement in one transaction; when no row of the record's
    // company is updated the ingredients are left alone. The rows changed.
    int updateRecetteWithIngredients(const ProductionRecette& recette, std::vector<RecetteIngredient> ingredients) const;

    std::vector<ProductionRecette> getUnsyncedRecettes(int64_t companyId) const;
    void markRecetteSynced(int64_t id, const QString& serverId) const;
    // The recipe row only: its ingredients are the caller's to delete first.
    void deleteRecetteLocal(int64_t id) const;

    // --- Production runs
    // The 500 most recent within the bounds, newest first.
    std::vector<ProductionMouvement> getAllProductionMouvements(int64_t companyId,
                                                                std::optional<DateTime> dateDebut = {},
                                                                std::optional<DateTime> dateFin = {}) const;
    // Every run within the bounds (inclusive, as ISO text), newest first.
    std::vector<ProductionMouvement> getProductionMouvementsOfPeriod(int64_t companyId, const DateTime& debut,
                                                                     const DateTime& fin) const;
    int64_t insertProductionMouvement(const ProductionMouvement& mouvement) const;
    // A run of this recipe the server has not taken yet: it still needs the recipe to be pushed.
    bool hasUnsyncedProductionOfRecette(int64_t recetteId, int64_t companyId) const;
    // The stock movements runs wrote (`reference` beginning with "PROD") within the bounds,
    // inclusive, every branch, newest first, at most `limit`.
    std::vector<Json> getProductionStockMovements(int64_t companyId, const DateTime& debut, const DateTime& fin,
                                                  int64_t limit) const;

    std::vector<ProductionMouvement> getUnsyncedProductionMouvements(int64_t companyId) const;
    // The server's number always replaces the local one.
    void markProductionMouvementSynced(int64_t id, const QString& serverId, const QString& numeroProduction) const;
    void clearProductionMouvementPendingAction(int64_t id) const;

private:
    DatabaseService& _service;
    FamilyStore _recettes;
    FamilyStore _ingredients;
    FamilyStore _mouvements;
};

} // namespace kesoru
