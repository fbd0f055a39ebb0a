/*
 * Builds the payment form of a sale and hands what was entered to a view model shared with the
 * screen. Field signals and the view model's changed signal lead to _refresh, which redraws
 * totals, loyalty area, balance and hint from the current state. The dialog keeps the status, the
 * client matches and the picked client, while loyalty points, discount and the saving flag stay in
 * the view model. Confirming packs the fields into a request and awaits it in a coroutine; an id
 * in the answer closes the dialog and then calls the owner's callback. The dialog deletes itself
 * on closing, so it must live on the heap.
 */
#include "screens/vente/paiement_dialog.h"

#include "core/log.h"
#include "services/auth_service.h"
#include "services/database/clients_store.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/operation_notice.h"
#include "widgets/screen_run.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kesoru {
namespace {

// The key is what the code compares and passes on, as a combo item's data or a chip's "value"
// property; the label is display text. Keys are plain ASCII read with fromLatin1, whereas labels
// hold accents and need fromUtf8.
struct Choice {
    const char* key;
    const char* label;
};
constexpr Choice kMethods[] = {{"cash", "Espèces"},           {"card", "Carte"},
                               {"transfer", "Virement"},      {"mpesa", "M-Pesa"},
                               {"orange_money", "Orange Money"}, {"airtel_money", "Airtel Money"},
                               {"afri_money", "Afri Money"}};
// _isPaiementValide, _refresh and _confirmer compare against these keys as literals, so renaming
// one here means renaming it there too.
constexpr Choice kStatuses[] = {{"paid", "Payé"}, {"partial", "Partiel"}, {"credit", "Crédit"}};

// Labels whose wording depends on the status or the currency are created with an empty text, which
// _refresh fills in.
QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(12, QFont::DemiBold));
    l->setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint));
    return l;
}

// Returns the box around both widgets, so hiding it removes the label and the field together;
// _refresh relies on this for the amount of a credit sale.
QWidget* labelled(QLabel* label, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(label);
    v->addWidget(field);
    return box;
}

// Amounts typed with a decimal comma; 0 when not a number.
double lireNombre(const QString& text) { return money::lireMontant(text).value_or(0); }

// The view model's work, holding the view model alive until it ends: the screen that owns it may
// go while the server answers.
QCoro::Task<std::optional<int64_t>> confirmed(std::shared_ptr<VenteViewModel> vm, ConfirmationVente in) {
    // The by-value parameters live in the coroutine's frame, which is what keeps the shared
    // pointer and the request valid across the suspension.
    auto confirmation = vm->confirmerVente(std::move(in));
    co_return co_await confirmation;
}

// Same lifetime rule as confirmed: the coroutine's own copy of the pointer outlasts the dialog if
// the enrolment is still running.
QCoro::Task<OperationResult> enrolled(std::shared_ptr<VenteViewModel> vm) {
    auto enrolment = vm->inscrireClientFidele();
    co_return co_await enrolment;
}

} // namespace

