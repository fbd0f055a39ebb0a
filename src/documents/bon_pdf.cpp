/*
 * Lays a voucher out on one PDF page and passes it to the print service. BonPdf::print gathers its
 * arguments into a BonContent and hands over a builder, which calls buildPdfBytes with the page
 * layout it receives; that gives miseEnPage to layOutOnWorker, which supplies the theme. The
 * layout stacks blocks in flows. Nested flows are filled and measured first, then moved behind
 * shared pointers, and the outer flow's blocks paint from them.
 */
#include "documents/bon_pdf.h"

#include "utils/document_layout.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/print_share_service.h"

#include <QPainter>
#include <QPainterPath>

namespace kesoru {

namespace {
const QColor kGrey(0x61, 0x61, 0x61);

// Zero-padded year, month and day: 7 March 2024 gives 2024-03-07.
QString dateOnly(const DateTime& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// A label over a line to sign on.
void addSignature(PdfFlow& column, const PdfTheme& theme, const QString& label) {
    column.text(label, theme.base(9), Qt::AlignHCenter);
    column.gap(26);
    const qreal w = column.width();
    // The line is 90 points wide and centred: in a column of 150 it starts 30 in. The callback
    // takes the width by value, since it may not rely on this function's locals.
    column.block(0.8, [w](QPainter& p, const QRectF& box) {
        p.fillRect(QRectF(box.left() + (w - 90) / 2, box.top(), 90, 0.8), Qt::black);
    });
}
} // namespace

// Appends to a copy, so fields itself never gains the cashier line, however often a document is
// built. The PDF and the ticket both loop over this list, which keeps their order the same.
QList<BonPdfChamp> BonContent::printedFields() const {
    QList<BonPdfChamp> all = fields;
    all.append({QStringLiteral("Caissier(ère)"), cashierName});
    return all;
}

// The arguments come by value because this is a coroutine: they must live in its frame across the
// wait for the dialog.
QCoro::Task<void> BonPdf::print(QString cashierName, QList<BonPdfChamp> fields, Json company, DateTime date,
                                QString amountText, QString amountLabel, QString number, QString signatureLabel,
                                QString title, BonPdfOptions options) {
    BonContent content;
    content.cashierName = std::move(cashierName);
    content.fields = std::move(fields);
    content.company = std::move(company);
    content.date = date;
    content.amountText = std::move(amountText);
    content.amountLabel = std::move(amountLabel);
    content.number = std::move(number);
    content.signatureLabel = std::move(signatureLabel);
    content.title = std::move(title);
    content.legalInfoLines = std::move(options.legalInfoLines);
    content.logoBytes = std::move(options.logoBytes);
    // The content is captured by copy and copied again for each call, so the builder can run more
    // than once, with different page layouts.
    PdfLayoutBuilder build = [content](QPageLayout page) { return buildPdfBytes(content, page); };
    QString docName = QStringLiteral("Document");
    co_await PrintShareService::instance().printPdf(options.context, std::move(build), docName,
                                                    PrintShareService::defaultLayout());
}

namespace {

QByteArray miseEnPage(const PdfTheme& theme, const BonContent& content, const QPageLayout& page) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF margins = page.marginsPoints();
    // Everything is measured in points. An A4 page is 595 wide, so margins of 28 on each side
    // leave 539 for the flow.
    const qreal width = full.width() - margins.left() - margins.right();

    PdfCanvas canvas;
    PdfFlow flow(canvas, width);
    const Json& company = content.company;

    if (content.logoBytes) {
        // Bytes that do not decode give a null image, and the voucher is then printed without a
        // logo.
        const QImage logo = QImage::fromData(*content.logoBytes);
        if (!logo.isNull()) flow.image(logo, 40, 6);
    }
    flow.text(sanitizeForPdfText(mapText(company, "company_name").value_or(QStringLiteral("KESORU"))), theme.bold(14),
              Qt::AlignHCenter);
    for (const char* key : {"address", "phone"}) {
        const std::optional<QString> value = mapText(company, key);
        // A missing or empty entry adds no line at all, so it leaves no blank space in the header.
        if (value && !value->isEmpty()) flow.text(sanitizeForPdfText(*value), theme.base(9), Qt::AlignHCenter);
    }
    if (content.legalInfoLines && !content.legalInfoLines->isEmpty())
        flow.text(content.legalInfoLines->join(QStringLiteral(" | ")), theme.base(7), Qt::AlignHCenter, kGrey);
    flow.gap(6);
    flow.rule(1);
    flow.text(content.title, theme.bold(14), Qt::AlignHCenter);
    flow.gap(10);

