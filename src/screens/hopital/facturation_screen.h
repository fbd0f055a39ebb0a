#pragma once

#include "models/facture_patient.h"
#include "screens/hopital/hopital_frame.h"
#include "documents/hopital_documents.h"
#include "viewmodels/hopital_facturation.h"

#include <QCoro/QCoroTask>

namespace kesoru {

class ReceiptViewerScreen;

// The on-screen invoice the receipt view shows: the company's header, the invoice's rows, its
// lines, its totals and its payments.
QWidget* buildFacturePreview(const DocumentFacture& document);

// "/hopital_facturation": the branch's patient invoices, the invoice form, the payment sheet
// with its ticket, the invoice as a document, and the period history and report.
class HopitalFacturationScreen : public HopitalList<FacturePatient> {
    Q_OBJECT
public:
    explicit HopitalFacturationScreen(QWidget* parent = nullptr);

    const hopital::Factures& donnees() const { return _donnees; }
    RecordFormSheet* openCreateForm();
    RecordFormSheet* openPaiementForm(const FacturePatient& facture);
    // Reads the invoice's lines, payments and the company, then pushes the receipt view.
    void openRecu(const FacturePatient& facture, std::optional<Patient> patientHint = std::nullopt);
    void openHistoriquePeriode();
    void genererRapportPeriode();
    QWidget* showHistorique(QDate from, QDate to);
    // The period report, laid out on the worker while the list shows its loading page.
    void rapport(QDate from, QDate to);

signals:
    // The receipt view pushed (tests wait for it).
    void recuOuvert(ReceiptViewerScreen* viewer);

private:
    void _recu(FacturePatient facture, Patient patient);
    void _apresPaiement(FacturePaiement paiement, FacturePatient facture, Patient patient);
    hopital::Factures _donnees;
};

} // namespace kesoru
