#include "screens/catalogue/transfert_stock_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "models/product.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/transferts_service.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "utils/pdf_helpers.h"
#include "utils/print_share_service.h"
#include "widgets/busy_button.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/quantity_prompt.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

const QColor kTeal(0x0F, 0x4C, 0x5C);
const QColor kOrange(0xEA, 0x7A, 0x0C);
const QColor kGreen(0x16, 0xA3, 0x4A);
const QColor kRed(0xDC, 0x26, 0x26);
const QColor kGrey(0x75, 0x75, 0x75);

enum Page { LoadingPage, RestrictedPage, MessagePage, ListPage };

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor statutColor(TransfertStatut s) {
    switch (s) {
    case TransfertStatut::enAttente: return kOrange;
    case TransfertStatut::valide: return kGreen;
    case TransfertStatut::annule: return kRed;
    case TransfertStatut::autre: return kGrey;
    }
    return kGrey;
}

QLabel* label(const QString& text, const QString& objectName, int size, QFont::Weight weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setFont(kesoruFont(size, weight));
    return l;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(materialIconPixmap(icon, color, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of sight and out of findChild at once; deleted once its own events are done.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

QPointer<CreateTransfertSheet> g_openSheet;

// A product of the source: its name, its stock, and a check once it is in the cart.
class ProductDelegate : public QStyledItemDelegate {
public:
    ProductDelegate(const CreateTransfertSheet* sheet, QObject* parent) : QStyledItemDelegate(parent), _sheet(sheet) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 46}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool enabled = index.data(ChooserModel::EnabledRole).toBool();
        const QRectF r = QRectF(option.rect).adjusted(8, 2, -8, -2);
        const QColor text = enabled ? QColor(0x0F, 0x17, 0x2A) : QColor(0x94, 0xA3, 0xB8);
        p->setPen(text);
        p->setFont(kesoruFont(14, QFont::Medium));
        p->drawText(QRectF(r.left(), r.top(), r.width() - 32, r.height() / 2 + 2), Qt::AlignLeft | Qt::AlignBottom,
                    index.data(ChooserModel::TitleRole).toString());
        p->setPen(QColor(0x64, 0x74, 0x8B));
        p->setFont(kesoruFont(12));
        p->drawText(QRectF(r.left(), r.center().y() + 2, r.width() - 32, r.height() / 2 - 2), Qt::AlignLeft | Qt::AlignTop,
                    index.data(ChooserModel::SubtitleRole).toString());
        const int row = qobject_cast<const ChooserModel*>(index.model())->sourceRow(index.row());
        const Json& product = _sheet->products().at(size_t(row));
        const std::optional<int64_t> id = transferts::productId(product);
        const bool inCart = id && _sheet->cart().contains(*id);
        paintMaterialIcon(*p, QRectF(r.right() - 24, r.center().y() - 11, 22, 22),
                          inCart ? QStringLiteral("check_circle") : QStringLiteral("add_circle_outline"),
                          inCart ? kGreen : (enabled ? kesoruBrandBlue() : QColor(0x94, 0xA3, 0xB8)));
        p->restore();
    }

private:
    const CreateTransfertSheet* _sheet;
};

} // namespace

// ---- creation sheet ------------------------------------------------------------------------

