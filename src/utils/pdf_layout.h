#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPdfWriter;
class QTextLayout;

namespace kesoru {

// Page sizes in points.
inline constexpr qreal kPointsPerMm = 72.0 / 25.4;
inline const QSizeF kA4Points{595.28, 841.89};
inline constexpr qreal kRoll58Width = 58 * kPointsPerMm; // 164.41
inline constexpr qreal kRoll80Width = 80 * kPointsPerMm; // 226.77

// One PDF being written: a writer on a memory buffer at 72 dots per inch, so that one unit of
// drawing is one point and text is measured on the device it is drawn on.
class PdfCanvas {
public:
    PdfCanvas();
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    const QPaintDevice* device() const;
    QPdfWriter& writer() { return *_writer; }

private:
    QBuffer _buffer;
    QByteArray _bytes;
    std::unique_ptr<QPdfWriter> _writer;
    friend class PdfFlow;
};

// A column of blocks of known height laid out over a printable width, then written on fixed
// pages (a block that does not fit goes to the next page) or on one page as tall as the
// content (roll paper).
class PdfFlow {
public:
    using Painter = std::function<void(QPainter&, const QRectF& box)>;

    PdfFlow(PdfCanvas& canvas, qreal width);

    qreal width() const { return _width; }
    qreal height() const;
    const QPaintDevice* device() const { return _canvas.device(); }

    void block(qreal height, Painter paint);
    void gap(qreal height);
    // Wrapped text (at words, or anywhere for a word wider than the line).
    void text(const QString& text, const QFont& font, Qt::Alignment align = Qt::AlignLeft,
              QColor color = Qt::black, qreal above = 0, qreal below = 0);
    void rule(qreal thickness = 0.5, QColor color = Qt::black, qreal above = 0, qreal below = 0);
    // The label at the left edge and the value at the right edge, on one line.
    void labelValue(const QString& label, const QString& value, const QFont& font, QColor color = Qt::black,
                    qreal above = 0.5, qreal below = 0.5);
    // The image scaled into a box `boxHeight` high and the full width, centred.
    void image(const QImage& image, qreal boxHeight, qreal below);

    // Pieces of text in their own fonts on one wrapped line, as one paragraph.
    struct Run {
        QString text;
        QFont font;
    };
    void runs(const QList<Run>& runs, QColor color = Qt::black, qreal above = 0, qreal below = 0);

    // Every block from `topLeft` down, on the painter as it stands.
    void paintAll(QPainter& painter, QPointF topLeft) const;

    // Pages of `page` points with these margins; a block taller than a page is cut.
    QByteArray renderPaged(QSizeF page, qreal margin);
    // One page only: content taller than the page is scaled down to fit it.
    QByteArray renderSinglePage(QSizeF page, QMarginsF margins);
    // One page `pageWidth` wide and as tall as the content.
    QByteArray renderRoll(qreal pageWidth, qreal margin);
    // Pages of `page` points painted by `paint`, which starts each page after the first itself
    // (writer().newPage()); the blocks of this flow are not drawn.
    QByteArray renderWith(QSizeF page, const std::function<void(QPainter&, QPdfWriter&)>& paint);

    // Height of one line of `font` on the document.
    qreal lineHeight(const QFont& font) const;
    qreal textWidth(const QString& text, const QFont& font) const;
    qreal wrappedHeight(const QString& text, const QFont& font, qreal width) const;
    // Draws text wrapped inside `box` (aligned horizontally; top of the box).
    static void drawWrapped(QPainter& p, const QRectF& box, const QString& text, const QFont& font,
                            Qt::Alignment align, const QColor& color);

    // Text laid out once on the document, as drawWrapped lays it out in a box `width` wide: what
    // is measured is then drawn as it stands, without shaping it again.
    struct LaidText {
        std::shared_ptr<const QTextLayout> layout;
        qreal height = 0;
        const QPaintDevice* device = nullptr;
    };
    LaidText layOutText(const QString& text, const QFont& font, qreal width, Qt::Alignment align) const;
    // The same pixels as drawWrapped in a box at `topLeft` as wide as the text was laid out for.
    static void drawLaid(QPainter& p, QPointF topLeft, const LaidText& text, const QString& source, const QFont& font,
                         qreal width, Qt::Alignment align, const QColor& color);

private:
    struct Block {
        qreal height;
        Painter paint;
    };
    QByteArray _finish(QPainter& painter);

    PdfCanvas& _canvas;
    qreal _width;
    std::vector<Block> _blocks;
};

// Layouts of a document's texts, shared by every cell that shows the same text in the same font
// and width: a report repeats its dates, classes and amounts thousands of times. Past `capacity`
// texts a new one is laid out for its own cell only, which bounds the memory of a long report.
class PdfTextCache {
public:
    explicit PdfTextCache(const PdfFlow& flow, size_t capacity = 50000);
    ~PdfTextCache();
    PdfTextCache(const PdfTextCache&) = delete;
    PdfTextCache& operator=(const PdfTextCache&) = delete;

    PdfFlow::LaidText get(const QString& text, const QFont& font, qreal width, Qt::Alignment align);
    size_t size() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

// Qt writes page boxes in whole points; rolls must keep their exact width. Rewrites the width
// of every MediaBox in place (same length, so the cross-reference offsets stay right).
QByteArray withExactPageWidth(QByteArray pdf, qreal width);

} // namespace kesoru
