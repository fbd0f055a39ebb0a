#include "screens/commandes/livraisons_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "models/product.h"
#include "screens/commandes/commandes_sheets.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "utils/commande_invoice.h"
#include "utils/delivery_documents.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "utils/thermal_print.h"
#include "viewmodels/commande_form.h"
#include "viewmodels/livraison_form.h"
#include "viewmodels/livraison_paiement.h"
#include "viewmodels/period_reports.h"
#include "widgets/busy_button.h"
#include "widgets/card_surface.h"
#include "widgets/cart_view.h"
#include "widgets/client_search_field.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace kesoru {

using namespace livraisons;

namespace {

enum Page { LoadingPage, ErrorPage, ListPage };

const QColor kRed(0xDC, 0x26, 0x26);
const QColor kOrange(0xEA, 0x8C, 0x10);
const QColor kGreen(0x16, 0xA3, 0x4A);

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

void notify(QWidget* w, const Notice& n) {
    switch (n.tone) {
    case Tone::Success: SnackBar::success(w, n.text); break;
    case Tone::Warning: SnackBar::warning(w, n.text); break;
    case Tone::Error: SnackBar::error(w, n.text); break;
    }
}

QCoro::Task<SyncResult> quietSyncIfOnline() {
    try {
        QCoro::Task<bool> probing = AuthService::instance().hasInternet();
        if (!co_await probing) co_return SyncResult::noConnection;
        QCoro::Task<SyncResult> syncing = SyncService::syncDeliveriesOnly();
        co_return co_await syncing;
    } catch (...) {
        co_return SyncResult::error;
    }
}

QCoro::Task<QByteArray> deliveryTicket(DeliveryDocument doc) { co_return buildDeliveryThermalTicketBytes(doc); }
QCoro::Task<QByteArray> receiptTicket(DebtReceipt receipt) { co_return buildDebtReceiptTicketBytes(receipt); }

QString badgeCss(const QColor& c) {
    return QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 2px 8px; }").arg(css(c));
}

// ---- the delivery form --------------------------------------------------------------------

class DeliveryFormSheet : public QObject {
public:
    DeliveryFormSheet(QWidget* screen, std::optional<Json> delivery, std::vector<Json> products, double taux,
                      std::function<void(int64_t, bool)> onSaved)
        : QObject(screen), _form(std::move(delivery)), _products(std::move(products)), _taux(taux),
          _onSaved(std::move(onSaved)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("deliveryFormSheet"), 0.92);
        setParent(_sheet);
        _build();
        _sheet->open();
        QTimer::singleShot(0, this, [this] { _refreshProducts(); });
    }

