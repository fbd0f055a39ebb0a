#pragma once

#include "models/consultation.h"
#include "screens/hopital/hopital_frame.h"
#include "documents/hopital_documents.h"
#include "viewmodels/hopital_consultations.h"

#include <QCoro/QCoroTask>

namespace kesoru {

class ReceiptViewerScreen;

// The on-screen consultation sheet the receipt view shows.
QWidget* buildConsultationPreview(const DocumentConsultation& document);

// "/hopital_consultations": the branch's consultations, the form that consumes one paid card of
// the patient, the consultation sheet, and the period history and report.
class HopitalConsultationsScreen : public HopitalList<Consultation> {
    Q_OBJECT
public:
    explicit HopitalConsultationsScreen(QWidget* parent = nullptr);

    const hopital::Consultations& donnees() const { return _donnees; }
    RecordFormSheet* openForm();
    void openRecu(const Consultation& consultation);
    void openHistoriquePeriode();
    void genererRapportPeriode();
    QWidget* showHistorique(QDate from, QDate to);
    void rapport(QDate from, QDate to);

signals:
    void recuOuvert(ReceiptViewerScreen* viewer);

private:
    hopital::Consultations _donnees;
};

} // namespace kesoru
