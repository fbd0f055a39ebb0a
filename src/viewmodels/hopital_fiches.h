#pragma once

#include "documents/hopital_reports.h"
#include "models/fiche_consultation.h"
#include "models/patient.h"
#include "viewmodels/hopital_facturation.h"
#include "viewmodels/hopital_frame.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class AuthService;
class HospitalStore;
class Preferences;
}

// Consultation cards sold at reception: the list, the sale, the server's default price and the
// period views of the cards.
namespace kesoru::hopital {

// The cards come by purchase day (text), the latest first, as the store reads them.
Fiches chargerFiches(const Session& s, const HospitalStore& store);

struct StatutFiche {
    QString label;
    StatusTone ton;
};
// "En attente de consultation", "Utilisée", "Annulée"; another value as itself, grey.
StatutFiche statutFiche(const QString& statut);
// "FICHE-7 · 5000.00 CDF · En attente de consultation".
QString detailsFiche(const FicheConsultation& f);

// ---- the server's defaults

struct DefautsFiche {
    double prix = 0;
    QString devise = QStringLiteral("CDF");
};
inline const QString kPrixFicheKey = QStringLiteral("hopital_prix_fiche");
inline const QString kDeviseFicheKey = QStringLiteral("hopital_devise_fiche");
DefautsFiche lireDefautsFiche(const Preferences& prefs);
// The reply's `data` gives new defaults only with a JSON number `prix_defaut` and a non-null
// `devise_defaut`; anything else gives none.
std::optional<DefautsFiche> defautsDeReponse(const Json& data);
// GET hopital_fiches.php for the branch (20 s); the defaults it gives are stored and returned.
// Offline, no token or branch, any failure: none, silently, the stored ones stay.
QCoro::Task<std::optional<DefautsFiche>> rafraichirDefautsFiche(const AuthService& auth, Preferences& prefs);
// The amount field of a new sheet: the price with two decimals above 0, else empty.
QString montantInitial(const DefautsFiche& d);

// ---- the sale

struct Vente {
    std::optional<FicheConsultation> fiche; // the card stored
    std::optional<QString> refus;           // orange: nothing written
    std::optional<QString> session;         // red: nothing written
};
inline const QString kFicheSansImprimante = QStringLiteral("Fiche vendue - aucune imprimante Bluetooth configurée");
// `saisie`: the form's columns as typed, its patient none when his id is 0, an amount not read
// not a number or 0. A paid card of today for the patient. A failed insert throws.
Vente vendreFiche(const FicheConsultation& saisie, const Session& s, const HospitalStore& store);

// ---- the period views (purchase day within the days, both included)

// "2 fiche(s) · Total : 5000.00 CDF + 10.00 USD" (one amount per currency; "0.00" with none).
QString bandeFiches(const TotauxFiches& t);
// The history's line: "FICHE-7 · 2024-03-01 · 5000.00 CDF · En attente".
QString detailsHistoriqueFiche(const FicheConsultation& f);

} // namespace kesoru::hopital
