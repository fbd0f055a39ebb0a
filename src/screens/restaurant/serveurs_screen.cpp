/*
 * Lists the waiters held in the local store and lets an administrator create or delete them on the
 * server. Each write goes through a ServerOperation, one for creation and one per waiter for
 * deletion, whose busy state holds back a second request. A write never edits the rows: when its
 * notice asks for it, the screen synchronises and reads the store again. The administrator flag,
 * taken again at each load, decides whether the bins are drawn and whether the dialogs open.
 */
#include "screens/restaurant/serveurs_screen.h"

#include "screens/sector/form_of.h"
#include "services/auth_service.h"
#include "services/database/restaurant_store.h"
#include "services/restaurant_service.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/caisse_restaurant.h"
#include "viewmodels/restaurant_admin.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <utility>

namespace kesoru {

namespace {

// One text for both the snack bar and the form's error, so the two cannot differ.
const QString kChampsObligatoires = QStringLiteral("Veuillez remplir tous les champs obligatoires");

// A field of the new waiter's login, which no column of the waiter's record holds.
QString connexion(const Json& held, const char* key) { return sector::texteSaisi(held.value(key, Json())); }

} // namespace

ServeursScreen::ServeursScreen(QWidget* parent)
    : ModuleList<Serveur>({.title = QStringLiteral("Serveurs"),
                           .objectName = QStringLiteral("ServeursScreen"),
                           .search = false,
                           .filterChips = false,
                           .emptyText = QStringLiteral("Aucun serveur"),
                           .noMatchText = QStringLiteral("Aucun serveur"),
                           .addLabel = QStringLiteral("Nouveau serveur"),
                           .addIconOnly = true},
                          parent) {
    setLoader([this](ListPeriod) { return _lire(); });
    setFormatter([this](const Serveur& s) {
        CardView c;
        const QString name = s.fullName();
        c.title = name.isEmpty() ? QStringLiteral("—") : name;
        // "awa diop" gives "A"; a waiter without a name gets "?" here and a dash as title.
        c.avatar = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
        c.iconColor = toneSolid(s.status == QLatin1String("actif") ? StatusTone::Success : StatusTone::Neutral);
        c.subtitle = s.codeServeur.value_or(QString()) + QStringLiteral(" · ") + s.status;
        // The server is asked to delete by id, so a waiter without a server id has no bin. The bin
        // of a waiter being deleted stays visible but disabled.
        if (_admin && s.serverId)
            c.buttons.push_back({QStringLiteral("delete"), QStringLiteral("🗑"), true, !suppressionEnCours(*s.serverId),
                                 QStringLiteral("Supprimer ce serveur")});
        return c;
    });
    onAction(QStringLiteral("delete"), [this](const Serveur& s) { _confirmerSuppression(s); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _showAddDialog(); });
    operation_notice::follow(this, _creation);
}

void ServeursScreen::_charger() {
    // The rights are settled before the base load, because the formatter reads _admin when it
    // builds the cards. Without a current user the screen is read-only.
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    _admin = user && user->isAdmin();
    setReadOnly(!_admin);
    ModuleListScreen::_charger();
}

QCoro::Task<std::vector<Serveur>> ServeursScreen::_lire() {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    // Without a company the list keeps what it held.
    if (!company) co_return rows();
    std::vector<Serveur> out;
    try {
        for (const Json& row : RestaurantStore().getAllServeurs(*company)) out.push_back(Serveur::fromMap(row));
    } catch (const std::exception& e) {
        // Shown, then thrown again: a store that cannot be read must not pass for a restaurant
        // without waiters.
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        throw;
    }
    co_return out;
}

void ServeursScreen::_relire() {
    // The synchronisation's answer is ignored: after a failed one the list is still read again,
    // from the store as it stands.
    run(restaurant::synchroniserEnSilence(), QString(), [this](bool) { reload(); });
}

RecordFormSheet* ServeursScreen::_showAddDialog() {
    // The caller gets null, and no sheet opens, when the user is not an administrator.
    if (!_admin) return nullptr;
    // Only the two fields that belong to the waiter's record are described here; the login fields
    // are added to this call's own list below. Being static, the form is built once and the
    // validator can use it without capturing it.
    static const FormOf<Serveur> form{{"prenom", QStringLiteral("Prénom *")}, {"nom", QStringLiteral("Nom *")}};
    std::vector<RecordField> fields = form.fields();
    fields.push_back({.key = QStringLiteral("email"), .label = QStringLiteral("Email *")});
    fields.push_back({.key = QStringLiteral("telephone"), .label = QStringLiteral("Téléphone")});
    fields.push_back({.key = QStringLiteral("mot_de_passe"), .label = QStringLiteral("Mot de passe *"), .secret = true,
                      .reveal = true});
    // Shared by the two callbacks below: validation fills it, and the saved signal takes the
    // content out and leaves it blank. It lives as long as either callback does.
    auto nouveau = std::make_shared<RestaurantService::NouveauServeur>();
    RecordFormSheet* sheet = RecordFormSheet::open(
        this, {.title = QStringLiteral("Nouveau serveur"), .objectName = QStringLiteral("serveurForm"),
               .saveLabel = QStringLiteral("Ajouter"), .heightFraction = 0.8, .cancelLabel = QStringLiteral("Annuler")},
        std::move(fields), Json::object(), [this, nouveau](Json held) -> QCoro::Task<FormErrors> {
            const Serveur serveur = form.read(held);
            RestaurantService::NouveauServeur typed{serveur.prenom.value_or(QString()).trimmed(),
                                                    serveur.nom.value_or(QString()).trimmed(),
                                                    connexion(held, "email").trimmed(), connexion(held, "telephone").trimmed(),
                                                    connexion(held, "mot_de_passe")}; // as typed: spaces are a password too
            // The telephone is the one field that may stay empty. The others are tested after
            // trimming, except the password: an email of two spaces is refused, a password of two
            // spaces is accepted.
            if (typed.prenom.isEmpty() || typed.nom.isEmpty() || typed.email.isEmpty() || typed.motDePasse.isEmpty()) {
                SnackBar::warning(this, kChampsObligatoires);
                co_return FormErrors{{QString(), kChampsObligatoires}};
            }
            *nouveau = std::move(typed);
            co_return FormErrors{};
        });
    operation_notice::bind(sheet->saveButton(), _creation);
    // The dialog closes, then the waiter goes, once, whatever is pressed meanwhile; what was typed
    // is not kept.
    connect(sheet, &RecordFormSheet::saved, this, [this, nouveau] { _creer(std::exchange(*nouveau, {})); });
    return sheet;
}

void ServeursScreen::_creer(RestaurantService::NouveauServeur serveur) {
    // One creation at a time: a call made while another runs sends nothing.
    if (_creation->isBusy()) return;
    // The server ids already listed go along with the request; rows that have none are left out.
    std::set<int64_t> connus;
    for (const Serveur& s : rows())
        if (s.serverId) connus.insert(*s.serverId);
    run(restaurant::creerServeur(*_creation, std::move(serveur), std::move(connus)), QString(),
        [this](const OperationResult& r) {
            using Kind = OperationResult::Kind;
            // A request that never left has its own message and ends here, with no reload, as
            // nothing can have changed on the server.
            if (r.kind == Kind::NotSent) {
                SnackBar::error(this, QStringLiteral("Session invalide"));
                return;
            }
            QString accepted = QStringLiteral("Serveur ajouté ✅");
            // The code is added to the message only for an accepted creation whose answer holds
            // one that is not null.
            if (r.kind == Kind::Accepted && r.data.is_object() && r.data.contains("code_serveur") &&
                !r.data["code_serveur"].is_null()) {
                const Json& code = r.data["code_serveur"];
                // A text code is taken as it is, because dump() would keep its quotes; a number
                // goes through dump(). Both "S12" and 12 thus show without quotes, as "(code:
                // S12)" and "(code: 12)".
                accepted += QStringLiteral(" (code: ") +
                            (code.is_string() ? QString::fromStdString(code.get<std::string>())
                                              : QString::fromStdString(code.dump())) +
                            QStringLiteral(")");
            }
            if (operation_notice::show(this, r, accepted, QStringLiteral("Erreur"))) _relire();
        });
}

void ServeursScreen::_confirmerSuppression(const Serveur& s) {
    // The checks behind the bin are made again, since this method is public and can be called
    // without it.
    if (!_admin || !s.serverId || suppressionEnCours(*s.serverId)) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer ce serveur ?");
    content.text = s.fullName() + QStringLiteral(" - son compte de connexion sera aussi supprimé.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // The answer is compared with the button's place in the list above: 0 is "Annuler", 1 is
    // "Supprimer", so reordering the buttons changes what deletes. The waiter is captured by copy
    // because the answer comes later, when the rows may have been replaced.
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, s](int answer) {
        if (answer == 1) _supprimer(s);
    });
}

