/*
 * Takes a table's order on one page, with the catalogue as painted tiles, the order as painted
 * lines, and a client name, total and send button around them. Both list models are thin views
 * over the view model, which owns the products and the lines; nothing here keeps its own copy of
 * the cart. A tap goes to the view model by product key, and its changed signal comes back through
 * _onChanged, which redraws as little as it can. Loading runs in two steps, a read that does not
 * touch the screen and then _montrer, which fills the view model before the list models are reset.
 * _arrange moves the same widgets between a wide and a narrow layout.
 */
#include "screens/restaurant/commande_restaurant_screen.h"

#include "services/database/worker_read.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "widgets/navigator.h"
#include "widgets/product_thumbnail.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace kesoru {

using restaurant::CommandeRestaurant;
using restaurant::LigneCommande;

namespace commande_restaurant {

// Both delegate and grid use these sizes, so they must change together: 140 / 0.82 gives 170.7,
// rounded to 171.
constexpr int kTileWidth = 140;
constexpr int kTileHeight = 171; // width ÷ 0.82

// The catalogue as tiles: the view paints the tiles on screen only (10,000 products).
class ProductsModel : public QAbstractListModel {
public:
    // Holds a reference only, so the view model has to exist before this model does.
    explicit ProductsModel(CommandeRestaurant& vm, QObject* parent) : QAbstractListModel(parent), _vm(vm) {}
    // Nothing is copied between the two calls because rows are read live; the pair only makes the
    // view forget what it knew. It has to run after a load has replaced the products.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(_vm.products().size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) return at(index.row()).name;
        return {};
    }
    // The reference points into the view model's own list, so it must not be kept across a reload.
    const Product& at(int row) const { return _vm.products().at(size_t(row)); }

private:
    CommandeRestaurant& _vm;
};

// Laying out an icon's glyph costs about a millisecond: every tile and line draws the same few,
// so each is drawn once per colour and size.
void icone(QPainter* p, const QRectF& rect, const QString& name, const QColor& color) {
    // Shared by the whole process and never emptied. It holds pixmaps, so it belongs to the GUI
    // thread.
    static QHash<QString, QPixmap> cache;
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // The glyph is square, sized by the shorter side: the 56 px picture area less 14 px on each
    // side asks for a 28 px icon.
    const int side = qRound(std::min(rect.width(), rect.height()));
    // Whatever changes the drawing is in the key, so a new theme colour or a move to a screen with
    // another pixel ratio makes a new entry instead of showing a stale one.
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(side) +
                        QLatin1Char('|') + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, materialIconPixmap(name, color, side, dpr));
    // Centred by hand, since the rectangle may be longer one way than the icon.
    p->drawPixmap(QPointF(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0), *it);
}

// Currency 1 shows two decimals and USD; any other id shows whole units and FC.
QString prixTuile(const Product& p) {
    return p.currencyId == 1 ? money::fixe(p.sellingPrice, 2) + QStringLiteral(" USD")
                             : money::fixe(p.sellingPrice, 0) + QStringLiteral(" FC");
}

