#include "screens/commandes/commandes_screen.h"

#include "screens/commandes/commandes_sheets.h"

#include "core/clock.h"
#include "core/log.h"
#include "models/product.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/commandes_service.h"
#include "services/connectivity_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "utils/commande_invoice.h"
#include "utils/money_format.h"
#include "utils/print_share_service.h"
#include "utils/thermal_print.h"
#include "viewmodels/commande_form.h"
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

using namespace commandes;

namespace {

enum Page { LoadingPage, ErrorPage, ListPage };

const QColor kRed(0xDC, 0x26, 0x26);
const QColor kOrange(0xEA, 0x8C, 0x10);
const QColor kGreen(0x16, 0xA3, 0x4A);

const Json& at(const Json& map, const char* key) {
    static const Json null;
    if (!map.is_object()) return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QCoro::Task<QByteArray> ticketOf(CommandeInvoice invoice) { co_return buildCommandeThermalTicketBytes(invoice); }

// Whatever the synchronisation says, a failure here shows nothing.
QCoro::Task<SyncResult> quietSyncIfOnline() {
    try {
        QCoro::Task<bool> probing = AuthService::instance().hasInternet();
        if (!co_await probing) co_return SyncResult::noConnection;
        QCoro::Task<SyncResult> syncing = SyncService::syncCommandesOnly();
        co_return co_await syncing;
    } catch (...) {
        co_return SyncResult::error;
    }
}

KesoruDialogContent cancelQuestion(const Json& order) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Annuler la commande ?");
    content.text = QStringLiteral("La commande N° ") + asText(at(order, "numero_commande")) +
                   QStringLiteral(" sera annulée. Cette action est irréversible.");
    content.buttons = {{QStringLiteral("Non")}, {QStringLiteral("Annuler la commande"), KesoruDialogButton::Style::Destructive}};
    return content;
}

KesoruDialogContent deliverQuestion(const Json& order) {
    KesoruDialogContent content;
    content.title = QStringLiteral("Marquer comme livrée ?");
    content.text = QStringLiteral("La commande N° ") + asText(at(order, "numero_commande")) +
                   QStringLiteral(" sera livrée : le stock sera décrémenté et une fiche apparaîtra dans Livraisons. Cette "
                                  "action est irréversible depuis mobile.");
    content.buttons = {{QStringLiteral("Non")}, {QStringLiteral("Marquer livrée"), KesoruDialogButton::Style::Primary}};
    return content;
}

// ---- the order form -----------------------------------------------------------------------

// New order or edit: the client, the settlement, the cart, and the save. Closes itself after a
// save and hands (order id, created) to the screen.
class CommandeFormSheet : public QObject {
public:
    CommandeFormSheet(QWidget* screen, std::optional<Json> order, std::vector<Json> products,
                      std::function<void(int64_t, bool)> onSaved)
        : QObject(screen), _form(std::move(order)), _products(std::move(products)), _onSaved(std::move(onSaved)),
          _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("commandeFormSheet"), 0.92);
        setParent(_sheet);
        _build();
        _sheet->open();
        // The screen's list shows until the stock is read again.
        QTimer::singleShot(0, this, [this] { _refreshProducts(); });
    }

