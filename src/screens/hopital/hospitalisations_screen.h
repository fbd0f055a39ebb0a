#pragma once

#include "models/hospitalisation.h"
#include "screens/hopital/hopital_frame.h"
#include "viewmodels/hopital_sejours.h"

class QCheckBox;

namespace kesoru {

// "/hopital_hospitalisations": the branch's stays (current ones only at first), the admission
// of a patient to a free bed the server knows, the discharge that frees it, and the period
// history and report of the stays.
class HopitalHospitalisationsScreen : public HopitalList<Hospitalisation> {
    Q_OBJECT
public:
    explicit HopitalHospitalisationsScreen(QWidget* parent = nullptr);

    const hopital::Sejours& donnees() const { return _donnees; }
    QCheckBox* enCoursSwitch() const { return _enCours; }
    RecordFormSheet* openForm();
    void sortir(const Hospitalisation& h);
    void openHistoriquePeriode();
    void genererRapportPeriode();
    // The history of the period, pushed on the navigator.
    QWidget* showHistorique(QDate from, QDate to);
    // The period report, laid out on the worker while the list shows its loading page.
    void rapport(QDate from, QDate to);

protected:
    void _applyTheme() override;

private:
    hopital::Sejours _donnees;
    QCheckBox* _enCours = nullptr;
};

} // namespace kesoru
