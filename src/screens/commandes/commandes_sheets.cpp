#include "screens/commandes/commandes_sheets.h"

#include "core/log.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/commande_form.h"
#include "viewmodels/livraison_form.h"
#include "viewmodels/livraison_paiement.h"
#include "widgets/busy_button.h"
#include "widgets/cart_view.h"
#include "widgets/client_search_field.h"
#include "widgets/kesoru_screen.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kesoru {

using commandes::asId;
using commandes::asNum;
using commandes::asText;
using commandes::Notice;
using commandes::Tone;
using commandes::valueAt;

void notify(QWidget* screen, const Notice& n) {
    switch (n.tone) {
    case Tone::Success: SnackBar::success(screen, n.text); break;
    case Tone::Warning: SnackBar::warning(screen, n.text); break;
    case Tone::Error: SnackBar::error(screen, n.text); break;
    }
}

QCoro::Task<SyncResult> quietSyncIfOnline(QCoro::Task<SyncResult> (*sync)()) {
    try {
        QCoro::Task<bool> probing = AuthService::instance().hasInternet();
        if (!co_await probing) co_return SyncResult::noConnection;
        QCoro::Task<SyncResult> syncing = sync();
        co_return co_await syncing;
    } catch (...) {
        co_return SyncResult::error;
    }
}

namespace {

QCoro::Task<bool> printerSaved() {
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    const std::optional<QString> saved = co_await reading;
    co_return saved.has_value();
}

} // namespace

void printTicketOrPdf(KesoruScreen* screen, std::function<void()> ticket, std::function<void()> pdf) {
    screen->run(printerSaved(), QStringLiteral("Erreur impression : "),
                [ticket = std::move(ticket), pdf = std::move(pdf)](bool saved) { saved ? ticket() : pdf(); });
}

void printTicketOnce(KesoruScreen* screen, bool& busy, TicketBuilder build, QString sent, QString what) {
    if (busy) return;
    busy = true;
    screen->run(printTicketOnBluetooth(WidgetPrintContext::of(screen), std::move(build), std::move(sent)), std::move(what),
                [](bool) {}, [&busy] { busy = false; });
}

namespace {

// ---- the pieces of the sheets ---------------------------------------------------------------

// A modal sheet over the screen: most of the window's height, deleted when closed.
QDialog* makeSheet(QWidget* screen, const QString& name, double heightShare) {
    auto* sheet = new QDialog(screen);
    sheet->setObjectName(name);
    sheet->setModal(true);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFont(kesoruFont(14));
    sheet->setStyleSheet(QStringLiteral("QDialog { background: white; }") + styles::fieldEditor(false));
    const QWidget* w = screen->window();
    sheet->resize(std::min(640, std::max(420, w->width() - 40)), int(w->height() * heightShare));
    return sheet;
}

// The sheet's scrolling column, under its title.
QVBoxLayout* sheetBody(QDialog* sheet, const QString& title) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sheetContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#sheetContent { background: white; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    auto* heading = new QLabel(title, content);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setFont(kesoruFont(20, QFont::Bold));
    heading->setStyleSheet(styles::sectionTitle(false));
    col->addWidget(heading);
    return col;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(12, QFont::DemiBold));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(toneColors(StatusTone::Neutral, false).onTint)));
    return l;
}

QLabel* noteLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(styles::mutedText(false));
    return l;
}

BusyButton* confirmButton(const QString& text, const QString& name, StatusTone tone, QWidget* parent) {
    auto* b = new BusyButton(text, parent);
    b->setObjectName(name);
    b->setStyleSheet(styles::primaryButton(tone));
    return b;
}

// "Espèces" (cash), "Carte" (card), "Virement" (transfer).
QComboBox* paymentMethodCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItem(QStringLiteral("Espèces"), QStringLiteral("cash"));
    c->addItem(QStringLiteral("Carte"), QStringLiteral("card"));
    c->addItem(QStringLiteral("Virement"), QStringLiteral("transfer"));
    return c;
}

// "Franc Congolais (FC)" (CDF), "Dollar Américain (USD)" (USD).
QComboBox* paymentCurrencyCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItem(QStringLiteral("Franc Congolais (FC)"), QStringLiteral("CDF"));
    c->addItem(QStringLiteral("Dollar Américain (USD)"), QStringLiteral("USD"));
    return c;
}

