/*
 * Checks the writing and reading of money amounts. The writers round to a number of decimals, with
 * or without grouping by thousands, and add the currency. Two readers turn typed text back into a
 * number or into nothing, the strict one refusing signs that the other accepts.
 */
#include "utils/money_format.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kesoru;

namespace {

TEST(MoneyFormat, FixedPointHalvesAwayFromZeroWithoutGrouping) {
    // 1.005 is stored as a double slightly below that value, yet must give "1.01", so rounding the
    // binary value as it stands is not enough. A negative amount that rounds to zero loses its
    // minus sign.
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {1234567.5, 0, "1234568"}, {-2.5, 0, "-3"}, {2.675, 2, "2.68"}, {1.005, 2, "1.01"}, {12.5, 2, "12.50"},
        {-0.001, 2, "0.00"},       {0.4, 0, "0"},   {19.99, 2, "19.99"}, {2.14285, 2, "2.14"}, {-0.4, 0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::fixe(c.value, c.decimals), QString::fromUtf8(c.text)) << c.value;
    EXPECT_EQ(money::fc(15400.4), QStringLiteral("15400 FC"));
    EXPECT_EQ(money::usd(12.5), QStringLiteral("12.50 USD"));
    // The currency picks the decimals, two for dollars and none for francs, and "CDF" is printed
    // as "FC".
    EXPECT_EQ(money::montant(10, QStringLiteral("USD")), QStringLiteral("10.00 USD"));
    EXPECT_EQ(money::montant(2000, QStringLiteral("CDF")), QStringLiteral("2000 FC"));
}

TEST(MoneyFormat, GroupsWholeFrancsByThousands) {
    // Rounding comes before grouping: -999.5 becomes -1000 and only then "-1 000".
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234567.5, "1 234 568"}, {-2500, "-2 500"}, {999, "999"}, {0, "0"},       {0.5, "1"},
        {-0.4, "0"},              {-5.6e-17, "0"},   {1000, "1 000"}, {-999.5, "-1 000"}, {100000, "100 000"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::groupe(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(MoneyFormat, ReadsACommaAsTheDecimalPoint) {
    // Blanks around the number are ignored and a minus sign is accepted. A blank inside it, a
    // second separator or a word such as "inf" gives no value.
    EXPECT_EQ(money::lireMontant(QStringLiteral(" 12,5 ")), 12.5);
    EXPECT_EQ(money::lireMontant(QStringLiteral("1500.50")), 1500.5);
    EXPECT_EQ(money::lireMontant(QStringLiteral("-3")), -3.0);
    for (const char* bad : {"", "abc", "1,2,3", "1 000", "inf"})
        EXPECT_EQ(money::lireMontant(QString::fromUtf8(bad)), std::nullopt) << bad;
}

TEST(MoneyFormat, TheStrictReaderTakesDigitsAndOneSeparatorOnly) {
    // An empty brace means that no value is read. Signs, exponents, hexadecimal and full-width
    // digits are refused, although a general number parser may take some of them. The separator
    // may stand first or last, as in ".5" and "12.", but not alone.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"1500.50", 1500.5}, {" 12.5 ", 12.5}, {"0", 0.0},        {".5", 0.5},         {"12.", 12.0},
        {"1500,50", 1500.5}, {"1 500", {}},    {"1e3", {}},       {"inf", {}},         {"nan", {}},
        {"-3", {}},          {"+3", {}},       {"1.2.3", {}},     {"", {}},            {".", {}},
        {"0x10", {}},        {"１２", {}},      {"12,5,0", {}},    {"1.5,3", {}},       {",5", 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(money::lireMontantStrict(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(MoneyFormat, GroupedFrancsRoundHalvesAwayFromZero) {
    // An amount that is not a number is printed as "0".
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {1234567.4, "1 234 567"}, {-1234, "-1 234"}, {999, "999"},   {2.5, "3"},
        {-2.5, "-3"},             {-0.4, "0"},       {0, "0"},       {1000, "1 000"},
        {-999999.5, "-1 000 000"}, {123456789012.0, "123 456 789 012"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::groupe(c.amount), QString::fromUtf8(c.text)) << c.amount;
}

TEST(MoneyFormat, GroupedDollarsKeepTwoDecimalsAfterTheGroupedWholePart) {
    // The carry has to reach the whole part before it is grouped: 999.999 becomes 1000.00 and then
    // "1 000.00".
    const struct {
        double amount;
        const char* text;
    } cases[] = {
        {1234.5, "1 234.50"}, {0, "0.00"}, {1000000, "1 000 000.00"}, {15.5, "15.50"}, {-2000.257, "-2 000.26"},
        {999.999, "1 000.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(money::groupe(c.amount, 2), QString::fromUtf8(c.text)) << c.amount;
}

} // namespace
