/*
 * Checks how the profit report reads its dollar rate, formats amounts, totals rows by currency and
 * decides that a row is a loss. Row amounts are held in francs, and those of currency 1 are
 * divided by the rate for display.
 */
#include "viewmodels/benefices_produits.h"

#include <gtest/gtest.h>

namespace kesoru::test {
namespace {

using namespace benefices;

ProduitBenefice row(int64_t currency, double vente, double benefice) {
    ProduitBenefice r;
    r.currencyId = currency;
    r.totalVente = vente;
    r.totalBenefice = benefice;
    return r;
}

TEST(BeneficesProduits, ARateThatIsNotAPositiveNumberKeepsThePreviousOne) {
    EXPECT_EQ(tauxOf(std::nullopt, 2800), 2800);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", 0}}, 2500), 2500);
    // A rate sent as text is refused even when it reads as a positive number, so 2500 stays.
    EXPECT_EQ(tauxOf(Json{{"usd_rate", "3000"}}, 2500), 2500);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", 3000}}, 2500), 3000);
}

TEST(BeneficesProduits, DollarRowsAreShownInDollarsAndTotalledApart) {
    const std::vector<ProduitBenefice> rows = {row(1, 280000, 28000), row(2, 1000, 300), row(3, 500, -100)};
    // Row 0 gives 280000 / 2800 = 100 and 28000 / 2800 = 10; the other two add up undivided.
    const Totaux t = totaux(rows, 2800);
    EXPECT_TRUE(t.hasUsd);
    EXPECT_DOUBLE_EQ(t.venteUsd, 100);
    EXPECT_DOUBLE_EQ(t.beneficeUsd, 10);
    EXPECT_DOUBLE_EQ(t.venteFc, 1500) << "any currency other than 1 is francs";
    EXPECT_DOUBLE_EQ(t.beneficeFc, 200);
    EXPECT_EQ(montant(rows[0], 2800, rows[0].totalVente), QStringLiteral("100.00 $"));
    EXPECT_EQ(montant(rows[0], 0, 280000), QStringLiteral("280000.00 $")) << "no rate: undivided";
    EXPECT_EQ(montant(rows[1], 2800, 1000.4), QStringLiteral("1000 FC"));
    EXPECT_FALSE(totaux({rows[1]}, 2800).hasUsd);
}

TEST(BeneficesProduits, ALossIsJudgedOnTheFigureAsWritten) {
    EXPECT_TRUE(enPerte(row(2, 0, -1), 2800));
    EXPECT_FALSE(enPerte(row(2, 0, -0.4), 2800)) << "shows 0 FC";
    // -11 / 2800 is about -0.004 and rounds to 0.00, while -28 / 2800 is -0.01 and still counts.
    EXPECT_FALSE(enPerte(row(1, 0, -11), 2800)) << "shows 0.00 $";
    EXPECT_TRUE(enPerte(row(1, 0, -28), 2800));
    EXPECT_EQ(vendus(2.5), QStringLiteral("2 vendu(s)"));
    EXPECT_EQ(vendus(0.9), QStringLiteral("0 vendu(s)"));
}

} // namespace
} // namespace kesoru::test
