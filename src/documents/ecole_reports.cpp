/*
 * Builds three PDF reports for the school: the history of fee reductions, the recovery of fees and
 * the cash report. Each public function moves its data into layOutOnWorker with a layout function
 * that writes heading, footer, figures and tables in order through a ReportWriter and returns the
 * rendered bytes. The rows and the summary figures mostly arrive ready, and the small helpers at
 * the top derive what is left: percentages, reduction types, local days and totals per currency.
 * Francs and dollars are kept apart throughout, with no conversion between them.
 */
#include "documents/ecole_reports.h"

#include "core/clock.h"
#include "documents/ecole_labels.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"

#include <QColor>

#include <algorithm>

namespace kesoru::ecole {

// Converts to local time before taking the day, since the date can differ: 23:30 UTC is already
// the next day in a zone one hour ahead.
QDate jourLocal(const DateTime& t) {
    const DateTime l = t.toLocal();
    return {l.year(), l.month(), l.day()};
}

// The share of the standard fee that was taken off: a fee of 50000 with 40000 due gives 20. A
// standard fee of 0 gives 0 instead of a division by zero, and a due above the standard gives a
// negative figure.
double LigneReduction::pct() const { return frais.montant > 0 ? (frais.montant - due.montantDu) / frais.montant * 100 : 0; }

// Fully covered means that less than a cent is left due, so a floating-point residue does not turn
// it into an ordinary reduction.
bool priseEnCharge(const LigneReduction& r) { return !(r.due.montantDu > 0.009); }

// Full cover is tested first, so it reads as words and not as "100%". The rest is rounded to a
// whole percent: 50000 brought down to 40000 gives "20%".
QString typeReduction(const LigneReduction& r) {
    return priseEnCharge(r) ? QStringLiteral("Prise en charge") : QString::number(r.pct(), 'f', 0) + QLatin1Char('%');
}

QString jourCreation(const StudentFeeDue& due) { return jourLocal(due.createdAt).toString(QStringLiteral("dd/MM/yyyy")); }

// One total per currency, in the order in which the currencies first appear. Codes are compared as
// stored, so "FC" and "CDF" would get separate totals. Each row adds what was taken off: 50000
// with 40000 due adds 10000.
std::vector<TotalDevise> totauxReduits(const std::vector<LigneReduction>& rows) {
    std::vector<TotalDevise> out;
    for (const LigneReduction& r : rows) {
        auto it = std::find_if(out.begin(), out.end(), [&](const TotalDevise& t) { return t.devise == r.due.devise; });
        // insert returns an iterator to the new element, which keeps `it` usable even when the
        // vector has to move its storage.
        if (it == out.end()) it = out.insert(out.end(), {r.due.devise, 0});
        it->total += r.frais.montant - r.due.montantDu;
    }
    return out;
}

namespace {

// Nothing due gives no rate at all, which the report can tell from a rate of 0 and leaves out. The
// result is not capped: 30000 paid on 120000 is 25, and paying more than the due goes above 100.
std::optional<double> taux(double paye, double du) {
    if (!(du > 0)) return std::nullopt;
    return paye / du * 100;
}

} // namespace

std::optional<double> Synthese::tauxFc() const { return taux(payeFc, duFc); }
std::optional<double> Synthese::tauxUsd() const { return taux(payeUsd, duUsd); }

} // namespace kesoru::ecole

namespace kesoru {

namespace {

const QColor kGris(0x75, 0x75, 0x75);

// Today's date from the shared clock, read when the footer is laid out. The pattern is decoded as
// Latin-1, so it should stay plain ASCII.
QString jour(const char* format) {
    const DateTime now = Clock::now();
    return QDate(now.year(), now.month(), now.day()).toString(QString::fromLatin1(format));
}

} // namespace

namespace {

QByteArray miseEnPageHistoriqueReductionsPdf(const PdfTheme& theme, std::vector<ecole::LigneReduction> rows,
                                             ecole::Plage plage) {
    ReportWriter report(theme, ReportOrientation::Landscape, 24);
    // The records' texts are made safe below; the report's own (its dashes) stay as written.
    report.setKeepsAllCharacters(true);
    report.headerText(QStringLiteral("HISTORIQUE DES RÉDUCTIONS - FRAIS SCOLAIRES"), 15, true);
    // Without a range the line says that all dates are included; the range only words the heading
    // here, and the rows are printed as received without being filtered.
    report.headerText(QStringLiteral("Période : ") +
                          (plage ? plage->first.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" au ") +
                                       plage->second.toString(QStringLiteral("dd/MM/yyyy"))
                                 : QStringLiteral("toutes dates confondues")),
                      10, false, kGris);
    report.headerRule();
    report.setFooter(QStringLiteral("Généré le ") + jour("dd/MM/yyyy"), false);