// The "Reste dû" box of the settlements, on the warning tone.
QWidget* resteBox(const QString& value, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("resteBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#resteBox { %1 } #resteBox QLabel { background: transparent; }")
                           .arg(styles::toneBox(StatusTone::Warning, false)));
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(QStringLiteral("Reste dû"), box));
    row->addStretch(1);
    auto* reste = new QLabel(value, box);
    reste->setObjectName(QStringLiteral("resteValue"));
    reste->setFont(kesoruFont(16, QFont::Bold));
    row->addWidget(reste);
    return box;
}

// The amount typed in a settlement or a payment.
QLineEdit* amountEdit(const QString& text, const QString& name, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    e->setPlaceholderText(QStringLiteral("0"));
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

// The head of a settlement: the record's number, what remains due, and the payment mode.
QComboBox* addSettleHead(QVBoxLayout* col, const QString& numberLine, const QString& reste) {
    QWidget* host = col->parentWidget();
    col->addWidget(new QLabel(numberLine, host));
    col->addWidget(resteBox(reste, host));
    col->addWidget(fieldLabel(QStringLiteral("Mode de paiement"), host));
    QComboBox* method = paymentMethodCombo(QStringLiteral("settleMethod"), host);
    col->addWidget(method);
    return method;
}

// The amount of a settlement with its label, and the line of what remains after it.
struct SettleAmount {
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QLabel* after = nullptr;
};
SettleAmount addSettleAmount(QVBoxLayout* col, const QString& label, const QString& text, const QString& after) {
    QWidget* host = col->parentWidget();
    SettleAmount a;
    a.label = fieldLabel(label, host);
    a.label->setObjectName(QStringLiteral("settleAmountLabel"));
    col->addWidget(a.label);
    a.edit = amountEdit(text, QStringLiteral("settleAmount"), host);
    col->addWidget(a.edit);
    a.after = new QLabel(after, host);
    a.after->setObjectName(QStringLiteral("settleAfter"));
    a.after->setWordWrap(true);
    col->addWidget(a.after);
    return a;
}

// ---- the order and delivery forms -----------------------------------------------------------

// What the two forms share: the sheet and its title, the client search, the products of the
// company (the kit's picker over the form's cart), the cart with its total, and the save. A
// form adds its own fields between the client and the products.
class CartFormSheet : public QObject {
public:
    using Saved = std::function<void(int64_t, bool)>;

protected:
    CartFormSheet(KesoruScreen* screen, const QString& name, const QString& title, Saved onSaved)
        : QObject(screen), _onSaved(std::move(onSaved)), _screen(screen) {
        _sheet = makeSheet(screen, name, 0.92);
        setParent(_sheet);
        _col = sheetBody(_sheet, title);
        _host = _col->parentWidget();
    }

    void _addClientField(const QString& label, const QString& placeholder, const QString& text) {
        _col->addWidget(fieldLabel(label, _host));
        _client = new ClientSearchField(placeholder, _host);
        _client->setText(text);
        _col->addWidget(_client);
        connect(_client, &ClientSearchField::textEdited, this, [this](const QString& typed) {
            _clientTyped(typed);
            _client->setSuggestions(CommandeForm::searchClients(AuthService::instance().getCompanyId(), typed));
            _update();
        });
        connect(_client, &ClientSearchField::picked, this, [this](const Json& client) {
            _clientPicked(client);
            _update();
        });
    }

    // The products, the cart and the save button, below the form's fields; then opens.
    void _finish(Cart& cart, double taux, const QString& submitText, QWidget* belowTotal = nullptr) {
        _picker = new ProductPicker(cart, ProductPickerOptions{}, _host);
        _picker->setObjectName(QStringLiteral("productPicker"));
        _picker->setMinimumHeight(220);
        std::vector<CartProduct> products;
        try {
            if (const std::optional<int64_t> company = AuthService::instance().getCompanyId())
                for (const Json& p : commandes::sellableProducts(*company, taux)) products.push_back(CartProduct::fromMap(p));
        } catch (...) {
            log(QStringLiteral("Produits illisibles : ") + describeError(std::current_exception()));
        }
        _picker->setProducts(std::move(products));
        _col->addWidget(_picker);
        connect(_picker, &ProductPicker::refused, this, [this](const QString& text) { SnackBar::warning(_screen, text); });
        _cartTitle = new QLabel(_host);
        _cartTitle->setObjectName(QStringLiteral("cartTitle"));
        _cartTitle->setFont(kesoruFont(15, QFont::Bold));
        _cartTitle->setStyleSheet(styles::sectionTitle(false));
        _col->addWidget(_cartTitle);
        _cartView = new CartView(cart, QStringLiteral("Aucun produit sélectionné"), _host);
        _cartView->setObjectName(QStringLiteral("cartView"));
        _col->addWidget(_cartView);
        connect(_picker, &ProductPicker::cartChanged, this, [this] {
            _cartView->refresh();
            _update();
        });
        connect(_cartView, &CartView::changed, this, [this] {
            _picker->refresh();
            _update();
        });
        _total = new QLabel(_host);
        _total->setObjectName(QStringLiteral("totalLine"));
        _total->setAlignment(Qt::AlignRight);
        _total->setFont(kesoruFont(16, QFont::Bold));
        _col->addWidget(_total);
        if (belowTotal) _col->addWidget(belowTotal);
        _submit = confirmButton(submitText, QStringLiteral("submitButton"), StatusTone::Info, _host);
        _col->addWidget(_submit);
        connect(_submit, &QPushButton::clicked, this, [this] { _submitForm(); });
        _col->addStretch(1);
        _cart = &cart;
        _update();
        _sheet->open();
    }

    virtual void _clientTyped(const QString& text) = 0;
    virtual void _clientPicked(const Json& client) = 0;
    virtual void _changed() {}
    virtual bool _isEdit() const = 0;
    virtual std::optional<QString> _validate() const = 0;
    virtual int64_t _save() const = 0;

    void _update() {
        if (!_cart) return;
        _cartTitle->setText(QStringLiteral("Panier (") + QString::number(_cart->size()) + QLatin1Char(')'));
        _total->setText(_cart->totalLine());
        _changed();
    }

    QWidget* _host = nullptr;
    QVBoxLayout* _col = nullptr;

private:
    void _submitForm() {
        if (_submit->isBusy()) return;
        if (const std::optional<QString> warning = _validate()) {
            SnackBar::warning(_screen, *warning);
            return;
        }
        _submit->setBusy(true);
        int64_t id = 0;
        try {
            id = _save();
        } catch (const SessionInvalid& e) {
            _submit->setBusy(false);
            SnackBar::error(_screen, QString::fromUtf8(e.what()));
            return;
        } catch (...) {
            _submit->setBusy(false);
            SnackBar::error(_screen, QStringLiteral("Erreur : ") + describeError(std::current_exception()));
            return;
        }
        const bool created = !_isEdit();
        Saved done = _onSaved;
        _sheet->close();
        done(id, created);
    }

    Saved _onSaved;
    KesoruScreen* _screen = nullptr; // the sheet lives inside it
    QDialog* _sheet = nullptr;
    Cart* _cart = nullptr;
    ClientSearchField* _client = nullptr;
    ProductPicker* _picker = nullptr;
    QLabel* _cartTitle = nullptr;
    CartView* _cartView = nullptr;
    QLabel* _total = nullptr;
    BusyButton* _submit = nullptr;
};

class CommandeFormSheet : public CartFormSheet {
public:
    CommandeFormSheet(KesoruScreen* screen, std::optional<Json> order, Saved onSaved)
        : CartFormSheet(screen, QStringLiteral("commandeFormSheet"),
                        order ? QStringLiteral("Modifier la commande") : QStringLiteral("Nouvelle commande"), std::move(onSaved)),
          _form(std::move(order)) {
        _addClientField(QStringLiteral("Client *"), QStringLiteral("Nom, téléphone..."), _form.clientText());

        _phoneLabel = fieldLabel(QStringLiteral("Téléphone (nouveau client) *"), _host);
        _col->addWidget(_phoneLabel);
        _phone = new QLineEdit(_form.phoneField(), _host);
        _phone->setObjectName(QStringLiteral("phoneField"));
        _phone->setPlaceholderText(QStringLiteral("0999999999"));
        _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        _col->addWidget(_phone);
        connect(_phone, &QLineEdit::textChanged, this, [this](const QString& t) { _form.setPhoneText(t); });

        _col->addWidget(fieldLabel(QStringLiteral("Type de règlement"), _host));
        _type = new QComboBox(_host);
        _type->setObjectName(QStringLiteral("typeReglement"));
        _type->addItem(QStringLiteral("Comptant (payé intégralement)"), QStringLiteral("comptant"));
        _type->addItem(QStringLiteral("Crédit (paiement partiel)"), QStringLiteral("credit"));
        _type->addItem(QStringLiteral("Compte client (rien payé)"), QStringLiteral("compte_client"));
        _type->setCurrentIndex(std::max(0, _type->findData(_form.typeReglement)));
        _col->addWidget(_type);
        connect(_type, &QComboBox::currentIndexChanged, this, [this] {
            _form.typeReglement = _type->currentData().toString();
            _update();
        });

        _methodLabel = fieldLabel(QStringLiteral("Mode de paiement"), _host);
        _col->addWidget(_methodLabel);
        _method = paymentMethodCombo(QStringLiteral("paymentMethod"), _host);
        _method->setCurrentIndex(std::max(0, _method->findData(_form.paymentMethod)));
        _col->addWidget(_method);
        connect(_method, &QComboBox::currentIndexChanged, this, [this] { _form.paymentMethod = _method->currentData().toString(); });

        _amountLabel = fieldLabel(QStringLiteral("Montant payé maintenant (FC)"), _host);
        _col->addWidget(_amountLabel);
        _amount = amountEdit(_form.amountText, QStringLiteral("amountField"), _host);
        _col->addWidget(_amount);
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
            _form.amountText = t;
            _update();
        });

        _col->addWidget(fieldLabel(QStringLiteral("Notes (optionnel)"), _host));
        _notes = new QLineEdit(_form.notes, _host);
        _notes->setObjectName(QStringLiteral("notesField"));
        _col->addWidget(_notes);
        connect(_notes, &QLineEdit::textChanged, this, [this](const QString& t) { _form.notes = t; });

        _paid = new QLabel(_host);
        _paid->setObjectName(QStringLiteral("paidLine"));
        _paid->setAlignment(Qt::AlignRight);
        _finish(_form.cart, commandes::kTauxUsd, _form.isEdit() ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la commande"),
                _paid);
    }

