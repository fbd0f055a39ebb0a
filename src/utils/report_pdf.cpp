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
constexpr qreal kGridWidth = 0.4;

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

} // namespace

QString reportGeneratedText() {
    const DateTime now = Clock::now();
    return QStringLiteral("Généré le %1/%2/%3").arg(twoDigits(now.day()), twoDigits(now.month())).arg(now.year());
}

QString reportCell(const QString& text) { return sanitizeForPdfText(text); }

// A piece of the layout: its height and how it draws itself in a box of the content width.
// `repeatHeading` marks a table row whose heading row goes on top of a new page first.
struct Piece {
    qreal height = 0;
    std::function<void(QPainter&, const QRectF&)> paint;
    int headingOf = -1; // index of the heading piece to repeat above it on a new page
    bool isHeading = false;
};

struct ReportWriter::Impl {
    Impl(PdfTheme t, ReportOrientation o, qreal m)
        : theme(std::move(t)), page(o == ReportOrientation::Portrait ? kA4Points : kA4Points.transposed()), margin(m),
          flow(canvas, page.width() - 2 * m) {}

    PdfTheme theme;
    QSizeF page;
    qreal margin;
    PdfCanvas canvas;
    PdfFlow flow; // measures on the document, and writes it
    std::vector<Piece> header;
    std::vector<Piece> body;
    QString footer;
    bool pageNumbers = true;

    QFont font(qreal size, bool bold) const { return bold ? theme.bold(size) : theme.base(size); }

    Piece textPiece(const QString& text, qreal size, bool bold, Qt::Alignment align, QColor color) const {
        const QString clean = sanitizeForPdfText(text);
        const QFont f = font(size, bold);
        const qreal w = flow.width();
        const qreal h = flow.wrappedHeight(clean, f, w);
        return {h, [=](QPainter& p, const QRectF& box) { PdfFlow::drawWrapped(p, box, clean, f, align, color); }};
    }