private:
    void _build() {
        QVBoxLayout* col = sheetBody(_sheet);
        QWidget* host = col->parentWidget();
        const bool edit = _form.isEdit();
        auto* title = new QLabel(edit ? QStringLiteral("Modifier la livraison") : QStringLiteral("Nouvelle livraison"), host);
        title->setObjectName(QStringLiteral("sheetTitle"));
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);

        col->addWidget(fieldLabel(QStringLiteral("Client"), host));
        _client = new ClientSearchField(QStringLiteral("Nom, téléphone... (optionnel)"), host);
        _client->setText(_form.clientText());
        col->addWidget(_client);
        connect(_client, &ClientSearchField::textEdited, this, [this](const QString& text) {
            _form.setClientText(text);
            _client->setSuggestions(CommandeForm::searchClients(AuthService::instance().getCompanyId(), text));
        });
        connect(_client, &ClientSearchField::picked, this, [this](const Json& client) { _form.pickClient(client); });

        col->addWidget(fieldLabel(QStringLiteral("Nom du livreur *"), host));
        _livreur = new QLineEdit(_form.livreur, host);
        _livreur->setObjectName(QStringLiteral("livreurField"));
        col->addWidget(_livreur);
        connect(_livreur, &QLineEdit::textChanged, this, [this](const QString& t) { _form.livreur = t; });

        _search = new QLineEdit(host);
        _search->setObjectName(QStringLiteral("productSearch"));
        _search->setPlaceholderText(QStringLiteral("Rechercher un produit"));
        col->addWidget(_search);
        connect(_search, &QLineEdit::textChanged, this, [this] { _fillProducts(); });
        _refreshing = new QLabel(QStringLiteral("Actualisation du stock..."), host);
        _refreshing->setObjectName(QStringLiteral("refreshingMark"));
        _refreshing->setStyleSheet(QStringLiteral("color: #64748B;"));
        col->addWidget(_refreshing);
        _productList = new QListWidget(host);
        _productList->setObjectName(QStringLiteral("productList"));
        _productList->setFixedHeight(180);
        col->addWidget(_productList);
        _noProduct = new QLabel(QStringLiteral("Aucun produit disponible"), host);
        _noProduct->setObjectName(QStringLiteral("noProduct"));
        col->addWidget(_noProduct);
        connect(_productList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            const int row = _productList->row(item);
            if (row < 0 || row >= int(_filtered.size())) return;
            if (_form.cart.add(_filtered[size_t(row)])) {
                _cartView->refresh();
                _update();
            }
        });

        _cartTitle = new QLabel(host);
        _cartTitle->setObjectName(QStringLiteral("cartTitle"));
        _cartTitle->setFont(kesoruFont(15, QFont::Bold));
        col->addWidget(_cartTitle);
        _cartView = new CartView(_form.cart, QStringLiteral("Aucun produit sélectionné"), host);
        _cartView->setObjectName(QStringLiteral("cartView"));
        col->addWidget(_cartView);
        connect(_cartView, &CartView::changed, this, [this] { _update(); });
        _total = new QLabel(host);
        _total->setObjectName(QStringLiteral("totalLine"));
        _total->setAlignment(Qt::AlignRight);
        _total->setFont(kesoruFont(16, QFont::Bold));
        col->addWidget(_total);

        _submit = new BusyButton(edit ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la livraison"), host);
        _submit->setObjectName(QStringLiteral("submitButton"));
        _submit->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none;"
                                              " border-radius: 10px; padding: 11px; font-weight: 600; }"));
        col->addWidget(_submit);
        connect(_submit, &QPushButton::clicked, this, [this] { _submitForm(); });
        col->addStretch(1);
        _fillProducts();
        _update();
    }

    void _refreshProducts() {
        if (const std::optional<int64_t> company = AuthService::instance().getCompanyId()) {
            try {
                _products = commandes::sellableProducts(*company, _taux);
            } catch (...) {
                // The list already shown stays.
            }
        }
        _refreshing->hide();
        _fillProducts();
    }

    QString _productText(const Json& p) const {
        const std::optional<int64_t> id = asId(valueAt(p, "id"));
        const bool inCart = id && _form.cart.contains(*id);
        QString symbol = asText(valueAt(p, "currency_symbol"));
        if (symbol.isEmpty()) symbol = QStringLiteral("FC");
        return (inCart ? QStringLiteral("✓ ") : QStringLiteral("+ ")) + asText(valueAt(p, "name")) + QLatin1Char('\n') +
               money::fixe(asNum(valueAt(p, "price_original")), 0) + QLatin1Char(' ') + symbol + QStringLiteral(" · Stock: ") +
               Product::formatQuantity(asNum(valueAt(p, "stock")));
    }

    void _fillProducts() {
        _filtered = CommandeForm::filterProducts(_products, _search->text());
        _productList->clear();
        for (const Json& p : _filtered) _productList->addItem(_productText(p));
        _productList->setVisible(!_filtered.empty());
        _noProduct->setVisible(_filtered.empty());
    }

    void _update() {
        _cartTitle->setText(QStringLiteral("Panier (") + QString::number(_form.cart.size()) + QLatin1Char(')'));
        _total->setText(_form.cart.totalLine());
        for (int i = 0; i < _productList->count() && i < int(_filtered.size()); ++i)
            _productList->item(i)->setText(_productText(_filtered[size_t(i)]));
    }

    void _submitForm() {
        if (_submit->isBusy()) return;
        if (const std::optional<QString> warning = _form.validate()) {
            SnackBar::warning(_screen, *warning);
            return;
        }
        _submit->setBusy(true);
        int64_t id = 0;
        try {
            id = _form.save();
        } catch (const SessionInvalid& e) {
            _submit->setBusy(false);
            SnackBar::error(_screen, QString::fromUtf8(e.what()));
            return;
        } catch (...) {
            _submit->setBusy(false);
            SnackBar::error(_screen, QStringLiteral("Erreur : ") + describeError(std::current_exception()));
            return;
        }
        const bool created = !_form.isEdit();
        std::function<void(int64_t, bool)> done = _onSaved;
        _sheet->close();
        done(id, created);
    }

    LivraisonForm _form;
    std::vector<Json> _products;
    std::vector<Json> _filtered;
    double _taux;
    std::function<void(int64_t, bool)> _onSaved;
    QPointer<QWidget> _screen;
    QDialog* _sheet = nullptr;
    ClientSearchField* _client = nullptr;
    QLineEdit* _livreur = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _refreshing = nullptr;
    QListWidget* _productList = nullptr;
    QLabel* _noProduct = nullptr;
    QLabel* _cartTitle = nullptr;
    CartView* _cartView = nullptr;
    QLabel* _total = nullptr;
    BusyButton* _submit = nullptr;
};

// ---- payment confirmation -----------------------------------------------------------------

