#pragma once

#include "models/teacher.h"
#include "screens/sector/sector_list.h"

#include <optional>

namespace kesoru {

// "/ecole_enseignants": the teachers of every branch of the company; an administrator adds,
// edits and deletes them offline (a new one needs the current branch, which it records).
class EnseignantsScreen : public SectorList<Teacher> {
    Q_OBJECT
public:
    explicit EnseignantsScreen(QWidget* parent = nullptr);

    RecordFormSheet* openForm(std::optional<Teacher> teacher);

private:
    void _deleteTeacher(const Teacher& t);
};

} // namespace kesoru
