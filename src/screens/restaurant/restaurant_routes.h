/*
 * Declares the call that adds the restaurant screens to a route table.
 */
#pragma once

namespace kesoru {

class RouteTable;

void registerRestaurantRoutes(RouteTable& routes);

} // namespace kesoru
