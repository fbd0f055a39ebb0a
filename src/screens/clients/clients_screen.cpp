/*
 * Lists the company's customers with their purchases and debts, and runs the actions on one of
 * them. The loader returns the rows and keeps the company and the summaries in members, which the
 * deletion, the summary sheets and the PDF report read later. A card's action reaches its handler
 * with its row; the handler opens a form or dialog, and the answer starts the local save or the
 * server request. Payments, rewards and loyalty need the customer's server id and stop with a
 * warning without it. Debts, enrolment and rewards each have their own server operation.
 */
#include "screens/clients/clients_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "screens/clients/clients_widgets.h"
#include "services/auth_service.h"
#include "services/client_debt_reward_service.h"
#include "services/fidelite_client.h"
#include "theme/busy_button.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/document_layout.h"
#include "widgets/bottom_sheet.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QAbstractItemModel>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kesoru {

namespace {

using namespace clients;
using VM = ClientsViewModel;

constexpr int kDialogWidth = 420;

// Each pair holds the code a payment carries and the label shown for it. The codes are read as
// Latin-1 and must stay plain ASCII; the labels are UTF-8. "cash" is used elsewhere as well: it is
// preselected in the payment form and is the method of a closing.
const char* const kPayModes[][2] = {{"cash", "💰 Espèces"},
                                    {"card", "💳 Carte bancaire"},
                                    {"transfer", "🏦 Virement bancaire"},
                                    {"mpesa", "📱 M-Pesa"},
                                    {"orange_money", "📱 Orange Money"},
                                    {"airtel_money", "📱 Airtel Money"},
                                    {"afri_money", "📱 Afri Money"}};

QDate toQDate(const DateTime& d) { return QDate(d.year(), d.month(), d.day()); }

// Gives an empty text when the key is absent or holds something other than a string, so callers
// need no check of their own. A date read this way then becomes an invalid QDate instead of an
// exception.
QString jsonText(const Json& values, const char* key) {
    const auto it = values.find(key);
    return it != values.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Builds a card from one row. The action and button ids must match those registered with onAction
// in the constructor. When enDette() holds with 5000 FC owed and no dollars, the card offers
// pay_cdf but not pay_usd, leaves out delete, and shows the three debt buttons.
CardView carteClient(const ClientLigne& l, bool dark) {
    const Client& c = l.client;
    const ClientFigures& f = l.figures;
    CardView v;
    v.title = c.fullName();
    v.subtitle = c.phone;
    v.avatar = c.firstName.isEmpty() ? QStringLiteral("?") : c.firstName.left(1).toUpper();
    // A customer in debt is marked orange, any other green.
    v.iconColor = toneSolid(f.enDette() ? StatusTone::Warning : StatusTone::Success, dark);
    v.pendingSync = !c.isSynced;
    if (f.enDette()) v.badges = {{QStringLiteral("En dette"), StatusTone::Warning}};
    // Without a figures row the card shows only who the customer is: neither purchase lines nor a
    // balance. The dollar line is added only when ligneDollars asks for it.
    if (f.hasRow) {
        v.lines << VM::ligneAchats(f.achatsCdf, f.detteCdf, QStringLiteral("FC"));
        if (VM::ligneDollars(f)) v.lines << VM::ligneAchats(f.achatsUsd, f.detteUsd, QStringLiteral("USD"));
        v.amount = VM::ligneSolde(f);
        v.amountTone = f.enDette() ? StatusTone::Danger : StatusTone::Success;
    }
    v.actions.push_back({QStringLiteral("edit"), QStringLiteral("Modifier")});
    if (f.enDette()) v.actions.push_back({QStringLiteral("debt"), QStringLiteral("Détails dette"), false});
    if (f.detteCdf > 0) v.actions.push_back({QStringLiteral("pay_cdf"), QStringLiteral("Payer dette FC")});
    if (f.detteUsd > 0) v.actions.push_back({QStringLiteral("pay_usd"), QStringLiteral("Payer dette USD")});
    v.actions.push_back({QStringLiteral("reward"), QStringLiteral("Récompenser")});
    v.actions.push_back({QStringLiteral("fidelite"), QStringLiteral("Fidélité"), false});
    // Hiding the entry is only the first barrier. The card shows the state of the last load, so
    // _deleteClient checks the debt again before it asks for confirmation.
    if (!f.enDette()) v.actions.push_back({QStringLiteral("delete"), QStringLiteral("Supprimer")});
    if (f.enDette())
        v.buttons = {{QStringLiteral("close"), QStringLiteral("Clôturer")},
                     {QStringLiteral("pay"), QStringLiteral("Payer")},
                     {QStringLiteral("adjust"), QStringLiteral("Ajuster")}};
    return v;
}

// The keys are shared: _openForm finds editors by them to set hints, height and focus, and the
// saved values come back under them. Order counts too, since the last name is laid beside the
// field before it, the first name.
std::vector<RecordField> champsClient() {
    using Kind = RecordField::Kind;
    // Blanks fill a required field: those three are read as typed, the viewmodel trims them.
    const auto typed = [](const char* key, const char* label) {
        RecordField f{QString::fromLatin1(key), QString::fromUtf8(label), Kind::Text, true};
        f.asTyped = true;
        return f;
    };
    RecordField lastName = typed("last_name", "Nom");
    lastName.besidePrevious = true;
    return {typed("first_name", "Prénom"),
            lastName,
            {QStringLiteral("email"), QStringLiteral("Email"), Kind::Text},
            typed("phone", "Téléphone"),
            {QStringLiteral("id_card"), QStringLiteral("Pièce d'identité"), Kind::Text},
            {QStringLiteral("address"), QStringLiteral("Adresse"), Kind::MultiLine}};
}

// Free coroutines: their arguments live in their frames, whatever becomes of the form meanwhile.
QCoro::Task<FormErrors> enregistrerClient(Json values, std::optional<int64_t> editingId, std::optional<int64_t> companyId,
                                          std::shared_ptr<std::optional<ClientsMessage>> message) {
    // The outcome leaves by two ways. The returned errors tell the form whether it may close,
    // while the shared message carries what the save reported to the handler in _openForm.
    const VM::Formulaire form = VM::depuisValeurs(values);
    FormErrors errors = VM::verifier(form);
    // Without a company the form stays open and nothing is stored.
    if (errors.empty() && !companyId) errors[QString()] = QString();
    // The entry with empty key and text is enough to make the map non-empty, so a missing company
    // also leaves here. That is why companyId can be dereferenced on the next line.
    if (!errors.empty()) co_return errors;
    *message = VM::enregistrer(form, editingId, *companyId);
    co_return errors;
}

// Only checks the form; the payment itself starts from the `saved` handler in _showPayDebtDialog.
QCoro::Task<FormErrors> verifierPaiement(Json values) {
    FormErrors errors;
    const auto amount = values.find("amount");
    // The test is written as "not above 0" so that NaN is refused along with 0 and negative
    // amounts: every comparison with NaN is false, and a plain "<= 0" would let it through.
    if (amount == values.end() || !amount->is_number() || !(amount->get<double>() > 0))
        errors[QStringLiteral("amount")] = QStringLiteral("Montant invalide");
    co_return errors;
}

// Parses the dates in the same "yyyy-MM-dd" form that _showRewardDialog writes. Text that does not
// fit gives an invalid QDate, which is passed on to the viewmodel's check as it is.
QCoro::Task<FormErrors> verifierRecompense(Json values) {
    FormErrors errors;
    const QString pourcentage = jsonText(values, "pourcentage");
    const QDate debut = QDate::fromString(jsonText(values, "debut"), QStringLiteral("yyyy-MM-dd"));
    const QDate fin = QDate::fromString(jsonText(values, "fin"), QStringLiteral("yyyy-MM-dd"));
    // The viewmodel gives one warning without saying which field it concerns, so the field is
    // worked out here. With 150 or 0 the percentage is out of range and gets the warning; with 5
    // the percentage is fine, so the fault must lie in the period and the warning goes to the end
    // date.
    if (const std::optional<QString> warning = VM::verifierRecompense(pourcentage, debut, fin))
        errors[VM::lireNombre(pourcentage) > 0 && VM::lireNombre(pourcentage) <= 100 ? QStringLiteral("fin")
                                                                                      : QStringLiteral("pourcentage")] = *warning;
    co_return errors;
}

// The form's refusal also goes to the snack bar, as a warning.
void warnRefusals(RecordFormSheet* form, KesoruScreen* screen) {
    // Shows one text only, the first that is not empty, even when several fields were refused. The
    // screen is the connection's context, so the handler is dropped if the screen goes before the
    // form.
    QObject::connect(form, &RecordFormSheet::refused, screen, [screen](const FormErrors& errors) {
        for (const auto& [key, text] : errors)
            if (!text.isEmpty()) {
                SnackBar::warning(screen, text);
                return;
            }
    });
}

} // namespace

ClientsScreen::ClientsScreen(QWidget* parent)
    : ModuleList<ClientLigne>({.title = QStringLiteral("Clients"),
                               .objectName = QStringLiteral("ClientsScreen"),
                               .searchHint = QStringLiteral("Rechercher un client..."),
                               .searchRule = SearchRule::SubstringAsTyped,
                               .emptyText = QStringLiteral("Aucun client trouvé"),
                               .noMatchText = QStringLiteral("Aucun client trouvé"),
                               .addLabel = QStringLiteral("Ajouter un client"),
                               .addObjectName = QStringLiteral("emptyAdd")},
                              parent),
      _dettes(new ServerOperation(this)), _inscription(new ServerOperation(this)), _recompense(new ServerOperation(this)) {
    operation_notice::follow(this, _dettes.operation());
    operation_notice::follow(this, _inscription);
    operation_notice::follow(this, _recompense);
    // Members are replaced only after charger() has returned, so a failed read keeps the former
    // company and summaries. Nothing is awaited in this coroutine, so the returned rows and the
    // members come from the same read. An await added between them could let another action see
    // one without the other.
    setLoader([this](ListPeriod) -> QCoro::Task<std::vector<ClientLigne>> {
        VM::Donnees d;
        try {
            d = VM::charger();
        } catch (const std::exception& e) {
            const QString text = QString::fromUtf8(e.what());
            log(QStringLiteral("❌ Erreur chargement clients: ") + text);
            // The log keeps the raw error, while the exception thrown onward carries the
            // viewmodel's wording, meant for the user.
            throw std::runtime_error(VM::erreurLecture(text).toStdString());
        }
        // Without a company id the lists stay as they were.
        if (!d.companyId) co_return std::vector<ClientLigne>(rows());
        _companyId = d.companyId;
        _company = std::move(d.company);
        _resumes = std::move(d.resumes);
        co_return std::move(d.lignes);
    });
    setFormatter([this](const ClientLigne& l) { return carteClient(l, usesDarkPalette()); });
    setRefusals("clients", [](const ClientLigne& l) { return l.client.id; });
    setSearchText([](const ClientLigne& l) { return VM::texteRecherche(l.client); });
    onAction(QStringLiteral("edit"), [this](const ClientLigne& l) { _openForm(l.client); });
    onAction(QStringLiteral("debt"), [this](const ClientLigne& l) { _showDebtDetails(l.client); });
    // Francs go by two names: "CDF" is the currency code put in the payment, "FC" the label used
    // in texts and on the amount field. For dollars both are "USD". The debt passed is the one of
    // the row as loaded.
    onAction(QStringLiteral("pay_cdf"), [this](const ClientLigne& l) {
        _showPayDebtDialog(l.client, QStringLiteral("CDF"), QStringLiteral("FC"), l.figures.detteCdf);
    });
    onAction(QStringLiteral("pay_usd"), [this](const ClientLigne& l) {
        _showPayDebtDialog(l.client, QStringLiteral("USD"), QStringLiteral("USD"), l.figures.detteUsd);
    });
    onAction(QStringLiteral("reward"), [this](const ClientLigne& l) { _showRewardDialog(l.client); });
    onAction(QStringLiteral("fidelite"), [this](const ClientLigne& l) { _showFideliteDialog(l.client); });
    onAction(QStringLiteral("delete"), [this](const ClientLigne& l) { _deleteClient(l); });
    onAction(QStringLiteral("close"), [this](const ClientLigne& l) { _closeDebt(l.client, l.figures.detteCdf, l.figures.detteUsd); });
    onAction(QStringLiteral("pay"), [this](const ClientLigne& l) { _payOwn(l); });
    onAction(QStringLiteral("adjust"), [this](const ClientLigne& l) { _showDebtDetails(l.client); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openAddForm(); });
    addEditWidget(titleBar()->addAction(KesoruIcon::PersonAdd, QStringLiteral("Ajouter"), [this] { openAddForm(); }));
    addMenuAction(QStringLiteral("Cumul des achats par client"), [this] { _showCumulAchats(); });
    addMenuAction(QStringLiteral("Dettes clients"), [this] { _showDettesClients(); });
    addMenuAction(QStringLiteral("Rapport PDF"), [this] { _exporterRapportPdf(); });

    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("countLabel"));
    _count->setFont(kesoruFont(12, QFont::Medium));
    headerLayout()->addWidget(_count);
    // The count follows what the search keeps.
    connect(view()->model(), &QAbstractItemModel::modelReset, this, [this] { _showCount(); });
    // Gives the label its text before the first model reset. The label has to exist by then,
    // because _showCount uses it without a check.
    _showCount();
}

