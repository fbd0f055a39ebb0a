/*
 * Lists the depositors as cards with their status, and creates, deactivates or reactivates them
 * through the service. Loading checks the user's access first, then the rows feed both the cards
 * and the three counts. Creation and status changes run on two separate ServerOperations, and the
 * list is reloaded after a success. An information box under the header links to the stock
 * transfer page and is redrawn with the theme, which is why the theme is applied at the end of the
 * constructor.
 */
#include "screens/clients/depositeurs_screen.h"

#include "services/depositeur_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/depositeurs_viewmodel.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <set>

namespace kesoru {

namespace {

using VM = DepositeursViewModel;

// An absent value and an empty one look the same: both give a dash.
QString orDash(const std::optional<QString>& v) { return v && !v->isEmpty() ? *v : QStringLiteral("-"); }

// The status drives both the badge and the single action offered. The action keys must match those
// registered with onAction in the constructor.
CardView carteDepositeur(const Depositeur& d) {
    CardView c;
    c.title = d.nomComplet();
    c.subtitle = QStringLiteral("Code: ") + orDash(d.code);
    c.icon = QStringLiteral("storefront");
    c.badges = {{d.isActif() ? QStringLiteral("Actif") : QStringLiteral("Inactif"),
                 d.isActif() ? StatusTone::Success : StatusTone::Danger}};
    c.lines = {QStringLiteral("Email: ") + orDash(d.email), QStringLiteral("Téléphone: ") + orDash(d.telephone),
               QStringLiteral("Dépôt: ") + orDash(d.succursaleNom)};
    c.actions = {d.isActif() ? CardAction{QStringLiteral("deactivate"), QStringLiteral("Désactiver")}
                             : CardAction{QStringLiteral("activate"), QStringLiteral("Réactiver")}};
    return c;
}

// The viewmodel checks every field at once (an empty name and a short password together): the
// fields carry the required mark in their labels, not the form's own first check.
std::vector<RecordField> champsCreation() {
    // Keys are plain ASCII, while labels and hints hold accents and need UTF-8. A required "Nom"
    // becomes "Nom *"; "Code" stays as it is.
    const auto field = [](const char* key, const char* label, const char* hint, bool required) {
        return RecordField{QString::fromLatin1(key), QString::fromUtf8(label) + (required ? QStringLiteral(" *") : QString()),
                           RecordField::Kind::Text, false, QString::fromUtf8(hint)};
    };
    std::vector<RecordField> fields = {field("nom", "Nom", "Nom de famille", true),
                                       field("prenom", "Prénom", "Prénom", true),
                                       field("email", "Email", "exemple@email.com", true),
                                       field("telephone", "Téléphone", "Optionnel", false),
                                       field("mot_de_passe", "Mot de passe", "Au moins 6 caractères", true),
                                       field("code", "Code", "Auto-généré si vide", false)};
    // Index 4 is "mot_de_passe", after nom 0, prenom 1, email 2 and telephone 3. Inserting a field
    // before it would hide the wrong one.
    fields[4].secret = true;
    // The choice keys are what the form submits; the opener preselects "actif", so that key must
    // stay in this list.
    fields.push_back({QStringLiteral("status"), QStringLiteral("Statut"), RecordField::Kind::Choice, false, {},
                      {{QStringLiteral("actif"), QStringLiteral("Actif")}, {QStringLiteral("inactif"), QStringLiteral("Inactif")}}});
    return fields;
}

// The server's verdict as the form shows it: nothing closes the form, a message keeps it open;
// `fin` keeps how the creation ended for the screen's notice.
QCoro::Task<FormErrors> creer(ServerOperation* creation, std::set<int64_t> connus, std::shared_ptr<OperationResult> fin,
                              Json values) {
    *fin = OperationResult{};
    const DepositeurService::Creation typed = VM::depuisFormulaire(values);
    FormErrors errors = VM::verifier(typed);
    // Input errors return before the operation is touched, leaving `fin` at its blank result.
    if (!errors.empty()) co_return errors;
    // The values are normalised only after the check has passed. `connus` is this coroutine's own
    // copy, so it can be moved away.
    QCoro::Task<OperationResult> creating = VM::creer(*creation, VM::normaliser(typed), std::move(connus));
    *fin = co_await creating;
    co_return formErrors(*fin, QStringLiteral("Erreur"));
}

} // namespace

// Both operations are children of the screen and are destroyed with it.
DepositeursScreen::DepositeursScreen(QWidget* parent)
    : ModuleList<Depositeur>({.title = QStringLiteral("Gestion des dépositeurs"),
                              .objectName = QStringLiteral("DepositeursScreen"),
                              .search = false,
                              .emptyText = QStringLiteral("Aucun dépositeur"),
                              .addLabel = QStringLiteral("Nouveau dépositeur")},
                             parent),
      _creation(new ServerOperation(this)), _statut(new ServerOperation(this)) {
    operation_notice::follow(this, _creation);
    operation_notice::follow(this, _statut);
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<Depositeur>> {
        // `_auth` is read before the first co_await, and nothing after the wait uses the screen. A
        // refusal throws before the service is asked.
        if (!VM::hasAccess(_auth.getCurrentUser())) throw ListRefused("Accès réservé aux administrateurs");
        QCoro::Task<ServiceResult> listing = DepositeurService::list();
        const ServiceResult result = co_await listing;
        if (!result.success) throw std::runtime_error(VM::message(result, QStringLiteral("Erreur inconnue")).toStdString());
        co_return VM::lireListe(result);
    });
    setFormatter(carteDepositeur);
    setFigures([](const std::vector<Depositeur>& all) {
        const VM::Figures f = VM::figures(all);
        return std::vector<ModuleFigure>{{QStringLiteral("Total dépositeurs"), QString::number(f.total), {}, StatusTone::Info},
                                         {QStringLiteral("Actifs"), QString::number(f.actifs), {}, StatusTone::Success},
                                         {QStringLiteral("Inactifs"), QString::number(f.inactifs), {}, StatusTone::Danger}};
    });
    // These two keys come from `carteDepositeur`, which puts one or the other on a card.
    onAction(QStringLiteral("deactivate"), [this](const Depositeur& d) { _changerStatut(d, false); });
    onAction(QStringLiteral("activate"), [this](const Depositeur& d) { _changerStatut(d, true); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _ouvrirFormulaireCreation(); });