// Draws a whole tile by hand from the product and its quantity in the cart. Nothing is cached here
// apart from icons, so a repaint is enough to show a new quantity, stock or photo.
class TileDelegate : public QStyledItemDelegate {
public:
    TileDelegate(CommandeRestaurant& vm, ProductsModel& model, ProductPhotos& photos, QObject* parent)
        : QStyledItemDelegate(parent), _vm(vm), _model(model), _photos(photos) {}
    // Set by _applyTheme, which then repaints the view; changing it alone shows nothing.
    bool dark = false;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kTileWidth, kTileHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Product& prod = _model.at(index.row());
        // Asked of the view model at each paint, which is why a cart change needs the tile
        // repainted but no model reset.
        const int64_t q = _vm.quantiteDans(prod);
        // A service is never out of stock: it is neither tinted nor given a stock line.
        const bool service = prod.nature == QLatin1String("service");
        const bool rupture = !service && prod.stock <= 0;
        const KesoruDesktopPalette pal(dark);
        const QColor danger = toneSolid(StatusTone::Danger, dark);
        // A 140 × 171 cell leaves a 130 × 161 card, and the 5 px on each side make the gap between
        // neighbours.
        const QRectF r = QRectF(option.rect).adjusted(5, 5, -5, -5);
        // The view paints its other tiles with the same painter, so pen, brush, font and hints
        // must be put back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(r, 10, 10);
        QColor fill = pal.card();
        // Out of stock wins over being in the cart: a product with stock 0 and quantity 2 is
        // filled and outlined in the danger colour, yet still gets its quantity badge.
        if (rupture) fill = toneColors(StatusTone::Danger, dark).tint;
        else if (q > 0) fill = pal.accentTint(0.15);
        p->fillPath(path, fill);
        p->setPen(QPen(rupture ? danger : (q > 0 ? pal.accent() : pal.border()), q > 0 || rupture ? 2 : 1));
        p->drawPath(path);
        const QRectF pic(r.center().x() - 28, r.top() + 10, 56, 56);
        QPainterPath picPath;
        picPath.addRoundedRect(pic, 8, 8);
        // The product's photo where it has one; the menu mark without one, or until it arrives.
        const std::optional<QImage> photo = prod.imageUrl ? _photos.photo(*prod.imageUrl) : std::nullopt;
        if (photo) {
            drawPhotoCover(*p, pic, *photo, 8);
        } else {
            p->fillPath(picPath, pal.accentTint(0.15));
            icone(p, pic.adjusted(14, 14, -14, -14), QStringLiteral("restaurant_menu"), pal.accent());
        }
        p->setPen(pal.text());
        p->setFont(kesoruFont(12, QFont::DemiBold));
        const QRectF nameRect(r.left() + 6, pic.bottom() + 6, r.width() - 12, 32);
        const QFontMetrics fm(p->font());
        // Two lines at most, the second cut with an ellipsis.
        QString first = prod.name, second;
        // The text is broken by hand because the second line needs its own ellipsis. The loop
        // finds the longest start that fits and keeps at least one character.
        if (fm.horizontalAdvance(prod.name) > nameRect.width()) {
            int cut = prod.name.size();
            while (cut > 1 && fm.horizontalAdvance(prod.name.left(cut)) > nameRect.width()) --cut;
            // Steps back to the last space so that no word is split. If 15 characters of "Poulet
            // braisé entier" fit, the cut moves from 15 to 13, giving "Poulet braisé" and
            // "entier". A single long word has no space and is cut where it stops fitting.
            const int space = prod.name.left(cut).lastIndexOf(QLatin1Char(' '));
            if (space > 0) cut = space;
            first = prod.name.left(cut);
            second = fm.elidedText(prod.name.mid(cut).trimmed(), Qt::ElideRight, int(nameRect.width()));
        }
        p->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop, first + (second.isEmpty() ? QString() : QStringLiteral("\n") + second));
        p->setFont(kesoruFont(12, QFont::Bold));
        p->setPen(pal.accent());
        p->drawText(QRectF(r.left() + 4, nameRect.bottom() + 2, r.width() - 8, 18), Qt::AlignHCenter, prixTuile(prod));
        p->setFont(kesoruFont(11));
        p->setPen(rupture ? danger : pal.mutedText());
        // The space stays blank for a service, so prices line up across a row of mixed tiles.
        if (!service)
            p->drawText(QRectF(r.left() + 4, nameRect.bottom() + 20, r.width() - 8, 16), Qt::AlignHCenter,
                        rupture ? QStringLiteral("Rupture") : QStringLiteral("Stock: ") + prod.formattedStock());
        if (q > 0) {
            const QRectF badge(r.right() - 26, r.top() + 4, 22, 22);
            p->setPen(Qt::NoPen);
            p->setBrush(pal.accent());
            p->drawEllipse(badge);
            p->setPen(Qt::white);
            p->setFont(kesoruFont(11, QFont::Bold));
            p->drawText(badge, Qt::AlignCenter, QString::number(q));
        }
        p->restore();
    }

private:
    CommandeRestaurant& _vm;
    ProductsModel& _model;
    ProductPhotos& _photos;
};

