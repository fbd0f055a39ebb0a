#include "screens/hopital/hopital_routes.h"

#include "app/routes.h"
#include "screens/hopital/chambres_screen.h"
#include "screens/hopital/lits_screen.h"
#include "screens/hopital/patients_screen.h"
#include "screens/hopital/personnel_screen.h"
#include "screens/hopital/services_screen.h"

namespace kesoru {

namespace {
template <class Screen>
void put(RouteTable& routes, const char* route, const char* screen) {
    routes.set(QString::fromLatin1(route), QString::fromLatin1(screen), [](const QVariant&) { return new Screen; });
}
} // namespace

void registerHopitalRoutes(RouteTable& routes) {
    put<PatientsScreen>(routes, "/hopital_patients", "PatientsScreen");
    put<HopitalPersonnelScreen>(routes, "/hopital_personnel", "HopitalPersonnelScreen");
    put<HopitalServicesScreen>(routes, "/hopital_services", "HopitalServicesScreen");
    put<HopitalChambresScreen>(routes, "/hopital_chambres", "HopitalChambresScreen");
    put<HopitalLitsScreen>(routes, "/hopital_lits", "HopitalLitsScreen");
}

} // namespace kesoru
