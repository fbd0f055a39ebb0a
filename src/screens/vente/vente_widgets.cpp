/*
 * Builds the widgets of a sales screen, with a tile grid of products, cart lines with quantity
 * steppers, a discount row and a totals panel, which read from and write to a shared
 * VenteViewModel. The grid's model holds indices into the viewmodel's products, the delegate turns
 * each product and its cart quantities into a painted tile, and the grid turns clicks and keys
 * into signals carrying such an index. Cart lines call the viewmodel directly. Displayed figures
 * are copied when drawn or built, so setRows, rebuild and refresh have to be called again after
 * the cart changes.
 */
#include "screens/vente/vente_widgets.h"

#include "core/stock_tolerance.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/quantity_prompt.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kesoru {
namespace {

// The gap lies inside the grid cell, half of it on each side of the tile. That is why the view's
// own spacing is 0 and why a click must be tested against tileRect rather than the cell.
constexpr int kGap = 10;
// Upper bound of a tile's width: _layoutTiles adds a column rather than let tiles grow past it.
constexpr int kMaxTile = 200;
// Width divided by height, so a tile 190 wide is 181 high.
constexpr double kRatio = 1.05;
constexpr int kPad = 10;

// Currency 1 is shown with a dollar sign, and any other id falls back to FC.
QString prixSansDecimales(double value, int64_t currencyId) {
    return money::fixe(value, 0) + (currencyId == 1 ? QStringLiteral(" $") : QStringLiteral(" FC"));
}

// The narrow layout has no palette of its own: it is the light one.
struct Colors {
    QColor card, border, text, muted;
    bool dark;
};

Colors colorsOf(const std::optional<KesoruDesktopPalette>& palette) {
    const KesoruDesktopPalette p = palette.value_or(KesoruDesktopPalette(false));
    return {p.card(), p.border(), p.text(), p.mutedText(), p.dark()};
}

QString dividerRule(const QColor& color) { return QStringLiteral("background: %1; border: none;").arg(styleColor(color)); }

// Text elided over at most `lines` lines in `rect`; the height used.
int drawWrapped(QPainter& p, const QRect& rect, const QString& text, const QFont& font, int lines) {
    QFontMetrics fm(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    int y = rect.top();
    int n = 0;
    p.setFont(font);
    while (n < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        const int start = line.textStart();
        const bool last = n == lines - 1;
        QString part = text.mid(start, last ? -1 : line.textLength());
        // simplified() turns line breaks and runs of spaces in the remainder into single spaces,
        // so that it can be drawn as one line.
        if (last) part = fm.elidedText(part.simplified(), Qt::ElideRight, rect.width());
        p.drawText(QRect(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, part.trimmed());
        y += fm.height();
        ++n;
        if (last) break;
    }
    layout.endLayout();
    return y - rect.top();
}

} // namespace

// A service has no stock to run out of, so its stock figure is ignored. This test decides both the
// faded look of a tile and whether it reacts to a click.
bool estEnRupture(const Product& p) { return p.nature != QStringLiteral("service") && stockEpuise(p.stock); }

// Call it after setWidget: QScrollArea switches autoFillBackground on for the widget it receives,
// and this switches it off again. Without a content widget, just the frame and the viewport become
// transparent.
void transparentScroll(QScrollArea* scroll) {
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    if (QWidget* content = scroll->widget()) {
        content->setAutoFillBackground(false);
        content->setAttribute(Qt::WA_TranslucentBackground);
    }
}

QPushButton* makeViderButton(std::shared_ptr<VenteViewModel> vm, QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("Vider"), parent);
    b->setIcon(materialIcon(QStringLiteral("delete"), toneColors(StatusTone::Danger, false).text));
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(styles::textButton(StatusTone::Danger, false));
    // The lambda shares ownership, so the viewmodel lives at least as long as the button's
    // connection.
    QObject::connect(b, &QPushButton::clicked, b, [vm = std::move(vm)] {
        // Removal runs from the last line to the first, because taking out a line shifts the ones
        // after it. With three lines the calls are 2, 1, 0, and each index is still valid when
        // used.
        for (int i = int(vm->panier().size()) - 1; i >= 0; --i) vm->retirerDuPanier(i);
    });
    return b;
}

// Hands the inner view back through `lines`, which must not be null, so that the caller can
// rebuild it later. The scroll area owns that view, and the pointer dies with it. No palette is
// passed, which gives the light colours.
QScrollArea* scrollingCartLines(std::shared_ptr<VenteViewModel> vm, QWidget* parent, CartLinesView** lines) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    *lines = new CartLinesView(std::move(vm), std::nullopt, scroll);
    scroll->setWidget(*lines);
    transparentScroll(scroll);
    return scroll;
}