private:
    void _build() {
        QVBoxLayout* col = sheetBody(_sheet);
        QWidget* host = col->parentWidget();
        const bool edit = _form.isEdit();
        auto* title = new QLabel(edit ? QStringLiteral("Modifier la commande") : QStringLiteral("Nouvelle commande"), host);
        title->setObjectName(QStringLiteral("sheetTitle"));
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);

        col->addWidget(fieldLabel(QStringLiteral("Client *"), host));
        _client = new ClientSearchField(QStringLiteral("Nom, téléphone..."), host);
        _client->setText(_form.clientText());
        col->addWidget(_client);
        connect(_client, &ClientSearchField::textEdited, this, [this](const QString& text) {
            _form.setClientText(text);
            _client->setSuggestions(CommandeForm::searchClients(AuthService::instance().getCompanyId(), text));
            _update();
        });
        connect(_client, &ClientSearchField::picked, this, [this](const Json& client) {
            _form.pickClient(client);
            _update();
        });

        _phoneLabel = fieldLabel(QStringLiteral("Téléphone (nouveau client) *"), host);
        col->addWidget(_phoneLabel);
        _phone = new QLineEdit(_form.phoneField(), host);
        _phone->setObjectName(QStringLiteral("phoneField"));
        _phone->setPlaceholderText(QStringLiteral("0999999999"));
        _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        col->addWidget(_phone);
        connect(_phone, &QLineEdit::textChanged, this, [this](const QString& t) { _form.setPhoneText(t); });

        col->addWidget(fieldLabel(QStringLiteral("Type de règlement"), host));
        _type = new QComboBox(host);
        _type->setObjectName(QStringLiteral("typeReglement"));
        _type->addItem(QStringLiteral("Comptant (payé intégralement)"), QStringLiteral("comptant"));
        _type->addItem(QStringLiteral("Crédit (paiement partiel)"), QStringLiteral("credit"));
        _type->addItem(QStringLiteral("Compte client (rien payé)"), QStringLiteral("compte_client"));
        _type->setCurrentIndex(std::max(0, _type->findData(_form.typeReglement)));
        col->addWidget(_type);
        connect(_type, &QComboBox::currentIndexChanged, this, [this] {
            _form.typeReglement = _type->currentData().toString();
            _update();
        });

        _methodLabel = fieldLabel(QStringLiteral("Mode de paiement"), host);
        col->addWidget(_methodLabel);
        _method = paymentMethodCombo(QStringLiteral("paymentMethod"), host);
        _method->setCurrentIndex(std::max(0, _method->findData(_form.paymentMethod)));
        col->addWidget(_method);
        connect(_method, &QComboBox::currentIndexChanged, this, [this] { _form.paymentMethod = _method->currentData().toString(); });

        _amountLabel = fieldLabel(QStringLiteral("Montant payé maintenant (FC)"), host);
        col->addWidget(_amountLabel);
        _amount = new QLineEdit(_form.amountText, host);
        _amount->setObjectName(QStringLiteral("amountField"));
        _amount->setPlaceholderText(QStringLiteral("0"));
        _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        col->addWidget(_amount);
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) {
            _form.amountText = t;
            _updateTotals();
        });

        col->addWidget(fieldLabel(QStringLiteral("Notes (optionnel)"), host));
        _notes = new QLineEdit(_form.notes, host);
        _notes->setObjectName(QStringLiteral("notesField"));
        col->addWidget(_notes);
        connect(_notes, &QLineEdit::textChanged, this, [this](const QString& t) { _form.notes = t; });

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
        _paid = new QLabel(host);
        _paid->setObjectName(QStringLiteral("paidLine"));
        _paid->setAlignment(Qt::AlignRight);
        col->addWidget(_paid);

        _submit = new BusyButton(edit ? QStringLiteral("Enregistrer") : QStringLiteral("Créer la commande"), host);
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
                _products = sellableProducts(*company);
            } catch (...) {
                // The list already shown stays.
            }
        }
        _refreshing->hide();
        _fillProducts();
    }

    QString _productText(const Json& p) const {
        const std::optional<int64_t> id = asId(at(p, "id"));
        const bool inCart = id && _form.cart.contains(*id);
        QString symbol = asText(at(p, "currency_symbol"));
        if (symbol.isEmpty()) symbol = QStringLiteral("FC");
        return (inCart ? QStringLiteral("✓ ") : QStringLiteral("+ ")) + asText(at(p, "name")) + QLatin1Char('\n') +
               money::fixe(asNum(at(p, "price_original")), 0) + QLatin1Char(' ') + symbol + QStringLiteral(" · Stock: ") +
               Product::formatQuantity(asNum(at(p, "stock")));
    }

    void _fillProducts() {
        _filtered = CommandeForm::filterProducts(_products, _search->text());
        _productList->clear();
        for (const Json& p : _filtered) _productList->addItem(_productText(p));
        _productList->setVisible(!_filtered.empty());
        _noProduct->setVisible(_filtered.empty());
    }

    void _update() {
        const bool picked = _form.hasPickedClient();
        _phoneLabel->setVisible(!picked);
        _phone->setVisible(!picked);
        const QString type = _form.typeReglement;
        _methodLabel->setVisible(type != QLatin1String("compte_client"));
        _method->setVisible(type != QLatin1String("compte_client"));
        _amountLabel->setVisible(type == QLatin1String("credit"));
        _amount->setVisible(type == QLatin1String("credit"));
        _cartTitle->setText(QStringLiteral("Panier (") + QString::number(_form.cart.size()) + QLatin1Char(')'));
        _updateTotals();
        // The marks of the list follow the cart; the items stay (a tap may be running on one).
        for (int i = 0; i < _productList->count() && i < int(_filtered.size()); ++i)
            _productList->item(i)->setText(_productText(_filtered[size_t(i)]));
    }

    void _updateTotals() {
        _total->setText(_form.cart.totalLine());
        const std::optional<QString> paid = _form.paidLine();
        _paid->setText(paid.value_or(QString()));
        _paid->setVisible(paid.has_value());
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

    CommandeForm _form;
    std::vector<Json> _products;
    std::vector<Json> _filtered;
    std::function<void(int64_t, bool)> _onSaved;
    QPointer<QWidget> _screen;
    QDialog* _sheet = nullptr;
    ClientSearchField* _client = nullptr;
    QLabel* _phoneLabel = nullptr;
    QLineEdit* _phone = nullptr;
    QComboBox* _type = nullptr;
    QLabel* _methodLabel = nullptr;
    QComboBox* _method = nullptr;
    QLabel* _amountLabel = nullptr;
    QLineEdit* _amount = nullptr;
    QLineEdit* _notes = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _refreshing = nullptr;
    QListWidget* _productList = nullptr;
    QLabel* _noProduct = nullptr;
    QLabel* _cartTitle = nullptr;
    CartView* _cartView = nullptr;
    QLabel* _total = nullptr;
    QLabel* _paid = nullptr;
    BusyButton* _submit = nullptr;
};

