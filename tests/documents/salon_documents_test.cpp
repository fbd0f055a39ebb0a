/*
 * Checks a hair salon's receipts and reports: the text lines of a receipt, the ticket bytes, the
 * roll-paper PDFs and the landscape report PDFs. The service receipts share one record and one
 * company header, so a difference between ticket and PDF, or between the checkout and history
 * forms, comes from the form and not from the data. Francs are expected without decimals and
 * dollars with two, and the reports total each currency apart. The reports take their generation
 * date as an argument, which keeps the expected text fixed.
 */
#include "documents/salon_documents.h"

#include "utils/escpos.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::salon;
using namespace kesoru::test;

namespace {

// The price is the amount after the discount, so the subtotal has to be rebuilt from it: 14000 +
// 1000 = 15000. No currency is given, which means francs.
Json detailService() {
    return {{"numero", "S-001"},     {"client_nom", "Awa"},       {"table_numero", "4"},
            {"coiffeur_nom", "Zoé"}, {"caissier_prenom", "Jean"}, {"caissier_nom", "K"},
            {"mode_paiement", "cash"}, {"prix", 14000},           {"remise", 1000}};
}

// The accented name and footer let the ticket test see them turn into "Beaute Plus" and "A
// bientot".
CompanyHeader salon() {
    CompanyHeader c;
    c.company = {{"company_name", "Beauté Plus"}, {"address", "Av. Lumumba"}, {"phone", "0999"},
              {"tax_number", "123"}, {"invoice_footer", "  À bientôt  "}};
    return c;
}

TEST(SalonReceiptLines, ServiceAmountsPerCurrency) {
    EXPECT_EQ(serviceReceiptLines(detailService()),
              (QStringList{"Client: Awa", "Table: 4", "Coiffeur: Zoé", "Caissier: Jean K", "N: S-001", "Paiement: Espèces",
                           "---", "Sous-total: 15000 FC", "Remise: -1000 FC", "Total: 14000 FC"}));
    // A price held as text is still read as a number: 23.5 + 2 gives the subtotal 25.50. The blank
    // client name drops its whole line, a cashier with only a last name gets no extra blank before
    // it, and an unknown payment mode is printed as it stands.
    const Json usd = {{"prix", "23.5"}, {"remise", 2}, {"devise", "USD"}, {"client_nom", "   "},
                      {"caissier_nom", "K"}, {"mode_paiement", "wave"}};
    const QStringList lines = serviceReceiptLines(usd);
    EXPECT_FALSE(lines.join('|').contains("Client:"));
    EXPECT_TRUE(lines.contains("Caissier: K"));
    EXPECT_TRUE(lines.contains("Paiement: wave"));
    // Compares from the end, since the number of lines before the amounts depends on which fields
    // are filled in.
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{"Sous-total: 25.50 USD", "Remise: -2.00 USD", "Total: 23.50 USD"}));
    // Text that is not a number counts as 0 and does not fail. A missing currency means francs.
    const QStringList plain = serviceReceiptLines({{"prix", "abc"}});
    EXPECT_EQ(plain.mid(plain.size() - 2), (QStringList{"Sous-total: 0 FC", "Total: 0 FC"})) << "no Remise without a discount";
}

// What remains is the amount due less the amount paid, cut off at zero: 100 − 40 leaves 60.00,
// while 1000 − 1500 would be −500 and is printed as 0.
TEST(SalonReceiptLines, PayoutLines) {
    const QStringList usd = paiementReceiptLines(
        {{"coiffeur_nom", "Awa"}, {"devise", "USD"}, {"total_prestations", 100}, {"montant_paye", "40"}, {"mode_paiement", "cash"}});
    EXPECT_EQ(usd, (QStringList{"Coiffeur: Awa", "Paiement: Espèces", "---", "Du avant paiement: 100.00 USD",
                                "Montant paye: 40.00 USD", "Reste a payer: 60.00 USD"}))
        << "no cashier: six lines";
    const QStringList over = paiementReceiptLines({{"total_prestations", 1000}, {"montant_paye", 1500}});
    EXPECT_EQ(over.back(), QStringLiteral("Reste a payer: 0 FC"));
}