ClientsScreen::~ClientsScreen() = default;

// The style is set again at each count, so a change of palette since the last one is taken up
// here.
void ClientsScreen::_showCount() {
    _count->setStyleSheet(styles::mutedText(usesDarkPalette()));
    _count->setText(QString::number(visibleCount()) + QStringLiteral(" client(s)"));
}

QString ClientsScreen::countText() const { return _count->text(); }

// The index counts the rows shown, so it changes with the search, and a customer the search hides
// gives -1. A row whose customer has no local id never matches, since an empty optional differs
// from any number.
int ClientsScreen::rowOf(int64_t clientId) const {
    for (int i = 0; i < visibleCount(); ++i)
        if (visibleRow(i).client.id == clientId) return i;
    return -1;
}

// Looks through the loaded rows instead of the visible ones, so the search does not hide a debt
// from the deletion or the debt dialog. An unknown id gives default figures, which callers cannot
// tell from a real row with the same values.
ClientFigures ClientsScreen::figuresOf(int64_t clientId) const {
    for (const ClientLigne& l : rows())
        if (l.client.id == clientId) return l.figures;
    return {};
}

void ClientsScreen::_message(const ClientsMessage& m) {
    switch (m.kind) {
    case ClientsMessage::Kind::Success: SnackBar::success(this, m.text); break;
    case ClientsMessage::Kind::Warning: SnackBar::warning(this, m.text); break;
    case ClientsMessage::Kind::Error: SnackBar::error(this, m.text); break;
    case ClientsMessage::Kind::Plain: SnackBar::plain(this, m.text); break;
    }
}