    ReportTable table{.columns = {{QStringLiteral("Date"), 1.1},
                                  {QStringLiteral("Élève"), 1.8},
                                  {QStringLiteral("Classe"), 1.2},
                                  {QStringLiteral("Frais"), 1.6},
                                  {QStringLiteral("Standard"), 1.3, Qt::AlignRight},
                                  {QStringLiteral("Dû"), 1.3, Qt::AlignRight},
                                  {QStringLiteral("Réduction"), 1.3, Qt::AlignRight},
                                  {QStringLiteral("Type"), 1.4}},
                      .rows = {},
                      .fontSize = 8};
    table.rows.reserve(rows.size());
    for (const ecole::LigneReduction& r : rows) {
        // Standard, due and reduction all take the due's currency code, so the three figures of a
        // row can be compared directly.
        const QString& d = r.due.devise;
        // The eight cells must stay in the order of the columns declared above. A pupil without a
        // class shows "-", and the reduction gets its minus sign from the text, as in "-10000
        // CDF".
        table.rows.push_back({ecole::jourCreation(r.due), sanitizeForPdfText(r.eleve.fullName()),
                              sanitizeForPdfText(r.classe.value_or(QStringLiteral("-"))), sanitizeForPdfText(r.frais.nom),
                              ecole::texteMontant(r.frais.montant, d), ecole::texteMontant(r.due.montantDu, d),
                              QLatin1Char('-') + ecole::texteMontant(r.frais.montant - r.due.montantDu, d), ecole::typeReduction(r)});
    }
    report.table(table);
    report.space(10);
    report.text(QString::number(rows.size()) + QStringLiteral(" réduction(s)"), 10, true, Qt::AlignRight);
    // A line for each currency met, since amounts in different currencies can't share one total.
    for (const ecole::TotalDevise& t : ecole::totauxReduits(rows))
        report.text(t.devise + QStringLiteral(" — Total réduit : ") + ecole::texteMontant(t.total, t.devise), 10, false, Qt::AlignRight);
    return report.render();
}

} // namespace

// Rows and range are moved along, so the layout works on data of its own.
QCoro::Task<QByteArray> historiqueReductionsPdf(std::vector<ecole::LigneReduction> rows, ecole::Plage plage) {
    return layOutOnWorker(&miseEnPageHistoriqueReductionsPdf, std::move(rows), std::move(plage));
}

