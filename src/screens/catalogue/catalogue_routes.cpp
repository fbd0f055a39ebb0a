#include "screens/catalogue/catalogue_routes.h"

#include "app/routes.h"
#include "screens/production/production_routes.h"

namespace kesoru {

void registerCatalogueRoutes(RouteTable& routes) {
    registerProductionRoutes(routes);
}

} // namespace kesoru
