/*
 * Reads loosely typed order maps and prints an order as a PDF invoice or an ESC/POS ticket. The
 * commandes helpers turn JSON values that may be null, numeric or text into numbers, ids, dates
 * and client names, and both layouts rely on them instead of checking types themselves.
 * CommandeInvoice::of looks up the agent first, so the layouts work from the invoice alone. The
 * PDF is laid out through layOutOnWorker, while the ticket bytes are built directly in the call.
 * Totals, paid and remaining amounts are read from the order, not recomputed.
 */
#include "documents/commande_invoice.h"

#include "core/date_text.h"
#include "services/database/user_store.h"
#include "utils/document_layout.h"
#include "utils/escpos.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/ticket_lines.h"

#include <QPainter>

#include <cmath>
#include <memory>

namespace kesoru::commandes {

namespace {

// The label of who an order or a delivery names: `names` are the linked client's.
QString labelOf(bool linked, const std::optional<QString>& typedName, const QString& names, const QString& fallback) {
    // Only the linked names are trimmed. They arrive joined by a space, so two missing names give
    // " ", which must become empty for the fallback to apply.
    QString label;
    if (!linked) {
        if (!typedName) return fallback;
        label = *typedName;
    } else {
        label = names.trimmed();
    }
    return label.isEmpty() ? fallback : label;
}

} // namespace

// Text is parsed in the C locale whatever the user's settings: " 12.5 " gives 12.5 but "12,5"
// gives 0. Booleans, arrays and objects go through dump, do not parse as a number and so give 0
// too.
double asNum(const Json& value) {
    if (value.is_null()) return 0;
    if (value.is_number()) return value.get<double>();
    const QString text = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// A float counts only when it is whole: 7.0 gives 7 and 7.5 gives none. Text must be a plain
// integer, so "7" gives 7 but "7.0" gives none.
std::optional<int64_t> asId(const Json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::floor(d) == d) return int64_t(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const qlonglong parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return int64_t(parsed);
    }
    return std::nullopt;
}

// Strings are returned directly because dump would add JSON quotes around them. Other values keep
// their JSON form, so a number 42 reads "42".
QString asText(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// The result refers either into `map` or to one shared static null, so it must not outlive the
// map. Since a missing key reads as null, callers can pass the result straight to asNum, asText or
// another lookup.
const Json& valueAt(const Json& map, const char* key) {
    static const Json null;
    if (!map.is_object()) return null;
    const auto it = map.find(key);
    return it == map.end() ? null : *it;
}

// A non-null `client_id` decides that the client is linked, and `client_name` is then ignored. A
// null first name reads as empty text, leaving a leading space that labelOf trims away.
QString clientLabel(const Json& map, const QString& fallback) {
    const Json& name = valueAt(map, "client_name");
    return labelOf(!valueAt(map, "client_id").is_null(), name.is_null() ? std::nullopt : std::optional(asText(name)),
                   asText(valueAt(map, "first_name")) + QLatin1Char(' ') + asText(valueAt(map, "last_name")), fallback);
}

// The typed name goes to labelOf alone. formClientName gets none because its result only counts
// for a linked client; without an id it returns empty text that labelOf does not look at.
QString clientLabel(const std::optional<int64_t>& clientId, const std::optional<QString>& clientName,
                    const std::optional<Client>& client, const QString& fallback) {
    return labelOf(clientId.has_value(), clientName, formClientName(clientId, std::nullopt, client), fallback);
}

// With an id set, the typed name is ignored even when the client could not be found, so the form
// shows nothing instead of a name that may belong to someone else.
QString formClientName(const std::optional<int64_t>& clientId, const std::optional<QString>& clientName,
                       const std::optional<Client>& client) {
    if (!clientId) return clientName.value_or(QString());
    return client ? (client->firstName + QLatin1Char(' ') + client->lastName).trimmed() : QString();
}

// In doubles 100 − 99.99 is about 0.0100000000000051, just above the limit; rounded to 6 decimals
// it is 0.01 and no longer passes. 0.02 does pass, and an overpayment, being negative, does not.
bool isDebt(double reste) { return money::arrondi(reste, 6) > 0.01; }

QString formatDateTime(const Json& text) {
    if (text.is_null()) return {};
    const QString s = asText(text);
    if (s.isEmpty()) return {};
    const std::optional<DateTime> d = DateTime::parse(s);
    // Returning unparsed text unchanged matters to livraisons::formatDateTime, which compares the
    // result with its input to detect a date that could not be read.
    return d ? formatDateTime(*d) : s;
}

QString formatDateTime(const DateTime& at) { return dayMinuteText(at); }

} // namespace kesoru::commandes

namespace kesoru {

using commandes::asNum;
using commandes::asText;

namespace {
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kRuleGrey(0xBD, 0xBD, 0xBD);
const QColor kShade(0xEE, 0xEE, 0xEE);
const QColor kRed(0xC6, 0x28, 0x28);

const Json& at(const Json& map, const char* key) { return commandes::valueAt(map, key); }
} // namespace

QString CommandeInvoice::clientLabel() const { return commandes::clientLabel(order, QStringLiteral("Client de passage")); }

// A missing or unknown status also prints as "En attente". Keys are compared exactly, including
// case.
QString CommandeInvoice::statusLabel() const {
    const QString key = asText(at(order, "statut_livraison"));
    if (key == QLatin1String("en_cours")) return QStringLiteral("En cours");
    if (key == QLatin1String("non_livre")) return QStringLiteral("Non livrée");
    if (key == QLatin1String("livre")) return QStringLiteral("Livrée");
    return QStringLiteral("En attente");
}

QString CommandeInvoice::symbol() const { return money::symbole(asText(at(order, "devise"))); }

QString CommandeInvoice::money(double value) const { return money::avecSymbole(value, asText(at(order, "devise"))); }

QString CommandeInvoice::date() const { return commandes::formatDateTime(at(order, "date_commande")); }

double CommandeInvoice::reste() const { return asNum(at(order, "reste")); }

QString CommandeInvoice::agentOf(const Json& order) {
    const std::optional<int64_t> user = commandes::asId(at(order, "created_by"));
    if (!user) return QStringLiteral("—");
    // The name is only a detail of the document, so a failed lookup does not stop the printing:
    // user 7 then appears as "Utilisateur #7".
    try {
        return UserStore().getUserDisplayName(*user);
    } catch (...) {
        return QStringLiteral("Utilisateur #%1").arg(*user);
    }
}

CommandeInvoice CommandeInvoice::of(Json order, CompanyHeader header) {
    CommandeInvoice invoice;
    // Must come before the order is moved into the invoice, since `order` no longer holds its
    // values afterwards.
    invoice.agent = agentOf(order);
    invoice.order = std::move(order);
    invoice.header = std::move(header);
    return invoice;
}

// The layout's unit is points, so the margin is converted first: 20 mm is about 56.7 points.
QPageLayout commandeInvoicePage() {
    const qreal margin = 20 * kPointsPerMm;
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin),
                       QPageLayout::Point);
}


