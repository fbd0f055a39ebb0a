/*
 * Turns a withdrawal voucher into a one-page PDF or a thermal ticket. RetraitBonDocument::of
 * copies what is to be printed out of the stored voucher, and both builders read that same copy,
 * so the title, lines and total agree on the two outputs. They differ in layout and in text
 * handling: the PDF cleans its text for the PDF fonts, the ticket strips accents. In both,
 * isPaid() decides whether the document ends with the payment or with the notice of an unpaid
 * reservation. The PDF is laid out through layOutOnWorker, while the ticket is built directly and
 * can then be sent to the saved printer.
 */
#include "documents/retrait_bon_documents.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "services/bluetooth_printer_service.h"
#include "utils/company_header.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/thermal_print.h"
#include "utils/ticket_lines.h"

#include <QPainter>

#include <algorithm>

namespace kesoru {

namespace {

// The keys are tried in order: "product_name" wins over "name", and a line with neither is printed
// as "Produit".
QString lineName(const Json& item) {
    for (const char* key : {"product_name", "name"})
        if (std::optional<QString> name = mapText(item, key)) return *name;
    return QStringLiteral("Produit");
}

double lineNumber(const Json& item, const char* key) {
    bool ok = false;
    const double value = mapText(item, key).value_or(QString()).toDouble(&ok);
    return ok ? value : 0;
}

QString dateText(const DateTime& at) { return dayMinuteText(at); }

// Text on the left taking what the right one leaves, wrapped; the right one on its own width.
void leftRight(PdfFlow& flow, const QString& left, const QFont& leftFont, const QString& right,
               const QFont& rightFont, qreal above, qreal below) {
    const qreal w = flow.width();
    // The extra point keeps the right text from wrapping through rounding, and the cap at half the
    // width leaves room for the left one. With a width of 200 and a right text of 60, the right
    // side gets 61 and the left 200 - 61 - 8 = 131.
    const qreal rightWidth = std::min(flow.textWidth(right, rightFont) + 1, w / 2);
    const qreal leftWidth = w - rightWidth - 8;
    // Either side may wrap, so the block takes the taller of the two; both are measured at the
    // widths they are drawn with.
    const qreal h = std::max(flow.wrappedHeight(left, leftFont, leftWidth), flow.wrappedHeight(right, rightFont, rightWidth));
    flow.gap(above);
    // Everything is captured by value, so the drawing does not rely on this function's arguments.
    flow.block(h, [=](QPainter& p, const QRectF& box) {
        PdfFlow::drawWrapped(p, QRectF(box.left(), box.top(), leftWidth, h), left, leftFont, Qt::AlignLeft, Qt::black);
        PdfFlow::drawWrapped(p, QRectF(box.right() - rightWidth, box.top(), rightWidth, h), right, rightFont,
                             Qt::AlignRight, Qt::black);
    });
    flow.gap(below);
}

} // namespace

// Paid means exactly 1; any other value of the flag gives the withdrawal title.
QString RetraitBonDocument::titreOf(const RetraitBon& bon) {
    return bon.paiementEffectue == 1 ? QStringLiteral("BON DE PAIEMENT") : QStringLiteral("BON DE RETRAIT");
}

// The payment fields are filled in for a paid voucher and stay empty otherwise, which is what
// makes isPaid() false. The title follows the flag alone, the closing lines follow isPaid().
RetraitBonDocument RetraitBonDocument::of(const RetraitBon& bon) {
    RetraitBonDocument doc;
    doc.titre = titreOf(bon);
    doc.numeroBon = bon.numeroBon;
    doc.clientName = bon.clientName;
    // The lines are kept as maps, which is why the builders read them by key through lineName and
    // lineNumber.
    for (const RetraitBonItem& item : bon.items) doc.items.push_back(item.toMap());
    doc.total = bon.total();
    if (bon.paiementEffectue == 1) {
        doc.montantPaye = bon.montantPaye;
        doc.paymentCurrency = bon.paymentCurrency;
        doc.paymentMethod = bon.paymentMethod;
    }
    return doc;
}

// A missing currency counts as CDF and a missing amount as 0. Only USD gets two decimals. The
// currency code itself is printed, not the "FC" used for the other amounts.
QString RetraitBonDocument::montantPayeText() const {
    const QString currency = paymentCurrency.value_or(QStringLiteral("CDF"));
    const int decimals = currency == QLatin1String("USD") ? 2 : 0;
    return money::fixe(montantPaye.value_or(0), decimals) + QLatin1Char(' ') + currency;
}

QString retraitPaymentMethodLabel(const QString& key) {
    // Built on the first call and kept. The language guarantees a single initialisation even when
    // the PDF's worker and another thread arrive together. Keys are compared exactly, case
    // included.
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("cash"), QStringLiteral("Especes")},
        {QStringLiteral("card"), QStringLiteral("Carte")},
        {QStringLiteral("transfer"), QStringLiteral("Virement")},
        {QStringLiteral("mpesa"), QStringLiteral("M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("Airtel Money")},
    };
    for (const auto& [k, label] : labels)
        if (k == key) return label;
    return key;
}

namespace {

// Must fit one page, whatever the number of lines, since renderSinglePage ends it.
QByteArray miseEnPageRetraitBonPdfBytes(const PdfTheme& theme, RetraitBonDocument doc, CompanyHeader company,
                                        QPageLayout page, DateTime at) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF margins = page.marginsPoints();
    const QFont body = theme.base(10);
    const QFont bodyBold = theme.bold(10);

