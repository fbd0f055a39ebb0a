#pragma once

namespace kesoru {

class RouteTable;

// Puts the rental screens (reservations, returns, categories, equipment, halls) on their routes.
void registerLocationRoutes(RouteTable& routes);

} // namespace kesoru