// Adds the heading and rows as separate blocks to the flow. The third column takes what the first
// two leave, so the widths add up to the full width: 480 points split into 300, 60 and 120.
void addInvoiceItemsTable(PdfFlow& flow, const PdfTheme& theme, const std::vector<InvoiceItemRow>& rows) {
    const qreal w = flow.width();
    const qreal c1 = w * 5 / 8, c2 = w / 8, c3 = w - c1 - c2;
    const qreal pad = 3;
    const QFont head = theme.bold(7);
    const qreal headH = flow.lineHeight(head) + 2 * pad;
    // The drawing captures copies, so it does not depend on this function's locals still existing
    // when it runs.
    flow.block(headH, [=](QPainter& p, const QRectF& box) {
        p.fillRect(box, kShade);
        const qreal top = box.top() + pad;
        PdfFlow::drawWrapped(p, QRectF(box.left() + pad, top, c1 - 2 * pad, headH), QStringLiteral("PRODUIT"), head,
                             Qt::AlignLeft, Qt::black);
        PdfFlow::drawWrapped(p, QRectF(box.left() + c1, top, c2, headH), QStringLiteral("QTÉ"), head, Qt::AlignHCenter,
                             Qt::black);
        PdfFlow::drawWrapped(p, QRectF(box.left() + c1 + c2, top, c3 - pad, headH), QStringLiteral("PRIX"), head,
                             Qt::AlignRight, Qt::black);
    });
    const QFont name = theme.bold(8);
    const QFont small = theme.base(7);
    const QFont body = theme.base(8);
    const qreal nameLine = flow.lineHeight(name);
    for (const InvoiceItemRow& row : rows) {
        const QString product = row.name;
        // The name takes its real height up to two lines: with 10-point lines, a one-line name
        // takes 10 and a four-line name is held to 20.
        const qreal nameH = std::min(flow.wrappedHeight(product, name, c1 - 2 * pad), 2 * nameLine);
        const QString pu = row.unitPrice;
        const QString qty = row.quantity;
        const QString amount = row.amount;
        const qreal rowH = nameH + flow.lineHeight(small) + 2 * pad;
        // The extra 0.5 is the rule at the top of the row. No rule follows the last row; the
        // callers draw their own below the table.
        flow.block(0.5 + rowH, [=](QPainter& p, const QRectF& box) {
            p.fillRect(QRectF(box.left(), box.top(), box.width(), 0.5), kRuleGrey);
            const qreal top = box.top() + 0.5 + pad;
            p.save();
            // drawWrapped gets the whole name, so the clip is what hides lines beyond the second,
            // which would otherwise run over the unit price. The restore lifts it before the other
            // cells are drawn.
            p.setClipRect(QRectF(box.left() + pad, top, c1 - 2 * pad, nameH));
            PdfFlow::drawWrapped(p, QRectF(box.left() + pad, top, c1 - 2 * pad, nameH), product, name, Qt::AlignLeft,
                                 Qt::black);
            p.restore();
            PdfFlow::drawWrapped(p, QRectF(box.left() + pad, top + nameH, c1 - 2 * pad, rowH), pu, small, Qt::AlignLeft, kGrey);
            PdfFlow::drawWrapped(p, QRectF(box.left() + c1, top, c2, rowH), qty, body, Qt::AlignHCenter, Qt::black);
            PdfFlow::drawWrapped(p, QRectF(box.left() + c1 + c2, top, c3 - pad, rowH), amount, name, Qt::AlignRight,
                                 Qt::black);
        });
    }
}