// The screen must not be null: it is the parent of the dialog, and _confirmer and _inscrire
// dereference it to run their work.
PaiementDialog::PaiementDialog(std::shared_ptr<VenteViewModel> vm, std::function<void(int64_t)> onConfirmee,
                               KesoruScreen* screen)
    : QDialog(screen), _screen(screen), _vm(std::move(vm)), _onConfirmee(std::move(onConfirmee)) {
    setObjectName(QStringLiteral("paiementDialog"));
    setWindowTitle(QStringLiteral("Paiement"));
    setModal(true);
    setFont(kesoruFont(13));
    setMaximumSize(440, 640);
    resize(440, 640);
    const KesoruDesktopPalette light(false);
    // The id selector limits the background to the dialog itself; a bare property would spread to
    // the child widgets.
    setStyleSheet(QStringLiteral("#paiementDialog { background: %1; }").arg(styleColor(light.panel())) + styles::fieldEditor(false));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->setSpacing(8);

    // Header band.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("paiementHeader"));
    header->setStyleSheet(QStringLiteral("#paiementHeader { background: %1; } #paiementHeader QLabel { color: %2; }")
                              .arg(styleColor(KesoruDesktopPalette::mobileTitleBar()),
                                   styleColor(KesoruDesktopPalette::mobileTitleText())));
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(18, 14, 18, 14);
    auto* icon = new QLabel(header);
    icon->setPixmap(materialIconPixmap(QStringLiteral("payments"), KesoruDesktopPalette::mobileTitleText(), 24, devicePixelRatioF()));
    hrow->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Paiement"), header);
    title->setFont(kesoruFont(18, QFont::Bold));
    hrow->addWidget(title);
    hrow->addStretch(1);
    _totalLabel = new QLabel(header);
    _totalLabel->setObjectName(QStringLiteral("paiementTotal"));
    _totalLabel->setFont(kesoruFont(20, QFont::Bold));
    hrow->addWidget(_totalLabel);
    outer->addWidget(header);

    // The form scrolls while the header and the buttons stay outside the scroll area, so the total
    // and the confirm button remain in view at the 640 pixel maximum height.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("paiementBody"));
    body->setStyleSheet(QStringLiteral("#paiementBody { background: %1; }").arg(styleColor(light.panel())));
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(18, 8, 18, 8);
    form->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Status chips.
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const Choice& s : kStatuses) {
        auto* chip = new QPushButton(QString::fromUtf8(s.label), body);
        chip->setObjectName(QStringLiteral("statut_") + QString::fromLatin1(s.key));
        chip->setProperty("value", QString::fromLatin1(s.key));
        // A click toggles a checkable button by itself, so clicking the chip already selected
        // would uncheck it. _setStatus ends in _refresh, which sets the checked state again from
        // _status.
        chip->setCheckable(true);
        // Enter in a field must not press a chip and turn a credit sale back into a paid one.
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(styles::chip(false));
        const QString value = QString::fromLatin1(s.key);
        // Connected to clicked rather than toggled, so the setChecked calls in _refresh do not
        // come back here.
        connect(chip, &QPushButton::clicked, this, [this, value] { _setStatus(value); });
        chips->addWidget(chip);
        _chips << chip;
    }
    chips->addStretch(1);
    form->addLayout(chips);

    // Method and currency.
    auto* choices = new QHBoxLayout;
    choices->setSpacing(10);
    _method = new QComboBox(body);
    _method->setObjectName(QStringLiteral("paymentMethod"));
    for (const Choice& m : kMethods) _method->addItem(QString::fromUtf8(m.label), QString::fromLatin1(m.key));
    _currency = new QComboBox(body);
    _currency->setObjectName(QStringLiteral("paymentCurrency"));
    _currency->addItem(QStringLiteral("CDF"), QStringLiteral("CDF"));
    _currency->addItem(QStringLiteral("USD"), QStringLiteral("USD"));
    choices->addWidget(labelled(fieldLabel(QStringLiteral("Moyen de paiement"), body), _method, body), 2);
    choices->addWidget(labelled(fieldLabel(QStringLiteral("Devise"), body), _currency, body), 1);
    form->addLayout(choices);
    // Connected after the combos are filled: adding the first item changes the current index, and
    // _refresh would then run while most widgets are still null.
    connect(_method, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });
    connect(_currency, &QComboBox::currentIndexChanged, this, [this] { _refresh(); });

    // Amount.
    _amountLabel = fieldLabel(QString(), body);
    _amount = new QLineEdit(body);
    _amount->setObjectName(QStringLiteral("montantPaye"));
    _amount->setPlaceholderText(QStringLiteral("0"));
    // A hint for on-screen keyboards, not a validator: other characters can still be typed, and
    // lireNombre turns text it cannot read into 0.
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amountBox = labelled(_amountLabel, _amount, body);
    form->addWidget(_amountBox);
    connect(_amount, &QLineEdit::textChanged, this, [this] { _refresh(); });

    // Client.
    _nameLabel = fieldLabel(QString(), body);
    _name = new QLineEdit(body);
    _name->setObjectName(QStringLiteral("clientName"));
    _name->setPlaceholderText(QStringLiteral("Ex: Prénom Nom"));
    form->addWidget(labelled(_nameLabel, _name, body));
    // textChanged also reports setText calls, unlike the textEdited signal connected next. A pick
    // from the suggestions therefore reaches _onNameChanged, where _settingName stops it, but does
    // not reach _oublierClientChoisi.
    connect(_name, &QLineEdit::textChanged, this, [this](const QString& t) { _onNameChanged(t); });
    connect(_name, &QLineEdit::textEdited, this, [this] { _oublierClientChoisi(); });
    _suggestions = new QListWidget(body);
    _suggestions->setObjectName(QStringLiteral("clientSuggestions"));
    _suggestions->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid %1; border-radius: 8px; }")
                                    .arg(styleColor(light.border())));
    // Room for five rows of 40 pixels plus 6 for the frame, 206 in all, matching the five matches
    // at which the search stops.
    _suggestions->setMaximumHeight(5 * 40 + 6);
    _suggestions->hide();
    form->addWidget(_suggestions);
    connect(_suggestions, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseSuggestion(_suggestions->row(item)); });
    // Covers activation from the keyboard. If one gesture raises both signals, the second call
    // finds _clients already emptied and returns on the row check.
    connect(_suggestions, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { chooseSuggestion(_suggestions->row(item)); });

    _phoneLabel = fieldLabel(QString(), body);
    _phone = new QLineEdit(body);
    _phone->setObjectName(QStringLiteral("clientPhone"));
    _phone->setPlaceholderText(QStringLiteral("+243..."));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    form->addWidget(labelled(_phoneLabel, _phone, body));
    connect(_phone, &QLineEdit::textEdited, this, [this] { _oublierClientChoisi(); });

    // Loyalty area.
    _fideliteSpinner = new KesoruSpinner(toneColors(StatusTone::Info, false).solid, 22, body);
    form->addWidget(_fideliteSpinner, 0, Qt::AlignHCenter);

    _fideliteCard = new QWidget(body);
    _fideliteCard->setObjectName(QStringLiteral("fideliteCard"));
    const ToneColors fidelite = toneColors(StatusTone::Warning, false);
    _fideliteCard->setStyleSheet(styles::tonePanel(_fideliteCard->objectName(), StatusTone::Warning, false));
    auto* fc = new QVBoxLayout(_fideliteCard);
    fc->setContentsMargins(12, 8, 12, 8);
    auto* frow = new QHBoxLayout;
    auto* gift = new QLabel(_fideliteCard);
    gift->setPixmap(materialIconPixmap(QStringLiteral("card_giftcard"), fidelite.text, 20, devicePixelRatioF()));
    frow->addWidget(gift);
    _usePoints = new QCheckBox(_fideliteCard);
    _usePoints->setObjectName(QStringLiteral("utiliserPoints"));
    _usePoints->setFont(kesoruFont(13, QFont::DemiBold));
    frow->addWidget(_usePoints, 1);
    fc->addLayout(frow);
    _pointsRow = new QWidget(_fideliteCard);
    auto* prow = new QHBoxLayout(_pointsRow);
    prow->setContentsMargins(0, 0, 0, 0);
    _points = new QLineEdit(_pointsRow);
    _points->setObjectName(QStringLiteral("pointsAUtiliser"));
    _points->setInputMethodHints(Qt::ImhDigitsOnly);
    prow->addWidget(labelled(fieldLabel(QStringLiteral("Points à utiliser"), _pointsRow), _points, _pointsRow), 1);
    _discountLabel = new QLabel(_pointsRow);
    _discountLabel->setObjectName(QStringLiteral("fideliteDiscount"));
    _discountLabel->setFont(kesoruFont(14, QFont::Bold));
    _discountLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(styleColor(fidelite.text)));
    prow->addWidget(_discountLabel, 0, Qt::AlignBottom);
    fc->addWidget(_pointsRow);
    form->addWidget(_fideliteCard);
    // Ticking the box uses the whole balance: with 120 points the field shows 120 and the view
    // model receives 120. setText does not raise textEdited, so the view model has to be told here
    // as well.
    connect(_usePoints, &QCheckBox::clicked, this, [this](bool checked) {
        const int64_t solde = _vm->soldePoints();
        _points->setText(checked ? QString::number(solde) : QStringLiteral("0"));
        _vm->definirPointsAUtiliser(checked ? solde : 0);
        _refresh();
    });
    connect(_points, &QLineEdit::textEdited, this, [this](const QString& t) {
        bool ok = false;
        // Fails on an empty field or on text such as "12.5", and 0 points are then requested.
        const qlonglong n = t.trimmed().toLongLong(&ok);
        _vm->definirPointsAUtiliser(ok ? n : 0);
        _refresh();
    });

    _convertirCard = new QWidget(body);
    _convertirCard->setObjectName(QStringLiteral("convertirCard"));
    const ToneColors invite = toneColors(StatusTone::Info, false);
    _convertirCard->setStyleSheet(styles::tonePanel(_convertirCard->objectName(), StatusTone::Info, false));
    auto* crow = new QHBoxLayout(_convertirCard);
    crow->setContentsMargins(12, 8, 12, 8);
    auto* star = new QLabel(_convertirCard);
    star->setPixmap(materialIconPixmap(QStringLiteral("star"), invite.text, 20, devicePixelRatioF()));
    crow->addWidget(star);
    auto* ctext = new QLabel(QStringLiteral("Client pas encore inscrit au programme de fidélité"), _convertirCard);
    ctext->setWordWrap(true);
    crow->addWidget(ctext, 1);
    _convertir = new BusyButton(QStringLiteral("Convertir"), _convertirCard);
    _convertir->setObjectName(QStringLiteral("convertirButton"));
    _convertir->setSpinnerColors(invite.solid);
    // In a dialog, an auto-default button becomes the default one when it takes the focus. Turning
    // this off keeps Enter for the confirm button.
    _convertir->setAutoDefault(false);
    _convertir->setStyleSheet(styles::primaryButton(StatusTone::Info));
    crow->addWidget(_convertir);
    form->addWidget(_convertirCard);
    connect(_convertir, &QPushButton::clicked, this, [this] { _inscrire(); });
    operation_notice::follow(this, _vm->inscription());
    // The busy state belongs to the view model's operation, so the button follows it through this
    // signal instead of a flag kept in the dialog.
    connect(_vm->inscription(), &ServerOperation::busyChanged, this, [this] { _refresh(); });

    // Notes.
    _notes = new QPlainTextEdit(body);
    _notes->setObjectName(QStringLiteral("notes"));
    _notes->setPlaceholderText(QStringLiteral("Optionnel"));
    // Two lines of text plus 22 pixels for margins and frame: a line spacing of 16 gives 54.
    _notes->setFixedHeight(2 * QFontMetrics(_notes->font()).lineSpacing() + 22);
    form->addWidget(labelled(fieldLabel(QStringLiteral("Notes"), body), _notes, body));

    // Balance and hint.
    _balance = new QLabel(body);
    _balance->setObjectName(QStringLiteral("balanceBox"));
    _balance->setWordWrap(true);
    _balance->setFont(kesoruFont(14, QFont::DemiBold));
    form->addWidget(_balance);
    _hint = new QLabel(body);
    _hint->setObjectName(QStringLiteral("paiementHint"));
    _hint->setWordWrap(true);
    _hint->setStyleSheet(styles::fieldError());
    form->addWidget(_hint);
    form->addStretch(1);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(18, 0, 18, 0);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _cancel->setObjectName(QStringLiteral("annuler"));
    _cancel->setFlat(true);
    _cancel->setAutoDefault(false);
    _cancel->setCursor(Qt::PointingHandCursor);
    _cancel->setStyleSheet(styles::textButton(StatusTone::Neutral, false));
    buttons->addWidget(_cancel);
    buttons->addStretch(1);
    _confirm = new KesoruGradientButton(QStringLiteral("Terminer"), KesoruIcon::Check, this);
    _confirm->setObjectName(QStringLiteral("terminer"));
    _confirm->setMinimumWidth(170);
    // Enter in a field confirms, through the same guards as a click.
    _confirm->setDefault(true);
    _confirm->setOnPressed([this] { _confirmer(); });
    buttons->addWidget(_confirm);
    outer->addLayout(buttons);
    // Cancelling is refused during a save, since the sale may already be on its way to being
    // recorded.
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_vm->isSaving()) reject();
    });

    // The view model can outlive the dialog; passing this as context drops the connection when the
    // dialog is destroyed.
    connect(_vm.get(), &VenteViewModel::changed, this, [this] { _refresh(); });
    // Each opening starts without a client: a redemption chosen for one client must not ride on
    // a sale that no longer names it.
    if (_vm->pointsAUtiliser() > 0 || _vm->fideliteRegles() || _vm->clientFideliteId()) {
        auto clearing = _vm->chargerFidelite(std::nullopt);
        (void)clearing;
    }
    // Has to come last: it runs _refresh, which touches widgets created throughout the
    // constructor.
    _setStatus(QStringLiteral("paid"));
}

