/*
 * Runs the product catalogue page: a searchable card list, bulk deletion, the product form and its
 * photo operations. The shared ProductProvider holds the products together with the filter, sort
 * and category; user actions change the provider, its changed signal triggers _refresh(), and
 * _refresh() brings the model, pages, counters and chips in line. Cards are painted by a delegate
 * that reads the product through the model, and its rectangles also serve the hit tests. Longer
 * work runs as coroutines whose callbacks look again at the dialog and the busy flags, since both
 * can change while a task is waiting.
 */
#include "screens/catalogue/products_screen.h"

#include "screens/catalogue/catalogue_list_parts.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/catalogue/product_form_dialog.h"
#include "screens/catalogue/stock_alerts_screen.h"
#include "screens/sector/barcode_scan_screen.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/product_image_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/catalogue.h"
#include "viewmodels/product_photo.h"
#include "widgets/bottom_sheet.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QDateTime>
#include <QDir>

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <array>
#include <cmath>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

QColor grey() { return toneColors(StatusTone::Neutral, false).text; }
QColor hue(AccentHue h) { return accentHue(h, false); }

// Distances in pixels: kGap separates the tiles of the grid, kMaxTile is the widest a tile may get
// before another column is added, and kNarrowRow is the height of a row without sync marks.
constexpr int kGap = 16;
constexpr int kMaxTile = 300;
constexpr int kNarrowRow = 96;

const QString kOfflineSentence = QStringLiteral(
    "Mode hors ligne - vos ajouts/modifications sont enregistrés localement et seront synchronisés automatiquement "
    "au retour de la connexion");

// One picker for the whole program, created empty on first use. As long as it is empty, the upload
// falls back on platformPhoto().
PhotoPicker& photoPicker() {
    static PhotoPicker picker;
    return picker;
}

// One still from the default camera, written as a file; none when it fails.
QCoro::Task<std::optional<QString>> captureStillPhoto(QWidget* caller) {
    // These objects live in the coroutine's frame, so they survive every co_await below and are
    // destroyed, which also releases the camera, on each way out.
    QCamera camera;
    QMediaCaptureSession session;
    QImageCapture capture;
    session.setCamera(&camera);
    session.setImageCapture(&capture);
    camera.start();
    // The milliseconds in the name keep successive captures from overwriting each other in the
    // temporary folder.
    const QString path = QDir::temp().filePath(QStringLiteral("kesoru_camera_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch()));
    // The loop waits for done, while ok tells a saved file from an error. If the wait runs out,
    // both are still false and the result is no photo.
    struct Result {
        bool done = false;
        bool ok = false;
    };
    auto result = std::make_shared<Result>();
    QObject::connect(&capture, &QImageCapture::imageSaved, &capture, [result](int, const QString&) {
        result->done = true;
        result->ok = true;
    });
    QObject::connect(&capture, &QImageCapture::errorOccurred, &capture, [result](int, QImageCapture::Error, const QString&) {
        result->done = true;
    });
    // The camera needs a moment before its first still.
    for (int i = 0; i < 50 && !capture.isReadyForCapture(); ++i) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(100));
        co_await pause;
    }
    if (!capture.isReadyForCapture()) {
        SnackBar::warning(caller, QStringLiteral("Caméra indisponible"));
        co_return std::nullopt;
    }
    capture.captureToFile(path);
    // Waits at most 100 x 100 ms = 10 s for one of the two signals, and leaves at the first check
    // after either arrives.
    for (int i = 0; i < 100 && !result->done; ++i) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(100));
        co_await pause;
    }
    camera.stop();
    if (!result->ok) co_return std::nullopt;
    co_return path;
}

// The gallery opens a file dialog, where an empty path means the user cancelled. The camera way
// first checks that a device exists, so its absence gets its own message instead of a 5 s wait.
QCoro::Task<std::optional<QString>> platformPhoto(QWidget* caller, PhotoSource source) {
    if (source == PhotoSource::gallery) {
        const QString path = QFileDialog::getOpenFileName(caller, QStringLiteral("Choisir dans la galerie"), QString(),
                                                          QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp)"));
        if (path.isEmpty()) co_return std::nullopt;
        co_return path;
    }
    if (QMediaDevices::videoInputs().isEmpty()) {
        SnackBar::warning(caller, QStringLiteral("Aucune caméra disponible"));
        co_return std::nullopt;
    }
    auto capture = captureStillPhoto(caller);
    co_return co_await capture;
}

QColor levelColor(StockLevel level) {
    switch (level) {
    case StockLevel::out: return toneSolid(StatusTone::Danger);
    case StockLevel::low: return toneSolid(StatusTone::Warning);
    case StockLevel::ok: return toneSolid(StatusTone::Success);
    }
    // Reached only by a value outside the enumeration, since the switch covers its cases without a
    // default.
    return toneSolid(StatusTone::Success);
}

QColor tagColor(ProductTagKind kind, bool dollars) {
    switch (kind) {
    case ProductTagKind::expired: return toneSolid(StatusTone::Danger);
    case ProductTagKind::expiringSoon: return toneSolid(StatusTone::Warning);
    case ProductTagKind::location: return hue(AccentHue::Teal);
    case ProductTagKind::wholesale: return dollars ? toneSolid(StatusTone::Info) : toneSolid(StatusTone::Success);
    case ProductTagKind::tva: return grey();
    }
    return grey();
}

QString tagIcon(ProductTagKind kind) {
    switch (kind) {
    case ProductTagKind::expired: return QStringLiteral("⛔");
    case ProductTagKind::expiringSoon: return QStringLiteral("⏰");
    case ProductTagKind::location: return QStringLiteral("📍");
    case ProductTagKind::wholesale: return QStringLiteral("📦");
    case ProductTagKind::tva: return QStringLiteral("%");
    }
    return {};
}

// An unknown nature gets the product glyph, as an ordinary product does.
QString natureGlyph(const QString& nature) {
    if (nature == QStringLiteral("service")) return QStringLiteral("🔧");
    if (nature == QStringLiteral("consommable")) return QStringLiteral("🧪");
    return QStringLiteral("📦");
}

// Products are gold on the wide layout and blue-toned on the narrow one; services and consumables
// keep one colour on both.
QColor natureColor(const QString& nature, bool wide) {
    if (nature == QStringLiteral("service")) return hue(AccentHue::Purple);
    if (nature == QStringLiteral("consommable")) return hue(AccentHue::Pink);
    return wide ? hue(AccentHue::Gold) : toneSolid(StatusTone::Info);
}

// A rounded chip of text in its colour over a light tint of it; returns its width.
int drawChip(QPainter* p, const QPoint& at, const QString& text, const QColor& color, const QFont& font) {
    const QFontMetrics fm(font);
    // The 14 extra pixels are 7 on each side: a text 40 wide gives a chip 54 wide. The callers
    // that align or fit chips compute the same width, so this number must change in all of them
    // together.
    const int w = fm.horizontalAdvance(text) + 14;
    const QRect r(at.x(), at.y(), w, fm.height() + 6);
    QColor tint = color;
    tint.setAlphaF(0.14);
    p->setPen(Qt::NoPen);
    p->setBrush(tint);
    p->drawRoundedRect(r, 8, 8);
    p->setPen(color);
    p->setFont(font);
    p->drawText(r, Qt::AlignCenter, text);
    return w;
}

