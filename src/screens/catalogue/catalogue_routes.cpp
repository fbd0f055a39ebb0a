/*
 * Maps route names to factories for the catalogue and stock screens. Each factory builds a new
 * screen when it is called and returns the bare pointer, keeping no hold on it. The route argument
 * is ignored throughout, so a screen that needs a parameter gets it as a constant in its factory.
 */
#include "screens/catalogue/catalogue_routes.h"

#include "screens/catalogue/categories_screen.h"
#include "screens/catalogue/inventaire_screen.h"
#include "screens/catalogue/products_screen.h"
#include "screens/catalogue/retour_produit_screen.h"
#include "screens/catalogue/stock_alerts_screen.h"
#include "screens/catalogue/stock_management_screen.h"
#include "screens/catalogue/transfert_stock_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) {
    // The catalogue, its categories and the stock alerts.
    routes.set(QStringLiteral("/products"), QStringLiteral("ProductsScreen"), [](const QVariant&) { return new ProductsScreen; });
    routes.set(QStringLiteral("/categories"), QStringLiteral("CategoriesScreen"),
               [](const QVariant&) { return new CategoriesScreen; });
    routes.set(QStringLiteral("/stock_alerts"), QStringLiteral("StockAlertsScreen"),
               [](const QVariant&) { return new StockAlertsScreen; });
    // Stock entries, exits and the inventory ledger.
    routes.set(QStringLiteral("/stock_in"), QStringLiteral("StockManagementScreen"),
               [](const QVariant&) { return new StockManagementScreen(QStringLiteral("in")); });
    // Same class and same screen name as "/stock_in"; the two routes differ by their path and by
    // the "in" or "out" given to the constructor. Code that has to tell them apart cannot rely on
    // the screen name.
    routes.set(QStringLiteral("/stock_out"), QStringLiteral("StockManagementScreen"),
               [](const QVariant&) { return new StockManagementScreen(QStringLiteral("out")); });
    routes.set(QStringLiteral("/inventaire"), QStringLiteral("InventaireScreen"),
               [](const QVariant&) { return new InventaireScreen; });
    // Transfers between branches and customer returns.
    routes.set(QStringLiteral("/transfert_stock"), QStringLiteral("TransfertStockScreen"),
               [](const QVariant&) { return new TransfertStockScreen; });
    routes.set(QStringLiteral("/retours_clients"), QStringLiteral("RetourProduitScreen"),
               [](const QVariant&) { return new RetourProduitScreen; });
}

} // namespace kesoru