PaiementDialog::~PaiementDialog() = default;

// Searches the application's top-level windows, which include a dialog that has a parent. Returns
// null when none is visible, and the last one met in Qt's list if there are several.
PaiementDialog* PaiementDialog::openDialog() {
    PaiementDialog* last = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PaiementDialog*>(w); d && d->isVisible()) last = d;
    return last;
}

// Escape and the window's close button also end up here through QDialog. Returning early during a
// save leaves the dialog visible, and QDialog then ignores the close request.
void PaiementDialog::reject() {
    if (_vm->isSaving()) return;
    QDialog::reject();
    // Deletion is deferred to the event loop, so the signal handler that led here can finish on a
    // live object. Callers must not keep a pointer to the dialog after it closes.
    deleteLater();
}

// Reads the item's data, not its visible text, so the key survives a change of label.
QString PaiementDialog::currency() const { return _currency->currentData().toString(); }
QString PaiementDialog::method() const { return _method->currentData().toString(); }

// In the currency selected in the form, not necessarily in francs; see _montantPayeEnFc for the
// converted value.
double PaiementDialog::_montantPaye() const { return lireNombre(_amount->text()); }

// With a rate of 2800, 10 typed in USD gives 28000, while 10 typed in CDF stays 10.
double PaiementDialog::_montantPayeEnFc() const {
    return currency() == QStringLiteral("USD") ? _montantPaye() * _vm->tauxUsd() : _montantPaye();
}