CreateTransfertSheet::CreateTransfertSheet(QWidget* context, std::vector<transferts::Branche> branches,
                                           std::function<void()> created)
    : BottomSheet(context, 0.92), _branches(std::move(branches)), _created(std::move(created)) {
    setObjectName(QStringLiteral("CreateTransfertSheet"));
    g_openSheet = this;
    QVBoxLayout* body = this->body();
    body->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(iconLabel(QStringLiteral("swap_horiz"), kesoruBrandBlue(), 24, panel()));
    titleRow->addWidget(label(QStringLiteral("Nouveau transfert de stock"), QStringLiteral("sheetTitle"), 17, QFont::Bold, panel()), 1);
    body->addLayout(titleRow);

    auto* branchesRow = new QHBoxLayout;
    const auto branchBox = [&](const QString& caption, QComboBox*& box, const QString& name) {
        auto* col = new QVBoxLayout;
        col->addWidget(label(caption, QStringLiteral("fieldLabel"), 12, QFont::Medium, panel()));
        box = new QComboBox(panel());
        box->setObjectName(name);
        box->setPlaceholderText(QStringLiteral("Succursale"));
        for (const transferts::Branche& b : _branches) box->addItem(b.nom, QVariant::fromValue<qlonglong>(b.id));
        box->setCurrentIndex(-1);
        col->addWidget(box);
        branchesRow->addLayout(col, 1);
    };
    branchBox(QStringLiteral("Source *"), _source, QStringLiteral("sourceBox"));
    branchBox(QStringLiteral("Destination *"), _destination, QStringLiteral("destinationBox"));
    body->addLayout(branchesRow);
    connect(_source, &QComboBox::activated, this, [this](int i) { _setSource(i); });
    connect(_destination, &QComboBox::activated, this, [this](int i) {
        _destinationId = i >= 0 ? std::optional<int64_t>(_destination->itemData(i).toLongLong()) : std::nullopt;
    });

    body->addWidget(label(QStringLiteral("Motif"), QStringLiteral("fieldLabel"), 12, QFont::Medium, panel()));
    _motif = new QLineEdit(panel());
    _motif->setObjectName(QStringLiteral("motifField"));
    _motif->setPlaceholderText(QStringLiteral("Réapprovisionnement, mutation..."));
    body->addWidget(_motif);

    _area = new QStackedWidget(panel());
    _noSource = label(QStringLiteral("Sélectionnez une succursale source pour voir ses produits"), QStringLiteral("mutedText"),
                      13, QFont::Normal, _area);
    _noSource->setAlignment(Qt::AlignCenter);
    _area->addWidget(_noSource);
    auto* withSource = new QWidget(_area);
    auto* scol = new QVBoxLayout(withSource);
    scol->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit(withSource);
    _search->setObjectName(QStringLiteral("productSearch"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un produit"));
    _search->addAction(materialIcon(QStringLiteral("search"), QColor(0x64, 0x74, 0x8B)), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _productsModel->setFilter(t.trimmed());
        _showProductPage();
    });
    scol->addWidget(_search);
    _productPages = new QStackedWidget(withSource);
    _productPages->setFixedHeight(180);
    auto* spinnerPage = new QWidget(_productPages);
    auto* spcol = new QVBoxLayout(spinnerPage);
    spcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 32, spinnerPage, QColor(0xDC, 0xE3, 0xEC)), 0, Qt::AlignCenter);
    _productPages->addWidget(spinnerPage);
    _noProduct = label(QStringLiteral("Aucun produit disponible"), QStringLiteral("mutedText"), 13, QFont::Normal, _productPages);
    _noProduct->setAlignment(Qt::AlignCenter);
    _productPages->addWidget(_noProduct);
    _productsModel = new ChooserModel(this);
    _productsView = new QListView(_productPages);
    _productsView->setObjectName(QStringLiteral("productsList"));
    _productsView->setModel(_productsModel);
    _productsView->setItemDelegate(new ProductDelegate(this, _productsView));
    _productsView->setUniformItemSizes(true);
    _productsView->setSelectionMode(QAbstractItemView::NoSelection);
    connect(_productsView, &QListView::clicked, this, [this](const QModelIndex& i) { tapVisibleProduct(i.row()); });
    _productPages->addWidget(_productsView);
    scol->addWidget(_productPages);
    _cartTitle = label({}, QStringLiteral("cartTitle"), 14, QFont::Bold, withSource);
    scol->addWidget(_cartTitle);
    _cartBox = new QWidget(withSource);
    _cartLines = new QVBoxLayout(_cartBox);
    _cartLines->setContentsMargins(0, 0, 0, 0);
    _cartLines->setSpacing(4);
    auto* cartScroll = new QScrollArea(withSource);
    cartScroll->setFrameShape(QFrame::NoFrame);
    cartScroll->setWidgetResizable(true);
    cartScroll->setWidget(_cartBox);
    scol->addWidget(cartScroll, 1);
    _area->addWidget(withSource);
    body->addWidget(_area, 1);

    _submitBtn = new BusyButton(QStringLiteral("Créer le transfert"), panel());
    _submitBtn->setObjectName(QStringLiteral("submitButton"));
    _submitBtn->setIcon(materialIcon(QStringLiteral("swap_horiz"), Qt::white));
    _submitBtn->setMinimumHeight(44);
    _submitBtn->setStyleSheet(QStringLiteral("QPushButton { background: #1E4FD8; color: white; border: none; border-radius: 12px;"
                                          " font-weight: 600; } QPushButton:disabled { background: #94A3B8; }"));
    connect(_submitBtn, &QPushButton::clicked, this, [this] { _submit(); });
    body->addWidget(_submitBtn);
    _showCart();
}

