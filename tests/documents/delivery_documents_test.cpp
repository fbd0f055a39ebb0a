/*
 * Builds the delivery note, the invoice, the debt receipt and the two period reports from fixed
 * data and reads the result back. PDF builders return tasks that runTask turns into bytes and
 * readPdf into text per page. Thermal tickets are compared as raw bytes, so those checks also pin
 * control codes, padding and line ends. Several tests start from delivery() and company() and
 * change a field or two before building. What prints as the current date comes from the clock held
 * by the fixture.
 */
#include "documents/delivery_documents.h"

#include "services/database/store_fixture.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/shots.h"
#include "documents/commande_invoice.h"
#include "documents/period_reports.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

QByteArray b(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}
// Tickets are matched against this run with endsWith, so a match also proves that nothing is
// printed after it.
const QByteArray kEnd = b({0x1B, 0x64, 2}) + QByteArray(5, '\n') + b({0x1D, 0x56, 0x30});

// Only the status varies between callers. The null client makes the documents print "Client
// externe", and created_by 9, with no name beside it, prints as "Utilisateur #9". The product name
// has 18 characters, two more than the ticket's name column holds.
Json delivery(const char* statut) {
    Json d = Json::parse(R"({"id":4,"numero_livraison":"LIVX202503050001","client_id":null,"client_name":null,
        "livreur_nom":"Jean Mukendi","created_by":9,"date_livraison":"2025-03-05T14:07:00.000","total_ttc":9000.0,
        "montant_paye":9000.0,"monnaie":16.0,"items":[{"product_id":1,"product_name":"Farine de manioc X",
        "quantity":2.0,"unit_price_fc":4500.0,"total_price_fc":9000.0}]})");
    d["statut"] = statut;
    return d;
}

// A null footer leaves the invoice_footer key out, which differs from an empty one: a missing key
// gives the default thanks line, an empty text gives no thanks line, and any other text replaces
// it.
CompanyHeader company(Json footer = Json()) {
    CompanyHeader h;
    h.company = {{"company_name", "Boulangerie Élite"}, {"address", "Av. 1"}, {"phone", "081"}, {"rccm", "R1"}};
    if (!footer.is_null()) h.company["invoice_footer"] = footer;
    return h;
}

class DeliveryDocumentsTest : public StoreTest {
protected:
    // Lives as long as the test object, so Clock::now() gives 16:30 throughout a test. The
    // delivery's own time is 14:07, which lets a check tell the two apart.
    FixedClock clock{DateTime::local(2025, 3, 5, 16, 30, 0)};
};

