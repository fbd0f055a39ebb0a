#include "screens/catalogue/catalogue_routes.h"

#include "app/routes.h"
#include "screens/catalogue/retour_produit_screen.h"
#include "screens/catalogue/transfert_stock_screen.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/transfert_stock"), QStringLiteral("TransfertStockScreen"),
               [](const QVariant&) { return new TransfertStockScreen; });
    routes.set(QStringLiteral("/retours_clients"), QStringLiteral("RetourProduitScreen"),
               [](const QVariant&) { return new RetourProduitScreen; });
}

} // namespace kesoru
