/*
 * Builds a report as a list of measured pieces, splits them over A4 pages and draws them into a
 * PDF. Header and body calls append pieces whose height is settled at once and whose drawing is a
 * closure run later. The render step adds up the heights to choose the page breaks, then paints
 * the header, that page's pieces and the footer on each page. Measuring and drawing share one
 * content width and one cache of laid-out text, so the heights used for the breaks are the ones
 * the drawing advances by.
 */
#include "utils/report_pdf.h"

#include "core/clock.h"
#include "utils/pdf_layout.h"

#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>

namespace kesoru {

namespace {

const QColor kGrid(0x9E, 0x9E, 0x9E);
const QColor kHeading(0xEE, 0xEE, 0xEE);
const QColor kFooter(0x75, 0x75, 0x75);
const QColor kRuleDark(0x42, 0x42, 0x42);
const QColor kRuleLight(0xE0, 0xE0, 0xE0);
constexpr qreal kGridWidth = 0.4;

// Pads with a zero: 7 gives 07, and 12 stays 12.
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

QString reportGeneratedText() {
    const DateTime now = Clock::now();
    // The two-string call fills %1 and %2 together, and the year then takes %3, the lowest marker
    // left.
    return QStringLiteral("Généré le %1/%2/%3").arg(twoDigits(now.day()), twoDigits(now.month())).arg(now.year());
}

QString reportCell(const QString& text) { return sanitizeForPdfText(text); }

// A piece of the layout: its height and how it draws itself in a box of the content width.
// `repeatHeading` marks a table row whose heading row goes on top of a new page first.
struct Piece {
    // In points. Both the page breaking and the drawing move down by this amount, whether or not
    // the piece paints anything.
    qreal height = 0;
    // Empty for plain spacing, so it must be tested before it is called.
    std::function<void(QPainter&, const QRectF&)> paint;
    // An index and not a pointer, because the body list may reallocate while pieces are still
    // being added; -1 repeats nothing.
    int headingOf = -1; // index of the heading piece to repeat above it on a new page
    bool isHeading = false; // kept on the page of the row that follows it
};

struct ReportWriter::Impl {
    // Members are initialised in the order of their declaration, so page, margin and canvas must
    // stay declared before flow, and flow before laid, as the later ones are built from the
    // earlier. Landscape is the same A4 size with its sides swapped.
    Impl(PdfTheme t, ReportOrientation o, qreal m)
        : theme(std::move(t)), page(o == ReportOrientation::Portrait ? kA4Points : kA4Points.transposed()), margin(m),
          flow(canvas, page.width() - 2 * m), laid(flow) {}

    PdfTheme theme;
    QSizeF page;
    qreal margin;
    PdfCanvas canvas;
    PdfFlow flow; // measures on the document, and writes it
    // Mutable because the const functions that measure pieces also fill it.
    mutable PdfTextCache laid; // the table cells' layouts, from measure to draw
    std::vector<Piece> header;
    std::vector<Piece> body;
    QString footer;
    QString pageWord = QStringLiteral("page");
    bool footerPages = true;
    QColor footerColor = kFooter;
    bool keepAll = false;

    QString clean(const QString& text) const { return keepAll ? text : sanitizeForPdfText(text); }

    QFont font(qreal size, bool bold) const { return bold ? theme.bold(size) : theme.base(size); }

    Piece textPiece(const QString& text, qreal size, bool bold, Qt::Alignment align, QColor color) const {
        const QString clean = this->clean(text);
        const QFont f = font(size, bold);
        const qreal w = flow.width();
        // Laid out once: a header line is drawn again on every page.
        const PdfFlow::LaidText laidOut = laid.get(clean, f, w, align);
        // The closure copies the text, font and layout: it runs during render, when the locals of
        // this call are long gone.
        return {laidOut.height, [=](QPainter& p, const QRectF& box) {
                    PdfFlow::drawLaid(p, box.topLeft(), laidOut, clean, f, box.width(), align, color);
                }};
    }

    // What every row of a table shares, worked out once per table.
    struct TableFrame {
        std::vector<qreal> widths;
        std::vector<Qt::Alignment> aligns;
        QFont regular, bold;
        qreal padX = 0, padY = 0;
        QColor grid, shade;
    };

