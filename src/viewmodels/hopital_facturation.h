#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/status_tone.h"
#include "documents/hopital_reports.h"
#include "models/facture_ligne.h"
#include "models/facture_paiement.h"
#include "models/facture_patient.h"
#include "models/hopital_chambre.h"
#include "models/hopital_service.h"
#include "models/hospitalisation.h"
#include "models/patient.h"
#include "viewmodels/hopital_frame.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {
class ClientsStore;
class HospitalCareStore;
class HospitalStore;
}

// Patient invoices: the billing desk's list, the invoice form's calculator, the payment and the
// period views of the invoices.
namespace kesoru::hopital {

// ---- the list

Factures chargerFactures(const Session& s, const HospitalCareStore& care, const HospitalStore& store);
// By invoice date (text), the latest first.
std::vector<FacturePatient> facturesAffichees(std::vector<FacturePatient> factures);

// "FACT-3 · 5000.00 CDF · Reste: 2000.00 · Partielle".
QString detailsFacture(const FacturePatient& f);

// ---- the form

// An amount as typed, to the cent ("," read as "."; what does not read is 0).
double lireMontantCents(const QString& text);
double auCent(double value);

// The company's dollar rate, none when the row or the value is missing.
std::optional<double> tauxUsd(const std::optional<Json>& company);
inline constexpr double kTauxParDefaut = 2800;
// From one currency to the other at the rate (2800 without one); x ÷ rate only above 0.
double convertir(const QString& from, const QString& to, double x, std::optional<double> taux);

std::vector<std::pair<QString, QString>> typesLigne(); // (type, label), "consultation" first
struct LigneSaisie {
    QString type = QStringLiteral("consultation");
    QString libelle;
    QString montant; // as typed
};
struct Totaux {
    double brut = 0;      // every line as read
    double assurance = 0; // within [0, brut]
    double patient = 0;
};
Totaux totaux(const std::vector<LigneSaisie>& lignes, double assurance);
Totaux totaux(const std::vector<LigneSaisie>& lignes, const QString& assurance); // as typed
// The lines whose amount reads above 0 rewritten in the new currency with 2 decimals.
void changerDevise(std::vector<LigneSaisie>& lignes, const QString& ancienne, const QString& nouvelle,
                   std::optional<double> taux);

struct SejourDetecte {
    Hospitalisation sejour;
    std::optional<HopitalService> service;
    std::optional<HopitalChambre> chambre;
    int jours = 1;
    double totalChambre = 0;
};
// Whole 24-hour periods from the entry to now, at least 1; an unreadable entry counts from now.
int joursDeSejour(const QString& dateEntree, const DateTime& now);
std::optional<SejourDetecte> detecterSejour(const Patient& patient, const Session& s, const HospitalCareStore& care,
                                            const std::vector<HopitalService>& services,
                                            const std::vector<HopitalChambre>& chambres);
// "Service : Maternité — 25.00 USD" (empty without the service).
QString texteServiceSejour(const SejourDetecte& d);
// "Chambre 12 : 2 jour(s) × 25.00 USD = 50.00 USD" (empty without the room).
QString texteChambreSejour(const SejourDetecte& d);
std::vector<LigneSaisie> fraisSejour(const SejourDetecte& d, const QString& devise, std::optional<double> taux);

struct VentesNonSoldees {
    double resteCdf = 0;
    double resteUsd = 0;
    int64_t nb = 0;
};
// Links the patient to his commerce client (once), then reads the client's unpaid sales; none
// without any.
std::optional<VentesNonSoldees> detecterVentes(Patient& patient, const Session& s, const HospitalStore& store,
                                               const ClientsStore& clients);
// "2 vente(s) non soldée(s) : 15000 FC".
QString texteVentes(const VentesNonSoldees& v);
// The "medicament" line of the balance in the invoice currency; none when it comes to 0.
std::optional<LigneSaisie> ligneVentes(const VentesNonSoldees& v, const QString& devise, std::optional<double> taux);
LigneSaisie ligneService(const HopitalService& sv, const QString& devise, std::optional<double> taux);

struct NouvelleFacture {
    std::optional<QString> refus;   // orange, nothing written
    std::optional<QString> session; // red, nothing written
    FacturePatient facture;         // with its id once written
};
// `saisie`: the form's columns as typed (its patient none when his id is 0, its insurance read
// by `lireMontantCents`). The invoice and its retained lines (a libellé and an amount above 0),
// in `saisie`'s currency, in one transaction.
NouvelleFacture enregistrerFacture(const FacturePatient& saisie, const std::vector<LigneSaisie>& lignes,
                                   const Session& s, const HospitalCareStore& care);
inline const QString kChoisirPatient = QStringLiteral("Choisissez un patient");
inline const QString kLigneRequise = QStringLiteral("Au moins une ligne de prestation est requise");

// ---- the payment

// The proposed amount: the remainder with 2 decimals when above 0, else empty.
QString montantPropose(const FacturePatient& f);

struct Paiement {
    std::optional<QString> refus;   // orange "Montant invalide"
    std::optional<QString> session; // red
    FacturePatient facture;         // as stored afterwards
    FacturePaiement paiement;
    double regleVentes = 0;
};
// `saisie`: the form's columns as typed (its amount read by `lireMontantCents`). The payment in
// the invoice's currency with its invoice and the settlement of the sales, all or nothing (a
// failure throws).
Paiement encaisser(const FacturePatient& facture, const Patient& patient, const FacturePaiement& saisie,
                   const Session& s, const HospitalCareStore& care, std::optional<double> taux);
inline const QString kMontantInvalide = QStringLiteral("Montant invalide");

// ---- the period views (invoice date within the days, both included)

// "2 facture(s) · Facturé : 5000.00 CDF + 10.00 USD · Payé : 0.00 CDF + 10.00 USD".
QString bandeHistorique(const std::vector<FacturePatient>& factures);
// "FACT-3 · 2025-03-07 · 5000.00 CDF · Payé 0.00".
QString detailsHistoriqueFacture(const FacturePatient& f);

} // namespace kesoru::hopital