private:
    void _clientTyped(const QString& text) override { _form.setClientText(text); }
    void _clientPicked(const Json& client) override { _form.pickClient(client); }
    bool _isEdit() const override { return _form.isEdit(); }
    std::optional<QString> _validate() const override { return _form.validate(); }
    int64_t _save() const override { return _form.save(); }

    void _changed() override {
        const bool picked = _form.hasPickedClient();
        _phoneLabel->setVisible(!picked);
        _phone->setVisible(!picked);
        const QString type = _form.typeReglement;
        _methodLabel->setVisible(type != QLatin1String("compte_client"));
        _method->setVisible(type != QLatin1String("compte_client"));
        _amountLabel->setVisible(type == QLatin1String("credit"));
        _amount->setVisible(type == QLatin1String("credit"));
        const std::optional<QString> paid = _form.paidLine();
        _paid->setText(paid.value_or(QString()));
        _paid->setVisible(paid.has_value());
    }

    CommandeForm _form;
    QLabel* _phoneLabel = nullptr;
    QLineEdit* _phone = nullptr;
    QComboBox* _type = nullptr;
    QLabel* _methodLabel = nullptr;
    QComboBox* _method = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QLineEdit* _notes = nullptr;
    QLabel* _paid = nullptr;
};

class LivraisonFormSheet : public CartFormSheet {
public:
    LivraisonFormSheet(KesoruScreen* screen, std::optional<Json> delivery, double taux, Saved onSaved)
        : CartFormSheet(screen, QStringLiteral("deliveryFormSheet"),
                        delivery ? QStringLiteral("Modifier la livraison") : QStringLiteral("Nouvelle livraison"),
                        std::move(onSaved)),
          _form(std::move(delivery)) {
        _addClientField(QStringLiteral("Client"), QStringLiteral("Nom, téléphone... (optionnel)"), _form.clientText());
        _col->addWidget(fieldLabel(QStringLiteral("Nom du livreur *"), _host));
        _livreur = new QLineEdit(_form.livreur, _host);
        _livreur->setObjectName(QStringLiteral("livreurField"));
        _col->addWidget(_livreur);
        connect(_livreur, &QLineEdit::textChanged, this, [this](const QString& t) { _form.livreur = t; });
        _finish(_form.cart, taux, _form.isEdit() ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la livraison"));
    }

private:
    void _clientTyped(const QString& text) override { _form.setClientText(text); }
    void _clientPicked(const Json& client) override { _form.pickClient(client); }
    bool _isEdit() const override { return _form.isEdit(); }
    std::optional<QString> _validate() const override { return _form.validate(); }
    int64_t _save() const override { return _form.save(); }

    LivraisonForm _form;
    QLineEdit* _livreur = nullptr;
};

// ---- the settlement of an order -------------------------------------------------------------

class SettleCommandeDebtSheet : public QObject {
public:
    SettleCommandeDebtSheet(KesoruScreen* screen, Json order, std::function<void()> onSettled)
        : QObject(screen), _order(std::move(order)), _settle(_order), _onSettled(std::move(onSettled)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("settleSheet"), 0.85);
        _sheet->setMaximumHeight(int(screen->window()->height() * 0.85));
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet, QStringLiteral("👛 Encaisser le reste"));
        QWidget* host = col->parentWidget();
        _method = addSettleHead(col, QStringLiteral("Commande N° ") + asText(valueAt(_order, "numero_commande")),
                                _settle.format(_settle.reste) + QLatin1Char(' ') + _settle.suffix());
        const SettleAmount amount =
            addSettleAmount(col, _settle.fieldLabel(), _settle.initialText(), _settle.afterLine(_settle.initialText()));
        _amount = amount.edit;
        _after = amount.after;
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) { _after->setText(_settle.afterLine(t)); });
        col->addWidget(noteLabel(
            QStringLiteral("Enregistré immédiatement, y compris hors ligne - synchronisé automatiquement au retour de connexion."),
            host));
        _confirm = confirmButton(QStringLiteral("✓ Confirmer le règlement"), QStringLiteral("confirmSettle"), StatusTone::Success, host);
        col->addWidget(_confirm);
        col->addStretch(1);
        connect(_confirm, &QPushButton::clicked, this, [this] { _confirmSettlement(); });
        _sheet->open();
    }