    TableFrame frameOf(const ReportTable& t) const {
        TableFrame f;
        qreal total = 0;
        for (const ReportColumn& c : t.columns) total += c.weight;
        const qreal width = flow.width();
        for (const ReportColumn& c : t.columns) {
            // Weights are shares of the content width: 2, 1 and 1 over 400 points give 200, 100
            // and 100. When they add up to 0 the divisor becomes 1, which avoids a division by
            // zero.
            f.widths.push_back(width * c.weight / (total > 0 ? total : 1));
            f.aligns.push_back(c.align);
        }
        f.regular = font(t.fontSize, false);
        f.bold = font(t.fontSize, true);
        // A negative horizontal padding means the same padding as above and below.
        f.padX = t.horizontalPadding < 0 ? t.padding : t.horizontalPadding;
        f.padY = t.padding;
        // An invalid colour, here and for the heading, selects the default grey.
        f.grid = t.gridColor.isValid() ? t.gridColor : kGrid;
        f.shade = t.headingColor.isValid() ? t.headingColor : kHeading;
        return f;
    }

    // One cell as drawn: its text laid out for its inner width, and its note if any.
    struct Cell {
        QString text;
        QFont font;
        QColor color = Qt::black;
        QColor background;
        // Has no layout when the column is too narrow to measure at its real width; drawing then
        // wraps the text itself.
        PdfFlow::LaidText laid;
        // Height of the text alone, without the note, which starts this far down.
        qreal textHeight = 0;
        QString note;
        QFont noteFont;
        QColor noteColor;
    };

    // `position`: -1 the heading, otherwise the row's index among `rows`.
    Piece rowPiece(const ReportTable& t, const std::shared_ptr<const TableFrame>& frame, const QStringList& cells,
                   int position) const {
        const TableFrame& f = *frame;
        const bool heading = position < 0;
        const bool last = !heading && position + 1 == int(t.rows.size());
        const bool horizontal = t.rules == ReportTable::Rules::Horizontal;
        // The styles may cover fewer rows than the table has; rows past their end, and the
        // heading, are drawn plain. The pointer leads into the caller's table, so it is used for
        // measuring only and the closure keeps copies.
        const std::vector<ReportCellStyle>* rowStyles =
            !heading && position < int(t.styles.size()) ? &t.styles[size_t(position)] : nullptr;
        std::vector<Cell> laidCells(t.columns.size());
        qreal h = 0;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            Cell& c = laidCells[i];
            // A row shorter than the columns is filled up with empty cells, and cells beyond the
            // last column are ignored.
            c.text = clean(int(i) < cells.size() ? cells[int(i)] : QString());
            const ReportCellStyle* style = rowStyles && i < rowStyles->size() ? &(*rowStyles)[i] : nullptr;
            c.font = heading || (style && style->bold) ? f.bold : f.regular;
            if (style) {
                c.color = style->color;
                c.background = style->background;
            }
            const qreal inner = f.widths[i] - f.padX - f.padX; // as the box is narrowed when drawn
            // With a padding of 5, a column 40 points wide leaves 30 and is laid out here, while
            // one 10 points wide leaves 0 and takes the other branch.
            if (inner >= 1) {
                c.laid = laid.get(c.text, c.font, inner, f.aligns[i]);
                c.textHeight = c.laid.height;
            } else {
                // Measured a point wide but drawn narrower: laid out again at its own width.
                c.textHeight = flow.wrappedHeight(c.text, c.font, 1);
            }
            qreal cellHeight = c.textHeight;
            if (style && !style->note.isEmpty()) {
                c.note = clean(style->note);
                c.noteFont = font(style->noteSize, style->noteBold);
                c.noteColor = style->noteColor;
                // The note adds its height to the cell's. Its width is held to at least a point,
                // as an inner width can be zero or negative.
                if (!c.note.isEmpty()) cellHeight += flow.wrappedHeight(c.note, c.noteFont, std::max<qreal>(1, inner));
            }
            h = std::max(h, cellHeight);
        }
        // The tallest cell sets the row, with padding above and below: cells of 12 and 24 with a
        // vertical padding of 5 make a row of 34.
        h += 2 * f.padY;
        // The closure owns the cells and shares the frame with the table's other rows. Nothing in
        // it refers to the caller's table, which may be gone by the time the report is drawn.
        return {h, [frame, laidCells = std::move(laidCells), heading, last, horizontal](QPainter& p, const QRectF& box) {
                    const TableFrame& f = *frame;
                    // In this mode the lines run across the whole row, and the last row also
                    // closes the table with one just inside its bottom edge. Other tables get a
                    // box around each cell in the loop below.
                    if (horizontal) {
                        if (heading) {
                            p.fillRect(box, f.shade);
                            p.fillRect(QRectF(box.left(), box.top(), box.width(), 0.8), kRuleDark);
                        } else {
                            p.fillRect(QRectF(box.left(), box.top(), box.width(), kGridWidth), kRuleLight);
                            if (last) p.fillRect(QRectF(box.left(), box.bottom() - kGridWidth, box.width(), kGridWidth), f.grid);
                        }
                    }
                    const auto text = [&](size_t i, const QRectF& cell) {
                        const Cell& c = laidCells[i];
                        const QRectF inner = cell.adjusted(f.padX, f.padY, -f.padX, -f.padY);
                        if (c.laid.layout)
                            PdfFlow::drawLaid(p, inner.topLeft(), c.laid, c.text, c.font, inner.width(), f.aligns[i], c.color);
                        else
                            PdfFlow::drawWrapped(p, inner, c.text, c.font, f.aligns[i], c.color);
                        // The box moves down by the text's measured height, so the note begins
                        // where the text ends.
                        if (!c.note.isEmpty())
                            PdfFlow::drawWrapped(p, inner.adjusted(0, c.textHeight, 0, 0), c.note, c.noteFont, f.aligns[i],
                                                 c.noteColor);
                    };
                    // The texts go after the row's fills and rules, so that the pen changes twice a
                    // row rather than twice a cell. Under a point of padding a glyph could reach the
                    // next cell's rule, so such a table keeps the cell by cell order.
                    const bool textsLast = f.padX >= 1;
                    qreal x = box.left();
                    for (size_t i = 0; i < f.widths.size(); ++i) {
                        const QRectF cell(x, box.top(), f.widths[i], box.height());
                        // Filled before the cell's border is drawn, which it would otherwise
                        // cover.
                        if (laidCells[i].background.isValid()) p.fillRect(cell, laidCells[i].background);
                        if (!horizontal) {
                            if (heading) p.fillRect(cell, f.shade);
                            p.setPen(QPen(f.grid, kGridWidth));
                            // drawRect fills with the current brush, so without this a brush left
                            // by an earlier piece could paint over the background.
                            p.setBrush(Qt::NoBrush);
                            p.drawRect(cell);
                        }
                        if (!textsLast) text(i, cell);
                        x += f.widths[i];
                    }
                    if (!textsLast) return;
                    // The second pass starts again from the left edge and adds the same widths, so
                    // each text falls in the cell drawn for it.
                    x = box.left();
                    for (size_t i = 0; i < f.widths.size(); ++i) {
                        text(i, QRectF(x, box.top(), f.widths[i], box.height()));
                        x += f.widths[i];
                    }
                }};
    }

