/*
 * Checks that the order and delivery reports carry over the rows of the lists, in the same order,
 * with readable statuses and a usable exchange rate. Each test builds records in memory, turns
 * them into list rows with rowOf, passes these to the report function with a fixed period, and
 * compares the resulting lines with the rows by index.
 */
#include "viewmodels/period_reports.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

const commandes::Period kPeriod{QDate(2025, 2, 3), QDate(2025, 3, 5)};

// Builds one list row from the amount still owed: the paid amount is derived as total minus reste,
// so 10 with 4 left gives 6 paid. A linked client sets only the id on the order, and its name has
// to come from the Client passed to rowOf. Without one, the name typed on the order is used.
commandes::CommandeRow order(const char* numero, const char* devise, double total, double reste,
                             const char* livraison = "en_attente", const char* statut = "active",
                             std::optional<Client> client = std::nullopt) {
    Commande c;
    c.numeroCommande = QString::fromLatin1(numero);
    c.dateCommande = DateTime::local(2025, 3, 4, 9, 0);
    // The id is read here, before client is moved into rowOf on the last line.
    if (client) c.clientId = client->id;
    else c.clientName = QStringLiteral("Mama");
    c.statut = QString::fromLatin1(statut);
    c.statutLivraison = QString::fromLatin1(livraison);
    c.devise = QString::fromLatin1(devise);
    c.totalTtc = total;
    c.montantPaye = total - reste;
    return commandes::rowOf(c, {}, std::move(client));
}

TEST(PeriodReports, OrdersAsListedWithTheirStatusCurrencyAndFrancs) {
    Client wivine;
    wivine.id = 3;
    wivine.firstName = QStringLiteral("Mama");
    wivine.lastName = QStringLiteral("Wivine");
    // One row per status case. The cancelled order also has a delivery in progress, so it shows
    // which of the two statuses wins.
    const std::vector<commandes::CommandeRow> rows = {
        order("CMD-USD", "USD", 10, 4), order("CMD-LIVRE", "CDF", 5000, 1000, "livre"),
        order("CMD-ANNULE", "CDF", 3000, 3000, "en_cours", "annulee"), order("CMD-COURS", "", 700, 0, "en_cours"),
        order("CMD-LIE", "CDF", 100, 0, "non_livre", "active", wivine)};
    // The filter key only chooses the label here: orders with nothing left to pay, such as
    // CMD-COURS, are still expected in the report.
    const OrdersReport report = commandesReport(rows, kPeriod, QStringLiteral("dette"));
    EXPECT_EQ(report.filtre, QStringLiteral("Avec dette"));
    EXPECT_EQ(report.from, kPeriod.from);
    EXPECT_EQ(report.to, kPeriod.to);
    // Expected lines, in the order of rows. The dollar order is converted at 2800 francs, so 10
    // gives 28000 and 4 gives 11200, while franc orders repeat their own amounts. "Annulée" takes
    // precedence over the delivery status, and the cancelled order keeps its 3000 outstanding.
    const struct {
        const char* client;
        const char* statut;
        bool usd;
        double total, reste, totalFc, resteFc;
    } expected[] = {{"Mama", "En attente", true, 10, 4, 28000, 11200},
                    {"Mama", "livre", false, 5000, 1000, 5000, 1000},
                    {"Mama", "Annulée", false, 3000, 3000, 3000, 3000},
                    {"Mama", "En cours", false, 700, 0, 700, 0},
                    {"Mama Wivine", "Non livrées", false, 100, 0, 100, 0}};
    // Must be an ASSERT, because the loop indexes expected and rows with the report's own index.
    ASSERT_EQ(report.orders.size(), std::size(expected));
    for (size_t i = 0; i < report.orders.size(); ++i) {
        const OrderReportLine& line = report.orders[i];
        SCOPED_TRACE(line.numero.toStdString());
        EXPECT_EQ(line.numero, rows[i].commande.numeroCommande);
        EXPECT_EQ(line.date, rows[i].date);
        EXPECT_EQ(line.client, QString::fromUtf8(expected[i].client));
        EXPECT_EQ(line.statut, QString::fromUtf8(expected[i].statut));
        EXPECT_EQ(line.usd, expected[i].usd);
        EXPECT_DOUBLE_EQ(line.total, expected[i].total);
        EXPECT_DOUBLE_EQ(line.reste, expected[i].reste);
        EXPECT_DOUBLE_EQ(line.totalFc, expected[i].totalFc);
        EXPECT_DOUBLE_EQ(line.resteFc, expected[i].resteFc);
    }
    // A key without a label of its own falls back to "Toutes".
    for (const char* key : {"tous", "inconnu", ""})
        EXPECT_EQ(commandesReport(rows, kPeriod, QString::fromLatin1(key)).filtre, QStringLiteral("Toutes")) << key;
}

TEST(PeriodReports, DeliveriesAsListedAtTheRateKnownElseTheDefault) {
    std::vector<livraisons::LivraisonRow> rows;
    for (int i = 0; i < 2; ++i) {
        Delivery d;
        d.numeroLivraison = QStringLiteral("LIV-%1").arg(i);
        d.dateLivraison = DateTime::local(2025, 3, 5, 9, 0);
        // Only the second delivery has a driver, so the first must come out with an empty
        // optional.
        if (i != 0) d.livreurNom = QStringLiteral("Jean");
        d.totalTtc = i == 0 ? 28000.0 : 0.0;
        d.statut = i % 2 ? QStringLiteral("confirmed") : QStringLiteral("pending");
        rows.push_back(livraisons::rowOf(d, {}, std::nullopt, 2800));
    }
    // The rate differs on purpose from the 2800 given to rowOf: the report must state 2500 and
    // still leave the first total at 28000.
    const DeliveriesReport report = livraisonsReport(rows, kPeriod, 2500);
    EXPECT_DOUBLE_EQ(report.taux, 2500);
    ASSERT_EQ(report.deliveries.size(), 2u);
    EXPECT_EQ(report.deliveries[0].numero, QStringLiteral("LIV-0"));
    EXPECT_EQ(report.deliveries[0].date, rows[0].date);
    EXPECT_EQ(report.deliveries[0].client, QStringLiteral("Client externe"));
    EXPECT_FALSE(report.deliveries[0].livreur);
    EXPECT_EQ(report.deliveries[0].statut, QStringLiteral("En attente"));
    EXPECT_DOUBLE_EQ(report.deliveries[0].total, 28000);
    EXPECT_EQ(report.deliveries[1].livreur, QStringLiteral("Jean"));
    EXPECT_EQ(report.deliveries[1].statut, QStringLiteral("Confirmé"));
    // A rate of zero or below counts as unknown and is replaced by the default.
    for (const double unknown : {0.0, -1.0})
        EXPECT_DOUBLE_EQ(livraisonsReport(rows, kPeriod, unknown).taux, livraisons::kTauxDefaut) << unknown;
}

} // namespace
