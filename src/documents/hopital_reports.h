#pragma once

#include "documents/hopital_documents.h"
#include "models/consultation.h"
#include "models/facture_patient.h"
#include "models/fiche_consultation.h"
#include "models/hopital_chambre.h"
#include "models/hopital_lit.h"
#include "models/hopital_personnel.h"
#include "models/hopital_service.h"
#include "models/hospitalisation.h"
#include "services/database/patient_nom.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// What the hospital desks load and their period reports print: the rows with the names they
// show, and the period views and totals of each desk.
namespace kesoru::hopital {

struct Fiches {
    std::vector<FicheConsultation> fiches;
    std::vector<PatientNom> patients; // names only

    // The patients by id, made by the load: thousands of cards name them.
    std::unordered_map<int64_t, size_t> indexPatients;
    void indexer();

    QString patientNom(int64_t id) const; // "Patient" when not loaded
};

struct Consultations {
    std::vector<Consultation> consultations;
    std::vector<PatientNom> patients; // names only
    std::vector<HopitalPersonnel> personnel; // every member, to name the doctors

    // The patients by id, made by the load: thousands of cards name them.
    std::unordered_map<int64_t, size_t> indexPatients;
    void indexer();

    QString patientNom(int64_t id) const; // "Patient" when not loaded
    // The member's full name; "Non assigné" for none or a member not loaded.
    QString medecinNom(const std::optional<int64_t>& id) const;
};

struct Sejours {
    std::vector<Hospitalisation> sejours; // newest entry first
    std::vector<PatientNom> patients; // names only
    std::vector<HopitalChambre> chambres;
    std::vector<HopitalLit> lits;
    std::vector<HopitalService> services;

    // The patients by id, made by the load: every stay's card names one.
    std::unordered_map<int64_t, size_t> indexPatients;
    void indexer();

    // "Patient" or "?" for an id no loaded row has.
    QString patientNom(int64_t id) const;
    QString serviceNom(int64_t id) const;
    QString chambreNumero(int64_t id) const;
    QString litNumero(int64_t id) const;
};

struct Factures {
    std::vector<FacturePatient> factures;
    std::vector<PatientNom> patients; // names only
    // By invoice: the server's message for a payment of it that it refused.
    std::unordered_map<int64_t, QString> refus;

    // The patients by id, made by the load: every invoice row names one.
    std::unordered_map<int64_t, size_t> indexPatients;
    void indexer();

    QString patientNom(int64_t id) const; // "Patient" when not loaded
};

// ---- the cards (purchase day within the days, both included)

std::vector<FicheConsultation> fichesDePeriode(const std::vector<FicheConsultation>& fiches, QDate from, QDate to,
                                               bool plusRecentesDabord);
// Cancelled cards left out of every total and counted apart; keys in the order first met.
struct TotauxFiches {
    struct ParDevise {
        QString devise;
        int nombre = 0;
        double montant = 0;
    };
    std::vector<ParDevise> parDevise;
    std::vector<std::pair<QString, double>> parMode; // "Espèces (CDF)"
    int annulees = 0;
    int nombre() const;
};
TotauxFiches totauxFiches(const std::vector<FicheConsultation>& fiches);
// The report's status: "En attente", "Utilisee", else "Annulee".
QString statutRapportFiche(const QString& statut);

// ---- the consultations (consultation day within the days, both included)

std::vector<Consultation> consultationsDePeriode(const std::vector<Consultation>& consultations, QDate from, QDate to,
                                                 bool plusRecentesDabord);
// The count per doctor's name, in the order first met.
std::vector<std::pair<QString, int>> parMedecin(const Consultations& d, const std::vector<Consultation>& consultations);
// The number, or "CONS-" + the local id.
QString numeroConsultation(const Consultation& c);

// ---- the stays (entry date within the days, both included)

std::vector<Hospitalisation> sejoursDePeriode(const std::vector<Hospitalisation>& sejours, QDate from, QDate to,
                                              bool plusRecentsDabord);
struct ComptesSejours {
    std::vector<std::pair<QString, int>> parService; // by name, in the order first met
    int enCours = 0;
    int sorties = 0;
    int total() const { return enCours + sorties; }
};
ComptesSejours compterSejours(const Sejours& d, const std::vector<Hospitalisation>& sejours);
// "Total : 3 hospitalisation(s) - 1 en cours, 2 sortie(s)".
QString totalSejours(const ComptesSejours& c);
// The stay's number, or "HOSP-" + its local id.
QString numeroSejour(const Hospitalisation& h);

// ---- the invoices (invoice date within the days, both included)

std::vector<FacturePatient> facturesDePeriode(const std::vector<FacturePatient>& factures, QDate from, QDate to,
                                              bool plusRecentesDabord);
struct TotalDevise {
    QString devise;
    double total = 0; // the patients' shares
    double paye = 0;
    double reste = 0;
};
// One per currency, in the order each first occurs.
std::vector<TotalDevise> totauxParDevise(const std::vector<FacturePatient>& factures);

} // namespace kesoru::hopital

namespace kesoru {

// The period reports of the hospital desks: A4, 2 cm margins, as many pages as they need, laid out
// on the worker threads (services/database/worker_read.h).

// The stays entered in the period: the totals, the count per service name, then one row per
// stay, oldest entry first.
QCoro::Task<QByteArray> rapportHospitalisationsPdf(hopital::Sejours donnees, QDate from, QDate to, CompanyHeader entete);
// The invoices of the period: one row per currency in the order of first occurrence, then one
// row per invoice, earliest first.
QCoro::Task<QByteArray> rapportFacturationPdf(hopital::Factures donnees, QDate from, QDate to, CompanyHeader entete);

// The cards bought in the period: per currency and per mode (cancelled ones apart), then one
// row per card, oldest first.
QCoro::Task<QByteArray> rapportFichesPdf(hopital::Fiches donnees, QDate from, QDate to, CompanyHeader entete);
// The consultations of the period: the count per doctor, then one row per consultation, oldest first.
QCoro::Task<QByteArray> rapportConsultationsPdf(hopital::Consultations donnees, QDate from, QDate to, CompanyHeader entete);

QString nomRapportFiches(QDate from, QDate to);
QString nomRapportConsultations(QDate from, QDate to);
QString nomRapportHospitalisations(QDate from, QDate to);
QString nomRapportFacturation(QDate from, QDate to);

} // namespace kesoru
