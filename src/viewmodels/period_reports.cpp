#include "viewmodels/period_reports.h"

#include "core/clock.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"

namespace kesoru {

using commandes::CommandeRow;
using livraisons::LivraisonRow;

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

QString orderStatus(const CommandeRow& o) {
    if (o.cancelled) return QStringLiteral("Annulée");
    const QString key = commandes::livraisonOf(o.commande);
    if (key == QLatin1String("en_attente") || key == QLatin1String("en_cours") || key == QLatin1String("non_livre"))
        return commandes::filterLabel(key);
    return key;
}

QString orderMoney(const CommandeRow& o, double value) {
    if (commandes::deviseOf(o.commande) == QLatin1String("USD")) return money::fixe(value, 2) + QStringLiteral(" $");
    return money::fixe(value, 0) + QStringLiteral(" FC");
}

} // namespace

QString commandesReportFileName() { return QStringLiteral("rapport_commandes_") + today() + QStringLiteral(".pdf"); }
QString livraisonsReportFileName() { return QStringLiteral("rapport_livraisons_") + today() + QStringLiteral(".pdf"); }

QCoro::Task<QByteArray> buildCommandesReport(std::vector<CommandeRow> orders, commandes::Period period, QString filterKey) {
    const PdfTheme theme = co_await PdfFonts::theme();
    ReportWriter report(theme);
    const QString label = commandes::kFilterKeys.contains(filterKey) ? commandes::filterLabel(filterKey) : QStringLiteral("Toutes");
    periodReportHeading(report, QStringLiteral("RAPPORT DES COMMANDES"), QStringLiteral("Filtre : ") + label + QStringLiteral(" - ") + periodText(period));
    ReportTable table = periodReportTable({QStringLiteral("N° Commande"), QStringLiteral("Date"), QStringLiteral("Client"),
                                    QStringLiteral("Statut"), QStringLiteral("Total FC"), QStringLiteral("Reste FC")});
    double total = 0, reste = 0;
    for (const CommandeRow& o : orders) {
        const Commande& c = o.commande;
        const double t = c.totalTtc, r = o.reste;
        total += commandes::enFrancs(t, commandes::deviseOf(c));
        reste += commandes::enFrancs(r, commandes::deviseOf(c));
        table.rows.push_back({sanitizeForPdfText(c.numeroCommande), o.date,
                              sanitizeForPdfText(commandes::clientLabel(c.clientId, c.clientName, o.client, QStringLiteral("Client"))),
                              orderStatus(o), orderMoney(o, t), orderMoney(o, r)});
    }
    report.table(table);
    report.space(12);
    report.text(QStringLiteral("Total commandes : %1").arg(orders.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Total reste dû FC : ") + money::fixe(reste, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    co_return report.render();
}

QCoro::Task<QByteArray> buildLivraisonsReport(std::vector<LivraisonRow> deliveries, commandes::Period period, double taux) {
    const PdfTheme theme = co_await PdfFonts::theme();
    ReportWriter report(theme);
    periodReportHeading(report, QStringLiteral("RAPPORT DES LIVRAISONS"), periodText(period));
    ReportTable table = periodReportTable({QStringLiteral("N° Livraison"), QStringLiteral("Date"), QStringLiteral("Client"),
                                    QStringLiteral("Livreur"), QStringLiteral("Total FC"), QStringLiteral("Statut")});
    double total = 0;
    for (const LivraisonRow& r : deliveries) {
        const Delivery& d = r.delivery;
        total += d.totalTtc;
        table.rows.push_back({d.numeroLivraison, r.date,
                              commandes::clientLabel(d.clientId, d.clientName, r.client, QStringLiteral("Client externe")),
                              d.livreurNom.value_or(QStringLiteral("-")), money::fixe(d.totalTtc, 0), r.statusBadge});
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