    Piece rowPiece(const ReportTable& t, const QStringList& cells, bool heading) const {
        qreal total = 0;
        for (const ReportColumn& c : t.columns) total += c.weight;
        const qreal width = flow.width();
        std::vector<qreal> widths;
        for (const ReportColumn& c : t.columns) widths.push_back(width * c.weight / (total > 0 ? total : 1));
        const QFont f = font(t.fontSize, heading);
        QStringList texts;
        qreal h = 0;
        for (size_t i = 0; i < t.columns.size(); ++i) {
            const QString cell = sanitizeForPdfText(int(i) < cells.size() ? cells[int(i)] : QString());
            texts << cell;
            h = std::max(h, flow.wrappedHeight(cell, f, std::max<qreal>(1, widths[i] - 2 * t.padding)));
        }
        h += 2 * t.padding;
        std::vector<Qt::Alignment> aligns;
        for (const ReportColumn& c : t.columns) aligns.push_back(c.align);
        const qreal pad = t.padding;
        return {h, [=](QPainter& p, const QRectF& box) {
                    qreal x = box.left();
                    for (size_t i = 0; i < widths.size(); ++i) {
                        const QRectF cell(x, box.top(), widths[i], box.height());
                        if (heading) p.fillRect(cell, kHeading);
                        p.setPen(QPen(kGrid, kGridWidth));
                        p.setBrush(Qt::NoBrush);
                        p.drawRect(cell);
                        PdfFlow::drawWrapped(p, cell.adjusted(pad, pad, -pad, -pad), texts[int(i)], f, aligns[i], Qt::black);
                        x += widths[i];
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

ReportWriter::~ReportWriter() = default;

qreal ReportWriter::pageWidth() const { return _d->page.width(); }
qreal ReportWriter::contentWidth() const { return _d->flow.width(); }

void ReportWriter::headerText(const QString& text, qreal size, bool bold, QColor color) {
    _d->header.push_back(_d->textPiece(text, size, bold, Qt::AlignHCenter, color));
}

void ReportWriter::headerSpace(qreal height) { _d->header.push_back({height, {}}); }

void ReportWriter::headerRule(qreal thickness, QColor color) {
    _d->header.push_back({thickness + 4, [=](QPainter& p, const QRectF& box) {
                              p.fillRect(QRectF(box.left(), box.top() + 2, box.width(), thickness), color);
                          }});
}

void ReportWriter::standardHeader(const Json& company, const QString& title, const QString& subtitle,
                                  const QString& summary, const QString& fallbackName) {
    const auto field = [&](const char* key) { return companyFieldOrNull(company.is_object() ? company.value(key, Json()) : Json()); };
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

void ReportWriter::setFooter(const QString& text) { _d->footer = text; }
void ReportWriter::setPageNumbers(bool shown) { _d->pageNumbers = shown; }

void ReportWriter::text(const QString& text, qreal size, bool bold, Qt::Alignment align, QColor color) {
    _d->body.push_back(_d->textPiece(text, size, bold, align, color));
}

void ReportWriter::space(qreal height) { _d->body.push_back({height, {}}); }

void ReportWriter::table(const ReportTable& t) {
    if (t.columns.empty()) return;
    QStringList titles;
    for (const ReportColumn& c : t.columns) titles << c.title;
    Piece heading = _d->rowPiece(t, titles, true);
    heading.isHeading = true;
    const int headingIndex = int(_d->body.size());
    _d->body.push_back(std::move(heading));
    for (const QStringList& row : t.rows) {
        Piece piece = _d->rowPiece(t, row, false);
        piece.headingOf = headingIndex;
        _d->body.push_back(std::move(piece));
    }
}

QByteArray ReportWriter::render() {
    Impl& d = *_d;
    const QFont footerFont = d.font(8, false);
    const qreal footerHeight = d.flow.lineHeight(footerFont) + 4;
    const qreal headerHeight = d.heightOf(d.header);
    const qreal top = d.margin + headerHeight;
    const qreal bottom = d.page.height() - d.margin - footerHeight;

    // Pages as lists of pieces; a table's heading row is repeated above rows that open a page,
    // and a heading never stands alone at the foot of a page.
    std::vector<std::vector<const Piece*>> pages(1);
    qreal y = top;
    for (size_t i = 0; i < d.body.size(); ++i) {
        const Piece& piece = d.body[i];
        qreal need = piece.height;
        if (piece.isHeading && i + 1 < d.body.size() && d.body[i + 1].headingOf == int(i)) need += d.body[i + 1].height;
        if (y + need > bottom && y > top) {
            pages.emplace_back();
            y = top;
            if (piece.headingOf >= 0) {
                pages.back().push_back(&d.body[size_t(piece.headingOf)]);
                y += d.body[size_t(piece.headingOf)].height;
            }
        }
        pages.back().push_back(&piece);
        y += piece.height;
    }

    const int count = int(pages.size());
    const QString footerText = d.footer;
    const bool pageNumbers = d.pageNumbers;
    const QSizeF page = d.page;
    const qreal margin = d.margin;
    const qreal width = d.flow.width();
    const std::vector<Piece>& header = d.header;
    return d.flow.renderWith(page, [&](QPainter& p, QPdfWriter& writer) {
        for (int n = 0; n < count; ++n) {
            if (n > 0) writer.newPage();
            qreal at = margin;
            for (const Piece& h : header) {
                if (h.paint) {
                    p.save();
                    h.paint(p, QRectF(margin, at, width, h.height));
                    p.restore();
                }
                at += h.height;
            }
            for (const Piece* piece : pages[size_t(n)]) {
                if (piece->paint) {
                    p.save();
                    piece->paint(p, QRectF(margin, at, width, piece->height));
                    p.restore();
                }
                at += piece->height;
            }
            const QString line = !pageNumbers ? footerText
                                 : (footerText.isEmpty() ? QString() : footerText + QStringLiteral(" - ")) +
                                       QStringLiteral("page %1/%2").arg(n + 1).arg(count);
            PdfFlow::drawWrapped(p, QRectF(margin, page.height() - margin - footerHeight + 4, width, footerHeight),
                                 sanitizeForPdfText(line), footerFont, Qt::AlignHCenter, kFooter);
        }
    });
}

} // namespace kesoru