// ---- the settlement sheet -----------------------------------------------------------------

class SettleCommandeDebtSheet : public QObject {
public:
    SettleCommandeDebtSheet(QWidget* screen, Json order, std::function<void()> onSettled)
        : QObject(screen), _order(std::move(order)), _settle(_order), _onSettled(std::move(onSettled)), _screen(screen) {
        _sheet = makeSheet(screen, QStringLiteral("settleSheet"), 0.85);
        _sheet->setMaximumHeight(int(screen->window()->height() * 0.85));
        setParent(_sheet);
        QVBoxLayout* col = sheetBody(_sheet);
        QWidget* host = col->parentWidget();
        auto* title = new QLabel(QStringLiteral("👛 Encaisser le reste"), host);
        title->setFont(kesoruFont(20, QFont::Bold));
        col->addWidget(title);
        col->addWidget(new QLabel(QStringLiteral("Commande N° ") + asText(at(_order, "numero_commande")), host));
        auto* box = new QWidget(host);
        box->setObjectName(QStringLiteral("resteBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#resteBox { background: #FEF3C7; border-radius: 10px; }"));
        auto* row = new QHBoxLayout(box);
        row->addWidget(new QLabel(QStringLiteral("Reste dû"), box));
        row->addStretch(1);
        auto* reste = new QLabel(_settle.format(_settle.reste) + QLatin1Char(' ') + _settle.suffix(), box);
        reste->setObjectName(QStringLiteral("resteValue"));
        reste->setFont(kesoruFont(16, QFont::Bold));
        row->addWidget(reste);
        col->addWidget(box);
        col->addWidget(fieldLabel(QStringLiteral("Mode de paiement"), host));
        _method = paymentMethodCombo(QStringLiteral("settleMethod"), host);
        col->addWidget(_method);
        auto* label = fieldLabel(_settle.fieldLabel(), host);
        label->setObjectName(QStringLiteral("settleAmountLabel"));
        col->addWidget(label);
        _amount = new QLineEdit(_settle.initialText(), host);
        _amount->setObjectName(QStringLiteral("settleAmount"));
        _amount->setPlaceholderText(QStringLiteral("0"));
        _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        col->addWidget(_amount);
        _after = new QLabel(_settle.afterLine(_amount->text()), host);
        _after->setObjectName(QStringLiteral("settleAfter"));
        _after->setWordWrap(true);
        col->addWidget(_after);
        connect(_amount, &QLineEdit::textChanged, this, [this](const QString& t) { _after->setText(_settle.afterLine(t)); });
        auto* note = new QLabel(
            QStringLiteral("Enregistré immédiatement, y compris hors ligne - synchronisé automatiquement au retour de connexion."),
            host);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #64748B;"));
        col->addWidget(note);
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
        const std::optional<int64_t> id = asId(at(_order, "id"));
        if (!id) {
            _confirm->setBusy(false);
            return;
        }
        try {
            recordSettlement(*id, *company, Settlement::amountOf(_amount->text()), _method->currentData().toString());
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
    Settlement _settle;
    std::function<void()> _onSettled;
    QPointer<QWidget> _screen;
    QDialog* _sheet = nullptr;
    QComboBox* _method = nullptr;
    QLineEdit* _amount = nullptr;
    QLabel* _after = nullptr;
    BusyButton* _confirm = nullptr;
};

} // namespace

// ---- screen -------------------------------------------------------------------------------

CommandesScreen::CommandesScreen(QWidget* parent) : KesoruScreen(parent), _period(Period::lastThirtyDays()) {
    setObjectName(QStringLiteral("CommandesScreen"));
    setFont(kesoruFont(14));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _titleBar = new KesoruTitleBar(QStringLiteral("Commandes"), this);
    _titleBar->addConnectivityBadge();
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _loadData(); });
    _menuButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), {});
    _menu = new QMenu(_menuButton);
    connect(_menu, &QMenu::aboutToShow, this, [this] { (void)screenMenu(); });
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
    _content->setObjectName(QStringLiteral("commandesContent"));
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(18, 16, 18, 90);
    col->setSpacing(12);
    _periodButton = new QPushButton(_content);
    _periodButton->setObjectName(QStringLiteral("periodBox"));
    _periodButton->setCursor(Qt::PointingHandCursor);
    connect(_periodButton, &QPushButton::clicked, this, [this] { _pickRange(); });
    col->addWidget(_periodButton);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(12);
    for (const QString& label : {QStringLiteral("Actives"), QStringLiteral("Montant"), QStringLiteral("Dette")}) {
        auto* card = new FigureCard(label, QStringLiteral("0"), _content);
        _figures << card;
        figures->addWidget(card, 1);
    }
    col->addLayout(figures);
    _filterTag = new QPushButton(_content);
    _filterTag->setObjectName(QStringLiteral("filterTag"));
    connect(_filterTag, &QPushButton::clicked, this, [this] { setFilterKey(QStringLiteral("tous")); });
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

    _new = new QPushButton(QStringLiteral("Nouvelle commande"), this);
    _new->setObjectName(QStringLiteral("newCommandeButton"));
    _new->setCursor(Qt::PointingHandCursor);
    _new->setStyleSheet(QStringLiteral("QPushButton { background: #2E8FD6; color: white; border: none; border-radius: 22px;"
                                       " padding: 12px 22px; font-weight: 600; }"));
    connect(_new, &QPushButton::clicked, this, [this] { _openCreateOrEdit(); });
    addEditWidget(_new);
    _render();
}

