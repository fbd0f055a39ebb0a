#pragma once

namespace kesoru {

class RouteTable;

// Puts the point-of-sale and sales back-office screens on their routes.
void registerVenteRoutes(RouteTable& routes);

} // namespace kesoru
