/*
 * Maps the path /stock_production to a factory that builds a new StockProductionScreen on each
 * call, ignoring its argument.
 */
#include "screens/production/production_routes.h"

#include "screens/production/stock_production_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerProductionRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/stock_production"), QStringLiteral("StockProductionScreen"),
               [](const QVariant&) { return new StockProductionScreen; });
}

} // namespace kesoru
