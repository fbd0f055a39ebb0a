/*
 * Checks the expense voucher and the expense report. The voucher is tested before any PDF exists,
 * through the field list of champsBon() and the content returned by bonDeSortie(); the report is
 * rendered and read back as text. depense() supplies a valid expense that the tests then alter,
 * and labels() flattens the fields so that one comparison covers them all.
 */
#include "documents/depense_documents.h"

#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::depenses;
using namespace kesoru::test;

namespace {

// Beneficiary, reference and description stay unset, so a test that needs them must fill them in.
// The long dash in the reason is kept in the voucher fields but comes out as a plain hyphen in the
// report.
Depense depense(const char* numero, double montant, const char* devise) {
    Depense d;
    d.id = 1;
    d.numeroBon = QString::fromLatin1(numero);
    d.motif = QStringLiteral("Réparation — groupe");
    d.categorie = QStringLiteral("electricite");
    d.montant = montant;
    d.devise = QString::fromLatin1(devise);
    d.compteTresorerie = QStringLiteral("mpesa");
    d.natureSortie = QStringLiteral("charge");
    d.dateDepense = DateTime::local(2025, 3, 5, 14, 30);
    return d;
}

// Comparing the whole list pins the order of the fields as well, and shows that a blank one is
// left out, not printed with an empty value.
QStringList labels(const QList<BonPdfChamp>& fields) {
    QStringList out;
    for (const BonPdfChamp& f : fields) out << f.label + QStringLiteral("=") + f.value;
    return out;
}

TEST(DepenseDocumentsTest, TheVoucherPrintsTheBlankFreeFieldsWithTheirLabels) {
    Depense d = depense("SORX202503050001", 10, "USD");
    // Blanks alone count as empty, just like the null reference below: neither field reaches the
    // list.
    d.beneficiaire = QStringLiteral("   ");
    d.reference = QString();
    EXPECT_EQ(labels(champsBon(d)), (QStringList{QStringLiteral("Motif=Réparation — groupe"), QStringLiteral("Catégorie=Électricité"),
                                                 QStringLiteral("Mode=M-Pesa"), QStringLiteral("Nature=Charge")}));
    d.beneficiaire = QStringLiteral("Kabila");
    d.description = QStringLiteral("Pièces");
    d.categorie = QStringLiteral("divers");         // a server key without a label
    d.natureSortie = QStringLiteral("investment");
    EXPECT_EQ(labels(champsBon(d)), (QStringList{QStringLiteral("Motif=Réparation — groupe"), QStringLiteral("Catégorie=divers"),
                                                 QStringLiteral("Mode=M-Pesa"), QStringLiteral("Nature=Investissement"),
                                                 QStringLiteral("Bénéficiaire=Kabila"), QStringLiteral("Description=Pièces")}));

    // The blank id_national is dropped, which leaves the RCCM as the single legal line. When no
    // identifier remains, legalInfoLines holds no value at all, as the EXPECT_FALSE further down
    // requires.
    const BonContent bon = bonDeSortie(d, QStringLiteral("Utilisateur #44"), {{"rccm", "CD/KIN/1"}, {"id_national", "  "}}, std::nullopt);
    EXPECT_EQ(bon.title, QStringLiteral("BON DE SORTIE"));
    EXPECT_EQ(bon.amountText, QStringLiteral("10.00 USD"));
    EXPECT_EQ(bon.amountLabel, QStringLiteral("Montant"));
    EXPECT_EQ(bon.signatureLabel, QStringLiteral("Signature Bénéficiaire"));
    EXPECT_EQ(bon.legalInfoLines, QStringList{QStringLiteral("RCCM: CD/KIN/1")}) << "an RCCM alone, one line";
    EXPECT_FALSE(bonDeSortie(d, {}, {{"rccm", " "}}, std::nullopt).legalInfoLines) << "no identifier, no legal line";
    // Francs are rounded to whole units, 25000.4 giving 25000, while dollars keep two decimals as
    // in 10.00 USD above.
    EXPECT_EQ(bonDeSortie(depense("S", 25000.4, "FC"), {}, {}, std::nullopt).amountText, QStringLiteral("25000 FC"));
}

TEST(DepenseDocumentsTest, TheVoucherPrintsEachModeWithoutTheEmojiTheFormShows) {
    for (const char* code : {"cash", "card", "bank", "mpesa", "orange_money", "airtel_money", "afri_money"}) {
        Depense d = depense("S", 100, "FC");
        d.compteTresorerie = QString::fromLatin1(code);
        const QString shown = libelle(comptesTresorerie(), d.compteTresorerie);
        QString printed;
        for (const BonPdfChamp& f : champsBon(d))
            if (f.label == QStringLiteral("Mode")) printed = f.value;
        // The form's label is an emoji, a blank and the text, as in "💰 Espèces"; the voucher must
        // print exactly the part after the blank. The size check then proves that something does
        // stand before it.
        EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + printed)) << code << " " << shown.toStdString();
        EXPECT_GT(shown.size(), printed.size() + 1) << code << ": the form keeps its emoji";
        // An emoji such as 💰 lies beyond U+FFFF and takes two surrogate units in a QString, so
        // finding one here means the emoji reached the voucher.
        for (const QChar c : printed) EXPECT_FALSE(c.isSurrogate()) << code << " prints " << printed.toStdString();
    }
    EXPECT_EQ(libelle(comptesTresorerie(), QStringLiteral("cash")), QStringLiteral("💰 Espèces"));
    Depense unknown = depense("S", 100, "FC");
    unknown.compteTresorerie = QStringLiteral("cheque");
    EXPECT_TRUE(labels(champsBon(unknown)).contains(QStringLiteral("Mode=cheque"))) << "a server's code prints as it is";
}

