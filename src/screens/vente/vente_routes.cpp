#include "screens/vente/vente_routes.h"

#include "app/routes.h"
#include "screens/vente/vente_screen.h"

namespace kesoru {

void registerVenteRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/vente"), QStringLiteral("VenteScreen"), [](const QVariant&) { return new VenteScreen; });
}

} // namespace kesoru
