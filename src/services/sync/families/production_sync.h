#pragma once

#include "core/json.h"
#include "models/production_mouvement.h"
#include "models/production_recette.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace kesoru::sync {

struct Reconciler;

// Bakery recipes and production runs on "stock_production.php" (token in the query, JSON writes).
// The server performs a run on its own stock: a run's local stock movements stay local and go
// once the server has taken the run.
class ProductionSync {
public:
    static QCoro::Task<void> _syncRecettesToServer();
    static QCoro::Task<void> _syncProductionToServer();
    static QCoro::Task<void> _fetchRecettesFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchProductionFromServer(FetchArgs args);

    // None while the recipe cannot be sent: no finished product, no line, a line without product,
    // or a product not yet on the server.
    static std::optional<Json> recetteBody(const ProductionRecette& recette, int64_t companyId);
    // None while the run's recipe is not on the server.
    static std::optional<Json> productionBody(const ProductionMouvement& run, int64_t companyId);
    // Find the recipes and runs whose create had no answer among the fetched ones.
    static const Reconciler& recetteReconciler();
    static const Reconciler& runReconciler();

    // The runs of a reply already read, in one transaction. Matched by server id against every run
    // of the company.
    static void mergeProduction(const Json& serverRuns, int64_t companyId);
};

} // namespace kesoru::sync
