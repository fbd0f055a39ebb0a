/*
 * Prints a delivery, and the receipt for a payment on its debt, each as a PDF or an ESC/POS
 * ticket. The delivery's status drives its document: once confirmed it is titled as an invoice and
 * gains the paid and change lines. PDF builders move a self-contained document to layOutOnWorker
 * with the matching miseEnPage function, while ticket builders return their bytes directly.
 * Values, client names and the items table come from the helpers shared with order invoices, and
 * amounts go through fc, which prints them without decimals.
 */
#include "documents/delivery_documents.h"

#include "documents/commande_invoice.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/ticket_lines.h"

namespace kesoru::livraisons {

// Stricter than the commandes version, which hands back unreadable text as it stands. Getting the
// input back unchanged means it was not parsed, so "demain" prints "-", as does a missing date,
// while a readable date comes back reformatted and is kept.
QString formatDateTime(const Json& text) {
    const QString s = commandes::formatDateTime(text);
    if (s.isEmpty() || s == commandes::asText(text)) return QStringLiteral("-");
    return s;
}

} // namespace kesoru::livraisons

namespace kesoru {

using commandes::asNum;
using commandes::asText;
using commandes::valueAt;

namespace {

const QColor kGrey(0x75, 0x75, 0x75);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kGreen(0x2E, 0x7D, 0x32);

// A missing or unreadable amount counts as 0 through asNum, so the line still prints a figure.
QString fc(const Json& map, const char* key) { return money::fixe(asNum(valueAt(map, key)), 0) + QStringLiteral(" FC"); }
QString fc(double value) { return money::fixe(value, 0) + QStringLiteral(" FC"); }

// Only a null or missing name is replaced; one stored as empty text stays empty.
QString productName(const Json& item) {
    return valueAt(item, "product_name").is_null() ? QStringLiteral("Produit") : asText(valueAt(item, "product_name"));
}

} // namespace

// The title and the payment lines of both layouts depend on this one test. A missing status, or
// any other value, counts as not confirmed.
bool DeliveryDocument::confirmed() const { return asText(valueAt(delivery, "statut")) == QLatin1String("confirmed"); }

QString DeliveryDocument::title() const { return confirmed() ? QStringLiteral("FACTURE") : QStringLiteral("BON DE LIVRAISON"); }

QString DeliveryDocument::clientLabel() const { return commandes::clientLabel(delivery, QStringLiteral("Client externe")); }

QString DeliveryDocument::date() const { return livraisons::formatDateTime(valueAt(delivery, "date_livraison")); }

DeliveryDocument DeliveryDocument::of(Json delivery, CompanyHeader header) {
    DeliveryDocument d;
    // The agent is read from `delivery`, so this has to come before the move on the next line
    // empties it.
    d.agent = CommandeInvoice::agentOf(delivery);
    d.delivery = std::move(delivery);
    d.header = std::move(header);
    return d;
}

namespace {

// Owns its copy of the document, and `d` refers into it for the whole layout. The flow is given
// the page width less both side margins, and the page is rendered only once all content has been
// added.
QByteArray miseEnPageDeliveryPdf(const PdfTheme& theme, DeliveryDocument doc, QPageLayout page) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF margins = page.marginsPoints();
    PdfCanvas canvas;
    PdfFlow flow(canvas, full.width() - margins.left() - margins.right());
    const Json& d = doc.delivery;
    const QFont body = theme.base(10);

    addCompanyHeader(flow, theme, doc.header);
    flow.gap(6);
    flow.text(doc.title(), theme.bold(13), Qt::AlignHCenter);
    flow.rule(0.8, Qt::black, 2, 4);
    flow.text(QStringLiteral("N°: ") + asText(valueAt(d, "numero_livraison")), body);
    flow.text(QStringLiteral("Date: ") + doc.date(), body);
    flow.text(QStringLiteral("Client: ") + sanitizeForPdfText(doc.clientLabel()), body);
    const Json& livreur = valueAt(d, "livreur_nom");
    flow.text(QStringLiteral("Livreur: ") + (livreur.is_null() ? QStringLiteral("-") : sanitizeForPdfText(asText(livreur))), body);
    flow.text(QStringLiteral("Agent: ") + sanitizeForPdfText(doc.agent), body);
    flow.rule(0.8, Qt::black, 4, 4);
    // Rows hold finished text, so the shared table needs to know nothing of deliveries or their
    // currency. Missing items iterate as an empty list and leave the heading alone.
    std::vector<InvoiceItemRow> rows;
    for (const Json& item : valueAt(d, "items"))
        rows.push_back({sanitizeForPdfText(productName(item)), QStringLiteral("PU: ") + fc(item, "unit_price_fc"),
                        ticket::quantityText(asNum(valueAt(item, "quantity"))), fc(item, "total_price_fc")});
    addInvoiceItemsTable(flow, theme, rows);
    flow.rule(0.8, Qt::black, 0, 4);
    flow.text(QStringLiteral("TOTAL: ") + fc(d, "total_ttc"), theme.bold(12));
    // Before confirmation the document is a delivery note, so it shows the total but no payment.
    if (doc.confirmed()) {
        flow.text(QStringLiteral("Payé: ") + fc(d, "montant_paye"), body);
        flow.text(QStringLiteral("Monnaie: ") + fc(d, "monnaie"), body);
    }
    flow.gap(12);
    flow.labelValue(QStringLiteral("Cachet client"), QStringLiteral("Signature livreur"), theme.base(8));
    flow.gap(6);
    flow.text(QStringLiteral("Merci de votre confiance !"), theme.base(8), Qt::AlignHCenter);
    return flow.renderSinglePage(full.size(), margins);
}

} // namespace