// What the database has been through so far: this connection's changes and the commits of others.
// Equal stamps mean nothing was written in between.
std::array<int64_t, 3> writeStamp() {
    // The stamp joins three values. The connection handle marks a reopened database, whose change
    // count starts again from zero; the total change count covers writes through this connection;
    // data_version moves when another connection commits, which the change count does not see.
    SQLite::Database& db = DatabaseService::instance().database();
    SQLite::Statement version(db, "PRAGMA data_version");
    version.executeStep();
    return {int64_t(reinterpret_cast<intptr_t>(db.getHandle())), int64_t(sqlite3_total_changes64(db.getHandle())),
            version.getColumn(0).getInt64()};
}

} // namespace

// Replaces the photo source for the whole program; an empty picker brings back platformPhoto().
void setPhotoPicker(PhotoPicker picker) { photoPicker() = std::move(picker); }

// ---- model -----------------------------------------------------------------------------------

ProductCardModel::ProductCardModel(ProductProvider& provider, QObject* parent)
    : QAbstractListModel(parent), _provider(provider) {
    refresh(true);
}

// Resets the model when the provider's list version has moved, or when the caller says that card
// heights may have changed. The second case matters because new sync marks alter a narrow card's
// height without touching the product list.
void ProductCardModel::refresh(bool sizesChanged) {
    // A change of the loading or syncing state alone leaves the cards as they are.
    if (!sizesChanged && _version == _provider.listVersion()) return;
    beginResetModel();
    _version = _provider.listVersion();
    // The row count is stored instead of asked for live, so the view sees a constant number of
    // rows between two resets even if the provider's list changes first.
    _rows = int(_provider.filteredProducts().size());
    endResetModel();
}

int ProductCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _rows; }

// The pointer leads into the provider's filtered list and is good only until that list changes;
// code that waits or opens a menu must copy the product. A row is checked against both the stored
// count and the current size, as the list may have shrunk before the next refresh(), and null is
// returned when it is out of either.
const Product* ProductCardModel::product(int row) const {
    const auto& list = _provider.filteredProducts();
    if (row < 0 || row >= _rows || size_t(row) >= list.size()) return nullptr;
    return &list[size_t(row)];
}

QVariant ProductCardModel::data(const QModelIndex& index, int role) const {
    const Product* p = product(index.row());
    if (!p) return {};
    if (role == Qt::DisplayRole) return p->name;
    // A product without a local id gives 0 here.
    if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(p->id.value_or(0));
    return {};
}

// ---- delegate --------------------------------------------------------------------------------

void ProductCardDelegate::setWide(bool wide, std::optional<KesoruDesktopPalette> palette, QSize tile) {
    _wide = wide;
    _palette = palette;
    _tile = tile;
}

// Stores the pointer, not a copy of the set: the owner must keep the set alive, and a changed
// selection needs only a repaint of the viewport.
void ProductCardDelegate::setBulk(bool bulk, const std::set<int64_t>* selection) {
    _bulk = bulk;
    _selection = selection;
}

// In the grid the hint is the tile plus one gap each way, the same value that _layoutCards() gives
// to setGridSize().
QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (_wide) return _tile + QSize(kGap, kGap);
    // A narrow card grows by its marks; a tile of the grid shows them in place of its tags.
    const Product* product = static_cast<const ProductCardModel*>(index.model())->product(index.row());
    // Without marks or without a product, the row keeps its basic height.
    if (!_marks || !product) return _tile;
    return _tile + QSize(0, syncMarksHeight(_marks->refusalOf(product->id), _marks->conflictOf(product->id)));
}

// Turns a view cell into the visible card; painting and hit tests both use it, so what is drawn
// and what reacts stay the same. A narrow cell of 400 x 96 at the origin gives a card at (12, 4)
// of 376 x 88, while a tile leaves its gap to the right and below.
QRect ProductCardDelegate::cardRect(const QRect& cell) const {
    if (_wide) return QRect(cell.topLeft(), _tile);
    return cell.adjusted(12, 4, -12, -4);
}

// The square of the "⋮" button, used both to draw it and to recognise a tap on it. On a narrow
// card it is centred on the card's body, so its height follows _narrowBody().
QRect ProductCardDelegate::menuRect(const QRect& cell) const {
    const QRect card = cardRect(cell);
    if (_wide) return QRect(card.right() - 36, card.top() + 10, 28, 28);
    return QRect(card.right() - 34, _narrowBody(card).center().y() - 14, 28, 28);
}

