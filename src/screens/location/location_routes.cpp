/*
 * Binds the five rental screen classes to their paths in the caller's RouteTable, giving for each
 * the path and the class name again as text, a pair that matches on every line here and so has to
 * be edited in two places.
 */
#include "screens/location/location_routes.h"

#include "screens/location/location_categories_screen.h"
#include "screens/location/location_materiel_screen.h"
#include "screens/location/location_reservations_screen.h"
#include "screens/location/location_retours_screen.h"
#include "screens/location/location_salles_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerLocationRoutes(RouteTable& routes) {
    routes.put<LocationCategoriesScreen>("/location_categories", "LocationCategoriesScreen");
    routes.put<LocationMaterielScreen>("/location_materiel", "LocationMaterielScreen");
    routes.put<LocationSallesScreen>("/location_salles", "LocationSallesScreen");
    routes.put<LocationReservationsScreen>("/location_reservations", "LocationReservationsScreen");
    routes.put<LocationRetoursScreen>("/location_retours", "LocationRetoursScreen");
}

} // namespace kesoru
