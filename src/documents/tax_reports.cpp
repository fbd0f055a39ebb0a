/*
 * Adds up tax payment lines and lays out two A4 reports, one on the payments collected and one on
 * the agents' remittances. The totals are kept apart by currency, with no conversion, and the
 * payments report prints them above its detail table; the remittance report prints its records
 * without adding anything up. The two layout functions do their work in the calling thread's turn
 * and return the PDF bytes. Their build counterparts take their own copies of the data and pass
 * the same layout to layOutOnWorker, which supplies the theme.
 */
#include "documents/tax_reports.h"

#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/report_pdf.h"
#include "documents/tax_thermal_ticket.h"

#include <QStringList>

#include <unordered_map>

namespace kesoru::taxes {

QString jourAffiche(const QDate& day) { return day.toString(QStringLiteral("dd/MM/yyyy")); }
// The conversion to local time comes before the day is taken, because the day can differ: 23:30
// UTC on the 4th is already the 5th at UTC+1.
QString jourAffiche(const DateTime& at) {
    const DateTime local = at.toLocal();
    return jourAffiche(QDate(local.year(), local.month(), local.day()));
}

namespace {
// Adds to the entry of that currency, or appends a new one at the end, which is what keeps the
// order of first occurrence. The code is compared exactly, so "USD" and "usd" would give two
// entries.
void ajouter(std::vector<TotalDevise>& totaux, const QString& devise, double montant) {
    for (TotalDevise& t : totaux)
        if (t.devise == devise) {
            t.total += montant;
            return;
        }
    totaux.push_back({devise, montant});
}
} // namespace

std::vector<TotalDevise> totauxParDevise(const std::vector<TaxPaymentLine>& lines) {
    std::vector<TotalDevise> out;
    for (const TaxPaymentLine& l : lines) ajouter(out, l.devise, l.montant);
    return out;
}

std::vector<TotalType> totauxParType(const std::vector<TaxPaymentLine>& lines) {
    std::vector<TotalType> out;
    // Maps a tax name to its position in out. A position stays good when push_back moves the
    // vector's storage, where a pointer or reference would not.
    std::unordered_map<QString, size_t> index;
    for (const TaxPaymentLine& l : lines) {
        // out.size() is the position the new entry is about to take, so the push_back must follow
        // at once. For taxes A, B, A the map holds A at 0 and B at 1, and the third line finds 0
        // and adds nothing to out.
        auto [it, added] = index.try_emplace(l.taxTypeNomCache, out.size());
        if (added) out.push_back({l.taxTypeNomCache, {}});
        ajouter(out[it->second].totaux, l.devise, l.montant);
    }
    return out;
}

// An empty list gives an empty string.
QString texteTotaux(const std::vector<TotalDevise>& totaux) {
    QStringList parts;
    for (const TotalDevise& t : totaux) parts << texteMontantTaxe(t.total, t.devise);
    return parts.join(QStringLiteral(" / "));
}

} // namespace kesoru::taxes

