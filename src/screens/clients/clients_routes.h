#pragma once

namespace kesoru {

class RouteTable;

// Puts the customer accounts (customers, vouchers, exchanges, loyalty, rebates, consignors) screens on their routes.
void registerClientsRoutes(RouteTable& routes);

} // namespace kesoru