namespace {

// A null name becomes "Produit", while a stored empty one stays empty. Missing items read as null,
// which iterates as an empty list, so the table then has a heading only.
std::vector<InvoiceItemRow> commandeRows(const Json& items, const CommandeInvoice& invoice) {
    std::vector<InvoiceItemRow> rows;
    for (const Json& item : items)
        rows.push_back({at(item, "nom_produit").is_null() ? QStringLiteral("Produit") : sanitizeForPdfText(asText(at(item, "nom_produit"))),
                        QStringLiteral("PU: ") + invoice.money(asNum(at(item, "prix_unitaire"))),
                        ticket::quantityText(asNum(at(item, "quantite"))), invoice.money(asNum(at(item, "total_ligne")))});
    return rows;
}

} // namespace

namespace {

// The invoice is held by value for the whole layout, and `o` refers into it, so it must stay in
// place until renderSinglePage returns.
QByteArray miseEnPageCommandeInvoicePdf(const PdfTheme& theme, CommandeInvoice invoice, QPageLayout page) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF margins = page.marginsPoints();
    // The flow works on the width between the margins: an A4 page 595 points wide with margins of
    // 57 leaves 481.
    const qreal width = full.width() - margins.left() - margins.right();
    PdfCanvas canvas;
    PdfFlow flow(canvas, width);
    const Json& o = invoice.order;
    const QFont body = theme.base(10);

