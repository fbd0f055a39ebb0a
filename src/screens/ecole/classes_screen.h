#pragma once

#include "models/school_class.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_setup.h"

#include <optional>

namespace kesoru {

struct ClasseRow {
    SchoolClass classe;
    QString details; // year · section · option · places
};

// "/ecole_classes": the current branch's classes with their year, section, option and places;
// an administrator creates, edits and deletes them offline once a year and a section exist.
class ClassesScreen : public SectorList<ClasseRow> {
    Q_OBJECT
public:
    explicit ClassesScreen(QWidget* parent = nullptr);

    const ecole::Classes& lists() const { return _loaded; }
    // Null when there is no year or no section ("Créez d'abord une année scolaire et une section").
    RecordFormSheet* openForm(std::optional<SchoolClass> schoolClass);

private:
    void _deleteClass(const SchoolClass& c);

    ecole::Classes _loaded;
};

} // namespace kesoru