// The document and page are moved into the task, so the caller need not keep them alive while the
// layout runs.
QCoro::Task<QByteArray> buildDeliveryPdf(DeliveryDocument doc, QPageLayout page) {
    return layOutOnWorker(&miseEnPageDeliveryPdf, std::move(doc), std::move(page));
}

// Carries the same details as the PDF, but without unit prices, and takes its closing line from
// the company's footer. The code table is selected first because it governs how the text after it
// is decoded.
QByteArray buildDeliveryThermalTicketBytes(const DeliveryDocument& doc) {
    using namespace escpos;
    using ticket::articleLine;
    using ticket::totalLine;
    const Json& d = doc.delivery;
    Generator g;
    const Style left{};
    const Style bold{Align::Left, true, false};
    const Style centred{Align::Center, false, false};
    QByteArray out = g.setGlobalCodeTable(Generator::kCp1252);
    out += companyTicketHeader(g, doc.header);
    out += g.hr();
    out += g.text(doc.title(), Style{Align::Center, true, false, true});
    out += g.hr();
    out += g.text(QStringLiteral("Client: ") + stripAccentsForThermal(doc.clientLabel()), left);
    // The test is made on the text, so a null and an empty name both print "-".
    const QString livreur = stripAccentsForThermal(asText(valueAt(d, "livreur_nom")));
    out += g.text(QStringLiteral("Livreur: ") + (livreur.isEmpty() ? QStringLiteral("-") : livreur), left);
    out += g.text(QStringLiteral("Agent: ") + stripAccentsForThermal(doc.agent), left);
    out += g.text(QStringLiteral("Date: ") + doc.date(), left);
    out += g.text(QStringLiteral("N. livraison: ") + asText(valueAt(d, "numero_livraison")), left);
    out += g.hr();
    out += g.text(articleLine(QStringLiteral("Article"), QStringLiteral("Qt"), QStringLiteral("Total")), bold);
    for (const Json& item : valueAt(d, "items"))
        out += g.text(articleLine(stripAccentsForThermal(productName(item)), ticket::quantityText(asNum(valueAt(item, "quantity"))),
                                  fc(item, "total_price_fc")),
                      left);
    out += g.hr();
    out += g.text(totalLine(QStringLiteral("TOTAL"), fc(d, "total_ttc")), bold);
    // Same condition as in the PDF, so both forms of a delivery agree on whether payment is shown.
    if (doc.confirmed()) {
        out += g.text(totalLine(QStringLiteral("Paye"), fc(d, "montant_paye")), left);
        out += g.text(totalLine(QStringLiteral("Monnaie"), fc(d, "monnaie")), left);
    }
    out += g.hr();
    out += g.text(QStringLiteral("Cachet client        Signature livreur"), left);
    // A footer stored empty prints an empty line: the company chose to print nothing there.
    const Json& footer = valueAt(doc.header.company, "invoice_footer");
    // A missing footer reads as null, as does any lookup in a company that is not a map, and null
    // gets the default thanks.
    out += g.text(footer.is_null() ? QStringLiteral("Merci de votre confiance !") : stripAccentsForThermal(asText(footer)), centred);
    out += g.feed(2);
    out += g.cut();
    return out;
}

// ---- debt receipt -------------------------------------------------------------------------

QString DebtReceipt::modeLabel() const {
    // A method outside these three prints as stored, so a new one shows its raw key until it is
    // given a label here.
    if (method == QLatin1String("cash")) return QStringLiteral("Espèces");
    if (method == QLatin1String("card")) return QStringLiteral("Carte");
    if (method == QLatin1String("transfer")) return QStringLiteral("Virement");
    return method;
}