private:
    void _confirmSettlement() {
        if (_confirm->isBusy()) return;
        if (const std::optional<QString> refusal = _settle.refusal(_amount->text())) {
            SnackBar::error(_screen, *refusal);
            return;
        }
        _confirm->setBusy(true);
        const std::optional<int64_t> company = AuthService::instance().getCompanyId();
        if (!company) {
            _confirm->setBusy(false);
            SnackBar::error(_screen, QStringLiteral("Session invalide, reconnectez-vous."));
            return;
        }
        const std::optional<int64_t> id = asId(valueAt(_order, "id"));
        if (!id) {
            _confirm->setBusy(false);
            return;
        }
        try {
            commandes::recordSettlement(*id, *company, commandes::Settlement::amountOf(_amount->text()), _method->currentData().toString());
        } catch (...) {
            _confirm->setBusy(false);
            SnackBar::error(_screen, QStringLiteral("Erreur : ") + describeError(std::current_exception()));
            return;
        }
        std::function<void()> done = _onSettled;
        _sheet->close();
        done();
    }

    Json _order;
    commandes::Settlement _settle;
    std::function<void()> _onSettled;
    KesoruScreen* _screen = nullptr;
    QDialog* _sheet = nullptr;
    QComboBox* _method = nullptr;
    QLineEdit* _amount = nullptr;
    QLabel* _after = nullptr;
    BusyButton* _confirm = nullptr;
};

