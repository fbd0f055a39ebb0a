#pragma once

#include "models/school_option.h"
#include "models/school_section.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_setup.h"

#include <optional>

class QPushButton;

namespace kesoru {

// A card of the sections tab or of the options tab.
struct SectionOptionRow {
    std::optional<SchoolSection> section;
    std::optional<SchoolOption> option;
    QString sectionName; // an option's section, "-" when not loaded
    std::optional<int64_t> id() const { return section ? section->id : option->id; }
};

// "/ecole_sections_options": the company's sections and their options, on two tabs; an
// administrator creates, edits and deletes both offline.
class SectionsOptionsScreen : public SectorList<SectionOptionRow> {
    Q_OBJECT
public:
    enum Tab { Sections, Options };
    explicit SectionsOptionsScreen(QWidget* parent = nullptr);

    Tab tab() const { return _tab; }
    void setTab(Tab tab);
    QPushButton* tabButton(Tab tab) const { return tab == Sections ? _sectionsTab : _optionsTab; }
    const ecole::SectionsOptions& lists() const { return _loaded; }

    RecordFormSheet* openSectionForm(std::optional<SchoolSection> section);
    // Null when there is no section yet ("Créez d'abord une section").
    RecordFormSheet* openOptionForm(std::optional<SchoolOption> option);

protected:
    void _applyTheme() override;

private:
    std::vector<SectionOptionRow> _rowsOf(Tab tab) const;
    void _deleteSection(const SchoolSection& section);
    void _deleteOption(const SchoolOption& option);
    void _afterDelete(const QString& message);

    Tab _tab = Sections;
    ecole::SectionsOptions _loaded;
    QPushButton* _sectionsTab = nullptr;
    QPushButton* _optionsTab = nullptr;
};

} // namespace kesoru
