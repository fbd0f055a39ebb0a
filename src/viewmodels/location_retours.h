#pragma once

#include "core/json.h"
#include "models/location_retour.h"
#include "viewmodels/location_reservations.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>
#include <vector>

namespace kesoru::location {

// One reserved item or hall being returned; numbers as decimals.
struct LigneRetour {
    Json reservationItemId;
    QString nom;
    double quantite = 0;
    double retournee = 0;
    double endommagee = 0;
    double manquante = 0;
    double frais = 0;
};

// The chosen reservation's detail: the deposit received and a line per reserved line, all
// returned in good order at first.
struct DetailRetour {
    double cautionPercue = 0;
    std::vector<LigneRetour> lignes;
};
DetailRetour lireDetailRetour(const Json& data);

// A return field: "," is the decimal point; what cannot be read is 0.
double lireChampRetour(const QString& text);
// A field's first text: the value with at least one decimal ("2.0", "0.0", "2.5").
QString champInitial(double value);

// How the fees settle against the deposit.
struct Reglement {
    double fraisTotal = 0;
    double net = 0;
    double aRembourser = 0; // the deposit left once the fees are taken
    double manque = 0;      // the fees the deposit does not cover
};
Reglement regler(double cautionPercue, const std::vector<LigneRetour>& lignes);
// "USD" when the reservation's `devise` is exactly "USD", else "CDF" (also without one).
QString deviseReservation(const Json& reservation);
// The chooser's entry: "R-12 - Awa Diallo (retour 14/03/2025)".
QString libelleReservationActive(const Json& reservation);

inline const QString kReservationRequise = QStringLiteral("Sélectionnez une réservation");
inline const QString kAucuneLigne = QStringLiteral("Aucune ligne à traiter");
inline const QString kConnexionRetour = QStringLiteral("Connexion requise pour enregistrer un retour");
// The first refusal of the lines, before the connection is tested; none when they may go.
std::optional<QString> verifierRetour(bool reservationChoisie, const std::vector<LigneRetour>& lignes);
// The return body, keys in the server's order.
Json corpsRetour(const Json& reservationId, const QString& notes, const QString& cautionMode,
                 const std::vector<LigneRetour>& lignes);

// The return through `op`, after the probe (offline: `kConnexionRetour`). A lost reply is settled
// by the branch's returns read back: a return of `reservation` the mirror did not hold at the
// press, dated from the press on, is this one (its record the receipt's); none while the server
// still lists the reservation as active means it was not recorded; none once it lists it no more
// cannot be told.
QCoro::Task<OperationResult> enregistrerRetour(ServerOperation& op, Json body, Json reservation, int64_t succursaleId,
                                               int64_t companyId);

// ---- The history
std::vector<LocationRetour> filtrerRetours(const std::vector<LocationRetour>& all, const std::optional<Periode>& periode);

} // namespace kesoru::location