namespace {

// Puts the summary before the table. Its figures come from the Synthese and are not added up again
// from the rows, so the caller has to build both from the same selection.
QByteArray miseEnPageRecouvrementPdf(const PdfTheme& theme, std::vector<ecole::LigneRecouvrement> rows, ecole::Synthese s) {
    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    report.setKeepsAllCharacters(true);
    report.headerText(QStringLiteral("RECOUVREMENT DES FRAIS - ÉCOLE"), 16, true);
    report.headerSpace(8);
    report.headerRule();
    report.setFooter(QStringLiteral("Généré le ") + jour("yyyy-MM-dd"), false);

    const auto ligne = [&](const QString& devise, double du, double paye, std::optional<double> taux) {
        // A currency with nothing due and nothing paid gets no line, so a school that works only
        // in francs sees no empty dollar line.
        if (!(du > 0) && !(paye > 0)) return;
        QString text = devise + QStringLiteral(" - Dû : ") + ecole::montantDevise(du, devise) + QStringLiteral("   Encaissé : ") +
                       ecole::montantDevise(paye, devise);
        // The rate is added only when something is due: 90000 paid on 120000 ends in "(75.0%)",
        // while money received with nothing due shows its amounts alone.
        if (taux) text += QStringLiteral("   (") + QString::number(*taux, 'f', 1) + QStringLiteral("%)");
        report.text(text, 10, false, Qt::AlignRight);
    };
    ligne(QStringLiteral("CDF"), s.duFc, s.payeFc, s.tauxFc());
    ligne(ecole::kUsd, s.duUsd, s.payeUsd, s.tauxUsd());
    report.text(QStringLiteral("En ordre : ") + QString::number(s.enOrdre) + QStringLiteral("   En retard : ") +
                    QString::number(s.enRetard),
                10, true, Qt::AlignRight);
    report.space(16);

    ReportTable table{.columns = {{QStringLiteral("Élève"), 2.2},
                                  {QStringLiteral("Matricule"), 1.4},
                                  {QStringLiteral("Classe"), 1.6},
                                  {QStringLiteral("Rubrique"), 1.8},
                                  {QStringLiteral("Dû"), 1.2, Qt::AlignRight},
                                  {QStringLiteral("Payé"), 1.2, Qt::AlignRight},
                                  {QStringLiteral("Solde"), 1.2, Qt::AlignRight},
                                  {QStringLiteral("Statut"), 1.2}},
                      .rows = {},
                      .fontSize = 8,
                      .padding = 5};
    table.rows.reserve(rows.size());
    // Two decimals in both currencies here, unlike the summary lines above: francs show as
    // "40000.00 CDF".
    const auto deux = [](double v, const QString& d) { return money::fixe(v, 2) + QLatin1Char(' ') + d; };
    // Balance and late status are taken from the row as given; neither is worked out again from
    // the due and paid amounts beside them.
    for (const ecole::LigneRecouvrement& l : rows)
        table.rows.push_back({sanitizeForPdfText(l.eleve), sanitizeForPdfText(l.matricule), sanitizeForPdfText(l.classe),
                              sanitizeForPdfText(l.frais), deux(l.due.montantDu, l.due.devise),
                              deux(l.due.montantPaye, l.due.devise), deux(l.solde, l.due.devise),
                              l.enRetard ? QStringLiteral("En retard") : QStringLiteral("En ordre")});
    report.table(table);
    return report.render();
}

} // namespace

QCoro::Task<QByteArray> recouvrementPdf(std::vector<ecole::LigneRecouvrement> rows, ecole::Synthese s) {
    return layOutOnWorker(&miseEnPageRecouvrementPdf, std::move(rows), std::move(s));
}

namespace {

// Runs from the general to the particular: overall totals, breakdowns, payments one by one, then
// expenses. A section without rows is dropped along with its heading, so a period without activity
// leaves only the totals.
QByteArray miseEnPageRapportCaissePdf(const PdfTheme& theme, ecole::RapportImprime rapport) {
    ReportWriter report(theme, ReportOrientation::Landscape, 24);
    report.setKeepsAllCharacters(true);
    report.headerText(QStringLiteral("RAPPORT DE CAISSE - ÉCOLE"), 16, true);
    report.headerText(QStringLiteral("Période du ") + ecole::jourIso(rapport.from) + QStringLiteral(" au ") + ecole::jourIso(rapport.to), 10, false, kGris);
    report.headerRule();
    report.setFooter(QStringLiteral("Généré le ") + jour("yyyy-MM-dd"), false);

    const ecole::Totaux& t = rapport.totaux;
    // Both currencies print even when one is zero, as in "25000 CDF + 0.00 USD", so these lines
    // keep the same form from one report to the next.
    const auto deux = [](double fc, double usd) {
        return money::fixe(fc, 0) + QStringLiteral(" CDF + ") + money::fixe(usd, 2) + QStringLiteral(" USD");
    };
    report.text(QStringLiteral("Total encaissé : ") + deux(t.encaisseFc, t.encaisseUsd), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Nombre de paiements : ") + QString::number(t.paiements), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Dépenses : ") + deux(t.depensesFc, t.depensesUsd), 10, false, Qt::AlignRight);
    report.text(QStringLiteral("Solde net : ") + deux(t.netFc(), t.netUsd()), 10, true, Qt::AlignRight);

