/*
 * Lays out one sale as an invoice PDF, on A4 or on a thermal roll. The public entry hands the data
 * to a worker, where a single layout function stacks blocks from top to bottom in a flow (company
 * header, client, item table, totals, footer) and then renders them to bytes. Small helpers
 * convert and format money by currency, and the FactureData methods apply them with the sale's own
 * currency and company record. Amounts stay in francs until they are printed, so a value must go
 * through the conversion once. The format sets the type sizes and the margin; a page passed in
 * replaces the paper and makes the output paged.
 */
#include "documents/facture_pdf.h"

#include "core/date_text.h"
#include "models/product.h"
#include "utils/company_header.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <QPainter>

#include <cmath>

namespace kesoru {

namespace {
// Francs per dollar, used when the company record gives no usable rate.
constexpr double kDefaultUsdRate = 2800;
const QColor kGrey(0x61, 0x61, 0x61);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kHeaderBand(0xEE, 0xEE, 0xEE);
const QColor kHeaderText(0x42, 0x42, 0x42);

} // namespace

// The switch has no default, so a compiler can warn when a new format is added without its case.
// The return after it covers a value outside the enumerators and gives the A4 description.
FactureFormatInfo factureFormatInfo(FactureFormat format) {
    switch (format) {
    case FactureFormat::a4: return {QStringLiteral("Format A4"), kA4Points.width(), kA4Points.height(), 24, false};
    case FactureFormat::thermal58: return {QStringLiteral("Thermique 58mm"), kRoll58Width, 0, 8, true};
    case FactureFormat::thermal80: return {QStringLiteral("Thermique 80mm"), kRoll80Width, 0, 8, true};
    }
    return {QStringLiteral("Format A4"), kA4Points.width(), kA4Points.height(), 24, false};
}

// Any currency other than "USD" returns the amount untouched. For dollars the amount is divided by
// the rate: 28000 francs at 2800 give 10.
double factureConvert(const QString& currency, double amount, const Json& company) {
    if (currency != QLatin1String("USD")) return amount;
    double rate = kDefaultUsdRate;
    if (company.is_object()) {
        const auto it = company.find("usd_rate");
        // A rate is taken only when it is a JSON number above zero. A missing key, a rate stored
        // as text, zero or a negative value keeps the default, which also rules out a division by
        // zero.
        if (it != company.end() && it->is_number() && it->get<double>() > 0) rate = it->get<double>();
    }
    return amount / rate;
}

// Expects an amount already in the currency shown: it adds the sign and the decimals (two for
// dollars, none for francs) but converts nothing.
QString factureFormatAmount(const QString& currency, double amount) {
    if (currency == QLatin1String("USD")) return QStringLiteral("$") + money::fixe(amount, 2);
    return money::fixe(amount, 0) + QStringLiteral(" FC");
}

QString factureDate(const DateTime& d) { return dayMinuteText(d); }

double FactureData::convert(double amount) const { return factureConvert(vente.paymentCurrency, amount, company); }

// Takes francs and converts them itself. Passing a value that already went through convert() would
// divide it by the rate twice.
QString FactureData::formatAmount(double amount) const {
    return factureFormatAmount(vente.paymentCurrency, convert(amount));
}

// Trimming removes the space left over when one of the two names is missing, so a client with only
// a last name prints without a leading blank. With both missing the text becomes empty and the
// fallback applies.
QString FactureData::clientName() const {
    const QString name = (mapText(client, "first_name").value_or(QString()) + QLatin1Char(' ') +
                          mapText(client, "last_name").value_or(QString()))
                             .trimmed();
    return name.isEmpty() ? QStringLiteral("Anonyme") : name;
}

QString FactureData::companyName() const { return mapText(company, "company_name").value_or(QStringLiteral("KESORU")); }

QString FactureData::footer() const {
    return mapText(company, "invoice_footer").value_or(QStringLiteral("Merci de votre visite"));
}

QStringList FactureData::legalInfoLines() const { return companyLegalInfoLines(company); }

namespace {

QByteArray miseEnPageFacturePdfBytes(const PdfTheme& theme, FactureData data, FactureFormat format,
                                     std::optional<QPageLayout> overridePageFormat, DateTime builtAt) {
    const FactureFormatInfo info = factureFormatInfo(format);
    const bool a4 = format == FactureFormat::a4;
    // Picks a size by the format, not by the paper. A thermal format printed on a page from the
    // dialog therefore keeps its small type.
    auto size = [a4](qreal onA4, qreal onRoll) { return a4 ? onA4 : onRoll; };

    // The full rectangle of the given page is used, not its printable area, because the margin is
    // taken off separately just below.
    const QSizeF page = overridePageFormat ? overridePageFormat->fullRectPoints().size()
                                           : QSizeF(info.pageWidth, info.pageHeight);
    const qreal margin = info.margin;
    const qreal width = page.width() - 2 * margin;

    PdfCanvas canvas;
    PdfFlow flow(canvas, width);
    const QFont rowFont = theme.base(size(10.5, 9));
    const Vente& v = data.vente;

    // Header.
    if (data.logo) {
        const QImage logo = QImage::fromData(*data.logo);
        // Bytes that don't decode to an image are skipped, and the invoice goes on without a logo.
        if (!logo.isNull()) flow.image(logo, size(60, 40), 6);
    }
    flow.text(data.companyName(), theme.bold(size(20, 14)), Qt::AlignHCenter);
    flow.text(QStringLiteral("FACTURE"), theme.bold(size(17, 12)), Qt::AlignHCenter);
    flow.gap(2);
    if (const auto address = mapText(data.company, "address"))
        flow.text(*address, theme.base(size(10, 8)), Qt::AlignHCenter);
    const QStringList legal = data.legalInfoLines();
    if (!legal.isEmpty()) {
        const QFont legalFont = theme.base(size(9, 7));
        // A4 has room for the legal details joined on one line; a roll gets one line of text per
        // item so that each is centred on the narrow paper.
        if (a4) {
            flow.text(legal.join(QStringLiteral(" | ")), legalFont, Qt::AlignHCenter, kGrey, 4);
        } else {
            flow.gap(4);
            for (const QString& line : legal) flow.text(line, legalFont, Qt::AlignHCenter, kGrey);
        }
    }
    flow.gap(4);
    flow.rule(0.5);
    flow.labelValue(QStringLiteral("Tél:"), mapText(data.company, "phone").value_or(QString()), rowFont);
    flow.labelValue(QStringLiteral("Agent:"), data.cashierName, rowFont);
    flow.gap(6);

    // Client block.
    flow.labelValue(QStringLiteral("Client(e):"), data.clientName(), rowFont);
    flow.labelValue(QStringLiteral("Date:"), factureDate(v.dateVente), rowFont);
    flow.labelValue(QStringLiteral("Numero:"), v.numeroVente, rowFont);
    flow.labelValue(QStringLiteral("Payé par:"), paymentMethodLabel(v.paymentMethod), rowFont);
    if (v.cancelled) flow.text(QStringLiteral("VENTE ANNULÉE"), theme.bold(size(10.5, 9)), Qt::AlignLeft, kRed, 4);
    flow.gap(6);

    // Items table: the same sizes on every paper.
    {
        const qreal shares = 5 + 1.2 + 2;
        const qreal w1 = width * 5 / shares;
        const qreal w2 = width * 1.2 / shares;
        // The last column takes what remains, so the three add up to the full width whatever the
        // rounding. With a width of 410 they are 250, 60 and 100.
        const qreal w3 = width - w1 - w2;
        const qreal border = 0.5;
        const QFont headFont = theme.bold(7);
        const QFont cellFont = theme.base(8);
        const QFont totalFont = theme.bold(8);

        // Adds one table row in two steps: it measures the cells to fix the row's height, then
        // gives the flow a painter for that height. The painter captures by copy, so it doesn't
        // depend on the locals of this call.
        auto row = [&](const QStringList& texts, const QList<QFont>& fonts, qreal padX, qreal padY, bool head,
                       bool clipFirst) {
            const qreal widths[3] = {w1, w2, w3};
            const Qt::Alignment aligns[3] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
            qreal inner = 0;
            for (int i = 0; i < 3; ++i) {
                // A clipped first cell counts as one line however long the name is. The other
                // cells are measured wrapped inside their padding, and the tallest one sets the
                // height of the row.
                const qreal h = (i == 0 && clipFirst) ? flow.lineHeight(fonts[i])
                                                       : flow.wrappedHeight(texts[i], fonts[i], widths[i] - 2 * padX);
                inner = std::max(inner, h);
            }
            const qreal h = inner + 2 * padY;
            flow.block(h, [=](QPainter& p, const QRectF& box) {
                if (head) p.fillRect(box, kHeaderBand);
                qreal x = box.left();
                for (int i = 0; i < 3; ++i) {
                    const QRectF cell(x, box.top(), widths[i], h);
                    const QRectF content = cell.adjusted(padX, padY, -padX, -padY);
                    const QColor color = head ? kHeaderText : QColor(Qt::black);
                    if (i == 0 && clipFirst) {
                        // One line, cut at the cell's edge.
                        p.save();
                        p.setClipRect(content);
                        p.setFont(fonts[i]);
                        p.setPen(color);
                        p.drawText(content, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine), texts[i]);
                        p.restore();
                    } else {
                        PdfFlow::drawWrapped(p, content, texts[i], fonts[i], aligns[i], color);
                    }
                    x += widths[i];
                }
                // The frame and the two column lines come after the band's fill, which would
                // otherwise cover their inner half.
                p.setPen(QPen(Qt::black, border));
                p.setBrush(Qt::NoBrush);
                p.drawRect(box);
                p.drawLine(QPointF(box.left() + w1, box.top()), QPointF(box.left() + w1, box.bottom()));
                p.drawLine(QPointF(box.left() + w1 + w2, box.top()), QPointF(box.left() + w1 + w2, box.bottom()));
            });
        };
        row({QStringLiteral("ARTICLE"), QStringLiteral("QT"), QStringLiteral("TOTAL")}, {headFont, headFont, headFont},
            4, 3, true, false);
        for (const VenteDetail& line : data.lines) {
            const QString name = line.productName ? sanitizeForPdfText(*line.productName) : QStringLiteral("Produit");
            row({name, Product::formatQuantity(line.quantity), data.formatAmount(line.totalPrice)},
                {cellFont, cellFont, totalFont}, 3, 2, false, true);
        }
    }
    flow.gap(4);