class ConfirmPaymentSheet : public QObject {
public:
    ConfirmPaymentSheet(QWidget* screen, Json delivery, double taux, std::function<void(int64_t)> onConfirmed)
        : QObject(screen), _delivery(std::move(delivery)), _calc(asNum(valueAt(_delivery, "total_ttc")), taux),
          _onConfirmed(std::move(onConfirmed)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("confirmPaymentSheet"), 0.85);
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet);
        QWidget* host = col->parentWidget();
        auto* title = new QLabel(QStringLiteral("💳 Confirmer le paiement"), host);
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);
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
            chip->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #CBD5E1; border-radius: 14px;"
                                               " padding: 5px 12px; } QPushButton:checked { background: #2E8FD6;"
                                               " color: white; border-color: #2E8FD6; }"));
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
        _creditNote->setStyleSheet(QStringLiteral("QLabel { background: #FEF3C7; border-radius: 8px; padding: 8px; }"));
        col->addWidget(_creditNote);
        _amountLabel = fieldLabel(_calc.amountLabel(), host);
        _amountLabel->setObjectName(QStringLiteral("amountLabel"));
        col->addWidget(_amountLabel);
        _amount = new QLineEdit(_calc.amountText, host);
        _amount->setObjectName(QStringLiteral("amountField"));
        _amount->setPlaceholderText(QStringLiteral("0"));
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
        _confirm = new BusyButton(QStringLiteral("✓ Confirmer"), host);
        _confirm->setObjectName(QStringLiteral("confirmPayment"));
        _confirm->setStyleSheet(QStringLiteral("QPushButton { background: #16A34A; color: white; border: none;"
                                               " border-radius: 10px; padding: 11px; font-weight: 600; }"));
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
        _balance->setStyleSheet(QStringLiteral("#balanceBox { background: %1; border-radius: 10px; }")
                                    .arg(owed ? QStringLiteral("#FEF3C7") : QStringLiteral("#DCFCE7")));
    }

    void _confirmPayment() {
        if (_confirm->isBusy()) return;
        if (const std::optional<QString> refusal = _calc.refusal()) {
            SnackBar::error(_screen, *refusal);
            return;
        }
        _confirm->setBusy(true);
        auto* screen = qobject_cast<KesoruScreen*>(_screen.data());
        if (!screen) return;
        screen->run(_confirmTask(QPointer<ConfirmPaymentSheet>(this), _screen, _delivery, _calc), QStringLiteral("Erreur : "),
                    [] {}, [self = QPointer<ConfirmPaymentSheet>(this)] {
                        if (self) self->_confirm->setBusy(false);
                    });
    }

    static QCoro::Task<void> _confirmTask(QPointer<ConfirmPaymentSheet> self, QPointer<QWidget> screen, Json delivery,
                                          ConfirmCalculator calc) {
        const std::optional<int64_t> id = asId(Json(asText(valueAt(delivery, "id")).toStdString()));
        QCoro::Task<PaymentOutcome> confirming = confirmPayment(delivery, calc);
        const PaymentOutcome out = co_await confirming;
        if (!self) co_return;
        if (!out.done) {
            if (out.notice && screen) notify(screen, *out.notice);
            co_return;
        }
        std::function<void(int64_t)> done = self->_onConfirmed;
        self->_sheet->close();
        if (out.notice && screen) notify(screen, *out.notice);
        if (id) done(*id);
    }

    Json _delivery;
    ConfirmCalculator _calc;
    std::function<void(int64_t)> _onConfirmed;
    QPointer<QWidget> _screen;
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

// ---- debt settlement ----------------------------------------------------------------------