// Shared by productTileView, which offers the chip, and _activate, which reacts to it, so a chip
// is clickable exactly when it is shown.
bool aActionEnGros(const Product& p) { return !estEnRupture(p) && p.wholesalePrice > 0; }

// Gathers what a tile shows without painting anything. Service is tested before stock, so a
// service never displays a quantity, and a normal product in stock keeps the default status of
// ProductTileView and only receives its text.
ProductTileView productTileView(const Product& p, double cartQuantity, double wholesaleQuantity) {
    ProductTileView v;
    v.name = p.name;
    v.price = prixSansDecimales(p.sellingPrice, p.currencyId);
    v.outOfStock = estEnRupture(p);
    if (p.nature == QStringLiteral("service")) {
        v.status = ProductTileView::Status::service;
        v.statusText = QStringLiteral("Service");
    } else if (v.outOfStock) {
        v.status = ProductTileView::Status::rupture;
        v.statusText = QStringLiteral("Rupture");
    } else {
        v.statusText = QStringLiteral("Stock: ") + Product::formatQuantity(p.stock);
    }
    v.inCart = cartQuantity > 0;
    // The pill stays unset at quantity 0, and paint then gives its room to the name.
    if (v.inCart) v.pill = Product::formatQuantity(cartQuantity);
    if (aActionEnGros(p)) {
        QString text = QStringLiteral("Gros: ") + prixSansDecimales(p.wholesalePrice, p.currencyId);
        // The wholesale count is appended only once there is one: a quantity of 3 adds "x3" after
        // the price and also switches the chip to its filled look.
        if (wholesaleQuantity > 0) text += QStringLiteral("  x") + Product::formatQuantity(wholesaleQuantity);
        v.wholesale = text;
        v.wholesaleFilled = wholesaleQuantity > 0;
    }
    return v;
}

// ---- model -------------------------------------------------------------------------------

ProductGridModel::ProductGridModel(std::shared_ptr<VenteViewModel> vm, QObject* parent)
    : QAbstractListModel(parent), _vm(std::move(vm)) {}

