/*
 * Lists the active year's fees and starts the work done on them: editing, deleting, assigning to
 * pupils, and opening the reductions and history screens. The reader keeps its full result in
 * _loaded, from which openForm takes the year and _assignFee the classes, so both depend on a load
 * having finished. An assignment runs in the background; _marker holds the identifier of its fee
 * from the start until the list has been reloaded, and blocks a second run. The formatter reads
 * _marker, so changes to it are followed by refreshRows().
 */
#include "screens/ecole/frais_screen.h"

#include "screens/ecole/frais_eleves_screen.h"
#include "screens/ecole/historique_reductions_screen.h"
#include "screens/sector/form_of.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/form_record.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

namespace vm = ecole;

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("CDF")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

} // namespace

FraisScreen::FraisScreen(QWidget* parent)
    : SectorList<SchoolFee>({.title = QStringLiteral("Frais"),
                                  .objectName = QStringLiteral("FraisScreen"),
                                  .emptyText = QStringLiteral("Aucun frais pour cette année"),
                                  .addLabel = QStringLiteral("Nouveau frais"),
                                  .sync = &SyncService::syncSchoolFeesOnly,
                                  .mayWrite = vm::peutGererFrais},
                                 parent) {
    _annee = new QLabel(this);
    _annee->setObjectName(QStringLiteral("anneeActive"));
    _annee->setTextFormat(Qt::PlainText);
    _annee->hide();
    headerLayout()->addWidget(_annee);
    // This reader sets a label, so it must run on the interface thread and couldn't go to a worker
    // as it stands.
    setReader([this] {
        vm::FraisListe read = vm::chargerFrais(vm::lireSession(auth()), SchoolStore(), SchoolPaymentsStore());
        // Copied before the move, since the base list takes the rows while _loaded keeps the whole
        // result.
        std::vector<SchoolFee> rows = read.frais;
        _loaded = std::move(read);
        _annee->setVisible(_loaded.anneeActive.has_value());
        if (_loaded.anneeActive) _annee->setText(QStringLiteral("Année active : ") + _loaded.anneeActive->libelle);
        return rows;
    });
    setRefusals("school_fees", [](const SchoolFee& r) { return r.id; });
    setFormatter([this](const SchoolFee& f) {
        CardView c;
        c.title = f.nom;
        c.subtitle = vm::libelleType(f.type);
        c.amount = vm::texteMontant(f.montant, f.devise);
        c.icon = QStringLiteral("receipt_long");
        c.pendingSync = f.isSynced == 0;
        // The test for an empty marker keeps a fee whose identifier is empty from looking busy
        // when nothing is running.
        if (!_marker.isEmpty() && _marker == vm::identifiantFrais(f)) {
            c.badges = {{QStringLiteral("Assignation..."), StatusTone::Info}};
            return c; // no menu while it runs
        }
        c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")},
                     {QStringLiteral("assign"), QStringLiteral("Assigner...")},
                     {QStringLiteral("reduction"), QStringLiteral("Réduction")},
                     {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
        return c;
    });
    onAction(QStringLiteral("edit"), [this](const SchoolFee& f) { openForm(f); });
    onAction(QStringLiteral("assign"), [this](const SchoolFee& f) { _assignFee(f); });
    onAction(QStringLiteral("reduction"), [this](const SchoolFee& f) { _openElevesAssignes(f); });
    onAction(QStringLiteral("delete"), [this](const SchoolFee& f) { _deleteFee(f); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
    addMenuAction(QStringLiteral("Historique réductions"), [this] { _openHistorique(); });
}

RecordFormSheet* FraisScreen::openForm(std::optional<SchoolFee> fee) {
    // Callers must expect a null sheet: without an active year there is nothing to attach the fee
    // to. This is also the case before the first load.
    if (!_loaded.anneeActive) {
        SnackBar::warning(this, QStringLiteral("Aucune année scolaire active. Créez-en une d'abord."));
        return nullptr;
    }
    // Held by value for the save lambda, so the fee is saved under the year shown in the form even
    // if a reload changes _loaded meanwhile.
    const SchoolYear annee = *_loaded.anneeActive;
    const bool edit = fee.has_value();
    // For a new fee the amount field starts empty instead of showing the default amount of a blank
    // SchoolFee; when editing, it shows the stored one.
    const FormOf<SchoolFee> form{
        {"nom", QStringLiteral("Nom *"), {.hint = QStringLiteral("Ex: Minerval 1ère tranche")}},
        {"type", QStringLiteral("Type"), {.choices = vm::typesFrais()}},
        // Read by the strict point reader, not the kit's (which takes a comma).
        {"montant", QStringLiteral("Montant *"), {},
         [edit](const SchoolFee& f) { return Json(edit ? vm::fmtRaw(f.montant) : QString()); },
         [](const Json& held) { return Json(vm::montantFraisSaisi(sector::texteSaisi(held))); }},
        {"devise", QStringLiteral("Devise"), {.choices = devises(), .besidePrevious = true}},
    };
    const std::optional<int64_t> id = fee ? fee->id : std::nullopt;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("receipt_long"),
         .title = fee ? QStringLiteral("Modifier le frais") : QStringLiteral("Nouveau frais"),
         .objectName = QStringLiteral("feeForm"),
         .heightFraction = 0.65},
        fee.value_or(SchoolFee{}), [this, id, annee](SchoolFee typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerFrais(id, typed, annee, vm::lireSession(auth()), SchoolPaymentsStore());
        });
    // Added after open() because the label belongs to the sheet's form, which doesn't exist
    // before.
    auto* line = new QLabel(QStringLiteral("Année : ") + annee.libelle, sheet->form());
    line->setObjectName(QStringLiteral("feeFormYear"));
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(styles::mutedText(false));
    sheet->form()->addHeader(line);
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

void FraisScreen::_assignFee(const SchoolFee& fee) {
    if (!_marker.isEmpty()) return; // one run at a time
    KesoruDialogContent content;
    content.title = QStringLiteral("Assigner ce frais");
    content.text = QStringLiteral("Applique \"") + fee.nom +
                   QStringLiteral("\" aux élèves inscrits (validés) de l'année active. Les élèves déjà assignés ne sont pas affectés.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Assigner"), KesoruDialogButton::Style::Primary}};
    // The dialog is opened by this call and its answer awaited further down by run(). In between,
    // the class picker can be added to it.
    QCoro::Task<int> asking = KesoruDialog::ask(this, content);
    // The class choice, under the text; it starts at every class each time.
    auto choice = std::make_shared<std::optional<int64_t>>();
    // The last open dialog is taken to be the one just asked for, so nothing that opens another
    // may come between.
    if (KesoruDialog* dialog = KesoruDialog::openDialogs().isEmpty() ? nullptr : KesoruDialog::openDialogs().last()) {
        auto* label = new QLabel(QStringLiteral("Classe"), dialog);
        auto* combo = new QComboBox(dialog);
        takeWheelOnlyWhenFocused(combo);
        combo->setObjectName(QStringLiteral("assignClass"));
        combo->addItem(QStringLiteral("Toutes les classes"), QString());
        for (const SchoolClass& c : _loaded.classes) combo->addItem(c.nom, vm::texteId(c.id));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(20);
        // Connected after the items are added, so filling the box doesn't write to choice. Left
        // untouched, choice stays empty, which stands for every class. It is shared because both
        // this handler and the answer below outlive the function.
        connect(combo, &QComboBox::currentIndexChanged, combo,
                [combo, choice] { *choice = vm::idChoisi(combo->currentData().toString()); });
        if (auto* column = qobject_cast<QVBoxLayout*>(dialog->layout())) {
            // Positions 2 and 3 put the label and the box after the first two items of the
            // dialog's layout.
            column->insertWidget(2, label);
            column->insertWidget(3, combo);
        }
    }
    // The fee is copied, as the row behind the reference may be replaced before the answer comes.
    // Answer 1 is the "Assigner" button.
    run(std::move(asking), QStringLiteral("Erreur : "), [this, fee, choice](int answer) {
        if (answer == 1) _runAssignment(fee, *choice);
    });
}

