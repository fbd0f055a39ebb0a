/*
 * Lists teachers as cards and lets them be added, edited and deleted. The constructor wires the
 * base list: the reader supplies the rows, carteEnseignant turns a row into a card, and the ids of
 * the card's actions lead back to openForm or _deleteTeacher. Both write through a SchoolStore
 * made on the spot and then reload, so the rows are read again instead of being patched in memory.
 */
#include "screens/ecole/enseignants_screen.h"

#include "screens/sector/form_of.h"
#include "services/database/school_store.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/ecole_setup.h"

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteEnseignant(const Teacher& t) {
    CardView c;
    c.title = t.fullName();
    c.subtitle = vm::detailsEnseignant(t);
    c.icon = QStringLiteral("school");
    c.pendingSync = t.isSynced == 0;
    // Any other status, an empty or unknown one included, gets no badge and keeps the default icon
    // colour.
    if (t.status == QLatin1String("inactif")) {
        c.badges = {{QStringLiteral("Inactif"), StatusTone::Neutral}};
        c.iconColor = toneSolid(StatusTone::Neutral);
    }
    // These ids must match the ones given to onAction in the constructor, or the menu entry finds
    // no handler.
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

EnseignantsScreen::EnseignantsScreen(QWidget* parent)
    : SectorList<Teacher>({.title = QStringLiteral("Enseignants"),
                                .objectName = QStringLiteral("EnseignantsScreen"),
                                .emptyText = QStringLiteral("Aucun enseignant"),
                                .addLabel = QStringLiteral("Nouvel enseignant"),
                                .sync = &SyncService::syncTeachersOnly,
                                .mayWrite = vm::estAdministrateur},
                               parent) {
    // The session is read inside the lambda, so a reload uses the session of that moment, not the
    // one present when the screen was built.
    setReader([this] { return vm::chargerEnseignants(vm::lireSession(auth()), SchoolStore()); });
    setRefusals("teachers", [](const Teacher& r) { return r.id; });
    setFormatter(carteEnseignant);
    onAction(QStringLiteral("edit"), [this](const Teacher& t) { openForm(t); });
    onAction(QStringLiteral("delete"), [this](const Teacher& t) { _deleteTeacher(t); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* EnseignantsScreen::openForm(std::optional<Teacher> teacher) {
    const bool edit = teacher.has_value();
    const Teacher t = teacher.value_or(Teacher{});
    std::vector<FormOf<Teacher>::Field> fields = {
        {"nom", QStringLiteral("Nom *")},
        {"prenom", QStringLiteral("Prénom")},
        {"telephone", QStringLiteral("Téléphone")},
        {"email", QStringLiteral("Email")},
        {"qualification", QStringLiteral("Qualification"), {.hint = QStringLiteral("Ex: Licencié")}},
        {"date_embauche", QStringLiteral("Date d'embauche"), {},
         [](const Teacher& r) { return Json(vm::texteDate(vm::lireDate(r.dateEmbauche))); }},
    };
    if (edit)
        fields.push_back({"status", QStringLiteral("Statut"),
                          {.choices = {{QStringLiteral("actif"), QStringLiteral("Actif")},
                                       {QStringLiteral("inactif"), QStringLiteral("Inactif")}}}});
    // Copied out because the save lambda runs after this function has returned and t is gone.
    const std::optional<int64_t> id = t.id;
    RecordFormSheet* sheet = FormOf<Teacher>(std::move(fields))
                                 .open(this,
                                       {.icon = QStringLiteral("school"),
                                        .title = edit ? QStringLiteral("Modifier l'enseignant") : QStringLiteral("Nouvel enseignant"),
                                        .objectName = QStringLiteral("teacherForm")},
                                       t, [this, id](Teacher typed) -> QCoro::Task<FormErrors> {
                                           co_return vm::enregistrerEnseignant(id, typed, vm::lireSession(auth()), SchoolStore());
                                       });
    // Needs the sheet, so it comes after open(). Today is passed as a function, to be worked out
    // when asked for.
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_embauche"), QDate(1970, 1, 1), QDate(2100, 1, 1),
                                  [] { return vm::aujourdhui(); });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void EnseignantsScreen::_deleteTeacher(const Teacher& t) {
    if (!t.id) return;
    // The dialog is answered later, when the row behind the reference t may have been replaced;
    // the lambda keeps the id alone.
    const int64_t id = *t.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cet enseignant ?"),
                               QStringLiteral("Le serveur refusera s'il est titulaire d'une classe."), [this, id] {
                                   // A failed write ends here, with no success message and no
                                   // reload.
                                   if (!sector::write(this, [&] { vm::supprimerEnseignant(id, SchoolStore()); })) return;
                                   sector::done(this, QStringLiteral("Enseignant supprimé"));
                                   reload();
                               });
}

} // namespace kesoru