// Draws one card in two steps: a common background with shadow, selection tint and border, then
// either the narrow row or the grid tile. The small lambdas hold the pieces both layouts share.
// The painter is shared by all rows, so its state is saved at the start and restored at the end;
// an early return added between the two would leave it altered for the next card.
void ProductCardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ProductCardModel*>(index.model());
    const Product* product = model->product(index.row());
    if (!product) return;
    const ProductCardView v = productCardView(*product);
    const std::optional<QString> refusal = _marks ? _marks->refusalOf(product->id) : std::nullopt;
    const std::optional<QString> conflict = _marks ? _marks->conflictOf(product->id) : std::nullopt;
    const bool dark = _palette && _palette->dark();
    // A product without a local id cannot appear selected, because the selection holds ids.
    const bool selected = _bulk && _selection && product->id && _selection->count(*product->id);
    const QColor selColor = _wide ? hue(AccentHue::Gold) : toneSolid(StatusTone::Info);
    const QColor cardColor = _palette ? _palette->card() : QColor(Qt::white);
    const QColor text = _palette ? _palette->text() : pageText(false);
    const QColor muted = _palette ? _palette->mutedText() : grey();
    const QColor border = KesoruDesktopPalette(dark).border();

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    if (_wide && _palette && !_palette->dark()) {
        p->setPen(Qt::NoPen);
        p->setBrush(_palette->cardShadow());
        p->drawRoundedRect(card.translated(0, 3), 14, 14);
    }
    QColor fill = cardColor;
    // The tint is only 10 % opaque. The card is therefore filled with its normal colour first,
    // otherwise the page behind would show through a selected card.
    if (selected) {
        QColor tint = selColor;
        tint.setAlphaF(0.10);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(card, 14, 14);
        fill = tint;
    }
    p->setPen(QPen(selected ? selColor : border, selected ? 1.5 : 1));
    p->setBrush(fill);
    // Shifting by half a pixel puts a pen of width 1 on whole pixels, which keeps the border sharp
    // under antialiasing.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    const QFont nameFont = kesoruFont(15, QFont::DemiBold);
    const QFont subFont = kesoruFont(12);
    const QFont tagFont = kesoruFont(11);
    const QFont priceFont = kesoruFont(15, QFont::Bold);
    const QFont chipFont = kesoruFont(11, QFont::DemiBold);

    auto drawCheck = [&](const QRect& r) {
        p->setPen(QPen(selected ? selColor : muted, 1.5));
        p->setBrush(selected ? selColor : Qt::transparent);
        p->drawRoundedRect(r, 4, 4);
        if (selected) {
            p->setPen(QPen(Qt::white, 2));
            p->drawLine(r.left() + 4, r.center().y(), r.center().x() - 1, r.bottom() - 4);
            p->drawLine(r.center().x() - 1, r.bottom() - 4, r.right() - 3, r.top() + 4);
        }
    };
    auto drawIcon = [&](const QRect& r) {
        QColor tint = natureColor(v.nature, _wide);
        tint.setAlphaF(0.15);
        p->setPen(Qt::NoPen);
        p->setBrush(tint);
        p->drawRoundedRect(r, 10, 10);
        p->setPen(natureColor(v.nature, _wide));
        p->setFont(kesoruFont(r.height() / 2));
        p->drawText(r, Qt::AlignCenter, natureGlyph(v.nature));
    };
    auto drawMenu = [&](const QRect& r) {
        p->setPen(muted);
        p->setFont(kesoruFont(18, QFont::Bold));
        p->drawText(r, Qt::AlignCenter, QStringLiteral("⋮"));
    };
    auto drawPending = [&](const QPoint& at) {
        p->setPen(toneSolid(StatusTone::Warning));
        p->setFont(kesoruFont(14, QFont::Bold));
        p->drawText(QRect(at, QSize(18, 18)), Qt::AlignCenter, QStringLiteral("⟳"));
    };
    // Draws tags from left to right and stops at the first one that would pass the right limit, so
    // later and shorter tags are dropped too. The width is computed as in drawChip(), before
    // anything is drawn.
    auto drawTags = [&](int x, int y, int right) {
        for (const ProductTag& t : v.tags) {
            const QString label = tagIcon(t.kind) + QLatin1Char(' ') + t.text;
            const int w = QFontMetrics(tagFont).horizontalAdvance(label) + 14;
            if (x + w > right) break;
            x += drawChip(p, QPoint(x, y), label, tagColor(t.kind, v.dollars), tagFont) + 6;
        }
    };
    // On the wide layout the price takes the accent colour; on the narrow one the colour tells
    // dollars from the other currency.
    const QColor priceColor = _wide ? (_palette ? _palette->accent() : hue(AccentHue::Gold)) : (v.dollars ? toneSolid(StatusTone::Info) : toneSolid(StatusTone::Success));

    if (!_wide) {
        const QRect body = _narrowBody(card);
        int x = card.left() + 12;
        if (_bulk) {
            drawCheck(QRect(x, body.center().y() - 10, 20, 20));
            x += 30;
        }
        drawIcon(QRect(x, body.center().y() - 22, 44, 44));
        x += 56;
        const int rightBlock = 130;
        // The text ends where the price block of 130 begins. On a card from x = 12 to 387, the
        // text starts at 24 + 56 = 80 and ends at 387 - 42 - 130 = 215, so 135 remain. In bulk
        // mode the check box takes 30 on the left and the absent menu gives 30 back on the right:
        // 110 to 245, again 135.
        const int right = card.right() - (_bulk ? 12 : 42) - rightBlock;
        int y = card.top() + 10;
        p->setFont(nameFont);
        p->setPen(text);
        const QFontMetrics nfm(nameFont);
        // The 22 pixels are kept for the pending sign, 18 wide with a gap of 4, so it still fits
        // behind a shortened name.
        const int nameWidth = right - x - (v.pending ? 22 : 0);
        const QString name = nfm.elidedText(v.name, Qt::ElideRight, std::max(20, nameWidth));
        p->drawText(QRect(x, y, nameWidth, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (v.pending) drawPending(QPoint(x + nfm.horizontalAdvance(name) + 4, y + 1));
        y += nfm.height() + 2;
        // Without a sub-line y does not advance, and the tags move up directly under the name.
        if (!v.subLine.isEmpty()) {
            p->setFont(subFont);
            p->setPen(muted);
            const QFontMetrics sfm(subFont);
            p->drawText(QRect(x, y, right - x, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        sfm.elidedText(v.subLine, Qt::ElideRight, right - x));
            y += sfm.height() + 3;
        }
        drawTags(x, y, right);
        const QRect priceBox(card.right() - (_bulk ? 12 : 42) - rightBlock, card.top() + 12, rightBlock, 24);
        p->setFont(priceFont);
        p->setPen(priceColor);
        p->drawText(priceBox, Qt::AlignRight | Qt::AlignVCenter, v.price);
        if (v.stock) {
            // Computes the chip's width in advance to align its right edge with the price above.
            // The + 1 is needed because QRect::right() is the last pixel inside the rectangle.
            const int w = QFontMetrics(chipFont).horizontalAdvance(*v.stock) + 14;
            drawChip(p, QPoint(priceBox.right() - w + 1, priceBox.bottom() + 8), *v.stock, levelColor(v.level), chipFont);
        }
        if (!_bulk) drawMenu(menuRect(option.rect));
        // The marks go at the bottom of the body, into the extra height that sizeHint() added for
        // them. With neither a refusal nor a conflict the row has no such extra height.
        paintSyncMarks(*p, QRectF(card.left() + 12, body.bottom() - 2, card.width() - 24, syncMarksHeight(refusal, conflict)),
                       refusal, conflict, dark);
    } else {
        const int pad = 14;
        int x = card.left() + pad;
        int y = card.top() + pad;
        if (_bulk) {
            drawCheck(QRect(x, y + 10, 20, 20));
            x += 30;
        }
        drawIcon(QRect(x, y, 40, 40));
        if (v.pending) drawPending(QPoint(x + 48, y + 11));
        if (!_bulk) drawMenu(menuRect(option.rect));
        y += 52;
        const int inner = card.width() - 2 * pad;
        p->setFont(nameFont);
        p->setPen(text);
        const QFontMetrics nfm(nameFont);
        p->drawText(QRect(card.left() + pad, y, inner, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    nfm.elidedText(v.name, Qt::ElideRight, inner));
        y += nfm.height() + 4;
        if (!v.subLine.isEmpty()) {
            p->setFont(subFont);
            p->setPen(muted);
            const QFontMetrics sfm(subFont);
            p->drawText(QRect(card.left() + pad, y, inner, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        sfm.elidedText(v.subLine, Qt::ElideRight, inner));
            y += sfm.height() + 6;
        }
        // A tile has a fixed size, so the marks take the place of the tags instead of adding
        // height.
        if (refusal || conflict)
            paintSyncMarks(*p, QRectF(card.left() + pad, y - 6, inner, syncMarksHeight(refusal, conflict)), refusal, conflict, dark);
        else
            drawTags(card.left() + pad, y, card.right() - pad);
        // The price line is measured from the card's bottom, not from the text above, so prices
        // stand at the same height in all tiles of a row, with or without a sub-line.
        const int bottom = card.bottom() - pad - 26;
        p->setPen(QPen(border, 1));
        p->drawLine(card.left() + pad, bottom - 10, card.right() - pad, bottom - 10);
        p->setFont(priceFont);
        p->setPen(priceColor);
        p->drawText(QRect(card.left() + pad, bottom, inner, 26), Qt::AlignLeft | Qt::AlignVCenter, v.price);
        if (v.stock) {
            const int w = QFontMetrics(chipFont).horizontalAdvance(*v.stock) + 14;
            drawChip(p, QPoint(card.right() - pad - w, bottom + 2), *v.stock, levelColor(v.level), chipFont);
        }
    }
    p->restore();
}

// ---- list ------------------------------------------------------------------------------------

ProductCardList::ProductCardList(ProductCardModel* model, QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("productList"));
    setModel(model);
    _delegate = new ProductCardDelegate(this);
    setItemDelegate(_delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Has the view receive mouse moves even while no button is pressed.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// A palette changes colours through the delegate, and _layoutCards() is what passes it on, so the
// layout runs again here.
void ProductCardList::setPalette(std::optional<KesoruDesktopPalette> palette) {
    _palette = palette;
    _layoutCards();
}

void ProductCardList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    _layoutCards();
}

// Chooses between the tile grid and the single column from the list's own width, and gives the
// delegate and the view matching sizes. It must run after every change of width or palette,
// because the delegate only knows what it was last told here.
void ProductCardList::_layoutCards() {
    const int w = width();
    const bool grid = isKesoruDesktopWidth(w);
    _grid = grid;
    // The grid always shows its scroll bar. One that came and went with the number of rows would
    // change the viewport width from which the columns are computed.
    setVerticalScrollBarPolicy(grid ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    const int avail = viewport()->width() - kGap;
    if (grid) {
        // Rounding up keeps a tile from growing past kMaxTile. With a viewport 1000 wide, avail is
        // 984: 1000 / 316 = 3.16 gives 4 columns, each (984 - 48) / 4 = 234 wide and 234 / 0.92 =
        // 254 high. The floor of 160 applies only when the space is very small.
        const int cols = std::max(1, int(std::ceil(double(avail + kGap) / double(kMaxTile + kGap))));
        const int tileW = std::max(160, (avail - kGap * (cols - 1)) / cols);
        const QSize tile(tileW, int(tileW / 0.92));
        _delegate->setWide(true, _palette, tile);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setGridSize(tile + QSize(kGap, kGap));
        setViewportMargins(kGap, kGap, 0, 0);
    } else {
        // The narrow list gets no palette, so the delegate paints with its light default colours
        // there.
        _delegate->setWide(false, std::nullopt, QSize(std::max(200, viewport()->width()), kNarrowRow));
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        // An empty size switches the fixed grid off, which returns the row heights to the
        // delegate's size hint.
        setGridSize(QSize());
        setViewportMargins(0, 6, 0, 0);
    }
    doItemsLayout();
}

// visualRect() answers in viewport coordinates; the shift by the viewport's position turns them
// into coordinates of the list itself. A row that does not exist gives an empty rectangle.
QRect ProductCardList::cardRectOf(int row) const {
    const QRect cell = visualRect(model()->index(row, 0));
    if (cell.isEmpty()) return {};
    return _delegate->cardRect(cell).translated(viewport()->pos());
}

QRect ProductCardList::menuRectOf(int row) const {
    const QRect cell = visualRect(model()->index(row, 0));
    if (cell.isEmpty()) return {};
    return _delegate->menuRect(cell).translated(viewport()->pos());
}

// Turns a left click into one of two signals. The position is in viewport coordinates, as
// indexAt() and visualRect() expect.
void ProductCardList::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    const QRect cell = visualRect(index);
    // A cell is larger than its card, so a click in the gap between cards does nothing.
    if (!_delegate->cardRect(cell).contains(pos)) return;
    // The menu square lies inside the card and has to be tested first, or a tap on "⋮" would also
    // count as a tap on the card. Its position is sent in global coordinates, ready for a popup.
    if (_delegate->menuRect(cell).contains(pos)) emit menuTapped(index.row(), viewport()->mapToGlobal(pos));
    else emit cardTapped(index.row());
}

// ---- screen ----------------------------------------------------------------------------------

ProductsScreen::ProductsScreen(QWidget* parent) : KesoruScreen(parent), _provider(ProductProvider::instance()) {
    setObjectName(QStringLiteral("productsScreen"));
    // The open form's photo row is busy from the press to the end of any verification.
    connect(&_photo, &ServerOperation::busyChanged, this, [this](bool busy) {
        if (_dialog) _dialog->setPhotoBusy(busy);
    });
    operation_notice::follow(this, &_photo);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _titleBar = catalogueTitleBar(*this, QStringLiteral("Produits"), [this] { syncFromWeb(); });
    _more = new QMenu(this);
    _more->addAction(QStringLiteral("Rapport des stocks"), this, [this] {
        if (auto* nav = Navigator::of(this)) (void)nav->push(new StockAlertsScreen, QStringLiteral("/stock_alerts"));
    });
    _more->addAction(QStringLiteral("Suppression multiple"), this, [this] { toggleBulkSelectMode(); });
    _more->addSeparator();
    _more->addAction(QStringLiteral("Réinitialisation complète"), this, [this] { fullResetAndSync(); });
    _more->addAction(QStringLiteral("Nettoyer les doublons"), this, [this] { cleanDuplicates(); });
    _moreButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus"), [this] {
        // Opens the menu at the lower left corner of its button.
        _more->popup(_moreButton->mapToGlobal(QPoint(0, _moreButton->height())));
    });
    _syncSpinner = addTitleSpinner(_titleBar);
    layout->addWidget(_titleBar);

    _bulkBar = new KesoruTitleBar(QStringLiteral("0 sélectionné(s)"), this);
    _bulkBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Fermer"), [this] { toggleBulkSelectMode(); });
    _bulkDelete = _bulkBar->addAction(KesoruIcon::Warning, QStringLiteral("Supprimer la sélection"), [this] { deleteSelected(); });
    _bulkBar->hide();
    layout->addWidget(_bulkBar);

    _banner = new OfflineBanner(kOfflineSentence, this);
    connect(_banner, &OfflineBanner::statusChanged, this, [this](bool) { _refreshEmptyState(); });
    layout->addWidget(_banner);

    _searchBar = _buildSearchBar();
    layout->addWidget(_searchBar);

    // The page order counts: isShowingSpinner() and _refresh() rely on the loading page being
    // index 0.
    _pages = new QStackedWidget(this);
    _pages->addWidget(catalogueLoadingPage());
    _model = new ProductCardModel(_provider, this);
    _list = new ProductCardList(_model, this);
    // The delegate keeps a pointer to _marks; reading the marks again is therefore enough, with no
    // need to hand them over a second time.
    _list->cardDelegate()->setMarks(&_marks);
    connect(_list, &ProductCardList::cardTapped, this, &ProductsScreen::_cardTapped);
    connect(_list, &ProductCardList::menuTapped, this, &ProductsScreen::_openCardMenu);
    _pages->addWidget(_list);
    _empty = _buildEmptyState();
    _pages->addWidget(_empty);
    layout->addWidget(_pages, 1);

    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("counterBar"));
    auto* bottomRow = new QHBoxLayout(_bottom);
    bottomRow->setContentsMargins(16, 10, 16, 10);
    _counter = new QLabel(_bottom);
    _counter->setObjectName(QStringLiteral("counter"));
    _pending = new QLabel(_bottom);
    _pending->setObjectName(QStringLiteral("pendingCounter"));
    _pending->setStyleSheet(styles::toneText(StatusTone::Warning, false, true));
    bottomRow->addWidget(_counter, 1);
    bottomRow->addWidget(_pending);
    layout->addWidget(_bottom);

    // The button floats above the page and belongs to no layout, so _placeFab() has to position it
    // after every resize.
    _fab = new QPushButton(QStringLiteral("+"), this);
    _fab->setObjectName(QStringLiteral("addProductButton"));
    _fab->setToolTip(QStringLiteral("Ajouter un produit"));
    _fab->setFixedSize(56, 56);
    _fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 28px; "
                                       "font-size: 26px; font-weight: bold; }")
                            .arg(styleColor(kesoruBrandBlue())));
    connect(_fab, &QPushButton::clicked, this, [this] { openNewProduct(); });

    connect(&_provider, &ProductProvider::changed, this, &ProductsScreen::_refresh);
    connect(&CategoryProvider::instance(), &CategoryProvider::changed, this, &ProductsScreen::_rebuildChips);
    _applyTheme();
    _refresh();
}