// Both forms carry the company name, tax number, title, service lines and footer. Only the
// checkout form adds the address and the phone.
TEST(SalonTickets, CheckoutAndHistoryHeadersAndAccentsStripped) {
    const QByteArray caisse = serviceTicketBytes(detailService(), salon(), FormeRecu::Caisse);
    const QByteArray historique = serviceTicketBytes(detailService(), salon(), FormeRecu::Historique);
    for (const QByteArray& t : {caisse, historique}) {
        EXPECT_TRUE(t.contains("Beaute Plus"));
        EXPECT_TRUE(t.contains("N. Impot: 123"));
        EXPECT_TRUE(t.contains("SERVICE COIFFURE"));
        EXPECT_TRUE(t.contains("Paiement: Especes"));
        EXPECT_TRUE(t.contains("Coiffeur: Zoe"));
        EXPECT_TRUE(t.contains("A bientot"));
        // Asks for a run of at least 32 dashes; a longer separator would pass too.
        EXPECT_TRUE(t.contains(QByteArray(32, '-')));
    }
    EXPECT_TRUE(caisse.contains("Av. Lumumba"));
    EXPECT_TRUE(caisse.contains("Tel: 0999"));
    EXPECT_FALSE(historique.contains("Av. Lumumba")) << "the history ticket has no address";
    EXPECT_FALSE(historique.contains("0999")) << "nor phone";
    // The expected start and end come from a fresh generator, not from fixed bytes, so the test
    // checks which commands are used and leaves their encoding to the generator.
    escpos::Generator g;
    EXPECT_TRUE(caisse.startsWith(g.setGlobalCodeTable()));
    EXPECT_TRUE(caisse.endsWith(g.feed(2) + g.cut()));

    // With an empty company header, both the name and the footer fall back to built-in texts.
    const QByteArray payout = paiementTicketBytes({{"coiffeur_nom", "Awa"}}, CompanyHeader());
    EXPECT_TRUE(payout.contains("KESORU"));
    EXPECT_TRUE(payout.contains("PAIEMENT COIFFEUR"));
    EXPECT_TRUE(payout.contains("Merci de votre confiance !"));
}

// The PDF keeps the accents that the ticket strips, and its headers are shorter: the checkout form
// has no phone, and the history form has neither address nor tax number, although the history
// ticket does print the tax number.
TEST(SalonReceiptPdf, RollPagesCarryTheAccentsAndTheirHeaders) {
    const ReadPdf caisse = readPdf(runTask(serviceReceiptPdf(detailService(), salon(), FormeRecu::Caisse)));
    ASSERT_TRUE(caisse.ok);
    // A width of 226.77 points is 80 mm. Reading with value(0) gives a default size when there is
    // no page, so the check fails without an out-of-range access.
    EXPECT_NEAR(caisse.pageSizes.value(0).width(), 226.77, 0.01);
    EXPECT_TRUE(caisse.text().contains(QStringLiteral("Paiement: Espèces")));
    EXPECT_TRUE(caisse.text().contains(QStringLiteral("Av. Lumumba")));
    EXPECT_TRUE(caisse.text().contains(QStringLiteral("N. Impot: 123")));
    EXPECT_FALSE(caisse.text().contains(QStringLiteral("0999"))) << "no phone on the PDF";
    const ReadPdf historique = readPdf(runTask(serviceReceiptPdf(detailService(), salon(), FormeRecu::Historique)));
    EXPECT_FALSE(historique.text().contains(QStringLiteral("Av. Lumumba")));
    EXPECT_FALSE(historique.text().contains(QStringLiteral("N. Impot")));
    // Slash and colon become dashes: a slash would be taken as a directory separator, and Windows
    // refuses a colon in a file name.
    EXPECT_EQ(serviceReceiptFileName({{"numero", "S/01:2"}}), QStringLiteral("service_S-01-2.pdf"));

    const ReadPdf payout = readPdf(runTask(paiementReceiptPdf({{"mode_paiement", "cash"}}, salon())));
    EXPECT_TRUE(payout.text().contains(QStringLiteral("PAIEMENT COIFFEUR")));
    EXPECT_TRUE(payout.text().contains(QStringLiteral("Espèces")));
    EXPECT_FALSE(payout.text().contains(QStringLiteral("Av. Lumumba")));
}

// Builds one service for the reports. Its date lies inside the period from 1 to 7 November used
// below, and the client name is left unset.
SalonServiceRealise realise(int i, const char* devise, double prix, double remise) {
    SalonServiceRealise s;
    s.numero = QStringLiteral("S-%1").arg(i);
    s.devise = QString::fromUtf8(devise);
    s.prix = prix;
    s.remise = remise;
    s.coiffeurNom = QStringLiteral("Zoé");
    s.createdAt = DateTime::local(2025, 11, 3, 10, 0);
    return s;
}