// ---------------------------------------------------------------- form and deletion

void ClientsScreen::openAddForm() { _openForm(std::nullopt); }

// Adds a customer when given none and edits the one given otherwise. The save function and the
// `saved` handler both run after this method has returned, so they share the message through a
// shared_ptr. It stays empty until a save reports something.
void ClientsScreen::_openForm(std::optional<Client> client) {
    const bool editing = client.has_value();
    const std::optional<int64_t> editingId = editing ? client->id : std::nullopt;
    auto message = std::make_shared<std::optional<ClientsMessage>>();
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = editing ? QStringLiteral("Modifier client") : QStringLiteral("Nouveau client"),
         .objectName = QStringLiteral("clientForm"),
         .saveLabel = editing ? QStringLiteral("Modifier") : QStringLiteral("Ajouter"),
         .cancelLabel = QStringLiteral("Annuler")},
        champsClient(), editing ? VM::valeurs(*client) : Json::object(),
        [editingId, company = _companyId, message](Json values) {
            // The company is the one known when the form opened. A reload that changes _companyId
            // meanwhile does not alter where this form saves.
            return enregistrerClient(std::move(values), editingId, company, message);
        });
    RecordForm* fields = form->form();
    // Editors are looked up by the keys of champsClient(). A renamed key or another kind of editor
    // would raise no error: the cast gives null and the hint is simply left out.
    if (auto* email = qobject_cast<QLineEdit*>(fields->editor(QStringLiteral("email"))))
        email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (auto* phone = qobject_cast<QLineEdit*>(fields->editor(QStringLiteral("phone"))))
        phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    if (QWidget* address = fields->editor(QStringLiteral("address"))) address->setFixedHeight(64);
    if (QWidget* first = fields->editor(QStringLiteral("first_name"))) first->setFocus(Qt::OtherFocusReason);
    connect(form, &RecordFormSheet::saved, this, [this, message] {
        // A save that changed no row says nothing.
        if (!*message) return;
        reload();
        _message(**message);
    });
}