// The order's lines, a painted card each with its notes, minus and plus buttons. The count is the
// one the view was last told: read live, a line added would never reach the view.
class LinesModel : public QAbstractListModel {
public:
    explicit LinesModel(CommandeRestaurant& vm, QObject* parent) : QAbstractListModel(parent), _vm(vm) {}
    // Call it whenever the number of lines differs from the count held here. Between two resets
    // the count is fixed while the contents are read live, so a new quantity or note needs only a
    // repaint.
    void reset() {
        beginResetModel();
        _count = int(_vm.lignes().size());
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return _count; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) return at(index.row()).nom;
        return {};
    }
    // Reads the live list, so a row is valid only while the count agrees with the view model; the
    // tap handlers check the row against rowCount() first.
    const LigneCommande& at(int row) const { return _vm.lignes().at(size_t(row)); }

private:
    CommandeRestaurant& _vm;
    int _count = 0;
};

// Paints the line's buttons instead of creating widgets for them. The rectangles below serve both
// the drawing and the hit test, so moving a button in one place moves its tap area too.
class LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(LinesModel& model, QObject* parent) : QStyledItemDelegate(parent), _model(model) {}
    bool dark = false;
    // None means the release fell on the name, the quantity or the margins, where a tap does
    // nothing.
    enum class Hit { None, Notes, Minus, Plus };
    // Receives the row and the button that was hit. Until it is set, releases are left to the
    // view.
    std::function<void(int row, Hit hit)> onTap;
    // In a row 300 px wide the card runs from x 2 to 297, notes from 8 to 39, minus from 187 to
    // 218 and plus from 259 to 290. The quantity is centred in the gap between minus and plus.
    static QRect card(const QRect& r) { return r.adjusted(2, 3, -2, -3); }
    static QRect notesRect(const QRect& r) { return {card(r).left() + 6, card(r).center().y() - 16, 32, 32}; }
    static QRect plusRect(const QRect& r) { return {card(r).right() - 38, card(r).center().y() - 16, 32, 32}; }
    static QRect minusRect(const QRect& r) { return {card(r).right() - 110, card(r).center().y() - 16, 32, 32}; }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 60}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LigneCommande& l = _model.at(index.row());
        const KesoruDesktopPalette pal(dark);
        const QRect c = card(option.rect);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(c), 8, 8);
        p->fillPath(path, pal.card());
        p->setPen(QPen(pal.border(), 1));
        p->drawPath(path);
        icone(p, QRectF(notesRect(option.rect)).adjusted(5, 5, -5, -5), QStringLiteral("edit_note"), pal.accent());
        // The name's width follows from the minus button: in a 300 px row it starts at 46 and is
        // 135 px wide, so a long name is elided before it reaches the button.
        const QRect text(c.left() + 44, c.top() + 6, minusRect(option.rect).left() - c.left() - 50, c.height() - 12);
        p->setPen(pal.text());
        p->setFont(kesoruFont(13, QFont::Bold));
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop, QFontMetrics(p->font()).elidedText(l.nom, Qt::ElideRight, text.width()));
        // The note sits 22 px under the name, inside the same rectangle and elided to the same
        // width.
        if (!l.notes.isEmpty()) {
            p->setFont(kesoruFont(11));
            p->setPen(pal.mutedText());
            p->drawText(text.adjusted(0, 22, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                        QFontMetrics(p->font()).elidedText(QStringLiteral("📝 ") + l.notes, Qt::ElideRight, text.width()));
        }
        icone(p, QRectF(minusRect(option.rect)).adjusted(4, 4, -4, -4), QStringLiteral("remove_circle_outline"),
                          toneSolid(StatusTone::Danger, dark));
        p->setPen(pal.text());
        p->setFont(kesoruFont(14, QFont::Bold));
        p->drawText(QRect(minusRect(option.rect).right(), c.top(), plusRect(option.rect).left() - minusRect(option.rect).right(), c.height()),
                    Qt::AlignCenter, QString::number(l.quantite));
        icone(p, QRectF(plusRect(option.rect)).adjusted(4, 4, -4, -4), QStringLiteral("add_circle_outline"),
                          toneSolid(StatusTone::Success, dark));
        p->restore();
    }
    // Acts on release, not on press, and compares the pointer with the same rectangles paint()
    // used for this row. Returning true marks the event as handled; false leaves it to the view's
    // usual treatment.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease || !onTap) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        Hit hit = Hit::None;
        if (notesRect(option.rect).contains(at)) hit = Hit::Notes;
        else if (minusRect(option.rect).contains(at)) hit = Hit::Minus;
        else if (plusRect(option.rect).contains(at)) hit = Hit::Plus;
        if (hit == Hit::None) return false;
        onTap(index.row(), hit);
        return true;
    }

