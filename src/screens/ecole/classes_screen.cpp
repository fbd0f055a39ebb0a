/*
 * Lists the classes with a line of details and edits them in a form whose choices come from the
 * same read. The reader keeps the years, sections, options and classes in _loaded, and openForm
 * builds its lists from there, so the list has to be read before a form can open. Within the form
 * the option list depends on the chosen section and is rebuilt when that changes. Saving and
 * deleting go to the local store, then the list is read again.
 */
#include "screens/ecole/classes_screen.h"

#include "screens/sector/form_of.h"
#include "viewmodels/form_record.h"
#include "services/database/school_store.h"
#include "widgets/snack_bar.h"

#include <QComboBox>

namespace kesoru {

namespace {

namespace vm = ecole;
using Choices = std::vector<std::pair<QString, QString>>;

CardView carteClasse(const ClasseRow& r) {
    CardView c;
    c.title = r.classe.nom;
    c.subtitle = r.details;
    c.icon = QStringLiteral("class");
    c.pendingSync = r.classe.isSynced == 0;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

// The entries of a choice; a stored id none of them stands for is kept, shown "—".
template <class R>
Choices choix(const std::vector<R>& rows, QString R::*name, const std::optional<int64_t>& stored) {
    Choices out;
    // A class with no stored id has nothing to preserve, so it counts as known. With rows 3 and 5
    // and stored id 9, no row matches and the result is 9 shown "—", then 3 and 5; with stored id
    // 5 the list is just 3 and 5.
    bool known = !stored;
    for (const R& r : rows) {
        out.emplace_back(vm::texteId(r.id), r.*name);
        known = known || r.id == stored;
    }
    if (!known) out.insert(out.begin(), {vm::texteId(stored), vm::kChoixAbsent});
    return out;
}

Choices choixOptions(const std::vector<SchoolOption>& options, const std::optional<int64_t>& stored) {
    Choices out = choix(options, &SchoolOption::nom, stored);
    // Inserted after choix has run, so "Aucune" stands first even before a "—" entry: options 3
    // and 5 with stored id 9 give "Aucune", "—", 3, 5. The section handler in openForm counts on
    // this place when it selects index 0.
    out.insert(out.begin(), {QString(), QStringLiteral("Aucune")});
    return out;
}

} // namespace

ClassesScreen::ClassesScreen(QWidget* parent)
    : SectorList<ClasseRow>({.title = QStringLiteral("Classes"),
                                  .objectName = QStringLiteral("ClassesScreen"),
                                  .emptyText = QStringLiteral("Aucune classe"),
                                  .addLabel = QStringLiteral("Nouvelle classe"),
                                  .sync = &SyncService::syncSchoolClassesOnly,
                                  .mayWrite = vm::estAdministrateur},
                                 parent) {
    setReader([this] {
        vm::Classes read = vm::chargerClasses(vm::lireSession(auth()), SchoolStore());
        std::vector<ClasseRow> rows;
        rows.reserve(read.classes.size());
        // The details need the labels of the same read, so the rows are built before read is moved
        // into _loaded. Each row holds its own copy of the class and does not point into that
        // list.
        for (const SchoolClass& c : read.classes) rows.push_back({c, vm::detailsClasse(c, read.libelles)});
        _loaded = std::move(read);
        return rows;
    });
    setRefusals("school_classes", [](const ClasseRow& r) { return r.classe.id; });
    setFormatter(carteClasse);
    onAction(QStringLiteral("edit"), [this](const ClasseRow& r) { openForm(r.classe); });
    onAction(QStringLiteral("delete"), [this](const ClasseRow& r) { _deleteClass(r.classe); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* ClassesScreen::openForm(std::optional<SchoolClass> schoolClass) {
    // Both lists must have an entry: the year and the section are required fields, and front()
    // below is undefined on an empty vector. Callers therefore have to expect a null sheet.
    if (_loaded.annees.empty() || _loaded.sections.empty()) {
        SnackBar::warning(this, QStringLiteral("Créez d'abord une année scolaire et une section"));
        return nullptr;
    }
    const SchoolClass c = schoolClass.value_or(SchoolClass{});
    // The stored year and section win; the default year and the first section serve only where the
    // class has none, as for a new class.
    const std::optional<int64_t> annee = c.schoolYearId ? c.schoolYearId : vm::anneeParDefaut(_loaded.annees);
    const std::optional<int64_t> section = c.sectionId ? c.sectionId : _loaded.sections.front().id;
    // The option list is filtered by the section resolved above and not by c.sectionId, so a new
    // class already gets the options of its preselected section. The capacity is shown as text and
    // read back as a number: 40 opens as "40", and an entry lireCapacite cannot read becomes null.
    const FormOf<SchoolClass> classForm{
        {"nom", QStringLiteral("Nom *"), {.hint = QStringLiteral("Ex: 1ère Primaire A")}},
        sector::champChoixId<SchoolClass>("school_year_id", QStringLiteral("Année scolaire *"),
                                          {.choices = choix(_loaded.annees, &SchoolYear::libelle, annee)}, annee),
        sector::champChoixId<SchoolClass>("section_id", QStringLiteral("Section *"),
                                          {.choices = choix(_loaded.sections, &SchoolSection::nom, section)}, section),
        sector::champChoixId<SchoolClass>(
            "option_id", QStringLiteral("Option (optionnel)"),
            {.choices = choixOptions(vm::optionsDeSection(_loaded.options, section), c.optionId)}, c.optionId),
        {"capacite", QStringLiteral("Capacité (optionnel)"), {.hint = QStringLiteral("Ex: 40")},
         [](const SchoolClass& r) { return Json(r.capacite ? QString::number(*r.capacite) : QString()); },
         [](const Json& held) {
             const std::optional<int64_t> n = vm::lireCapacite(sector::texteSaisi(held));
             return n ? Json(*n) : Json(nullptr);
         }},
    };
    const std::optional<int64_t> id = c.id;
    RecordFormSheet* sheet = classForm.open(
        this,
        {.icon = QStringLiteral("class"),
         .title = schoolClass ? QStringLiteral("Modifier la classe") : QStringLiteral("Nouvelle classe"),
         .objectName = QStringLiteral("classForm")},
        c, [this, id](SchoolClass typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerClasse(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    // The options follow the section: another section resets the option to "Aucune".
    RecordForm* form = sheet->form();
    // Copied because a reload replaces _loaded while the sheet may still be open. With the form as
    // context, the connection also ends with it.
    const std::vector<SchoolOption> options = _loaded.options;
    connect(form, &RecordForm::valueChanged, form, [form, options](const QString& key) {
        // The signal comes for every field; without this test, typing a name would also reset the
        // option.
        if (key != QLatin1String("section_id")) return;
        auto* combo = qobject_cast<QComboBox*>(form->editor(QStringLiteral("option_id")));
        if (!combo) return;
        // Keeps the combo silent while it is emptied and filled, so no listener sees a half-built
        // list. The block ends with the lambda, after the index is set.
        const QSignalBlocker quiet(combo);
        combo->clear();
        // No stored id is passed, so the option of the former section does not come back as a "—"
        // entry.
        for (const auto& [value, label] :
             choixOptions(vm::optionsDeSection(options, vm::idChoisi(form->text(QStringLiteral("section_id")))), std::nullopt))
            combo->addItem(label, value);
        combo->setCurrentIndex(0);
    });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void ClassesScreen::_deleteClass(const SchoolClass& c) {
    // Without an id there is no stored class to delete, so not even the question is asked.
    if (!c.id) return;
    const int64_t id = *c.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cette classe ?"),
                               QStringLiteral("Le serveur refusera si des élèves y sont encore inscrits."), [this, id] {
                                   if (!sector::write(this, [&] { vm::supprimerClasse(id, SchoolStore()); })) return;
                                   sector::done(this, QStringLiteral("Classe supprimée"));
                                   reload();
                               });
}

} // namespace kesoru
