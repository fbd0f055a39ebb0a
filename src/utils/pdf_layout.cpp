/*
 * Builds PDF documents in memory from a column of blocks. Each block is measured when it is added
 * and stored as a height with a paint function; nothing is drawn until a render method walks the
 * list from the top and gives each function its box. Measuring uses the canvas's own writer as the
 * device, so the heights agree with what is drawn later. The render methods end in _finish, which
 * closes the canvas's buffer, so one canvas yields one document. A text cache can sit beside the
 * flow to reuse layouts between cells.
 */
#include "utils/pdf_layout.h"

#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace kesoru {

PdfCanvas::PdfCanvas() {
    _buffer.setBuffer(&_bytes);
    _buffer.open(QIODevice::WriteOnly);
    _writer = std::make_unique<QPdfWriter>(&_buffer);
    _writer->setResolution(72);
    _writer->setCreator(QStringLiteral("Kesoru Mobile"));
}

// Defined here because the header only forward-declares QPdfWriter, and the unique_ptr needs the
// full type to delete it.
PdfCanvas::~PdfCanvas() = default;

const QPaintDevice* PdfCanvas::device() const { return _writer.get(); }

namespace {

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    qreal height = 0;
};

// `kept`: the layout is to be drawn, so it keeps its shaped glyphs past endLayout() rather than
// shaping the text once more in draw().
Laid layOut(const QString& text, const QFont& font, qreal width, Qt::Alignment align, const QPaintDevice* device,
            bool kept = false) {
    Laid out;
    out.layout = std::make_unique<QTextLayout>(text, font, const_cast<QPaintDevice*>(device));
    out.layout->setCacheEnabled(kept);
    // Vertical alignment flags are dropped: lines are stacked from the top whatever the caller
    // passes.
    QTextOption option(align & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Line positions are relative to the layout's own origin, so the same layout can be drawn
        // at any point of a page.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    out.layout->endLayout();
    // An empty text counts as one line of its font, so an empty cell or paragraph still takes up
    // its room.
    if (text.isEmpty()) y = QFontMetricsF(font, const_cast<QPaintDevice*>(device)).height();
    out.height = y;
    return out;
}

} // namespace

PdfFlow::PdfFlow(PdfCanvas& canvas, qreal width) : _canvas(canvas), _width(width) {}

// Spacing above and below is already part of each block's height, so the plain sum is the length
// of the column.
qreal PdfFlow::height() const {
    qreal h = 0;
    for (const Block& b : _blocks) h += b.height;
    return h;
}

// The paint function runs later, during rendering, so it must own what it uses; the methods below
// capture their arguments by copy for that reason.
void PdfFlow::block(qreal height, Painter paint) { _blocks.push_back({height, std::move(paint)}); }

// The empty paint function marks a block that takes room but is skipped when drawing.
void PdfFlow::gap(qreal height) { block(height, {}); }

qreal PdfFlow::lineHeight(const QFont& font) const {
    return QFontMetricsF(font, const_cast<QPaintDevice*>(device())).height();
}

// Measures the text as a single unwrapped line, so the result can be wider than the column.
qreal PdfFlow::textWidth(const QString& text, const QFont& font) const {
    return QFontMetricsF(font, const_cast<QPaintDevice*>(device())).horizontalAdvance(text);
}

qreal PdfFlow::wrappedHeight(const QString& text, const QFont& font, qreal width) const {
    return layOut(text, font, width, Qt::AlignLeft, device()).height;
}

// Only the width and the top left corner of the box are used: text that needs more height runs on
// below it.
void PdfFlow::drawWrapped(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
                          Qt::Alignment align, const QColor& color) {
    Laid laid = layOut(text, font, box.width(), align, p.device(), true);
    p.setPen(color);
    laid.layout->draw(&p, box.topLeft());
}

PdfFlow::LaidText PdfFlow::layOutText(const QString& text, const QFont& font, qreal width, Qt::Alignment align) const {
    Laid laid = layOut(text, font, width, align, device(), true);
    return {std::shared_ptr<const QTextLayout>(std::move(laid.layout)), laid.height, device()};
}

// `source`, `font`, `width` and `align` must be those the text was laid out with. They are needed
// when the layout is absent or was made for another device, and the text is then laid out afresh.
void PdfFlow::drawLaid(QPainter& p, QPointF topLeft, const LaidText& text, const QString& source, const QFont& font,
                       qreal width, Qt::Alignment align, const QColor& color) {
    // A layout holds the metrics of the device it was made on.
    if (!text.layout || text.device != p.device()) {
        drawWrapped(p, QRectF(topLeft, QSizeF(width, text.height)), source, font, align, color);
        return;
    }
    p.setPen(color);
    text.layout->draw(&p, topLeft);
}

