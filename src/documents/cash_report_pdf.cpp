/*
 * Lays out a cash report as a PDF: header and footer, an FC ledger, a USD ledger, then
 * right-aligned totals. buildCashReportPdf sets up one ReportWriter and hands it to ledgerTable
 * twice, so the order of calls is the order on the page, and render at the end yields the bytes.
 * Balances and totals are taken from the document as given; nothing is summed here. FC ledger and
 * total amounts print with 0 decimals and USD ones with 2.
 */
#include "documents/cash_report_pdf.h"

#include "utils/report_pdf.h"

namespace kesoru {

namespace {

using cash_report::LedgerRow;
using cash_report::amountText;

const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);
const QColor kHeadingShade(0xEE, 0xEE, 0xEE);
const QColor kOpeningShade(0xE8, 0xF5, 0xE9);

// An invalid QDate yields an empty string, so the period would show a blank instead of a day.
QString dayText(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Rows and styles are parallel lists: each pass of the loop must push exactly one entry of eight
// cells to both, or the styles would land on the wrong rows.
void ledgerTable(ReportWriter& w, const QString& title, const std::vector<LedgerRow>& rows, int decimals) {
    w.text(title, 12, true);
    w.space(4);
    ReportTable t;
    // The cells pushed below follow this order, and styles are set by index: 2 is Libellé and 7 is
    // Solde. Moving a column means changing both.
    t.columns = {{QStringLiteral("N°"), 0.7},
                 {QStringLiteral("Date"), 1.8},
                 {QStringLiteral("Libellé"), 2.2},
                 {QStringLiteral("Client/Bénéficiaire"), 1.8},
                 {QStringLiteral("Mode"), 1.3},
                 {QStringLiteral("Entrée"), 1.3},
                 {QStringLiteral("Sortie"), 1.3},
                 {QStringLiteral("Solde"), 1.3}};
    t.fontSize = 8;
    t.padding = 5;
    t.gridColor = kLightGrey;
    t.headingColor = kHeadingShade;
    t.rows.reserve(rows.size());
    t.styles.reserve(rows.size());
    for (const LedgerRow& r : rows) {
        // The opening balance is not a movement: only its label and balance are filled in, on a
        // shaded row, and continue skips the ordinary row below.
        if (r.isSoldeInitial) {
            t.rows.push_back({QString(), QString(), QStringLiteral("SOLDE INITIAL"), QString(), QString(), QString(), QString(),
                              amountText(r.solde, decimals)});
            std::vector<ReportCellStyle> styles(8, ReportCellStyle{.background = kOpeningShade});
            styles[2].bold = styles[7].bold = true;
            t.styles.push_back(std::move(styles));
            continue;
        }
        // An absent amount prints as "-", whereas a stored 0 is formatted as an amount.
        const auto orDash = [&](const std::optional<double>& v) { return v ? amountText(*v, decimals) : QStringLiteral("-"); };
        t.rows.push_back({r.numero ? QString::number(*r.numero) : QString(), r.date ? cash_report::formatDateTime(*r.date) : QString(),
                          sanitizeForPdfText(r.libelle), sanitizeForPdfText(r.client), cash_report::modePdfLabel(r.mode),
                          orDash(r.entree), orDash(r.sortie), amountText(r.solde, decimals)});
        std::vector<ReportCellStyle> styles(8);
        styles[7].bold = true;
        t.styles.push_back(std::move(styles));
    }
    w.table(t);
}

} // namespace

QByteArray buildCashReportPdf(const CashReportDocument& doc, const PdfTheme& theme) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    w.headerText(QStringLiteral("RAPPORT DE CAISSE"), 16, true);
    w.headerText(QStringLiteral("Période du ") + dayText(doc.from) + QStringLiteral(" au ") + dayText(doc.to), 10, false, kDarkGrey);
    w.headerText(QStringLiteral("Calculé sur ventes, livraisons, dépenses, réservations hôtel, loyers et échanges avec "
                                "contre-valeur."),
                 8, false, kGrey);
    w.headerRule();
    // The date comes from the document and not from the clock, so rendering the same report on a
    // later day prints the same footer.
    w.setFooter(QStringLiteral("Généré le ") + dayText(doc.generatedOn) + QStringLiteral(" — Taux 1 USD = ") +
                    amountText(doc.usdRate, 0) + QStringLiteral(" FC"),
                false, kLightGrey);

    ledgerTable(w, QStringLiteral("Trésorerie FC"), doc.ledgerFc, 0);
    w.space(16);
    ledgerTable(w, QStringLiteral("Trésorerie USD"), doc.ledgerUsd, 2);
    w.space(12);
    const cash_report::Totals& t = doc.totals;
    w.text(QStringLiteral("Entrées : ") + amountText(t.entreesFc, 0) + QStringLiteral(" FC + ") + amountText(t.entreesUsd, 2) +
               QStringLiteral(" USD"),
           10, false, Qt::AlignRight);
    w.text(QStringLiteral("Sorties : ") + amountText(t.sortiesFc, 0) + QStringLiteral(" FC + ") + amountText(t.sortiesUsd, 2) +
               QStringLiteral(" USD"),
           10, false, Qt::AlignRight);
    w.text(QStringLiteral("Solde final : ") + amountText(t.soldeFc, 0) + QStringLiteral(" FC / ") + amountText(t.soldeUsd, 2) +
               QStringLiteral(" USD"),
           10, true, Qt::AlignRight);
    return w.render();
}

// Year first makes the files sort by day when listed by name.
QString cashReportFileName(QDate day) {
    return QStringLiteral("rapport_caisse_") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

} // namespace kesoru
