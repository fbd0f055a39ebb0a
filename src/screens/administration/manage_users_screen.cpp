/*
 * Lists a company's user accounts for administrators and lets them create, edit, switch off or
 * delete one. Loading reads the branches locally and then the users from the server, and each row
 * becomes a card whose buttons call back by key. The form works on one shared state object that
 * the pickers and check boxes write to directly, while its text fields are copied in on submit.
 * Saving and card actions use two separate server operations, but both end in _act, which shows
 * the outcome and decides whether to reload.
 */
#include "screens/administration/manage_users_screen.h"

#include "services/auth_service.h"
#include "services/database/succursale_store.h"
#include "services/user_management_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kesoru {

namespace {

const QString kAllBranches = QStringLiteral("Toutes les succursales");

// Roles not named here, unknown ones included, get the neutral tone.
StatusTone roleTone(const QString& role) {
    if (role == QLatin1String("admin")) return StatusTone::Info;
    if (role == QLatin1String("manager") || role == QLatin1String("depositeur")) return StatusTone::Warning;
    if (role == QLatin1String("cashier")) return StatusTone::Success;
    return StatusTone::Neutral;
}

// The avatar's colour tells the roles the five tones share apart.
QColor roleColor(const QString& role, bool dark) {
    // The four roles named here all come out neutral in roleTone, so their badges look alike and
    // only this accent tells them apart. Any other role takes the solid colour of its tone.
    if (role == QLatin1String("stock_manager")) return accentHue(AccentHue::Teal, dark);
    if (role == QLatin1String("receptionist")) return accentHue(AccentHue::Purple, dark);
    if (role == QLatin1String("cuisine")) return accentHue(AccentHue::Gold, dark);
    if (role == QLatin1String("serveur")) return accentHue(AccentHue::Pink, dark);
    return toneColors(roleTone(role), dark).solid;
}

// Search and filter chips are switched off; the add button's request is tied to an empty form in
// the constructor.
ModuleListScreen::Options screenOptions() {
    ModuleListScreen::Options o;
    o.title = QStringLiteral("Gestion des utilisateurs");
    o.objectName = QStringLiteral("ManageUsersScreen");
    o.search = false;
    o.filterChips = false;
    o.emptyText = QStringLiteral("Aucun utilisateur");
    o.addLabel = QStringLiteral("Nouvel utilisateur");
    o.addObjectName = QStringLiteral("addUser");
    return o;
}

// These names are the link between the form and the lookups permissionBox and branchBox: branch 12
// is found as "branch_12". Both sides must go on using the same two functions.
QString permissionName(const QString& key) { return QStringLiteral("perm_") + key; }
QString branchName(int64_t id) { return QStringLiteral("branch_") + QString::number(id); }

// The widgets of the form below its fields: the accessible branches, the administrator's note and
// the permission groups, all drawn from the one state and redrawn after each change.
class UserFormSections : public QWidget {
public:
    UserFormSections(std::shared_ptr<users::UserFormState> state, const std::vector<Succursale>& branches, bool dark,
                     QWidget* parent)
        : QWidget(parent), _state(std::move(state)) {
        setObjectName(QStringLiteral("userFormSections"));
        // One style sheet for the whole block: sixty-odd widgets each with its own would make the
        // form slow to open.
        setStyleSheet(styles::sectionTitle(dark).replace(QStringLiteral("QLabel {"), QStringLiteral("QLabel#sectionTitle {")) +
                      QStringLiteral(" QLabel#adminNote { ") + styles::toneBox(StatusTone::Info, dark) + QStringLiteral(" }"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(6);
        // With fewer than two branches there is nothing to switch between, so the block is left
        // out. A branch without an id is skipped, since the state records access by id.
        if (branches.size() >= 2) {
            col->addWidget(title(QStringLiteral("Succursales accessibles (bascule)")));
            for (const Succursale& b : branches) {
                if (!b.id) continue;
                auto* box = new QCheckBox(b.nom, this);
                box->setObjectName(branchName(*b.id));
                const int64_t id = *b.id;
                // clicked is emitted for the user's action and not by setChecked, so the redraw
                // that follows does not come back through this handler. The redraw shows what the
                // state made of the click.
                connect(box, &QCheckBox::clicked, this, [this, id](bool on) {
                    _state->setAccessible(id, on);
                    redraw();
                });
                _branchBoxes.emplace_back(id, box);
                col->addWidget(box);
            }
        }
        _note = new QLabel(QStringLiteral("Le rôle Administrateur accorde automatiquement toutes les permissions."), this);
        _note->setObjectName(QStringLiteral("adminNote"));
        _note->setWordWrap(true);
        col->addWidget(_note);
        for (const UserManagementService::PermissionGroup& group : UserManagementService::permissionGroups()) {
            col->addWidget(title(group.title));
            for (const UserManagementService::PermissionEntry& entry : group.permissions) {
                auto* box = new QCheckBox(entry.label, this);
                box->setObjectName(permissionName(entry.key));
                // The key is copied so that the lambda holds its own, independent of the entry
                // being looped over. No redraw follows, as the click has already changed the one
                // box concerned.
                const QString key = entry.key;
                connect(box, &QCheckBox::clicked, this, [this, key](bool on) { _state->setGranted(key, on); });
                _permissionBoxes.emplace_back(key, box);
                col->addWidget(box);
            }
        }
        redraw();
    }

    // Brings every box in line with the state. It has to run after each change of role or assigned
    // branch, as those alter boxes the user did not touch.
    void redraw() {
        for (const auto& [id, box] : _branchBoxes) {
            box->setChecked(_state->accessibleTicked(id));
            // The box of the assigned branch is held fixed: with branch 3 assigned, box 3 is
            // disabled and box 5 stays free. With none assigned, the comparison differs for every
            // id and all are enabled.
            box->setEnabled(_state->succursaleId != id);
        }
        // When the role locks the permissions, the note appears and the boxes can no longer be
        // clicked; their ticks still come from the state.
        _note->setVisible(_state->permissionsLocked());
        for (const auto& [key, box] : _permissionBoxes) {
            box->setChecked(_state->granted(key));
            box->setEnabled(!_state->permissionsLocked());
        }
    }

private:
    QLabel* title(const QString& text) {
        auto* label = new QLabel(text, this);
        // The block's style sheet selects section titles by this object name, which keeps that
        // style off the note and the other labels. A different name here would lose the styling.
        label->setObjectName(QStringLiteral("sectionTitle"));
        label->setFont(kesoruFont(16, QFont::Bold));
        return label;
    }

    // Shared with the callbacks set up in openForm, so a preset applied there is seen by the next
    // redraw here.
    std::shared_ptr<users::UserFormState> _state;
    std::vector<std::pair<int64_t, QCheckBox*>> _branchBoxes;
    std::vector<std::pair<QString, QCheckBox*>> _permissionBoxes;
    QLabel* _note = nullptr;
};

// Describes the fields in display order. Editing changes the password's label, adds a hint that it
// may stay blank, and appends the status, which a new user is not asked for.
std::vector<RecordField> userFields(const users::UserFormState& state, const std::vector<Succursale>& branches) {
    using Kind = RecordField::Kind;
    std::vector<RecordField> fields;
    fields.push_back({QStringLiteral("first_name"), QStringLiteral("Prénom")});
    RecordField last{QStringLiteral("last_name"), QStringLiteral("Nom")};
    last.besidePrevious = true;
    fields.push_back(last);
    fields.push_back({QStringLiteral("email"), QStringLiteral("Email")});
    fields.push_back({QStringLiteral("phone"), QStringLiteral("Téléphone")});
    RecordField password{QStringLiteral("password"),
                         state.editing ? QStringLiteral("Nouveau mot de passe") : QStringLiteral("Mot de passe")};
    password.secret = true;
    // The password is taken exactly as entered, so a space at either end remains part of it.
    password.asTyped = true;
    if (state.editing) password.hint = QStringLiteral("Laisser vide pour ne pas changer");
    fields.push_back(password);
    RecordField role{QStringLiteral("role"), QStringLiteral("Rôle"), Kind::Choice};
    for (const users::Role& r : users::roles()) role.choices.emplace_back(r.key, r.label);
    fields.push_back(role);
    RecordField branch{QStringLiteral("succursale"), QStringLiteral("Succursale assignée"), Kind::Choice};
    // An empty value stands for all branches; openForm's branch picker turns it back into no
    // assigned branch.
    branch.choices.emplace_back(QString(), kAllBranches);
    for (const Succursale& b : branches)
        if (b.id) branch.choices.emplace_back(QString::number(*b.id), b.nom);
    fields.push_back(branch);
    if (state.editing) {
        RecordField status{QStringLiteral("status"), QStringLiteral("Statut"), Kind::Choice};
        status.choices = {{QStringLiteral("active"), QStringLiteral("Actif")}, {QStringLiteral("inactive"), QStringLiteral("Inactif")}};
        fields.push_back(status);
    }
    return fields;
}

// Gives the starting values of the form. The password is left out, so it opens blank, and the
// branch and status are set separately by openForm through showChoice.
Json userValues(const users::UserFormState& s) {
    Json v = Json::object();
    v["first_name"] = toStd(s.firstName);
    v["last_name"] = toStd(s.lastName);
    v["email"] = toStd(s.email);
    v["phone"] = toStd(s.phone);
    v["role"] = toStd(s.role);
    return v;
}

// A choice showing a stored value the list does not hold shows nothing: the value goes back as
// it stands unless the user picks an item.
void showChoice(RecordForm* form, const QString& key, const QString& value) {
    // findData gives -1 for a value that is not in the list, and an index of -1 clears the
    // selection. Setting the index from code does not emit activated, so the form state keeps the
    // stored value.
    auto* box = qobject_cast<QComboBox*>(form->editor(key));
    if (box) box->setCurrentIndex(box->findData(value));
}

} // namespace

ManageUsersScreen::ManageUsersScreen(QWidget* parent) : ModuleList<users::UserRow>(screenOptions(), parent) {
    setFormatter([this](const users::UserRow& u) { return _card(u); });
    // The three action keys must match those of the buttons made in _card, since a pressed button
    // is routed to its handler by key.
    onAction(QStringLiteral("edit"), [this](const users::UserRow& u) { openForm(u); });
    onAction(QStringLiteral("toggle"), [this](const users::UserRow& u) { _basculerActif(u); });
    onAction(QStringLiteral("delete"), [this](const users::UserRow& u) { _confirmerSuppression(u); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
    // The form's save and the card actions are separate operations, so each has its own busy state
    // and a running save does not grey out the cards.
    operation_notice::follow(this, _save);
    operation_notice::follow(this, _action);
    // The cards' actions are held off while one runs.
    connect(_action, &ServerOperation::busyChanged, this, [this] { refreshRows(); });
}

ManageUsersScreen::~ManageUsersScreen() = default;

// The signed-in user is read again at each load, and the list is requested only for an
// administrator. With nobody signed in, _admin is false and the restricted message shows instead.
void ManageUsersScreen::_charger() {
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    _admin = user && user->isAdmin();
    _currentUserId = user ? std::optional<int64_t>(user->id) : std::nullopt;
    if (!_admin) {
        showRestricted(QStringLiteral("Accès réservé aux administrateurs"), QString());
        return;
    }
    ModuleList<users::UserRow>::_charger();
}

void ManageUsersScreen::_startLoad(int generation, ListPeriod) {
    // Branches are read before the users because the cards need them to name each user's branch.
    // If the read fails, the error is logged, the earlier branches stay in place and the users are
    // still requested.
    if (const std::optional<int64_t> company = AuthService::instance().getCompanyId()) {
        try {
            _branches = SuccursaleStore().getAllSuccursales(*company);
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Succursales locales illisibles: ") + QString::fromUtf8(e.what()));
        }
    }
    run(UserManagementService::listUsers(), QString(), [this, generation](ServiceResult r) {
        users::UsersLoad load = users::readUsers(r);
        if (!load.ok) {
            // The previous list stays on screen under the message.
            SnackBar::error(this, load.message);
            // The load is finished on failure too, with the same generation it was started with
            // and the rows already held; otherwise it would remain open.
            _finishLoad(generation, rows());
            return;
        }
        _finishLoad(generation, std::move(load.rows));
    });
}

CardView ManageUsersScreen::_card(const users::UserRow& u) const {
    const bool dark = usesDarkPalette();
    CardView c;
    c.title = u.header;
    // Only the parts that are filled in are joined, so a user with a phone and no email gets the
    // phone alone, without a separator.
    QStringList contact;
    if (!u.email.isEmpty()) contact << u.email;
    if (!u.phone.isEmpty()) contact << u.phone;
    c.subtitle = contact.join(QStringLiteral("  ·  "));
    c.icon = QStringLiteral("person");
    c.iconColor = roleColor(u.role, dark);
    c.badges.push_back({users::roleLabel(u.role), roleTone(u.role)});
    if (!u.active) c.badges.push_back({QStringLiteral("Inactif"), StatusTone::Danger});
    c.lines << QStringLiteral("🏢 ") + users::succursaleNom(_branches, u.succursaleId);
    c.buttons.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
    // The account in use can be neither switched off nor deleted from here.
    if (!_currentUserId || u.id != *_currentUserId) {
        c.buttons.push_back({QStringLiteral("toggle"), u.active ? QStringLiteral("Désactiver") : QStringLiteral("Réactiver"),
                             true, !_action->isBusy()});
        // The last value turns the button off while a card action runs. It is read when the card
        // is built, which is why the constructor refreshes the rows on busyChanged.
        c.buttons.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer"), true, !_action->isBusy()});
    }
    return c;
}

RecordFormSheet* ManageUsersScreen::openForm(const std::optional<users::UserRow>& user) {
    // The state is shared because the submit callback, the sections and the pickers all write to
    // it after this function has returned. A card's record is opened for editing, and no record
    // means a new user.
    auto state = std::make_shared<users::UserFormState>(users::openForm(user ? std::optional<Json>(user->record) : std::nullopt));
    const std::vector<Succursale> branches = _branches;
    RecordFormSheet::Options options;
    options.title = state->editing ? QStringLiteral("Modifier l'utilisateur") : QStringLiteral("Nouvel utilisateur");
    options.objectName = QStringLiteral("userForm");
    options.cancelLabel = QStringLiteral("Annuler");
    RecordFormSheet* sheet = RecordFormSheet::open(
        this, options, userFields(*state, branches), userValues(*state),
        [state](Json values) -> QCoro::Task<FormErrors> {
            // A value that is missing or not a string reads as empty text. Submitting only copies
            // the text fields and reports no errors; the request itself leaves later, on saved.
            // Role, branch and status are not read here, because their pickers have already
            // written them to the state.
            const auto text = [&values](const char* key) {
                const Json* v = lookup(values, key);
                return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
            };
            state->firstName = text("first_name");
            state->lastName = text("last_name");
            state->email = text("email");
            state->phone = text("phone");
            state->password = text("password"); // as typed: the kit trims no secret field
            co_return FormErrors{};
        });
    // Ties the button to the save operation, the same one _enregistrer checks before it sends.
    operation_notice::bind(sheet->saveButton(), _save);
    RecordForm* form = sheet->form();
    // This has to wait until the form exists, as it sets the editors directly. No assigned branch
    // is passed as an empty string, which matches the entry for all branches.
    showChoice(form, QStringLiteral("succursale"), state->succursaleId ? QString::number(*state->succursaleId) : QString());
    if (state->editing) showChoice(form, QStringLiteral("status"), state->status);
    auto* sections = new UserFormSections(state, branches, form->isDark(), form);
    form->addSection(sections);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    sections->show();
    // The sections widget is the context of the connection, so Qt drops the handler when that
    // widget is destroyed and the captured pointer is not used afterwards.
    if (auto* role = qobject_cast<QComboBox*>(form->editor(QStringLiteral("role"))))
        // Every pick runs the preset, the same role picked again too.
        connect(role, &QComboBox::activated, sections, [state, sections, role](int index) {
            users::applyRoleToPermissions(*state, role->itemData(index).toString());
            sections->redraw();
        });
    if (auto* branch = qobject_cast<QComboBox*>(form->editor(QStringLiteral("succursale"))))
        connect(branch, &QComboBox::activated, sections, [state, sections, branch](int index) {
            const QString id = branch->itemData(index).toString();
            // An empty value gives no assigned branch, and "12" gives branch 12. The redraw then
            // frees the box of the former branch and fixes the new one.
            state->succursaleId = id.isEmpty() ? std::nullopt : std::optional<int64_t>(id.toLongLong());
            sections->redraw();
        });
    // A pick goes straight into the state, with no redraw, since none of the sections depends on
    // the status.
    if (auto* status = qobject_cast<QComboBox*>(form->editor(QStringLiteral("status"))))
        connect(status, &QComboBox::activated, sections,
                [state, status](int index) { state->status = status->itemData(index).toString(); });
    // The dialog closes, then the user goes, once, whatever is pressed meanwhile; what was typed is
    // not kept.
    connect(sheet, &RecordFormSheet::saved, this, [this, state] {
        // The state is passed by value, so clearing the password afterwards wipes only the shared
        // copy. The order matters: cleared first, the request would carry an empty password.
        _enregistrer(*state);
        state->password.clear();
    });
    return sheet;
}

// Searches the form's descendants by object name and gives null for a missing form or a key
// without a box.
QCheckBox* ManageUsersScreen::permissionBox(RecordFormSheet* form, const QString& key) {
    return form ? form->form()->findChild<QCheckBox*>(permissionName(key)) : nullptr;
}
// Also null when the form opened with fewer than two branches, as no branch boxes are made then.
QCheckBox* ManageUsersScreen::branchBox(RecordFormSheet* form, int64_t id) {
    return form ? form->form()->findChild<QCheckBox*>(branchName(id)) : nullptr;
}
// The note is created in every form and merely hidden when permissions are not locked, so a
// non-null result does not mean that it is visible.
QLabel* ManageUsersScreen::adminNote(RecordFormSheet* form) {
    return form ? form->form()->findChild<QLabel*>(QStringLiteral("adminNote")) : nullptr;
}

// Only a success reads the list again; after an error the rows stay as they were, since nothing
// was accepted.
void ManageUsersScreen::_answered(const ServiceResult& r) {
    if (r.success) {
        SnackBar::success(this, r.message);
        reload();
    } else {
        SnackBar::error(this, r.message);
    }
}

// A save already running makes this return without sending. The ids of the rows now on screen are
// collected before the request starts, so the set describes the list as it was before the save.
void ManageUsersScreen::_enregistrer(users::UserFormState state) {
    if (_save->isBusy()) return;
    std::set<int64_t> connus;
    for (const users::UserRow& u : rows()) connus.insert(u.id);
    _act(users::enregistrer(*_save, std::move(state), std::move(connus)));
}

// The common end of saving, status changes and deletions. Accepted and refused answers are turned
// into a ServiceResult for _answered: a refusal becomes success = false, which shows an error and
// does not reload. Any other ending goes to the operation notice, and the list is read again only
// if that returns true.
void ManageUsersScreen::_act(QCoro::Task<OperationResult> call) {
    run(std::move(call), QString(), [this](const OperationResult& r) {
        using Kind = OperationResult::Kind;
        if (r.kind == Kind::Accepted || r.kind == Kind::Refused) {
            ServiceResult answer;
            answer.success = r.kind == Kind::Accepted;
            answer.message = r.message;
            _answered(answer);
            return;
        }
        if (operation_notice::show(this, r, QString(), QStringLiteral("Erreur"))) reload();
    });
}

// The id is copied into the callback instead of the row, because the list may be reloaded while
// the dialog is open and the reference would no longer hold. Answer 1 is "Supprimer", counted from
// 0, and any other answer deletes nothing.
void ManageUsersScreen::_confirmerSuppression(const users::UserRow& u) {
    if (_action->isBusy()) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer cet utilisateur ?");
    content.text = u.name + QStringLiteral(" sera définitivement supprimé. Cette action est irréversible.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, content), QString(), [this, id = u.id](int answer) {
        // A second confirmation while the first request runs sends nothing.
        if (answer != 1 || _action->isBusy()) return;
        _act(users::supprimer(*_action, id));
    });
}

// Sends the opposite of the status on the card, without asking first: an active user is requested
// as inactive, and the other way round. The card itself changes only with the reload that follows.
void ManageUsersScreen::_basculerActif(const users::UserRow& u) {
    if (_action->isBusy()) return;
    _act(users::changerStatut(*_action, u.id, !u.active));
}

} // namespace kesoru
