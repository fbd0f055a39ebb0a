/*
 * Shows sections and options as the two tabs of one card list, with forms to create or edit either
 * and a confirmed delete. One read fills _loaded with both lists, and the rows of either tab are
 * built from that copy. A row carries either a section or an option, and the card, the actions and
 * the refusal lookups branch on which of the two is set. A saved form or a completed delete ends
 * in reload(), so that both lists are read again together.
 */
#include "screens/ecole/sections_options_screen.h"

#include "screens/sector/form_of.h"
#include "screens/sector/sector_form.h"
#include "services/database/school_store.h"
#include "theme/kesoru_tokens.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

namespace vm = ecole;

// The else branch reads the option without a test, so a row must hold one of the two; _rowsOf
// builds them that way. A record whose isSynced is 0 is marked as still waiting to be
// synchronised.
CardView carte(const SectionOptionRow& r) {
    CardView c;
    if (r.section) {
        c.title = r.section->nom;
        c.icon = QStringLiteral("layers");
        c.pendingSync = r.section->isSynced == 0;
    } else {
        c.title = r.option->nom;
        c.subtitle = r.sectionName;
        c.icon = QStringLiteral("tune");
        c.pendingSync = r.option->isSynced == 0;
    }
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

SectionsOptionsScreen::SectionsOptionsScreen(QWidget* parent)
    : SectorList<SectionOptionRow>({.title = QStringLiteral("Sections & Options"),
                                         .objectName = QStringLiteral("SectionsOptionsScreen"),
                                         .emptyText = QStringLiteral("Aucune section"),
                                         .addLabel = QStringLiteral("Nouvelle section"),
                                         .sync = &SyncService::syncSchoolOptionsOnly,
                                         .mayWrite = vm::estAdministrateur},
                                        parent) {
    // The reader looks at _tab when it runs, so a reload after a save comes back to the tab in
    // use, not to the first one.
    setReader([this] {
        vm::SectionsOptions read = vm::chargerSectionsOptions(vm::lireSession(auth()), SchoolStore());
        _loaded = std::move(read); // both lists together, once both reads succeeded
        return _rowsOf(_tab);
    });
    // Two tables feed one list, so each lookup gives an id only for rows of its own kind. With the
    // row's common id(), section 5 and option 5 would pick up each other's refusals.
    setRefusals("school_sections", [](const SectionOptionRow& r) { return r.section ? r.section->id : std::nullopt; });
    setRefusals("school_options", [](const SectionOptionRow& r) { return r.option ? r.option->id : std::nullopt; });
    setFormatter(carte);
    onAction(QStringLiteral("edit"), [this](const SectionOptionRow& r) {
        if (r.section) openSectionForm(r.section);
        else openOptionForm(r.option);
    });
    onAction(QStringLiteral("delete"), [this](const SectionOptionRow& r) {
        if (r.section) _deleteSection(*r.section);
        else _deleteOption(*r.option);
    });
    // One add button serves both tabs; std::nullopt asks for an empty form, where the edit action
    // passes the record.
    connect(this, &ModuleListScreen::addRequested, this, [this] {
        if (_tab == Options) openOptionForm(std::nullopt);
        else openSectionForm(std::nullopt);
    });

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ecoleTabs"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    _sectionsTab = new QPushButton(QStringLiteral("Sections"), bar);
    _optionsTab = new QPushButton(QStringLiteral("Options"), bar);
    for (QPushButton* b : {_sectionsTab, _optionsTab}) {
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b, 1);
    }
    _sectionsTab->setChecked(true);
    // clicked is emitted for a user's click but not for setChecked(), so setTab can set both
    // buttons without calling itself again.
    connect(_sectionsTab, &QPushButton::clicked, this, [this] { setTab(Sections); });
    connect(_optionsTab, &QPushButton::clicked, this, [this] { setTab(Options); });
    headerLayout()->addWidget(bar);
    _applyTheme();
}

// An option knows its section by id alone; the name is looked up in the sections of the same load,
// which is why the two lists are kept side by side.
std::vector<SectionOptionRow> SectionsOptionsScreen::_rowsOf(Tab tab) const {
    std::vector<SectionOptionRow> rows;
    if (tab == Sections) {
        rows.reserve(_loaded.sections.size());
        for (const SchoolSection& s : _loaded.sections) rows.push_back({s, std::nullopt, {}});
    } else {
        rows.reserve(_loaded.options.size());
        for (const SchoolOption& o : _loaded.options)
            rows.push_back({std::nullopt, o, vm::nomSection(o.sectionId, _loaded.sections)});
    }
    return rows;
}

