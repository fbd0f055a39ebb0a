#include "screens/catalogue/catalogue_routes.h"

#include "app/routes.h"
#include "screens/catalogue/categories_screen.h"
#include "screens/catalogue/products_screen.h"
#include "screens/catalogue/stock_alerts_screen.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/products"), QStringLiteral("ProductsScreen"), [](const QVariant&) { return new ProductsScreen; });
    routes.set(QStringLiteral("/categories"), QStringLiteral("CategoriesScreen"),
               [](const QVariant&) { return new CategoriesScreen; });
    routes.set(QStringLiteral("/stock_alerts"), QStringLiteral("StockAlertsScreen"),
               [](const QVariant&) { return new StockAlertsScreen; });
}

} // namespace kesoru
