/*
 * Checks the cart line arithmetic and the copy that changes a quantity. Tax is worked out on price
 * times quantity, and the total adds that tax to the same base. The copy must leave the original
 * untouched and carry the other fields over.
 */
#include "models/panier_item.h"

#include <gtest/gtest.h>

using namespace kesoru;

namespace {
PanierItem line(double unitPrice, double quantity, double tvaRate) {
    PanierItem l;
    l.id = 4;
    l.unitPrice = unitPrice;
    l.quantity = quantity;
    l.tvaRate = tvaRate;
    return l;
}
} // namespace

TEST(PanierItem, TaxAndTotal) {
    struct Case {
        double unitPrice, quantity, tvaRate;
        double tva, ttc;
    } cases[] = {
        {1000, 2, 16, 320, 2320},
        {1000, 2, 0, 0, 2000},
        {2500, 0.5, 16, 200, 1450},
        {1000, 0, 16, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unitPrice << " x " << c.quantity << " @ " << c.tvaRate << "%");
        const PanierItem l = line(c.unitPrice, c.quantity, c.tvaRate);
        EXPECT_DOUBLE_EQ(l.tva(), c.tva);
        EXPECT_DOUBLE_EQ(l.ttc(), c.ttc);
    }
    EXPECT_EQ(line(1000, 2, 16).tva(), 320.0);
    EXPECT_EQ(line(1000, 2, 16).ttc(), 2320.0);
}

TEST(PanierItem, CopyWithChangesOnlyTheQuantity) {
    const PanierItem one{4, QStringLiteral("Pain complet"), 2800, 1, 2000, 16, 1, QStringLiteral("consommable"), 12.5,
                         true};
    const PanierItem more = one.copyWith(3);
    EXPECT_EQ(more.quantity, 3.0);
    EXPECT_EQ(one.quantity, 1.0);
    EXPECT_EQ(more.id, 4);
    EXPECT_EQ(more.productName, one.productName);
    EXPECT_EQ(more.unitPrice, 2800.0);
    EXPECT_EQ(more.unitPriceUsd, 1.0);
    EXPECT_EQ(more.purchasePrice, 2000.0);
    EXPECT_EQ(more.tvaRate, 16.0);
    EXPECT_EQ(more.nature, one.nature);
    EXPECT_EQ(more.stock, 12.5);
    EXPECT_TRUE(more.isWholesale);
    // The total follows the new quantity: 2800 x 3 is 8400, plus 16% tax of 1344.
    EXPECT_DOUBLE_EQ(more.ttc(), 9744);
}