// Takes positions in the viewmodel's product list, in display order. A changed list resets the
// model, which makes the view drop its current item, whereas an unchanged one only asks for a
// repaint and so keeps the keyboard position.
void ProductGridModel::setRows(std::vector<int> rows) {
    if (rows == _rows) {
        // Same products: only their cart figures may have changed.
        if (!_rows.empty()) emit dataChanged(index(0), index(int(_rows.size()) - 1));
        return;
    }
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// The list is flat: a valid parent is a tile, and tiles have no children.
int ProductGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// Both steps are checked, since the product list may have become shorter after setRows stored its
// indices. The pointer refers into the viewmodel's list, so use it at once and do not keep it
// across a change of that list.
const Product* ProductGridModel::product(int row) const {
    if (row < 0 || row >= int(_rows.size())) return nullptr;
    const int i = _rows[size_t(row)];
    if (i < 0 || i >= int(_vm->produits().size())) return nullptr;
    return &_vm->produits()[size_t(i)];
}

QVariant ProductGridModel::data(const QModelIndex& index, int role) const {
    const Product* p = product(index.row());
    if (!p) return {};
    // Returns the position in the viewmodel's list, not the row. With rows {4, 7}, row 1 answers
    // 7.
    if (role == kProductIndexRole) return _rows[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return p->name;
    if (role == Qt::ToolTipRole) return p->name;
    return {};
}

// ---- delegate ----------------------------------------------------------------------------

QRect ProductTileDelegate::tileRect(const QRect& cell) { return cell.adjusted(kGap / 2, kGap / 2, -kGap / 2, -kGap / 2); }

// Anchored to the bottom of the tile, and used by both painting and hit testing so that they
// agree. The +1 is there because QRect::bottom() is top + height - 1: for a tile from 0 with
// height 181, bottom is 180, the chip covers 145 to 170 and 10 pixels stay free below it.
QRect ProductTileDelegate::wholesaleChipRect(const QRect& tile) {
    return QRect(tile.left() + kPad, tile.bottom() - kPad - 26 + 1, tile.width() - 2 * kPad, 26);
}

// The size comes from ProductGrid::_layoutTiles, which gives the delegate and the view the same
// value.
QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return _cell; }

void ProductTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ProductGridModel*>(index.model());
    // The cast needs the ProductGridModel itself as the view's model. With a proxy model in
    // between it would yield null and the tiles would stay blank.
    if (!model) return;
    const Product* p = model->product(index.row());
    if (!p) return;
    const VenteViewModel& vm = model->viewModel();
    const int64_t id = p->id.value_or(0);
    // The cart quantities are read from the viewmodel at each paint, which is why a dataChanged or
    // a viewport update is enough to refresh the pill and the chip.
    const ProductTileView v = productTileView(*p, vm.quantiteDansPanier(id), vm.quantiteEnGros(id));
    const Colors c = colorsOf(_palette);
    const bool dark = c.dark;
    const ToneColors success = toneColors(StatusTone::Success, dark);
    const ToneColors info = toneColors(StatusTone::Info, dark);
    const ToneColors danger = toneColors(StatusTone::Danger, dark);
    const ToneColors warning = toneColors(StatusTone::Warning, dark);
    // A service is told apart from a product by the palette's accent, not by a status.
    const QColor serviceColor = KesoruDesktopPalette(dark).accent();

    QPainter& g = *painter;
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything painted from here until restore(), so the whole tile
    // fades, text and icons included.
    if (v.outOfStock) g.setOpacity(0.45);
    // A pen straddles the outline it draws. Insetting by 0.75, half of the widest border of 1.5,
    // keeps the stroke within the tile.
    const QRectF tile = QRectF(tileRect(option.rect)).adjusted(0.75, 0.75, -0.75, -0.75);
    QColor background = c.card;
    g.setBrush(background);
    if (v.inCart) {
        // The tint is translucent in the dark palette: laid over the card, not in its place.
        g.setPen(Qt::NoPen);
        g.drawRoundedRect(tile, 12, 12);
        g.setBrush(success.tint);
    }
    QPen border(v.inCart ? success.solid : c.border, v.inCart ? 1.5 : 1.0);
    // The cart border takes precedence over the focus border, so a focused tile that is already in
    // the cart looks like any other tile in the cart.
    if ((option.state & QStyle::State_HasFocus) && !v.inCart) border = QPen(info.text, 1.5);
    g.setPen(border);
    // Fills and outlines in one call: the brush is still the card colour, or the success tint when
    // the card was painted just before.
    g.drawRoundedRect(tile, 12, 12);

    const QRect inner = tile.toRect().adjusted(kPad, kPad, -kPad, -kPad);
    // First row: kind square, name, cart pill.
    const QRect square(inner.left(), inner.top(), 30, 30);
    const bool service = v.status == ProductTileView::Status::service;
    const QColor iconColor = service ? serviceColor : info.text;
    QColor tint = iconColor;
    tint.setAlpha(36);
    g.setPen(Qt::NoPen);
    g.setBrush(tint);
    g.drawRoundedRect(square, 8, 8);
    paintMaterialIcon(g, QRectF(square).adjusted(6, 6, -6, -6), service ? QStringLiteral("build") : QStringLiteral("inventory_2"), iconColor);

    int pillWidth = 0;
    const QFont pillFont = kesoruFont(11, QFont::Bold);
    if (v.pill) {
        pillWidth = QFontMetrics(pillFont).horizontalAdvance(*v.pill) + 14;
        // The +1 makes the pill end exactly on the inner right edge, because QRect::right() is
        // left + width - 1.
        const QRect pill(inner.right() - pillWidth + 1, inner.top() + 4, pillWidth, 20);
        g.setBrush(success.solid);
        g.drawRoundedRect(pill, 10, 10);
        g.setPen(Qt::white);
        g.setFont(pillFont);
        g.drawText(pill, Qt::AlignCenter, *v.pill);
    }
    g.setPen(c.text);
    // 38 is the icon square of 30 plus a gap of 8, and a pill takes its own width plus 4. With an
    // inner width of 170 and a pill of 30, the name gets 170 - 38 - 34 = 98 pixels.
    const QRect nameRect(square.right() + 8, inner.top(), inner.width() - 38 - (pillWidth ? pillWidth + 4 : 0), 40);
    drawWrapped(g, nameRect, v.name, kesoruFont(13, QFont::Bold), 2);

    // Price, then the status chip.
    int y = inner.top() + 46;
    g.setFont(kesoruFont(16, QFont::Bold));
    g.setPen(success.text);
    g.drawText(QRect(inner.left(), y, inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, v.price);
    y += 28;
    const QFont chipFont = kesoruFont(11, QFont::DemiBold);
    QColor chipColor = v.status == ProductTileView::Status::service ? serviceColor
                       : v.status == ProductTileView::Status::rupture ? danger.solid
                                                                       : c.muted;
    QColor chipBack = chipColor;
    chipBack.setAlpha(30);
    const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(v.statusText) + 16;
    // The chip hugs its text, with 8 pixels on each side, but never goes beyond the inner width of
    // the tile.
    const QRect chip(inner.left(), y, std::min(chipWidth, inner.width()), 22);
    g.setPen(Qt::NoPen);
    g.setBrush(chipBack);
    g.drawRoundedRect(chip, 11, 11);
    g.setPen(chipColor);
    g.setFont(chipFont);
    g.drawText(chip, Qt::AlignCenter, v.statusText);

    if (v.wholesale) {
        const QRect w = wholesaleChipRect(tile.toRect());
        g.setPen(Qt::NoPen);
        g.setBrush(v.wholesaleFilled ? warning.solid : warning.tint);
        g.drawRoundedRect(w, 8, 8);
        const QColor fg = v.wholesaleFilled ? QColor(Qt::white) : warning.onTint;
        paintMaterialIcon(g, QRectF(w.left() + 6, w.top() + 5, 16, 16), QStringLiteral("local_offer"), fg);
        g.setPen(fg);
        g.setFont(kesoruFont(11, QFont::DemiBold));
        // The left inset of 26 clears the icon, which starts at 6 and is 16 wide, and leaves a gap
        // of 4.
        const QRect text = w.adjusted(26, 0, -6, 0);
        g.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(g.font()).elidedText(*v.wholesale, Qt::ElideRight, text.width()));
    }
    g.restore();
}