    const std::vector<SchoolPaymentLine>& lignes = rapport.lignes;
    const ecole::Repartitions& r = rapport.repartitions;
    // Shared by the four breakdowns, which differ only in title and groups. Groups are printed in
    // the order received, and an empty list returns before any space or title is written.
    const auto repartition = [&](const QString& titre, const std::vector<ecole::Groupe>& groupes) {
        if (groupes.empty()) return;
        report.space(10);
        report.text(titre, 12, true);
        ReportTable table{.columns = {{QStringLiteral("Libellé"), 3},
                                      {QStringLiteral("CDF"), 1.5, Qt::AlignRight},
                                      {QStringLiteral("USD"), 1.5, Qt::AlignRight}},
                          .rows = {},
                          .fontSize = 9};
        for (const ecole::Groupe& g : groupes)
            table.rows.push_back({sanitizeForPdfText(g.cle), money::fixe(g.fc, 0), money::fixe(g.usd, 2)});
        report.table(table);
    };
    repartition(QStringLiteral("Par rubrique"), r.parRubrique);
    repartition(QStringLiteral("Par classe"), r.parClasse);
    repartition(QStringLiteral("Par mode de paiement"), r.parMode);
    repartition(QStringLiteral("Par caissier"), r.parCaissier);
    // The heading and the table are written together or not at all, which avoids a title over an
    // empty table.
    if (!lignes.empty()) {
        report.space(10);
        report.text(QStringLiteral("Détail des paiements"), 12, true);
        ReportTable table{.columns = {{QStringLiteral("Date"), 1.2},
                                      {QStringLiteral("N. recu"), 1.6},
                                      {QStringLiteral("Eleve"), 2.0},
                                      {QStringLiteral("Classe"), 1.4},
                                      {QStringLiteral("Rubrique"), 1.8},
                                      {QStringLiteral("Mode"), 1.2},
                                      {QStringLiteral("Caissier"), 1.4},
                                      {QStringLiteral("Montant"), 1.3, Qt::AlignRight}},
                          .rows = {},
                          .fontSize = 9};
        table.rows.reserve(lignes.size());
        // A missing class or cashier leaves an empty cell, and a payment tied to no named fee
        // reads "Paiement general". The currency prints as stored on the payment and is sanitized
        // because it isn't normalised here.
        for (const SchoolPaymentLine& l : lignes)
            table.rows.push_back({l.datePaiement, sanitizeForPdfText(l.numeroRecu), sanitizeForPdfText(l.studentNomCache),
                                  sanitizeForPdfText(l.classeNomCache.value_or(QString())),
                                  sanitizeForPdfText(l.feeNomCache.value_or(QStringLiteral("Paiement general"))),
                                  ecole::libelleMode(l.modePaiement), sanitizeForPdfText(l.caissierNomCache.value_or(QString())),
                                  money::fixe(l.montant, 2) + QLatin1Char(' ') + sanitizeForPdfText(l.devise)});
        report.table(table);
    }
    if (!rapport.depenses.empty()) {
        report.space(10);
        report.text(QStringLiteral("Dépenses"), 12, true);
        ReportTable table{.columns = {{QStringLiteral("Date"), 1.3},
                                      {QStringLiteral("Motif"), 2.5},
                                      {QStringLiteral("Catégorie"), 1.5},
                                      {QStringLiteral("Montant"), 1.5, Qt::AlignRight}},
                          .rows = {},
                          .fontSize = 9};
        // The first ten characters of the ISO text are its yyyy-MM-dd part, which drops the time.
        // Expenses use the normal currency code, so one stored in "FC" shows as "CDF" like the
        // school's own amounts.
        for (const Depense& d : rapport.depenses)
            table.rows.push_back({QString::fromStdString(d.dateDepense.toIsoString()).left(10), sanitizeForPdfText(d.motif),
                                  sanitizeForPdfText(d.categorie),
                                  money::fixe(d.montant, 2) + QLatin1Char(' ') + ecole::deviseNormale(d.devise)});
        report.table(table);
    }
    return report.render();
}

} // namespace

// The whole report is moved, lines and expenses included, which spares copying lists that can be
// long.
QCoro::Task<QByteArray> rapportCaissePdf(ecole::RapportImprime rapport) {
    return layOutOnWorker(&miseEnPageRapportCaissePdf, std::move(rapport));
}

} // namespace kesoru
