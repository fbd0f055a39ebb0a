/*
 * Binds the six customer account paths to their screens and gives the customers viewmodel its way
 * to refresh reservations. Registering builds no screen: each path gets a name and a factory, and
 * a screen exists once its factory is called. The viewmodel receives a plain function, set here
 * next to the routes.
 */
#include "screens/clients/clients_routes.h"

#include "screens/clients/clients_screen.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "screens/clients/fidelite_clients_screen.h"
#include "screens/clients/retrait_client_screen.h"
#include "services/sync/sync_service.h"
#include "viewmodels/clients_viewmodel.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerClientsRoutes(RouteTable& routes) {
    // After a debt payment the hotel's part of the debt is brought from the server.
    ClientsViewModel::setReservationsSync(&SyncService::syncReservationsOnly);
    // The factories leave their QVariant argument unused, so arguments passed with these paths
    // have no effect. Each call gives a new screen without a parent, which the caller has to place
    // and own.
    routes.set(QStringLiteral("/clients"), QStringLiteral("ClientsScreen"), [](const QVariant&) { return new ClientsScreen; });
    routes.set(QStringLiteral("/echange_contrevaleur"), QStringLiteral("EchangeContrevaleurScreen"),
               [](const QVariant&) { return new EchangeContrevaleurScreen; });
    routes.set(QStringLiteral("/fidelite_clients"), QStringLiteral("FideliteClientsScreen"),
               [](const QVariant&) { return new FideliteClientsScreen; });
    routes.set(QStringLiteral("/cumul_clients"), QStringLiteral("CumulClientsScreen"),
               [](const QVariant&) { return new CumulClientsScreen; });
    routes.set(QStringLiteral("/depositeurs"), QStringLiteral("DepositeursScreen"),
               [](const QVariant&) { return new DepositeursScreen; });
    routes.set(QStringLiteral("/retrait_client"), QStringLiteral("RetraitClientScreen"),
               [](const QVariant&) { return new RetraitClientScreen; });
}

} // namespace kesoru
