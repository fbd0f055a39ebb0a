#pragma once

#include "models/school_year.h"
#include "screens/sector/sector_list.h"

#include <optional>

namespace kesoru {

// "/ecole_annees_scolaires": the company's school years, newest label first; an administrator
// creates, edits, activates and deletes them offline.
class AnneesScolairesScreen : public SectorList<SchoolYear> {
    Q_OBJECT
public:
    explicit AnneesScolairesScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<SchoolYear> year);

private:
    void _activateYear(const SchoolYear& year);
    void _deleteYear(const SchoolYear& year);
};

} // namespace kesoru
