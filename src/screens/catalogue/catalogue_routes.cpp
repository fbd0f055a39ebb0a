#include "screens/catalogue/catalogue_routes.h"

#include "app/routes.h"
#include "screens/catalogue/inventaire_screen.h"
#include "screens/catalogue/stock_management_screen.h"
#include "screens/production/production_routes.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) {
    // Stock entries, exits and the inventory ledger.
    routes.set(QStringLiteral("/stock_in"), QStringLiteral("StockManagementScreen"),
               [](const QVariant&) { return new StockManagementScreen(QStringLiteral("in")); });
    routes.set(QStringLiteral("/stock_out"), QStringLiteral("StockManagementScreen"),
               [](const QVariant&) { return new StockManagementScreen(QStringLiteral("out")); });
    routes.set(QStringLiteral("/inventaire"), QStringLiteral("InventaireScreen"),
               [](const QVariant&) { return new InventaireScreen; });
    registerProductionRoutes(routes);
}

} // namespace kesoru
