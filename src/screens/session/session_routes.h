#pragma once

namespace kesoru {

class RouteTable;

// Puts the session screens on their routes: "/", "/login", "/switch_succursale", "/manuel".
void registerSessionRoutes(RouteTable& routes);

} // namespace kesoru
