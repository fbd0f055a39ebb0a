#include "screens/vente/vente_routes.h"

#include "app/routes.h"

namespace kesoru {

void registerVenteRoutes(RouteTable& routes) { (void)routes; }

} // namespace kesoru