// ---- the payment of a delivery ---------------------------------------------------------------

// A delivery's payment, server first, through the screen's `run`: its message, then `done` once
// it went through (the sheet closed first). A sheet closed meanwhile hears nothing.
void runDeliveryPayment(KesoruScreen* screen, QDialog* sheet, BusyButton* button, QCoro::Task<livraisons::PaymentOutcome> task,
                        std::function<void(const livraisons::PaymentOutcome&)> done) {
    button->setBusy(true);
    screen->run(
        std::move(task), QStringLiteral("Erreur : "),
        [screen, open = QPointer<QDialog>(sheet), done = std::move(done)](livraisons::PaymentOutcome out) {
            if (!open) return;
            if (out.done) open->close();
            if (out.notice) notify(screen, *out.notice);
            if (out.done) done(out);
        },
        [busy = QPointer<BusyButton>(button)] {
            if (busy) busy->setBusy(false);
        });
}

class ConfirmPaymentSheet : public QObject {
public:
    ConfirmPaymentSheet(KesoruScreen* screen, Json delivery, double taux, std::function<void(int64_t)> onConfirmed)
        : QObject(screen), _delivery(std::move(delivery)), _calc(asNum(valueAt(_delivery, "total_ttc")), taux),
          _onConfirmed(std::move(onConfirmed)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("confirmPaymentSheet"), 0.85);
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet, QStringLiteral("💳 Confirmer le paiement"));
        QWidget* host = col->parentWidget();
        auto* brut = new QLabel(_calc.totalBrutLine(), host);
        brut->setObjectName(QStringLiteral("totalBrut"));
        col->addWidget(brut);
        auto* remiseRow = new QHBoxLayout;
        auto* remiseCol = new QVBoxLayout;
        remiseCol->addWidget(fieldLabel(QStringLiteral("Remise"), host));
        _remise = new QLineEdit(_calc.remiseText, host);
        _remise->setObjectName(QStringLiteral("remiseField"));
        _remise->setPlaceholderText(QStringLiteral("0"));
        remiseCol->addWidget(_remise);
        remiseRow->addLayout(remiseCol, 2);
        auto* typeCol = new QVBoxLayout;
        typeCol->addWidget(fieldLabel(QStringLiteral("Type"), host));
        _type = new QComboBox(host);
        _type->setObjectName(QStringLiteral("remiseType"));
        _type->addItem(QStringLiteral("%"), QStringLiteral("percentage"));
        _type->addItem(QStringLiteral("FC"), QStringLiteral("fixed"));
        typeCol->addWidget(_type);
        remiseRow->addLayout(typeCol, 1);
        col->addLayout(remiseRow);
        _totalLine = new QLabel(host);
        _totalLine->setObjectName(QStringLiteral("totalAPayer"));
        _totalLine->setFont(kesoruFont(15, QFont::Bold));
        col->addWidget(_totalLine);
        col->addWidget(fieldLabel(QStringLiteral("Statut de paiement"), host));
        auto* chips = new QHBoxLayout;
        const std::pair<QString, QString> statuses[] = {{QStringLiteral("paid"), QStringLiteral("Payé intégralement")},
                                                        {QStringLiteral("partial"), QStringLiteral("Partiel")},
                                                        {QStringLiteral("credit"), QStringLiteral("En compte (crédit)")}};
        for (const auto& [key, label] : statuses) {
            auto* chip = new QPushButton(label, host);
            chip->setObjectName(QStringLiteral("status_") + key);
            chip->setCheckable(true);
            chip->setStyleSheet(styles::chip(false));
            chips->addWidget(chip);
            _chips << chip;
            const QString k = key;
            connect(chip, &QPushButton::clicked, this, [this, k] {
                _calc.status = k;
                if (k == QLatin1String("paid")) _refill();
                _update();
            });
        }
        chips->addStretch(1);
        col->addLayout(chips);
        col->addWidget(fieldLabel(QStringLiteral("Mode de paiement"), host));
        _method = paymentMethodCombo(QStringLiteral("confirmMethod"), host);
        col->addWidget(_method);
        connect(_method, &QComboBox::currentIndexChanged, this, [this] { _calc.method = _method->currentData().toString(); });
        _currencyLabel = fieldLabel(QStringLiteral("Devise de paiement"), host);
        col->addWidget(_currencyLabel);
        _currency = paymentCurrencyCombo(QStringLiteral("confirmCurrency"), host);
        col->addWidget(_currency);
        connect(_currency, &QComboBox::currentIndexChanged, this, [this] {
            _calc.currency = _currency->currentData().toString();
            _refill();
            _update();
        });
        _creditNote = new QLabel(QStringLiteral("Rien n'est encaissé maintenant : le montant total reste en dette client "
                                                "(\"en compte\")."),
                                 host);
        _creditNote->setObjectName(QStringLiteral("creditNote"));
        _creditNote->setWordWrap(true);
        _creditNote->setStyleSheet(QStringLiteral("QLabel { %1 }").arg(styles::toneBox(StatusTone::Warning, false)));
        col->addWidget(_creditNote);
        _amountLabel = fieldLabel(_calc.amountLabel(), host);
        _amountLabel->setObjectName(QStringLiteral("amountLabel"));
        col->addWidget(_amountLabel);
        _amount = amountEdit(_calc.amountText, QStringLiteral("amountField"), host);
        col->addWidget(_amount);
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
            _calc.amountText = t;
            _updateBalance();
        });
        _balance = new QWidget(host);
        _balance->setObjectName(QStringLiteral("balanceBox"));
        _balance->setAttribute(Qt::WA_StyledBackground);
        auto* brow = new QHBoxLayout(_balance);
        _balanceLabel = new QLabel(_balance);
        _balanceLabel->setObjectName(QStringLiteral("balanceLabel"));
        _balanceValue = new QLabel(_balance);
        _balanceValue->setObjectName(QStringLiteral("balanceValue"));
        _balanceValue->setFont(kesoruFont(15, QFont::Bold));
        brow->addWidget(_balanceLabel);
        brow->addStretch(1);
        brow->addWidget(_balanceValue);
        col->addWidget(_balance);
        _confirm = confirmButton(QStringLiteral("✓ Confirmer"), QStringLiteral("confirmPayment"), StatusTone::Success, host);
        col->addWidget(_confirm);
        col->addStretch(1);
        connect(_remise, &QLineEdit::textChanged, this, [this](const QString& t) {
            _calc.remiseText = t;
            _refill();
            _update();
        });
        connect(_type, &QComboBox::currentIndexChanged, this, [this] {
            _calc.remiseType = _type->currentData().toString();
            _refill();
            _update();
        });
        connect(_confirm, &QPushButton::clicked, this, [this] { _confirmPayment(); });
        _update();
        _sheet->open();
    }

