#pragma once

#include <functional>

namespace kesoru {

class KesoruScreen;

// The sale screen's menu entries that lead away from the sale in progress. Each tells its outcome
// by opening a screen or by a snack bar, only while `screen` is still mounted; the cart is left
// as it is.

// "Voir par caissier" (administrators): picks one synchronised user and opens that user's sales.
void choisirCaissier(KesoruScreen* screen);
// "Rapport de ventes": picks a period and opens the sales report of it.
void ouvrirRapportPeriode(KesoruScreen* screen);
// "Exporter les ventes": the company's sales to a JSON file in the documents folder.
void exporterVentes(KesoruScreen* screen);
// "Importer les ventes": reads such a file back; `apresImport` runs after a successful import
// (the sale screen reloads its products).
void importerVentes(KesoruScreen* screen, std::function<void()> apresImport);

} // namespace kesoru