// Needs a local id and a known company, and does nothing without them. Debt is looked for twice,
// first in the loaded figures and then in the stored sales; either one blocks the deletion before
// any question is asked.
void ClientsScreen::_deleteClient(const ClientLigne& ligne) {
    if (!ligne.client.id || !_companyId) return;
    // Plain copies, because the answer comes later: `ligne` is a reference that a reload in
    // between could leave dangling.
    const int64_t id = *ligne.client.id, company = *_companyId;
    // The stored sales are asked again: a debt may have come since the list was read.
    bool enDette = figuresOf(id).enDette();
    try {
        // The stored sales are read only when the loaded figures show no debt. If that read fails
        // the deletion is given up, since having no answer does not mean having no debt.
        enDette = enDette || VM::enDetteMaintenant(id, company);
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
        return;
    }
    if (enDette) {
        SnackBar::error(this, VM::messageDette());
        return;
    }
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer le client");
    content.text = VM::questionSuppression(ligne.client);
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // The answer is the index of the button in the list above: 0 is "Annuler", 1 is "Supprimer".
    // Reordering the buttons means changing the test on 1. When the viewmodel reports that nothing
    // was deleted, the list is not reloaded.
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, id, company](int answer) {
        if (answer != 1) return;
        if (!VM::supprimer(id, company)) return;
        reload();
        SnackBar::error(this, QStringLiteral("✅ Client supprimé"));
    });
}

// ---------------------------------------------------------------- debts

std::optional<int64_t> ClientsScreen::_serverIdOrWarn(const Client& client) {
    // The callers stop when this gives nothing and add no message of their own, as the warning has
    // already been shown here.
    const std::optional<int64_t> id = client.serverId();
    if (!id) SnackBar::warning(this, VM::messageNonSynchronise());
    return id;
}

// One payment covers one currency. With 5000 FC and 20 USD owed, the details dialog opens so that
// the user picks one; with 5000 FC alone, the franc form opens directly. The last branch takes
// dollars without testing them, which relies on the button being shown only for a customer in
// debt.
void ClientsScreen::_payOwn(const ClientLigne& l) {
    const ClientFigures& f = l.figures;
    if (f.detteCdf > 0 && f.detteUsd > 0) _showDebtDetails(l.client);
    else if (f.detteCdf > 0) _showPayDebtDialog(l.client, QStringLiteral("CDF"), QStringLiteral("FC"), f.detteCdf);
    else _showPayDebtDialog(l.client, QStringLiteral("USD"), QStringLiteral("USD"), f.detteUsd);
}

// The amount starts as the whole debt and can be changed for a part payment, so the total stays
// visible in a header above the fields. The form only collects and checks; _submitDebtPayment
// sends.
void ClientsScreen::_showPayDebtDialog(const Client& client, const QString& currency, const QString& currencyLabel, double debt) {
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    RecordField amount{QStringLiteral("amount"), QStringLiteral("Montant à payer *"), RecordField::Kind::Money};
    amount.currency = currencyLabel;
    // Any text is taken: what is not above 0 gets the viewmodel's one message.
    amount.allowNegative = true;
    RecordField method{QStringLiteral("method"), QStringLiteral("Mode de paiement"), RecordField::Kind::Choice};
    for (const auto& m : kPayModes) method.choices.emplace_back(QString::fromLatin1(m[0]), QString::fromUtf8(m[1]));
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Payer la dette de ") + client.fullName(),
         .objectName = QStringLiteral("payDebtDialog"),
         .saveLabel = QStringLiteral("Confirmer le paiement"),
         .heightFraction = 0.6,
         .cancelLabel = QStringLiteral("Annuler")},
        {amount, method}, Json{{"amount", VM::saisie(debt, currencyLabel).toStdString()}, {"method", "cash"}}, verifierPaiement);
    auto* total = new QLabel(QStringLiteral("Dette totale : ") + VM::montant(debt, currencyLabel));
    total->setObjectName(QStringLiteral("debtTotal"));
    total->setFont(kesoruFont(14, QFont::Bold));
    total->setStyleSheet(styles::toneText(StatusTone::Danger, form->form()->isDark(), true));
    form->form()->addHeader(total);
    warnRefusals(form, this);
    operation_notice::bind(form->saveButton(), _dettes.operation());
    // What is known before the form is filled in. The method and the amount are placeholders that
    // the `saved` handler replaces, which is why its lambda is mutable. A customer without a local
    // id is carried as 0.
    PaiementDette paiement{.clientId = client.id.value_or(0), .serverId = *serverId, .currency = currency,
                           .label = currencyLabel, .method = QString(), .amount = 0};
    // The form closes, then the payment goes: it is sent once, whatever is pressed meanwhile.
    connect(form, &RecordFormSheet::saved, this, [this, paiement](const Json& values) mutable {
        // verifierPaiement has already required a numeric amount above 0, so reading it needs no
        // further test. The captured payment is moved out at the end, so this handler serves a
        // single save.
        paiement.method = jsonText(values, "method");
        paiement.amount = values.at("amount").get<double>();
        _submitDebtPayment(std::move(paiement));
    });
}

// The verdict; when the server took the payment, its message, the synchronisation and a reload;
// a lost reply's read-back refreshed the figures, which a reload shows. `then` runs once that is
// over, whatever the outcome (the next payment of a closing).
void ClientsScreen::_submitDebtPayment(PaiementDette paiement, std::function<void()> then) {
    // Both are copied before the payment is moved into the operation, since the success message
    // needs them once the reply is there.
    const double amount = paiement.amount;
    const QString label = paiement.label;
    run(_dettes.payer(std::move(paiement)), QStringLiteral("Erreur : "), [this, amount, label, then](const OperationResult& r) {
        using Kind = OperationResult::Kind;
        if (r.kind == Kind::Accepted) {
            _message(VM::messagePaiement(Json{{"success", true}, {"data", r.data}}, amount, label));
            // `then` is handed on instead of being called here, so the next payment of a closing
            // waits for the synchronisation and does not overlap it.
            run(VM::synchroniserApresPaiement(), QStringLiteral("Erreur : "), [this] { reload(); }, then);
            return;
        }
        operation_notice::show(this, r, QString(), QStringLiteral("Erreur"));
        // These are the outcomes where the stored figures may have changed. A refusal gets its
        // notice and leaves the list alone.
        if (r.kind == Kind::Recorded || r.kind == Kind::NotRecorded || r.kind == Kind::Unverified) reload();
        if (then) then();
    });
}