private:
    void _refill() {
        _calc.refill();
        const QSignalBlocker block(_amount);
        _amount->setText(_calc.amountText);
    }

    void _update() {
        _totalLine->setText(_calc.totalLine());
        for (QPushButton* chip : _chips) chip->setChecked(chip->objectName() == QStringLiteral("status_") + _calc.status);
        const bool credit = _calc.status == QLatin1String("credit");
        _currencyLabel->setVisible(!credit);
        _currency->setVisible(!credit);
        _creditNote->setVisible(credit);
        _amountLabel->setVisible(!credit);
        _amount->setVisible(!credit);
        _amountLabel->setText(_calc.amountLabel());
        _updateBalance();
    }

    void _updateBalance() {
        const bool owed = _calc.balanceOwed();
        _balanceLabel->setText(_calc.balanceLabel());
        _balanceValue->setText(_calc.balanceValue());
        _balance->setStyleSheet(QStringLiteral("#balanceBox { %1 } #balanceBox QLabel { background: transparent; }")
                                    .arg(styles::toneBox(owed ? StatusTone::Warning : StatusTone::Success, false)));
    }

    void _confirmPayment() {
        if (_confirm->isBusy()) return;
        if (const std::optional<QString> refusal = _calc.refusal()) {
            SnackBar::error(_screen, *refusal);
            return;
        }
        const std::optional<int64_t> id = asId(valueAt(_delivery, "id"));
        runDeliveryPayment(_screen, _sheet, _confirm, livraisons::confirmPayment(_delivery, _calc),
                           [id, done = _onConfirmed](const livraisons::PaymentOutcome&) {
                               if (id) done(*id);
                           });
    }

    Json _delivery;
    livraisons::ConfirmCalculator _calc;
    std::function<void(int64_t)> _onConfirmed;
    KesoruScreen* _screen = nullptr;
    QDialog* _sheet = nullptr;
    QLineEdit* _remise = nullptr;
    QComboBox* _type = nullptr;
    QLabel* _totalLine = nullptr;
    QList<QPushButton*> _chips;
    QComboBox* _method = nullptr;
    QLabel* _currencyLabel = nullptr;
    QComboBox* _currency = nullptr;
    QLabel* _creditNote = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QWidget* _balance = nullptr;
    QLabel* _balanceLabel = nullptr;
    QLabel* _balanceValue = nullptr;
    BusyButton* _confirm = nullptr;
};

