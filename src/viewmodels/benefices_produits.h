#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/user.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

namespace benefices {

inline constexpr double kTauxDefaut = 2800;

// One product of the period, its figures in francs as the sale lines store them.
struct ProduitBenefice {
    int64_t productId = 0;
    QString productName;
    int64_t currencyId = 2;
    double quantiteVendue = 0;
    double totalVente = 0;
    double totalBenefice = 0;
    double prixAchatMoyen = 0;
    double prixVenteMoyen = 0;

    bool isUsd() const { return currencyId == 1; }
};

struct Totaux {
    double venteFc = 0;
    double beneficeFc = 0;
    double venteUsd = 0; // in dollars
    double beneficeUsd = 0;
    bool hasUsd = false;
};

// Only the administrators see purchase prices and margins.
bool isAdmin(const std::optional<User>& user);
// The company's `usd_rate` when it is a number above 0, else `previous`.
double tauxOf(const std::optional<Json>& company, double previous);
// A dollar row's figure in dollars (unchanged when the rate is not above 0); a franc row's as is.
double versDeviseNative(const ProduitBenefice& row, double taux, double amount);
Totaux totaux(const std::vector<ProduitBenefice>& rows, double taux);

// The company's products sold from `debut` to `fin` (the query widens the end by a day), all
// branches, largest profit first. Throws on a database error.
std::vector<ProduitBenefice> charger(DatabaseService& db, int64_t companyId, const DateTime& debut, const DateTime& fin);

// A figure of a row in its currency: "100.00 $", "1500 FC".
QString montant(const ProduitBenefice& row, double taux, double amount);
// "2 vendu(s)" for 2.5: the fraction dropped.
QString vendus(double quantite);
// A loss, judged on the profit as written (-0.004 $ shows "0.00 $": no loss).
bool enPerte(const ProduitBenefice& row, double taux);

} // namespace benefices
} // namespace kesoru