CommandesScreen::~CommandesScreen() = default;

void CommandesScreen::_charger() {
    _loadData();
    if (_companyRequested) return;
    _companyRequested = true;
    _loadCompanyInfo();
}

void CommandesScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    _placeFloatingButton();
    if (isDesktopLayout() != _wasDesktop) {
        _wasDesktop = isDesktopLayout();
        _render();
    }
}

void CommandesScreen::_placeFloatingButton() {
    _new->adjustSize();
    _new->move(width() - _new->width() - 24, height() - _new->height() - 24);
    _new->raise();
}

void CommandesScreen::setFilterKey(const QString& key) {
    _filter = key;
    _render();
}

FigureCard* CommandesScreen::figure(const QString& label) const {
    for (FigureCard* f : _figures)
        if (f->label() == label) return f;
    return nullptr;
}

QString CommandesScreen::emptyText() const { return _empty->isVisibleTo(_content) ? _empty->text() : QString(); }

QString CommandesScreen::bodyErrorText() const { return _pages->currentIndex() == ErrorPage ? _errorLabel->text() : QString(); }

QList<QWidget*> CommandesScreen::cards() const {
    QList<QWidget*> list;
    for (int i = 0; i < _cardsLayout->count(); ++i)
        if (QWidget* w = _cardsLayout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("commandeCard")) list << w;
    return list;
}

QWidget* CommandesScreen::card(int64_t id) const {
    for (QWidget* w : cards())
        if (w->property("commandeId").toLongLong() == id) return w;
    return nullptr;
}