CreateTransfertSheet::~CreateTransfertSheet() = default;

CreateTransfertSheet* CreateTransfertSheet::openSheet() { return g_openSheet && g_openSheet->isOpen() ? g_openSheet.data() : nullptr; }

QString CreateTransfertSheet::productAreaText() const {
    if (_area->currentWidget() == _noSource) return _noSource->text();
    if (_productPages->currentWidget() == _noProduct) return _noProduct->text();
    return QString();
}

QPushButton* CreateTransfertSheet::cartButton(int line, const QString& which) const {
    return _cartBox->findChild<QPushButton*>(QStringLiteral("cart_%1_%2").arg(which).arg(line));
}

void CreateTransfertSheet::_setSource(int index) {
    if (index < 0) return;
    _sourceId = _source->itemData(index).toLongLong();
    _cart.clear();
    _showCart();
    _loadProductsForSource();
}

void CreateTransfertSheet::_loadProductsForSource() {
    if (!_sourceId) return;
    _loadingProducts = true;
    _products = Json::array();
    _showProducts();
    if (!TransfertsService::hasToken()) {
        _loadingProducts = false;
        _showProducts();
        return;
    }
    (void)_loadTask(QPointer<CreateTransfertSheet>(this), *_sourceId);
}

QCoro::Task<void> CreateTransfertSheet::_loadTask(QPointer<CreateTransfertSheet> self, int64_t source) {
    QCoro::Task<ServiceResult> loading = TransfertsService::productsFor(source);
    const ServiceResult r = co_await loading;
    // A reply for a source no longer chosen (or a closed sheet) changes nothing.
    if (!self || self->_sourceId != source) co_return;
    self->_products = r.success && r.data.is_array() ? r.data : Json::array();
    self->_loadingProducts = false;
    self->_showProducts();
}

void CreateTransfertSheet::_showProducts() {
    _area->setCurrentIndex(_sourceId ? 1 : 0);
    std::vector<ChooserItem> items;
    if (!_loadingProducts) {
        items.reserve(_products.size());
        for (const Json& p : _products) {
            const double stock = transferts::productStock(p);
            items.push_back({transferts::text(p, "name"), QStringLiteral("Stock: ") + Product::formatQuantity(stock), stock > 0});
        }
    }
    _productsModel->setItems(std::move(items));
    _productsModel->setFilter(_search->text().trimmed());
    _showProductPage();
}

void CreateTransfertSheet::_showProductPage() {
    _productPages->setCurrentIndex(_loadingProducts ? 0 : _productsModel->rowCount() > 0 ? 2 : 1);
}

void CreateTransfertSheet::tapVisibleProduct(int row) {
    if (row < 0 || row >= _productsModel->rowCount()) return;
    const int source = _productsModel->sourceRow(row);
    if (source < 0 || size_t(source) >= _products.size()) return;
    _cart.add(_products.at(size_t(source)));
    _showCart();
    _productsView->viewport()->update();
}

