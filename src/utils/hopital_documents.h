#pragma once

#include "models/facture_ligne.h"
#include "models/facture_paiement.h"
#include "models/facture_patient.h"
#include "models/patient.h"
#include "utils/company_header.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kesoru {

class PdfFlow;
struct PdfTheme;
namespace escpos {
class Generator;
}

// One summary row of an invoice document.
struct LigneResume {
    enum class Ton { Normal, Rouge, Vert };
    QString label;
    QString value;
    bool bold = false;
    Ton ton = Ton::Normal;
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

} // namespace kesoru