// ---- the settlement of a delivery ------------------------------------------------------------

class SettleDeliveryDebtSheet : public QObject {
public:
    using Done = std::function<void(int64_t, double, QString, double)>;
    SettleDeliveryDebtSheet(KesoruScreen* screen, Json delivery, double taux, Done onSettled)
        : QObject(screen), _delivery(std::move(delivery)), _calc(asNum(valueAt(_delivery, "montant_du")), taux),
          _onSettled(std::move(onSettled)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("settleDebtSheet"), 0.85);
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet, QStringLiteral("👛 Régler la dette"));
        QWidget* host = col->parentWidget();
        _method = addSettleHead(col, QStringLiteral("Livraison N° ") + asText(valueAt(_delivery, "numero_livraison")),
                                _calc.duText());
        connect(_method, &QComboBox::currentIndexChanged, this, [this] { _calc.method = _method->currentData().toString(); });
        col->addWidget(fieldLabel(QStringLiteral("Devise de paiement"), host));
        _currency = paymentCurrencyCombo(QStringLiteral("settleCurrency"), host);
        col->addWidget(_currency);
        const SettleAmount amount = addSettleAmount(col, _calc.amountLabel(), _calc.amountText, _calc.afterLine());
        _amountLabel = amount.label;
        _amount = amount.edit;
        _after = amount.after;
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
            _calc.amountText = t;
            _after->setText(_calc.afterLine());
        });
        connect(_currency, &QComboBox::currentIndexChanged, this, [this] {
            _calc.setCurrency(_currency->currentData().toString());
            _amountLabel->setText(_calc.amountLabel());
            _amount->setText(_calc.amountText);
        });
        _confirm = confirmButton(QStringLiteral("✓ Confirmer le règlement"), QStringLiteral("confirmSettle"), StatusTone::Success, host);
        col->addWidget(_confirm);
        col->addStretch(1);
        connect(_confirm, &QPushButton::clicked, this, [this] { _confirmSettlement(); });
        _sheet->open();
    }