class SettleDeliveryDebtSheet : public QObject {
public:
    using Done = std::function<void(int64_t, double, QString, double)>;
    SettleDeliveryDebtSheet(QWidget* screen, Json delivery, double taux, Done onSettled)
        : QObject(screen), _delivery(std::move(delivery)), _calc(asNum(valueAt(_delivery, "montant_du")), taux),
          _onSettled(std::move(onSettled)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("settleDebtSheet"), 0.85);
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet);
        QWidget* host = col->parentWidget();
        auto* title = new QLabel(QStringLiteral("👛 Régler la dette"), host);
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);
        col->addWidget(new QLabel(QStringLiteral("Livraison N° ") + asText(valueAt(_delivery, "numero_livraison")), host));
        auto* box = new QWidget(host);
        box->setObjectName(QStringLiteral("resteBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#resteBox { background: #FEF3C7; border-radius: 10px; }"));
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLabel(QStringLiteral("Reste dû"), box));
        row->addStretch(1);
        auto* du = new QLabel(_calc.duText(), box);
        du->setObjectName(QStringLiteral("resteValue"));
        du->setFont(kesoruFont(16, QFont::Bold));
        row->addWidget(du);
        col->addWidget(box);
        col->addWidget(fieldLabel(QStringLiteral("Mode de paiement"), host));
        _method = paymentMethodCombo(QStringLiteral("settleMethod"), host);
        col->addWidget(_method);
        connect(_method, &QComboBox::currentIndexChanged, this, [this] { _calc.method = _method->currentData().toString(); });
        col->addWidget(fieldLabel(QStringLiteral("Devise de paiement"), host));
        _currency = paymentCurrencyCombo(QStringLiteral("settleCurrency"), host);
        col->addWidget(_currency);
        _amountLabel = fieldLabel(_calc.amountLabel(), host);
        _amountLabel->setObjectName(QStringLiteral("settleAmountLabel"));
        col->addWidget(_amountLabel);
        _amount = new QLineEdit(_calc.amountText, host);
        _amount->setObjectName(QStringLiteral("settleAmount"));
        _amount->setPlaceholderText(QStringLiteral("0"));
        col->addWidget(_amount);
        _after = new QLabel(_calc.afterLine(), host);
        _after->setObjectName(QStringLiteral("settleAfter"));
        _after->setWordWrap(true);
        col->addWidget(_after);
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
            _calc.amountText = t;
            _after->setText(_calc.afterLine());
        });
        connect(_currency, &QComboBox::currentIndexChanged, this, [this] {
            _calc.setCurrency(_currency->currentData().toString());
            _amountLabel->setText(_calc.amountLabel());
            _amount->setText(_calc.amountText);
        });
        _confirm = new BusyButton(QStringLiteral("✓ Confirmer le règlement"), host);
        _confirm->setObjectName(QStringLiteral("confirmSettle"));
        _confirm->setStyleSheet(QStringLiteral("QPushButton { background: #16A34A; color: white; border: none;"
                                               " border-radius: 10px; padding: 11px; font-weight: 600; }"));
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
        _confirm->setBusy(true);
        auto* screen = qobject_cast<KesoruScreen*>(_screen.data());
        if (!screen) return;
        screen->run(_settleTask(QPointer<SettleDeliveryDebtSheet>(this), _screen, _delivery, _calc), QStringLiteral("Erreur : "),
                    [] {}, [self = QPointer<SettleDeliveryDebtSheet>(this)] {
                        if (self) self->_confirm->setBusy(false);
                    });
    }

    static QCoro::Task<void> _settleTask(QPointer<SettleDeliveryDebtSheet> self, QPointer<QWidget> screen, Json delivery,
                                         SettleCalculator calc) {
        const std::optional<int64_t> id = asId(Json(asText(valueAt(delivery, "id")).toStdString()));
        QCoro::Task<PaymentOutcome> settling = settleDebt(delivery, calc);
        const PaymentOutcome out = co_await settling;
        if (!self) co_return;
        if (!out.done) {
            if (out.notice && screen) notify(screen, *out.notice);
            co_return;
        }
        Done done = self->_onSettled;
        self->_sheet->close();
        if (out.notice && screen) notify(screen, *out.notice);
        if (id) done(*id, calc.amount(), calc.method, out.reste);
    }

    Json _delivery;
    SettleCalculator _calc;
    Done _onSettled;
    QPointer<QWidget> _screen;
    QDialog* _sheet = nullptr;
    QComboBox* _method = nullptr;
    QComboBox* _currency = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QLabel* _after = nullptr;
    BusyButton* _confirm = nullptr;
};

KesoruDialogContent deleteQuestion() {
    KesoruDialogContent content;
    content.title = QStringLiteral("Supprimer cette livraison ?");
    content.text = QStringLiteral("Le stock des articles sera restitué.");
    content.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    return content;
}

} // namespace

// ---- screen -------------------------------------------------------------------------------

