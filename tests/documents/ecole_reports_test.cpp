/*
 * Renders the school cash report and reads its text back, once with two payments to check the
 * content and once with 400 to check the page breaks. rapport() fills totals, breakdowns, payment
 * lines and one expense, with ligne() making the numbered payments. The builder gets all its data
 * from that structure.
 */
#include "documents/ecole_reports.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace kesoru::test {
namespace {

// Even numbers have no fee name and print as "Paiement general". Receipt numbers are padded to
// four digits, so 1 becomes R-0001.
SchoolPaymentLine ligne(int n, const QString& devise, double montant) {
    SchoolPaymentLine l;
    l.numeroRecu = QStringLiteral("R-%1").arg(n, 4, 10, QLatin1Char('0'));
    l.studentNomCache = QStringLiteral("Ilunga %1").arg(n);
    l.classeNomCache = QStringLiteral("6e A");
    l.feeNomCache = n % 2 ? std::optional<QString>(QStringLiteral("Minerval")) : std::nullopt;
    l.montant = montant;
    l.devise = devise;
    l.modePaiement = QStringLiteral("mpesa");
    l.datePaiement = QStringLiteral("2025-01-15");
    l.caissierNomCache = QStringLiteral("Nsimba");
    return l;
}

ecole::RapportImprime rapport(int lignes) {
    ecole::RapportImprime r;
    r.from = QDate(2025, 1, 1);
    r.to = QDate(2025, 1, 31);
    // These totals are set by hand and are not the sum of the lines, so the report must print them
    // as given. Only the net balance is worked out: 150000 - 40000 = 110000 CDF and 12.50 - 0 =
    // 12.50 USD.
    r.totaux = {.encaisseFc = 150000, .encaisseUsd = 12.5, .depensesFc = 40000, .depensesUsd = 0, .paiements = lignes};
    for (int i = 1; i <= lignes; ++i) r.lignes.push_back(ligne(i, i % 3 ? QStringLiteral("CDF") : QStringLiteral("USD"), 1000 + i));
    r.repartitions.parRubrique = {{QStringLiteral("Minerval"), 150000, 12.5, 2}};
    r.repartitions.parMode = {{QStringLiteral("M-Pesa"), 150000, 12.5, 2}};
    Depense d;
    d.motif = QStringLiteral("Craies");
    d.categorie = QStringLiteral("Fournitures");
    d.montant = 40000;
    d.devise = QStringLiteral("FC");
    d.dateDepense = DateTime::local(2025, 1, 20, 9, 0);
    r.depenses = {d};
    return r;
}

TEST(EcoleRapportCaissePdf, TotalsBreakdownsDetailAndExpenses) {
    const ReadPdf read = readPdf(runTask(rapportCaissePdf(rapport(2))));
    ASSERT_TRUE(read.ok);
    const QString text = read.text();
    for (const char* part : {"RAPPORT DE CAISSE - ÉCOLE", "Période du 2025-01-01 au 2025-01-31",
                             "Total encaissé : 150000 CDF + 12.50 USD", "Nombre de paiements : 2",
                             "Dépenses : 40000 CDF + 0.00 USD", "Solde net : 110000 CDF + 12.50 USD", "Par rubrique",
                             "Par mode de paiement", "Détail des paiements", "R-0001", "Ilunga 2", "Paiement general",
                             "M-Pesa", "1001.00 CDF", "2025-01-20", "Craies", "Fournitures", "40000.00 CDF", "Généré le "})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    // A breakdown with no group is left out.
    EXPECT_FALSE(text.contains(QStringLiteral("Par classe")));
    EXPECT_FALSE(text.contains(QStringLiteral("Par caissier")));
}

TEST(EcoleRapportCaissePdf, ALongDetailKeepsItsTitleAndHeadingOnEveryPageAndEachRowOnce) {
    const ReadPdf read = readPdf(runTask(rapportCaissePdf(rapport(400))));
    ASSERT_TRUE(read.ok);
    ASSERT_GT(read.pageCount(), 3);
    for (int p = 0; p < read.pageCount(); ++p) {
        const QString& page = read.pageTexts[p];
        EXPECT_TRUE(page.contains(QStringLiteral("RAPPORT DE CAISSE - ÉCOLE"))) << p;
        EXPECT_TRUE(page.contains(QStringLiteral("Généré le "))) << p;
        EXPECT_FALSE(page.contains(QStringLiteral("page "))) << p;
        // The first and last pages are exempt from the heading check. With more than three pages,
        // at least two remain to be tested.
        if (p > 0 && p + 1 < read.pageCount()) EXPECT_TRUE(page.contains(QStringLiteral("N. recu"))) << p;
    }
    const QString text = read.text();
    // A count of one catches a row lost at a page break as well as one printed twice. The padding
    // matters here: an unpadded R-2 would also match inside R-200.
    for (int n : {1, 2, 57, 200, 399, 400})
        EXPECT_EQ(text.count(QStringLiteral("R-%1").arg(n, 4, 10, QLatin1Char('0'))), 1) << n;
}

} // namespace
} // namespace kesoru::test