TEST(SalonReports, TotalsPerCurrencyAndLandscapePages) {
    // One row per currency, so a sum that mixed them would show. The franc total stays at 14000,
    // the price after the discount, and the discount of 1000 is reported beside it without being
    // added back.
    std::vector<SalonServiceRealise> both{realise(1, "CDF", 14000, 1000), realise(2, "USD", 23.5, 0)};
    both[0].clientNom = QString();
    // Passing no period makes the report say that it covers all dates.
    const ReadPdf r = readPdf(runTask(historiqueCoiffagePdf(both, std::nullopt, QDate(2025, 11, 7))));
    ASSERT_TRUE(r.ok);
    // A4 in points, turned on its side.
    EXPECT_NEAR(r.pageSizes[0].width(), 841.89, 0.5);
    EXPECT_NEAR(r.pageSizes[0].height(), 595.28, 0.5);
    const QString text = r.text();
    EXPECT_TRUE(text.contains(QStringLiteral("HISTORIQUE COIFFAGE")));
    EXPECT_TRUE(text.contains(QStringLiteral("toutes dates confondues")));
    EXPECT_TRUE(text.contains(QStringLiteral("2 opération(s)")));
    EXPECT_TRUE(text.contains(QStringLiteral("FC — Total : 14000 · Remises : 1000")));
    EXPECT_TRUE(text.contains(QStringLiteral("USD — Total : 23.50 · Remises : 0.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("0.00 USD"))) << "a zero discount is written";
    EXPECT_TRUE(text.contains(QStringLiteral("Généré le 07/11/2025")));

    std::vector<SalonServiceRealise> many;
    // The 120 rows are there to force a page break. They are all in dollars, so no franc total may
    // appear.
    for (int i = 0; i < 120; ++i) many.push_back(realise(i, "USD", 10, 0));
    const ReadPdf ops = readPdf(runTask(rapportOperationsCoiffagePdf(many, Periode{QDate(2025, 11, 1), QDate(2025, 11, 7)},
                                                                     QDate(2025, 11, 7))));
    // Stops here on a single page, since the loop below could not then show that title and period
    // are repeated.
    ASSERT_GT(ops.pageCount(), 1);
    for (const QString& page : ops.pageTexts) {
        EXPECT_TRUE(page.contains(QStringLiteral("RAPPORT DES OPÉRATIONS DE COIFFAGE")));
        EXPECT_TRUE(page.contains(QStringLiteral("Période : 01/11/2025 au 07/11/2025")));
    }
    EXPECT_FALSE(ops.text().contains(QStringLiteral("FC — Total"))) << "only dollars";
    EXPECT_EQ(rapportOperationsFileName(QDate(2025, 11, 7)), QStringLiteral("rapport_operations_coiffage_2025-11-07.pdf"));
    EXPECT_EQ(historiquePaiementsFileName(QDate(2025, 11, 7)), QStringLiteral("historique_paiements_coiffeurs_2025-11-07.pdf"));
    EXPECT_EQ(historiqueCoiffageFileName(QDate(2025, 11, 7)), QStringLiteral("historique_coiffage_2025-11-07.pdf"));

    SalonPaiementCoiffeur p;
    p.coiffeurNom = QStringLiteral("Awa");
    p.totalPrestations = 100;
    p.montantPaye = 40;
    p.devise = QStringLiteral("USD");
    // The remaining amount is worked out for the report: 100 − 40 gives 60.00 USD.
    const ReadPdf pays = readPdf(runTask(historiquePaiementsCoiffeursPdf({p}, Periode{QDate(2025, 11, 1), QDate(2025, 11, 7)},
                                                                         QDate(2025, 11, 7))));
    EXPECT_TRUE(pays.text().contains(QStringLiteral("1 paiement(s)")));
    EXPECT_TRUE(pays.text().contains(QStringLiteral("USD — Total payé : 40.00")));
    EXPECT_TRUE(pays.text().contains(QStringLiteral("60.00 USD")));
    EXPECT_TRUE(pays.text().contains(QStringLiteral("-"))) << "no cashier";
}

// Both ends belong to the period, but the last moment is 23:59:59 with no fraction. A time within
// that same second but past its start is already outside.
TEST(SalonReports, ThePeriodEndsAt235959Exactly) {
    const Periode p{QDate(2025, 11, 1), QDate(2025, 11, 7)};
    EXPECT_TRUE(p.contient(DateTime::local(2025, 11, 1, 0, 0, 0)));
    EXPECT_TRUE(p.contient(DateTime::local(2025, 11, 7, 23, 59, 59)));
    EXPECT_FALSE(p.contient(DateTime::local(2025, 11, 7, 23, 59, 59, 400000)));
    EXPECT_FALSE(p.contient(DateTime::local(2025, 10, 31, 23, 59, 59)));
}

} // namespace