    PdfCanvas canvas;
    // The flow is as wide as the page less its side margins; renderSinglePage receives the same
    // size and margins, so the text lands inside them.
    PdfFlow flow(canvas, full.width() - margins.left() - margins.right());
    flow.text(sanitizeForPdfText(company.name()), theme.bold(13), Qt::AlignHCenter);
    if (const auto address = company.field("address"))
        flow.text(sanitizeForPdfText(*address), theme.base(8), Qt::AlignHCenter);
    if (const auto phone = company.field("phone"))
        flow.text(QStringLiteral("Tél: ") + sanitizeForPdfText(*phone), theme.base(8), Qt::AlignHCenter);
    flow.gap(6);
    flow.text(doc.titre, theme.bold(13), Qt::AlignHCenter);
    flow.rule(0.8, Qt::black, 4, 4);
    flow.text(QStringLiteral("N° bon: ") + sanitizeForPdfText(doc.numeroBon), body);
    flow.text(QStringLiteral("Client: ") + sanitizeForPdfText(doc.clientName), body);
    // This is the moment passed by the caller, not a date stored in the voucher.
    flow.text(QStringLiteral("Date: ") + dateText(at), body);
    flow.rule(0.5, Qt::black, 4, 4);
    for (const Json& item : doc.items) {
        const QString left = sanitizeForPdfText(lineName(item)) + QStringLiteral("  (") +
                             ticket::quantityText(lineNumber(item, "quantity")) + QStringLiteral(" x)");
        leftRight(flow, left, body, money::fc(lineNumber(item, "total_price")), body, 2, 2);
    }
    flow.rule(0.5, Qt::black, 4, 4);
    leftRight(flow, QStringLiteral("TOTAL"), bodyBold, money::fc(doc.total), bodyBold, 0, 0);
    flow.gap(4);
    // Reading paymentMethod in the other branch relies on this test: isPaid() is true only when
    // both the amount and the method are present.
    if (!doc.isPaid()) {
        flow.text(QStringLiteral("Réservation non payée - à régler au retrait"), theme.base(9), Qt::AlignHCenter);
    } else {
        flow.text(QStringLiteral("Payé: ") + doc.montantPayeText(), body);
        flow.text(QStringLiteral("Mode: ") + retraitPaymentMethodLabel(*doc.paymentMethod), body);
    }
    return flow.renderSinglePage(full.size(), margins);
}

} // namespace

QCoro::Task<QByteArray> buildRetraitBonPdfBytes(RetraitBonDocument doc, CompanyHeader company, QPageLayout page,
                                                DateTime at) {
    return layOutOnWorker(&miseEnPageRetraitBonPdfBytes, std::move(doc), std::move(company), std::move(page), at);
}

// Appends printer commands in the order they are to be carried out. Names, address and voucher
// texts lose their accents on the way; the fixed texts are already written without any, as are the
// titles from titreOf.
QByteArray buildRetraitBonTicketBytes(const RetraitBonDocument& doc, const CompanyHeader& company,
                                      const DateTime& at) {
    using namespace escpos;
    Generator g;
    const Style left{};
    const Style centre{Align::Center};
    // The code table is chosen before any text, since the printer applies it to the characters
    // that follow.
    QByteArray out = g.setGlobalCodeTable(Generator::kCp1252);
    out += g.text(stripAccentsForThermal(company.name()), Style{Align::Center, true, true});
    if (const auto address = company.field("address")) out += g.text(stripAccentsForThermal(*address), centre);
    if (const auto phone = company.field("phone"))
        out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(*phone), centre);
    // The legal lines appear on the ticket and not on the PDF.
    for (const QString& line : company.legalLines(LegalWording::Voucher))
        out += g.text(stripAccentsForThermal(line), centre);
    out += g.hr();
    out += g.text(doc.titre, Style{Align::Center, true});
    out += g.hr();
    out += g.text(QStringLiteral("N. bon: ") + stripAccentsForThermal(doc.numeroBon), left);
    out += g.text(QStringLiteral("Client: ") + stripAccentsForThermal(doc.clientName), left);
    out += g.text(QStringLiteral("Date: ") + dateText(at), left);
    out += g.hr();
    for (const Json& item : doc.items) {
        out += g.text(stripAccentsForThermal(lineName(item)), left);
        // The widths are shares of the row: 4 and 8 here, 6 and 6 for the total, 12 in both cases.
        // A change to one needs the opposite change to the other.
        out += g.row({{ticket::quantityText(lineNumber(item, "quantity")) + QStringLiteral(" x"), 4, left},
                      {money::fc(lineNumber(item, "total_price")), 8, Style{Align::Right}}});
    }
    out += g.hr();
    out += g.row({{QStringLiteral("TOTAL"), 6, Style{Align::Left, true}},
                  {money::fc(doc.total), 6, Style{Align::Right, true}}});
    if (!doc.isPaid()) {
        out += g.text(QStringLiteral("Reservation non payee - a regler au retrait"), centre);
    } else {
        out += g.hr();
        out += g.text(QStringLiteral("Paye: ") + doc.montantPayeText(), left);
        out += g.text(QStringLiteral("Mode: ") + retraitPaymentMethodLabel(*doc.paymentMethod), left);
    }
    // The paper is fed before the cut so that the last printed line is clear of it.
    out += g.feed(2);
    out += g.cut();
    return out;
}

// The document and company are taken by value, so the coroutine keeps its own copies while it
// waits for the printer.
QCoro::Task<bool> printRetraitBonTicketSilently(RetraitBonDocument doc, CompanyHeader company) {
    QByteArray bytes;
    // Covers the building of the bytes: any exception there ends as false. How the sending went is
    // told by the result of printTicketSilently, returned unchanged.
    try {
        bytes = buildRetraitBonTicketBytes(doc, company, Clock::now());
    } catch (...) {
        co_return false;
    }
    QCoro::Task<bool> printing = printTicketSilently(std::move(bytes));
    co_return co_await printing;
}

} // namespace kesoru
