/*
 * Turns a stored expense into what people read: French labels for its keys, its amount as text,
 * the voucher of a single expense and the PDF report of a period. The tables of keys and labels
 * are built once and searched through libelle, which the voucher and the report share. The voucher
 * code only fills a BonContent and draws nothing, whereas the report lays out its own table and
 * hands the work to layOutOnWorker. Amounts print in their own currency except in the report's
 * total, which goes through valeurFc at the rate carried by the Rapport.
 */
#include "documents/depense_documents.h"

#include "utils/company_header.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/payment_methods.h"
#include "utils/pdf_helpers.h"
#include "utils/report_pdf.h"

#include <initializer_list>

namespace kesoru::depenses {

namespace {

// The literals are decoded as UTF-8, which the accented labels need, and the pairs keep the order
// in which they are written, since that order is the one the form shows.
Vocabulaire vocabulaire(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Vocabulaire out;
    for (const auto& [key, label] : entries) out.emplace_back(QString::fromUtf8(key), QString::fromUtf8(label));
    return out;
}

// A text counts when it is not blank, and prints as stored.
std::optional<QString> nonBlank(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty()) return std::nullopt;
    return value;
}

} // namespace

const Vocabulaire& categories() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference.
    static const Vocabulaire v = vocabulaire({{"charge", "Charge"},
                                              {"achat", "Achat"},
                                              {"salaire", "Salaire"},
                                              {"entretien", "Entretien"},
                                              {"transport", "Transport"},
                                              {"communication", "Communication"},
                                              {"electricite", "Électricité"},
                                              {"eau", "Eau"},
                                              {"internet", "Internet"},
                                              {"loyer", "Loyer"},
                                              {"impot", "Impôt"},
                                              {"assurance", "Assurance"},
                                              {"fourniture", "Fourniture"},
                                              {"marketing", "Marketing"},
                                              {"autre", "Autre"}});
    return v;
}

const Vocabulaire& devises() {
    static const Vocabulaire v = vocabulaire({{"FC", "FC"}, {"USD", "USD"}});
    return v;
}

const Vocabulaire& comptesTresorerie() {
    // The accounts are read from treasuryAccounts() once, on the first call; a later change to
    // that list would not show here. The label is the emoji, a space, then the account's name.
    static const Vocabulaire v = [] {
        Vocabulaire out;
        for (const TreasuryAccount& a : treasuryAccounts()) out.emplace_back(a.code, a.emoji + QLatin1Char(' ') + a.label);
        return out;
    }();
    return v;
}

const Vocabulaire& natures() {
    static const Vocabulaire v = vocabulaire({{"charge", "Charge"}, {"investment", "Investissement"}});
    return v;
}

// A linear search in which the first matching key wins. The comparison is exact, so a key in
// another case comes back unchanged like an unknown one.
QString libelle(const Vocabulaire& table, const QString& key) {
    for (const auto& [k, label] : table)
        if (k == key) return label;
    return key;
}

// The checks run from missing to usable: no row, no key or a null gives 2800, a JSON number is
// taken as it is, and what is left is read as text. The text "2750" gives 2750, while "abc" or an
// empty text gives 2800.
double tauxDe(const std::optional<Json>& company) {
    if (!company) return kTauxDefaut;
    const auto it = company->find("usd_rate");
    if (it == company->end() || it->is_null()) return kTauxDefaut;
    if (it->is_number()) return it->get<double>();
    // A rate stored as text reads as its number; a text that is none counts as missing.
    bool ok = false;
    const double rate = mapText(*company, "usd_rate").value_or(QString()).toDouble(&ok);
    return ok ? rate : kTauxDefaut;
}

// Exact match on the code: "usd" in lower case is not dollars and would be counted as francs.
bool estUsd(const Depense& d) { return d.devise == QLatin1String("USD"); }

bool estInvestissement(const Depense& d) { return d.natureSortie == QLatin1String("investment"); }

// At a rate of 2800, 10 USD counts for 28000 and 25000 FC stays 25000; the rate plays no part for
// francs.
double valeurFc(const Depense& d, double taux) { return estUsd(d) ? d.montant * taux : d.montant; }

QString montantTexte(const Depense& d) {
    return estUsd(d) ? money::fixe(d.montant, 2) + QStringLiteral(" USD") : money::fixe(d.montant, 0) + QStringLiteral(" FC");
}

QString jour(const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); }