ProductsScreen::~ProductsScreen() = default;

QWidget* ProductsScreen::_buildSearchBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto* box = new QVBoxLayout(bar);
    box->setContentsMargins(16, 12, 16, 8);
    box->setSpacing(8);
    _search = new QLineEdit(bar);
    _search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    _search->setClearButtonEnabled(true);
    _search->addAction(kesoruIcon(KesoruIcon::Info, grey()), QLineEdit::LeadingPosition);
    _search->setMinimumHeight(40);
    // Each change of the text goes straight to the provider, whose changed signal brings the
    // result back through _refresh().
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _provider.search(text); });
    box->addWidget(_search);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* scroll = new QScrollArea(bar);
    scroll->setFixedHeight(40);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("chipBand"));
    _chipRow = new QHBoxLayout(band);
    _chipRow->setContentsMargins(0, 2, 0, 2);
    _chipRow->setSpacing(6);
    // The stretch stays the last item and keeps the chips to the left; _rebuildChips() inserts in
    // front of it.
    _chipRow->addStretch(1);
    scroll->setWidget(band);
    row->addWidget(scroll, 1);
    _sort = new QToolButton(bar);
    _sort->setText(QStringLiteral("⇅"));
    _sort->setPopupMode(QToolButton::InstantPopup);
    _sort->setFixedSize(36, 36);
    auto* sortMenu = new QMenu(_sort);
    for (ProductSort s : {ProductSort::nameAsc, ProductSort::stockAsc, ProductSort::stockDesc, ProductSort::priceAsc,
                          ProductSort::priceDesc}) {
        QAction* a = sortMenu->addAction(sortLabel(s), this, [this, s] { _provider.setSortBy(s); });
        a->setCheckable(true);
        a->setData(int(s));
    }
    // The check marks are set each time the menu opens, from the provider's current sort, so they
    // do not depend on which entry was clicked here last.
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        for (QAction* a : sortMenu->actions()) a->setChecked(a->data().toInt() == int(_provider.sortBy()));
    });
    _sort->setMenu(sortMenu);
    row->addWidget(_sort);
    box->addLayout(row);
    _rebuildChips();
    return bar;
}

