#include "screens/catalogue/catalogue_routes.h"

#include "app/routes.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) { (void)routes; }

} // namespace kesoru