    _info = new QWidget(this);
    _info->setObjectName(QStringLiteral("infoBox"));
    _info->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(_info);
    row->setContentsMargins(14, 10, 14, 10);
    _infoIcon = new QLabel(_info);
    row->addWidget(_infoIcon, 0, Qt::AlignTop);
    _infoText = new QLabel(_info);
    _infoText->setObjectName(QStringLiteral("infoText"));
    _infoText->setWordWrap(true);
    // Rich text turns the anchor into a link. QLabel does not open links by itself by default, so
    // a click arrives as linkActivated; the handler ignores the href because there is a single
    // link.
    _infoText->setTextFormat(Qt::RichText);
    connect(_infoText, &QLabel::linkActivated, this, [this](const QString&) {
        // Coming back does not reload.
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/transfert_stock"));
    });
    row->addWidget(_infoText, 1);
    headerLayout()->addWidget(_info);
    // Must come after the box, icon and text exist, since the override uses all three. Calls made
    // while the base class was being constructed could not reach this override.
    _applyTheme();
}

DepositeursScreen::~DepositeursScreen() = default;

// The base restyles the list first, then the information box is redone in the same palette.
void DepositeursScreen::_applyTheme() {
    ModuleListScreen::_applyTheme();
    const bool dark = usesDarkPalette();
    const ToneColors info = toneColors(StatusTone::Info, dark);
    _info->setStyleSheet(QStringLiteral("#infoBox { %1 }").arg(styles::toneBox(StatusTone::Info, dark)));
    // The colour is baked into the pixmap, so it is drawn again for each theme, at the screen's
    // pixel ratio to stay sharp.
    _infoIcon->setPixmap(kesoruIconPixmap(KesoruIcon::Info, info.onTint, 20, devicePixelRatioF()));
    // The link's colour is written inside the HTML, so the text has to be rebuilt when the theme
    // changes.
    _infoText->setText(QStringLiteral("Pour transférer du stock à un dépositeur, utilisez <a href=\"transfert\" "
                                      "style=\"color:%1; text-decoration: underline;\">Transfert stock</a> et choisissez "
                                      "son dépôt comme destination.")
                           .arg(info.onTint.name()));
}

void DepositeursScreen::_changerStatut(const Depositeur& d, bool activer) {
    // One at a time: while one is sent or checked, a second press asks nothing.
    if (_statut->isBusy()) return;
    // The id is copied because `d` is a row that a reload can replace while the confirmation is
    // open.
    const int64_t id = d.id;
    // Shared by both paths: called at once for a reactivation, or after the confirmation for a
    // deactivation. The list reloads only if the notice returns true.
    const auto envoyer = [this, id, activer] {
        run(VM::changerStatut(*_statut, id, activer), QStringLiteral("Erreur : "), [this, activer](const OperationResult& r) {
            const QString fait = activer ? QStringLiteral("Dépositeur réactivé") : QStringLiteral("Dépositeur désactivé");
            if (operation_notice::show(this, r, fait, QStringLiteral("Erreur"))) reload();
        });
    };
    // A reactivation asks for no confirmation.
    if (activer) return envoyer();
    KesoruDialogContent content;
    content.title = QStringLiteral("Désactiver ce dépositeur ?");
    content.text = VM::confirmationDesactivation(d);
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Désactiver"), KesoruDialogButton::Style::Destructive}};
    // The answer is a button index: 0 is "Annuler", 1 is "Désactiver". Anything but 1 sends
    // nothing.
    run(KesoruDialog::ask(this, content), QString(), [envoyer](int answer) {
        if (answer == 1) envoyer();
    });
}

// Takes the ids on the list before the creation and hands them to the viewmodel with the typed
// values.
void DepositeursScreen::_ouvrirFormulaireCreation() {
    std::set<int64_t> connus;
    for (const Depositeur& d : rows()) connus.insert(d.id);
    auto fin = std::make_shared<OperationResult>();
    // The save handler can run several times, after a refusal for instance. Each run passes a
    // fresh copy of `connus`, so the move inside `creer` does not empty the set for the next one.
    RecordFormSheet* form = RecordFormSheet::open(this,
                                                  {.title = QStringLiteral("Nouveau dépositeur"),
                                                   .objectName = QStringLiteral("creationSheet"),
                                                   .saveLabel = QStringLiteral("Créer le dépositeur")},
                                                  champsCreation(), Json{{"status", "actif"}},
                                                  [creation = _creation, connus, fin](Json values) {
                                                      return creer(creation, connus, fin, std::move(values));
                                                  });
    // The button is tied to the same operation that `creer` runs on.
    operation_notice::bind(form->saveButton(), _creation);
    operation_notice::followForm(
        form, this, fin, [] { return QStringLiteral("Dépositeur créé avec succès"); }, [this] { reload(); });
    // The key is the first one in `champsCreation`; without such an editor the focus is left
    // alone.
    if (QWidget* nom = form->form()->editor(QStringLiteral("nom"))) nom->setFocus(Qt::OtherFocusReason);
}

} // namespace kesoru