// Replaces all category chips after a change of the categories. Deleting a button also removes it
// from the layout, which leaves only the stretch.
void ProductsScreen::_rebuildChips() {
    if (!_chipRow) return;
    for (QPushButton* c : _chips) delete c;
    _chips.clear();
    auto addChip = [this](const QString& label, std::optional<int64_t> id) {
        auto* chip = new QPushButton(label);
        chip->setCheckable(true);
        // An invalid value marks the "Tous" chip, whose category is empty; _styleChips() reads it
        // back the same way.
        chip->setProperty("categoryId", id ? QVariant::fromValue<qlonglong>(*id) : QVariant());
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, id] { _provider.filterByCategory(id); });
        // count() - 1 is the place just before the final stretch, so chips keep the order in which
        // they are added.
        _chipRow->insertWidget(_chipRow->count() - 1, chip);
        _chips.append(chip);
    };
    addChip(QStringLiteral("Tous"), std::nullopt);
    for (const Category& c : CategoryProvider::instance().categories()) addChip(c.name, c.id);
    // The new buttons carry no style yet. Without this reset, _styleChips() would see an unchanged
    // category and return early.
    _chipsStyledFor.reset();
    _styleChips();
}

// _chipsStyledFor has two levels of optional: the outer one is empty when the chips need styling
// in any case, the inner one is empty when "Tous" is the chosen category. Code that changes
// colours or buttons has to reset the outer one first.
void ProductsScreen::_styleChips() {
    const std::optional<int64_t> current = _provider.selectedCategoryId();
    // A keystroke or a load leaves the chosen chip as it was: nothing to restyle.
    if (_chipsStyledFor && *_chipsStyledFor == current) return;
    _chipsStyledFor = current;
    const bool wide = isDesktopLayout();
    const KesoruDesktopPalette pal = modulePalette();
    for (QPushButton* chip : _chips) {
        const QVariant v = chip->property("categoryId");
        const std::optional<int64_t> id = v.isValid() ? std::optional<int64_t>(v.toLongLong()) : std::nullopt;
        // Two empty optionals compare equal, so "Tous" is highlighted exactly when no category is
        // selected.
        const bool on = id == current;
        chip->setChecked(on);
        const QColor accent = wide ? hue(AccentHue::Gold) : toneSolid(StatusTone::Info);
        const QColor fg = on ? QColor(Qt::white) : (wide ? pal.text() : toneColors(StatusTone::Neutral, false).onTint);
        const QColor bg = on ? accent : (wide ? pal.card() : toneColors(StatusTone::Neutral, false).tint);
        // Colours are written with their alpha value, which a plain #rrggbb name would lose.
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                           "border-radius: 15px; padding: 4px 12px; }")
                                .arg(bg.name(QColor::HexArgb), fg.name(QColor::HexArgb), (on ? accent : pal.border()).name(QColor::HexArgb)));
    }
}

QWidget* ProductsScreen::_buildEmptyState() {
    const CatalogueEmptyPage e = catalogueEmptyPage(QStringLiteral("Ajouter un produit"), kesoruBrandBlue());
    e.page->setObjectName(QStringLiteral("emptyState"));
    e.icon->setText(QStringLiteral("📦"));
    _emptyTitle = e.title;
    _emptyText = e.text;
    _emptyText->setFont(kesoruFont(14));
    _emptySync = e.sync;
    connect(_emptySync, &QPushButton::clicked, this, [this] { syncFromWeb(); });
    connect(e.create, &QPushButton::clicked, this, [this] { openNewProduct(); });
    return e.page;
}

// Adapts the empty page to the connection: offline, the pull button is hidden because it could not
// succeed, and the text points to local creation instead.
void ProductsScreen::_refreshEmptyState() {
    const bool offline = _banner->isShowingOffline();
    _emptyTitle->setText(offline ? QStringLiteral("Mode hors ligne") : QStringLiteral("Aucun produit trouvé"));
    _emptyText->setText(offline ? QStringLiteral("Vous pouvez ajouter un produit hors ligne : il sera synchronisé "
                                                 "automatiquement au retour de la connexion")
                                : QStringLiteral("Synchronisez depuis le web ou créez un produit"));
    _emptySync->setVisible(!offline);
}

bool ProductsScreen::isShowingSpinner() const { return _pages->currentIndex() == 0; }
bool ProductsScreen::isLoading() const { return _provider.isLoading(); }
int ProductsScreen::rowCount() const { return _model->rowCount(); }

// The single place where the screen takes over the provider's state; it runs on each changed
// signal, so the costly parts are skipped when nothing relevant moved. The marks are read before
// the model is refreshed, because the reset makes the view ask for card heights that depend on
// them.
void ProductsScreen::_refresh() {
    // The marks change only with a write: a keystroke or a sort reads none of them again.
    bool marksRead = false;
    if (const std::array<int64_t, 3> stamp = writeStamp(); stamp != _marksStamp) {
        _marks.read();
        _marksStamp = stamp;
        marksRead = true;
    }
    // Passing marksRead forces a reset even if the list version is the same, since a new mark can
    // make a narrow card taller.
    _model->refresh(marksRead);
    // While loading, the spinner page hides the list even if older products are still there;
    // afterwards the empty page appears when the filtered list has no rows.
    if (_provider.isLoading()) _pages->setCurrentIndex(0);
    else _pages->setCurrentWidget(_provider.filteredProducts().empty() ? _empty : static_cast<QWidget*>(_list));
    _refreshEmptyState();
    const CatalogueCounter counter = catalogueCounter(_provider);
    _counter->setText(QStringLiteral("📦 ") + counter.total);
    _pending->setText(counter.pending ? QStringLiteral("⟳ ") + *counter.pending : QString());
    _pending->setVisible(counter.pending.has_value());
    _sort->setToolTip(QStringLiteral("Trier : ") + sortLabel(_provider.sortBy()));
    _syncSpinner->setVisible(_provider.isSyncing() && !_bulk);
    // The menu with reset, clean-up and bulk deletion is out of reach during a synchronisation.
    _moreButton->setVisible(!_provider.isSyncing());
    _styleChips();
}