// The key holds the inputs that shape a layout. Colour is left out because it is set on the
// painter at drawing time, so cells in different colours share one entry.
struct PdfTextCache::Impl {
    struct Key {
        QString text;
        QFont font;
        qreal width;
        int align;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return qHashMulti(0, k.text, k.font, k.width, k.align);
        }
    };
    // Held by reference, so the flow must outlive the cache.
    const PdfFlow& flow;
    size_t capacity;
    std::unordered_map<Key, PdfFlow::LaidText, Hash> laid;
};

PdfTextCache::PdfTextCache(const PdfFlow& flow, size_t capacity)
    : _d(std::make_unique<Impl>(Impl{flow, capacity, {}})) {}

PdfTextCache::~PdfTextCache() = default;

size_t PdfTextCache::size() const { return _d->laid.size(); }

PdfFlow::LaidText PdfTextCache::get(const QString& text, const QFont& font, qreal width, Qt::Alignment align) {
    // layOut ignores vertical flags, so masking them here lets cells that differ only in those
    // share an entry.
    Impl::Key key{text, font, width, int(align & Qt::AlignHorizontal_Mask)};
    if (const auto it = _d->laid.find(key); it != _d->laid.end()) return it->second;
    PdfFlow::LaidText out = _d->flow.layOutText(text, font, width, align);
    // Nothing is evicted: the first `capacity` distinct texts keep their layouts. Later ones
    // return just their height and device, and drawLaid sees the empty layout and works from the
    // source text. The copy returned shares ownership of a stored layout, so it stays usable on
    // its own.
    if (_d->laid.size() < _d->capacity) _d->laid.emplace(std::move(key), out);
    else out.layout.reset(); // drawn from the text again
    return out;
}

void PdfFlow::text(const QString& text, const QFont& font, Qt::Alignment align, QColor color, qreal above,
                   qreal below) {
    // The height is fixed now, at the column's width; the render methods of this flow later pass a
    // box of that same width, so the lines break in the same places.
    const qreal h = wrappedHeight(text, font, _width);
    block(above + h + below, [=](QPainter& p, const QRectF& box) {
        drawWrapped(p, QRectF(box.left(), box.top() + above, box.width(), h), text, font, align, color);
    });
}

void PdfFlow::rule(qreal thickness, QColor color, qreal above, qreal below) {
    block(above + thickness + below, [=](QPainter& p, const QRectF& box) {
        p.fillRect(QRectF(box.left(), box.top() + above, box.width(), thickness), color);
    });
}

void PdfFlow::labelValue(const QString& label, const QString& value, const QFont& font, QColor color, qreal above,
                         qreal below) {
    // The value keeps its own width; a long label wraps in what is left.
    const qreal valueWidth = std::min(textWidth(value, font), _width);
    // With a column of 200 and a value 40 wide, the label gets 156 and the value 44, which leaves
    // a gap of 4. With a value 190 wide, the label still gets a third, 66.67, and the value wraps
    // in the remaining 133.33.
    const qreal labelWidth = std::max(_width - valueWidth - 4, _width / 3);
    // Either side may wrap, so the block is as tall as the taller one.
    const qreal h = std::max(wrappedHeight(label, font, labelWidth), wrappedHeight(value, font, _width - labelWidth));
    block(above + h + below, [=](QPainter& p, const QRectF& box) {
        const qreal top = box.top() + above;
        drawWrapped(p, QRectF(box.left(), top, labelWidth, h), label, font, Qt::AlignLeft, color);
        drawWrapped(p, QRectF(box.left() + labelWidth, top, box.width() - labelWidth, h), value, font, Qt::AlignRight,
                    color);
    });
}

void PdfFlow::image(const QImage& image, qreal boxHeight, qreal below) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return;
    // The smaller ratio keeps the proportions and fits both limits. A 400 x 100 image with a box
    // height of 60 in a column of 200 has ratios 0.6 and 0.5, so it is drawn 200 x 50 and the
    // block takes 50 plus `below`, not 60. A small image is enlarged in the same way.
    const qreal scale = std::min(boxHeight / image.height(), _width / image.width());
    const QSizeF size(image.width() * scale, image.height() * scale);
    block(size.height() + below, [=](QPainter& p, const QRectF& box) {
        const QRectF target(box.left() + (box.width() - size.width()) / 2, box.top(), size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
    });
}

void PdfFlow::runs(const QList<Run>& pieces, QColor color, qreal above, qreal below) {
    if (pieces.isEmpty()) return;
    QString all;
    QList<QTextLayout::FormatRange> formats;
    for (const Run& r : pieces) {
        QTextLayout::FormatRange range;
        // Ranges count UTF-16 units in the joined text and follow on without gaps: "Total: " then
        // "12" gives start 0, length 7 and start 7, length 2.
        range.start = int(all.size());
        range.length = int(r.text.size());
        range.format.setFont(r.font);
        formats.append(range);
        all += r.text;
    }
    const QFont base = pieces.first().font;
    const qreal width = _width;
    // Called once here to measure and once more when painting, on the painter's device. It
    // captures by value because the stored paint function outlives this call.
    auto make = [all, formats, base, width](const QPaintDevice* device, bool kept) {
        auto layout = std::make_unique<QTextLayout>(all, base, const_cast<QPaintDevice*>(device));
        layout->setCacheEnabled(kept);
        layout->setFormats(formats);
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout->createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();
        return std::make_pair(std::move(layout), y);
    };
    const qreal h = make(device(), false).second;
    block(above + h + below, [=](QPainter& p, const QRectF& box) {
        auto laid = make(p.device(), true);
        p.setPen(color);
        laid.first->draw(&p, QPointF(box.left(), box.top() + above));
    });
}

