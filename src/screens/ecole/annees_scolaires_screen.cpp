/*
 * Turns the stored school years into cards and writes what the form, the activation and the
 * deletion change back to the local store. The constructor ties the pieces together: the reader
 * supplies the years, carteAnnee draws them, and the action keys lead to the methods below. After
 * a successful write the list is read again and not patched, which matters for activation since it
 * can change more than one card. The session and the store are built at each use, so no copy of
 * them is kept in the screen.
 */
#include "screens/ecole/annees_scolaires_screen.h"

#include "screens/sector/form_of.h"
#include "services/database/school_store.h"
#include "theme/kesoru_mark.h"
#include "viewmodels/ecole_setup.h"

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteAnnee(const SchoolYear& y) {
    CardView c;
    c.title = y.libelle;
    c.subtitle = vm::plageAnnee(y);
    c.icon = QStringLiteral("event_note");
    c.pendingSync = y.isSynced == 0;
    if (y.isActive) {
        c.badges = {{QStringLiteral("Active"), StatusTone::Success}};
        c.iconColor = kesoruBrandGreen();
        c.borderTone = StatusTone::Success;
    } else {
        // Only an inactive year can be activated, so the active one shows its badge in place of
        // the action. Editing and deleting stay open to both.
        c.actions.push_back({QStringLiteral("activate"), QStringLiteral("Activer")});
    }
    c.actions.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
    c.actions.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer")});
    return c;
}

} // namespace

AnneesScolairesScreen::AnneesScolairesScreen(QWidget* parent)
    : SectorList<SchoolYear>({.title = QStringLiteral("Années scolaires"),
                                   .objectName = QStringLiteral("AnneesScolairesScreen"),
                                   .emptyText = QStringLiteral("Aucune année scolaire"),
                                   .addLabel = QStringLiteral("Nouvelle année"),
                                   .sync = &SyncService::syncSchoolYearsOnly,
                                   .mayWrite = vm::estAdministrateur},
                                  parent) {
    setReader([this] { return vm::chargerAnnees(vm::lireSession(auth()), SchoolStore()); });
    setRefusals("school_years", [](const SchoolYear& r) { return r.id; });
    setFormatter(carteAnnee);
    onAction(QStringLiteral("activate"), [this](const SchoolYear& y) { _activateYear(y); });
    onAction(QStringLiteral("edit"), [this](const SchoolYear& y) { openForm(y); });
    onAction(QStringLiteral("delete"), [this](const SchoolYear& y) { _deleteYear(y); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* AnneesScolairesScreen::openForm(std::optional<SchoolYear> year) {
    // Takes a pointer to a date member and returns the function that shows it, so one helper
    // serves both date fields. The stored text is parsed and written again, which gives the form
    // the notation of texteDate.
    const auto jour = [](std::optional<QString> SchoolYear::*day) {
        return [day](const SchoolYear& y) { return Json(vm::texteDate(vm::lireDate(y.*day))); };
    };
    const FormOf<SchoolYear> form{
        {"libelle", QStringLiteral("Libellé *"), {.hint = QStringLiteral("Ex: 2026-2027")}},
        {"date_debut", QStringLiteral("Date de début"), {}, jour(&SchoolYear::dateDebut)},
        {"date_fin", QStringLiteral("Date de fin"), {}, jour(&SchoolYear::dateFin)},
    };
    // Null for a new year. The id travels beside the typed record, so saving does not depend on
    // the form giving it back.
    const std::optional<int64_t> id = year ? year->id : std::nullopt;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("event_note"),
         .title = year ? QStringLiteral("Modifier l'année scolaire") : QStringLiteral("Nouvelle année scolaire"),
         .objectName = QStringLiteral("schoolYearForm"),
         .heightFraction = 0.6},
        year.value_or(SchoolYear{}), [this, id](SchoolYear typed) -> QCoro::Task<FormErrors> {
            // This lambda is itself a coroutine, so its captures live in the lambda object and not
            // in the coroutine's frame. Nothing is awaited before they are used; an added co_await
            // would make that lifetime matter.
            co_return vm::enregistrerAnnee(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    // Both dates accept 1 January 2000 to 1 January 2100, with today as the supplied date.
    for (const char* key : {"date_debut", "date_fin"})
        SectorForm::makeDateField(sheet, this, QString::fromLatin1(key), QDate(2000, 1, 1), QDate(2100, 1, 1),
                                      [] { return vm::aujourdhui(); });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void AnneesScolairesScreen::_activateYear(const SchoolYear& year) {
    if (!year.id) return;
    const int64_t id = *year.id;
    bool activated = false;
    // The lambda fills activated by reference, and the flag is read only after write returns true.
    // The two results differ: false from write ends the method at once, while activated tells
    // whether a year was really activated.
    if (!sector::write(this, [&] { activated = vm::activerAnnee(id, vm::lireSession(auth()), SchoolStore()); }))
        return;
    if (!activated) return; // no company: nothing done, nothing said
    sector::done(this, year.libelle + QStringLiteral(" activée"));
    reload();
}

void AnneesScolairesScreen::_deleteYear(const SchoolYear& year) {
    if (!year.id) return;
    const int64_t id = *year.id;
    // The id is copied because the callback runs after the confirmation, when the year passed by
    // reference may be gone. If the write fails, neither the success message nor the reload
    // follows.
    sector::confirmDelete(this, QStringLiteral("Supprimer cette année scolaire ?"),
                               QStringLiteral("Le serveur refusera si des classes y sont encore rattachées."), [this, id] {
                                   if (!sector::write(this, [&] { vm::supprimerAnnee(id, SchoolStore()); })) return;
                                   sector::done(this, QStringLiteral("Année scolaire supprimée"));
                                   reload();
                               });
}

} // namespace kesoru