LivraisonsScreen::LivraisonsScreen(QWidget* parent) : KesoruScreen(parent) {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    _period = commandes::Period{today, today};
    setObjectName(QStringLiteral("LivraisonsScreen"));
    setFont(kesoruFont(14));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Livraisons"), this);
    _titleBar->addConnectivityBadge();
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _loadData(); });
    _menuButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), {});
    _menu = new QMenu(_menuButton);
    _menu->addAction(QStringLiteral("Rapport par période"), this, [this] { _pickRange(); });
    _menu->addAction(QStringLiteral("Exporter en PDF"), this, [this] { _exporterPdf(); });
    _menuButton->setMenu(_menu);
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    _menuButton->setStyleSheet(_menuButton->styleSheet() + QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    root->addWidget(_pages, 1);
    auto* loading = new QWidget(_pages);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    lcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading), 0, Qt::AlignHCenter);
    lcol->addStretch(1);
    _pages->addWidget(loading);
    auto* error = new QWidget(_pages);
    auto* ecol = new QVBoxLayout(error);
    ecol->addStretch(1);
    _errorLabel = new QLabel(error);
    _errorLabel->setObjectName(QStringLiteral("errorText"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    ecol->addWidget(_errorLabel);
    _retry = new QPushButton(QStringLiteral("Réessayer"), error);
    _retry->setObjectName(QStringLiteral("retryButton"));
    connect(_retry, &QPushButton::clicked, this, [this] { _loadData(); });
    ecol->addWidget(_retry, 0, Qt::AlignHCenter);
    ecol->addStretch(2);
    _pages->addWidget(error);

    _scroll = new QScrollArea(_pages);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("livraisonsContent"));
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(18, 16, 18, 90);
    col->setSpacing(12);
    _periodButton = new QPushButton(_content);
    _periodButton->setObjectName(QStringLiteral("periodBox"));
    connect(_periodButton, &QPushButton::clicked, this, [this] { _pickRange(); });
    col->addWidget(_periodButton);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    for (const QString& label : {QStringLiteral("Total"), QStringLiteral("Montant"), QStringLiteral("En attente"),
                                 QStringLiteral("Confirmées")}) {
        auto* card = new FigureCard(label, QStringLiteral("0"), _content);
        _figures << card;
        figures->addWidget(card, 1);
    }
    col->addLayout(figures);
    auto* payRow = new QHBoxLayout;
    _paymentLabel = new QLabel(_content);
    _paymentLabel->setObjectName(QStringLiteral("paymentLabel"));
    _paymentLabel->setFont(kesoruFont(14, QFont::DemiBold));
    payRow->addWidget(_paymentLabel);
    payRow->addStretch(1);
    _paymentButton = new QPushButton(QStringLiteral("Filtrer par paiement"), _content);
    _paymentButton->setObjectName(QStringLiteral("paymentFilterButton"));
    _paymentButton->setToolTip(QStringLiteral("Filtrer par paiement"));
    _paymentMenu = new QMenu(_paymentButton);
    connect(_paymentMenu, &QMenu::aboutToShow, this, [this] { (void)paymentMenu(); });
    _paymentButton->setMenu(_paymentMenu);
    payRow->addWidget(_paymentButton);
    col->addLayout(payRow);
    _filterTag = new QPushButton(_content);
    _filterTag->setObjectName(QStringLiteral("filterTag"));
    connect(_filterTag, &QPushButton::clicked, this, [this] { setPaymentFilter(QStringLiteral("tous")); });
    col->addWidget(_filterTag, 0, Qt::AlignLeft);
    _cardsLayout = new QVBoxLayout;
    _cardsLayout->setSpacing(10);
    col->addLayout(_cardsLayout);
    _empty = new QLabel(_content);
    _empty->setObjectName(QStringLiteral("emptyText"));
    _empty->setAlignment(Qt::AlignCenter);
    col->addWidget(_empty);
    col->addStretch(1);
    _scroll->setWidget(_content);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= _scroll->verticalScrollBar()->maximum() - 400) _appendCards();
    });
    _pages->addWidget(_scroll);

    _new = new QPushButton(QStringLiteral("Nouvelle livraison"), this);
    _new->setObjectName(QStringLiteral("newLivraisonButton"));
    _new->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 22px;"
                                       " padding: 12px 22px; font-weight: 600; }"));
    connect(_new, &QPushButton::clicked, this, [this] { _openCreateOrEdit(); });
    addEditWidget(_new);
    _render();
}

LivraisonsScreen::~LivraisonsScreen() = default;

void LivraisonsScreen::_charger() {
    if (!_companyRequested) {
        _companyRequested = true;
        _loadCompanyInfo();
    }
    _loadData();
}

void LivraisonsScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _placeFloatingButton();
    if (isDesktopLayout() != _wasDesktop) {
        _wasDesktop = isDesktopLayout();
        _styledDark.reset();
        _render();
    }
}

void LivraisonsScreen::_placeFloatingButton() {
    _new->adjustSize();
    _new->move(width() - _new->width() - 24, height() - _new->height() - 24);
    _new->raise();
}

void LivraisonsScreen::setPaymentFilter(const QString& key) {
    _filter = key;
    _render();
}

FigureCard* LivraisonsScreen::figure(const QString& label) const {
    for (FigureCard* f : _figures)
        if (f->label() == label) return f;
    return nullptr;
}

QString LivraisonsScreen::emptyText() const { return _empty->isVisibleTo(_content) ? _empty->text() : QString(); }

QString LivraisonsScreen::bodyErrorText() const { return _pages->currentIndex() == ErrorPage ? _errorLabel->text() : QString(); }

QList<QWidget*> LivraisonsScreen::cards() const {
    QList<QWidget*> list;
    for (int i = 0; i < _cardsLayout->count(); ++i)
        if (QWidget* w = _cardsLayout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("livraisonCard")) list << w;
    return list;
}

QWidget* LivraisonsScreen::card(int64_t id) const {
    for (QWidget* w : cards())
        if (w->property("livraisonId").toLongLong() == id) return w;
    return nullptr;
}

QMenu* LivraisonsScreen::paymentMenu() {
    _paymentMenu->clear();
    const Figures f = figures(_deliveries);
    for (const QString& key : kPaymentFilterKeys) {
        QAction* a = _paymentMenu->addAction(paymentMenuText(key, f), this, [this, key] { setPaymentFilter(key); });
        a->setCheckable(true);
        a->setChecked(key == _filter);
    }
    return _paymentMenu;
}

std::optional<Json> LivraisonsScreen::_shownDelivery(int64_t id) const {
    for (const Json& d : _deliveries)
        if (asText(valueAt(d, "id")) == QString::number(id)) return d;
    return std::nullopt;
}

// ---- loading ------------------------------------------------------------------------------

void LivraisonsScreen::_loadData() {
    _loading = true;
    _error.reset();
    _render();
    _loadFromLocal();
    _loading = false;
    _render();
    _syncInBackground();
}