namespace {

// The leading stretch takes the free width, so buttons added later line up on the right in the
// order they are added.
QHBoxLayout* buttonRow(QVBoxLayout* body) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    body->addLayout(row);
    return row;
}

QPushButton* textButton(const QString& t, QWidget* parent) {
    auto* b = new QPushButton(t, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(textButtonStyle());
    return b;
}

BusyButton* primaryButton(const QString& t, QWidget* parent, StatusTone t0 = StatusTone::Info) {
    auto* b = new BusyButton(t, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(styles::primaryButton(t0));
    return b;
}

} // namespace

// The debts come from the loaded rows through figuresOf, not from the `client` passed, so the
// dialog shows the figures of the last load. A customer without a local id gets default figures.
void ClientsScreen::_showDebtDetails(const Client& client) {
    const ClientFigures f = client.id ? figuresOf(*client.id) : ClientFigures{};
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("debtDetailsDialog"), QStringLiteral("Dettes de ") + client.fullName(), &body, kDialogWidth);
    // Adds one currency's row. `name` is the object name of the amount and the stem of the
    // button's: "detteFc" gives "detteFcPay". The helper's own reference captures are fine because
    // it runs only within this method; the click handler runs later and therefore captures copies.
    const auto line = [&](const QString& caption, double debt, const QString& currency, const QString& currencyLabel,
                          const QString& name) {
        auto* row = new QHBoxLayout;
        row->addWidget(label(caption, 14, QFont::Bold, ink(), d));
        row->addStretch(1);
        row->addWidget(label(VM::montant(debt, currencyLabel), 14, QFont::DemiBold, tone(StatusTone::Danger), d, name));
        QPushButton* pay = primaryButton(QStringLiteral("Payer"), d, StatusTone::Success);
        pay->setObjectName(name + QStringLiteral("Pay"));
        pay->setVisible(!isReadOnly());
        row->addWidget(pay);
        connect(pay, &QPushButton::clicked, this, [this, d, client, currency, currencyLabel, debt] {
            // This dialog is closed before the payment form opens, so the two are never stacked
            // and old figures do not stay on screen behind the payment.
            d->accept();
            _showPayDebtDialog(client, currency, currencyLabel, debt);
        });
        body->addLayout(row);
    };
    if (f.detteCdf > 0) line(QStringLiteral("Dette FC:"), f.detteCdf, QStringLiteral("CDF"), QStringLiteral("FC"), QStringLiteral("detteFc"));
    if (f.detteUsd > 0)
        line(QStringLiteral("Dette USD:"), f.detteUsd, QStringLiteral("USD"), QStringLiteral("USD"), QStringLiteral("detteUsd"));
    if (!f.enDette()) body->addWidget(label(QStringLiteral("Aucune dette"), 14, QFont::DemiBold, tone(StatusTone::Success), d, QStringLiteral("noDebt")));
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* close = textButton(QStringLiteral("Fermer"), d);
    buttons->addWidget(close);
    connect(close, &QPushButton::clicked, d, &QDialog::reject);
    // open() returns at once instead of waiting for the dialog to close, so everything has to be
    // built and connected before this call.
    d->open();
}

// Pays off both currencies after one confirmation. No question from the viewmodel means there is
// nothing to close, and the method ends silently. The amounts are those passed in with the card's
// row, kept by value until the user answers.
void ClientsScreen::_closeDebt(const Client& client, double detteCdf, double detteUsd) {
    const std::optional<QString> question = VM::questionCloture(client, detteCdf, detteUsd);
    if (!question) return;
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Clôturer la dette");
    content.text = *question;
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Clôturer"), KesoruDialogButton::Style::Destructive}};
    const int64_t id = *serverId, clientId = client.id.value_or(0);
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "), [this, id, clientId, detteCdf, detteUsd](int answer) {
        if (answer != 1) return;
        // The dollars go whatever became of the francs.
        const PaiementDette francs{.clientId = clientId, .serverId = id, .currency = QStringLiteral("CDF"),
                                   .label = QStringLiteral("FC"), .method = QStringLiteral("cash"), .amount = detteCdf};
        // Starts as a copy of the franc payment so that both share the customer's ids and the cash
        // method; only the currency, its label and the amount differ.
        PaiementDette dollars = francs;
        dollars.currency = dollars.label = QStringLiteral("USD");
        dollars.amount = detteUsd;
        // Holds its own copy of the dollar payment, because it may run long after this handler has
        // returned, once the franc payment is over.
        const auto payerDollars = [this, dollars] {
            if (dollars.amount > 0) _submitDebtPayment(dollars);
        };
        // The payments go one after the other, as both use the same debt operation. With 5000 FC
        // and 20 USD, the francs are sent first and the dollars follow from `then`. With 0 FC and
        // 20 USD, the dollars go at once.
        if (detteCdf > 0) _submitDebtPayment(francs, payerDollars);
        else payerDollars();
    });
}

// ---------------------------------------------------------------- rewards and loyalty

