#include "screens/restaurant/restaurant_routes.h"

#include "app/routes.h"
#include "screens/restaurant/caisse_restaurant_screen.h"

namespace kesoru {

void registerRestaurantRoutes(RouteTable& routes) {
    routes.put<CaisseRestaurantScreen>("/caisse_restaurant", "CaisseRestaurantScreen");
}

} // namespace kesoru