void LivraisonsScreen::_loadFromLocal() {
    // The rate is taken again at every read; 2800 until the company row is there.
    _taux = tauxOf(_header.company);
    LocalRead read = livraisons::loadFromLocal(AuthService::instance().getCompanyId(), _period, _taux);
    if (read.error) {
        _error = read.error;
    } else {
        _deliveries = std::move(read.deliveries);
        _products = std::move(read.products);
        _error.reset();
    }
    _render();
}

void LivraisonsScreen::_syncInBackground() {
    run(quietSyncIfOnline(), QString(), [this](SyncResult result) {
        if (result == SyncResult::success) _loadFromLocal();
    });
}

void LivraisonsScreen::_loadCompanyInfo() {
    run(CompanyHeader::load(AuthService::instance().getCompanyId()), QString(),
        [this](CompanyHeader header) { _header = std::move(header); });
}

void LivraisonsScreen::_pickRange() { run(_pickRangeTask(QPointer<LivraisonsScreen>(this)), QStringLiteral("Erreur : ")); }

QCoro::Task<void> LivraisonsScreen::_pickRangeTask(QPointer<LivraisonsScreen> self) {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    QCoro::Task<std::optional<DateRangeDialog::Range>> picking = DateRangeDialog::pick(
        self, QStringLiteral("Période des livraisons"), QDate(2020, 1, 1), today, {self->_period.from, self->_period.to});
    const std::optional<DateRangeDialog::Range> range = co_await picking;
    if (!self || !range) co_return;
    self->_period = commandes::Period{range->first, range->second};
    self->_loadData();
}

// ---- showing ------------------------------------------------------------------------------

void LivraisonsScreen::_render() {
    const KesoruDesktopPalette palette = modulePalette();
    const bool dark = usesDarkPalette();
    if (_styledDark != dark) {
        _styledDark = dark;
        const QString text = dark ? palette.text().name(QColor::HexArgb) : QStringLiteral("#0F172A");
        setStyleSheet(QStringLiteral("#livraisonsContent { background: %1; } #livraisonsContent QLabel { color: %2; }"
                                     "#livraisonCard QPushButton { background: %3; color: %4; border: none; border-radius: 8px;"
                                     " padding: 6px 12px; font-weight: 600; }"
                                     "#livraisonCard QPushButton#deleteButton { color: #DC2626; }"
                                     "#filterTag, #paymentFilterButton { background: %3; color: %4; border: none;"
                                     " border-radius: 12px; padding: 5px 12px; }")
                          .arg(css(palette.pageBackground()), text, css(palette.accentTint(0.18)), css(palette.accent())));
        _periodButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                                    " border-radius: 10px; padding: 9px 14px; font-weight: 600; }")
                                         .arg(css(palette.card()), text, css(palette.border())));
    }
    _refresh->setEnabled(!_loading);
    _new->setVisible(!_loading && !isReadOnly());
    _placeFloatingButton();
    if (_loading) {
        _pages->setCurrentIndex(LoadingPage);
        return;
    }
    if (_error) {
        _errorLabel->setText(*_error);
        _pages->setCurrentIndex(ErrorPage);
        return;
    }
    _periodButton->setText(QStringLiteral("📅  ") + commandes::formatDate(_period.from) + QStringLiteral("  →  ") +
                           commandes::formatDate(_period.to));
    const Figures f = figures(_deliveries);
    _figures[0]->setValue(QString::number(f.total));
    _figures[1]->setValue(money::fc(f.montant));
    _figures[2]->setValue(QString::number(f.enAttente));
    _figures[3]->setValue(QString::number(f.confirmees));
    _paymentLabel->setText(paymentFilterLabel(_filter, f));
    const std::optional<QString> tag = paymentTag(_filter);
    _filterTag->setVisible(tag.has_value());
    _filterTag->setText(tag.value_or(QString()) + QStringLiteral("  ✕"));
    _renderList();
    _pages->setCurrentIndex(ListPage);
}