// In francs: the amount after discount, plus the tax, minus the loyalty discount. For instance
// 100000 + 16000 - 5000 gives 111000. It is recomputed at each call, so it follows the points
// chosen in the form.
double PaiementDialog::total() const { return _vm->totalApresRemise() + _vm->totalTva() - _vm->fideliteDiscount(); }

// Expressed in the payment's currency and compared with the total in francs by means of the rate.
// Zero or less means the total is covered, and a negative value is the change to give back.
double PaiementDialog::_resteAPayer(double total) const {
    return VenteViewModel::resteAPayer(_montantPaye(), currency(), total, _vm->tauxUsd());
}

// Credit needs no payment, partial needs an amount above zero, and any other status requires that
// nothing remains due. The result decides whether the hint is shown.
bool PaiementDialog::_isPaiementValide(double total) const {
    if (_status == QStringLiteral("credit")) return true;
    if (_status == QStringLiteral("partial")) return _montantPayeEnFc() > 0;
    return _resteAPayer(total) <= 0;
}

// Takes francs and converts before formatting: at a rate of 2800, 28000 becomes 10 dollars. The
// rate must not be zero when USD is selected.
QString PaiementDialog::_formatMontant(double amountFc) const {
    return _formatDevise(currency() == QStringLiteral("USD") ? amountFc / _vm->tauxUsd() : amountFc);
}