// Reads the session first, because the role and the branch name are later passed to every form
// opened here; without a user, _isAdmin is false.
void ProductsScreen::_charger() {
    AuthService auth;
    const std::optional<User> user = auth.getCurrentUser();
    _isAdmin = user && user->isAdmin();
    _branchName = auth.getCurrentSuccursale().nom.value_or(QString());
    // The field starts empty: the shared list must not stay narrowed by a text it does not show.
    if (!_provider.searchQuery().isEmpty()) _provider.search(QString());
    CategoryProvider::instance().loadCategories();
    run(_provider.loadProductsOnWorker(), QString());
}

// Derives all colours from the current layout and palette. The chips are reset before being
// styled, as their early return compares the category and not the theme.
void ProductsScreen::_applyTheme() {
    const bool wide = isDesktopLayout();
    const KesoruDesktopPalette pal = modulePalette();
    const QColor page = wide ? pal.pageBackground() : KesoruDesktopPalette::mobilePageBackground();
    const QColor text = wide ? pal.text() : pageText(false);
    const QColor muted = wide ? pal.mutedText() : grey();
    const QColor surface = wide ? pal.card() : QColor(Qt::white);
    setStyleSheet(QStringLiteral("#productsScreen { background: %1; }").arg(page.name(QColor::HexArgb)));
    _searchBar->setStyleSheet(QStringLiteral("#searchBar { background: %1; } #chipBand { background: transparent; } "
                                             "QScrollArea { background: transparent; } "
                                             "QLineEdit { background: %2; color: %3; border: 1px solid %4; "
                                             "border-radius: 10px; padding: 0 10px; }")
                                  .arg(wide ? page.name(QColor::HexArgb) : styleColor(pal.card()), surface.name(QColor::HexArgb), text.name(QColor::HexArgb),
                                       pal.border().name(QColor::HexArgb)));
    _bottom->setStyleSheet(QStringLiteral("#counterBar { background: %1; } #counter { color: %2; }")
                               .arg(surface.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    _emptyTitle->setStyleSheet(QStringLiteral("color: %1;").arg(text.name(QColor::HexArgb)));
    _emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(muted.name(QColor::HexArgb)));
    _list->setPalette(wide ? std::optional<KesoruDesktopPalette>(pal) : std::nullopt);
    _chipsStyledFor.reset();
    _styleChips();
    update();
}

void ProductsScreen::resizeEvent(QResizeEvent* event) {
    // The old width is taken from the event, because the base class has already been resized when
    // isDesktopLayout() is asked below.
    const bool wasWide = isKesoruDesktopWidth(event->oldSize().width());
    KesoruScreen::resizeEvent(event);
    // The theme is applied again only when the width crosses the desktop limit, or on the first
    // resize, whose old size is -1 x -1.
    if (wasWide != isDesktopLayout() || event->oldSize().width() < 0) _applyTheme();
    _placeFab();
}

void ProductsScreen::_placeFab() {
    // Keeps the button 24 from the right edge and 16 above the counter bar. On a screen of 400 x
    // 800 with a bar 40 high, that is x = 400 - 56 - 24 = 320 and y = 800 - 40 - 56 - 16 = 688.
    _fab->move(width() - _fab->width() - 24, height() - _bottom->height() - _fab->height() - 16);
    _fab->raise();
    _fab->setVisible(!_bulk);
}

// ---- selection and deletion ------------------------------------------------------------------

void ProductsScreen::toggleBulkSelectMode() {
    _bulk = !_bulk;
    _selected.clear();
    _selectionOrder.clear();
    _showBulkBar();
}

// Brings both title bars, the delete button, the delegate and the floating button in line with
// _bulk, _selected and _deleting. Whoever changes one of these has to call it, because nothing
// else repaints the cards after a selection change: the model is not reset.
void ProductsScreen::_showBulkBar() {
    _titleBar->setVisible(!_bulk);
    _bulkBar->setVisible(_bulk);
    _bulkBar->setTitle(QStringLiteral("%1 sélectionné(s)").arg(_selectionOrder.size()));
    _bulkDelete->setEnabled(!_deleting && !_selectionOrder.empty());
    _list->cardDelegate()->setBulk(_bulk, &_selected);
    _list->viewport()->update();
    _placeFab();
}

// The set and the vector hold the same ids and must change together: the delegate looks ids up in
// the set, while the vector keeps the order of the taps for the deletion and gives the count.
// erase() returns 1 when the id was selected, which makes this a deselection.
void ProductsScreen::toggleSelected(int64_t id) {
    if (_selected.erase(id)) {
        std::erase(_selectionOrder, id);
    } else {
        _selected.insert(id);
        _selectionOrder.push_back(id);
    }
    _showBulkBar();
}

void ProductsScreen::_cardTapped(int row) {
    if (_deleting) return;
    const Product* p = _model->product(row);
    // A product without a local id can be neither selected nor edited from the list.
    if (!p || !p->id) return;
    if (_bulk) toggleSelected(*p->id);
    else editProduct(*p);
}

void ProductsScreen::_openCardMenu(int row, QPoint globalPos) {
    const Product* p = _model->product(row);
    if (!p || _bulk) return;
    // A copy is needed, since the menu's actions run later and the provider's list may have
    // changed by then, leaving the pointer invalid.
    const Product product = *p;
    // The menu of the previous card is removed here; deleting null the first time does nothing.
    delete _cardMenu;
    _cardMenu = new QMenu(this);
    _cardMenu->addAction(QStringLiteral("Modifier"), this, [this, product] { editProduct(product); });
    _cardMenu->addAction(QStringLiteral("Supprimer"), this, [this, product] { deleteProduct(product); });
    // The entries for settling a conflict appear only for a product in conflict on a screen that
    // may write. Once settled, the products are reloaded so that the mark and the values are read
    // again.
    if (product.id && _marks.conflictOf(product.id) && !isReadOnly()) {
        _cardMenu->addSeparator();
        addSettlementEntries(_cardMenu, this, _marks.table(), *product.id, [this] { run(_provider.reloadProducts(), QString()); });
    }
    _cardMenu->popup(globalPos);
}

namespace {
KesoruDialogContent deletionQuestion(const QString& title, const QString& what) {
    KesoruDialogContent c;
    c.title = title;
    c.text = QStringLiteral("Voulez-vous vraiment supprimer ") + what + QStringLiteral(" ?\n\n") + productInUseMessage();
    // The order fixes the answers: 0 is "Annuler" and 1 is "Supprimer". Both callers go on only
    // for 1, so any other way of leaving the question counts as a refusal.
    c.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    return c;
}
} // namespace

void ProductsScreen::deleteProduct(const Product& product) {
    if (!product.id || _deleting) return;
    // The id is copied because the reference may no longer be valid when the question is answered.
    const int64_t id = *product.id;
    const QString failure = QStringLiteral("Erreur lors de la suppression: ");
    run(KesoruDialog::ask(this, deletionQuestion(QStringLiteral("Supprimer le produit"), QLatin1Char('"') + product.name + QLatin1Char('"'))),
        failure, [this, id, failure](int answer) {
            // _deleting is tested again, as another deletion may have started while the question
            // was open.
            if (answer != 1 || _deleting) return;
            _deleting = true;
            run(_provider.deleteProduct(id), failure,
                [this](bool ok) {
                    if (ok) SnackBar::success(this, QStringLiteral("✅ Produit supprimé"), 2s);
                    else
                        SnackBar::error(this, QStringLiteral("❌ ") + (_provider.error().isEmpty()
                                                                         ? QStringLiteral("Erreur lors de la suppression")
                                                                         : _provider.error()));
                },
                [this] { _deleting = false; });
        });
}

void ProductsScreen::deleteSelected() {
    if (_selectionOrder.empty() || _deleting) return;
    const int n = int(_selectionOrder.size());
    // One product gives "1 produit"; from two on an s is added, as in "3 produits".
    const QString what = QString::number(n) + QStringLiteral(" produit") + (n >= 2 ? QStringLiteral("s") : QString());
    // The deletions go on once started, even if the screen closes meanwhile.
    auto removeAll = [](ProductProvider& provider, std::vector<int64_t> ids) -> QCoro::Task<DeletionSummary> {
        int deleted = 0;
        for (int64_t id : ids) {
            // The products are deleted one after the other, and a refusal does not stop the rest.
            // With 5 ids of which 3 succeed, the summary receives 3 deleted and 2 failed.
            auto removal = provider.deleteProduct(id);
            if (co_await removal) ++deleted;
        }
        co_return deletionSummary(deleted, int(ids.size()) - deleted);
    };
    const QString failure = QStringLiteral("Erreur lors de la suppression: ");
    run(KesoruDialog::ask(this, deletionQuestion(QStringLiteral("Supprimer les produits sélectionnés"), what)), failure,
        [this, removeAll, failure](int answer) {
            if (answer != 1 || _deleting) return;
            _deleting = true;
            // Called right after setting _deleting, so that the delete button is disabled while
            // the work runs.
            _showBulkBar();
            run(removeAll(_provider, _selectionOrder), failure,
                [this](DeletionSummary summary) {
                    // The flag is cleared before the bar is redrawn, because _showBulkBar() reads
                    // it to enable the delete button.
                    _deleting = false;
                    toggleBulkSelectMode();
                    if (summary.partial) SnackBar::warning(this, summary.text);
                    else SnackBar::success(this, summary.text);
                },
                [this] {
                    _deleting = false;
                    _showBulkBar();
                });
        });
}

// ---- pull and maintenance --------------------------------------------------------------------

void ProductsScreen::syncFromWeb() {
    syncCatalogueFromWeb(*this, _provider, QStringLiteral("⚠️ "), QStringLiteral("✅ Synchronisation depuis le web réussie"));
}

void ProductsScreen::fullResetAndSync() {
    const QString failure = QStringLiteral("❌ Erreur réinitialisation: ");
    // The connection is checked first, and its result goes to resetCatalogue(), whose outcome
    // decides between a warning, a success message and, for an empty text, no message.
    run(ConnectivityService::hasInternet(), failure, [this, failure](bool online) {
        // The screen cannot be used while the company's data is wiped and pulled again.
        auto* progress = new KesoruDialog(this, {.title = QStringLiteral("Réinitialisation"), .text = QStringLiteral("…"),
                                                 .buttons = {}, .dismissible = false});
        progress->setObjectName(QStringLiteral("resetProgress"));
        progress->open();
        run(resetCatalogue(_provider, online), failure,
            [this](CatalogueReset outcome) {
                const QString text = resetMessage(outcome);
                if (outcome == CatalogueReset::blocked) SnackBar::warning(this, text);
                else if (!text.isEmpty()) SnackBar::success(this, text);
            },
            [progress] {
                // Closing is left to this separate callback instead of the one that receives the
                // outcome, since the dialog has no buttons and the user cannot dismiss it. It was
                // created with new, so deleteLater() frees it after the close.
                progress->done(QDialog::Accepted);
                progress->deleteLater();
            });
    });
}

void ProductsScreen::cleanDuplicates() {
    // Runs directly, not as a task, and returns the number of removed rows that the message
    // reports.
    const int deleted = _provider.cleanDuplicateProducts();
    SnackBar::success(this, duplicatesMessage(deleted));
}

// ---- product form ----------------------------------------------------------------------------

void ProductsScreen::openNewProduct() { _showFormDialog(ProductForm{}); }

// The form is made from a copy of the product, so a later change of the list does not reach the
// open dialog.
void ProductsScreen::editProduct(const Product& product) { _showFormDialog(ProductForm::fromProduct(product)); }

// Opens one form at a time. _form keeps a second copy beside the dialog's own, because the photo
// operations need the current address even after the dialog is gone.
void ProductsScreen::_showFormDialog(ProductForm form) {
    if (_dialog) _dialog->close();
    _form = std::make_unique<ProductForm>(form);
    ProductFormDialog::Context context;
    context.isAdmin = _isAdmin;
    context.branchName = _branchName;
    context.categories = CategoryProvider::instance().categories();
    auto* dialog = new ProductFormDialog(this, std::move(form), std::move(context));
    // Takes 90 % of the window up to 500 x 650. A window of 1200 x 600 gives min(500, 1080) = 500
    // wide and min(650, 540) = 540 high.
    const int w = std::min(500, int(window()->width() * 0.9));
    dialog->resize(w, std::min(650, int(window()->height() * 0.9)));
    connect(dialog, &ProductFormDialog::confirmRequested, this, &ProductsScreen::_saveProduct);
    connect(dialog, &ProductFormDialog::scanRequested, this, &ProductsScreen::_scanBarcode);
    connect(dialog, &ProductFormDialog::expiryRequested, this, &ProductsScreen::_pickExpiry);
    connect(dialog, &ProductFormDialog::uploadRequested, this, &ProductsScreen::_pickAndUploadProductImage);
    connect(dialog, &ProductFormDialog::removePhotoRequested, this, &ProductsScreen::_deleteProductImage);
    _dialog = dialog;
    // A closed dialog is destroyed a little later, possibly after the next one has opened. The
    // comparison keeps the old dialog's signal from clearing the pointer to the new one.
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        if (_dialog == dialog) _dialog = nullptr;
    });
    // A photo operation belongs to the screen and can outlast the form that started it, so a newly
    // opened form takes over its busy state.
    dialog->setPhotoBusy(_photo.isBusy());
    dialog->open();
}