private:
    void _confirmSettlement() {
        if (_confirm->isBusy()) return;
        if (const std::optional<QString> refusal = _calc.refusal()) {
            SnackBar::error(_screen, *refusal);
            return;
        }
        const std::optional<int64_t> id = asId(valueAt(_delivery, "id"));
        runDeliveryPayment(_screen, _sheet, _confirm, livraisons::settleDebt(_delivery, _calc),
                           [id, calc = _calc, done = _onSettled](const livraisons::PaymentOutcome& out) {
                               if (id) done(*id, calc.amount(), calc.method, out.reste);
                           });
    }

    Json _delivery;
    livraisons::SettleCalculator _calc;
    Done _onSettled;
    KesoruScreen* _screen = nullptr;
    QDialog* _sheet = nullptr;
    QComboBox* _method = nullptr;
    QComboBox* _currency = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QLabel* _after = nullptr;
    BusyButton* _confirm = nullptr;
};

} // namespace

void openCommandeForm(KesoruScreen* screen, std::optional<Json> order, std::function<void(int64_t, bool)> onSaved) {
    new CommandeFormSheet(screen, std::move(order), std::move(onSaved));
}

void openLivraisonForm(KesoruScreen* screen, std::optional<Json> delivery, double taux,
                       std::function<void(int64_t, bool)> onSaved) {
    new LivraisonFormSheet(screen, std::move(delivery), taux, std::move(onSaved));
}

void openCommandeSettlement(KesoruScreen* screen, Json order, std::function<void()> onSettled) {
    new SettleCommandeDebtSheet(screen, std::move(order), std::move(onSettled));
}

void openDeliveryPayment(KesoruScreen* screen, Json delivery, double taux, std::function<void(int64_t)> onConfirmed) {
    new ConfirmPaymentSheet(screen, std::move(delivery), taux, std::move(onConfirmed));
}

void openDeliverySettlement(KesoruScreen* screen, Json delivery, double taux,
                            std::function<void(int64_t, double, QString, double)> onSettled) {
    new SettleDeliveryDebtSheet(screen, std::move(delivery), taux, std::move(onSettled));
}

} // namespace kesoru