private:
    LinesModel& _model;
};

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(16, QFont::Bold));
    return l;
}

} // namespace commande_restaurant

using namespace commande_restaurant;

// The title reads table.numero in the base initialiser, which runs before the member initialiser
// moves the table into the view model. Both models and the tile delegate take a reference to that
// view model, so it is built before the body.
CommandeRestaurantScreen::CommandeRestaurantScreen(RestaurantTable table, QWidget* parent)
    : ModuleList<Product>({.title = QStringLiteral("Commande - Table ") + table.numero,
                           .objectName = QStringLiteral("CommandeRestaurantScreen"),
                           .search = false,
                           .filterChips = false},
                          parent),
      _vm(std::make_unique<CommandeRestaurant>(std::move(table))) {
    // The catalogue and the open order are read once: a reload would drop the cart being taken.
    if (refreshButton()) refreshButton()->hide();
    // The period is ignored, as the catalogue has none. The first step captures nothing, and only
    // the second one, given its result, uses the screen.
    setTwoStepLoader<ProduitsLus>([](ListPeriod) { return _lireProduits(); },
                                  [this](ProduitsLus lus) { return _montrer(std::move(lus)); });

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("commandeBody"));
    _bodyLayout = new QBoxLayout(QBoxLayout::LeftToRight, _body);
    _bodyLayout->setContentsMargins(12, 8, 12, 12);
    _bodyLayout->setSpacing(12);

    // Put in no layout yet: _arrange places it at the head of the order pane or of the whole body,
    // depending on the width.
    _clientBox = new QWidget(_body);
    auto* ccol = new QVBoxLayout(_clientBox);
    ccol->setContentsMargins(0, 0, 0, 0);
    ccol->setSpacing(4);
    ccol->addWidget(new QLabel(QStringLiteral("Nom du client *"), _clientBox));
    _client = new QLineEdit(_clientBox);
    _client->setObjectName(QStringLiteral("clientName"));
    _client->setAccessibleName(QStringLiteral("Nom du client *"));
    _client->setMinimumHeight(40);
    ccol->addWidget(_client);

    _productsPane = new QWidget(_body);
    auto* pcol = new QVBoxLayout(_productsPane);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->addWidget(heading(QStringLiteral("Produits"), _productsPane));
    _productsModel = new ProductsModel(*_vm, this);
    _productsView = new QListView(_productsPane);
    _productsView->setObjectName(QStringLiteral("productsGrid"));
    _productsView->setViewMode(QListView::IconMode);
    _productsView->setResizeMode(QListView::Adjust);
    _productsView->setMovement(QListView::Static);
    // Lets the view measure one tile and reuse its size, instead of asking for each product's.
    _productsView->setUniformItemSizes(true);
    _productsView->setGridSize(QSize(kTileWidth + 2, kTileHeight + 2));
    _productsView->setFrameShape(QFrame::NoFrame);
    _productsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _productsView->setModel(_productsModel);
    _photos = new ProductPhotos(this);
    auto* tiles = new TileDelegate(*_vm, *_productsModel, *_photos, _productsView);
    // A photo that arrives later changes no model data, so the viewport must be told to repaint;
    // the delegate then asks for the photo again. qOverload<> picks the update() that takes no
    // argument.
    connect(_photos, &ProductPhotos::ready, _productsView->viewport(), qOverload<>(&QWidget::update));
    _productsView->setItemDelegate(tiles);
    connect(_productsView, &QListView::clicked, this, [this](const QModelIndex& i) { tapProduct(i.row()); });
    pcol->addWidget(_productsView, 1);

    _orderPane = new QWidget(_body);
    auto* ocol = new QVBoxLayout(_orderPane);
    ocol->setContentsMargins(0, 0, 0, 0);
    _orderTitle = heading(QStringLiteral("Commande"), _orderPane);
    ocol->addWidget(_orderTitle);
    _emptyCart = new QLabel(QStringLiteral("Panier vide"), _orderPane);
    _emptyCart->setAlignment(Qt::AlignCenter);
    // Shares its place with the lines view, which has the same stretch; _onChanged never shows
    // both.
    ocol->addWidget(_emptyCart, 1);
    _linesModel = new LinesModel(*_vm, this);
    _linesView = new QListView(_orderPane);
    _linesView->setObjectName(QStringLiteral("orderLines"));
    _linesView->setUniformItemSizes(true);
    _linesView->setFrameShape(QFrame::NoFrame);
    _linesView->setModel(_linesModel);
    auto* lines = new LineDelegate(*_linesModel, _linesView);
    // The delegate knows rows and buttons only; this turns them into the same calls a test can
    // make.
    lines->onTap = [this](int row, LineDelegate::Hit hit) {
        switch (hit) {
        case LineDelegate::Hit::Notes: _editNotes(row); break;
        case LineDelegate::Hit::Minus: tapLineRemove(row); break;
        case LineDelegate::Hit::Plus: tapLineAdd(row); break;
        case LineDelegate::Hit::None: break;
        }
    };
    _linesView->setItemDelegate(lines);
    ocol->addWidget(_linesView, 1);
    auto* divider = new QFrame(_orderPane);
    divider->setFrameShape(QFrame::HLine);
    ocol->addWidget(divider);
    _total = new QLabel(_orderPane);
    _total->setObjectName(QStringLiteral("totalMixte"));
    _total->setFont(kesoruFont(15, QFont::Bold));
    ocol->addWidget(_total);
    _send = new BusyButton(QStringLiteral("Envoyer la commande"), _orderPane);
    _send->setObjectName(QStringLiteral("envoyerCommande"));
    _send->setMinimumHeight(44);
    connect(_send, &QPushButton::clicked, this, [this] { _envoyerCommande(); });
    ocol->addWidget(_send);

    setBody(_body);
    // Connected once the widgets exist, because _onChanged touches both panes, the total and the
    // button.
    connect(_vm.get(), &CommandeRestaurant::changed, this, &CommandeRestaurantScreen::_onChanged);
    connect(_vm.get(), &CommandeRestaurant::message, this, [this](const QString& text, StatusTone ton) {
        SnackBar::inTone(this, text, ton);
    });
    // The first call always lays out, since _arranged is still false.
    _arrange();
    _onChanged();
}

