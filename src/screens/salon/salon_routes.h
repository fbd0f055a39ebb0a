#pragma once

namespace kesoru {

class RouteTable;

// Puts the salon screens (checkout, history, chairs, earnings, stylists, services) on their routes.
void registerSalonRoutes(RouteTable& routes);

} // namespace kesoru