void FraisScreen::_runAssignment(const SchoolFee& fee, std::optional<int64_t> classeId) {
    // A dialog answered while a run went on (opened before it) starts nothing more.
    if (!_marker.isEmpty()) return;
    // Set before the refresh, which then draws this fee's card with the running badge and no menu.
    _marker = vm::identifiantFrais(fee);
    refreshRows();
    // Lets clear recognise its own run: a late call finds another identifier, or none, in _marker
    // and leaves it alone.
    const QString mine = _marker;
    const auto clear = [this, mine] {
        if (_marker != mine) return; // another run took the marker over
        _marker.clear();
        refreshRows();
    };
    // Written on a worker: the list stays usable, the fee's card saying it runs. A screen closed
    // meanwhile lets it end on its own; what it wrote shows at the next opening.
    auto reloading = std::make_shared<bool>(false);
    // The marker is released in one of two places. If the run fails or does nothing, reloading is
    // still false and the last callback clears it; after a successful run, the loaded handler does
    // so.
    run(
        vm::assignerFraisEnArrierePlan(fee, classeId, rows(), vm::lireSession(auth())), QStringLiteral("Erreur : "),
        [this, clear, reloading](vm::Assignation result) {
            // Nothing was done, so there is no message and no reload.
            if (!result.fait) return;
            const auto [text, green] = vm::messageAssignation(result);
            if (green) sector::done(this, text);
            else SnackBar::warning(this, text);
            // The marker goes once the reload has shown the new rows; that reload asks for the
            // fees' synchronisation, which carries the new assignments.
            *reloading = true;
            // The connection is shared so that the handler can cut itself off at the first load;
            // otherwise it would run again at each later one. It is made before reload(), so a
            // load that ends at once isn't missed.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(this, &ModuleListScreen::loaded, this, [once, clear] {
                QObject::disconnect(*once);
                clear();
            });
            reload();
        },
        [clear, reloading] {
            if (!*reloading) clear();
        });
}

void FraisScreen::_openElevesAssignes(const SchoolFee& fee) {
    // The pupils' screen finds its assignments by fee id, so a fee without one can't be opened.
    if (!fee.id) return;
    // The screen is created only once a navigator is found, so none is left without an owner.
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new FraisElevesScreen(*fee.id, fee.nom), QString());
}

void FraisScreen::_openHistorique() {
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new HistoriqueReductionsScreen, QString());
}

void FraisScreen::_deleteFee(const SchoolFee& fee) {
    if (!fee.id) return;
    const int64_t id = *fee.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer ce frais ?"),
                               QStringLiteral("Le serveur refusera si des élèves y sont déjà assignés."), [this, id] {
                                   // sector::remove is given the text for a refusal and the one
                                   // for success; the list is reloaded only when it returns true.
                                   if (sector::remove(this, [id] { return vm::supprimerFrais(id, SchoolPaymentsStore()); },
                                                           vm::kFraisAvecPaiements, QStringLiteral("Frais supprimé")))
                                       reload();
                               });
}

} // namespace kesoru