CommandeRestaurantScreen::~CommandeRestaurantScreen() = default;

// Static, so it has no access to the screen. Failures are carried in erreur instead of thrown, and
// _montrer reports them. Without a company the products stay empty and companyId is passed on
// unset.
QCoro::Task<CommandeRestaurantScreen::ProduitsLus> CommandeRestaurantScreen::_lireProduits() {
    ProduitsLus out;
    try {
        out.companyId = restaurant::CommandeRestaurant::_societe();
        if (out.companyId) {
            // Every product of the company: too long a read for this thread.
            QCoro::Task<std::vector<Product>> reading = readOnWorker<std::vector<Product>>(
                [companyId = *out.companyId](DatabaseService& db) { return restaurant::CommandeRestaurant::_lireProduits(db, companyId); });
            out.products = co_await reading;
        }
    } catch (const std::exception& e) {
        out.erreur = QString::fromUtf8(e.what());
    }
    co_return out;
}

// Second step of a load. Both a failed read and a failure while filling the view model end in the
// same message, then are thrown again so that the loader sees the load as failed.
std::vector<Product> CommandeRestaurantScreen::_montrer(ProduitsLus lus) {
    try {
        // Turns the carried text back into an exception, so there is one error path.
        if (lus.erreur) throw std::runtime_error(lus.erreur->toStdString());
        _vm->_charger(lus.companyId, std::move(lus.products));
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        throw;
    }
    // Done on the first successful load only, so a later one cannot overwrite a name the waiter
    // has typed.
    if (!_clientFilled) {
        _clientFilled = true;
        _client->setText(_vm->clientCharge());
    }
    // Must follow _charger: both models read the view model, and the lines model takes its count
    // here.
    _productsModel->reset();
    _linesModel->reset();
    return _vm->products();
}

