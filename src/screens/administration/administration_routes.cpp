#include "screens/administration/administration_routes.h"

#include "app/routes.h"

namespace kesoru {

void registerAdministrationRoutes(RouteTable& routes) {
    (void)routes;
}

} // namespace kesoru
