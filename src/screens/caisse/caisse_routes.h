#pragma once

namespace kesoru {

class RouteTable;

// Puts the cash desk screens on their routes.
void registerCaisseRoutes(RouteTable& routes);

} // namespace kesoru