// ---- grid --------------------------------------------------------------------------------

ProductGrid::ProductGrid(std::shared_ptr<VenteViewModel> vm, QWidget* parent)
    : QListView(parent), _model(new ProductGridModel(std::move(vm), this)), _delegate(new ProductTileDelegate(this)) {
    setObjectName(QStringLiteral("productGrid"));
    setModel(_model);
    setItemDelegate(_delegate);
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // No extra spacing: the cells already contain the gap, and any more would upset the column
    // count of _layoutTiles.
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Gives the delegate a cell size before the first resize event arrives.
    _layoutTiles();
}

void ProductGrid::setTilePalette(std::optional<KesoruDesktopPalette> palette) {
    _delegate->setPalette(palette);
    // The delegate is not a widget and cannot repaint itself, and a scroll area paints its content
    // on the viewport rather than on itself.
    viewport()->update();
}

// Picks the smallest number of columns that keeps tiles within kMaxTile, then shares the width
// equally. For a viewport of 802: the width is 800, 800 / 210 rounds up to 4 columns, a cell is
// 200, a tile 190 x 181 and the grid step 200 x 191.
void ProductGrid::_layoutTiles() {
    // The 2 pixels taken off keep the columns together narrower than the viewport, so the last one
    // is not pushed to the next row. The floor of 120 keeps the sizes positive while the viewport
    // is still tiny.
    const int width = std::max(120, viewport()->width() - 2);
    const int columns = std::max(1, int(std::ceil(double(width) / double(kMaxTile + kGap))));
    const int cell = width / columns;
    const int tileWidth = cell - kGap;
    _tile = QSize(tileWidth, int(std::lround(tileWidth / kRatio)));
    const QSize grid(cell, _tile.height() + kGap);
    // setGridSize makes the view lay out its items again, so it is skipped when a resize leaves
    // the cell as it was. The delegate is updated first so that the new layout already finds the
    // matching size hint.
    if (gridSize() != grid) {
        _delegate->setCellSize(grid);
        setGridSize(grid);
    }
}

void ProductGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    _layoutTiles();
}

// The rectangle is in viewport coordinates and follows scrolling, so it can lie outside the
// visible area. A product absent from the current rows gives an empty rectangle, and one without
// an id never matches.
QRect ProductGrid::tileRectOf(int64_t productId) const {
    for (int row = 0; row < _model->rowCount(); ++row) {
        const Product* p = _model->product(row);
        if (p && p->id == productId) return ProductTileDelegate::tileRect(visualRect(_model->index(row)));
    }
    return {};
}

