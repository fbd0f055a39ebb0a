/*
 * Lists the company's branches as cards and lets the user create, edit, delete or switch to one.
 * Loading first works out the user's access and stops there when it is missing; otherwise one
 * server reply fills both the rows and the sectors that the form needs. Two server operations work
 * side by side, one for the form's save and one for the cards' deletion and switch, each refusing
 * a second start while busy. A save or deletion that went through reloads the list, while a switch
 * just moves the current id and redraws the cards.
 */
#include "screens/administration/gestion_succursales_screen.h"

#include "services/auth_service.h"
#include "services/succursale_admin_service.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/admin_values.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QComboBox>

#include <stdexcept>

namespace kesoru {

namespace {

using succursales::BranchRow;

ModuleListScreen::Options screenOptions() {
    ModuleListScreen::Options o;
    o.title = QStringLiteral("Gestion des succursales");
    o.objectName = QStringLiteral("GestionSuccursalesScreen");
    o.search = false;
    o.filterChips = false;
    o.emptyText = QStringLiteral("Aucune succursale. Créez la première.");
    o.addLabel = QStringLiteral("Nouvelle succursale");
    o.addObjectName = QStringLiteral("addSuccursale");
    return o;
}

// Builds the form's fields from the sectors at hand. The keys are a contract: openForm() looks up
// the "secteur" and "status" editors by them. Sector ids become text because choices are text
// pairs, so id 12 is offered as "12".
std::vector<RecordField> branchFields(const std::vector<succursales::Secteur>& secteurs) {
    using Kind = RecordField::Kind;
    RecordField secteur{QStringLiteral("secteur"), QStringLiteral("Secteur"), Kind::Choice, true};
    for (const auto& [id, label] : succursales::secteurItems(secteurs)) secteur.choices.emplace_back(QString::number(id), label);
    RecordField nom{QStringLiteral("nom"), QStringLiteral("Nom"), Kind::Text, true, QStringLiteral("Ex: Dépôt Gombe")};
    nom.requiredText = QStringLiteral("Nom requis");
    RecordField code{QStringLiteral("code"), QStringLiteral("Code"), Kind::Text, true, QStringLiteral("Ex: GOM_0007")};
    code.requiredText = QStringLiteral("Code requis");
    RecordField status{QStringLiteral("status"), QStringLiteral("Statut"), Kind::Choice};
    status.choices = {{QStringLiteral("actif"), QStringLiteral("Actif")}, {QStringLiteral("inactif"), QStringLiteral("Inactif")}};
    return {secteur,
            nom,
            code,
            {QStringLiteral("adresse"), QStringLiteral("Adresse"), Kind::MultiLine},
            {QStringLiteral("telephone"), QStringLiteral("Téléphone")},
            {QStringLiteral("email"), QStringLiteral("Email")},
            {QStringLiteral("responsable"), QStringLiteral("Responsable")},
            status};
}

} // namespace

GestionSuccursalesScreen::GestionSuccursalesScreen(QWidget* parent) : ModuleList<BranchRow>(screenOptions(), parent) {
    // The loader captures the shared state and not the screen, so a load that outlasts the screen
    // still writes into memory it holds.
    setLoader([state = _state](ListPeriod) { return _load(state); });
    setFormatter([this](const BranchRow& b) { return _card(b); });
    onAction(QStringLiteral("activate"), [this](const BranchRow& b) { _activateSuccursale(b); });
    onAction(QStringLiteral("edit"), [this](const BranchRow& b) { openForm(b); });
    onAction(QStringLiteral("delete"), [this](const BranchRow& b) { _deleteSuccursale(b); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
    operation_notice::follow(this, _save);
    operation_notice::follow(this, _action);
    // The cards' actions are held off while one runs.
    connect(_action, &ServerOperation::busyChanged, this, [this] { refreshRows(); });
}

GestionSuccursalesScreen::~GestionSuccursalesScreen() = default;

void GestionSuccursalesScreen::_charger() {
    // Access is worked out again at each load. Without it the method returns before the base class
    // starts the loader, so no list is requested.
    _access = succursales::accessOf(AuthService::instance().getCurrentUser());
    if (!_access.mayManage) {
        showRestricted(QStringLiteral("Accès restreint"),
                       QStringLiteral("Réservé aux administrateurs et aux utilisateurs ayant accès à toutes les succursales."));
        return;
    }
    // Creating, editing and deleting are the administrator's; switching is everyone's here.
    setReadOnly(!_access.admin);
    // Set before the rows load, because _card() compares each branch with it.
    _currentId = AuthService::instance().getCurrentSuccursale().id;
    ModuleList<BranchRow>::_charger();
}

// Static, so it can't touch the screen. A refused listing is thrown with the server's message and
// leaves the caller to deal with it; the sectors are replaced only past that point.
QCoro::Task<std::vector<BranchRow>> GestionSuccursalesScreen::_load(std::shared_ptr<State> state) {
    auto listing = SuccursaleAdminService::list();
    const ServiceResult r = co_await listing;
    if (!r.success) throw std::runtime_error(r.message.toStdString());
    succursales::Listing l = succursales::readListing(r.reply);
    // A failed load keeps the sectors of the last one that answered.
    state->secteurs = std::move(l.secteurs);
    co_return std::move(l.branches);
}

CardView GestionSuccursalesScreen::_card(const BranchRow& b) const {
    const bool dark = usesDarkPalette();
    // The first test matters: two empty optionals compare equal, so a row without an id would pass
    // for the current branch whenever no current id is known.
    const bool current = b.id && b.id == _currentId;
    CardView c;
    c.title = b.nom;
    c.subtitle = QStringLiteral("Code: ") + b.code;
    c.icon = succursales::secteurIcon(b.secteurNom);
    // The branch in use stands out by its green mark and its "Succursale active" chip.
    c.iconColor = toneColors(current ? StatusTone::Success : StatusTone::Info, dark).solid;
    c.badges.push_back(b.active() ? CardBadge{QStringLiteral("Actif"), StatusTone::Success}
                                  : CardBadge{QStringLiteral("Inactif"), StatusTone::Danger});
    QStringList chips;
    if (!b.secteurNom.isEmpty()) chips << succursales::secteurLabel(b.secteurNom);
    if (current) chips << QStringLiteral("✓ Succursale active");
    if (!chips.isEmpty()) c.lines << chips.join(QStringLiteral("  ·  "));
    if (!b.adresse.isEmpty()) c.lines << QStringLiteral("📍 ") + b.adresse;
    if (!b.telephone.isEmpty()) c.lines << QStringLiteral("📞 ") + b.telephone;
    // The current branch gets no switch button. Deletion is still offered on it, and
    // _deleteSuccursale() answers with the refusal; editing stays open while a card's action runs,
    // since it goes through the other operation.
    if (!current) c.buttons.push_back({QStringLiteral("activate"), QStringLiteral("Activer"), false, !_action->isBusy()});
    c.buttons.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
    c.buttons.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer"), true, !_action->isBusy()});
    return c;
}

RecordFormSheet* GestionSuccursalesScreen::openForm(const std::optional<BranchRow>& branch) {
    // The form can't be filled without sectors, which come with the list, so nothing opens until
    // one load has brought some.
    if (_state->secteurs.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucun secteur disponible (hors ligne ?)"));
        return nullptr;
    }
    // A copy, because a reload may replace the shared list while the sheet is open; the choices
    // shown and the input built from them must come from the same sectors.
    const std::vector<succursales::Secteur> secteurs = _state->secteurs;
    RecordFormSheet::Options options;
    options.title = branch ? QStringLiteral("Modifier la succursale") : QStringLiteral("Nouvelle succursale");
    options.objectName = QStringLiteral("succursaleForm");
    options.saveLabel = branch ? QStringLiteral("Enregistrer") : QStringLiteral("Créer");
    options.heightFraction = 0.85;
    // Carries the result between two callbacks: the check below fills it once the typed values
    // pass, and the saved handler reads it after the sheet has accepted them.
    auto input = std::make_shared<SuccursaleInput>();
    const Json values = succursales::formValues(branch, secteurs);
    RecordFormSheet* sheet = RecordFormSheet::open(
        this, options, branchFields(secteurs), values,
        [branch, secteurs, input](Json typed) -> QCoro::Task<FormErrors> {
            FormErrors errors = succursales::validate(typed);
            if (!errors.empty()) co_return errors;
            // Without a session nothing leaves and the sheet stays open, saying why.
            if (!SuccursaleAdminService::hasToken())
                co_return FormErrors{{QString(), SuccursaleAdminService::noSessionMessage()}};
            *input = succursales::input(branch, secteurs, typed);
            co_return FormErrors{};
        });
    operation_notice::bind(sheet->saveButton(), _save);
    // A stored sector or status the list does not hold shows no item and goes back unchanged.
    for (const char* key : {"secteur", "status"})
        if (auto* box = qobject_cast<QComboBox*>(sheet->form()->editor(QString::fromLatin1(key))))
            box->setCurrentIndex(box->findData(admin::textOf(values, key)));
    // The sheet closes, then the save goes, once: a refused save loses what was typed.
    connect(sheet, &RecordFormSheet::saved, this, [this, input] { _enregistrer(*input); });
    return sheet;
}

void GestionSuccursalesScreen::_enregistrer(SuccursaleInput input) {
    if (_save->isBusy()) return;
    // The ids on screen before the save goes out, handed to the save along with the input. Rows
    // without an id are left out.
    std::set<int64_t> connus;
    for (const BranchRow& b : rows())
        if (b.id) connus.insert(*b.id);
    // Read before the input is moved into the call; the callback needs just this to choose between
    // the created and modified messages.
    const bool creating = !input.id;
    run(succursales::enregistrer(*_save, std::move(input), std::move(connus)), QString(), [this, creating](const OperationResult& r) {
        using Kind = OperationResult::Kind;
        // A refusal leaves the list as it is, and an accepted save reloads it. Any other outcome
        // goes to the shared notice, whose return value decides whether to reload.
        if (r.kind == Kind::Refused) {
            SnackBar::error(this, r.message);
            return;
        }
        if (r.kind == Kind::Accepted) {
            SnackBar::success(this, creating ? QStringLiteral("Succursale créée") : QStringLiteral("Succursale modifiée"));
            reload();
            return;
        }
        if (operation_notice::show(this, r, QString(), QStringLiteral("Erreur"))) reload();
    });
}

void GestionSuccursalesScreen::_deleteSuccursale(const BranchRow& b) {
    // The session's current branch is refused before the question is asked, so the user never
    // confirms a deletion that will not be sent.
    if (b.id && b.id == _currentId) {
        SnackBar::error(this, QStringLiteral("Impossible de supprimer la succursale active"));
        return;
    }
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer la succursale");
    content.text = QStringLiteral("Supprimer \"") + b.nom + QStringLiteral("\" ? Cette action est irréversible.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // The id is copied because the row behind the reference may be replaced by a reload before the
    // user answers.
    run(KesoruDialog::ask(this, content), QString(), [this, id = b.idText](int answer) {
        // Answer 1 is the second button, "Supprimer"; 0 is "Annuler", and any other value also
        // deletes nothing. The operation is tested again because another card's action may have
        // started while the dialog was open.
        if (answer != 1 || _action->isBusy()) return;
        _act(succursales::supprimer(*_action, id), QStringLiteral("Succursale supprimée"), [this] { reload(); });
    });
}

void GestionSuccursalesScreen::_activateSuccursale(const BranchRow& b) {
    // Nothing is sent for a row without an id, for the branch already in use, or while another
    // card action runs.
    if (!b.id || b.id == _currentId || _action->isBusy()) return;
    const int64_t id = *b.id;
    // A branch with no sector id is sent with 0 in its place.
    _act(succursales::activer(*_action, id, b.nom, b.secteurId.value_or(0)), QStringLiteral("Succursale active : ") + b.nom,
         [this, id] {
             // Runs once the switch went through. Going from 4 to 7, the redraw gives card 7 the
             // active mark and takes its button away, and card 4 gets its button back, without
             // asking the server for the list.
             _currentId = id;
             refreshRows();
         });
}

// The message and the follow-up are copied into the callback because the answer comes after this
// method has returned. When the notice returns false, the follow-up is skipped and the cards keep
// the state they had.
void GestionSuccursalesScreen::_act(QCoro::Task<OperationResult> call, QString accepted, std::function<void()> done) {
    run(std::move(call), QString(), [this, accepted, done](const OperationResult& r) {
        if (operation_notice::show(this, r, accepted, QStringLiteral("Erreur"))) done();
    });
}

} // namespace kesoru