// Expects an amount already in the selected currency and does not convert it; passing francs while
// USD is selected would print them as dollars. Dollars get two decimals and francs none.
QString PaiementDialog::_formatDevise(double amount) const {
    if (currency() == QStringLiteral("USD")) return money::fixe(amount, 2) + QStringLiteral(" $");
    return money::fixe(amount, 0) + QStringLiteral(" FC");
}

// Null when no chip carries that key.
QPushButton* PaiementDialog::statusChip(const QString& value) const {
    for (QPushButton* chip : _chips)
        if (chip->property("value").toString() == value) return chip;
    return nullptr;
}

// The typed amount is left alone, so switching to credit and back brings it back. The key is not
// checked here: one without a chip would leave all chips unchecked.
void PaiementDialog::_setStatus(const QString& value) {
    _status = value;
    _refresh();
}

void PaiementDialog::_onNameChanged(const QString& text) {
    if (_settingName) return;
    _searchClients(text);
    // Spaces alone count as an empty name, and a sale without a name must not keep loyalty data
    // loaded earlier.
    if (text.trimmed().isEmpty()) {
        auto clearing = _vm->chargerFidelite(std::nullopt);
        (void)clearing;
    }
}

// Runs at each change of the name and filters the company's clients from the store. Fewer than two
// characters empties the list; without a company, or when the store throws, it returns early and
// the previous suggestions stay.
void PaiementDialog::_searchClients(const QString& text) {
    if (text.trimmed().size() < 2) {
        _clients.clear();
    } else {
        const std::optional<int64_t> company = AuthService::instance().getCompanyId();
        if (!company) return;
        // Matches are gathered apart from _clients, so an exception halfway through does not leave
        // a partial list behind the visible rows.
        std::vector<Client> found;
        try {
            const QString lower = text.toLower();
            for (const Client& c : ClientsStore().getAllClients(*company)) {
                // The name is compared without regard to case; the phone must contain the text
                // exactly as typed.
                if (c.fullName().toLower().contains(lower) || c.phone.contains(text)) found.push_back(c);
                // These are the first five matches in the store's order, with no ranking.
                if (found.size() == 5) break;
            }
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Recherche de clients: ") + QString::fromUtf8(e.what()));
            return;
        }
        _clients = std::move(found);
    }
    // Rows are rebuilt in the order of _clients because chooseSuggestion uses the row number as an
    // index into that vector.
    _suggestions->clear();
    for (const Client& c : _clients) {
        QString label = c.fullName();
        if (!c.phone.isEmpty()) label += QStringLiteral("\n") + c.phone;
        _suggestions->addItem(label);
    }
    _refresh();
}