QMenu* CommandesScreen::screenMenu() {
    _menu->clear();
    const QMap<QString, int> n = counts(_orders);
    for (const QString& key : kFilterKeys)
        _menu->addAction(filterMenuText(key, n.value(key)), this, [this, key] { setFilterKey(key); });
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("Choisir la période"), this, [this] { _pickRange(); });
    _menu->addAction(QStringLiteral("Partager en PDF"), this, [this] { _exporterCommandesPdf(); });
    return _menu;
}

// ---- loading ------------------------------------------------------------------------------

void CommandesScreen::_loadData() {
    _loading = true;
    _error.reset();
    _render();
    _loadFromLocal();
    _loading = false;
    _render();
    _syncInBackground();
}

void CommandesScreen::_loadFromLocal() {
    LocalRead read = commandes::loadFromLocal(AuthService::instance().getCompanyId(), _period);
    if (read.error) {
        _error = read.error;
    } else {
        _orders = std::move(read.orders);
        _products = std::move(read.products);
        _error.reset();
    }
    _render();
}

void CommandesScreen::_syncInBackground() {
    run(quietSyncIfOnline(), QString(), [this](SyncResult result) {
        if (result == SyncResult::success) _loadFromLocal();
    });
}

void CommandesScreen::_loadCompanyInfo() {
    run(CompanyHeader::load(AuthService::instance().getCompanyId()), QString(),
        [this](CompanyHeader header) { _header = std::move(header); });
}

void CommandesScreen::_pickRange() { run(_pickRangeTask(QPointer<CommandesScreen>(this)), QStringLiteral("Erreur : ")); }

QCoro::Task<void> CommandesScreen::_pickRangeTask(QPointer<CommandesScreen> self) {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    QCoro::Task<std::optional<DateRangeDialog::Range>> picking = DateRangeDialog::pick(
        self, QStringLiteral("Période des commandes"), QDate(2020, 1, 1), today, {self->_period.from, self->_period.to});
    const std::optional<DateRangeDialog::Range> range = co_await picking;
    if (!self || !range) co_return;
    self->_period = Period{range->first, range->second};
    self->_loadData();
}

// ---- showing ------------------------------------------------------------------------------

