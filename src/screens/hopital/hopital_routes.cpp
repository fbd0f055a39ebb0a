/*
 * Fills the route table it is given with the hospital paths, tying each to a screen type and a
 * name. The type is a template argument, which is why the screens' headers are included here and
 * not in the header of this function.
 */
#include "screens/hopital/hopital_routes.h"

#include "screens/hopital/chambres_screen.h"
#include "screens/hopital/consultations_screen.h"
#include "screens/hopital/demandes_screen.h"
#include "screens/hopital/facturation_screen.h"
#include "screens/hopital/fiches_screen.h"
#include "screens/hopital/hospitalisations_screen.h"
#include "screens/hopital/lits_screen.h"
#include "screens/hopital/patients_screen.h"
#include "screens/hopital/personnel_screen.h"
#include "screens/hopital/services_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

void registerHopitalRoutes(RouteTable& routes) {
    routes.put<PatientsScreen>("/hopital_patients", "PatientsScreen");
    routes.put<HopitalPersonnelScreen>("/hopital_personnel", "HopitalPersonnelScreen");
    routes.put<HopitalServicesScreen>("/hopital_services", "HopitalServicesScreen");
    routes.put<HopitalChambresScreen>("/hopital_chambres", "HopitalChambresScreen");
    routes.put<HopitalLitsScreen>("/hopital_lits", "HopitalLitsScreen");
    routes.put<HopitalHospitalisationsScreen>("/hopital_hospitalisations", "HopitalHospitalisationsScreen");
    routes.put<HopitalFichesScreen>("/hopital_fiches", "HopitalFichesScreen");
    routes.put<HopitalConsultationsScreen>("/hopital_consultations", "HopitalConsultationsScreen");
    // No included header is named after the laboratory and imaging screens; their types arrive
    // through one of those above, so an include that looks unused may be needed here.
    routes.put<HopitalLaboratoireScreen>("/hopital_laboratoire", "HopitalLaboratoireScreen");
    routes.put<HopitalImagerieScreen>("/hopital_imagerie", "HopitalImagerieScreen");
    routes.put<HopitalFacturationScreen>("/hopital_facturation", "HopitalFacturationScreen");
}

} // namespace kesoru
