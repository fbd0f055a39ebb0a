#pragma once

#include "models/subject.h"
#include "screens/sector/sector_list.h"

#include <optional>

namespace kesoru {

// "/ecole_matieres": the company's subjects with their codes; an administrator creates, edits
// and deletes them offline.
class MatieresScreen : public SectorList<Subject> {
    Q_OBJECT
public:
    explicit MatieresScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<Subject> subject);

private:
    void _deleteSubject(const Subject& s);
};

} // namespace kesoru
