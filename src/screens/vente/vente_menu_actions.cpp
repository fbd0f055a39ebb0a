#include "screens/vente/vente_menu_actions.h"

#include "widgets/kesoru_screen.h"

namespace kesoru {

void choisirCaissier(KesoruScreen* screen) { (void)screen; }

void ouvrirRapportPeriode(KesoruScreen* screen) { (void)screen; }

void exporterVentes(KesoruScreen* screen) { (void)screen; }

void importerVentes(KesoruScreen* screen, std::function<void()> apresImport) {
    (void)screen;
    (void)apresImport;
}

} // namespace kesoru