// Names the product whose change is about to be drawn. The tap handlers set it just before calling
// the view model and clear it just after, so a change from elsewhere finds it empty and gets the
// full repaint.
void CommandeRestaurantScreen::_touch(std::optional<int64_t> cle) { _touched = cle; }

// An out-of-range row is ignored. The key is set for the length of _addToCart, so a change
// signalled during the call can be narrowed to this product.
void CommandeRestaurantScreen::tapProduct(int row) {
    if (row < 0 || row >= _productsModel->rowCount()) return;
    const Product& p = _productsModel->at(row);
    _touch(restaurant::cleProduit(p));
    _vm->_addToCart(p);
    _touch(std::nullopt);
}

void CommandeRestaurantScreen::tapLineAdd(int row) {
    if (row < 0 || row >= _linesModel->rowCount()) return;
    // Copied out before the call, so nothing refers to the line while the cart is changing.
    const int64_t cle = _linesModel->at(row).cle;
    _touch(cle);
    _vm->ajouterUn(cle);
    _touch(std::nullopt);
}

// Works by key like tapLineAdd. If the line disappears, the counts differ and _onChanged resets
// the lines model despite the touched key.
void CommandeRestaurantScreen::tapLineRemove(int row) {
    if (row < 0 || row >= _linesModel->rowCount()) return;
    const int64_t cle = _linesModel->at(row).cle;
    _touch(cle);
    _vm->_decrementCart(cle);
    _touch(std::nullopt);
}

// Opens a sheet holding the current note and returns it, or null for a row that does not exist.
// The line is copied, and the save uses its key instead of its row, because rows can shift while
// the sheet is open.
RecordFormSheet* CommandeRestaurantScreen::_editNotes(int row) {
    if (row < 0 || row >= _linesModel->rowCount()) return nullptr;
    const LigneCommande line = _linesModel->at(row);
    const int64_t cle = line.cle;
    return RecordFormSheet::open(
        this,
        {.title = QStringLiteral("Note pour ") + line.nom, .objectName = QStringLiteral("notesDialog"),
         .saveLabel = QStringLiteral("Enregistrer"), .heightFraction = 0.5, .cancelLabel = QStringLiteral("Annuler")},
        {{.key = QStringLiteral("notes"), .label = QStringLiteral("Note"), .kind = RecordField::Kind::MultiLine,
          .hint = QStringLiteral("Ex: sans oignon, bien cuit..."), .asTyped = true}},
        Json{{"notes", toStd(line.notes)}}, [this, cle](Json v) -> QCoro::Task<FormErrors> {
            // Anything but a string is stored as an empty note.
            _vm->setNotes(cle, v["notes"].is_string() ? toQString(v["notes"].get<std::string>()) : QString());
            // The outer lambda is a plain function that returns a task, so its captures are used
            // before any coroutine starts. The inner one captures nothing and returns no field
            // errors.
            return []() -> QCoro::Task<FormErrors> { co_return FormErrors{}; }();
        });
}

// On success the screen is popped with true as its result for whoever opened it. If the order was
// not sent, it stays open with the cart as it was shown.
void CommandeRestaurantScreen::_envoyerCommande() {
    run(_vm->_envoyerCommande(_client->text()), QString(), [this](bool sent) {
        if (!sent) return;
        if (Navigator* nav = Navigator::of(this)) nav->pop(QVariant(true));
    });
}

