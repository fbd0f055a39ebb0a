#include "screens/clients/clients_routes.h"

#include "app/routes.h"

namespace kesoru {

void registerClientsRoutes(RouteTable& routes) { (void)routes; }

} // namespace kesoru
