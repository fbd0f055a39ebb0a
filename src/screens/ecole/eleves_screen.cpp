/*
 * Lists the pupils with a search and edits them in a long form, on top of the local store. One
 * read supplies both the cards and the classes: the reader returns the pupils and keeps the whole
 * result in _loaded, from which openForm takes its class choices. The form differs between
 * creation and editing, since the class can be chosen only for a new pupil, and the notes placed
 * among the fields have to follow that difference. After a save or a deletion the list is read
 * again.
 */
#include "screens/ecole/eleves_screen.h"

#include "screens/sector/form_of.h"
#include "viewmodels/form_record.h"
#include "services/database/school_store.h"
#include "widgets/snack_bar.h"

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteEleve(const Student& e) {
    CardView c;
    c.title = e.fullName();
    c.subtitle = vm::detailsEleve(e);
    c.avatar = vm::avatarEleve(e);
    c.pendingSync = e.isSynced == 0;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

ElevesScreen::ElevesScreen(QWidget* parent)
    : SectorList<Student>({.title = QStringLiteral("Élèves"),
                                .objectName = QStringLiteral("ElevesScreen"),
                                .emptyText = QStringLiteral("Aucun élève"),
                                .noMatchText = QStringLiteral("Aucun résultat"),
                                .addLabel = QStringLiteral("Nouvel élève"),
                                .search = true,
                                .searchHint = QStringLiteral("Rechercher un élève (nom, matricule)..."),
                                .sync = &SyncService::syncStudentsOnly,
                                .mayWrite = vm::peutGererEleves},
                               parent) {
    setReader([this] {
        vm::Eleves read = vm::chargerEleves(vm::lireSession(auth()), SchoolStore());
        // The pupils are copied before read is moved into _loaded; in the other order this would
        // copy from a list already emptied by the move.
        std::vector<Student> rows = read.eleves;
        _loaded = std::move(read);
        return rows;
    });
    setRefusals("students", [](const Student& r) { return r.id; });
    setFormatter(carteEleve);
    // The search compares against the key cleEleve builds, not against the text shown on the card.
    setSearchText([](const Student& e) { return vm::cleEleve(e); });
    onAction(QStringLiteral("edit"), [this](const Student& e) { openForm(e); });
    onAction(QStringLiteral("delete"), [this](const Student& e) { _deleteStudent(e); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* ElevesScreen::openForm(std::optional<Student> student) {
    // Creation or editing is decided by whether a pupil was passed, not by its id.
    const bool edit = student.has_value();
    const Student e = student.value_or(Student{});
    using Field = FormOf<Student>::Field;
    // Built as a vector and not in one go, because the class field is added only for a new pupil
    // and has to stand between the address and the family fields.
    std::vector<Field> fields = {
        {"nom", QStringLiteral("Nom *")},
        {"postnom", QStringLiteral("Postnom")},
        {"prenom", QStringLiteral("Prénom")},
        {"sexe", QStringLiteral("Sexe"),
         {.choices = {{QStringLiteral("M"), QStringLiteral("Masculin")}, {QStringLiteral("F"), QStringLiteral("Féminin")}}}},
        {"date_naissance", QStringLiteral("Date de naissance"), {},
         [](const Student& r) { return Json(vm::texteDate(vm::lireDate(r.dateNaissance))); }},
        {"lieu_naissance", QStringLiteral("Lieu de naissance")},
        {"adresse", QStringLiteral("Adresse")},
    };
    if (!edit) {
        // The first entry has an empty id and stands for no class, so a pupil can be saved without
        // an enrolment.
        std::vector<std::pair<QString, QString>> classes = {{QString(), QStringLiteral("-- Pas de classe pour l'instant --")}};
        for (const SchoolClass& c : _loaded.classes) classes.emplace_back(vm::texteId(c.id), c.nom);
        // The field fills classe_actuelle_id but is known to the form under the key "classe_id".
        // The notes below must use that key.
        fields.push_back(sector::champChoixId<Student>("classe_actuelle_id", QStringLiteral("Classe (optionnel)"),
                                                      {.key = QStringLiteral("classe_id"), .choices = std::move(classes)},
                                                      std::nullopt));
    }
    // The elements of a braced list are const, so each one is first copied into f; that copy can
    // then be moved into the vector.
    for (Field f : {Field{"pere_nom", QStringLiteral("Nom du père")}, Field{"mere_nom", QStringLiteral("Nom de la mère")},
                    Field{"tuteur_nom", QStringLiteral("Nom du tuteur")},
                    Field{"telephone_contact", QStringLiteral("Téléphone de contact")},
                    Field{"numero_id_national", QStringLiteral("N° ID national")},
                    Field{"numero_permanent", QStringLiteral("N° Permanent")}})
        fields.push_back(std::move(f));
    const std::optional<int64_t> id = e.id;
    // The save gets its own copy of the classes, since a reload may replace _loaded while the
    // sheet is open.
    const std::vector<SchoolClass> classes = _loaded.classes;
    RecordFormSheet* sheet = FormOf<Student>(std::move(fields))
                                 .open(this,
                                       {.icon = QStringLiteral("person_add"),
                                        .title = edit ? QStringLiteral("Modifier l'élève") : QStringLiteral("Nouvel élève"),
                                        .objectName = QStringLiteral("studentForm"),
                                        .heightFraction = 0.9},
                                       e, [this, id, classes](Student typed) -> QCoro::Task<FormErrors> {
                                           co_return vm::enregistrerEleve(id, typed, classes, vm::lireSession(auth()),
                                                                          SchoolStore());
                                       });
    // Birth dates run from 1 January 1990 to the day the form opens. The supplied date is 1
    // January ten years back: in 2026 that is 1 January 2016.
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_naissance"), QDate(1990, 1, 1), vm::aujourdhui(),
                                  [] { return QDate(vm::aujourdhui().year() - 10, 1, 1); });
    if (!edit)
        SectorForm::addNote(sheet, QStringLiteral("classe_id"),
                                QStringLiteral("Enregistrer l'élève avec une classe crée directement son inscription."));
    // The family heading hangs on the last field before "pere_nom". That is the class on creation,
    // but the address when editing, where no "classe_id" field exists.
    SectorForm::addNote(sheet, edit ? QStringLiteral("adresse") : QStringLiteral("classe_id"),
                            QStringLiteral("Informations familiales"), true);
    // The contact telephone is the last field before the official numbers, in both forms.
    SectorForm::addNote(sheet, QStringLiteral("telephone_contact"), QStringLiteral("Identifiants officiels (bulletin)"),
                            true);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void ElevesScreen::_deleteStudent(const Student& s) {
    if (!s.id) return;
    const int64_t id = *s.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cet élève ?"),
                               QStringLiteral("Le serveur refusera si cet élève a des inscriptions associées."), [this, id] {
                                   // The outcome of supprimerEleve and the messages are handed to
                                   // sector::remove, so this method announces nothing itself and
                                   // reloads only when it returns true. The id is copied into the
                                   // inner lambda too, so it does not refer back to the outer one.
                                   if (sector::remove(this, [id] { return vm::supprimerEleve(id, SchoolStore()); },
                                                           vm::kEleveAvecPaiements, QStringLiteral("Élève supprimé")))
                                       reload();
                               });
}

} // namespace kesoru