void ClientsScreen::_showRewardDialog(const Client& client) {
    // The id is asked for before the form is built, so nobody fills in a reward that could not be
    // sent.
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    using Kind = RecordField::Kind;
    RecordField debut{QStringLiteral("debut"), QStringLiteral("Début"), Kind::Date};
    RecordField fin{QStringLiteral("fin"), QStringLiteral("Fin"), Kind::Date};
    fin.besidePrevious = true;
    RecordField devise{QStringLiteral("devise"), QStringLiteral("Devise des achats"), Kind::Choice, false, {},
                       {{QStringLiteral("CDF"), QStringLiteral("Francs congolais (FC)")},
                        {QStringLiteral("USD"), QStringLiteral("Dollars (USD)")}}};
    // The viewmodel reads the percentage ("," as the point) and says what is wrong with it.
    RecordField pourcentage{QStringLiteral("pourcentage"), QStringLiteral("Pourcentage de récompense (%) *"), Kind::Text, false,
                            QStringLiteral("Ex: 5")};
    const QDate today = toQDate(Clock::now());
    // The period offered runs from the first of the current month to today: opened on the 15th, it
    // proposes the 1st to the 15th. The dates are written as ISO text, the form in which they are
    // read back.
    const Json values = {{"debut", QDate(today.year(), today.month(), 1).toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
                         {"fin", today.toString(QStringLiteral("yyyy-MM-dd")).toStdString()},
                         {"devise", "CDF"}};
    RecordFormSheet* form = RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Récompenser ") + client.fullName(),
         .objectName = QStringLiteral("rewardDialog"),
         .saveLabel = QStringLiteral("Générer"),
         .heightFraction = 0.7,
         .cancelLabel = QStringLiteral("Annuler")},
        {debut, fin, devise, pourcentage}, values,
        verifierRecompense);
    RecordForm* fields = form->form();
    auto* note = new QLabel(QStringLiteral("Le système calcule le total des achats sur la période choisie et applique le pourcentage."));
    note->setWordWrap(true);
    note->setFont(kesoruFont(11));
    note->setStyleSheet(styles::mutedText(fields->isDark()));
    fields->addHeader(note);
    // The dates read as their buttons: "Début: 01/03/2024", from 2020 to today.
    for (const auto& [key, prefix] : {std::pair{QStringLiteral("debut"), QStringLiteral("Début: ")},
                                      std::pair{QStringLiteral("fin"), QStringLiteral("Fin: ")}}) {
        if (QLabel* caption = fields->label(key)) caption->hide();
        if (auto* date = qobject_cast<QDateEdit*>(fields->editor(key))) {
            // The date is read first and set again last, so the form's value survives the change
            // of format and range. The single quotes around the prefix make it literal text;
            // unquoted, letters that stand for date or time parts would be replaced.
            const QDate kept = date->date();
            date->setDisplayFormat(QLatin1Char('\'') + prefix + QStringLiteral("'dd/MM/yyyy"));
            date->setDateRange(QDate(2020, 1, 1), today);
            date->setDate(kept);
        }
    }
    if (auto* pct = qobject_cast<QLineEdit*>(fields->editor(QStringLiteral("pourcentage"))))
        pct->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    warnRefusals(form, this);
    operation_notice::bind(form->saveButton(), _recompense);
    // The form closes, then the reward goes: once, whatever is pressed meanwhile.
    connect(form, &RecordFormSheet::saved, this, [this, id = *serverId](const Json& sent) {
        const QString devise = jsonText(sent, "devise");
        // Read with the same lireNombre the check used, so the number sent is the one that was
        // accepted. The currency and percentage are also passed apart from the body, because the
        // result text needs them after the body has been moved away.
        const double pourcentage = VM::lireNombre(jsonText(sent, "pourcentage"));
        _genererRecompense(VM::corpsRecompense(id, QDate::fromString(jsonText(sent, "debut"), QStringLiteral("yyyy-MM-dd")),
                                               QDate::fromString(jsonText(sent, "fin"), QStringLiteral("yyyy-MM-dd")), devise,
                                               pourcentage),
                           devise, pourcentage);
    });
}

void ClientsScreen::_genererRecompense(Json body, QString devise, double pourcentage) {
    // A second request during a running one is dropped without a message; it is not queued.
    if (_recompense->isBusy()) return;
    run(VM::genererRecompense(*_recompense, std::move(body)), QStringLiteral("Erreur : "), [this, devise, pourcentage](const OperationResult& r) {
        if (r.kind != OperationResult::Kind::Accepted) {
            operation_notice::show(this, r, QString(), QStringLiteral("Erreur"));
            return;
        }
        // The cache and the result text both expect an object, so a reply of another shape is
        // replaced by an empty one.
        const Json data = r.data.is_object() ? r.data : Json::object();
        // By now the server has already granted the reward. A failure to keep it locally is
        // therefore only logged, and the result is still shown; reporting an error here could lead
        // the user to generate it twice.
        try {
            VM::garderRecompense(data, _companyId);
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur cache récompense: ") + QString::fromUtf8(e.what()));
        }
        KesoruDialogContent content;
        content.title = QStringLiteral("🎁 Récompense générée");
        content.text = VM::texteRecompense(data, devise, pourcentage);
        content.buttons = {{QStringLiteral("Fermer"), KesoruDialogButton::Style::Primary}};
        run(KesoruDialog::ask(this, content), QStringLiteral("Erreur : "));
    });
}

