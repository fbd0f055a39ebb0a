/*
 * Lets the user search a product list and fill a cart by tapping rows, either inside a form or in
 * a bottom sheet. The model keeps the products, their search keys and the indexes of those that
 * match; the delegate paints each row from the model's data roles. The picker turns taps into cart
 * changes through put, which applies the options, redraws the rows and emits cartChanged, while a
 * refusal comes back as text. Picker and model share one cart by reference. The sheet owns that
 * cart as a private copy, and pickInto returns it to the caller only after validation.
 */
#include "widgets/product_picker_sheet.h"

#include "core/stock_tolerance.h"
#include "models/product.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "utils/money_format.h"
#include "viewmodels/cart.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_screen.h"
#include "widgets/quantity_prompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace kesoru {

// ---- model ------------------------------------------------------------------------------

class ProductPickerModel : public QAbstractListModel {
public:
    ProductPickerModel(const Cart& cart, QObject* parent) : QAbstractListModel(parent), _cart(cart) {}

    // Keys are computed once here, so a keystroke only has to compare them; _keys[i] belongs to
    // _products[i]. The closing setFilter is required, because _visible still holds indexes into
    // the old list, and it keeps the current search text in force.
    void setProducts(std::vector<CartProduct> products) {
        _products = std::move(products);
        _keys.clear();
        _keys.reserve(_products.size());
        for (const CartProduct& p : _products) _keys.push_back(searchKeyOf(p.name, SearchRule::Substring));
        setFilter(_typed);
    }
    void setFilter(const QString& typed) {
        beginResetModel();
        _typed = typed;
        const QStringList needles = searchNeedles(typed, SearchRule::Substring);
        // Holds indexes into _products in list order. If products 1 and 3 match, it is {1, 3}, and
        // visible row 1 is product 3.
        _visible.clear();
        for (int i = 0; i < int(_products.size()); ++i)
            if (searchMatches(_keys[size_t(i)], needles)) _visible.push_back(i);
        endResetModel();
    }
    const std::vector<CartProduct>& products() const { return _products; }
    // Both lookups are bounds-checked and throw std::out_of_range; a negative row turns into a
    // huge index and throws too.
    const CartProduct& at(int visibleRow) const { return _products.at(size_t(_visible.at(size_t(visibleRow)))); }
    void changed() {
        // Repaints quantities without touching the filter or the scroll position. An empty list is
        // skipped, since it has no first or last index to report.
        if (!_visible.empty()) emit dataChanged(index(0), index(int(_visible.size()) - 1));
    }

    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_visible.size()); }
    QVariant data(const QModelIndex& i, int role) const override {
        if (!i.isValid() || i.row() >= int(_visible.size())) return {};
        const CartProduct& p = at(i.row());
        if (role == Qt::DisplayRole) return p.name;
        if (role == Qt::UserRole) {
            // Every currency other than USD is shown as FC, with 0 instead of 2 passed to the
            // formatter. Services get no stock part.
            const QString symbol = p.currency == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("FC");
            return money::fixe(p.priceOriginal, p.currency == QLatin1String("USD") ? 2 : 0) + QLatin1Char(' ') + symbol +
                   (p.isService() ? QString() : QStringLiteral(" · Stock: ") + Product::formatQuantity(p.stock));
        }
        // An invalid QVariant means the product is not in the cart; the delegate relies on that to
        // choose its colours and the "+" sign.
        if (role == Qt::UserRole + 1) {
            const CartLine* line = _cart.line(p.id);
            return line ? QVariant(line->quantite) : QVariant();
        }
        return {};
    }

private:
    // Borrowed, so the rows show live quantities. The cart must outlive the use of the model, and
    // changed() must be called after it is altered.
    const Cart& _cart;
    std::vector<CartProduct> _products;
    std::vector<QString> _keys;
    std::vector<int> _visible;
    QString _typed;
};