void CreateTransfertSheet::_showCart() {
    clearLayout(_cartLines);
    _cartTitle->setText(QStringLiteral("Produits sélectionnés (") + QString::number(_cart.lines().size()) + QLatin1Char(')'));
    if (_cart.empty()) {
        auto* empty = label(QStringLiteral("Aucun produit sélectionné"), QStringLiteral("mutedText"), 13, QFont::Normal, _cartBox);
        _cartLines->addWidget(empty);
        _cartLines->addStretch(1);
        return;
    }
    for (size_t i = 0; i < _cart.lines().size(); ++i) {
        const transferts::TransfertCart::Line& l = _cart.lines()[i];
        auto* row = new QWidget(_cartBox);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        auto* name = label({}, QStringLiteral("cartName"), 13, QFont::Medium, row);
        name->setText(QFontMetrics(name->font()).elidedText(l.name, Qt::ElideRight, 260));
        h->addWidget(name, 1);
        const auto button = [&](const QString& which, const QString& text) {
            auto* b = new QPushButton(text, row);
            b->setObjectName(QStringLiteral("cart_%1_%2").arg(which).arg(i));
            b->setCursor(Qt::PointingHandCursor);
            b->setFlat(true);
            h->addWidget(b);
            return b;
        };
        QPushButton* minus = button(QStringLiteral("minus"), QStringLiteral("−"));
        QPushButton* quantity = button(QStringLiteral("quantity"), Product::formatQuantity(l.quantity));
        quantity->setFont(kesoruFont(14, QFont::Bold));
        QPushButton* plus = button(QStringLiteral("plus"), QStringLiteral("+"));
        QPushButton* remove = button(QStringLiteral("delete"), QString());
        remove->setIcon(materialIcon(QStringLiteral("delete"), kRed));
        connect(minus, &QPushButton::clicked, this, [this, i] { _cart.minus(i); _showCart(); _productsView->viewport()->update(); });
        connect(plus, &QPushButton::clicked, this, [this, i] { _cart.plus(i); _showCart(); });
        connect(remove, &QPushButton::clicked, this, [this, i] { _cart.remove(i); _showCart(); _productsView->viewport()->update(); });
        connect(quantity, &QPushButton::clicked, this, [this, i] {
            if (i >= _cart.lines().size()) return;
            (void)_promptTask(QPointer<CreateTransfertSheet>(this), _cart.lines()[i].productId, _cart.lines()[i].quantity);
        });
        _cartLines->addWidget(row);
    }
    _cartLines->addStretch(1);
}

QCoro::Task<void> CreateTransfertSheet::_promptTask(QPointer<CreateTransfertSheet> self, int64_t productId, double current) {
    QCoro::Task<std::optional<double>> asking = promptQuantiteManuelle(self, current);
    const std::optional<double> q = co_await asking;
    if (!self || !q) co_return;
    for (size_t k = 0; k < self->_cart.lines().size(); ++k)
        if (self->_cart.lines()[k].productId == productId) self->_cart.setQuantity(k, *q);
    self->_showCart();
}

void CreateTransfertSheet::_submit() {
    if (_submitting) return;
    if (const std::optional<QString> refused = transferts::verifier(_sourceId, _destinationId, _cart)) {
        SnackBar::warning(this, *refused);
        return;
    }
    _submitting = true;
    _submitBtn->setBusy(true);
    _submitBtn->setEnabled(false);
    if (!TransfertsService::hasToken()) {
        _submitting = false;
        _submitBtn->setBusy(false);
        _submitBtn->setEnabled(true);
        return;
    }
    Json body = transferts::createBody(*_sourceId, *_destinationId, _motif->text(), _cart);
    (void)_submitTask(QPointer<CreateTransfertSheet>(this), std::move(body), _created);
}

QCoro::Task<void> CreateTransfertSheet::_submitTask(QPointer<CreateTransfertSheet> self, Json body,
                                                    std::function<void()> created) {
    QCoro::Task<ServiceResult> sending = TransfertsService::create(std::move(body));
    const ServiceResult r = co_await sending;
    if (r.success) {
        if (self) self->finish(1);
        // The transfer exists on the server: the list shows it even if the sheet was closed.
        if (created) created();
        co_return;
    }
    if (!self || !self->isOpen()) co_return;
    self->_submitting = false;
    self->_submitBtn->setBusy(false);
    self->_submitBtn->setEnabled(true);
    SnackBar::error(self, r.message);
}

// ---- screen --------------------------------------------------------------------------------