// Fills the form from a suggestion and remembers its id for the sale. A row outside the current
// matches is ignored, which also covers -1 for an unknown item.
void PaiementDialog::chooseSuggestion(int row) {
    if (row < 0 || row >= int(_clients.size())) return;
    // A copy, because _clients is emptied below while the client is still needed.
    const Client c = _clients[size_t(row)];
    // Without the flag, setting the name would start a new search and bring the suggestions back.
    _settingName = true;
    _name->setText(c.fullName());
    _settingName = false;
    if (!c.phone.isEmpty()) _phone->setText(c.phone);
    _clientChoisi = c.id;
    _clients.clear();
    _suggestions->clear();
    _refresh();
    // A client without an id can still fill in the name and phone, but there is nothing to load
    // its loyalty by.
    if (c.id) {
        auto loading = _vm->chargerFidelite(*c.id);
        (void)loading;
    }
}

// Called when the user edits the name or the phone. Once the id is gone, later keystrokes return
// at once, so a pick is cleared a single time.
void PaiementDialog::_oublierClientChoisi() {
    if (!_clientChoisi) return;
    _clientChoisi.reset();
    // The loyalty shown was the picked client's: it does not follow a changed name or phone.
    auto clearing = _vm->chargerFidelite(std::nullopt);
    (void)clearing;
    _refresh();
}