void ProductsScreen::_scanBarcode() {
    run(scanBarcodeSimple(this), QStringLiteral("Erreur scanner: "), [this](std::optional<QString> code) {
        // The form may have been closed during the scan, and an empty code leaves the field as it
        // is.
        if (code && !code->isEmpty() && _dialog) _dialog->setBarcode(*code);
    });
}

void ProductsScreen::_pickExpiry() {
    if (!_dialog) return;
    const DateTime now = Clock::now();
    const QDate first(now.year(), now.month(), now.day());
    const ProductForm f = _dialog->form();
    // Starts at the product's date if it has one, otherwise 365 days from today. The picker
    // accepts today up to 1825 days ahead, which is about five years.
    const QDate initial = f.expiryDate ? QDate(f.expiryDate->year(), f.expiryDate->month(), f.expiryDate->day())
                                       : first.addDays(365);
    run(DatePickerDialog::pick(_dialog, first, first.addDays(1825), initial), QStringLiteral("Erreur: "),
        [this](std::optional<QDate> date) {
            if (date && _dialog) _dialog->setExpiryDate(DateTime::local(date->year(), date->month(), date->day()));
        });
}

// Works in a fixed order: validate, find the company and branch, complete the barcode, close the
// form, then write. Everything needed from the dialog is read before it closes, and _saving blocks
// a second save until the first has ended.
void ProductsScreen::_saveProduct() {
    if (!_dialog || _saving) return;
    const ProductForm form = _dialog->form();
    const FormErrors errors = validateProductForm(form);
    // Called even without errors, so that messages from an earlier attempt disappear.
    _dialog->showErrors(errors);
    if (!errors.empty()) return;
    const SessionInfo session = AuthService::sessionInfo();
    if (!session.companyId) return;
    const std::optional<int64_t> branch = AuthService().getCurrentSuccursale().id;
    if (!branch) {
        SnackBar::error(this,
                        QStringLiteral("❌ Aucune succursale active. Choisissez une succursale avant de créer un produit."),
                        4s);
        return;
    }
    Product product = productFromForm(form, *session.companyId, *branch, Clock::now());
    // An empty barcode is filled in before saving, with the company's existing codes passed to the
    // generator. The flow below also depends on it: a new product has no id yet, and its row is
    // found again by barcode.
    if (!product.barcode || product.barcode->isEmpty()) {
        product.barcode = generateLocalBarcode(companyBarcodes(*session.companyId));
        _dialog->setBarcode(*product.barcode);
    }
    const bool edit = form.isEdit();
    _saving = true;
    _dialog->close();
    // Captures nothing; all it needs arrives as parameters, which stay in the coroutine's frame
    // while it waits, even after the surrounding function has returned.
    auto flow = [](ProductProvider* provider, Product product, bool edit,
                   std::optional<Product> opened) -> QCoro::Task<std::pair<bool, bool>> {
        auto probe = ConnectivityService::hasInternet();
        const bool online = co_await probe;
        // These values are copied before the product is moved into the provider, since its fields
        // can no longer be relied on afterwards.
        const std::optional<int64_t> id = product.id;
        const QString barcode = product.barcode.value_or(QString());
        const int64_t companyId = product.companyId;
        bool ok = false;
        if (edit) {
            auto update = provider->updateProduct(std::move(product), std::move(opened));
            ok = co_await update;
        } else {
            auto add = provider->addProduct(std::move(product));
            ok = co_await add;
        }
        // Only a row the server accepted is reported as synchronised.
        bool synced = false;
        // A local write can succeed while the server has not confirmed it. The stored row is
        // therefore read again, by id for an edit and by barcode for a new product, and counts as
        // synchronised only if isSynced is 1.
        if (ok && online) {
            const CatalogueStore store(DatabaseService::instance());
            const std::optional<Product> row =
                id ? store.getProduct(*id, companyId) : store.getProductByBarcode(barcode, companyId);
            synced = row && row->isSynced == 1;
        }
        co_return std::pair{ok, synced};
    };
    run(flow(&_provider, std::move(product), edit, form.opened), QStringLiteral("❌ "),
        [this, edit](std::pair<bool, bool> result) {
            if (!result.first) {
                SnackBar::error(this, QStringLiteral("❌ ") + (_provider.error().isEmpty() ? QStringLiteral("Erreur")
                                                                                          : _provider.error()));
                return;
            }
            const QString text = productSavedMessage(edit, result.second);
            // A product saved only locally gets the warning style, although the write itself
            // succeeded.
            if (result.second) SnackBar::success(this, text, 2s);
            else SnackBar::warning(this, text, 2s);
            _form = std::make_unique<ProductForm>();
        },
        [this] { _saving = false; });
}

