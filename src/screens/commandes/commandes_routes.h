#pragma once

namespace kesoru {

class RouteTable;

// Puts the orders and deliveries screens on their routes.
void registerCommandesRoutes(RouteTable& routes);

} // namespace kesoru