// The one place where the display is derived from the state. It can be called from any handler
// here because the setters it uses do not raise the signals connected to it: chips and checkbox
// listen to clicked, the points field to textEdited.
void PaiementDialog::_refresh() {
    const bool credit = _status == QStringLiteral("credit");
    const bool paid = _status == QStringLiteral("paid");
    for (QPushButton* chip : _chips) chip->setChecked(chip->property("value").toString() == _status);
    // Computed once, so the header, the balance and the validity check below work from the same
    // total.
    const double t = total();
    _totalLabel->setText(_formatMontant(t));
    _amountBox->setVisible(!credit);
    _amountLabel->setText(QStringLiteral("Montant payé (") + currency() + QStringLiteral(")"));
    _nameLabel->setText(paid ? QStringLiteral("Nom du client (optionnel)") : QStringLiteral("Nom du client"));
    _phoneLabel->setText(paid ? QStringLiteral("Téléphone du client (optionnel)") : QStringLiteral("Téléphone du client"));
    _suggestions->setVisible(!_clients.empty());
    // Shrinks the list to its rows: one match gives 46 pixels, three give 126 and five give 206.
    if (!_clients.empty()) _suggestions->setFixedHeight(std::min(5, int(_clients.size())) * 40 + 6);

    const bool loading = _vm->isLoadingFidelite();
    _fideliteSpinner->setVisible(loading);
    const bool disponible = _vm->fideliteDisponible();
    // The loyalty area shows one thing at a time: the spinner while loading, then the invitation
    // for a client not yet enrolled, or else the points card when the balance is above zero.
    const bool convertir = !loading && disponible && _vm->clientEstFidele() == false;
    const bool points = !loading && !convertir && disponible && _vm->soldePoints() > 0;
    _convertirCard->setVisible(convertir);
    _fideliteCard->setVisible(points);
    _usePoints->setText(QString::number(_vm->soldePoints()) + QStringLiteral(" points fidélité disponibles"));
    _usePoints->setChecked(_vm->pointsAUtiliser() > 0);
    _pointsRow->setVisible(_vm->pointsAUtiliser() > 0);
    // Left alone while the user types in it, since rewriting the text would move the cursor and
    // replace an unfinished entry.
    if (!_points->hasFocus()) _points->setText(QString::number(_vm->pointsAUtiliser()));
    _discountLabel->setText(QStringLiteral("- ") + money::fixe(_vm->fideliteDiscount(), 0) + QStringLiteral(" ") +
                            _vm->fideliteCurrencyLabel());
    const bool inscription = _vm->inscription()->isBusy();
    _convertir->setBusy(inscription);
    _convertir->setEnabled(!inscription);

    if (credit) {
        _balance->setText(QStringLiteral("Vente à crédit : montant intégralement dû par le client."));
        _balance->setStyleSheet(styles::toneBox(StatusTone::Danger, false));
    } else {
        // In the payment's currency at the precision shown: "Reste à payer" never reads 0.
        const double reste = _resteAPayer(t);
        if (reste > 0) {
            _balance->setText(QStringLiteral("Reste à payer\n") + _formatDevise(reste));
            _balance->setStyleSheet(styles::toneBox(StatusTone::Warning, false));
        } else {
            // The sign is turned around for display: a remainder of -5 in USD reads as 5 dollars
            // of change.
            _balance->setText(QStringLiteral("Monnaie à rendre\n") + _formatDevise(-reste));
            _balance->setStyleSheet(styles::toneBox(StatusTone::Success, false));
        }
    }
    const bool valide = _isPaiementValide(t);
    _hint->setVisible(!valide);
    _hint->setText(_status == QStringLiteral("partial") ? QStringLiteral("Saisissez le montant payé pour valider")
                                                         : QStringLiteral("Le montant doit couvrir le total pour valider"));

    // Mirrors the guard in reject: both buttons show the save in progress, and the view model's
    // changed signal brings them back.
    _cancel->setEnabled(!_vm->isSaving());
    _confirm->setBusy(_vm->isSaving());
}

// Gathers the form into one request and starts the save. The check on isSaving keeps a second
// Enter or click from sending the sale twice.
void PaiementDialog::_confirmer() {
    if (_vm->isSaving()) return;
    ConfirmationVente in;
    in.clientName = _name->text().trimmed();
    in.clientPhone = _phone->text().trimmed();
    // Empty unless a suggestion was picked and left unedited; otherwise the sale carries just the
    // typed name and phone.
    in.clientId = _clientChoisi;
    in.paymentMethod = method();
    in.paymentCurrency = currency();
    in.paymentStatus = _status;
    // The amount field is hidden for credit but may still hold an earlier entry, which must not be
    // sent as a payment.
    in.montantPaye = _status == QStringLiteral("credit") ? 0 : _montantPaye();
    in.notes = _notes->toPlainText().trimmed();
    runFor(*_screen, this, confirmed(_vm, std::move(in)), QStringLiteral("Erreur : "), [this](std::optional<int64_t> id) {
        _refresh();
        // No id means no confirmed sale: the dialog stays open with its fields intact for another
        // try.
        if (!id) return;
        // Copied before closing, so the call at the end does not depend on a member of a dialog
        // already closed and marked for deletion.
        std::function<void(int64_t)> onConfirmee = _onConfirmee;
        // Goes through done rather than reject, so the deletion has to be requested here too.
        // Closing first also ends the modal block before the callback runs, which lets it open
        // another window.
        done(QDialog::Accepted);
        deleteLater();
        if (onConfirmee) onConfirmee(*id);
    });
}

// A second request is refused while one is running. The result is shown as a notice over the
// dialog, which stays open so the sale can go on.
void PaiementDialog::_inscrire() {
    if (_vm->inscription()->isBusy()) return;
    runFor(*_screen, this, enrolled(_vm), QStringLiteral("Erreur lors de l'inscription : "), [this](const OperationResult& r) {
        operation_notice::show(this, r, QStringLiteral("Client inscrit au programme de fidélité ✅"),
                               QStringLiteral("Erreur lors de l'inscription"));
        _refresh();
    });
}

} // namespace kesoru
