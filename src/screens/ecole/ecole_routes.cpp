#include "screens/ecole/ecole_routes.h"

#include "app/routes.h"
#include "screens/ecole/annees_scolaires_screen.h"
#include "screens/ecole/classes_screen.h"
#include "screens/ecole/eleves_screen.h"
#include "screens/ecole/enseignants_screen.h"
#include "screens/ecole/frais_screen.h"
#include "screens/ecole/inscriptions_screen.h"
#include "screens/ecole/matieres_screen.h"
#include "screens/ecole/parents_screen.h"
#include "screens/ecole/recouvrement_screen.h"
#include "screens/ecole/sections_options_screen.h"

namespace kesoru {

namespace {
template <class Screen>
void put(RouteTable& routes, const char* route, const char* screen) {
    routes.set(QString::fromLatin1(route), QString::fromLatin1(screen), [](const QVariant&) { return new Screen; });
}
} // namespace

void registerEcoleRoutes(RouteTable& routes) {
    put<AnneesScolairesScreen>(routes, "/ecole_annees_scolaires", "AnneesScolairesScreen");
    put<SectionsOptionsScreen>(routes, "/ecole_sections_options", "SectionsOptionsScreen");
    put<ClassesScreen>(routes, "/ecole_classes", "ClassesScreen");
    put<ElevesScreen>(routes, "/ecole_eleves", "ElevesScreen");
    put<InscriptionsScreen>(routes, "/ecole_inscriptions", "InscriptionsScreen");
    put<ParentsScreen>(routes, "/ecole_parents", "ParentsScreen");
    put<EnseignantsScreen>(routes, "/ecole_enseignants", "EnseignantsScreen");
    put<MatieresScreen>(routes, "/ecole_matieres", "MatieresScreen");
    put<FraisScreen>(routes, "/ecole_frais", "FraisScreen");
    put<RecouvrementScreen>(routes, "/ecole_recouvrement", "RecouvrementScreen");
}

} // namespace kesoru