// Takes the calendar fields as the DateTime holds them, with no conversion to local time here.
QString jour(const DateTime& at) { return jour(QDate(at.year(), at.month(), at.day())); }

QList<BonPdfChamp> champsBon(const Depense& d) {
    QList<BonPdfChamp> fields = {{QStringLiteral("Motif"), d.motif},
                                 {QStringLiteral("Catégorie"), libelle(categories(), d.categorie)},
                                 {QStringLiteral("Mode"), treasuryAccountLabel(d.compteTresorerie)},
                                 {QStringLiteral("Nature"), libelle(natures(), d.natureSortie)}};
    // Holds pointers to the expense's own optional fields to avoid copying them; they are read
    // before this call returns, while `d` is still alive.
    const std::pair<QString, const std::optional<QString>*> facultatifs[] = {
        {QStringLiteral("Bénéficiaire"), &d.beneficiaire},
        {QStringLiteral("Référence"), &d.reference},
        {QStringLiteral("Description"), &d.description}};
    for (const auto& [label, value] : facultatifs)
        if (const auto text = nonBlank(*value)) fields.append({label, *text});
    return fields;
}

BonContent bonDeSortie(const Depense& d, const QString& caissier, const Json& company,
                       const std::optional<QByteArray>& logo) {
    BonContent bon;
    bon.cashierName = caissier;
    bon.fields = champsBon(d);
    bon.company = company;
    bon.date = d.dateDepense;
    bon.amountText = montantTexte(d);
    bon.amountLabel = QStringLiteral("Montant");
    bon.number = d.numeroBon;
    bon.signatureLabel = QStringLiteral("Signature Bénéficiaire");
    bon.title = QStringLiteral("BON DE SORTIE");
    const QStringList legal = companyLegalInfoLines(company);
    // Without legal lines the field keeps the default of BonContent instead of being set to an
    // empty list.
    if (!legal.isEmpty()) bon.legalInfoLines = legal;
    bon.logoBytes = logo;
    return bon;
}

namespace {

QByteArray miseEnPageRapportDepensesPdf(const PdfTheme& theme, Rapport rapport) {
    ReportWriter report(theme, ReportOrientation::Portrait, 24);
    periodReportHeading(report, QStringLiteral("RAPPORT DES DÉPENSES"),
                        QStringLiteral("Période du ") + jour(rapport.du) + QStringLiteral(" au ") + jour(rapport.au));
    ReportTable table = periodReportTable({QStringLiteral("N° Bon"), QStringLiteral("Date"), QStringLiteral("Motif"),
                                           QStringLiteral("Catégorie"), QStringLiteral("Montant")});
    // Summed in francs while each row shows the expense's own currency. With a rate of 2800, rows
    // of "10.00 USD" and "25000 FC" end in a total of 53000 FC, so the total need not match the
    // sum of the figures printed.
    double total = 0;
    table.rows.reserve(rapport.depenses.size());
    for (const Depense& d : rapport.depenses) {
        total += valeurFc(d, rapport.taux);
        // The cells follow the order of the five headings above. Number, motive and category can
        // hold stored text and go through sanitizeForPdfText; the date and amount are built here
        // from digits and fixed codes.
        table.rows.push_back({sanitizeForPdfText(d.numeroBon), jour(d.dateDepense), sanitizeForPdfText(d.motif),
                              sanitizeForPdfText(libelle(categories(), d.categorie)), montantTexte(d)});
    }
    report.table(table);
    report.space(12);
    // This first line is the number of expenses, not a sum of money; the francs total comes on the
    // next one.
    report.text(QStringLiteral("Total dépenses : %1").arg(rapport.depenses.size()), 10, true, Qt::AlignRight);
    report.text(QStringLiteral("Total FC : ") + money::fixe(total, 0) + QStringLiteral(" FC"), 10, false, Qt::AlignRight);
    return report.render();
}

} // namespace

// The report is taken by value and moved on, so the layout doesn't depend on the caller's list
// staying alive or unchanged.
QCoro::Task<QByteArray> rapportDepensesPdf(Rapport rapport) {
    return layOutOnWorker(&miseEnPageRapportDepensesPdf, std::move(rapport));
}

// The day comes from the caller rather than the clock; year first makes the files sort by date
// when sorted by name.
QString nomRapport(const QDate& today) {
    return QStringLiteral("rapport_depenses_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

} // namespace kesoru::depenses