TransfertStockScreen::TransfertStockScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("TransfertStockScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    const DateTime now = Clock::now();
    _from = _to = QDate(now.year(), now.month(), now.day());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Transferts de stock"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _loadData(); });
    _menu = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Menu"), [] {});
    auto* menu = new QMenu(_menu);
    menu->setObjectName(QStringLiteral("transfertsMenu"));
    menu->addAction(QStringLiteral("Rapport par période"), this, [this] { _pickRange(); });
    menu->addAction(QStringLiteral("Exporter en PDF"), this, [this] { _exporterPdf(); });
    menu->addAction(QStringLiteral("Historique complet"), this, [this] { _voirHistoriqueComplet(); });
    _menu->setMenu(menu);
    _menu->setPopupMode(QToolButton::InstantPopup);
    _menu->hide();
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    root->addWidget(_pages, 1);
    auto* loading = new QWidget(_pages);
    auto* lcol = new QVBoxLayout(loading);
    lcol->addStretch(1);
    lcol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading, QColor(0xDC, 0xE3, 0xEC)), 0, Qt::AlignHCenter);
    lcol->addStretch(1);
    _pages->addWidget(loading);

    auto* restricted = new QWidget(_pages);
    auto* rcol = new QVBoxLayout(restricted);
    rcol->addStretch(1);
    rcol->addWidget(iconLabel(QStringLiteral("lock"), kGrey, 56, restricted));
    auto* rtitle = label(QStringLiteral("Accès restreint"), QStringLiteral("strongText"), 18, QFont::Bold, restricted);
    rtitle->setAlignment(Qt::AlignCenter);
    rcol->addWidget(rtitle);
    auto* rtext = label(QStringLiteral("Réservé aux administrateurs et aux utilisateurs ayant la permission de transfert de stock."),
                        QStringLiteral("mutedText"), 14, QFont::Normal, restricted);
    rtext->setAlignment(Qt::AlignCenter);
    rtext->setWordWrap(true);
    rcol->addWidget(rtext);
    rcol->addStretch(1);
    _pages->addWidget(restricted);

    auto* message = new QWidget(_pages);
    auto* mcol = new QVBoxLayout(message);
    mcol->addStretch(1);
    mcol->addWidget(iconLabel(QStringLiteral("wifi_off"), kGrey, 56, message));
    _messageLabel = label({}, QStringLiteral("messageText"), 15, QFont::Medium, message);
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setWordWrap(true);
    mcol->addWidget(_messageLabel);
    auto* retry = new QPushButton(QStringLiteral("Réessayer"), message);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setIcon(materialIcon(QStringLiteral("refresh"), Qt::white));
    connect(retry, &QPushButton::clicked, this, [this] { _loadData(); });
    mcol->addWidget(retry, 0, Qt::AlignHCenter);
    mcol->addStretch(1);
    _pages->addWidget(message);

    auto* scroll = new QScrollArea(_pages);
    scroll->setObjectName(QStringLiteral("listScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _listContent = new QWidget;
    _listContent->setObjectName(QStringLiteral("listContent"));
    _listLayout = new QVBoxLayout(_listContent);
    _listLayout->setContentsMargins(16, 12, 16, 80);
    _listLayout->setSpacing(10);
    scroll->setWidget(_listContent);
    _pages->addWidget(scroll);

    _new = new QPushButton(QStringLiteral("Nouveau transfert"), this);
    _new->setObjectName(QStringLiteral("newTransfert"));
    _new->setIcon(materialIcon(QStringLiteral("swap_horiz"), Qt::white));
    _new->setCursor(Qt::PointingHandCursor);
    _new->setMinimumHeight(46);
    _new->setStyleSheet(QStringLiteral("QPushButton { background: #1E4FD8; color: white; border: none; border-radius: 23px;"
                                       " padding: 0 20px; font-weight: 600; }"));
    _new->hide();
    connect(_new, &QPushButton::clicked, this, [this] { _openCreateTransfert(); });
    _pages->setCurrentIndex(LoadingPage);
    _restyle();
}

TransfertStockScreen::~TransfertStockScreen() = default;

QString TransfertStockScreen::messageText() const {
    return _pages->currentIndex() == MessagePage ? _messageLabel->text() : QString();
}

void TransfertStockScreen::_charger() { _loadData(); }

void TransfertStockScreen::_loadData() {
    _loading = true;
    _message.reset();
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    _access = user && (user->isAdmin() || user->canTransferStock());
    if (!_access) {
        _loading = false;
        _showState();
        return;
    }
    if (!TransfertsService::hasToken()) {
        _message = QStringLiteral("Session invalide, reconnectez-vous.");
        _loading = false;
        _showState();
        return;
    }
    _showState();
    ++_loads;
    run(TransfertsService::list(_from, _to), QStringLiteral("Erreur de connexion : "),
        [this](ServiceResult r) {
            if (r.success) {
                const Json* data = lookup(r.reply, "data");
                const Json* succursales = lookup(r.reply, "succursales");
                _transferts = data && data->is_array() ? *data : Json::array();
                _branches = succursales && succursales->is_array() ? *succursales : Json::array();
                _message.reset();
            } else {
                _message = r.message;
            }
        },
        [this] {
            if (--_loads > 0) return;
            _loading = false;
            _showState();
        });
}

void TransfertStockScreen::_showState() {
    _refresh->setEnabled(!_loading);
    _menu->setVisible(_access);
    if (_loading) _pages->setCurrentIndex(LoadingPage);
    else if (!_access) _pages->setCurrentIndex(RestrictedPage);
    else if (_message) {
        _messageLabel->setText(*_message);
        _pages->setCurrentIndex(MessagePage);
    } else {
        _buildList();
        _pages->setCurrentIndex(ListPage);
    }
    _new->setVisible(_access && !_loading);
    _placeNewButton();
}

void TransfertStockScreen::_buildList() {
    clearLayout(_listLayout);
    // Period bar
    auto* period = new QPushButton(_listContent);
    period->setObjectName(QStringLiteral("periodBar"));
    period->setCursor(Qt::PointingHandCursor);
    period->setIcon(materialIcon(QStringLiteral("calendar_today"), kesoruBrandBlue()));
    period->setText(transferts::periodText(_from, _to) + QStringLiteral("   ✎"));
    connect(period, &QPushButton::clicked, this, [this] { _pickRange(); });
    _listLayout->addWidget(period);

    // Counts
    const TransfertCounts c = transferts::counts(_transferts);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(8);
    const auto stat = [&](const QString& caption, int value, const QColor& color) {
        auto* w = new QWidget(_listContent);
        w->setObjectName(QStringLiteral("statCard"));
        w->setAttribute(Qt::WA_StyledBackground);
        w->setStyleSheet(QStringLiteral("QWidget#statCard { border-left: 3px solid %1; border-radius: 8px; }").arg(cssColor(color)));
        auto* col = new QVBoxLayout(w);
        col->setContentsMargins(10, 8, 8, 8);
        auto* n = label(QString::number(value), QStringLiteral("statValue"), 17, QFont::ExtraBold, w);
        n->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
        col->addWidget(n);
        col->addWidget(label(caption, QStringLiteral("statLabel"), 10, QFont::Normal, w));
        stats->addWidget(w, 1);
    };
    stat(QStringLiteral("Total"), c.total, kTeal);
    stat(QStringLiteral("En attente"), c.enAttente, kOrange);
    stat(QStringLiteral("Validés"), c.valides, kGreen);
    stat(QStringLiteral("Annulés"), c.annules, kRed);
    _listLayout->addLayout(stats);

    if (_transferts.empty()) {
        auto* empty = new QWidget(_listContent);
        auto* col = new QVBoxLayout(empty);
        col->addSpacing(40);
        col->addWidget(iconLabel(QStringLiteral("swap_horiz"), kGrey, 56, empty));
        auto* t = label(QStringLiteral("Aucun transfert trouvé pour cette période"), QStringLiteral("mutedText"), 14,
                        QFont::Normal, empty);
        t->setAlignment(Qt::AlignCenter);
        col->addWidget(t);
        _listLayout->addWidget(empty);
    } else {
        for (const Json& t : _transferts) _listLayout->addWidget(_buildTransfertCard(t, _listContent));
    }
    _listLayout->addStretch(1);
}

QWidget* TransfertStockScreen::_buildTransfertCard(const Json& t, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("transfertCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    const QString statut = transferts::statut(t);
    const QColor color = statutColor(transferts::statutKind(statut));

    auto* top = new QHBoxLayout;
    top->addWidget(label(transferts::text(t, "numero_transfert"), QStringLiteral("cardTitle"), 15, QFont::Bold, card), 1);
    auto* chip = label(transferts::statutLabel(statut), QStringLiteral("statutChip"), 11, QFont::DemiBold, card);
    QColor tint = color;
    tint.setAlphaF(0.12);
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 10px; }")
                            .arg(cssColor(color), cssColor(tint)));
    top->addWidget(chip);
    col->addLayout(top);
    col->addWidget(label(transferts::formatDateTime(t), QStringLiteral("mutedText"), 12, QFont::Normal, card));

    auto* route = new QHBoxLayout;
    auto* source = label(transferts::text(t, "source_nom"), QStringLiteral("routeText"), 13, QFont::Medium, card);
    auto* dest = label(transferts::text(t, "dest_nom"), QStringLiteral("routeText"), 13, QFont::Medium, card);
    dest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    source->setMinimumWidth(40);
    dest->setMinimumWidth(40);
    route->addWidget(source, 1);
    route->addWidget(iconLabel(QStringLiteral("arrow_forward"), kesoruBrandBlue(), 18, card));
    route->addWidget(dest, 1);
    col->addLayout(route);

    const QString motif = transferts::text(t, "motif");
    if (!motif.isEmpty()) col->addWidget(label(QStringLiteral("Motif : ") + motif, QStringLiteral("mutedText"), 12, QFont::Normal, card));
    auto* details = label(transferts::detailsText(t), QStringLiteral("detailsText"), 12, QFont::Normal, card);
    details->setWordWrap(true);
    details->setMaximumHeight(details->fontMetrics().lineSpacing() * 3 + 2);
    col->addWidget(details);
    col->addWidget(label(QStringLiteral("Quantité totale : ") + transferts::totalQuantiteText(t), QStringLiteral("strongText"),
                         12, QFont::DemiBold, card));

    if (transferts::isPending(t) && _access) {
        auto* line = new QFrame(card);
        line->setFrameShape(QFrame::HLine);
        line->setObjectName(QStringLiteral("divider"));
        col->addWidget(line);
        auto* actions = new QHBoxLayout;
        actions->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"), card);
        cancel->setObjectName(QStringLiteral("cancelTransfert"));
        cancel->setIcon(materialIcon(QStringLiteral("close"), kRed));
        cancel->setStyleSheet(QStringLiteral("QPushButton { color: #DC2626; border: 1px solid #DC2626; border-radius: 8px;"
                                             " padding: 6px 14px; background: transparent; }"));
        auto* validate = new QPushButton(QStringLiteral("Valider"), card);
        validate->setObjectName(QStringLiteral("validateTransfert"));
        validate->setIcon(materialIcon(QStringLiteral("check"), Qt::white));
        validate->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #16A34A; border: none; border-radius: 8px;"
                                               " padding: 6px 14px; }"));
        const Json id = t.contains("id") ? t["id"] : Json(nullptr);
        connect(cancel, &QPushButton::clicked, this, [this, id] { _annulerTransfert(id); });
        connect(validate, &QPushButton::clicked, this, [this, id] { _validerTransfert(id); });
        actions->addWidget(cancel);
        actions->addWidget(validate);
        col->addLayout(actions);
    }
    return card;
}