void CommandesScreen::_render() {
    const KesoruDesktopPalette palette = modulePalette();
    const bool dark = usesDarkPalette();
    if (_styledDark != dark) {
        _styledDark = dark;
        const QString text = dark ? palette.text().name(QColor::HexArgb) : QStringLiteral("#0F172A");
        // Translucent colours keep their alpha (#AARRGGBB): the dark palette's card is 6 % white.
        setStyleSheet(QStringLiteral("#commandesContent { background: %1; } #commandesContent QLabel { color: %2; }"
                                     "#commandeCard QPushButton { background: %3; color: %4; border: none; border-radius: 8px;"
                                     " padding: 6px 12px; font-weight: 600; }"
                                     "#commandeCard QPushButton:disabled { background: transparent; color: %5; }"
                                     "#filterTag { background: %3; color: %4; border: none; border-radius: 12px; padding: 5px 12px; }")
                          .arg(css(palette.pageBackground()), text, css(palette.accentTint(0.18)), css(palette.accent()),
                               css(palette.mutedText())));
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
    _periodButton->setText(QStringLiteral("📅  ") + formatDate(_period.from) + QStringLiteral("  →  ") + formatDate(_period.to));
    const Figures f = figures(_orders);
    _figures[0]->setValue(QString::number(f.actives));
    _figures[1]->setValue(money::fc(f.montant));
    _figures[2]->setValue(money::fc(f.dette));
    _filterTag->setVisible(_filter != QLatin1String("tous"));
    _filterTag->setText(QStringLiteral("Filtre : ") + filterLabel(_filter) + QStringLiteral("  ✕"));
    _renderList();
    _pages->setCurrentIndex(ListPage);
}

void CommandesScreen::_renderList() {
    while (QLayoutItem* item = _cardsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _shown.clear();
    for (const Json& o : _orders)
        if (matchesFilter(o, _filter)) _shown.push_back(&o);
    _built = 0;
    _empty->setVisible(_shown.empty());
    _empty->setText(_orders.empty() ? QStringLiteral("Aucune commande trouvée pour cette période")
                                    : QStringLiteral("Aucune commande pour ce filtre"));
    _appendCards();
}

void CommandesScreen::_appendCards() {
    const size_t until = std::min(_shown.size(), _built + size_t(kCardBatch));
    for (; _built < until; ++_built) _cardsLayout->addWidget(_buildCommandeCard(*_shown[_built]));
}

QWidget* CommandesScreen::_buildCommandeCard(const Json& order) {
    const KesoruDesktopPalette palette = modulePalette();
    const CardView v = cardView(order);
    auto* card = new CardSurface(palette.card(), 14, _content, palette.border());
    card->setObjectName(QStringLiteral("commandeCard"));
    card->setProperty("commandeId", QVariant::fromValue<qlonglong>(asId(at(order, "id")).value_or(0)));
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
        tag->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 2px 8px; }").arg(css(kOrange)));
        header->addWidget(tag);
    }
    auto* badge = new QLabel(v.badge, card);
    badge->setObjectName(QStringLiteral("statusBadge"));
    const QColor badgeColor = v.badge == QLatin1String("Annulée") ? kRed : v.badge == QLatin1String("Livrée") ? kGreen : kesoruBrandBlue();
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 8px; padding: 2px 8px; }").arg(css(badgeColor)));
    header->addWidget(badge);
    col->addLayout(header);
    auto* date = new QLabel(v.date, card);
    date->setObjectName(QStringLiteral("cardDate"));
    col->addWidget(date);
    auto* client = new QLabel(v.client, card);
    client->setObjectName(QStringLiteral("cardClient"));
    col->addWidget(client);
    auto* lines = new QLabel(v.lines, card);
    lines->setObjectName(QStringLiteral("cardLines"));
    lines->setWordWrap(true);
    lines->setMaximumHeight(lines->fontMetrics().lineSpacing() * 2 + 2);
    lines->setToolTip(v.lines);
    col->addWidget(lines);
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
    const Json copy = order;
    if (v.canChange) {
        QPushButton* edit = addButton(QStringLiteral("Modifier"), QStringLiteral("editButton"));
        connect(edit, &QPushButton::clicked, this, [this, copy] { _openCreateOrEdit(copy); });
        addEditWidget(edit);
        QPushButton* status = addButton(QStringLiteral("Changer le statut"), QStringLiteral("statusButton"));
        status->setMenu(_buildStatusMenu(order, status));
        addEditWidget(status);
        QPushButton* cancel = addButton(QStringLiteral("Annuler la commande"), QStringLiteral("cancelButton"));
        connect(cancel, &QPushButton::clicked, this, [this, copy] { _cancelCommande(copy); });
        addEditWidget(cancel);
    }
    if (v.showSettle) {
        QPushButton* settle = addButton(QStringLiteral("Encaisser le reste"), QStringLiteral("settleButton"));
        settle->setEnabled(v.settleEnabled);
        settle->setToolTip(v.settleHint);
        connect(settle, &QPushButton::clicked, this, [this, copy] { _openSettleDebt(copy); });
        addEditWidget(settle);
    }
    QPushButton* print = addButton(QStringLiteral("Imprimer"), QStringLiteral("printButton"));
    connect(print, &QPushButton::clicked, this, [this, copy] { _printCommandeInvoice(copy); });
    col->addLayout(buttons);
    return card;
}

QMenu* CommandesScreen::_buildStatusMenu(const Json& order, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("statusMenu"));
    const Json copy = order;
    for (const StatusEntry& e : statusMenu(order)) {
        if (e.key == QLatin1String("livre")) {
            menu->addSeparator();
            QAction* a = menu->addAction(e.label, this, [this, copy] { _marquerLivree(copy); });
            QFont bold = a->font();
            bold.setBold(true);
            a->setFont(bold);
        } else {
            const QString key = e.key;
            menu->addAction(e.label, this, [this, copy, key] { _changeStatut(copy, key); });
        }
    }
    return menu;
}

void CommandesScreen::_notify(const Notice& notice) {
    switch (notice.tone) {
    case Tone::Success: SnackBar::success(this, notice.text); break;
    case Tone::Warning: SnackBar::warning(this, notice.text); break;
    case Tone::Error: SnackBar::error(this, notice.text); break;
    }
}

