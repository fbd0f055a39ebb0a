/*
 * Shows the school's subjects as cards and writes their creation, edition and deletion through
 * SchoolStore. The constructor gives the base list its reader, formatter, refusal key and
 * handlers; the edit action and the add button both lead to openForm, with and without a subject.
 * A successful save or deletion ends in reload(), which is how the change reaches the cards.
 */
#include "screens/ecole/matieres_screen.h"

#include "screens/sector/form_of.h"
#include "screens/sector/sector_form.h"
#include "services/database/school_store.h"
#include "viewmodels/ecole_setup.h"

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteMatiere(const Subject& s) {
    CardView c;
    c.title = s.nom;
    c.subtitle = s.code.value_or(QString());
    c.icon = QStringLiteral("menu_book");
    // A stored 0 is what puts the waiting mark on the card; any other value leaves it off.
    c.pendingSync = s.isSynced == 0;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

} // namespace

MatieresScreen::MatieresScreen(QWidget* parent)
    : SectorList<Subject>({.title = QStringLiteral("Matières"),
                                .objectName = QStringLiteral("MatieresScreen"),
                                .emptyText = QStringLiteral("Aucune matière"),
                                .addLabel = QStringLiteral("Nouvelle matière"),
                                .sync = &SyncService::syncSubjectsOnly,
                                .mayWrite = vm::estAdministrateur},
                               parent) {
    setReader([this] { return vm::chargerMatieres(vm::lireSession(auth()), SchoolStore()); });
    setRefusals("subjects", [](const Subject& r) { return r.id; });
    setFormatter(carteMatiere);
    onAction(QStringLiteral("edit"), [this](const Subject& s) { openForm(s); });
    onAction(QStringLiteral("delete"), [this](const Subject& s) { _deleteSubject(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* MatieresScreen::openForm(std::optional<Subject> subject) {
    static const FormOf<Subject> form{{"nom", QStringLiteral("Nom *"), {.hint = QStringLiteral("Ex: Mathématiques")}},
                                      {"code", QStringLiteral("Code"), {.hint = QStringLiteral("Ex: MATH")}}};
    // Decides what saving does: no id creates a subject, an id updates that one. It is captured by
    // itself because the form hands back only what was typed.
    const std::optional<int64_t> id = subject ? subject->id : std::nullopt;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("menu_book"),
         .title = subject ? QStringLiteral("Modifier la matière") : QStringLiteral("Nouvelle matière"),
         .objectName = QStringLiteral("subjectForm"),
         .heightFraction = 0.45},
        subject.value_or(Subject{}), [this, id](Subject typed) -> QCoro::Task<FormErrors> {
            // The session is read when the user saves, not when the form opens.
            co_return vm::enregistrerMatiere(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void MatieresScreen::_deleteSubject(const Subject& s) {
    if (!s.id) return;
    // Copied because the confirmation may come after this call has returned, when `s` need no
    // longer be valid.
    const int64_t id = *s.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cette matière ?"),
                               QStringLiteral("Le serveur refusera si elle est déjà assignée à une classe."), [this, id] {
                                   // A failed write stops here, with neither the success message
                                   // nor the reload.
                                   if (!sector::write(this, [&] { vm::supprimerMatiere(id, SchoolStore()); })) return;
                                   sector::done(this, QStringLiteral("Matière supprimée"));
                                   reload();
                               });
}

} // namespace kesoru
