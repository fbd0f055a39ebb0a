#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_setup.h"

#include <optional>
#include <vector>

namespace kesoru {

// "/ecole_inscriptions": the enrolments of the current branch's pupils, searched by pupil,
// matricule, class or number; an administrator enrols, validates, cancels and deletes offline.
class InscriptionsScreen : public SectorList<ecole::InscriptionRow> {
    Q_OBJECT
public:
    explicit InscriptionsScreen(QWidget* parent = nullptr);

    const ecole::Inscriptions& lists() const { return _loaded; }
    RecordFormSheet* openForm();

    // The pupil picker over `context`: the pupil chosen, none when dismissed.
    static QCoro::Task<std::optional<Student>> pickStudent(QWidget* context, std::vector<Student> students);

protected:
    void _startLoad(int generation, ListPeriod period) override;

private:
    void _setStatut(const ecole::InscriptionRow& row, const QString& statut);
    void _delete(const ecole::InscriptionRow& row);
    // The list read again in place, then the enrolments' synchronisation without a reload.
    void _afterWrite(const QString& message);

    ecole::Inscriptions _loaded;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _branchId;
};

} // namespace kesoru
