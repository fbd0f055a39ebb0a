#include "viewmodels/period_reports.h"

#include "core/clock.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"
#include "viewmodels/livraisons_viewmodel.h"

namespace kesoru {

using commandes::asNum;
using commandes::asText;
using commandes::valueAt;

namespace {

QString today() {
    const DateTime now = Clock::now();
    return QStringLiteral("%1-%2-%3")
        .arg(now.year(), 4, 10, QLatin1Char('0'))
        .arg(now.month(), 2, 10, QLatin1Char('0'))
        .arg(now.day(), 2, 10, QLatin1Char('0'));
}

QString periodText(const commandes::Period& p) {
    return QStringLiteral("Période du ") + commandes::formatDate(p.from) + QStringLiteral(" au ") + commandes::formatDate(p.to);
}

QString orderStatus(const Json& o) {
    if (commandes::isCancelled(o)) return QStringLiteral("Annulée");
    const QString key = asText(valueAt(o, "statut_livraison"));
    if (key.isEmpty()) return QStringLiteral("-");
    if (key == QLatin1String("en_attente") || key == QLatin1String("en_cours") || key == QLatin1String("non_livre"))
        return commandes::filterLabel(key);
    return key;
}

QString orderMoney(const Json& o, double value) {
    if (asText(valueAt(o, "devise")) == QLatin1String("USD")) return money::fixe(value, 2) + QStringLiteral(" $");
    return money::fixe(value, 0) + QStringLiteral(" FC");
}

double inFrancs(const Json& o, double value) {
    return asText(valueAt(o, "devise")) == QLatin1String("USD") ? value * commandes::kTauxUsd : value;
}

} // namespace

QString commandesReportFileName() { return QStringLiteral("rapport_commandes_") + today() + QStringLiteral(".pdf"); }
QString livraisonsReportFileName() { return QStringLiteral("rapport_livraisons_") + today() + QStringLiteral(".pdf"); }

QCoro::Task<QByteArray> buildCommandesReport(std::vector<Json> orders, commandes::Period period, QString filterKey) {
    const PdfTheme theme = co_await PdfFonts::theme();
    ReportWriter report(theme);
    const QString label = commandes::kFilterKeys.contains(filterKey) ? commandes::filterLabel(filterKey) : QStringLiteral("Toutes");
    periodReportHeading(report, QStringLiteral("RAPPORT DES COMMANDES"), QStringLiteral("Filtre : ") + label + QStringLiteral(" - ") + periodText(period));
    ReportTable table = periodReportTable({QStringLiteral("N° Commande"), QStringLiteral("Date"), QStringLiteral("Client"),
                                    QStringLiteral("Statut"), QStringLiteral("Total FC"), QStringLiteral("Reste FC")});
    double total = 0, reste = 0;
    for (const Json& o : orders) {
        const double t = asNum(valueAt(o, "total_ttc")), r = asNum(valueAt(o, "reste"));
        total += inFrancs(o, t);
        reste += inFrancs(o, r);
        table.rows.push_back({sanitizeForPdfText(asText(valueAt(o, "numero_commande"))),
                              commandes::formatDateTime(valueAt(o, "date_commande")),
                              sanitizeForPdfText(commandes::clientLabel(o, QStringLiteral("Client"))), orderStatus(o),
                              orderMoney(o, t), orderMoney(o, r)});
    }
    report.table(table);
    report.space(12);
    report.text(QStringLiteral("Total commandes : %1").arg(orders.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Total reste dû FC : ") + money::fixe(reste, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    co_return report.render();
}

QCoro::Task<QByteArray> buildLivraisonsReport(std::vector<Json> deliveries, commandes::Period period, double taux) {
    const PdfTheme theme = co_await PdfFonts::theme();
    ReportWriter report(theme);
    periodReportHeading(report, QStringLiteral("RAPPORT DES LIVRAISONS"), periodText(period));
    ReportTable table = periodReportTable({QStringLiteral("N° Livraison"), QStringLiteral("Date"), QStringLiteral("Client"),
                                    QStringLiteral("Livreur"), QStringLiteral("Total FC"), QStringLiteral("Statut")});
    double total = 0;
    for (const Json& d : deliveries) {
        const double t = asNum(valueAt(d, "total_ttc"));
        total += t;
        const Json& livreur = valueAt(d, "livreur_nom");
        table.rows.push_back({asText(valueAt(d, "numero_livraison")), livraisons::formatDateTime(valueAt(d, "date_livraison")),
                              commandes::clientLabel(d, QStringLiteral("Client externe")),
                              livreur.is_null() ? QStringLiteral("-") : asText(livreur), money::fixe(t, 0),
                              asText(valueAt(d, "statut")) == QLatin1String("pending") ? QStringLiteral("En attente")
                                                                                        : QStringLiteral("Confirmé")});
    }
    report.table(table);
    report.space(12);
    report.text(QStringLiteral("Total livraisons : %1").arg(deliveries.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Total USD : ") + money::fixe(total / (taux > 0 ? taux : livraisons::kTauxDefaut), 2) +
                    QStringLiteral(" USD"),
                10, false, Qt::AlignRight);
    co_return report.render();
}

} // namespace kesoru