// Name in bold, price and stock under it, the quantity in the cart at the right.
class PickerDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only stores the flag; the caller has to repaint the view.
    void setDark(bool dark) { _dark = dark; }
    // The height must stay the same for every row, because the view is set to uniform item sizes.
    // Of the 52 pixels, 4 become the gap between cards.
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex&) const override { return {o.rect.width(), 52}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = o.rect.adjusted(0, 2, 0, -2);
        const QVariant inCart = i.data(Qt::UserRole + 1);
        const ToneColors info = toneColors(StatusTone::Info, _dark);
        const KesoruDesktopPalette pal(_dark);
        const QColor border = divider(_dark);
        const QColor surface = raisedSurface(_dark);
        p->setPen(QPen(inCart.isValid() ? info.solid : border, 1));
        p->setBrush(inCart.isValid() ? info.tint : surface);
        // The half-pixel inset centres the 1-pixel pen on whole pixels, which keeps the straight
        // edges sharp.
        p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // The 70 pixels at the right are kept for the quantity: a row 400 wide leaves 400 - 14 -
        // 70 = 316 for the name.
        const QRect text = r.adjusted(14, 6, -70, -6);
        p->setPen(pageText(_dark));
        p->setFont(kesoruFont(14, QFont::DemiBold));
        // The elision measures with the painter's font, so the bold font has to be set first.
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(p->font()).elidedText(i.data().toString(), Qt::ElideRight, text.width()));
        p->setPen(pal.mutedText());
        p->setFont(kesoruFont(12));
        p->drawText(text, Qt::AlignLeft | Qt::AlignBottom, i.data(Qt::UserRole).toString());
        p->setFont(kesoruFont(14, QFont::Bold));
        p->setPen(_dark ? info.text : info.solid);
        p->drawText(r.adjusted(0, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter,
                    inCart.isValid() ? QStringLiteral("✓ ") + Product::formatQuantity(inCart.toDouble()) : QStringLiteral("+"));
        p->restore();
    }

private:
    bool _dark = false;
};

// ---- picker -----------------------------------------------------------------------------

ProductPicker::ProductPicker(Cart& cart, ProductPickerOptions options, QWidget* parent)
    : QWidget(parent), _cart(cart), _options(std::move(options)) {
    setObjectName(QStringLiteral("productPicker"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("productSearch"));
    _search->setPlaceholderText(_options.searchHint);
    _search->setClearButtonEnabled(true);
    _search->setStyleSheet(styles::fieldEditor(false));
    col->addWidget(_search);
    _model = new ProductPickerModel(_cart, this);
    _stack = new QStackedWidget(this);
    _view = new QListView(_stack);
    _view->setObjectName(QStringLiteral("productList"));
    _view->setModel(_model);
    _delegate = new PickerDelegate(_view);
    _view->setItemDelegate(_delegate);
    _view->setFrameShape(QFrame::NoFrame);
    // Spares the view from measuring every row, which matters with thousands of products.
    _view->setUniformItemSizes(true);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _stack->addWidget(_view);
    _empty = new QLabel(_options.emptyText, _stack);
    _empty->setObjectName(QStringLiteral("noProduct"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setStyleSheet(styles::mutedText(false));
    _stack->addWidget(_empty);
    col->addWidget(_stack, 1);
    // The filter runs first, because _showState decides by the number of rows left.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _model->setFilter(t);
        _showState();
    });
    connect(_view, &QListView::clicked, this, [this](const QModelIndex& i) { pick(i.row()); });
    // The model is still empty, so the empty text shows until setProducts brings products.
    _showState();
}

ProductPicker::~ProductPicker() = default;

void ProductPicker::setProducts(std::vector<CartProduct> products) {
    _model->setProducts(std::move(products));
    _showState();
}

// The reference is good until the next setProducts, which replaces the list.
const std::vector<CartProduct>& ProductPicker::products() const { return _model->products(); }
int ProductPicker::visibleCount() const { return _model->rowCount(); }
const CartProduct& ProductPicker::visibleProduct(int visibleRow) const { return _model->at(visibleRow); }

QString ProductPicker::emptyTextShown() const { return _stack->currentWidget() == _empty ? _empty->text() : QString(); }

// The cast gives both branches a common type; a label and a list view pointer do not convert to
// each other.
void ProductPicker::_showState() { _stack->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _view); }

