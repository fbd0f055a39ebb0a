#include "screens/caisse/caisse_routes.h"

#include "app/routes.h"
#include "screens/caisse/depenses_screen.h"

namespace kesoru {

void registerCaisseRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/depenses"), QStringLiteral("DepensesScreen"),
               [](const QVariant&) { return new DepensesScreen; });
}

} // namespace kesoru