QString DebtReceipt::clientLabel() const { return commandes::clientLabel(delivery, QStringLiteral("Client externe")); }

// The time goes through ISO text and is parsed back, which gives the receipt the same date format
// as the other documents.
QString DebtReceipt::printedText() const { return commandes::formatDateTime(Json(printedAt.toIsoString())); }

namespace {

// Builds a shorter company heading of its own instead of calling addCompanyHeader. The address and
// legal line take up space only when the company has them.
QByteArray miseEnPageDebtReceiptPdf(const PdfTheme& theme, DebtReceipt r, QPageLayout page) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF margins = page.marginsPoints();
    PdfCanvas canvas;
    PdfFlow flow(canvas, full.width() - margins.left() - margins.right());
    const QFont body = theme.base(10);
    flow.text(sanitizeForPdfText(r.header.name()), theme.bold(13), Qt::AlignHCenter);
    if (const auto address = r.header.field("address")) flow.text(sanitizeForPdfText(*address), theme.base(8), Qt::AlignHCenter);
    if (r.header.hasLegalInfo()) flow.text(sanitizeForPdfText(r.header.legalLine()), theme.base(7), Qt::AlignHCenter, kGrey);
    flow.gap(6);
    flow.text(QStringLiteral("REÇU DE PAIEMENT"), theme.bold(13), Qt::AlignHCenter);
    flow.text(QStringLiteral("Règlement de dette"), theme.base(9), Qt::AlignHCenter);
    flow.rule(0.8, Qt::black, 2, 4);
    flow.text(QStringLiteral("Livraison N°: ") + asText(valueAt(r.delivery, "numero_livraison")), body);
    flow.text(QStringLiteral("Date règlement: ") + r.printedText(), body);
    flow.text(QStringLiteral("Client: ") + sanitizeForPdfText(r.clientLabel()), body);
    flow.text(QStringLiteral("Mode: ") + sanitizeForPdfText(r.modeLabel()), body);
    flow.rule(0.8, Qt::black, 4, 4);
    flow.text(QStringLiteral("Montant réglé: ") + fc(r.amount), theme.bold(12));
    // Red marks a balance still owed and green a settled debt: 5000 left prints red, 0 prints
    // green. The line is printed in both cases, so the receipt also proves full settlement.
    flow.text(QStringLiteral("Reste dû: ") + fc(r.reste), theme.bold(11), Qt::AlignLeft, r.reste > 0 ? kRed : kGreen);
    flow.gap(12);
    flow.text(QStringLiteral("Merci de votre confiance !"), theme.base(8), Qt::AlignHCenter);
    return flow.renderSinglePage(full.size(), margins);
}

} // namespace

QCoro::Task<QByteArray> buildDebtReceiptPdf(DebtReceipt r, QPageLayout page) {
    return layOutOnWorker(&miseEnPageDebtReceiptPdf, std::move(r), std::move(page));
}

// Unlike the PDF, the heading has no address. Bold marks the two amounts that matter, and the
// remainder prints even when it is 0, since a ticket has no colour to show that the debt is
// settled.
QByteArray buildDebtReceiptTicketBytes(const DebtReceipt& r) {
    using namespace escpos;
    Generator g;
    const Style left{};
    const Style bold{Align::Left, true, false};
    const Style centred{Align::Center, false, false};
    QByteArray out = g.setGlobalCodeTable(Generator::kCp1252);
    out += g.text(stripAccentsForThermal(r.header.name()), Style{Align::Center, true, false, true});
    if (r.header.hasLegalInfo()) out += g.text(stripAccentsForThermal(r.header.legalLine()), centred);
    out += g.hr();
    out += g.text(QStringLiteral("RECU DE PAIEMENT"), Style{Align::Center, true, false, true});
    out += g.text(QStringLiteral("Reglement de dette"), centred);
    out += g.hr();
    out += g.text(QStringLiteral("Livraison N.: ") + asText(valueAt(r.delivery, "numero_livraison")), left);
    out += g.text(QStringLiteral("Client: ") + stripAccentsForThermal(r.clientLabel()), left);
    out += g.text(QStringLiteral("Mode: ") + stripAccentsForThermal(r.modeLabel()), left);
    out += g.text(QStringLiteral("Date: ") + r.printedText(), left);
    out += g.hr();
    out += g.text(QStringLiteral("Montant regle: ") + fc(r.amount), bold);
    out += g.text(QStringLiteral("Reste du: ") + fc(r.reste), bold);
    out += g.hr();
    out += g.text(QStringLiteral("Merci de votre confiance !"), centred);
    // The feed must precede the cut, so that the blank lines stay at the foot of this receipt.
    out += g.feed(2);
    out += g.cut();
    return out;
}

} // namespace kesoru