void ProductPicker::refresh() { _model->changed(); }

void ProductPicker::setDark(bool dark) {
    _search->setStyleSheet(styles::fieldEditor(dark));
    _empty->setStyleSheet(styles::mutedText(dark));
    _delegate->setDark(dark);
    _view->viewport()->update();
}

// `quantite` is the complete new quantity of the line, not an amount to add. A refusal is only
// returned, not emitted, and empty means success.
std::optional<QString> ProductPicker::put(const CartProduct& product, double quantite) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(quantite > 0)) return QStringLiteral("Quantité invalide");
    // With decimals off, 2.5 is refused because its truncation is 2. Services are exempt here and
    // from the stock limit below.
    if (!_options.decimals && !product.isService() && std::trunc(quantite) != quantite)
        return QStringLiteral("Quantité entière attendue");
    if (_options.stockCap && !product.isService() && !stockSuffit(product.stock, quantite))
        return QStringLiteral("Stock insuffisant (") + Product::formatQuantity(product.stock) + QStringLiteral(" disponible)");
    // The cart can still refuse, so the redraw and the signal come only after it has accepted.
    if (!_cart.set(product, quantite, _options.stockCap)) return QStringLiteral("Quantité invalide");
    _model->changed();
    emit cartChanged();
    return std::nullopt;
}

void ProductPicker::pick(int visibleRow) {
    if (visibleRow < 0 || visibleRow >= visibleCount()) return;
    // A copy, because put emits cartChanged and a listener may replace the product list while it
    // is still in use.
    const CartProduct product = visibleProduct(visibleRow);
    if (_options.single) {
        // Tested before the cart is cleared, so a tap on a sold-out product leaves the earlier
        // choice in place.
        if (_options.stockCap && !product.isService() && stockEpuise(product.stock)) {
            emit refused(QStringLiteral("Stock épuisé"));
            return;
        }
        _cart.clear();
        if (const std::optional<QString> refusal = put(product, 1)) emit refused(*refusal);
        return;
    }
    const CartLine* line = _cart.line(product.id);
    if (_options.askQuantity) {
        (void)_askQuantity(QPointer<ProductPicker>(this), product, line ? line->quantite : 1);
        return;
    }
    // One more than the cart holds: 2 becomes 3, and a product not yet in it starts at 1.
    const double next = line ? line->quantite + 1 : 1;
    // Caught here to give the plain sold-out text instead of put's message with the quantity
    // available.
    if (_options.stockCap && !product.isService() && stockEpuise(product.stock)) {
        emit refused(QStringLiteral("Stock épuisé"));
        return;
    }
    if (const std::optional<QString> refusal = put(product, next)) emit refused(*refusal);
}

// Static, with the product by value: the prompt stays open across the wait, during which the
// picker or its list may go away.
QCoro::Task<void> ProductPicker::_askQuantity(QPointer<ProductPicker> self, CartProduct product, double current) {
    QCoro::Task<std::optional<double>> asking = promptQuantiteManuelle(self, current);
    const std::optional<double> quantite = co_await asking;
    // No quantity, or no picker left, ends the tap with the cart unchanged.
    if (!self || !quantite) co_return;
    if (const std::optional<QString> refusal = self->put(product, *quantite)) emit self->refused(*refusal);
}

// ---- sheet ------------------------------------------------------------------------------

namespace {
// Entries turn null when their sheet is deleted, so a reader must test each one.
QList<QPointer<ProductPickerSheet>>& pickers() {
    static QList<QPointer<ProductPickerSheet>> list;
    return list;
}
} // namespace