// Draws without any page break; a caller painting its own pages must see to the room itself.
void PdfFlow::paintAll(QPainter& painter, QPointF topLeft) const {
    qreal y = topLeft.y();
    for (const Block& b : _blocks) {
        if (b.paint) {
            // Saving and restoring keeps a block's pen and render hints from leaking into the next
            // one.
            painter.save();
            b.paint(painter, QRectF(topLeft.x(), y, _width, b.height));
            painter.restore();
        }
        y += b.height;
    }
}

QByteArray PdfFlow::renderSinglePage(QSizeF page, QMarginsF margins) {
    QPdfWriter& writer = *_canvas._writer;
    // The page layout is set before the painter begins, so that it applies to the first page. Its
    // own margins are zero, which puts the painter's origin at the corner of the sheet; the
    // margins asked for are added by translation.
    writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("Écriture du PDF impossible");
    const qreal available = page.height() - margins.top() - margins.bottom();
    const qreal h = height();
    painter.translate(margins.left(), margins.top());
    if (h > available && available > 0) {
        // Scaled about the column's centre, so the content stays centred on the page.
        const qreal s = available / h;
        // With a column 500 wide, a content height of 1000 and 800 available, s is 0.8 and the
        // shift is 50, so the content spans 50 to 450. The shift comes before the scale so that it
        // is counted in page points.
        painter.translate(_width * (1 - s) / 2, 0);
        painter.scale(s, s);
    }
    paintAll(painter, QPointF(0, 0));
    return _finish(painter);
}

QByteArray PdfFlow::renderPaged(QSizeF page, qreal margin) {
    QPdfWriter& writer = *_canvas._writer;
    writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("Écriture du PDF impossible");
    const qreal bottom = page.height() - margin;
    qreal y = margin;
    for (const Block& b : _blocks) {
        // The second test stops a block taller than the page from leaving an empty page before it:
        // at the top margin it is drawn where it is. With a page of 100, a margin of 10 and blocks
        // of 50, the first covers 10 to 60 and the second, which would reach 110, goes to a new
        // page.
        if (y + b.height > bottom && y > margin) {
            writer.newPage();
            y = margin;
        }
        if (b.paint) {
            painter.save();
            b.paint(painter, QRectF(margin, y, _width, b.height));
            painter.restore();
        }
        y += b.height;
    }
    return _finish(painter);
}

// `paint` works in points from the corner of the sheet and must leave the painter active, since
// _finish ends it.
QByteArray PdfFlow::renderWith(QSizeF page, const std::function<void(QPainter&, QPdfWriter&)>& paint) {
    QPdfWriter& writer = *_canvas._writer;
    writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("Écriture du PDF impossible");
    paint(painter, writer);
    return _finish(painter);
}

QByteArray PdfFlow::renderRoll(qreal pageWidth, qreal margin) {
    // Rounding up leaves the bottom limit at or below the end of the content, so renderPaged keeps
    // it on one page: content of 100.3 with margins of 8 needs 116.3 and gets 117.
    const qreal pageHeight = std::ceil(height() + 2 * margin);
    QByteArray pdf = renderPaged(QSizeF(pageWidth, pageHeight), margin);
    return withExactPageWidth(std::move(pdf), pageWidth);
}

// The painter must end before the buffer closes, because ending it writes the last parts of the
// PDF. The bytes are complete only after that.
QByteArray PdfFlow::_finish(QPainter& painter) {
    if (!painter.end()) throw std::runtime_error("Écriture du PDF impossible");
    _canvas._buffer.close();
    return _canvas._bytes;
}

QByteArray withExactPageWidth(QByteArray pdf, qreal width) {
    static const QRegularExpression box(QStringLiteral(R"(/MediaBox \[0 0 ([0-9]+\.[0-9]+) )"));
    // Six decimals, as in "164.409449" for the 58 mm roll; it replaces a written width of the same
    // ten characters, such as "164.000000".
    const QByteArray exact = QByteArray::number(width, 'f', 6);
    // Latin-1 maps each byte to one character, so a position found in this string is the same
    // position in the bytes.
    const QString latin = QString::fromLatin1(pdf);
    auto it = box.globalMatch(latin);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedLength(1) != exact.size()) continue; // never shift the offsets
        // The search runs over the untouched string while the bytes change; replacing equal
        // lengths keeps the later positions valid.
        pdf.replace(m.capturedStart(1), exact.size(), exact);
    }
    return pdf;
}

} // namespace kesoru