void LivraisonsScreen::_renderList() {
    while (QLayoutItem* item = _cardsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _shown.clear();
    for (const Json& d : _deliveries)
        if (matchesPaymentFilter(d, _filter)) _shown.push_back(&d);
    _built = 0;
    _empty->setVisible(_shown.empty());
    _empty->setText(_deliveries.empty() ? QStringLiteral("Aucune livraison trouvée pour cette période")
                                        : QStringLiteral("Aucune livraison pour ce filtre"));
    _appendCards();
}

void LivraisonsScreen::_appendCards() {
    const size_t until = std::min(_shown.size(), _built + size_t(kCardBatch));
    for (; _built < until; ++_built) _cardsLayout->addWidget(_buildDeliveryCard(*_shown[_built]));
}

QWidget* LivraisonsScreen::_buildDeliveryCard(const Json& delivery) {
    const KesoruDesktopPalette palette = modulePalette();
    const CardView v = cardView(delivery, _taux);
    auto* card = new CardSurface(palette.card(), 14, _content, palette.border());
    card->setObjectName(QStringLiteral("livraisonCard"));
    card->setProperty("livraisonId", QVariant::fromValue<qlonglong>(asId(valueAt(delivery, "id")).value_or(0)));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* number = new QLabel(v.number, card);
    number->setObjectName(QStringLiteral("cardNumber"));
    number->setFont(kesoruFont(15, QFont::Bold));
    header->addWidget(number);
    header->addStretch(1);
    if (v.pendingTag) {
        auto* tag = new QLabel(QStringLiteral("En attente de sync"), card);
        tag->setObjectName(QStringLiteral("pendingTag"));
        tag->setStyleSheet(badgeCss(kOrange));
        header->addWidget(tag);
    }
    auto* status = new QLabel(v.statusBadge, card);
    status->setObjectName(QStringLiteral("statusBadge"));
    status->setStyleSheet(badgeCss(v.pending ? kOrange : kGreen));
    header->addWidget(status);
    if (v.paymentBadge) {
        auto* pay = new QLabel(*v.paymentBadge, card);
        pay->setObjectName(QStringLiteral("paymentBadge"));
        pay->setStyleSheet(badgeCss(*v.paymentBadge == QLatin1String("Payé") ? kGreen : kRed));
        header->addWidget(pay);
    }
    col->addLayout(header);
    for (const auto& [name, text] : {std::pair{"cardDate", v.date}, std::pair{"cardClient", v.client},
                                     std::pair{"cardLivreur", v.livreur}}) {
        auto* l = new QLabel(text, card);
        l->setObjectName(QString::fromLatin1(name));
        col->addWidget(l);
    }
    auto* items = new QLabel(v.items, card);
    items->setObjectName(QStringLiteral("cardItems"));
    items->setWordWrap(true);
    items->setMaximumHeight(items->fontMetrics().lineSpacing() * 2 + 2);
    items->setToolTip(v.items);
    col->addWidget(items);
    auto* total = new QLabel(v.total, card);
    total->setObjectName(QStringLiteral("cardTotal"));
    total->setFont(kesoruFont(14, QFont::Bold));
    col->addWidget(total);
    if (v.reste) {
        auto* reste = new QLabel(*v.reste, card);
        reste->setObjectName(QStringLiteral("cardReste"));
        reste->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(css(kRed)));
        col->addWidget(reste);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto addButton = [&](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, card);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
        return b;
    };
    const Json copy = delivery;
    if (v.pending) {
        QPushButton* edit = addButton(QStringLiteral("Modifier"), QStringLiteral("editButton"));
        connect(edit, &QPushButton::clicked, this, [this, copy] { _openCreateOrEdit(copy); });
        addEditWidget(edit);
        QPushButton* del = addButton(QStringLiteral("Supprimer"), QStringLiteral("deleteButton"));
        connect(del, &QPushButton::clicked, this, [this, copy] { _deleteDelivery(copy); });
        addEditWidget(del);
        QPushButton* confirm = addButton(QStringLiteral("Confirmer"), QStringLiteral("confirmButton"));
        connect(confirm, &QPushButton::clicked, this, [this, copy] { _openConfirmPayment(copy); });
        addEditWidget(confirm);
    }
    if (v.showSettle) {
        QPushButton* settle = addButton(QStringLiteral("Régler la dette"), QStringLiteral("settleButton"));
        connect(settle, &QPushButton::clicked, this, [this, copy] { _openSettleDebt(copy); });
        addEditWidget(settle);
    }
    QPushButton* print = addButton(QStringLiteral("Imprimer"), QStringLiteral("printButton"));
    connect(print, &QPushButton::clicked, this, [this, copy] { _printDelivery(copy); });
    col->addLayout(buttons);
    return card;
}

// ---- actions ------------------------------------------------------------------------------

void LivraisonsScreen::_openCreateOrEdit(std::optional<Json> delivery) {
    new DeliveryFormSheet(this, std::move(delivery), _products, _taux, [this](int64_t id, bool created) { _onDeliverySaved(id, created); });
}

void LivraisonsScreen::_onDeliverySaved(int64_t id, bool created) {
    _loadData();
    if (created)
        if (std::optional<Json> shown = _shownDelivery(id))
            run(_autoPrintTask(QPointer<LivraisonsScreen>(this), std::move(*shown)), QStringLiteral("Erreur impression : "));
    // The reload's background synchronisation pushes the saved delivery when the server answers.
}

void LivraisonsScreen::_openConfirmPayment(Json delivery) {
    new ConfirmPaymentSheet(this, std::move(delivery), _taux, [this](int64_t id) { _onPaymentConfirmed(id); });
}

void LivraisonsScreen::_onPaymentConfirmed(int64_t id) {
    _loadData();
    if (std::optional<Json> shown = _shownDelivery(id))
        run(_autoPrintTask(QPointer<LivraisonsScreen>(this), std::move(*shown)), QStringLiteral("Erreur impression : "));
}

