#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_setup.h"

#include <optional>

namespace kesoru {

class BottomSheet;

// "/ecole_parents": the company's parents and guardians with the number of pupils linked to each;
// a tap opens the parent's pupils for every user, where an administrator links and unlinks them.
class ParentsScreen : public SectorList<ecole::ParentRow> {
    Q_OBJECT
public:
    explicit ParentsScreen(QWidget* parent = nullptr);

    const ecole::Parents& lists() const { return _loaded; }
    RecordFormSheet* openForm(std::optional<SchoolParent> parent);
    BottomSheet* openDetail(const SchoolParent& parent);

private:
    void _deleteParent(const SchoolParent& parent);

    ecole::Parents _loaded;
};

} // namespace kesoru
