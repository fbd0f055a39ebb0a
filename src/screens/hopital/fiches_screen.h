#pragma once

#include "models/fiche_consultation.h"
#include "screens/hopital/hopital_frame.h"
#include "documents/hopital_documents.h"
#include "viewmodels/hopital_fiches.h"

#include <QCoro/QCoroTask>

namespace kesoru {

class ReceiptViewerScreen;

// The on-screen card the receipt view shows.
QWidget* buildFichePreview(const FicheConsultation& fiche, const Patient& patient, const CompanyHeader& entete);

// "/hopital_fiches": the branch's consultation cards, the sale sheet with its ticket, the card
// as a document, the server's default price, and the period history and report.
class HopitalFichesScreen : public HopitalList<FicheConsultation> {
    Q_OBJECT
public:
    explicit HopitalFichesScreen(QWidget* parent = nullptr);

    // The names the cards show; the cards themselves are the list's rows.
    const hopital::Fiches& donnees() const { return _donnees; }
    // The cards shown with their names: what the history and the report read.
    hopital::Fiches donneesDeLaListe() const;
    const hopital::DefautsFiche& defauts() const { return _defauts; }
    RecordFormSheet* openVenteForm();
    void openRecu(const FicheConsultation& fiche, std::optional<Patient> patientHint = std::nullopt);
    void openHistoriquePeriode();
    void genererRapportPeriode();
    QWidget* showHistorique(QDate from, QDate to);
    void rapport(QDate from, QDate to);
    // The server's defaults read again (the screen does it at each load).
    void rafraichirDefauts();

signals:
    void recuOuvert(ReceiptViewerScreen* viewer);
    void defautsRafraichis();

private:
    void _recu(FicheConsultation fiche, Patient patient);
    void _apresVente(FicheConsultation fiche, Patient patient);
    hopital::Fiches _donnees; // the patients' names only
    hopital::DefautsFiche _defauts;
};

} // namespace kesoru