    addCompanyHeader(flow, theme, invoice.header);
    flow.gap(6);
    flow.text(QStringLiteral("FACTURE COMMANDE"), theme.bold(13), Qt::AlignHCenter);
    flow.rule(0.8, Qt::black, 2, 4);
    flow.text(QStringLiteral("N°: ") + asText(at(o, "numero_commande")), body);
    flow.text(QStringLiteral("Date: ") + invoice.date(), body);
    flow.text(QStringLiteral("Client: ") + sanitizeForPdfText(invoice.clientLabel()), body);
    if (const QString phone = asText(at(o, "client_phone")); !phone.trimmed().isEmpty())
        flow.text(QStringLiteral("Tél: ") + sanitizeForPdfText(phone), body);
    flow.text(QStringLiteral("Agent: ") + sanitizeForPdfText(invoice.agent), body);
    flow.text(QStringLiteral("Statut livraison: ") + invoice.statusLabel(), body);
    flow.rule(0.8, Qt::black, 4, 4);
    addInvoiceItemsTable(flow, theme, commandeRows(at(o, "items"), invoice));
    flow.rule(0.8, Qt::black, 0, 4);
    flow.text(QStringLiteral("TOTAL: ") + invoice.money(asNum(at(o, "total_ttc"))), theme.bold(12));
    flow.text(QStringLiteral("Payé: ") + invoice.money(asNum(at(o, "montant_paye"))), body);
    // The line is left out when isDebt finds nothing owed, so a rounding remainder of a cent does
    // not show up in red.
    if (commandes::isDebt(invoice.reste()))
        flow.text(QStringLiteral("Reste à payer: ") + invoice.money(invoice.reste()), theme.bold(10), Qt::AlignLeft, kRed);
    flow.gap(12);
    flow.text(QStringLiteral("Merci de votre confiance !"), theme.base(8), Qt::AlignHCenter);
    return flow.renderSinglePage(full.size(), margins);
}

} // namespace

// Both arguments are taken by value and moved on, so the pending task does not depend on objects
// the caller may have released. The theme is supplied by layOutOnWorker.
QCoro::Task<QByteArray> buildCommandeInvoicePdf(CommandeInvoice invoice, QPageLayout page) {
    return layOutOnWorker(&miseEnPageCommandeInvoicePdf, std::move(invoice), std::move(page));
}

// Follows the PDF's content but leaves out unit prices. Names and labels lose their accents
// through stripAccentsForThermal, and the fixed texts are already written without them.
QByteArray buildCommandeThermalTicketBytes(const CommandeInvoice& invoice) {
    using namespace escpos;
    using ticket::articleLine;
    using ticket::totalLine;
    const Json& o = invoice.order;
    Generator g;
    const Style left{};
    const Style bold{Align::Left, true, false};
    // The code table has to be selected before any text, because the printer decodes the bytes
    // that follow according to it.
    QByteArray out = g.setGlobalCodeTable(Generator::kCp1252);
    out += companyTicketHeader(g, invoice.header);
    out += g.hr();
    out += g.text(QStringLiteral("FACTURE COMMANDE"), Style{Align::Center, true, false, true});
    out += g.hr();
    out += g.text(QStringLiteral("Client: ") + stripAccentsForThermal(invoice.clientLabel()), left);
    if (const QString phone = asText(at(o, "client_phone")); !phone.trimmed().isEmpty())
        out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(phone), left);
    out += g.text(QStringLiteral("Agent: ") + stripAccentsForThermal(invoice.agent), left);
    out += g.text(QStringLiteral("Date: ") + invoice.date(), left);
    out += g.text(QStringLiteral("N. commande: ") + asText(at(o, "numero_commande")), left);
    out += g.text(QStringLiteral("Statut livraison: ") + stripAccentsForThermal(invoice.statusLabel()), left);
    out += g.hr();
    out += g.text(articleLine(QStringLiteral("Article"), QStringLiteral("Qt"), QStringLiteral("Total")), bold);
    for (const Json& item : at(o, "items")) {
        const QString name = at(item, "nom_produit").is_null() ? QStringLiteral("Produit") : asText(at(item, "nom_produit"));
        out += g.text(articleLine(stripAccentsForThermal(name), ticket::quantityText(asNum(at(item, "quantite"))),
                                  invoice.money(asNum(at(item, "total_ligne")))),
                      left);
    }
    out += g.hr();
    out += g.text(totalLine(QStringLiteral("TOTAL"), invoice.money(asNum(at(o, "total_ttc")))), bold);
    out += g.text(totalLine(QStringLiteral("Paye"), invoice.money(asNum(at(o, "montant_paye")))), left);
    if (commandes::isDebt(invoice.reste())) out += g.text(totalLine(QStringLiteral("Reste a payer"), invoice.money(invoice.reste())), bold);
    out += g.hr();
    out += g.text(QStringLiteral("Merci de votre confiance !"), Style{Align::Center, false, false});
    // Feeding before the cut leaves blank paper under the last line; in the other order it would
    // end up on the next ticket.
    out += g.feed(2);
    out += g.cut();
    return out;
}

} // namespace kesoru
