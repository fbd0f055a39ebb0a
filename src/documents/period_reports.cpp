/*
 * Turns a filled-in report structure into PDF bytes, once for orders and once for deliveries. Each
 * public build function takes its report by value and moves it, with the matching layout function,
 * into layOutOnWorker, which supplies the theme. The layout function then goes through the report
 * once: heading, one table row per line with the sums gathered on the way, totals under the table,
 * render. Labels, converted amounts and the exchange rate must already be in the structure, as
 * nothing is looked up here except today's date for the file names.
 */
#include "documents/period_reports.h"

#include "core/clock.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"

namespace kesoru {

namespace {

// Year, month and day are zero-padded, so 5 March 2025 gives 2025-03-05 and names built with it
// sort by date.
QString today() {
    const DateTime now = Clock::now();
    return QStringLiteral("%1-%2-%3")
        .arg(now.year(), 4, 10, QLatin1Char('0'))
        .arg(now.month(), 2, 10, QLatin1Char('0'))
        .arg(now.day(), 2, 10, QLatin1Char('0'));
}

QString periodText(const QDate& from, const QDate& to) {
    const QString format = QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("Période du ") + from.toString(format) + QStringLiteral(" au ") + to.toString(format);
}

// Converts nothing: the value must already be in the order's own currency, and the flag only picks
// the suffix and the decimals, two for dollars and none for francs.
QString orderMoney(const OrderReportLine& o, double value) {
    if (o.usd) return money::fixe(value, 2) + QStringLiteral(" $");
    return money::fixe(value, 0) + QStringLiteral(" FC");
}

} // namespace

QString commandesReportFileName() { return QStringLiteral("rapport_commandes_") + today() + QStringLiteral(".pdf"); }
QString livraisonsReportFileName() { return QStringLiteral("rapport_livraisons_") + today() + QStringLiteral(".pdf"); }

namespace {

QByteArray miseEnPageOrdersReportPdf(const PdfTheme& theme, OrdersReport r) {
    ReportWriter report(theme);
    periodReportHeading(report, QStringLiteral("RAPPORT DES COMMANDES"),
                        QStringLiteral("Filtre : ") + r.filtre + QStringLiteral(" - ") + periodText(r.from, r.to));
    ReportTable table = periodReportTable({QStringLiteral("N° Commande"), QStringLiteral("Date"), QStringLiteral("Client"),
                                           QStringLiteral("Statut"), QStringLiteral("Total FC"), QStringLiteral("Reste FC")});
    double total = 0, reste = 0;
    for (const OrderReportLine& o : r.orders) {
        // Rows can mix currencies, so the sums take the franc equivalents: a 20 dollar order whose
        // totalFc is 56000 prints in dollars on its row and adds 56000 here.
        total += o.totalFc;
        reste += o.resteFc;
        table.rows.push_back({sanitizeForPdfText(o.numero), o.date, sanitizeForPdfText(o.client), o.statut,
                              orderMoney(o, o.total), orderMoney(o, o.reste)});
    }
    report.table(table);
    report.space(12);
    report.text(QStringLiteral("Total commandes : %1").arg(r.orders.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Total reste dû FC : ") + money::fixe(reste, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    return report.render();
}

} // namespace

// The report is moved along with the task, so the caller's copy need not outlive the call.
QCoro::Task<QByteArray> buildOrdersReportPdf(OrdersReport r) {
    return layOutOnWorker(&miseEnPageOrdersReportPdf, std::move(r));
}

namespace {

QByteArray miseEnPageDeliveriesReportPdf(const PdfTheme& theme, DeliveriesReport r) {
    ReportWriter report(theme);
    periodReportHeading(report, QStringLiteral("RAPPORT DES LIVRAISONS"), periodText(r.from, r.to));
    ReportTable table = periodReportTable({QStringLiteral("N° Livraison"), QStringLiteral("Date"), QStringLiteral("Client"),
                                           QStringLiteral("Livreur"), QStringLiteral("Total FC"), QStringLiteral("Statut")});
    double total = 0;
    // Delivery amounts are in francs alone, so this single sum feeds both the franc and the dollar
    // total.
    for (const DeliveryReportLine& d : r.deliveries) {
        total += d.total;
        // A delivery with no driver assigned prints a dash in that column.
        table.rows.push_back({d.numero, d.date, d.client, d.livreur.value_or(QStringLiteral("-")), money::fixe(d.total, 0),
                              d.statut});
    }
    report.table(table);
    report.space(12);
    report.text(QStringLiteral("Total livraisons : %1").arg(r.deliveries.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Total USD : ") + money::fixe(total / r.taux, 2) + QStringLiteral(" USD"), 10, false,
                Qt::AlignRight);
    return report.render();
}

} // namespace

QCoro::Task<QByteArray> buildDeliveriesReportPdf(DeliveriesReport r) {
    return layOutOnWorker(&miseEnPageDeliveriesReportPdf, std::move(r));
}

} // namespace kesoru
