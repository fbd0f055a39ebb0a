/*
 * Lays out three A4 restaurant documents: the bill, the pro forma and the kitchen report. The bill
 * and the pro forma share one path: a company header, a few detail lines, a four-column table and
 * a footer, all added to a PdfFlow that renderPaged cuts into pages at the end. A Pager runs
 * beside that flow and works out where the page ends fall, which is how the table knows when to
 * repeat its heading row. The kitchen report goes through ReportWriter instead and needs no Pager.
 * The public build functions hand their layout function and its arguments to layOutOnWorker and
 * return its task.
 */
#include "documents/restaurant_documents.h"

#include "core/date_text.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/report_pdf.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>
#include <numeric>

namespace kesoru::restaurant {

namespace {

// The flow's width, the Pager's page foot and renderPaged are all given this margin. If one of
// them used another value, the Pager would expect page ends in the wrong places and headings would
// be repeated mid-page.
constexpr qreal kMargin = 28;
constexpr qreal kPadX = 4;
constexpr qreal kPadY = 3;
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kHeaderFill(0xEE, 0xEE, 0xEE);

// Follows the flow's own paging (a block that does not fit starts a page) so that a table row
// about to start a page can be preceded by the heading row again.
class Pager {
public:
    // The Pager starts at the top margin with nothing seen, so it has to be created before
    // anything is added to the flow.
    Pager(PdfFlow& flow, qreal pageHeight) : _flow(flow), _bottom(pageHeight - kMargin) {}
    // Takes whatever the flow has grown by since the last call as one piece and places it. Blocks
    // added between two calls are therefore counted together, which can differ from the real
    // paging near a page's foot; inside a table it is called after each row.
    void follow() {
        const qreal total = _flow.height();
        place(total - _seen);
        _seen = total;
    }
    // At the top of a page the answer is yes whatever the height: a row taller than a page would
    // gain nothing from another break.
    bool fits(qreal h) const { return _y + h <= _bottom || _y <= kMargin; }
    // With the foot at 814 and the position at 800, the spacer is 13.999 high and ends at 813.999.
    // It still fits the current page, and the next block of ordinary height has to start a new
    // one.
    void pageBreak() {
        // A spacer that ends just short of the page's foot: the next block cannot fit after it.
        _flow.gap(std::max<qreal>(0, _bottom - _y - 0.001));
        follow();
    }

private:
    // Mirrors the flow's rule: a piece that would pass the foot moves to the top of the next page,
    // unless it is already at the top. A piece taller than the page leaves the position beyond the
    // foot, so the next one starts a page.
    void place(qreal h) {
        if (_y + h > _bottom && _y > kMargin) _y = kMargin;
        _y += h;
    }
    PdfFlow& _flow;
    qreal _bottom;
    qreal _y = kMargin;
    qreal _seen = 0;
};

struct Cell {
    QString text;
    Qt::Alignment align = Qt::AlignLeft;
};

// Draws a bordered table of article, quantity, unit price and total. The pager must be level with
// the flow on entry, which is why callers run follow() after the gap above the table.
void lineTable(PdfFlow& flow, Pager& pager, const PdfTheme& theme, const std::vector<std::vector<QString>>& rows) {
    // Shares of the width, not points: they add up to 10.2, so with 510 points available the
    // columns are 250, 60, 100 and 100 wide.
    const std::vector<qreal> weights{5, 1.2, 2, 2};
    const std::vector<Qt::Alignment> aligns{Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignRight};
    const qreal sum = std::accumulate(weights.begin(), weights.end(), qreal(0));
    std::vector<qreal> widths;
    for (qreal w : weights) widths.push_back(flow.width() * w / sum);
    // A row is as tall as its tallest wrapped cell, with one text line as the minimum, plus the
    // padding above and below. The side padding is taken off the width first, as it is when the
    // text is drawn; otherwise long names could wrap to more lines than were measured.
    const auto rowHeight = [&](const std::vector<QString>& cells, const QFont& font) {
        qreal h = flow.lineHeight(font);
        for (size_t i = 0; i < widths.size() && i < cells.size(); ++i)
            h = std::max(h, flow.wrappedHeight(cells[i], font, widths[i] - 2 * kPadX));
        return h + 2 * kPadY;
    };
    const auto addRow = [&](const std::vector<QString>& cells, const QFont& font, bool heading) {
        // The drawing function holds copies of the cells, font and widths, so it does not depend
        // on this function's locals still existing when it runs.
        flow.block(rowHeight(cells, font), [cells, font, widths, aligns, heading](QPainter& p, const QRectF& box) {
            qreal x = box.left();
            for (size_t i = 0; i < widths.size(); ++i) {
                const QRectF cell(x, box.top(), widths[i], box.height());
                // The fill comes before the border, which would otherwise be partly painted over.
                if (heading) p.fillRect(cell, kHeaderFill);
                p.setPen(QPen(Qt::black, 0.5));
                p.drawRect(cell);
                // A row with fewer cells than columns still gets its full set of frames, the
                // missing ones empty.
                if (i < cells.size())
                    PdfFlow::drawWrapped(p, cell.adjusted(kPadX, kPadY, -kPadX, -kPadY), cells[i], font, aligns[i],
                                         Qt::black);
                x += widths[i];
            }
        });
        pager.follow();
    };
    const std::vector<QString> heading{QStringLiteral("Article"), QStringLiteral("Qt"), QStringLiteral("PU"),
                                       QStringLiteral("Total")};
    addRow(heading, theme.bold(9), true);
    for (const auto& r : rows) {
        // The row is measured with the font it will be drawn in and tested before it is added:
        // once the flow has moved it to a new page, it is too late to put the heading above it.
        if (!pager.fits(rowHeight(r, theme.base(9)))) {
            pager.pageBreak();
            addRow(heading, theme.bold(9), true);
        }
        addRow(r, theme.base(9), false);
    }
}

// The object test comes first because value() throws on any other kind of JSON. A company that is
// not an object, or a field without a value, gives an empty text, which header() takes as a line
// to leave out.
QString companyText(const Json& company, const char* key) {
    const std::optional<QString> v = companyFieldOrNull(company.is_object() ? company.value(key, Json()) : Json());
    return v ? sanitizeForPdfText(*v) : QString();
}

// Without a company name a fixed one is printed, while a missing address or phone leaves no line
// at all.
void header(PdfFlow& flow, Pager& pager, const PdfTheme& theme, const Json& company, const QString& title) {
    QString name = companyText(company, "company_name");
    if (name.isEmpty()) name = QStringLiteral("KESORU");
    flow.text(name, theme.bold(18), Qt::AlignHCenter);
    pager.follow();
    if (const QString a = companyText(company, "address"); !a.isEmpty()) {
        flow.text(a, theme.base(10), Qt::AlignHCenter);
        pager.follow();
    }
    if (const QString t = companyText(company, "phone"); !t.isEmpty()) {
        flow.text(QStringLiteral("Tel: ") + t, theme.base(10), Qt::AlignHCenter);
        pager.follow();
    }
    flow.gap(8);
    flow.text(title, theme.bold(15), Qt::AlignHCenter);
    pager.follow();
}

// Prints the total exactly as the caller formatted it. The pager is brought level once for the
// whole footer, since no later block asks it for a position.
void footer(PdfFlow& flow, Pager& pager, const PdfTheme& theme, const QString& total, const QString& note) {
    flow.gap(10);
    flow.text(QStringLiteral("TOTAL: ") + total, theme.bold(13), Qt::AlignRight);
    flow.gap(16);
    flow.rule();
    flow.text(note, theme.base(9), Qt::AlignLeft, kGrey);
    pager.follow();
}

} // namespace

// The date part "2025-07-03" is ten characters long, so index 10 is the separator: "2025-07-03
// 09:05:00" becomes "2025-07-03T09:05:00" before it is read. The format with milliseconds is tried
// first, then the plain one.
std::optional<QDateTime> lireDateHeure(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QString iso = text->trimmed();
    if (iso.isEmpty()) return std::nullopt;
    if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(iso, Qt::ISODate);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

// Text made of blanks alone is returned unchanged here, whereas fmtDateCommande turns it into "-".
QString formatDateHeureFr(const std::optional<QString>& text) {
    if (!text) return QStringLiteral("-");
    const QString trimmed = text->trimmed();
    const std::optional<DateTime> dt = trimmed.isEmpty() ? std::nullopt : DateTime::parse(trimmed);
    if (!dt) return text->isEmpty() ? QStringLiteral("-") : *text;
    return dayMinuteText(*dt);
}

// An absent status can be compared directly: an empty optional equals no string, so it falls
// through to the "-". A status without a label of its own, such as kServi, is printed as stored.
QString statutRapport(const std::optional<QString>& s) {
    // The PDF fonts have no emoji: the label's words alone.
    if (s == kEnPreparation) return QStringLiteral("En préparation");
    if (s == kPretAServir) return QStringLiteral("Prêt à servir");
    if (!s || s->isEmpty()) return QStringLiteral("-");
    return *s;
}

QString fmtDateCommande(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) return QStringLiteral("-");
    const std::optional<DateTime> dt = DateTime::parse(text->trimmed());
    return dt ? dayMinuteText(*dt) : *text;
}

// USD is the one code treated apart; any other, an empty one included, is written as whole francs
// with "FC".
QString montantAddition(double amount, const QString& currencyCode) {
    if (currencyCode == QLatin1String("USD")) return QStringLiteral("$") + money::fixe(amount, 2);
    return money::fixe(amount, 0) + QStringLiteral(" FC");
}

// The small amount taken off absorbs floating-point residue: 1500.0000000001 stays 1500 instead of
// becoming 1501, while 1500.2 still rounds up to 1501.
double totalAPayer(double totalFc) { return std::ceil(totalFc - 1e-9); }

namespace {

// Runs through layOutOnWorker, which supplies the theme, and owns its copies of the company and
// the order. The calls to follow() keep the pager level until the table starts.
QByteArray miseEnPageAdditionPdf(const PdfTheme& theme, Json company, RestaurantOrder order) {
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    Pager pager(flow, kA4Points.height());
    header(flow, pager, theme, company, QStringLiteral("ADDITION"));
    flow.gap(10);
    flow.rule();
    const QString numero = order.tableNumero && !order.tableNumero->isEmpty() ? sanitizeForPdfText(*order.tableNumero)
                                                                               : QStringLiteral("-");
    flow.labelValue(QStringLiteral("Table: ") + numero, QStringLiteral("Date: ") + fmtDateCommande(order.createdAt),
                    theme.base(10.5));
    pager.follow();
    if (const QString s = order.serveurFullName(); !s.isEmpty()) {
        flow.text(QStringLiteral("Serveur: ") + sanitizeForPdfText(s), theme.base(10.5));
        pager.follow();
    }
    if (order.clientName && !order.clientName->isEmpty()) {
        flow.text(QStringLiteral("Client: ") + sanitizeForPdfText(*order.clientName), theme.base(10.5));
        pager.follow();
    }
    flow.gap(10);
    pager.follow();
    std::vector<std::vector<QString>> rows;
    // An article is priced in its own currency and the footer uses the order's. Three articles at
    // 2.5 USD give "$2.50" and "$7.50". The order's stored total is printed; the lines are not
    // added up here.
    for (const RestaurantOrderItem& it : order.items)
        rows.push_back({sanitizeForPdfText(it.productName.value_or(QStringLiteral("Produit"))), QString::number(it.quantity),
                        montantAddition(it.price, it.currencyCode),
                        montantAddition(it.price * double(it.quantity), it.currencyCode)});
    lineTable(flow, pager, theme, rows);
    footer(flow, pager, theme, montantAddition(order.totalAmount, order.currencyCode),
           QStringLiteral("Merci de vérifier votre addition avant paiement."));
    return flow.renderPaged(kA4Points, kMargin);
}

} // namespace

QCoro::Task<QByteArray> buildAdditionPdf(Json company, RestaurantOrder order) {
    return layOutOnWorker(&miseEnPageAdditionPdf, std::move(company), std::move(order));
}

namespace {

// Same layout as the bill, but the amounts are all in francs and waiter and table are optional.
QByteArray miseEnPageProFormaPdf(const PdfTheme& theme, ProForma doc) {
    PdfCanvas canvas;
    PdfFlow flow(canvas, kA4Points.width() - 2 * kMargin);
    Pager pager(flow, kA4Points.height());
    header(flow, pager, theme, doc.company, QStringLiteral("PRO FORMA"));
    flow.text(QStringLiteral("Document sans valeur fiscale"), theme.base(9), Qt::AlignHCenter, kGrey);
    flow.gap(10);
    flow.rule();
    // Without a table the left side of the line stays empty, where the bill prints "Table: -".
    const QString table = doc.tableNumero ? QStringLiteral("Table: ") + sanitizeForPdfText(*doc.tableNumero) : QString();
    flow.labelValue(table, QStringLiteral("Date: ") + fmtDateCommande(doc.date.toIso()), theme.base(10.5));
    pager.follow();
    if (doc.serveur) {
        flow.text(QStringLiteral("Serveur: ") + sanitizeForPdfText(*doc.serveur), theme.base(10.5));
        pager.follow();
    }
    flow.gap(10);
    pager.follow();
    std::vector<std::vector<QString>> rows;
    for (const LigneProForma& l : doc.lignes)
        rows.push_back({sanitizeForPdfText(l.nom), QString::number(l.quantite), money::fixe(l.prixFc, 0) + QStringLiteral(" FC"),
                        money::fixe(l.prixFc * double(l.quantite), 0) + QStringLiteral(" FC")});
    lineTable(flow, pager, theme, rows);
    // The total is rounded up before formatting, so 12500.4 prints as 12501 FC.
    footer(flow, pager, theme, money::fixe(totalAPayer(doc.totalFc), 0) + QStringLiteral(" FC"),
           QStringLiteral("Estimation valable ce jour, sans valeur fiscale ni engagement de paiement."));
    return flow.renderPaged(kA4Points, kMargin);
}

} // namespace

QCoro::Task<QByteArray> buildProFormaPdf(ProForma doc) {
    return layOutOnWorker(&miseEnPageProFormaPdf, std::move(doc));
}

namespace {

// ReportWriter does the paging here. The header calls come first, then the footer settings, then
// the table and the count, and render() produces the bytes once everything has been added.
QByteArray miseEnPageRapportCuisinePdf(const PdfTheme& theme, Json company, std::vector<RestaurantOrder> orders, QDate from,
                                       QDate to) {
    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    QString name = companyText(company, "company_name");
    if (name.isEmpty()) name = QStringLiteral("KESORU");
    report.headerText(name, 16, true);
    report.headerSpace(2);
    report.headerText(QStringLiteral("RAPPORT CUISINE"), 12, true);
    report.headerSpace(4);
    const QString day = QStringLiteral("dd/MM/yyyy");
    report.headerText(QStringLiteral("Période du ") + from.toString(day) + QStringLiteral(" au ") + to.toString(day), 9,
                      false, QColor(0x42, 0x42, 0x42));
    report.headerSpace(8);
    report.headerRule();
    report.setFooter(QString(), true, kGrey);
    report.setPageWord(QStringLiteral("Page"));

    ReportTable table;
    table.columns = {{QStringLiteral("Date/Heure"), 1.6}, {QStringLiteral("Table"), 1}, {QStringLiteral("Serveur"), 1.6},
                     {QStringLiteral("Produits"), 3.5}, {QStringLiteral("Statut"), 1.8}};
    table.fontSize = 8;
    table.padding = 5;
    // The column titles are printed at the start of the table and not repeated on later pages.
    table.headingOnEveryPage = false;
    table.gridColor = QColor(0xBD, 0xBD, 0xBD);
    for (const RestaurantOrder& o : orders) {
        // The articles of an order share one cell, for instance "2x Poulet, 1x Riz". An article
        // without a name keeps its quantity.
        QStringList produits;
        for (const RestaurantOrderItem& it : o.items)
            produits << QString::number(it.quantity) + QStringLiteral("x ") + it.productName.value_or(QString());
        const QString serveur = o.serveurFullName();
        // The five cells must stay in the order of the columns declared above.
        table.rows.push_back({formatDateHeureFr(o.createdAt),
                              o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-"),
                              serveur.isEmpty() ? QStringLiteral("-") : serveur, produits.join(QStringLiteral(", ")),
                              statutRapport(o.kitchenStatus)});
    }
    report.table(table);
    report.space(10);
    // Counts the orders, not the articles; an order without articles still has its row and is
    // counted.
    report.text(QString::number(orders.size()) + QStringLiteral(" commande(s)"), 9, true);
    return report.render();
}

} // namespace

QCoro::Task<QByteArray> buildRapportCuisinePdf(Json company, std::vector<RestaurantOrder> orders, QDate from, QDate to) {
    return layOutOnWorker(&miseEnPageRapportCuisinePdf, std::move(company), std::move(orders), from, to);
}

} // namespace kesoru::restaurant
