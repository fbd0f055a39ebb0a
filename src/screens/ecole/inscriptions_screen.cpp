/*
 * Lists the enrolments of a branch, changes their status, deletes them and records new ones in a
 * form with a pupil picker. One read on a worker brings the rows together with the classes, the
 * pupils and the session's ids; the rows go to the list, while _loaded, _companyId and _branchId
 * keep the rest for openForm(). Writes made here go to the local store first, and a successful one
 * ends in _afterWrite(), which refreshes the list, shows a message and starts a synchronisation if
 * online.
 */
#include "screens/ecole/inscriptions_screen.h"

#include "screens/sector/form_of.h"
#include "viewmodels/form_record.h"
#include "services/database/school_store.h"
#include "widgets/bottom_sheet.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

namespace vm = ecole;

// A status outside the three named here, known or not, is shown as a warning.
StatusTone toneOf(const QString& statut) {
    if (statut == QLatin1String("validee")) return StatusTone::Success;
    if (statut == QLatin1String("annulee") || statut == QLatin1String("transferee")) return StatusTone::Danger;
    return StatusTone::Warning;
}

CardView carteInscription(const vm::InscriptionRow& r) {
    CardView c;
    c.title = r.eleve;
    c.subtitle = r.details;
    c.pendingSync = r.inscription.isSynced == 0;
    c.badges = {{vm::libelleStatut(r.inscription.statut), toneOf(r.inscription.statut)}};
    // The value of each action has to match a name registered with onAction() in the constructor,
    // or choosing it would find no handler.
    for (const auto& [value, label] : vm::actionsInscription(r.inscription.statut)) c.actions.push_back({value, label});
    return c;
}

// Gives two lines, the name and then the number and class. A missing value and an empty one are
// treated alike: a pupil with neither reads "En attente · Non inscrit" on the second line.
QString ligneEleve(const Student& e) {
    return e.fullName() + QLatin1Char('\n') +
           (e.matricule && !e.matricule->isEmpty() ? *e.matricule : QStringLiteral("En attente")) + QStringLiteral(" · ") +
           (e.classeActuelleNom && !e.classeActuelleNom->isEmpty() ? *e.classeActuelleNom : QStringLiteral("Non inscrit"));
}

// A click on the read-only pupil box opens the picker.
class PickOnClick : public QObject {
public:
    // The field is the parent, so the filter is deleted along with it and _edit can't outlive its
    // target.
    PickOnClick(QLineEdit* edit, std::function<void()> pick) : QObject(edit), _edit(edit), _pick(std::move(pick)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _edit && event->type() == QEvent::MouseButtonRelease) {
            _pick();
            // Stops the release from reaching the line edit; other events go through untouched.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* _edit;
    std::function<void()> _pick;
};

} // namespace

InscriptionsScreen::InscriptionsScreen(QWidget* parent)
    : SectorList<vm::InscriptionRow>({.title = QStringLiteral("Inscriptions"),
                                           .objectName = QStringLiteral("InscriptionsScreen"),
                                           .emptyText = QStringLiteral("Aucune inscription enregistrée"),
                                           .noMatchText = QStringLiteral("Aucun résultat"),
                                           .addLabel = QStringLiteral("Nouvelle inscription"),
                                           .search = true,
                                           .searchHint = QStringLiteral("Rechercher (élève, matricule, classe, n°)..."),
                                           .sync = &SyncService::syncStudentEnrollmentsOnly,
                                           .mayWrite = vm::estAdministrateur},
                                          parent) {
    // Every enrolment, pupil and class of the branch: too long a read for this thread. The read
    // judges the session itself: without a company or a branch its failure is the error page.
    setWorkerReader<vm::Inscriptions>(
        [](DatabaseService& db, const sector::Session& s) { return vm::chargerInscriptions(s, SchoolStore(db)); },
        [this](vm::Inscriptions read) {
            _companyId = read.companyId;
            _branchId = read.branchId;
            // The rows are moved out before the rest of the read goes into _loaded, so the list
            // owns them and _loaded serves for its classes and pupils.
            std::vector<vm::InscriptionRow> rows = std::move(read.rows);
            _loaded = std::move(read);
            return rows;
        });
    setRefusals("student_enrollments", [](const vm::InscriptionRow& r) { return r.inscription.id; });
    setFormatter(carteInscription);
    setSearchText([](const vm::InscriptionRow& r) { return r.cle; });
    for (const char* statut : {"validee", "annulee"}) {
        // A separate copy for each turn of the loop, because the handler runs long after the loop
        // has ended.
        const QString value = QString::fromLatin1(statut);
        onAction(value, [this, value](const vm::InscriptionRow& r) { _setStatut(r, value); });
    }
    onAction(QStringLiteral("delete"), [this](const vm::InscriptionRow& r) { _delete(r); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(); });
}

