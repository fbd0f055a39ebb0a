/*
 * Ties each address of the school module to the screen class that serves it. The header only
 * forward declares RouteTable, so the full type has to be included here for the put calls, as do
 * the screens named as template arguments.
 */
#include "screens/ecole/ecole_routes.h"

#include "screens/ecole/annees_scolaires_screen.h"
#include "screens/ecole/classes_screen.h"
#include "screens/ecole/eleves_screen.h"
#include "screens/ecole/enseignants_screen.h"
#include "screens/ecole/frais_screen.h"
#include "screens/ecole/historique_screen.h"
#include "screens/ecole/inscriptions_screen.h"
#include "screens/ecole/matieres_screen.h"
#include "screens/ecole/parents_screen.h"
#include "screens/ecole/rapport_caisse_screen.h"
#include "screens/ecole/reception_screen.h"
#include "screens/ecole/recouvrement_screen.h"
#include "screens/ecole/sections_options_screen.h"
#include "widgets/route_table.h"

namespace kesoru {

// Each entry gives a path, a class and that class's name as text. The compiler checks the class
// but not the two strings, so renaming a screen means changing its text too. The years, classes
// and pupils screens use this same text as their objectName, which is best kept in step.
void registerEcoleRoutes(RouteTable& routes) {
    routes.put<AnneesScolairesScreen>("/ecole_annees_scolaires", "AnneesScolairesScreen");
    routes.put<SectionsOptionsScreen>("/ecole_sections_options", "SectionsOptionsScreen");
    routes.put<ClassesScreen>("/ecole_classes", "ClassesScreen");
    routes.put<ElevesScreen>("/ecole_eleves", "ElevesScreen");
    routes.put<InscriptionsScreen>("/ecole_inscriptions", "InscriptionsScreen");
    routes.put<ParentsScreen>("/ecole_parents", "ParentsScreen");
    routes.put<EnseignantsScreen>("/ecole_enseignants", "EnseignantsScreen");
    routes.put<MatieresScreen>("/ecole_matieres", "MatieresScreen");
    routes.put<FraisScreen>("/ecole_frais", "FraisScreen");
    routes.put<RecouvrementScreen>("/ecole_recouvrement", "RecouvrementScreen");
    routes.put<ReceptionScreen>("/ecole_reception", "ReceptionScreen");
    // Every pupil's receipts of the last 30 days, not the day's.
    routes.put<HistoriqueScreen>("/ecole_historique", "HistoriqueScreen");
    routes.put<RapportCaisseScreen>("/ecole_rapport_caisse", "RapportCaisseScreen");
}

} // namespace kesoru
