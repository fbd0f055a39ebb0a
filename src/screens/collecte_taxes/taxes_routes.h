#pragma once

namespace kesoru {

class RouteTable;

// Puts the tax collection screens (desk, taxpayers, reconciliation, tariffs) on their routes.
void registerTaxesRoutes(RouteTable& routes);

} // namespace kesoru
