/*
 * Checks the helpers behind stock transfers between branches, from the server's records to what
 * the screen shows and what is posted back. Records stay loose JSON, so much of the work is
 * deciding what a missing, textual or unknown value becomes in counts, labels, rows and the PDF
 * report. For a new transfer, products go into a cart that bounds quantities by stock, verifier
 * checks the branches and the cart, and createBody builds the request.
 */
#include "viewmodels/transfert_stock_viewmodel.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "utils/pdf_helpers.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace kesoru;
using namespace kesoru::test;
using namespace kesoru::transferts;

namespace {

// Id and stock are taken as raw JSON so that a test can pass text, null or a number in either
// place.
Json product(Json id, Json stock, const char* name = "X") { return {{"id", id}, {"name", name}, {"stock", stock}}; }

TEST(TransfertStatutTest, LabelsKindsAndCounts) {
    const Json list = Json::array({{{"statut", "en_attente"}}, Json::object(), {{"statut", "valide"}}, {{"statut", "annule"}},
                                   {{"statut", "expédié"}}});
    // The unknown status enters the total alone, so the three status counts add up to 4 out of 5.
    const TransfertCounts c = counts(list);
    EXPECT_EQ(c.total, 5);
    EXPECT_EQ(c.enAttente, 2) << "a missing status counts as pending";
    EXPECT_EQ(c.valides, 1);
    EXPECT_EQ(c.annules, 1);
    EXPECT_EQ(statutLabel(statut(list[1])), QStringLiteral("En attente"));
    EXPECT_TRUE(isPending(list[1]));
    EXPECT_EQ(statutLabel(QStringLiteral("valide")), QStringLiteral("Validé"));
    EXPECT_EQ(statutLabel(QStringLiteral("annule")), QStringLiteral("Annulé"));
    // Label and kind part ways here: an unknown status reads "En attente" on screen but is not
    // treated as pending.
    EXPECT_EQ(statutLabel(QStringLiteral("expédié")), QStringLiteral("En attente"));
    EXPECT_EQ(statutKind(QStringLiteral("expédié")), TransfertStatut::autre);
    EXPECT_FALSE(isPending(list[4])) << "an unknown status offers no action";
}

TEST(TransfertCardTest, Texts) {
    const Json t = {{"date_transfert", "2025-03-07T09:05:00"},
                    {"details", Json::array({{{"product_name", "Pain"}, {"quantite", 2}}, {{"product_name", "Lait"}, {"quantite", 1.5}}})},
                    {"total_quantite", 3.5}};
    EXPECT_EQ(formatDateTime(t), QStringLiteral("07/03/2025 09:05"));
    EXPECT_EQ(detailsText(t), QStringLiteral("Pain (x2), Lait (x1.5)"));
    EXPECT_EQ(totalQuantiteText(t), QStringLiteral("3.5"));
    const Json bare = Json::object();
    EXPECT_EQ(formatDateTime(bare), QStringLiteral("-"));
    // A date that does not parse gives the same dash as a missing one.
    EXPECT_EQ(formatDateTime({{"date_transfert", "hier"}}), QStringLiteral("-"));
    EXPECT_EQ(detailsText(bare), QStringLiteral("-"));
    EXPECT_EQ(totalQuantiteText(bare), QStringLiteral("0"));
    EXPECT_EQ(periodText(QDate(2025, 3, 1), QDate(2025, 3, 31)), QStringLiteral("01/03/2025  →  31/03/2025"));
}

// Ids keep their JSON type, text "7" or number 8, because they are sent back to the server as they
// came.
TEST(TransfertRowsTest, RowsKeepTheIdAsSentAndCountLikeTheList) {
    const Json list = Json::array({{{"id", "7"}, {"numero_transfert", "TR-7"}, {"source_nom", "Gombe"}, {"dest_nom", "Limete"},
                                    {"motif", "Mutation"}, {"date_transfert", "2025-03-07T09:05:00"}},
                                   {{"id", 8}, {"statut", "valide"}},
                                   {{"statut", "expédié"}}});
    const std::vector<TransfertRow> r = rows(list);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].id, Json("7")) << "posted back as received";
    EXPECT_EQ(r[1].id, Json(8));
    EXPECT_TRUE(r[2].id.is_null());
    EXPECT_EQ(r[0].numero, QStringLiteral("TR-7"));
    EXPECT_EQ(r[0].date, QStringLiteral("07/03/2025 09:05"));
    EXPECT_EQ(r[0].source + QLatin1Char('>') + r[0].destination + QLatin1Char('>') + r[0].motif, QStringLiteral("Gombe>Limete>Mutation"));
    EXPECT_TRUE(r[0].pending);
    EXPECT_EQ(r[1].kind, TransfertStatut::valide);
    EXPECT_EQ(r[1].statutLabel, QStringLiteral("Validé"));
    EXPECT_FALSE(r[2].pending) << "an unknown status offers no action";
    EXPECT_EQ(r[0].record, list[0]) << "the report reads the server's map";
    // Counting the built rows must agree with counting the raw list, unknown status included.
    const TransfertCounts a = counts(r);
    const TransfertCounts b = counts(list);
    EXPECT_EQ(std::tuple(a.total, a.enAttente, a.valides, a.annules), std::tuple(b.total, b.enAttente, b.valides, b.annules));
    // Anything but an array, here an object, gives no rows.
    EXPECT_TRUE(rows(Json::object()).empty());
}