// Pure geometry: it tells where the chip would be, even for a product that has no wholesale price.
QRect ProductGrid::wholesaleChipRectOf(int64_t productId) const {
    const QRect tile = tileRectOf(productId);
    return tile.isEmpty() ? QRect() : ProductTileDelegate::wholesaleChipRect(tile);
}

// Common end of mouse and keyboard input. An out-of-stock product emits nothing, and a hit in the
// chip area of a product without a wholesale price counts as an ordinary tap on the tile. Both
// signals carry the index in the viewmodel's list, not the row.
void ProductGrid::_activate(const QModelIndex& index, bool onChip) {
    const Product* p = _model->product(index.row());
    if (!p || estEnRupture(*p)) return;
    const int productIndex = _model->data(index, ProductGridModel::kProductIndexRole).toInt();
    if (onChip && aActionEnGros(*p)) emit wholesaleTapped(productIndex);
    else emit tileTapped(productIndex);
}

void ProductGrid::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const QRect tile = ProductTileDelegate::tileRect(visualRect(index));
    // indexAt answers for the whole cell, so this check discards clicks that land in the gap
    // between two tiles.
    if (!tile.contains(event->position().toPoint())) return;
    _activate(index, ProductTileDelegate::wholesaleChipRect(tile).contains(event->position().toPoint()));
}

void ProductGrid::keyPressEvent(QKeyEvent* event) {
    // These keys stand for a tap on the tile body, never on the chip. Returning here keeps
    // QListView from giving them its own meaning as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        _activate(currentIndex(), false);
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- stepper and cart line ---------------------------------------------------------------

QtyStepper::QtyStepper(double quantity, std::function<void()> minus, std::function<void()> plus,
                       std::function<void(double)> set, std::optional<KesoruDesktopPalette> palette, QWidget* parent)
    : QWidget(parent) {
    const Colors c = colorsOf(palette);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    _minus = _stepBtn(QStringLiteral("remove"), std::move(minus), c.text);
    _minus->setObjectName(QStringLiteral("stepMinus"));
    _minus->setToolTip(QStringLiteral("Moins"));
    _quantity = new QPushButton(Product::formatQuantity(quantity), this);
    _quantity->setObjectName(QStringLiteral("stepQuantity"));
    _quantity->setFlat(true);
    _quantity->setCursor(Qt::PointingHandCursor);
    _quantity->setMinimumWidth(28);
    _quantity->setFixedHeight(26);
    _quantity->setFont(kesoruFont(13, QFont::DemiBold));
    _quantity->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; color: %1; }").arg(styleColor(c.text)));
    _plus = _stepBtn(QStringLiteral("add"), std::move(plus), c.text);
    _plus->setObjectName(QStringLiteral("stepPlus"));
    _plus->setToolTip(QStringLiteral("Plus"));
    row->addWidget(_minus);
    row->addWidget(_quantity);
    row->addWidget(_plus);

    connect(_quantity, &QPushButton::clicked, this, [this, quantity, set = std::move(set)] {
        // The line may be drawn again while the prompt is open: the setter finds its line itself
        // and holds the viewmodel weakly, so nothing of this stepper is needed after the wait.
        auto prompt = [](QCoro::Task<std::optional<double>> asked, std::function<void(double)> apply) -> QCoro::Task<void> {
            const std::optional<double> value = co_await asked;
            // No value means the prompt gave no quantity, and the cart is then left alone.
            if (value) apply(*value);
        };
        (void)prompt(promptQuantiteManuelle(window(), quantity), set);
    });
}

QToolButton* QtyStepper::_stepBtn(const QString& icon, std::function<void()> action, const QColor& color) {
    auto* b = new QToolButton(this);
    b->setFixedSize(26, 26);
    b->setIcon(materialIcon(icon, color));
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    QColor back = color;
    back.setAlpha(26);
    QColor hover = color;
    hover.setAlpha(60);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 7px; background: %1; }"
                                    "QToolButton:hover { background: %2; }")
                         .arg(styleColor(back), styleColor(hover)));
    connect(b, &QToolButton::clicked, this, [action = std::move(action)] {
        // An empty function is tolerated, as calling an empty std::function would throw.
        if (action) action();
    });
    return b;
}

