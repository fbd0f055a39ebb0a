#pragma once

#include "models/school_fee.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_frais.h"

#include <optional>

class QLabel;

namespace kesoru {

// "/ecole_frais": the active year's fees (every year's when none is active). A manager creates,
// edits and deletes them offline, and gives a fee in one step to every pupil with a class, or of
// one class; a fee card leads to its pupils' assignments, the menu to the reductions history.
class FraisScreen : public SectorList<SchoolFee> {
    Q_OBJECT
public:
    explicit FraisScreen(QWidget* parent = nullptr);

    const ecole::FraisListe& lists() const { return _loaded; }
    // Null when no year is active ("Aucune année scolaire active. Créez-en une d'abord.").
    RecordFormSheet* openForm(std::optional<SchoolFee> fee);
    // The fee whose mass assignment runs now (on a worker, one at a time); empty when none does.
    const QString& assignmentMarker() const { return _marker; }

private:
    void _assignFee(const SchoolFee& fee);
    void _runAssignment(const SchoolFee& fee, std::optional<int64_t> classeId);
    void _openElevesAssignes(const SchoolFee& fee);
    void _openHistorique();
    void _deleteFee(const SchoolFee& fee);

    ecole::FraisListe _loaded;
    QLabel* _annee = nullptr;
    QString _marker;
};

} // namespace kesoru
