/*
 * Binds each salon path to its screen class, with the class name given again as a string. The
 * screen headers are included here alone, so code that calls registerSalonRoutes needs only the
 * forward declaration of RouteTable and none of the screens.
 */
#include "screens/salon/salon_routes.h"

#include "screens/salon/coiffage_screen.h"
#include "screens/salon/coiffeurs_screen.h"
#include "screens/salon/historique_coiffage_screen.h"
#include "screens/salon/revenu_coiffure_screen.h"
#include "screens/salon/services_coiffure_screen.h"
#include "screens/salon/tables_coiffeur_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerSalonRoutes(RouteTable& routes) {
    routes.put<CoiffageScreen>("/coiffage", "CoiffageScreen");
    routes.put<HistoriqueCoiffageScreen>("/historique_coiffage", "HistoriqueCoiffageScreen");
    routes.put<TablesCoiffeurScreen>("/tables_coiffeur", "TablesCoiffeurScreen");
    routes.put<RevenuCoiffureScreen>("/revenu_coiffure", "RevenuCoiffureScreen");
    routes.put<CoiffeursScreen>("/coiffeurs", "CoiffeursScreen");
    routes.put<ServicesCoiffureScreen>("/services_coiffure", "ServicesCoiffureScreen");
}

} // namespace kesoru
