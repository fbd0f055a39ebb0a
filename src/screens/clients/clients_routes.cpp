#include "screens/clients/clients_routes.h"

#include "app/routes.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "screens/clients/retrait_client_screen.h"

namespace kesoru {

void registerClientsRoutes(RouteTable& routes) {
    routes.set(QStringLiteral("/echange_contrevaleur"), QStringLiteral("EchangeContrevaleurScreen"),
               [](const QVariant&) { return new EchangeContrevaleurScreen; });
    routes.set(QStringLiteral("/cumul_clients"), QStringLiteral("CumulClientsScreen"),
               [](const QVariant&) { return new CumulClientsScreen; });
    routes.set(QStringLiteral("/depositeurs"), QStringLiteral("DepositeursScreen"),
               [](const QVariant&) { return new DepositeursScreen; });
    routes.set(QStringLiteral("/retrait_client"), QStringLiteral("RetraitClientScreen"),
               [](const QVariant&) { return new RetraitClientScreen; });
}

} // namespace kesoru
