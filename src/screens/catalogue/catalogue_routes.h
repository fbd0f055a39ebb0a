#pragma once

namespace kesoru {

class RouteTable;

// Puts the catalogue, stock, production, transfers and returns screens on their routes.
void registerCatalogueRoutes(RouteTable& routes);

} // namespace kesoru