// A load that fails leaves the form no session to write under.
void InscriptionsScreen::_startLoad(int generation, ListPeriod period) {
    // Only the ids are dropped. The classes and pupils of the last good read stay in _loaded until
    // another one replaces them.
    _companyId.reset();
    _branchId.reset();
    SectorList<vm::InscriptionRow>::_startLoad(generation, period);
}

// To be called only after a write that succeeded. The list is refreshed from the local data first,
// so the user sees the change without waiting for the synchronisation.
void InscriptionsScreen::_afterWrite(const QString& message) {
    refreshInPlace();
    sector::done(this, message);
    run(sector::syncIfOnline(&SyncService::syncStudentEnrollmentsOnly), QString());
}

void InscriptionsScreen::_setStatut(const vm::InscriptionRow& row, const QString& statut) {
    // An enrolment without an id can't be addressed in the store, so the request is ignored.
    if (!row.inscription.id) return;
    const int64_t id = *row.inscription.id;
    if (sector::write(this, [&] { vm::changerStatut(id, statut, SchoolStore()); }))
        _afterWrite(QStringLiteral("Statut mis à jour"));
}

void InscriptionsScreen::_delete(const vm::InscriptionRow& row) {
    if (!row.inscription.id) return;
    // The id is copied because the confirmation is answered later, when the reference to the row
    // may no longer be valid.
    const int64_t id = *row.inscription.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer cette inscription ?"), QStringLiteral("Cette action est définitive."),
                               [this, id] {
                                   if (sector::write(this, [&] { vm::supprimerInscription(id, SchoolStore()); }))
                                       _afterWrite(QStringLiteral("Inscription supprimée"));
                               });
}

RecordFormSheet* InscriptionsScreen::openForm() {
    // The first entry has an empty value and stands for no class chosen; idDuChoix() is given 0 as
    // its fallback for it.
    std::vector<std::pair<QString, QString>> classes = {{QString(), QStringLiteral("-- Choisir une classe --")}};
    for (const SchoolClass& c : _loaded.classes) classes.emplace_back(vm::texteId(c.id), c.nom);
    // The pupil is picked from a list, the field showing the name; none picked is the id 0.
    auto chosen = std::make_shared<std::optional<int64_t>>();
    // Each entry names the record's field, its label and options, then the starting value and,
    // where needed, the conversion from what the editor holds to what is stored. The pupil entry
    // ignores the editor's text and stores the id in chosen: picking the pupil with id 42 stores
    // 42 while the box shows the name. Its editor is found under "eleve", the key in its options,
    // not under "student_id".
    const FormOf<StudentEnrollment> form{
        {"student_id", QStringLiteral("Élève *"), {.key = QStringLiteral("eleve"), .hint = QStringLiteral("-- Choisir un élève --")},
         [](const StudentEnrollment&) { return Json(QString()); },
         [chosen](const Json&) { return Json(chosen->value_or(0)); }},
        {"school_class_id", QStringLiteral("Classe *"), {.key = QStringLiteral("classe_id"), .choices = std::move(classes)},
         [](const StudentEnrollment&) { return Json(QString()); },
         [](const Json& held) { return sector::idDuChoix(held, 0); }},
        {"date_inscription", QStringLiteral("Date d'inscription"), {},
         [](const StudentEnrollment&) { return Json(vm::texteDate(vm::aujourdhui())); }},
        {"documents_fournis", QStringLiteral("Documents fournis"),
         {.hint = QStringLiteral("Ex: Acte de naissance, bulletin précédent...")}},
    };
    // Saving happens after this method has returned, so the callback captures copies. A reload
    // while the sheet is open resets _companyId and _branchId but does not alter what this form
    // saves under.
    const std::vector<SchoolClass> loadedClasses = _loaded.classes;
    // The ids of the screen's last load: none when it stopped on the session.
    const std::optional<int64_t> company = _companyId;
    const std::optional<int64_t> branch = _branchId;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("description"),
         .title = QStringLiteral("Nouvelle inscription"),
         .objectName = QStringLiteral("enrollmentForm"),
         .heightFraction = 0.7,
         .saveLabel = QStringLiteral("Inscrire")},
        StudentEnrollment{}, [loadedClasses, company, branch](StudentEnrollment typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerInscription(typed, loadedClasses, company, branch, SchoolStore());
        });
    SectorForm::makeDateField(sheet, this, QStringLiteral("date_inscription"), QDate(2020, 1, 1),
                                  vm::aujourdhui().addDays(365), [] { return vm::aujourdhui(); });
    if (auto* edit = qobject_cast<QLineEdit*>(sheet->form()->editor(QStringLiteral("eleve")))) {
        // The name can't be typed, since free text would no longer match the id held in chosen.
        edit->setReadOnly(true);
        edit->setCursor(Qt::PointingHandCursor);
        const std::vector<Student> students = _loaded.eleves;
        // The filter lives with the field, and `runFor` answers only while the field does.
        edit->installEventFilter(new PickOnClick(edit, [this, edit, chosen, students] {
            runFor(*this, edit, pickStudent(this, students), QString(), [box = edit, chosen](std::optional<Student> picked) {
                // Leaving the picker without a choice keeps the earlier pupil. Otherwise the id
                // and the visible name change together, so the form saves the pupil it shows.
                if (!picked) return;
                *chosen = picked->id;
                box->setText(picked->fullName());
            });
        }));
    }
    connect(sheet, &RecordFormSheet::saved, this, [this] { _afterWrite(QStringLiteral("Inscription enregistrée")); });
    return sheet;
}

