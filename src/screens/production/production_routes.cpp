#include "screens/production/production_routes.h"

#include "app/routes.h"
#include "screens/production/stock_production_screen.h"

namespace kesoru {

void registerProductionRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/stock_production"), QStringLiteral("StockProductionScreen"),
               [](const QVariant&) { return new StockProductionScreen; });
}

} // namespace kesoru