// Only "confirmed" selects the invoice title and the payment rows; "other" shows that an unknown
// status falls back to the delivery note instead of failing.
TEST_F(DeliveryDocumentsTest, PendingPrintsTheDeliveryNoteAndConfirmedTheInvoice) {
    const struct {
        const char* statut;
        const char* title;
        bool paid;
    } cases[] = {{"pending", "BON DE LIVRAISON", false}, {"confirmed", "FACTURE", true}, {"other", "BON DE LIVRAISON", false}};
    for (const auto& c : cases) {
        const DeliveryDocument doc = DeliveryDocument::of(delivery(c.statut), company());
        const QByteArray pdf = runTask(buildDeliveryPdf(doc, commandeInvoicePage()));
        const ReadPdf read = readPdf(pdf);
        // ASSERT returns from the whole test, so a wrong page count also skips the statuses still
        // to come, while a failed EXPECT lets the loop go on.
        ASSERT_EQ(read.pageCount(), 1);
        const QString text = read.text();
        for (const char* expected : {c.title, "N°: LIVX202503050001", "Date: 05/03/2025 14:07", "Client: Client externe",
                                     "Livreur: Jean Mukendi", "Agent: Utilisateur #9", "PU: 4500 FC", "2.0", "TOTAL: 9000 FC",
                                     "Cachet client", "Signature livreur", "Merci de votre confiance !"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << c.statut << ": " << expected << "\n" << text.toStdString();
        EXPECT_EQ(text.contains("Payé: 9000 FC"), c.paid) << c.statut;
        EXPECT_EQ(text.contains("Monnaie: 16 FC"), c.paid) << c.statut;
        // "pending" and "other" share one file name, so the image left behind is that of "other",
        // the last case.
        if (c.paid) renderPdfPage(pdf, 0, 1.5).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/facture_pdf.png"));
        else renderPdfPage(pdf, 0, 1.5).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/bon_de_livraison_pdf.png"));

        const QByteArray t = buildDeliveryThermalTicketBytes(doc);
        EXPECT_TRUE(t.contains(b({0x1D, 0x21, 0x01, 0x1C, 0x2E, 0x1B, 0x74, 16}) + QByteArray(c.title) + "\n")) << c.statut;
        // These rows fill 32 columns: the label padded to 16, then the amount right-aligned in 16.
        // That makes 9 blanks before the 7 characters of "9000 FC" and 11 before the 5 of "16 FC".
        // The ticket drops accents, so the PDF's "Payé" becomes "Paye".
        EXPECT_EQ(t.contains(QByteArray("Paye            ") + QByteArray(9, ' ') + "9000 FC\n"), c.paid) << c.statut;
        EXPECT_EQ(t.contains(QByteArray("Monnaie         ") + QByteArray(11, ' ') + "16 FC\n"), c.paid) << c.statut;
    }
}

TEST_F(DeliveryDocumentsTest, TicketLinesAndItsFooter) {
    Json d = delivery("pending");
    d["livreur_nom"] = "";
    const QByteArray t = buildDeliveryThermalTicketBytes(DeliveryDocument::of(d, company(Json("Livré à temps"))));
    EXPECT_TRUE(t.startsWith(b({0x1B, 0x74, 16})));
    EXPECT_TRUE(t.contains("Client: Client externe\n"));
    EXPECT_TRUE(t.contains("Livreur: -\n"));
    EXPECT_TRUE(t.contains("N. livraison: LIVX202503050001\n"));
    // The product row fills 32 columns too: 16 for the name, 4 for the quantity, 12 for the
    // amount. "Farine de manioc X" is cut to its first 16 characters, which loses the X.
    EXPECT_TRUE(t.contains(QByteArray("Farine de manioc") + " 2.0" + "     9000 FC" + "\n"));
    EXPECT_TRUE(t.contains(QByteArray("TOTAL           ") + QByteArray(9, ' ') + "9000 FC\n"));
    EXPECT_TRUE(t.contains("Cachet client        Signature livreur\n"));
    // The custom text loses its accents and takes the place of the thanks line; it is not added to
    // it.
    EXPECT_TRUE(t.endsWith("Livre a temps\n" + kEnd));
    EXPECT_FALSE(t.contains("Merci"));
    const QByteArray empty = buildDeliveryThermalTicketBytes(DeliveryDocument::of(d, company(Json(""))));
    EXPECT_FALSE(empty.contains("Merci"));
    EXPECT_TRUE(empty.endsWith("\n" + kEnd));
    EXPECT_FALSE(empty.endsWith("signature livreur\n" + kEnd));
    EXPECT_TRUE(buildDeliveryThermalTicketBytes(DeliveryDocument::of(d, company())).endsWith("Merci de votre confiance !\n" + kEnd));
    // The PDF never prints the footer; an empty delivery person prints empty there.
    const QString text = readPdf(runTask(buildDeliveryPdf(DeliveryDocument::of(d, company(Json("Livré à temps"))), commandeInvoicePage()))).text();
    EXPECT_FALSE(text.contains("Livré à temps"));
    EXPECT_FALSE(text.contains("Livreur: -"));
}

TEST_F(DeliveryDocumentsTest, DebtReceipt) {
    DebtReceipt r;
    r.header = company();
    r.delivery = delivery("confirmed");
    // The two names are joined with a blank into "Mama Wivine", although client_name is still null
    // in the base delivery.
    r.delivery["client_id"] = 3;
    r.delivery["first_name"] = "Mama";
    r.delivery["last_name"] = "Wivine";
    r.method = QStringLiteral("transfer");
    // Amount and remainder add up to the delivery's total: 8988 + 12 = 9000.
    r.amount = 8988;
    r.reste = 12;
    // The receipt shows this time, 16:30, as the settlement date, not the 14:07 of the delivery.
    r.printedAt = Clock::now();
    const QByteArray pdf = runTask(buildDebtReceiptPdf(r, commandeInvoicePage()));
    const QString text = readPdf(pdf).text();
    for (const char* expected : {"REÇU DE PAIEMENT", "Règlement de dette", "Livraison N°: LIVX202503050001",
                                 "Date règlement: 05/03/2025 16:30", "Client: Mama Wivine", "Mode: Virement",
                                 "Montant réglé: 8988 FC", "Reste dû: 12 FC", "Merci de votre confiance !", "RCCM: R1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("081")); // no phone on the receipt
    renderPdfPage(pdf, 0, 1.5).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/recu_pdf.png"));

    const QByteArray t = buildDebtReceiptTicketBytes(r);
    EXPECT_TRUE(t.startsWith(b({0x1B, 0x74, 16})));
    EXPECT_TRUE(t.contains(b({0x1D, 0x21, 0x01, 0x1C, 0x2E, 0x1B, 0x74, 16}) + "Boulangerie Elite\n"));
    for (const char* expected : {"RECU DE PAIEMENT\n", "Reglement de dette\n", "Livraison N.: LIVX202503050001\n",
                                 "Client: Mama Wivine\n", "Mode: Virement\n", "Date: 05/03/2025 16:30\n",
                                 "Montant regle: 8988 FC\n", "Reste du: 12 FC\n"})
        EXPECT_TRUE(t.contains(expected)) << expected;
    EXPECT_FALSE(t.contains("Av. 1"));
    EXPECT_TRUE(t.endsWith("Merci de votre confiance !\n" + kEnd));
    // A method without a label comes back as its raw code. modeLabel() reads the field when
    // called, so changing it on the same receipt is enough.
    r.method = QStringLiteral("mobile");
    EXPECT_EQ(r.modeLabel(), "mobile");
}

TEST_F(DeliveryDocumentsTest, PeriodReports) {
    EXPECT_EQ(commandesReportFileName(), "rapport_commandes_2025-03-05.pdf");
    EXPECT_EQ(livraisonsReportFileName(), "rapport_livraisons_2025-03-05.pdf");
    const QString date = QStringLiteral("04/03/2025 09:00"), mama = QStringLiteral("Mama");
    OrdersReport orders{.filtre = QStringLiteral("Avec dette"), .from = QDate(2025, 2, 3), .to = QDate(2025, 3, 5)};
    // The dollar order shows 10.00 $ and 4.00 $ but enters the totals through its franc amounts.
    // These give 28000 + 5000 + 3000 = 36000 and 11200 + 1000 + 3000 = 15200, so the cancelled
    // order counts in both. Statuses print as given, hence the raw "livre".
    orders.orders = {{"CMD-USD", date, mama, QStringLiteral("En attente"), true, 10, 4, 28000, 11200},
                     {"CMD-LIVRE", date, mama, QStringLiteral("livre"), false, 5000, 1000, 5000, 1000},
                     {"CMD-ANNULE", date, mama, QStringLiteral("Annulée"), false, 3000, 3000, 3000, 3000}};
    const QByteArray pdf = runTask(buildOrdersReportPdf(orders));
    const ReadPdf read = readPdf(pdf);
    ASSERT_EQ(read.pageCount(), 1);
    for (const char* expected : {"RAPPORT DES COMMANDES", "Filtre : Avec dette - Période du 03/02/2025 au 05/03/2025",
                                 "Généré le 05/03/2025", "N° Commande", "Reste FC", "10.00 $", "4.00 $", "livre", "Annulée",
                                 "Total commandes : 3", "Total FC : 36000 FC", "Total reste dû FC : 15200 FC"})
        EXPECT_TRUE(read.text().contains(QString::fromUtf8(expected))) << expected << "\n" << read.text().toStdString();
    EXPECT_FALSE(read.text().contains("page 1/1"));
    renderPdfPage(pdf, 0, 1.2).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/rapport_commandes.png"));

    // Enough deliveries for several pages: the header and the footer on each.
    DeliveriesReport deliveries{.from = QDate(2025, 2, 3), .to = QDate(2025, 3, 5), .taux = 2800};
    // Only row 0 has an amount, so the total stays at 28000 FC, and 28000 / 2800 gives 10.00 USD.
    // The same row is the one without a delivery person, which covers the empty cell.
    for (int i = 0; i < 120; ++i)
        deliveries.deliveries.push_back({.numero = QStringLiteral("LIV-%1").arg(i),
                                         .date = QStringLiteral("05/03/2025 09:00"),
                                         .client = QStringLiteral("Client externe"),
                                         .livreur = i != 0 ? std::optional(QStringLiteral("Jean")) : std::nullopt,
                                         .statut = i % 2 ? QStringLiteral("Confirmé") : QStringLiteral("En attente"),
                                         .total = i == 0 ? 28000.0 : 0.0});
    const QByteArray livraisons = runTask(buildDeliveriesReportPdf(deliveries));
    const ReadPdf many = readPdf(livraisons);
    ASSERT_GT(many.pageCount(), 1);
    for (const QString& page : many.pageTexts) {
        EXPECT_TRUE(page.contains("RAPPORT DES LIVRAISONS"));
        EXPECT_TRUE(page.contains(QString::fromUtf8("Période du 03/02/2025 au 05/03/2025")));
        EXPECT_TRUE(page.contains(QString::fromUtf8("Généré le 05/03/2025")));
    }
    for (const char* expected : {"N° Livraison", "Livreur", "Client externe", "28000", "En attente", "Confirmé", "Jean",
                                 "Total livraisons : 120", "Total FC : 28000 FC", "Total USD : 10.00 USD"})
        EXPECT_TRUE(many.text().contains(QString::fromUtf8(expected))) << expected;
    renderPdfPage(livraisons, 0, 1.2).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/rapport_livraisons_p1.png"));
    renderPdfPage(livraisons, many.pageCount() - 1, 1.2).save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/rapport_livraisons_last.png"));
}

} // namespace