TEST(DepenseDocumentsTest, TheReportIsA4PortraitWithItsTotalsInFrancs) {
    FixedClock clock(DateTime::local(2025, 3, 9, 11, 0));
    Rapport r;
    // The total converts the dollar expense at the rate below: 10 * 2800 + 25000 = 53000 FC. The
    // rows still show both amounts in their own currency.
    r.depenses = {depense("SORX202503050002", 10, "USD"), depense("SORX202503050001", 25000, "FC")};
    r.taux = 2800;
    r.du = QDate(2025, 3, 1);
    r.au = QDate(2025, 3, 5);
    const ReadPdf read = readPdf(runTask(rapportDepensesPdf(r)));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    EXPECT_NEAR(read.pageSizes[0].width(), 595.28, 0.5);
    EXPECT_NEAR(read.pageSizes[0].height(), 841.89, 0.5);
    const QString text = read.text();
    for (const char* expected : {"RAPPORT DES DÉPENSES", "Période du 01/03/2025 au 05/03/2025", "N° Bon", "Catégorie",
                                 "SORX202503050002", "05/03/2025", "Réparation - groupe", "Électricité", "10.00 USD",
                                 "25000 FC", "Total dépenses : 2", "Total FC : 53000 FC", "Généré le 09/03/2025"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_EQ(nomRapport(QDate(2025, 3, 9)), QStringLiteral("rapport_depenses_2025-03-09.pdf"));

    // Many expenses: the heading on every page.
    r.depenses.assign(120, depense("SORX202503050003", 1000, "FC"));
    const ReadPdf long_ = readPdf(runTask(rapportDepensesPdf(r)));
    ASSERT_GT(long_.pageCount(), 1);
    for (const QString& page : long_.pageTexts) {
        EXPECT_TRUE(page.contains(QStringLiteral("RAPPORT DES DÉPENSES")));
        EXPECT_TRUE(page.contains(QStringLiteral("Généré le 09/03/2025")));
    }
    EXPECT_TRUE(long_.text().contains(QStringLiteral("Total FC : 120000 FC")));
}

} // namespace