// ---- photo -----------------------------------------------------------------------------------

void ProductsScreen::_pickAndUploadProductImage() {
    if (!_dialog || _photo.isBusy()) return;
    const ProductForm form = _dialog->form();
    // The server knows the product by its sync id, so a product that exists only locally cannot
    // receive a photo yet.
    if (!form.syncId || form.syncId->isEmpty() || !form.companyId) {
        SnackBar::warning(this,
                          QStringLiteral("Ce produit doit être synchronisé avant d'ajouter une photo - réessayez après "
                                         "synchronisation"),
                          4s);
        return;
    }
    bool ok = false;
    // The sync id is stored as text while the photo operation takes a number: "42" becomes 42, and
    // a text that is not a number ends the action.
    const int64_t serverId = form.syncId->toLongLong(&ok);
    if (!ok) return;
    const int64_t companyId = *form.companyId;
    auto* sheet = new BottomSheet(window());
    sheet->setTitle(QStringLiteral("Photo du produit"));
    auto* camera = new QPushButton(QStringLiteral("📷 Prendre une photo"));
    auto* gallery = new QPushButton(QStringLiteral("🖼️ Choisir dans la galerie"));
    for (QPushButton* b : {camera, gallery}) {
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 12px; border: none; font-size: 15px; }"));
        sheet->body()->addWidget(b);
    }
    // The numbers are this sheet's answers: 0 is the camera, 1 the gallery. A negative answer,
    // tested below, means that nothing was chosen.
    QObject::connect(camera, &QPushButton::clicked, sheet, [sheet] { sheet->finish(0); });
    QObject::connect(gallery, &QPushButton::clicked, sheet, [sheet] { sheet->finish(1); });
    sheet->open();
    const QString failure = QStringLiteral("Erreur réseau: ");
    run(sheet->answer(), failure, [this, companyId, serverId, failure](int choice) {
        if (choice < 0) return;
        const PhotoSource source = choice == 0 ? PhotoSource::camera : PhotoSource::gallery;
        PhotoPicker picker = photoPicker() ? photoPicker() : PhotoPicker(platformPhoto);
        run(picker(this, source), failure, [this, companyId, serverId, failure](std::optional<QString> picked) {
            // Tested again because another photo operation may have started while the picker was
            // open.
            if (!picked || _photo.isBusy()) return;
            const std::optional<QString> prepared = ProductImageService::prepareForUpload(*picked);
            if (!prepared) {
                SnackBar::error(this, QStringLiteral("Image illisible"));
                return;
            }
            // Taken from _form and not from the dialog, which may be closed by now;
            // _showPhotoResult() keeps this address up to date after each operation.
            const std::optional<QString> before = _form ? _form->imageUrl : std::nullopt;
            run(product_photo::envoyer(_photo, companyId, *prepared, serverId, before), failure,
                [this](OperationResult r) { _showPhotoResult(r); });
        });
    });
}

void ProductsScreen::_showPhotoResult(const OperationResult& result) {
    // When show() returns false, the address on screen and in _form stays as it was.
    if (!operation_notice::show(this, result, QString(), QStringLiteral("Erreur"))) return;
    // The address the server holds now (none after a removal).
    const std::optional<QString> address = product_photo::adresse(result);
    // Both copies are updated: _form for the next upload's previous address, and the dialog, if
    // still open, for the picture and its buttons.
    if (_form) _form->imageUrl = address;
    if (_dialog) _dialog->setPhoto(address);
    _refreshAfterPhoto();
}

// Follows the same rules as the upload: one photo operation at a time, and only for a product with
// a numeric server id and a company.
void ProductsScreen::_deleteProductImage() {
    if (!_dialog || _photo.isBusy()) return;
    const ProductForm form = _dialog->form();
    if (!form.syncId || !form.companyId) return;
    bool ok = false;
    const int64_t serverId = form.syncId->toLongLong(&ok);
    if (!ok) return;
    run(product_photo::supprimer(_photo, *form.companyId, serverId), QStringLiteral("Erreur réseau: "),
        [this](OperationResult r) { _showPhotoResult(r); });
}

void ProductsScreen::_refreshAfterPhoto() {
    // The new address reaches the local row through the products synchronisation; a failed one
    // is retried by the next synchronisation, so it is only logged.
    // The shared list reloads even if this screen closed meanwhile.
    auto sync = [](ProductProvider& provider) -> QCoro::Task<void> {
        try {
            auto pulling = SyncService::syncProductsOnly();
            (void)co_await pulling;
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur sync produits: ") + QString::fromUtf8(e.what()));
        }
        auto reload = provider.reloadProducts();
        co_await reload;
    };
    run(sync(_provider), QString());
}

} // namespace kesoru