void TransfertStockScreen::_validerTransfert(Json id) {
    if (_acting) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Valider ce transfert ?");
    content.text = QStringLiteral("Les stocks seront déplacés définitivement entre les deux succursales.");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Valider"), KesoruDialogButton::Style::Primary}};
    run(KesoruDialog::ask(this, content), QString(), [this, id](int answer) {
        if (answer == 1) _postAction(QStringLiteral("validate"), id);
    });
}

void TransfertStockScreen::_annulerTransfert(Json id) {
    if (_acting) return;
    KesoruDialogContent content;
    content.title = QStringLiteral("Annuler ce transfert ?");
    content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Oui, annuler"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, content), QString(), [this, id](int answer) {
        if (answer == 1) _postAction(QStringLiteral("cancel"), id);
    });
}

void TransfertStockScreen::_postAction(QString action, Json id) {
    // One action at a time: a second tap while the first runs sends nothing.
    if (_acting || !TransfertsService::hasToken()) return;
    _acting = true;
    run(_actionTask(QPointer<TransfertStockScreen>(this), std::move(action), std::move(id)), QString(), [] {},
        [this] { _acting = false; });
}

QCoro::Task<void> TransfertStockScreen::_actionTask(QPointer<TransfertStockScreen> self, QString action, Json id) {
    QCoro::Task<ServiceResult> sending = TransfertsService::action(std::move(action), std::move(id));
    const ServiceResult r = co_await sending;
    if (!self || !self->mounted()) co_return;
    if (!r.success) {
        SnackBar::error(self, r.message);
        co_return;
    }
    SnackBar::success(self, r.message);
    self->_loadData();
}