void LivraisonsScreen::_openSettleDebt(Json delivery) {
    new SettleDeliveryDebtSheet(this, std::move(delivery), _taux,
                                [this](int64_t id, double amount, QString method, double reste) {
                                    _onDebtSettled(id, amount, std::move(method), reste);
                                });
}

void LivraisonsScreen::_onDebtSettled(int64_t id, double amount, QString method, double reste) {
    _loadData();
    if (std::optional<Json> shown = _shownDelivery(id))
        run(_autoPrintDebtReceiptTask(QPointer<LivraisonsScreen>(this), std::move(*shown), std::move(method), amount, reste),
            QStringLiteral("Erreur impression : "));
}

void LivraisonsScreen::_deleteDelivery(Json delivery) {
    run(_deleteTask(QPointer<LivraisonsScreen>(this), std::move(delivery)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> LivraisonsScreen::_deleteTask(QPointer<LivraisonsScreen> self, Json delivery) {
    QCoro::Task<int> asking = KesoruDialog::ask(self, deleteQuestion());
    const int answer = co_await asking;
    if (!self || answer != 1) co_return;
    const std::optional<Notice> done = deleteDelivery(delivery);
    if (!done) co_return;
    notify(self, *done);
    self->_loadData();
}

// ---- documents ----------------------------------------------------------------------------

void LivraisonsScreen::_printDelivery(Json delivery) {
    run(_printPdfTask(QPointer<LivraisonsScreen>(this), std::move(delivery)), QStringLiteral("Erreur impression : "));
}

QCoro::Task<void> LivraisonsScreen::_printPdfTask(QPointer<LivraisonsScreen> self, Json delivery) {
    DeliveryDocument doc = DeliveryDocument::of(std::move(delivery), self->_header);
    PdfLayoutBuilder build = [doc](QPageLayout page) { return buildDeliveryPdf(doc, page); };
    QCoro::Task<void> printing = PrintShareService::instance().printPdf(self, std::move(build), doc.title(), commandeInvoicePage());
    co_await printing;
}

QCoro::Task<void> LivraisonsScreen::_printBluetoothTask(QPointer<LivraisonsScreen> self, Json delivery) {
    if (!self || self->_btPrinting) co_return;
    self->_btPrinting = true;
    DeliveryDocument doc = DeliveryDocument::of(std::move(delivery), self->_header);
    TicketBuilder build = [doc]() { return deliveryTicket(doc); };
    QCoro::Task<bool> printing =
        printTicketOnBluetooth(WidgetPrintContext::of(self), std::move(build), QStringLiteral("Ticket envoyé à l'imprimante"));
    (void)co_await printing;
    if (self) self->_btPrinting = false;
}

QCoro::Task<void> LivraisonsScreen::_autoPrintTask(QPointer<LivraisonsScreen> self, Json delivery) {
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    const std::optional<QString> saved = co_await reading;
    if (!self) co_return;
    if (saved) {
        QCoro::Task<void> ticket = _printBluetoothTask(self, std::move(delivery));
        co_await ticket;
    } else {
        QCoro::Task<void> pdf = _printPdfTask(self, std::move(delivery));
        co_await pdf;
    }
}

QCoro::Task<void> LivraisonsScreen::_autoPrintDebtReceiptTask(QPointer<LivraisonsScreen> self, Json delivery, QString method,
                                                              double amount, double reste) {
    DebtReceipt receipt;
    receipt.header = self->_header;
    receipt.delivery = std::move(delivery);
    receipt.method = std::move(method);
    receipt.amount = amount;
    receipt.reste = reste;
    receipt.printedAt = Clock::now();
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    const std::optional<QString> saved = co_await reading;
    if (!self) co_return;
    if (!saved) {
        PdfLayoutBuilder build = [receipt](QPageLayout page) { return buildDebtReceiptPdf(receipt, page); };
        QCoro::Task<void> printing =
            PrintShareService::instance().printPdf(self, std::move(build), QStringLiteral("Reçu de paiement"), commandeInvoicePage());
        co_await printing;
        co_return;
    }
    if (self->_btPrinting) co_return;
    self->_btPrinting = true;
    TicketBuilder build = [receipt]() { return receiptTicket(receipt); };
    QCoro::Task<bool> printing =
        printTicketOnBluetooth(WidgetPrintContext::of(self), std::move(build), QStringLiteral("Reçu envoyé à l'imprimante"));
    (void)co_await printing;
    if (self) self->_btPrinting = false;
}

void LivraisonsScreen::_exporterPdf() {
    if (_deliveries.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune livraison à exporter pour cette période"));
        return;
    }
    run(_exportTask(QPointer<LivraisonsScreen>(this)), QStringLiteral("Erreur lors de la génération du PDF : "));
}

QCoro::Task<void> LivraisonsScreen::_exportTask(QPointer<LivraisonsScreen> self) {
    QCoro::Task<QByteArray> building = buildLivraisonsReport(self->_deliveries, self->_period, self->_taux);
    QByteArray pdf = co_await building;
    if (!self) co_return;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(self, std::move(pdf), livraisonsReportFileName());
    co_await sharing;
}

} // namespace kesoru