// The dialog opens at once with a spinner, and the account is fetched afterwards. Both that reply
// and an enrolment write to the same state and then call `refresh`, which redraws from it.
void ClientsScreen::_showFideliteDialog(const Client& client) {
    const std::optional<int64_t> serverId = _serverIdOrWarn(client);
    if (!serverId) return;
    // Shared by callbacks that outlive this method. It has three displays: a spinner while
    // loading, the enrolment offer when loaded without an account, and the card with its points
    // when there is one. A missing account means "not enrolled" only once loading is false.
    struct State {
        bool loading = true;
        std::optional<CompteFidelite> compte;
    };
    auto state = std::make_shared<State>();
    QVBoxLayout* body = nullptr;
    QDialog* d = newDialog(this, QStringLiteral("fideliteDialog"), QStringLiteral("Fidélité - ") + client.fullName(), &body, kDialogWidth);
    auto* content = new QWidget(d);
    auto* contentCol = new QVBoxLayout(content);
    contentCol->setContentsMargins(0, 4, 0, 4);
    body->addWidget(content);
    QHBoxLayout* buttons = buttonRow(body);
    QPushButton* close = textButton(QStringLiteral("Fermer"), d);
    BusyButton* enrol = primaryButton(QStringLiteral("Inscrire au programme"), d);
    enrol->setObjectName(QStringLiteral("enrolButton"));
    buttons->addWidget(close);
    buttons->addWidget(enrol);
    connect(close, &QPushButton::clicked, d, &QDialog::reject);

    const bool readOnly = isReadOnly();
    const auto refresh = [content, contentCol, enrol, state, readOnly] {
        // Removes only widgets placed directly in the column, which covers the spinner and the
        // "not enrolled" text. The account's lines are nested layouts whose labels belong to
        // `content` and would stay behind. That works because the account is the last display:
        // once it is shown the enrol button is hidden and nothing redraws.
        while (QLayoutItem* item = contentCol->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        if (state->loading) {
            contentCol->addWidget(new KesoruSpinner(tone(StatusTone::Info), 28, content), 0, Qt::AlignHCenter);
        } else if (!state->compte) {
            auto* l = label(QStringLiteral("Ce client n'est pas encore inscrit au programme de fidélité."), 14, QFont::Normal,
                            ink(), content, QStringLiteral("notEnrolled"));
            l->setWordWrap(true);
            contentCol->addWidget(l);
        } else {
            const auto iconLine = [&](const QString& icon, const QColor& colour, const QString& text, QFont::Weight weight,
                                      const QString& name) {
                auto* row = new QHBoxLayout;
                auto* mark = new QLabel(content);
                mark->setPixmap(materialIconPixmap(icon, colour, 20));
                row->addWidget(mark);
                row->addWidget(label(text, 14, weight, ink(), content, name), 1);
                contentCol->addLayout(row);
            };
            iconLine(QStringLiteral("card_membership"), tone(StatusTone::Info), QStringLiteral("Carte : ") + state->compte->carte,
                     QFont::Normal, QStringLiteral("cardLine"));
            iconLine(QStringLiteral("star"), toneSolid(StatusTone::Warning),
                     state->compte->points + QStringLiteral(" points disponibles"), QFont::Bold, QStringLiteral("pointsLine"));
        }
        // The button appears only after the first reply has come without an account, so an
        // enrolment cannot start while the account is still being read. In read-only use it stays
        // hidden.
        enrol->setVisible(!readOnly && !state->loading && !state->compte);
    };
    refresh();
    operation_notice::bind(enrol, _inscription);

    const int64_t id = *serverId;
    connect(enrol, &QPushButton::clicked, this, [this, d, state, refresh, id] {
        if (_inscription->isBusy()) return;
        runWhileOpen(*this, d, VM::inscrireFidelite(*_inscription, id), QStringLiteral("Erreur : "),
                     [this, state, refresh](const OperationResult& r) {
                         // A refusal leaves the client shown as not enrolled, and says nothing.
                         if (r.kind != OperationResult::Kind::Refused && operation_notice::show(this, r, QString(), QString()))
                             state->compte = VM::lireCompteFidelite(r.data);
                         // Redraws after each reply handled here. Unless an account was read from
                         // it, the state is unchanged and the enrol button stays available for
                         // another try.
                         refresh();
                     });
    });
    // Opened before the token is read and the request sent, so the spinner is there while the
    // server is awaited.
    d->open();

    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) return;
    runWhileOpen(*this, d, FideliteClient::compteClient(*token, id), QStringLiteral("Erreur : "), [state, refresh](std::optional<Json> r) {
        // A reply without content leaves the account empty, which the redraw below turns into the
        // enrolment offer.
        if (r) state->compte = VM::lireCompteFidelite(*r);
        state->loading = false;
        refresh();
    });
}
// ---------------------------------------------------------------- summaries and report

namespace {

// The sheet shared by the purchases and the debts.
BottomSheet* summarySheet(QWidget* context, const QColor& colour, const QString& icon, const QString& title,
                          const QString& totalLine, bool totalColoured, const QString& emptyText, QWidget** rowsHost,
                          QVBoxLayout** rows) {
    // Builds the sheet without opening it and hands back the rows' widget and layout through the
    // last two parameters. The caller adds its entries, then a stretch, and calls open(). A
    // non-empty `emptyText` stands for an empty list, so callers pass it only when they have no
    // rows.
    auto* sheet = new BottomSheet(context, 0.75);
    sheet->setObjectName(QStringLiteral("summarySheet"));
    QWidget* panel = sheet->panel();
    auto* band = new QWidget(panel);
    band->setObjectName(QStringLiteral("sheetBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    // A copy, because only the band's background is made faint; the icon and the title keep the
    // full colour.
    QColor tint = colour;
    tint.setAlphaF(0.1);
    // The #sheetBand selector keeps the background and the rounded corners to the band itself.
    // Declarations without a selector would also apply to the labels and the close button inside
    // it.
    band->setStyleSheet(QStringLiteral("#sheetBand { background: %1; border-radius: 10px; }").arg(styleColor(tint)));
    auto* bandRow = new QHBoxLayout(band);
    auto* iconLabel = new QLabel(band);
    iconLabel->setPixmap(materialIconPixmap(icon, colour, 22));
    bandRow->addWidget(iconLabel);
    bandRow->addWidget(label(title, 16, QFont::Bold, colour, band, QStringLiteral("sheetTitle")), 1);
    auto* close = new QToolButton(band);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Fermer"));
    QObject::connect(close, &QToolButton::clicked, sheet, [sheet] { sheet->dismiss(); });
    bandRow->addWidget(close);
    sheet->body()->addWidget(band);
    sheet->body()->addWidget(
        label(totalLine, 14, QFont::Bold, totalColoured ? colour : ink(), panel, QStringLiteral("sheetTotal")));
    auto* rule = new QFrame(panel);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(ruleColour())));
    sheet->body()->addWidget(rule);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent on purpose: setWidget below makes the scroll area its owner.
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("sheetRows"));
    host->setAttribute(Qt::WA_StyledBackground);
    host->setStyleSheet(QStringLiteral("#sheetRows { background: white; }"));
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    scroll->setWidget(host);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    sheet->body()->addWidget(scroll, 1);
    *rowsHost = host;
    *rows = col;
    if (!emptyText.isEmpty()) {
        auto* empty = label(emptyText, 14, QFont::Normal, muted(), host, QStringLiteral("sheetEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        col->addStretch(1);
        col->addWidget(empty);
        col->addStretch(1);
    }
    return sheet;
}

QWidget* summaryEntry(QWidget* host, const QString& title, const QString& subtitle, const QStringList& figures,
                      const QColor& colour) {
    auto* w = new QWidget(host);
    w->setObjectName(QStringLiteral("summaryRow"));
    // The entry's top layout has to stay a QHBoxLayout: _showCumulAchats casts it with
    // static_cast, unchecked, to put its gift button at the right end.
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(6, 8, 6, 8);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(label(title, 14, QFont::DemiBold, ink(), w, QStringLiteral("rowTitle")));
    left->addWidget(label(subtitle, 12, QFont::Normal, muted(), w, QStringLiteral("rowSubtitle")));
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    for (const QString& figure : figures) {
        // The currency is told from the end of the text, so this depends on how montantsLigne
        // writes amounts. A figure ending in "USD" is small and of normal weight; any other, such
        // as one ending in "FC", is taken for francs and shown larger and bold.
        const bool usd = figure.endsWith(QLatin1String("USD"));
        auto* f = label(figure, usd ? 12 : 14, usd ? QFont::Normal : QFont::Bold, colour, w,
                        usd ? QStringLiteral("rowUsd") : QStringLiteral("rowCdf"));
        f->setAlignment(Qt::AlignRight);
        right->addWidget(f);
    }
    row->addLayout(right);
    return w;
}

void addDivider(QWidget* host, QVBoxLayout* rows) {
    auto* rule = new QFrame(host);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(toneColors(StatusTone::Neutral, false).tint)));
    rows->addWidget(rule);
}

} // namespace