void TransfertStockScreen::_pickRange() {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    run(DateRangeDialog::pick(this, QStringLiteral("Période des transferts"), QDate(2020, 1, 1), today, {_from, _to}), QString(),
        [this](std::optional<DateRangeDialog::Range> range) {
            if (!range) return;
            _from = range->first;
            _to = range->second;
            _loadData();
        });
}

void TransfertStockScreen::_voirHistoriqueComplet() {
    const DateTime now = Clock::now();
    _from = QDate(2020, 1, 1);
    _to = QDate(now.year(), now.month(), now.day());
    _loadData();
}

void TransfertStockScreen::_exporterPdf() {
    if (_transferts.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucun transfert à exporter pour cette période"));
        return;
    }
    run(_exportTask(QPointer<TransfertStockScreen>(this), _transferts, _from, _to), QStringLiteral("Erreur export PDF : "));
}

QCoro::Task<void> TransfertStockScreen::_exportTask(QPointer<TransfertStockScreen> self, Json list, QDate from, QDate to) {
    QCoro::Task<PdfTheme> loading = PdfFonts::theme();
    const PdfTheme theme = co_await loading;
    const DateTime now = Clock::now();
    const transferts::Report report = transferts::report(theme, list, from, to, QDate(now.year(), now.month(), now.day()));
    if (!self) co_return;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(self, report.pdf, report.fileName);
    co_await sharing;
}

