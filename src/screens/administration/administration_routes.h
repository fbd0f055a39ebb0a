#pragma once

namespace kesoru {

class RouteTable;

// Puts the administration screens (company settings, users, branches) on their routes.
void registerAdministrationRoutes(RouteTable& routes);

} // namespace kesoru