void ClientsScreen::_showCumulAchats() {
    // Taken from the summaries of the last load, without a new read. The local `rows` hides the
    // list's rows() method, hence the `this->rows()` further down.
    const std::vector<ClientResume> rows = VM::lignesAchats(_resumes);
    QWidget* host = nullptr;
    QVBoxLayout* col = nullptr;
    BottomSheet* sheet = summarySheet(this, tone(StatusTone::Info), QStringLiteral("shopping_cart"), QStringLiteral("Cumul des achats par client"),
                                      VM::ligneTotal(QStringLiteral("Total : "), VM::totalAchats(rows)), false,
                                      rows.empty() ? QStringLiteral("Aucun achat enregistré") : QString(), &host, &col);
    for (const ClientResume& r : rows) {
        QWidget* entry = summaryEntry(host, r.nom(), QString::number(r.nbVentes) + QStringLiteral(" vente(s)"),
                                      VM::montantsLigne(r.achatsCdf, r.achatsUsd), tone(StatusTone::Info));
        auto* gift = new QToolButton(entry);
        gift->setObjectName(QStringLiteral("giftButton"));
        gift->setToolTip(QStringLiteral("Récompenser"));
        gift->setIcon(materialIcon(QStringLiteral("card_giftcard"), tone(StatusTone::Info)));
        static_cast<QHBoxLayout*>(entry->layout())->addWidget(gift);
        // A client rebuilt from a summary row, completed by the loop below from the loaded list.
        // The test on client.id matters: without it, two empty ids would compare equal and a
        // stranger's server id would be taken over.
        Client client = VM::clientDeLigne(r, _companyId);
        // The row carries no server id; the reward needs the stored customer's.
        for (const ClientLigne& l : this->rows())
            if (client.id && l.client.id == client.id) client.syncId = l.client.syncId;
        // The button lives in the sheet, which goes with the screen.
        connect(gift, &QToolButton::clicked, sheet, [this, sheet, client] {
            // The sheet is dismissed first so that the reward form does not open on top of it.
            sheet->dismiss();
            _showRewardDialog(client);
        });
        col->addWidget(entry);
        addDivider(host, col);
    }
    // Takes the height left over, so a short list stays at the top instead of spreading over the
    // sheet.
    col->addStretch(1);
    sheet->open();
}

// Uses the same sheet for the debts, with the total in the danger colour and the phone number
// under each name in place of the number of sales. It only informs: its entries carry no button.
void ClientsScreen::_showDettesClients() {
    const std::vector<ClientResume> rows = VM::lignesDettes(_resumes);
    QWidget* host = nullptr;
    QVBoxLayout* col = nullptr;
    BottomSheet* sheet = summarySheet(this, tone(StatusTone::Danger), QStringLiteral("money_off"), QStringLiteral("Dettes clients"),
                                      VM::ligneTotal(QStringLiteral("Total dû : "), VM::totalDettes(rows)), true,
                                      rows.empty() ? QStringLiteral("Aucune dette en cours") : QString(), &host, &col);
    for (const ClientResume& r : rows) {
        col->addWidget(summaryEntry(host, r.nom(), r.phone, VM::montantsLigne(r.detteCdf, r.detteUsd), tone(StatusTone::Danger)));
        addDivider(host, col);
    }
    col->addStretch(1);
    sheet->open();
}

void ClientsScreen::_exporterRapportPdf() {
    // Also true before a first load has succeeded, as the summaries are filled only by the loader.
    if (_resumes.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune donnée client à exporter"));
        return;
    }
    const QString what = QStringLiteral("Erreur export PDF : ");
    // The layout function gets its own copies of the summaries and the company and does not
    // capture the screen, so a reload that replaces those members meanwhile cannot change a report
    // under way.
    run(layOutOnWorker([summary = _resumes,
                        company = _company](const PdfTheme& theme) { return VM::rapportPdf(summary, company, theme); }),
        what, [this, what](QByteArray pdf) {
            // Sharing is a second task with its own error handling, reported under the same
            // prefix. The file name takes the day on which the layout finished, which can differ
            // from the day of the click around midnight.
            run(printShareService().sharePdf(this, pdf, VM::nomRapport(toQDate(Clock::now()))), what);
        });
}

} // namespace kesoru
