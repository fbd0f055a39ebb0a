#pragma once

#include "models/student.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_setup.h"

#include <optional>

namespace kesoru {

// "/ecole_eleves": the current branch's pupils, searched by name or matricule; administrators and
// users with `manage_ecole_eleves` register, edit and delete them offline.
class ElevesScreen : public SectorList<Student> {
    Q_OBJECT
public:
    explicit ElevesScreen(QWidget* parent = nullptr);

    const ecole::Eleves& lists() const { return _loaded; }
    RecordFormSheet* openForm(std::optional<Student> student);

private:
    void _deleteStudent(const Student& s);

    ecole::Eleves _loaded;
};

} // namespace kesoru