// `index` must be a valid cart position, since it is used unchecked. It serves to read the line
// once, and the buttons do not rely on it later.
CartLine::CartLine(std::shared_ptr<VenteViewModel> vm, int index, std::optional<KesoruDesktopPalette> palette,
                   QWidget* parent)
    : QWidget(parent), _index(index) {
    setObjectName(QStringLiteral("cartLine"));
    const PanierItem item = vm->panier()[size_t(index)];
    const Colors c = colorsOf(palette);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 4, 6);
    row->setSpacing(6);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("cartLineName"));
    name->setFont(kesoruFont(13, QFont::DemiBold));
    name->setStyleSheet(styles::textColor(c.text));
    name->setText(item.productName);
    name->setToolTip(item.productName);
    name->setMinimumWidth(40);
    // Ignoring the label's preferred width lets it shrink to 40 pixels, so a long name cannot push
    // the stepper and the total out of the line. The tooltip holds the full name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(name, 1);
    if (item.isWholesale) {
        auto* badge = new QLabel(QStringLiteral("Gros"), this);
        badge->setObjectName(QStringLiteral("cartLineGros"));
        badge->setFont(kesoruFont(10, QFont::Bold));
        badge->setStyleSheet(styles::badge(StatusTone::Warning, c.dark));
        nameRow->addWidget(badge);
    }
    texts->addLayout(nameRow);
    auto* unit = new QLabel(money::fixe(item.unitPrice, 0) + QStringLiteral(" FC / unité"), this);
    unit->setObjectName(QStringLiteral("cartLineUnit"));
    unit->setFont(kesoruFont(11));
    unit->setStyleSheet(styles::textColor(c.muted));
    texts->addWidget(unit);
    row->addLayout(texts, 1);

    // The actions find their line again by product and kind: a line above may have gone meanwhile.
    const int64_t productId = item.id;
    const bool enGros = item.isWholesale;
    // Weak, so that neither a button nor a prompt still waiting for an answer keeps the viewmodel
    // alive.
    std::weak_ptr<VenteViewModel> weak = vm;
    // Product id and kind together identify a line, because the same product can be in the cart
    // both at retail and at wholesale. It gives -1 when the viewmodel or the line no longer
    // exists, and the actions below then do nothing.
    auto position = [weak, productId, enGros]() -> int {
        auto m = weak.lock();
        if (!m) return -1;
        for (int i = 0; i < int(m->panier().size()); ++i)
            if (m->panier()[size_t(i)].id == productId && m->panier()[size_t(i)].isWholesale == enGros) return i;
        return -1;
    };
    auto minus = [weak, position] {
        auto m = weak.lock();
        const int i = position();
        if (!m || i < 0) return;
        const double q = m->panier()[size_t(i)].quantity;
        // Above 1 the quantity drops by one, otherwise the line is removed: 3 becomes 2 and 1.5
        // becomes 0.5, while 1 or 0.5 takes the line out.
        if (q > 1) m->modifierQuantite(i, q - 1);
        else m->retirerDuPanier(i);
    };
    auto plus = [weak, position] {
        auto m = weak.lock();
        const int i = position();
        if (m && i >= 0) m->modifierQuantite(i, m->panier()[size_t(i)].quantity + 1);
    };
    auto set = [weak, position](double q) {
        auto m = weak.lock();
        const int i = position();
        if (m && i >= 0) m->modifierQuantite(i, q);
    };
    _stepper = new QtyStepper(item.quantity, minus, plus, set, palette, this);
    row->addWidget(_stepper);

    _total = new QLabel(money::fixe(item.ttc(), 0) + QStringLiteral(" FC"), this);
    _total->setObjectName(QStringLiteral("cartLineTotal"));
    // The fixed width keeps the totals and steppers of successive lines aligned in columns.
    _total->setFixedWidth(70);
    _total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _total->setFont(kesoruFont(12, QFont::Bold));
    _total->setStyleSheet(styles::textColor(c.text));
    row->addWidget(_total);

    _remove = new QToolButton(this);
    _remove->setObjectName(QStringLiteral("cartLineRemove"));
    _remove->setToolTip(QStringLiteral("Retirer"));
    _remove->setIcon(materialIcon(QStringLiteral("close"), c.muted));
    _remove->setIconSize(QSize(16, 16));
    _remove->setAutoRaise(true);
    _remove->setCursor(Qt::PointingHandCursor);
    _remove->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(_remove, &QToolButton::clicked, this, [weak, position] {
        auto m = weak.lock();
        const int i = position();
        if (m && i >= 0) m->retirerDuPanier(i);
    });
    row->addWidget(_remove);
}