void SectionsOptionsScreen::setTab(Tab tab) {
    _tab = tab;
    // A click on the tab already chosen has just unchecked its button; setting both states here
    // turns it back on.
    _sectionsTab->setChecked(tab == Sections);
    _optionsTab->setChecked(tab == Options);
    setEmptyTexts(tab == Sections ? QStringLiteral("Aucune section") : QStringLiteral("Aucune option"),
                  QStringLiteral("Aucun résultat"));
    // The kit's add button reads "+  " and the label.
    if (addButton())
        addButton()->setText(QStringLiteral("+  ") +
                             (tab == Sections ? QStringLiteral("Nouvelle section") : QStringLiteral("Nouvelle option")));
    // A tab shows what the last load read; switching reads nothing.
    if (!isLoading() && !errorText()) setRows(_rowsOf(tab));
}

void SectionsOptionsScreen::_applyTheme() {
    SectorList<SectionOptionRow>::_applyTheme();
    // A call made before the buttons exist stops here; the constructor calls again once both are
    // in place.
    if (!_sectionsTab) return;
    const QString style = styles::chip(usesDarkPalette());
    _sectionsTab->setStyleSheet(style);
    _optionsTab->setStyleSheet(style);
}

RecordFormSheet* SectionsOptionsScreen::openSectionForm(std::optional<SchoolSection> section) {
    // The single field does not change, so one static form serves every opening. The option form
    // is built each time because its choices come from _loaded.
    static const FormOf<SchoolSection> form{{"nom", QStringLiteral("Nom *")}};
    const std::optional<int64_t> id = section ? section->id : std::nullopt;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("layers"),
         .title = section ? QStringLiteral("Modifier la section") : QStringLiteral("Nouvelle section"),
         .objectName = QStringLiteral("sectionForm"),
         .heightFraction = 0.45},
        section.value_or(SchoolSection{}), [this, id](SchoolSection typed) -> QCoro::Task<FormErrors> {
            // The session is read when the user saves, not when the form opens. The captured id,
            // absent for a new section, tells which record the typed values belong to.
            co_return vm::enregistrerSection(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

RecordFormSheet* SectionsOptionsScreen::openOptionForm(std::optional<SchoolOption> option) {
    if (_loaded.sections.empty()) {
        SnackBar::warning(this, QStringLiteral("Créez d'abord une section"));
        return nullptr;
    }
    std::vector<std::pair<QString, QString>> choices;
    std::optional<int64_t> chosen = option ? option->sectionId : std::nullopt;
    // Example: sections 3 and 4 are loaded and the option belongs to 9. known stays false, an
    // entry for 9 goes in front and 9 stays chosen, so saving another change does not move the
    // option.
    bool known = false;
    for (const SchoolSection& s : _loaded.sections) {
        choices.emplace_back(vm::texteId(s.id), s.nom);
        known = known || s.id == chosen;
    }
    // A section that is not listed stays the option's until another is picked.
    if (chosen && !known) choices.insert(choices.begin(), {vm::texteId(chosen), vm::kChoixAbsent});
    // A new option starts on the first listed section; front() is valid because an empty list has
    // already returned above.
    if (!chosen) chosen = _loaded.sections.front().id;
    const FormOf<SchoolOption> form{
        {"nom", QStringLiteral("Nom *")},
        sector::champChoixId<SchoolOption>("section_id", QStringLiteral("Section *"), {.choices = std::move(choices)}, chosen),
    };
    const std::optional<int64_t> id = option ? option->id : std::nullopt;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("tune"),
         .title = option ? QStringLiteral("Modifier l'option") : QStringLiteral("Nouvelle option"),
         .objectName = QStringLiteral("optionForm"),
         .heightFraction = 0.5},
        option.value_or(SchoolOption{}), [this, id](SchoolOption typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerOption(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void SectionsOptionsScreen::_afterDelete(const QString& message) {
    sector::done(this, message);
    reload();
}

// The callback runs on the user's answer, when the row behind the reference may have been
// replaced, so it captures a copy of the id. A record without an id is not offered for deletion.
void SectionsOptionsScreen::_deleteSection(const SchoolSection& section) {
    if (!section.id) return;
    const int64_t id = *section.id;
    sector::confirmDelete(
        this, QStringLiteral("Supprimer cette section ?"),
        QStringLiteral("Le serveur refusera si des classes y sont encore rattachées. Ses options seront aussi supprimées."),
        [this, id] {
            // Only a write that went through shows the message and reloads; otherwise the list
            // stays as it is.
            if (sector::write(this, [&] { vm::supprimerSection(id, SchoolStore()); }))
                _afterDelete(QStringLiteral("Section supprimée"));
        });
}

// Follows the same path as _deleteSection; only the question and the store call differ, as an
// option has nothing below it to be deleted along.
void SectionsOptionsScreen::_deleteOption(const SchoolOption& option) {
    if (!option.id) return;
    const int64_t id = *option.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cette option ?"),
                               QStringLiteral("Le serveur refusera si des classes y sont encore rattachées."), [this, id] {
                                   if (sector::write(this, [&] { vm::supprimerOption(id, SchoolStore()); }))
                                       _afterDelete(QStringLiteral("Option supprimée"));
                               });
}

} // namespace kesoru
