#pragma once

namespace kesoru {

class RouteTable;

// Puts the bakery production screen on its route.
void registerProductionRoutes(RouteTable& routes);

} // namespace kesoru
