/*
 * Ties the four restaurant paths to the screens they open, in the route table that the caller
 * passes in.
 */
#include "screens/restaurant/restaurant_routes.h"

#include "screens/restaurant/caisse_restaurant_screen.h"
#include "screens/restaurant/cuisine_screen.h"
#include "screens/restaurant/serveurs_screen.h"
#include "screens/restaurant/tables_restaurant_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerRestaurantRoutes(RouteTable& routes) {
    // For the kitchen, waiters and tables screens, the second string is also the objectName they
    // hand to their base class.
    routes.put<CaisseRestaurantScreen>("/caisse_restaurant", "CaisseRestaurantScreen");
    routes.put<CuisineScreen>("/restaurant_cuisine", "CuisineScreen");
    routes.put<ServeursScreen>("/restaurant_serveurs", "ServeursScreen");
    routes.put<TablesRestaurantScreen>("/restaurant_tables", "TablesRestaurantScreen");
}

} // namespace kesoru
