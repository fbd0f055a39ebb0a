#include "screens/commandes/commandes_routes.h"

#include "app/routes.h"

namespace kesoru {

void registerCommandesRoutes(RouteTable& routes) { (void)routes; }

} // namespace kesoru
