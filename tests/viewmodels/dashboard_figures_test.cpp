/*
 * Checks the text the dashboard shows for an amount, francs as whole numbers and dollars with two
 * decimals. A table of doubles is passed through the formatter, and a failed row prints the amount
 * it came from.
 */
#include "viewmodels/dashboard_figures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kesoru;

namespace {

// A negative that rounds to zero loses its sign, so -0.4 gives "0", and NaN gives "0" too.
TEST(DashboardAmountFormat, FrancsAreRoundedHalfAwayFromZeroAndGroupedByThree) {
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {1234567.4, "1 234 567"}, {-1234, "-1 234"}, {999, "999"},   {2.5, "3"},
        {-2.5, "-3"},             {-0.4, "0"},       {0, "0"},       {1000, "1 000"},
        {-999999.5, "-1 000 000"}, {123456789012.0, "123 456 789 012"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(_formatAmount(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

TEST(DashboardAmountFormat, DollarsKeepTwoDecimalsAfterTheGroupedWholePart) {
    // Rounding comes before grouping: 999.999 becomes 1000.00 and so gains a separator.
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {1234.5, "1 234.50"}, {0, "0.00"}, {1000000, "1 000 000.00"}, {15.5, "15.50"}, {-2000.257, "-2 000.26"},
        {999.999, "1 000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(_formatAmountUsd(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

} // namespace