bool ServeursScreen::suppressionEnCours(int64_t serverId) const {
    // Looks up without inserting: the formatter asks this for each card, and asking must not
    // create an operation.
    const auto it = _suppressions.find(serverId);
    return it != _suppressions.end() && it->second->isBusy();
}

ServerOperation* ServeursScreen::suppression(int64_t serverId) {
    // A reference to the map's slot, so the assignment below also fills the map. A waiter seen for
    // the first time gets a null slot, then an operation owned by the screen, which later calls
    // for the same id find again.
    ServerOperation*& op = _suppressions[serverId];
    if (!op) {
        op = new ServerOperation(this);
        operation_notice::follow(this, op);
        // Its bin is off while it runs.
        connect(op, &ServerOperation::busyChanged, this, [this] { refreshRows(); });
    }
    return op;
}

void ServeursScreen::_supprimer(Serveur s) {
    // Tested here too, because this method can be called without the confirmation.
    if (!s.serverId) return;
    ServerOperation* op = suppression(*s.serverId);
    // One request per waiter: a second press while it runs would ask the server twice.
    if (op->isBusy()) return;
    run(restaurant::supprimerServeur(*op, *s.serverId), QStringLiteral("Erreur : "), [this](const OperationResult& r) {
        if (r.kind == OperationResult::Kind::NotSent) {
            SnackBar::error(this, QStringLiteral("Session invalide"));
            return;
        }
        // The row is not removed here; it goes when the store, read again, no longer holds it.
        if (operation_notice::show(this, r, QStringLiteral("Serveur supprimé"), QStringLiteral("Erreur"))) _relire();
    });
}

} // namespace kesoru