ProductPickerSheet::ProductPickerSheet(QWidget* context, QString title, std::vector<CartProduct> products,
                                       ProductPickerOptions options, const Cart* start)
    : BottomSheet(context, 0.85), _cart(std::make_unique<Cart>(start ? *start : Cart())) {
    setObjectName(QStringLiteral("productPickerSheet"));
    setTitle(title, true);
    // Read now, because the options are moved into the picker on the next line.
    const bool single = options.single;
    _picker = new ProductPicker(*_cart, std::move(options), panel());
    _picker->setProducts(std::move(products));
    body()->addWidget(_picker, 1);
    _summary = new QLabel(panel());
    _summary->setObjectName(QStringLiteral("pickerSummary"));
    _summary->setFont(kesoruFont(14, QFont::Bold));
    body()->addWidget(_summary);
    _validate = new QPushButton(QStringLiteral("Valider"), panel());
    _validate->setObjectName(QStringLiteral("validateButton"));
    _validate->setStyleSheet(styles::primaryButton());
    _validate->setCursor(Qt::PointingHandCursor);
    body()->addWidget(_validate);
    // In the palette of the screen it opens over.
    const bool dark = [context] {
        // The nearest KesoruScreen decides, starting with the context itself; without one the
        // sheet is light.
        for (QWidget* w = context; w; w = w->parentWidget())
            if (auto* screen = qobject_cast<KesoruScreen*>(w)) return screen->usesDarkPalette();
        return false;
    }();
    setDark(dark);
    _picker->setDark(dark);
    if (dark) _summary->setStyleSheet(styles::textColor(KesoruDesktopPalette(true).text()));
    auto summarize = [this] {
        _summary->setText(QString::number(_cart->size()) + QStringLiteral(" produit(s) · ") + _cart->totalLine());
        _validate->setEnabled(!_cart->isEmpty());
    };
    connect(_picker, &ProductPicker::cartChanged, this, summarize);
    // The refusal takes the place of the summary until the next accepted change writes it again.
    connect(_picker, &ProductPicker::refused, this, [this](const QString& t) { _summary->setText(t); });
    // 0 is the answer that pickInto takes as validated.
    connect(_validate, &QPushButton::clicked, this, [this] { finish(0); });
    // Needed once by hand, as loading the products emits no cartChanged.
    summarize();
    // The button is hidden and the first accepted tap closes the sheet. The label is emptied but
    // stays visible, so refusals can still appear in it.
    if (single) {
        _validate->hide();
        _summary->clear();
        connect(_picker, &ProductPicker::cartChanged, this, [this] {
            if (!_cart->isEmpty()) finish(0);
        });
    }
    pickers().append(this);
}

// Defined here, where Cart is a complete type, as the unique_ptr needs; the header only declares
// it.
ProductPickerSheet::~ProductPickerSheet() = default;

const Cart& ProductPickerSheet::cart() const { return *_cart; }

// Searches from the end, so the sheet created last wins among those open.
ProductPickerSheet* ProductPickerSheet::openPicker() {
    auto& list = pickers();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it && (*it)->isOpen()) return *it;
    return nullptr;
}

QCoro::Task<std::optional<Cart>> ProductPickerSheet::pickInto(QWidget* context, QString title,
                                                             std::vector<CartProduct> products, ProductPickerOptions options,
                                                             const Cart* start) {
    QPointer<ProductPickerSheet> sheet =
        new ProductPickerSheet(context, std::move(title), std::move(products), std::move(options), start);
    sheet->open();
    QCoro::Task<int> answering = sheet->answer();
    // The cart is read before the sheet deletes itself (later, from the event loop).
    std::optional<Cart> out;
    // `out` lives in the coroutine frame, and the lambda writes to it while the wait below is
    // pending. An answer other than 0 leaves it empty, which tells the caller that nothing was
    // chosen.
    QObject::connect(sheet.data(), &BottomSheet::finished, sheet.data(), [&out, sheet](int answer) {
        if (answer == 0 && sheet) out = sheet->cart();
    });
    (void)co_await answering;
    co_return out;
}

} // namespace kesoru