    // The framed part: number, date, fields and amount.
    const qreal border = 0.8;
    const qreal padding = 10;
    // The frame takes 10 of padding and 0.8 of border on each side, 21.6 in all: a flow of 539
    // leaves 517.4 inside. The block that draws the frame adds the same amount to the height.
    PdfFlow inner(canvas, width - 2 * (padding + border));
    inner.text(QStringLiteral("N°: ") + content.number, theme.base(10), Qt::AlignHCenter);
    inner.text(QStringLiteral("Date: ") + dateOnly(content.date), theme.base(10), Qt::AlignHCenter);
    inner.gap(6);
    inner.rule(0.5);
    inner.gap(4);
    for (const BonPdfChamp& field : content.printedFields())
        inner.runs({{field.label + QStringLiteral(": "), theme.bold(10)}, {sanitizeForPdfText(field.value), theme.base(10)}},
                   Qt::black, 2, 2);
    inner.gap(6);
    {
        const QFont labelFont = theme.bold(12);
        const QFont amountFont = theme.bold(13);
        const qreal w = inner.width();
        const qreal amountWidth = std::min(inner.textWidth(content.amountText, amountFont), w);
        // The amount keeps its natural width and the label gets the rest less a gap of 6, but
        // never under a third. With w at 300, an amount of 80 leaves the label 214; an amount of
        // 290 would leave 4, so the label gets 100 and the amount wraps within 200.
        const qreal labelWidth = std::max(w - amountWidth - 6, w / 3);
        // Either text may wrap, so the row is as high as the taller one.
        const qreal h = std::max(inner.wrappedHeight(content.amountLabel, labelFont, labelWidth),
                                 inner.wrappedHeight(content.amountText, amountFont, w - labelWidth));
        // Using content inside the [=] callback would capture a copy of the whole voucher; these
        // locals limit it to the two texts.
        const QString label = content.amountLabel;
        const QString amount = content.amountText;
        inner.block(h, [=](QPainter& p, const QRectF& box) {
            PdfFlow::drawWrapped(p, QRectF(box.left(), box.top(), labelWidth, h), label, labelFont, Qt::AlignLeft,
                                 Qt::black);
            PdfFlow::drawWrapped(p, QRectF(box.left() + labelWidth, box.top(), w - labelWidth, h), amount, amountFont,
                                 Qt::AlignRight, Qt::black);
        });
    }
    // Read before the next line moves inner away. The shared pointer then keeps the flow alive as
    // long as the callback that paints it.
    const qreal innerHeight = inner.height();
    const auto innerFlow = std::make_shared<PdfFlow>(std::move(inner));
    flow.block(innerHeight + 2 * (padding + border), [=](QPainter& p, const QRectF& box) {
        QPainterPath frame;
        // A stroke is centred on its path, so insetting by half the border, 0.4, keeps the whole
        // line inside the box.
        frame.addRoundedRect(box.adjusted(border / 2, border / 2, -border / 2, -border / 2), 6, 6);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kGrey, border));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
        innerFlow->paintAll(p, QPointF(box.left() + border + padding, box.top() + border + padding));
    });
    flow.gap(30);

    // Two signature blocks, one at each edge, each as wide as its label or its line.
    auto signatureWidth = [&](const QString& label) {
        // At least the 90 of the line to sign on, at most half the page: two columns of up to
        // 269.5 in a flow of 539 cannot overlap, and a longer label wraps.
        return std::min(std::max(flow.textWidth(label, theme.base(9)), qreal(90)), width / 2);
    };
    const QString leftLabel = content.signatureLabel;
    const QString rightLabel = QStringLiteral("Signature Caissier");
    PdfFlow left(canvas, signatureWidth(leftLabel));
    PdfFlow right(canvas, signatureWidth(rightLabel));
    addSignature(left, theme, leftLabel);
    addSignature(right, theme, rightLabel);
    // The row is as high as the taller column. Heights and the right column's offset are taken
    // here because both flows are moved away just below.
    const qreal signHeight = std::max(left.height(), right.height());
    const qreal rightOffset = width - right.width();
    const auto leftFlow = std::make_shared<PdfFlow>(std::move(left));
    const auto rightFlow = std::make_shared<PdfFlow>(std::move(right));
    flow.block(signHeight, [=](QPainter& p, const QRectF& box) {
        leftFlow->paintAll(p, box.topLeft());
        rightFlow->paintAll(p, QPointF(box.left() + rightOffset, box.top()));
    });

    return flow.renderSinglePage(full.size(), margins);
}

} // namespace

QCoro::Task<QByteArray> BonPdf::buildPdfBytes(BonContent content, QPageLayout page) {
    return layOutOnWorker(&miseEnPage, std::move(content), std::move(page));
}

} // namespace kesoru
