/*
 * Checks the restaurant papers by building each PDF, running its task and reading the pages back
 * as text. The bill comes from an order, the pro forma from its own small document, and the
 * kitchen report from a list of orders and a period. Tests fill in just the fields whose printing
 * they look at, and leave others unset to see the fallback. Long lists check how each paper
 * continues on further pages.
 */
#include "documents/restaurant_documents.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using namespace kesoru::restaurant;

namespace {

RestaurantOrderItem item(const char* name, int64_t qty, double price, const char* currency) {
    RestaurantOrderItem i;
    // A null name leaves productName unset, which the bill prints as Produit.
    if (name) i.productName = QString::fromUtf8(name);
    i.quantity = qty;
    i.price = price;
    i.currencyCode = QString::fromUtf8(currency);
    return i;
}

// Line amounts are quantity times price in the item's own currency: 3 x 2.50 = $7.50 and 2 x 1500
// = 3000 FC. The total is the order's totalAmount in FC, not a sum over these mixed lines.
TEST(RestaurantDocuments, TheBillWritesEachLineInItsCurrency) {
    RestaurantOrder o;
    o.tableNumero = QStringLiteral("4");
    o.clientName = QStringLiteral("Marie");
    o.serveurPrenom = QStringLiteral("Jean");
    o.serveurNom = QStringLiteral("Mbala");
    o.createdAt = QStringLiteral("2025-07-03 09:05:00");
    o.totalAmount = 10500;
    o.items = {item("Brochette", 3, 2.5, "USD"), item("Fufu", 2, 1500, "CDF"), item(nullptr, 1, 0, "CDF")};
    const ReadPdf pdf = readPdf(runTask(buildAdditionPdf({{"company_name", "Chez Nous"}, {"phone", "0810"}}, o)));
    const QString text = pdf.text();
    for (const char* s : {"Chez Nous", "Tel: 0810", "ADDITION", "Table: 4", "Date: 03/07/2025 09:05", "Serveur: Jean Mbala",
                          "Client: Marie", "$2.50", "$7.50", "1500 FC", "3000 FC", "Produit", "TOTAL: 10500 FC",
                          "Merci de vérifier votre addition avant paiement."})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    EXPECT_EQ(pdf.pageCount(), 1);
}

TEST(RestaurantDocuments, ABareOrderPrintsDashesAndTheDefaultName) {
    RestaurantOrder o;
    const QString text = readPdf(runTask(buildAdditionPdf(Json::object(), o))).text();
    EXPECT_TRUE(text.contains(QStringLiteral("KESORU")));
    EXPECT_TRUE(text.contains(QStringLiteral("Table: -")));
    EXPECT_TRUE(text.contains(QStringLiteral("Date: -")));
    EXPECT_FALSE(text.contains(QStringLiteral("Serveur:")));
    EXPECT_FALSE(text.contains(QStringLiteral("Client:")));
    // Text that is no date comes back unchanged; a T separator and milliseconds are accepted, and
    // the seconds are dropped.
    EXPECT_EQ(fmtDateCommande(QStringLiteral("hier soir")), QStringLiteral("hier soir"));
    EXPECT_EQ(fmtDateCommande(QStringLiteral("2025-07-03T09:05:00.000")), QStringLiteral("03/07/2025 09:05"));
}

TEST(RestaurantDocuments, TheProFormaIsInFrancsRoundedUp) {
    ProForma doc;
    doc.tableNumero = QStringLiteral("7");
    // Quantity 3 at 2 x 2800 = 5600 prints 16800 FC. The second line, without name, quantity or
    // price, must not stop the document.
    doc.lignes = {{QStringLiteral("Vin"), 3, 2 * 2800.0}, {QString(), 0, 0}};
    // The total is taken as given, not added up from the lines, and rounded up to a whole franc:
    // 12345.2 gives 12346, while 12345 stays as it is.
    doc.totalFc = 12345.2;
    doc.date = DateTime::local(2025, 7, 3, 9, 5, 0);
    const QString text = readPdf(runTask(buildProFormaPdf(doc))).text();
    for (const char* s : {"PRO FORMA", "Document sans valeur fiscale", "Table: 7", "Date: 03/07/2025 09:05", "5600 FC",
                          "16800 FC", "TOTAL: 12346 FC", "Estimation valable ce jour"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(text.contains(QStringLiteral("Serveur:")));
    EXPECT_EQ(totalAPayer(12345), 12345);
}

TEST(RestaurantDocuments, SixtyLinesFlowOntoASecondPageUnderTheHeadingAgain) {
    RestaurantOrder o;
    // The temporary string lives until the end of the statement, and item copies its text into a
    // QString before then.
    for (int i = 0; i < 60; ++i) o.items.push_back(item(("Plat " + std::to_string(i)).c_str(), 1, 1000, "CDF"));
    const ReadPdf bill = readPdf(runTask(buildAdditionPdf(Json::object(), o)));
    // The lines below read the second page, so a wrong count has to end the test here.
    ASSERT_EQ(bill.pageCount(), 2);
    EXPECT_TRUE(bill.pageTexts.at(1).contains(QStringLiteral("Article")));
    EXPECT_TRUE(bill.pageTexts.at(1).contains(QStringLiteral("Plat 59")));

    ProForma doc;
    for (int i = 0; i < 60; ++i) doc.lignes.push_back({QStringLiteral("Plat %1").arg(i), 1, 1000});
    const ReadPdf pro = readPdf(runTask(buildProFormaPdf(doc)));
    ASSERT_EQ(pro.pageCount(), 2);
    EXPECT_TRUE(pro.pageTexts.at(1).contains(QStringLiteral("Article")));
}

} // namespace

namespace {

RestaurantOrder kitchenOrder(int i, std::optional<QString> status, std::optional<QString> created) {
    RestaurantOrder o;
    // Tables run from 1 to 12 and start again: i = 11 gives 12 and i = 12 gives 1.
    o.tableNumero = QString::number(1 + i % 12);
    o.serveurPrenom = QStringLiteral("Jean");
    o.serveurNom = QStringLiteral("Mbala");
    o.createdAt = std::move(created);
    o.kitchenStatus = std::move(status);
    o.items = {item("Poulet", 2, 6000, "CDF"), item("Coca", 1, 1500, "CDF")};
    return o;
}

TEST(RestaurantDocuments, TheKitchenReportRepeatsItsHeaderNotItsHeadingRowAndCountsTheOrders) {
    std::vector<RestaurantOrder> orders;
    orders.push_back(kitchenOrder(0, QStringLiteral("en_preparation"), QStringLiteral("2025-03-01 12:05:00")));
    orders.push_back(kitchenOrder(1, QStringLiteral("pret_a_servir"), std::nullopt));
    orders.push_back(kitchenOrder(2, QStringLiteral("servi"), QStringLiteral("plus tard")));
    RestaurantOrder bare;
    bare.items = {item(nullptr, 3, 0, "CDF")};
    orders.push_back(bare);
    // Four orders are set up above and i runs from 4 to 94, 91 more, which makes the 95 counted on
    // the last page.
    for (int i = 4; i < 95; ++i) orders.push_back(kitchenOrder(i, QStringLiteral("servi"), QStringLiteral("2025-03-02 19:30:00")));
    const ReadPdf pdf = readPdf(runTask(buildRapportCuisinePdf({{"company_name", "Chez Nous"}}, orders, QDate(2025, 3, 1), QDate(2025, 3, 7))));
    ASSERT_EQ(pdf.pageCount(), 3) << "the case is sized for three pages";
    for (int p = 0; p < 3; ++p) {
        const QString page = pdf.pageTexts[p];
        for (const char* s : {"Chez Nous", "RAPPORT CUISINE", "Période du 01/03/2025 au 07/03/2025"})
            EXPECT_TRUE(page.contains(QString::fromUtf8(s))) << "page " << p + 1 << ": " << s;
        EXPECT_TRUE(page.contains(QStringLiteral("Page %1/3").arg(p + 1))) << page.toStdString();
        // One comparison covers both sides: the heading row must be on page 1 and must be missing
        // from pages 2 and 3.
        EXPECT_EQ(page.contains(QStringLiteral("Date/Heure")), p == 0) << "the heading row stands once";
    }
    const QString first = pdf.pageTexts[0];
    for (const char* s : {"01/03/2025 12:05", "2x Poulet, 1x Coca", "Jean Mbala", "En préparation", "Prêt à servir", "plus tard"})
        EXPECT_TRUE(first.contains(QString::fromUtf8(s))) << s << "\n" << first.toStdString();
    EXPECT_FALSE(pdf.text().contains(QLatin1Char('?'))) << "no emoji turned into a question mark";
    // The orders do carry prices, 6000 and 1500 in CDF, so a printed amount would show up here as
    // FC.
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("FC"))) << "no amounts";
    EXPECT_TRUE(pdf.pageTexts[2].contains(QStringLiteral("95 commande(s)")));
}

// An order without status or time must still print, and a one-day period names the same date
// twice.
TEST(RestaurantDocuments, TheKitchenReportWithoutACompanyNameSaysKesoru) {
    const ReadPdf pdf = readPdf(runTask(buildRapportCuisinePdf(Json::object(), {kitchenOrder(0, std::nullopt, std::nullopt)},
                                                               QDate(2025, 3, 1), QDate(2025, 3, 1))));
    const QString text = pdf.text();
    for (const char* s : {"KESORU", "Période du 01/03/2025 au 01/03/2025", "Page 1/1", "1 commande(s)"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}

} // namespace