// Skipped during a load, when _montrer resets the models itself. Otherwise it chooses between a
// narrow and a wide repaint, then brings visibility, total and button up to date.
void CommandeRestaurantScreen::_onChanged() {
    if (_vm->loading()) return;
    const int count = int(_vm->lignes().size());
    // With four lines, raising one from 2 to 3 keeps the count at 4, so one tile and one line are
    // redrawn. Adding a fifth makes 5 against 4 and takes the other branch, which resets the lines
    // model.
    if (_touched && count == _linesModel->rowCount()) {
        const int tile = _vm->rangProduit(*_touched);
        // A line's product may not be in the catalogue, in which case the rank is negative and
        // there is no tile to redraw.
        if (tile >= 0) _productsView->update(_productsModel->index(tile));
        for (int i = 0; i < count; ++i)
            if (_vm->lignes()[size_t(i)].cle == *_touched) _linesView->update(_linesModel->index(i));
    } else {
        // Only the tiles on screen repaint: the cost is the same on 10,000 products.
        _productsView->viewport()->update();
        if (_linesModel->rowCount() != count) _linesModel->reset();
        else _linesView->viewport()->update();
    }
    const bool empty = _vm->lignes().empty();
    _emptyCart->setVisible(empty && _wide);
    _linesView->setVisible(!empty);
    // Narrow: the order shows once it has lines; wide: its pane always stands beside the products.
    _orderPane->setVisible(_wide || !empty);
    _total->setText(_vm->totalTexte());
    _send->setBusy(_vm->sending());
    // Disabled as well as marked busy, so a second click cannot send the order again while the
    // first is on its way.
    _send->setEnabled(!_vm->sending());
}

// Runs at construction and on each resize, but does its work only when the width crosses the
// desktop limit. _arranged is needed because _wide starts false, and a first narrow layout would
// otherwise look already done.
void CommandeRestaurantScreen::_arrange() {
    const bool wide = isKesoruDesktopWidth(width());
    if (_arranged && wide == _wide) return;
    _arranged = true;
    _wide = wide;
    auto* ocol = static_cast<QVBoxLayout*>(_orderPane->layout());
    // The client box may be in either layout; removing a widget from a layout that does not hold
    // it does nothing, so both are simply tried.
    _bodyLayout->removeWidget(_clientBox);
    ocol->removeWidget(_clientBox);
    _bodyLayout->removeWidget(_productsPane);
    _bodyLayout->removeWidget(_orderPane);
    if (wide) {
        _bodyLayout->setDirection(QBoxLayout::LeftToRight);
        ocol->insertWidget(0, _clientBox);
        // Stretch 3 to 2: a body 1000 px wide leaves 964 after margins and spacing, about 578 for
        // the products and 386 for the order.
        _bodyLayout->addWidget(_productsPane, 3);
        _bodyLayout->addWidget(_orderPane, 2);
        _linesView->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        _bodyLayout->setDirection(QBoxLayout::TopToBottom);
        // Outside the order pane here, because that pane is hidden while the cart is empty and
        // would hide the name field with it.
        _bodyLayout->addWidget(_clientBox);
        _bodyLayout->addWidget(_productsPane, 3);
        _bodyLayout->addWidget(_orderPane, 2);
        _linesView->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Which panes show depends on _wide, so visibility is worked out again after the switch.
    _onChanged();
    _applyTheme();
}

void CommandeRestaurantScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<Product>::resizeEvent(event);
    _arrange();
}

void CommandeRestaurantScreen::_applyTheme() {
    ModuleList<Product>::_applyTheme();
    // The base part is themed in any case; without a body there is nothing more to style.
    if (!_body) return;
    const bool dark = usesDarkPalette();
    const KesoruDesktopPalette pal(dark);
    // The style sheet does not reach what the delegates paint, so they are told the palette
    // directly. The casts rely on the constructor having installed exactly these two delegate
    // types.
    static_cast<TileDelegate*>(_productsView->itemDelegate())->dark = dark;
    static_cast<LineDelegate*>(_linesView->itemDelegate())->dark = dark;
    _body->setStyleSheet(QStringLiteral("#commandeBody QLabel { color: %1; } #commandeBody QListView { background: transparent; }"
                                        "")
                             .arg(styleColor(pal.text())));
    _client->setStyleSheet(styles::fieldEditor(dark));
    _send->setStyleSheet(styles::primaryButton());
    // Setting dark on a delegate triggers no redraw by itself.
    _productsView->viewport()->update();
    _linesView->viewport()->update();
}

} // namespace kesoru