void CommandesScreen::_apply(const ActionResult& result) {
    if (result.changed) _loadFromLocal();
    if (result.notice) _notify(*result.notice);
    if (result.startSync) _startSyncIfOnline();
}

void CommandesScreen::_startSyncIfOnline() { run(quietSyncIfOnline(), QString()); }

// ---- actions ------------------------------------------------------------------------------

void CommandesScreen::_changeStatut(Json commande, QString statut) {
    run(_changeStatutTask(QPointer<CommandesScreen>(this), std::move(commande), std::move(statut)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> CommandesScreen::_changeStatutTask(QPointer<CommandesScreen> self, Json order, QString statut) {
    QCoro::Task<ActionResult> changing = changeStatut(std::move(order), std::move(statut));
    const ActionResult result = co_await changing;
    if (self) self->_apply(result);
}

void CommandesScreen::_cancelCommande(Json commande) {
    run(_cancelTask(QPointer<CommandesScreen>(this), std::move(commande)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> CommandesScreen::_cancelTask(QPointer<CommandesScreen> self, Json order) {
    QCoro::Task<int> asking = KesoruDialog::ask(self, cancelQuestion(order));
    const int answer = co_await asking;
    if (!self || answer != 1) co_return;
    QCoro::Task<ActionResult> cancelling = cancelCommande(std::move(order));
    const ActionResult result = co_await cancelling;
    if (self) self->_apply(result);
}

void CommandesScreen::_marquerLivree(Json commande) {
    run(_marquerLivreeTask(QPointer<CommandesScreen>(this), std::move(commande)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> CommandesScreen::_marquerLivreeTask(QPointer<CommandesScreen> self, Json order) {
    const QString syncId = asText(at(order, "sync_id"));
    if (syncId.isEmpty()) {
        SnackBar::warning(self, QStringLiteral("Cette commande doit d'abord être synchronisée pour être marquée livrée."));
        co_return;
    }
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    if (!self) co_return;
    if (!online) {
        SnackBar::warning(self, QStringLiteral("Connexion requise pour marquer une commande comme livrée (vérification du "
                                               "stock en temps réel)."));
        co_return;
    }
    QCoro::Task<int> asking = KesoruDialog::ask(self, deliverQuestion(order));
    const int answer = co_await asking;
    if (!self || answer != 1) co_return;
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return;
    QCoro::Task<CommandeServerOutcome> sending = CommandesService::marquerLivree(*token, syncId);
    const CommandeServerOutcome outcome = co_await sending;
    if (!self) co_return;
    if (outcome.kind != CommandeServerOutcome::Kind::Accepted) {
        SnackBar::error(self, outcome.message);
        co_return;
    }
    SnackBar::success(self, outcome.message);
    QCoro::Task<SyncResult> syncing = SyncService::syncCommandesOnly();
    (void)co_await syncing;
    if (self) self->_loadFromLocal();
}

void CommandesScreen::_openCreateOrEdit(std::optional<Json> commande) {
    if (!commande) {
        new CommandeFormSheet(this, std::nullopt, _products, [this](int64_t id, bool created) { _onSaved(id, created); });
        return;
    }
    run(_editTask(QPointer<CommandesScreen>(this), std::move(*commande)), QStringLiteral("Erreur : "));
}

QCoro::Task<void> CommandesScreen::_editTask(QPointer<CommandesScreen> self, Json order) {
    QCoro::Task<std::optional<Notice>> checking = checkEditable(order);
    const std::optional<Notice> refusal = co_await checking;
    if (!self) co_return;
    if (refusal) {
        self->_notify(*refusal);
        co_return;
    }
    // The row may have changed while the orders were pushed.
    if (const auto company = AuthService::instance().getCompanyId())
        if (const auto id = asId(at(order, "id")))
            if (std::optional<Json> fresh = readDisplayMap(*id, *company)) order = std::move(*fresh);
    CommandesScreen* screen = self;
    new CommandeFormSheet(screen, std::move(order), screen->_products,
                          [screen](int64_t id, bool created) { screen->_onSaved(id, created); });
}

void CommandesScreen::_onSaved(int64_t id, bool created) {
    _loadFromLocal();
    SnackBar::success(this, created ? QStringLiteral("Commande créée") : QStringLiteral("Commande modifiée"));
    if (created) _syncThenPrint(id);
}

void CommandesScreen::_openSettleDebt(Json commande) {
    const std::optional<int64_t> id = asId(at(commande, "id"));
    new SettleCommandeDebtSheet(this, std::move(commande), [this, id] {
        _loadFromLocal();
        SnackBar::success(this, QStringLiteral("Règlement enregistré"));
        if (id) _syncThenPrint(*id);
    });
}

// ---- documents ----------------------------------------------------------------------------

void CommandesScreen::_printCommandeInvoice(Json commande) {
    run(_printPdfTask(QPointer<CommandesScreen>(this), std::move(commande)), QStringLiteral("Erreur impression : "));
}

QCoro::Task<void> CommandesScreen::_printPdfTask(QPointer<CommandesScreen> self, Json order) {
    CommandeInvoice invoice = CommandeInvoice::of(std::move(order), self->_header);
    if (!self) co_return;
    PdfLayoutBuilder build = [invoice](QPageLayout page) { return buildCommandeInvoicePdf(invoice, page); };
    QCoro::Task<void> printing = PrintShareService::instance().printPdf(self, std::move(build), QStringLiteral("Facture commande"),
                                                                        commandeInvoicePage());
    co_await printing;
}

void CommandesScreen::_printCommandeBluetooth(Json commande) {
    run(_printBluetoothTask(QPointer<CommandesScreen>(this), std::move(commande)), QStringLiteral("Erreur impression Bluetooth: "));
}

QCoro::Task<void> CommandesScreen::_printBluetoothTask(QPointer<CommandesScreen> self, Json order) {
    if (!self || self->_btPrinting) co_return;
    self->_btPrinting = true;
    CommandeInvoice invoice = CommandeInvoice::of(std::move(order), self->_header);
    TicketBuilder build = [invoice]() { return ticketOf(invoice); };
    QCoro::Task<bool> printing =
        printTicketOnBluetooth(WidgetPrintContext::of(self), std::move(build), QStringLiteral("Facture envoyée à l'imprimante"));
    (void)co_await printing;
    if (self) self->_btPrinting = false;
}

QCoro::Task<void> CommandesScreen::_autoPrintTask(QPointer<CommandesScreen> self, Json order) {
    QCoro::Task<std::optional<QString>> reading = BluetoothPrinterService().getSavedPrinterMac();
    const std::optional<QString> saved = co_await reading;
    if (!self) co_return;
    if (saved) {
        QCoro::Task<void> ticket = _printBluetoothTask(self, std::move(order));
        co_await ticket;
    } else {
        QCoro::Task<void> pdf = _printPdfTask(self, std::move(order));
        co_await pdf;
    }
}

void CommandesScreen::_syncThenPrint(int64_t id) {
    run(_syncThenPrintTask(QPointer<CommandesScreen>(this), id), QStringLiteral("Erreur impression : "));
}

QCoro::Task<void> CommandesScreen::_syncThenPrintTask(QPointer<CommandesScreen> self, int64_t id) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    std::optional<Json> order = company ? readDisplayMap(id, *company) : std::nullopt;
    std::exception_ptr failure;
    if (order) {
        try {
            QCoro::Task<void> printing = _autoPrintTask(self, std::move(*order));
            co_await printing;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self) co_return;
    if (failure) SnackBar::error(self, QStringLiteral("Erreur impression : ") + describeError(failure));
    self->_startSyncIfOnline();
}

// ---- period report ------------------------------------------------------------------------

void CommandesScreen::_exporterCommandesPdf() {
    std::vector<Json> rows;
    for (const Json& o : _orders)
        if (matchesFilter(o, _filter)) rows.push_back(o);
    if (rows.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune commande à exporter pour ce filtre/période"));
        return;
    }
    SnackBar::plain(this, QStringLiteral("Génération du PDF..."));
    run(_exportTask(QPointer<CommandesScreen>(this), std::move(rows)), QStringLiteral("Erreur lors de la génération du PDF : "));
}

QCoro::Task<void> CommandesScreen::_exportTask(QPointer<CommandesScreen> self, std::vector<Json> rows) {
    QCoro::Task<QByteArray> building = buildCommandesReport(std::move(rows), self->_period, self->_filter);
    QByteArray pdf = co_await building;
    if (!self) co_return;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(self, std::move(pdf), commandesReportFileName());
    co_await sharing;
}

} // namespace kesoru
