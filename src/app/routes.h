#pragma once

#include "widgets/route_table.h"

namespace kesoru {

// Every route of the application, each to its screen or, until that lands, a placeholder.
RouteTable standardRoutes();

} // namespace kesoru
