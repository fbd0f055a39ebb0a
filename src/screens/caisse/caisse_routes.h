#pragma once

namespace kesoru {

class RouteTable;

// Puts the cash and expenses screens on their routes.
void registerCaisseRoutes(RouteTable& routes);

} // namespace kesoru