    // Totals.
    flow.gap(4);
    flow.rule(0.5);
    flow.labelValue(QStringLiteral("Total Hors Taxe:"), data.formatAmount(v.totalHt), rowFont);
    flow.labelValue(QStringLiteral("Remise:"), data.formatAmount(v.remiseMontant), rowFont);
    // Both terms are converted before the subtraction, hence the plain formatter here. With 56000
    // and a discount of 5600 at 2800 this is 20 - 2, printed $18.00; formatAmount() would divide
    // that 18 by the rate again.
    flow.labelValue(QStringLiteral("Total Après Remise:"),
                    factureFormatAmount(v.paymentCurrency, data.convert(v.totalHt) - data.convert(v.remiseMontant)),
                    rowFont);
    flow.labelValue(QStringLiteral("TVA:"), data.formatAmount(v.tva), rowFont);
    flow.rule(0.5);
    flow.labelValue(QStringLiteral("Total TTC:"), data.formatAmount(v.totalTtc), theme.bold(size(14, 12)));
    flow.gap(2);
    flow.labelValue(QStringLiteral("Payé:"), data.formatAmount(v.montantPaye), rowFont);
    // Change and balance due appear only when positive, so a sale paid exactly shows neither row.
    if (v.monnaie > 0) flow.labelValue(QStringLiteral("Monnaie:"), data.formatAmount(v.monnaie), rowFont);
    if (v.montantDu > 0)
        flow.labelValue(QStringLiteral("Reste à payer:"), data.formatAmount(v.montantDu), theme.bold(size(10.5, 9)), kRed);
    if (v.fidelitePointsEarned > 0) {
        flow.gap(2);
        flow.labelValue(QStringLiteral("Points fidélité gagnés:"), QString::number(v.fidelitePointsEarned),
                        theme.bold(size(10.5, 9)), kGreen);
    }
    // Tested for presence, not for being positive: a known balance of 0 is printed, while 0 points
    // earned above leaves its row out.
    if (v.fidelitePointsBalance) {
        flow.gap(2);
        flow.labelValue(QStringLiteral("Solde de points:"), QString::number(*v.fidelitePointsBalance) + QStringLiteral(" pts"),
                        theme.bold(size(10.5, 9)), kGreen);
    }
    flow.gap(6);

    // Footer.
    flow.rule(0.5);
    flow.text(data.footer(), theme.base(size(10, 8)), Qt::AlignHCenter, Qt::black, 2);
    flow.gap(4);
    flow.text(factureDate(builtAt), theme.base(size(9, 7)), Qt::AlignHCenter);

    // The roll has no page height of its own, so it goes through the roll renderer. As soon as a
    // page is given, even a thermal format is paginated on it.
    if (info.roll && !overridePageFormat) return flow.renderRoll(info.pageWidth, margin);
    return flow.renderPaged(page, margin);
}

} // namespace

QCoro::Task<QByteArray> buildFacturePdfBytes(FactureData data, FactureFormat format,
                                             std::optional<QPageLayout> overridePageFormat, DateTime builtAt) {
    // The data is moved into the worker's call, so the layout owns what it reads and the caller's
    // objects need not outlive the task.
    return layOutOnWorker(&miseEnPageFacturePdfBytes, std::move(data), std::move(format), std::move(overridePageFormat),
                          builtAt);
}

} // namespace kesoru