    qreal heightOf(const std::vector<Piece>& pieces) const {
        qreal h = 0;
        for (const Piece& p : pieces) h += p.height;
        return h;
    }
};

ReportWriter::ReportWriter(PdfTheme theme, ReportOrientation orientation, qreal margin)
    : _d(std::make_unique<Impl>(std::move(theme), orientation, margin)) {}

// Defined here, where Impl is complete, because the unique_ptr needs the full type to delete it.
ReportWriter::~ReportWriter() = default;

qreal ReportWriter::pageWidth() const { return _d->page.width(); }
qreal ReportWriter::contentWidth() const { return _d->flow.width(); }

void ReportWriter::headerText(const QString& text, qreal size, bool bold, QColor color) {
    _d->header.push_back(_d->textPiece(text, size, bold, Qt::AlignHCenter, color));
}

// No paint function: the space takes height and draws nothing.
void ReportWriter::headerSpace(qreal height) { _d->header.push_back({height, {}}); }

void ReportWriter::headerRule(qreal thickness, QColor color) {
    // Two points stay free above and below the rule: a thickness of 0.5 takes 4.5 points and is
    // filled from 2 to 2.5.
    _d->header.push_back({thickness + 4, [=](QPainter& p, const QRectF& box) {
                              p.fillRect(QRectF(box.left(), box.top() + 2, box.width(), thickness), color);
                          }});
}

void ReportWriter::standardHeader(const Json& company, const QString& title, const QString& subtitle,
                                  const QString& summary, const QString& fallbackName) {
    // A company that is not an object, or that lacks the key, is read as a null value instead of
    // raising an error.
    const auto field = [&](const char* key) { return companyFieldOrNull(company.is_object() ? company.value(key, Json()) : Json()); };
    // The name line is always there thanks to the fallback; address and phone take no line at all
    // when they are absent.
    headerText(field("company_name").value_or(fallbackName), 18, true);
    if (const auto address = field("address")) headerText(*address, 9);
    if (const auto phone = field("phone")) headerText(QStringLiteral("Tél: ") + *phone, 9);
    headerSpace(8);
    headerRule();
    headerText(title, 15, true);
    if (!subtitle.isEmpty()) headerText(subtitle, 10);
    if (!summary.isEmpty()) headerText(summary, 9, true);
    headerRule();
    headerSpace(6);
}

void ReportWriter::headerColumns(const std::vector<ReportLine>& left, const std::vector<ReportLine>& right) {
    const qreal w = _d->flow.width();
    struct Placed {
        QString text;
        QFont font;
        qreal height;
    };
    // Measures each line at half the content width, the width it is drawn in, and adds its height
    // to the column's total. The heights are kept with the lines so that drawing steps down by the
    // same amounts.
    const auto place = [&](const std::vector<ReportLine>& lines, qreal& total) {
        std::vector<Placed> out;
        for (const ReportLine& l : lines) {
            const QString text = _d->clean(l.text);
            const QFont f = _d->font(l.size, l.bold);
            const qreal h = _d->flow.wrappedHeight(text, f, w / 2);
            out.push_back({text, f, h});
            total += h;
        }
        return out;
    };
    qreal leftHeight = 0;
    qreal rightHeight = 0;
    const std::vector<Placed> l = place(left, leftHeight);
    const std::vector<Placed> r = place(right, rightHeight);
    // The taller column sets the height: three lines of 12 beside a single one take 36 points, and
    // both columns start at the top.
    _d->header.push_back({std::max(leftHeight, rightHeight), [=](QPainter& p, const QRectF& box) {
                              const auto draw = [&](const std::vector<Placed>& lines, const QRectF& column, Qt::Alignment align) {
                                  qreal y = column.top();
                                  for (const Placed& line : lines) {
                                      PdfFlow::drawWrapped(p, QRectF(column.left(), y, column.width(), line.height), line.text,
                                                           line.font, align, Qt::black);
                                      y += line.height;
                                  }
                              };
                              draw(l, QRectF(box.left(), box.top(), box.width() / 2, box.height()), Qt::AlignLeft);
                              draw(r, QRectF(box.left() + box.width() / 2, box.top(), box.width() / 2, box.height()),
                                   Qt::AlignRight);
                          }});
}

// Acts on texts added from now on, as each is cleaned when it is added. The footer is the
// exception: it is cleaned during render and follows the last setting.
void ReportWriter::setKeepsAllCharacters(bool keep) { _d->keepAll = keep; }

void ReportWriter::setFooter(const QString& text, bool pageNumbers, QColor color) {
    _d->footer = text;
    _d->footerPages = pageNumbers;
    _d->footerColor = color.isValid() ? color : kFooter;
}
void ReportWriter::setPageWord(const QString& word) { _d->pageWord = word; }

void ReportWriter::text(const QString& text, qreal size, bool bold, Qt::Alignment align, QColor color) {
    _d->body.push_back(_d->textPiece(text, size, bold, align, color));
}

void ReportWriter::space(qreal height) { _d->body.push_back({height, {}}); }

void ReportWriter::table(const ReportTable& t) {
    // Without columns there is no width to share out, so neither heading nor rows are added.
    if (t.columns.empty()) return;
    QStringList titles;
    for (const ReportColumn& c : t.columns) titles << c.title;
    // One frame serves the heading and all rows, kept alive by the closures that share it.
    const auto frame = std::make_shared<const Impl::TableFrame>(_d->frameOf(t));
    Piece heading = _d->rowPiece(t, frame, titles, -1);
    heading.isHeading = true;
    // Read before the heading is added, so it is the index the heading is about to take.
    const int headingIndex = int(_d->body.size());
    _d->body.push_back(std::move(heading));
    for (size_t i = 0; i < t.rows.size(); ++i) {
        Piece piece = _d->rowPiece(t, frame, t.rows[i], int(i));
        // Otherwise the index stays -1 and the rows simply carry on at the top of the next page.
        if (t.headingOnEveryPage) piece.headingOf = headingIndex;
        _d->body.push_back(std::move(piece));
    }
}

QByteArray ReportWriter::render() {
    Impl& d = *_d;
    const QFont footerFont = d.font(8, false);
    const qreal footerHeight = d.flow.lineHeight(footerFont) + 4;
    const qreal headerHeight = d.heightOf(d.header);
    // The header is drawn on each page, so all pages share these limits. With a page 842 points
    // high, a margin of 30, a header of 100 and a footer of 14, the body runs from 130 to 798.
    const qreal top = d.margin + headerHeight;
    const qreal bottom = d.page.height() - d.margin - footerHeight;

    // Pages as lists of pieces; a table's heading row is repeated above rows that open a page,
    // and a heading never stands alone at the foot of a page.
    std::vector<std::vector<const Piece*>> pages(1);
    qreal y = top;
    for (size_t i = 0; i < d.body.size(); ++i) {
        const Piece& piece = d.body[i];
        qreal need = piece.height;
        // A heading asks for room for the next piece too. At 770 with the limit at 798, a heading
        // of 15 would fit alone, but with a row of 20 it needs 35, so both go to the next page.
        if (piece.isHeading && i + 1 < d.body.size()) need += d.body[i + 1].height;
        // The second test keeps a piece taller than the whole body area from leaving an empty page
        // behind: at the top of a page a piece is placed whatever its height.
        if (y + need > bottom && y > top) {
            pages.emplace_back();
            y = top;
            if (piece.headingOf >= 0) {
                pages.back().push_back(&d.body[size_t(piece.headingOf)]);
                // The repeated heading takes room like any other piece; left out of the sum, the
                // rows below it would run into the footer.
                y += d.body[size_t(piece.headingOf)].height;
            }
        }
        // The pages hold pointers into the body list, which must not change until the drawing is
        // done.
        pages.back().push_back(&piece);
        y += piece.height;
    }

    // The footer prints the total number of pages, so all the breaks are settled before anything
    // is drawn.
    const int count = int(pages.size());
    const QString footerText = d.footer;
    const QString pageWord = d.pageWord;
    const bool footerPages = d.footerPages;
    const QColor footerColor = d.footerColor;
    const QSizeF page = d.page;
    const qreal margin = d.margin;
    const qreal width = d.flow.width();
    const std::vector<Piece>& header = d.header;
    return d.flow.renderWith(page, [&](QPainter& p, QPdfWriter& writer) {
        for (int n = 0; n < count; ++n) {
            // The writer already stands on its first page, so a new one is asked for from the
            // second on.
            if (n > 0) writer.newPage();
            qreal at = margin;
            // No painter state is saved around a piece: each sets the pen and brush it draws with,
            // and a save and restore per piece weighs on a report of thousands of rows.
            for (const Piece& h : header) {
                if (h.paint) h.paint(p, QRectF(margin, at, width, h.height));
                at += h.height;
            }
            for (const Piece* piece : pages[size_t(n)]) {
                if (piece->paint) piece->paint(p, QRectF(margin, at, width, piece->height));
                // Advances by the same heights the page breaking added up, which is what keeps the
                // pieces where it placed them.
                at += piece->height;
            }
            // With the text Stock and the default word, page 2 of 5 reads "Stock - page 2/5"; with
            // no text it reads "page 2/5"; with numbering off, the text stands alone.
            const QString line =
                !footerPages ? footerText
                             : (footerText.isEmpty() ? QString() : footerText + QStringLiteral(" - ")) + pageWord +
                                   QStringLiteral(" %1/%2").arg(n + 1).arg(count);
            const QString clean = d.clean(line);
            // The 4 points in the footer's height are a gap above its text: the body stops that
            // far before the line, which ends at the bottom margin.
            PdfFlow::drawLaid(p, QPointF(margin, page.height() - margin - footerHeight + 4),
                              d.laid.get(clean, footerFont, width, Qt::AlignHCenter), clean, footerFont, width,
                              Qt::AlignHCenter, footerColor);
        }
    });
}

void periodReportHeading(ReportWriter& report, const QString& title, const QString& subtitle) {
    report.headerText(title, 16, true);
    report.headerSpace(4);
    report.headerText(subtitle, 10, false, QColor(0x75, 0x75, 0x75));
    report.headerSpace(8);
    report.headerRule(0.5);
    // Replaces any footer set earlier with the generation date, without page numbers; a later
    // setFooter call replaces this one in turn.
    report.setFooter(reportGeneratedText(), false);
}

ReportTable periodReportTable(const QStringList& titles) {
    ReportTable t;
    // Equal weights make equal columns: four titles over 400 points get 100 each. The rows are
    // left for the caller to add.
    for (const QString& title : titles) t.columns.push_back({title, 1, Qt::AlignLeft});
    t.fontSize = 8;
    t.padding = 5;
    return t;
}

} // namespace kesoru