CartLinesView::CartLinesView(std::shared_ptr<VenteViewModel> vm, std::optional<KesoruDesktopPalette> palette,
                             QWidget* parent)
    : QWidget(parent), _vm(std::move(vm)), _palette(palette) {
    setObjectName(QStringLiteral("cartLines"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _empty = new QLabel(QStringLiteral("Panier vide"), this);
    _empty->setObjectName(QStringLiteral("panierVide"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(kesoruFont(14));
    _empty->setMinimumHeight(120);
    outer->addWidget(_empty, 1);
    _list = new QVBoxLayout;
    _list->setSpacing(0);
    outer->addLayout(_list);
    outer->addStretch(1);
    // Has to come last, since it uses both the label and the list layout created above.
    rebuild();
}

void CartLinesView::setLinePalette(std::optional<KesoruDesktopPalette> palette) {
    _palette = palette;
    rebuild();
}

// Reads the layout rather than the child widgets, because lines replaced by rebuild remain
// children until their deferred deletion. The cast skips the separators: three lines make five
// layout items.
QList<CartLine*> CartLinesView::lines() const {
    QList<CartLine*> found;
    for (int i = 0; i < _list->count(); ++i)
        if (auto* line = qobject_cast<CartLine*>(_list->itemAt(i)->widget())) found << line;
    return found;
}

// Replaces every line instead of updating it, as each one copied its figures on construction. Call
// it after a change to the cart.
void CartLinesView::rebuild() {
    // Lines go later: the click that changed the cart may still be running in one of them.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, since a widget taken out of the layout would otherwise stay on
            // screen over the new lines until it is deleted.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the two are released
        // separately.
        delete item;
    }
    const Colors c = colorsOf(_palette);
    _empty->setStyleSheet(styles::textColor(c.muted));
    _empty->setVisible(_vm->isPanierEmpty());
    for (int i = 0; i < int(_vm->panier().size()); ++i) {
        auto* line = new CartLine(_vm, i, _palette, this);
        _list->addWidget(line);
        // A separator follows each line except the last.
        if (i + 1 < int(_vm->panier().size())) {
            auto* sep = new QFrame(this);
            sep->setFixedHeight(1);
            sep->setStyleSheet(dividerRule(c.border));
            _list->addWidget(sep);
        }
    }
}

// ---- discount and totals ------------------------------------------------------------------

double lireRemise(const QString& text) { return money::lireMontant(text).value_or(0); }

RemiseRow::RemiseRow(std::shared_ptr<VenteViewModel> vm, const QString& text, const QString& type,
                     std::optional<KesoruDesktopPalette> palette, QWidget* parent)
    : QWidget(parent), _vm(std::move(vm)) {
    setObjectName(QStringLiteral("remiseRow"));
    const Colors c = colorsOf(palette);
    const QColor fill = c.dark ? KesoruDesktopPalette(true).pageBackground() : toneColors(StatusTone::Neutral, false).tint;
    const QString style = QStringLiteral("QLineEdit, QComboBox { border: 1px solid %1; border-radius: 8px; padding: 6px 8px;"
                                         " background: %2; color: %3; }"
                                         "QComboBox::drop-down { border: none; width: 22px; }")
                              .arg(styleColor(c.border), styleColor(fill), styleColor(c.text));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto label = [&](const QString& t) {
        auto* l = new QLabel(t, this);
        l->setFont(kesoruFont(11, QFont::DemiBold));
        l->setStyleSheet(styles::textColor(c.muted));
        return l;
    };
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    left->addWidget(label(QStringLiteral("Remise")));
    _field = new QLineEdit(text, this);
    _field->setObjectName(QStringLiteral("remiseField"));
    _field->setPlaceholderText(QStringLiteral("0"));
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _field->setStyleSheet(style);
    left->addWidget(_field);
    row->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    right->addWidget(label(QStringLiteral("Type")));
    _type = new QComboBox(this);
    _type->setObjectName(QStringLiteral("remiseType"));
    _type->addItem(QStringLiteral("%"), QStringLiteral("percentage"));
    _type->addItem(QStringLiteral("FC"), QStringLiteral("fixed"));
    // Any type other than "fixed" selects the percentage.
    _type->setCurrentIndex(type == QStringLiteral("fixed") ? 1 : 0);
    _type->setFixedWidth(120);
    _type->setStyleSheet(style);
    right->addWidget(_type);
    row->addLayout(right);
    // textEdited and activated fire on user input, not on changes made by code. Filling the row
    // with an existing discount therefore does not write it back to the viewmodel.
    connect(_field, &QLineEdit::textEdited, this, [this] { _apply(); });
    connect(_type, &QComboBox::activated, this, [this] { _apply(); });
}

QString RemiseRow::type() const { return _type->currentData().toString(); }

// Sends type and amount together, so switching the type reinterprets the number already typed: 10
// % becomes 10 FC.
void RemiseRow::_apply() { _vm->setRemise(type(), lireRemise(_field->text())); }

TotalsPanel::TotalsPanel(std::shared_ptr<VenteViewModel> vm, std::optional<KesoruDesktopPalette> palette,
                         QWidget* parent)
    : QWidget(parent), _vm(std::move(vm)), _palette(palette) {
    setObjectName(QStringLiteral("totalsPanel"));
    // The layout must exist before the first _row call, which adds to it through layout().
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The order of these calls fixes the positions that refresh uses in _rows: 0 is HT, 1 the
    // discount, 2 the TVA, 3 the TTC.
    _row(QStringLiteral("Total HT"), false, std::nullopt);
    _row(QStringLiteral("Remise"), false, StatusTone::Warning);
    _row(QStringLiteral("TVA"), false, std::nullopt);
    _divider = new QFrame(this);
    _divider->setFixedHeight(1);
    // The three rows above hold positions 0 to 2, so the divider lands at 3 and the TTC row is
    // added below it.
    column->insertWidget(3, _divider);
    _row(QStringLiteral("TOTAL TTC"), true, std::nullopt);
    setPanelPalette(palette);
}

QLabel* TotalsPanel::_row(const QString& label, bool bold, std::optional<StatusTone> tone) {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, box);
    auto* amount = new QLabel(box);
    amount->setObjectName(QStringLiteral("total_") + label);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFont font = bold ? kesoruFont(18, QFont::Bold) : kesoruFont(13);
    name->setFont(font);
    amount->setFont(font);
    if (tone) {
        // The tone is stored on the labels rather than its colour, so setPanelPalette can work out
        // the right shade again for another palette.
        name->setProperty("tone", int(*tone));
        amount->setProperty("tone", int(*tone));
    }
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(amount);
    layout()->addWidget(box);
    // refresh hides this whole row through _remiseRow, so the label text here and in the
    // constructor must stay the same.
    if (label == QStringLiteral("Remise")) _remiseRow = box;
    _rows.append(qMakePair(name, amount));
    return amount;
}

// Needs the rows and the divider to exist, and ends with refresh, so the constructor gets both
// colours and amounts from this one call. Labels without a tone take the normal text colour.
void TotalsPanel::setPanelPalette(std::optional<KesoruDesktopPalette> palette) {
    _palette = palette;
    const Colors c = colorsOf(palette);
    for (const auto& [name, amount] : _rows)
        for (QLabel* l : {name, amount}) {
            const QVariant tone = l->property("tone");
            l->setStyleSheet(styles::textColor(tone.isValid() ? toneColors(StatusTone(tone.toInt()), c.dark).text : c.text));
        }
    _divider->setStyleSheet(dividerRule(c.border));
    refresh();
}

void TotalsPanel::refresh() {
    auto fc = [](double v) { return money::fixe(v, 0) + QStringLiteral(" FC"); };
    _rows[0].second->setText(fc(_vm->totalHt()));
    // The discount is shown as a deduction: an amount of 500 appears as minus 500. At 0 the row is
    // hidden altogether.
    _rows[1].second->setText(fc(-_vm->remiseMontant()));
    _remiseRow->setVisible(_vm->remiseMontant() > 0);
    _rows[2].second->setText(fc(_vm->totalTva()));
    _rows[3].second->setText(fc(_vm->totalTtc()));
}

QString TotalsPanel::amountOf(const QString& label) const {
    // isHidden looks at the row's own flag, whereas isVisible would also be false while the panel
    // itself is not on screen. A hidden row and an unknown label both give an empty string.
    for (const auto& [name, amount] : _rows)
        if (name->text() == label) return name->parentWidget()->isHidden() ? QString() : amount->text();
    return {};
}

} // namespace kesoru
