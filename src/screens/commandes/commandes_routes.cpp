/*
 * Binds the orders and deliveries paths to factories that build a new screen on each call and
 * ignore the route's argument.
 */
#include "screens/commandes/commandes_routes.h"

#include "screens/commandes/commandes_screen.h"
#include "screens/commandes/livraisons_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerCommandesRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/commandes"), QStringLiteral("CommandesScreen"), [](const QVariant&) { return new CommandesScreen; });
    routes.set(QStringLiteral("/livraisons"), QStringLiteral("LivraisonsScreen"), [](const QVariant&) { return new LivraisonsScreen; });
}

} // namespace kesoru