namespace kesoru {

namespace {

constexpr qreal kMarge = 20 * kPointsPerMm;

// The fallback also covers a company whose name is empty once sanitized.
QString nomSociete(const std::optional<Json>& company) {
    const QString name = company ? sanitizeForPdfText(mapText(*company, "company_name")) : QString();
    return name.isEmpty() ? QStringLiteral("KESORU") : name;
}

QString periode(const QDate& from, const QDate& to) {
    return QStringLiteral("Période : ") + taxes::jourAffiche(from) + QStringLiteral(" au ") + taxes::jourAffiche(to);
}

// Thin black rules around every cell, 9-point text set 4 points inside.
ReportTable tableau(std::vector<ReportColumn> columns) {
    // The rows start empty; callers push one cell per column, in column order.
    return ReportTable{.columns = std::move(columns),
                       .rows = {},
                       .fontSize = 9,
                       .padding = 4,
                       .gridColor = Qt::black,
                       .headingColor = Qt::white};
}

} // namespace

// The two dates are printed in the heading and filter nothing: totals, line count and detail table
// cover whatever lines the caller passes.
QByteArray rapportTaxesPdf(const std::vector<TaxPaymentLine>& lines, const std::optional<Json>& company,
                           const QDate& from, const QDate& to, const PdfTheme& theme) {
    ReportWriter report(theme, ReportOrientation::Portrait, kMarge);
    report.setKeepsAllCharacters(true);
    report.text(nomSociete(company), 20, true);
    report.text(QStringLiteral("Rapport de caisse - Collecte des Taxes"), 11);
    report.text(periode(from, to), 11);
    report.space(16);
    report.text(QStringLiteral("Total collecté"), 14, true);
    report.space(6);
    // One line per currency; without payments, nothing is printed under the heading.
    for (const taxes::TotalDevise& t : taxes::totauxParDevise(lines))
        report.text(texteMontantTaxe(t.total, t.devise), 16, true);
    report.space(16);
    report.text(QStringLiteral("Par type de taxe"), 14, true);
    report.space(6);
    ReportTable parType = tableau({{QStringLiteral("Type de taxe"), 1}, {QStringLiteral("Montant"), 1}});
    for (const taxes::TotalType& t : taxes::totauxParType(lines))
        parType.rows.push_back({sanitizeForPdfText(t.taxe), taxes::texteTotaux(t.totaux)});
    report.table(parType);
    report.space(16);
    report.text(QStringLiteral("Détail des paiements (") + QString::number(lines.size()) + QLatin1Char(')'), 14, true);
    report.space(6);
    ReportTable detail = tableau({{QStringLiteral("Reçu"), 2},
                                  {QStringLiteral("Contribuable"), 2},
                                  {QStringLiteral("Taxe"), 2},
                                  {QStringLiteral("Montant"), 1.5}});
    detail.rows.reserve(lines.size());
    for (const TaxPaymentLine& l : lines)
        detail.rows.push_back({sanitizeForPdfText(l.numeroRecu), sanitizeForPdfText(l.contribuableNomCache),
                               sanitizeForPdfText(l.taxTypeNomCache), texteMontantTaxe(l.montant, l.devise)});
    report.table(detail);
    return report.render();
}

QCoro::Task<QByteArray> buildRapportTaxesPdf(std::vector<TaxPaymentLine> lines, std::optional<Json> company, QDate from,
                                             QDate to) {
    // This is a plain function returning a task, so its parameters end when it returns. The
    // closure therefore owns the moved data, and the layout reads it from there.
    return layOutOnWorker([lines = std::move(lines), company = std::move(company), from, to](const PdfTheme& theme) {
        return rapportTaxesPdf(lines, company, from, to, theme);
    });
}

QByteArray rapportRapprochementsPdf(const std::vector<TaxReversement>& reversements, const std::optional<Json>& company,
                                    const QDate& from, const QDate& to, const PdfTheme& theme) {
    ReportWriter report(theme, ReportOrientation::Portrait, kMarge);
    report.setKeepsAllCharacters(true);
    report.text(nomSociete(company), 20, true);
    report.text(QStringLiteral("Rapport de rapprochement agents - Collecte des Taxes"), 11);
    report.text(periode(from, to), 11);
    report.space(16);
    ReportTable table = tableau({{QStringLiteral("Agent"), 1.6},
                                 {QStringLiteral("Période"), 1.8},
                                 {QStringLiteral("Attendu"), 1.2},
                                 {QStringLiteral("Reversé"), 1.2},
                                 {QStringLiteral("Écart"), 1.2}});
    // Two decimals whatever the currency, unlike texteMontantTaxe: 15000 CDF reads "15000.00 CDF"
    // here.
    const auto deux = [](double v, const QString& d) { return money::fixe(v, 2) + QLatin1Char(' ') + d; };
    // The gap is printed as recorded, not recomputed from the expected and remitted amounts, and
    // the period's two ends are joined as the strings they are.
    for (const TaxReversement& r : reversements)
        table.rows.push_back({sanitizeForPdfText(r.agentNomCache), r.dateDebut + QStringLiteral(" au ") + r.dateFin,
                              deux(r.montantAttendu, r.devise), deux(r.montantReverse, r.devise), deux(r.ecart, r.devise)});
    report.table(table);
    return report.render();
}

QCoro::Task<QByteArray> buildRapportRapprochementsPdf(std::vector<TaxReversement> reversements,
                                                      std::optional<Json> company, QDate from, QDate to) {
    return layOutOnWorker([reversements = std::move(reversements), company = std::move(company), from,
                           to](const PdfTheme& theme) {
        return rapportRapprochementsPdf(reversements, company, from, to, theme);
    });
}

} // namespace kesoru
