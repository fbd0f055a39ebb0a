#pragma once

#include "core/status_tone.h"
#include "models/consultation.h"
#include "models/facture_ligne.h"
#include "models/facture_paiement.h"
#include "models/facture_patient.h"
#include "models/fiche_consultation.h"
#include "models/patient.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru {

class PdfFlow;
struct PdfTheme;
namespace escpos {
class Generator;
}

// What the hospital desks show as their documents print it.
namespace hopital {

// A date text is within the days [from, to] when its first ten characters, yyyy-MM-dd, are.
bool dansPeriode(const QString& date, QDate from, QDate to);
// "12.50 CDF".
QString montant(double value, const QString& devise);

// The position of each patient of a loaded list by his id (the first one of an id).
template <class P>
std::unordered_map<int64_t, size_t> indexParId(const std::vector<P>& patients) {
    std::unordered_map<int64_t, size_t> index;
    index.reserve(patients.size());
    for (size_t i = 0; i < patients.size(); ++i) index.try_emplace(patients[i].id, i);
    return index;
}

// The patient of that id: through the index when the load made one, else by a look along the list.
template <class P, class Index>
const P* trouverPatient(const std::vector<P>& patients, const Index& index, int64_t id) {
    if (!index.empty()) {
        const auto it = index.find(id);
        return it == index.end() ? nullptr : &patients[it->second];
    }
    for (const P& p : patients)
        if (p.id == id) return &p;
    return nullptr;
}

struct StatutFacture {
    QString label;
    StatusTone ton;
};
StatutFacture statutFacture(const QString& statut); // the raw value, grey, when unknown
double reste(const FacturePatient& f);                 // montant_patient - montant_paye

std::vector<std::pair<QString, QString>> modesPaiement(); // (code, label), "cash" first
QString libelleMode(const QString& code);                 // as stored when unknown

enum class TypeDemande { Analyse, Examen };
// The request as both desks show it.
struct Demande {
    int64_t id = 0;
    std::optional<QString> numero;
    int64_t patientId = 0;
    std::optional<int64_t> medecinId;
    QString type;
    std::optional<double> prix;
    QString devise;
    QString dateDemande;
    QString statut;
    std::optional<QString> texte; // the result or the report
    int64_t isSynced = 0;
};
// "En attente" without a number.
QString numeroDemande(const Demande& d);
// What a request's document calls things; the desks' forms use the same words.
struct MotsDemande {
    QString champTexte;  // "Résultat"
    QString libelleType; // "Type d'analyse"
    QString titrePdf;    // "RÉSULTAT D'ANALYSE N° "
};
const MotsDemande& motsDemande(TypeDemande type);

// The label/value row of the hospital A4 documents: the label at the start in 11-point regular,
// the value at the end in 11-point bold, 2 points above and below.
void pdfKv(PdfFlow& flow, const PdfTheme& theme, const QString& label, const QString& value);

} // namespace hopital

// One summary row of an invoice document.
struct LigneResume {
    QString label;
    QString value;
    bool bold = false;
    StatusTone ton = StatusTone::Neutral;
};
// "Total", "Pris en charge assurance" (above 0 only), "À charge du patient", "Payé", "Reste à
// payer" (red above 0.009, else green), "Statut"; labels without their colon.
std::vector<LigneResume> resumeFacture(const FacturePatient& f);

// Everything an invoice document shows.
struct DocumentFacture {
    FacturePatient facture;
    Patient patient;
    std::vector<FactureLigne> lignes;
    std::vector<FacturePaiement> paiements; // newest first
    CompanyHeader entete;
};
// The A4 invoice; its tables go on over further pages as they need.
QCoro::Task<QByteArray> buildFacturePdfBytes(DocumentFacture document);
// "facture_" + the number made safe for a file name + ".pdf".
QString nomFichierFacture(const FacturePatient& f);

// The hospital tickets' header: the logo (at most 130 dots wide, then 90 high), the name in bold
// double size, the address, "Tel: " + phone, each legal line on its own, centred, no accents.
QByteArray hopitalTicketHeader(escpos::Generator& generator, const CompanyHeader& header);
// The 58 mm payment ticket.
QByteArray buildPaiementTicketBytes(const FacturePaiement& paiement, const FacturePatient& facture, const Patient& patient,
                                    const CompanyHeader& entete, const std::optional<QString>& caissier);

// The centred header of the hospital A4 documents: logo 50 high, name in 18 bold, address 10,
// "Tel: " + phone 10 (when `telephone`), legal lines in 8, all sanitised.
void hopitalPdfHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header, bool telephone);
// A table with cell borders and a bold heading row, one block per row so that it goes on over
// further pages.
void hopitalPdfTable(PdfFlow& flow, const PdfTheme& theme, const std::vector<qreal>& weights, const QStringList& heading,
                     const std::vector<QStringList>& rows);

// ---- the reception's documents

// The 58 mm card ticket. Its number always reads "(provisoire)": it is printed at the sale.
QByteArray buildFicheTicketBytes(const FicheConsultation& fiche, const Patient& patient, const CompanyHeader& entete,
                                 const std::optional<QString>& caissier);
// The A4 card: neither its status nor its synchronisation.
QCoro::Task<QByteArray> buildFichePdfBytes(FicheConsultation fiche, Patient patient, CompanyHeader entete);
// "fiche_" + the number made safe for a file name + ".pdf".
QString nomFichierFiche(const FicheConsultation& f);

// The consultation sheet; a long text goes on over further pages.
struct DocumentConsultation {
    Consultation consultation;
    Patient patient;
    QString medecin;
    CompanyHeader entete;
};
QCoro::Task<QByteArray> buildConsultationPdfBytes(DocumentConsultation doc);
// The vital signs taken, in their order: "Poids: … kg", "Taille: … cm", "Tension: …",
// "Température: …", "Pouls: …".
QStringList signesVitaux(const Consultation& c);
// "consultation_" + the number (the local id without one) + ".pdf".
QString nomFichierConsultation(const Consultation& c);

// The result of an analysis or the report of an examination; a long text goes on over further pages.
struct DocumentDemande {
    hopital::TypeDemande type = hopital::TypeDemande::Analyse;
    hopital::Demande demande;
    Patient patient;
    QString medecin; // empty: no row
    CompanyHeader entete;
};
QCoro::Task<QByteArray> buildDemandePdfBytes(DocumentDemande doc);

// ---- the hospital tickets on the saved printer

// Bluetooth on and a printer saved: what the desks warn about when missing.
QCoro::Task<bool> imprimanteHopitalPrete();
// The ticket made from the company's header and sent to the saved printer, without a word:
// nothing is written when there is none, and no failure reaches the user.
using HopitalTicket = std::function<QByteArray(const CompanyHeader&)>;
QCoro::Task<void> imprimerTicketHopital(HopitalTicket build, std::optional<int64_t> companyId);

} // namespace kesoru