// Shows a searchable list in a sheet and waits for its answer, which is a row of the filtered list
// and not a pupil's id. The pupils are taken by value because they are read again after the wait.
QCoro::Task<std::optional<Student>> InscriptionsScreen::pickStudent(QWidget* context, std::vector<Student> students) {
    auto* sheet = new BottomSheet(context, 0.8);
    sheet->setObjectName(QStringLiteral("studentPicker"));
    sheet->setTitle(QStringLiteral("Choisir un élève"), true);
    auto* search = new QLineEdit(sheet->panel());
    search->setObjectName(QStringLiteral("pickerSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher un élève (nom, matricule)..."));
    auto* list = new QListWidget(sheet->panel());
    list->setObjectName(QStringLiteral("pickerList"));
    auto* empty = new QLabel(QStringLiteral("Aucun élève"), sheet->panel());
    empty->setObjectName(QStringLiteral("pickerEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    sheet->body()->addWidget(search);
    sheet->body()->addWidget(list, 1);
    sheet->body()->addWidget(empty, 1);
    // Maps each visible row to its index in students. If the search keeps pupils 1 and 3, this
    // holds {1, 3} and a click on row 1 means students[3]. It is shared because fill holds copies
    // of its captures, and the code after the wait must see the same vector.
    auto shown = std::make_shared<std::vector<size_t>>();
    auto keys = std::make_shared<std::vector<QString>>();
    // The search keys are built once, in the order of students, so each keystroke only has to
    // compare them.
    for (const Student& e : students) keys->push_back(vm::cleEleve(e));
    const auto fill = [search, list, empty, shown, keys, students] {
        const QString q = vm::requete(search->text());
        list->clear();
        shown->clear();
        for (size_t i = 0; i < students.size(); ++i) {
            if (!vm::correspond((*keys)[i], q)) continue;
            shown->push_back(i);
            list->addItem(ligneEleve(students[i]));
        }
        list->setVisible(!shown->empty());
        empty->setVisible(shown->empty());
    };
    QObject::connect(search, &QLineEdit::textChanged, list, fill);
    QObject::connect(list, &QListWidget::itemClicked, sheet, [sheet, list](QListWidgetItem* item) { sheet->finish(list->row(item)); });
    // Fills the list before the sheet opens, as textChanged has not fired yet.
    fill();
    sheet->open();
    search->setFocus(Qt::OtherFocusReason);
    QCoro::Task<int> answering = sheet->answer();
    const int answer = co_await answering;
    // A negative answer means that no row was chosen, and the upper bound protects the lookup in
    // shown.
    if (answer < 0 || size_t(answer) >= shown->size()) co_return std::nullopt;
    co_return students[(*shown)[size_t(answer)]];
}

} // namespace kesoru