void TransfertStockScreen::_openCreateTransfert() {
    QPointer<TransfertStockScreen> self(this);
    auto* sheet = new CreateTransfertSheet(this, transferts::branches(_branches), [self] {
        if (self && self->mounted()) self->_loadData();
    });
    sheet->open();
}

void TransfertStockScreen::_placeNewButton() {
    _new->adjustSize();
    _new->move(width() - _new->width() - 20, height() - _new->height() - 20);
    _new->raise();
}

void TransfertStockScreen::_restyle() {
    const bool desktop = isDesktopLayout();
    _lastDesktop = desktop;
    const KesoruDesktopPalette pal(usesDarkPalette());
    const QColor text = desktop ? pal.text() : QColor(0x0F, 0x17, 0x2A);
    const QColor muted = desktop ? pal.mutedText() : QColor(0x64, 0x74, 0x8B);
    const QColor cardColor = desktop ? pal.card() : QColor(Qt::white);
    const QColor border = desktop ? pal.border() : QColor(0xE2, 0xE8, 0xF0);
    const QString css = QStringLiteral(
        "#listContent, QScrollArea#listScroll, QStackedWidget { background: transparent; }"
        "QLabel { color: %1; } QLabel#mutedText, QLabel#statLabel, QLabel#detailsText { color: %2; }"
        "QWidget#transfertCard, QWidget#statCard { background: %3; border: 1px solid %4; border-radius: 12px; }"
        "QWidget#transfertCard QLabel, QWidget#statCard QLabel { border: none; background: transparent; }"
        "QPushButton#periodBar { background: %3; color: %1; border: 1px solid %4; border-radius: 10px; padding: 10px;"
        " text-align: left; }"
        "QPushButton#retryButton { background: #1E4FD8; color: white; border: none; border-radius: 10px; padding: 8px 18px; }"
        "QFrame#divider { color: %4; }")
                            .arg(cssColor(text), cssColor(muted), cssColor(cardColor), cssColor(border));
    if (css != styleSheet()) setStyleSheet(css);
    update();
}

void TransfertStockScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (isDesktopLayout() != _lastDesktop) _restyle();
    _placeNewButton();
}

void TransfertStockScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