// Articles count detail lines, 2 + 1 = 3. Quantities add to 2.5 + 3 = 5.5, and the whole part, 5,
// is reported. The second transfer has no status and supplies the "En attente" text looked for in
// the PDF.
TEST(TransfertReportTest, TableAndTotals) {
    const Json list = Json::array(
        {{{"numero_transfert", "TR-001"}, {"source_nom", "Gombe"}, {"dest_nom", "Limete"}, {"statut", "valide"},
          {"details", Json::array({{{"product_name", "Pain"}, {"quantite", 2}}, {{"product_name", "Lait"}, {"quantite", 0.5}}})},
          {"total_quantite", 2.5}},
         {{"numero_transfert", "TR-002"}, {"details", Json::array({{{"product_name", "Riz"}, {"quantite", 3}}})}, {"total_quantite", 3}}});
    const PdfTheme theme = runTask(PdfFonts::theme());
    // The first two dates are the period printed in the heading; the third is the day of
    // generation, used in the footer and the file name.
    const Report r = report(theme, list, QDate(2025, 3, 1), QDate(2025, 3, 31), QDate(2025, 4, 2));
    EXPECT_EQ(r.fileName, QStringLiteral("rapport_transferts_2025-04-02.pdf"));
    EXPECT_EQ(r.transferts, 2);
    EXPECT_EQ(r.articles, 3);
    EXPECT_EQ(r.quantite, 5);
    const ReadPdf pdf = readPdf(r.pdf);
    ASSERT_TRUE(pdf.ok);
    EXPECT_EQ(pdf.pageSizes.front().toSize(), QSize(595, 842));
    const QString text = pdf.text();
    for (const char* expected : {"RAPPORT DES TRANSFERTS DE STOCK", "Période du 01/03/2025 au 31/03/2025", "N° Transfert", "Articles",
                                 "TR-001", "Gombe", "Limete", "Validé", "En attente", "Pain (x2), Lait (x0.5)", "Total transferts : 2",
                                 "Total articles : 3", "Total quantité : 5", "Généré le 02/04/2025"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains(QStringLiteral("page 1/1"))) << "the footer is the date alone";
}

TEST(TransfertCartTest, AddingBoundsAndRemoving) {
    TransfertCart cart;
    cart.add(product("abc", 5));
    cart.add(product(Json(nullptr), 5));
    cart.add(product(3, 0));
    cart.add(product(4, -2));
    EXPECT_TRUE(cart.empty()) << "no integer id, or no stock: nothing added";

    cart.add(product(5, 3, "Pain"));
    // The text "5" and the number 5 are the same product, so the four taps share one line: 1, 2,
    // 3, then held at the stock of 3.
    cart.add(product("5", 3, "Pain"));
    cart.add(product(5, 3, "Pain"));
    cart.add(product(5, 3, "Pain"));
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_EQ(cart.lines()[0].quantity, 3) << "a tap stops at the stock";

    // The three ways to raise a quantity have different limits. From 2 with 2.5 in stock, a tap
    // needs room for a full unit and does nothing, plus needs only 2 < 2.5 and goes to 3, and a
    // typed 4 is cut to 2.5.
    cart.add(product(6, 2.5, "Lait"));
    cart.setQuantity(1, 2);
    cart.add(product(6, 2.5, "Lait"));
    EXPECT_EQ(cart.lines()[1].quantity, 2) << "a tap would pass 2.5";
    cart.plus(1);
    EXPECT_EQ(cart.lines()[1].quantity, 3) << "plus goes while below the stock";
    cart.setQuantity(1, 4);
    EXPECT_EQ(cart.lines()[1].quantity, 2.5);

    // A stock given as text is read as a number. The line starts at 1, so plus is refused because
    // 1 is not below 0.5, while typing 0.9 brings it down to 0.5.
    cart.add(product(7, "0.5", "Sel"));
    ASSERT_EQ(cart.lines().size(), 3u);
    EXPECT_EQ(cart.lines()[2].quantity, 1) << "a line starts at 1, above a stock of 0.5";
    cart.plus(2);
    EXPECT_EQ(cart.lines()[2].quantity, 1);
    cart.setQuantity(2, 0.9);
    EXPECT_EQ(cart.lines()[2].quantity, 0.5);
    // Removing a line shifts the indexes after it; here it was the last, so 0 and 1 still name the
    // same lines.
    cart.minus(2);
    EXPECT_EQ(cart.lines().size(), 2u) << "minus at 1 or less removes the line";
    cart.minus(0);
    EXPECT_EQ(cart.lines()[0].quantity, 2);
    cart.remove(0);
    ASSERT_EQ(cart.lines().size(), 1u);
    EXPECT_EQ(cart.lines()[0].productId, 6);
}

// The cart is empty in the first four checks, which proves the order: missing branch, then
// identical branches, then no product.
TEST(TransfertCreateTest, ChecksAndTheExactBody) {
    TransfertCart cart;
    EXPECT_EQ(verifier(std::nullopt, 2, cart).value_or(QString()), QStringLiteral("Sélectionnez la source et la destination"));
    EXPECT_EQ(verifier(1, std::nullopt, cart).value_or(QString()), QStringLiteral("Sélectionnez la source et la destination"));
    EXPECT_EQ(verifier(2, 2, cart).value_or(QString()), QStringLiteral("La source et la destination doivent être différentes"));
    EXPECT_EQ(verifier(1, 2, cart).value_or(QString()), QStringLiteral("Ajoutez au moins un produit à transférer"));
    cart.add(product(5, 9, "X"));
    // The added line starts at 1, and plus makes it the 2.0 expected in the body.
    cart.plus(0);
    EXPECT_FALSE(verifier(1, 2, cart));
    // Compares the serialized text, so key order and the decimal in 2.0 count too. A motive made
    // of spaces is sent as empty text, not left out.
    EXPECT_EQ(createBody(1, 2, QStringLiteral("   "), cart).dump(),
              R"({"action":"create","source_succursale_id":1,"dest_succursale_id":2,"motif":"","items":[{"id":5,"name":"X","quantity":2.0}]})");
}

TEST(TransfertBranchesTest, IdsAsIntegersOrTheirText) {
    // The entry without an id is dropped, since nothing could select it.
    const std::vector<Branche> b = branches(Json::array({{{"id", 1}, {"nom", "Gombe"}}, {{"id", "2"}, {"nom", "Limete"}}, {{"nom", "?"}}}));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].id, 2);
    EXPECT_EQ(b[1].nom, QStringLiteral("Limete"));
}

} // namespace
