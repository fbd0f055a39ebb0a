/*
 * Checks the figures computed for one period from rows and expenses given in memory. Each test
 * starts from an input, mostly the March 2025 one, changes the fields it is about, calls
 * AnalyseCalculator::compute and reads the result, so no database is needed. Together they fix the
 * period's bounds, the conversion at the dollar rate, the daily series, the grouping by category
 * and the treatment of missing, null or wrongly typed values.
 */
#include "utils/analyse_calculator.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>

#include <stdexcept>

namespace kesoru::test {
namespace {

// The defaults describe an ordinary expense in francs, so a test names the currency or the nature
// only when it matters.
Depense depense(double montant, const char* categorie, DateTime at, const char* devise = "FC",
                const char* nature = "charge") {
    Depense d;
    d.montant = montant;
    d.categorie = QString::fromUtf8(categorie);
    d.devise = QString::fromUtf8(devise);
    d.natureSortie = QString::fromUtf8(nature);
    d.dateDepense = at;
    return d;
}

// March 2025, rate 2800.
AnalyseInput march() {
    // The end is the last second of the month: an expense on the 31st still counts, and the daily
    // series has 31 points.
    AnalyseInput in;
    in.debut = DateTime::local(2025, 3, 1);
    in.fin = DateTime::local(2025, 3, 31, 23, 59, 59);
    in.tauxUsd = 2800;
    return in;
}

TEST(AnalyseCalculator, NothingSoldNothingSpentGivesZerosAndAFullDailySeries) {
    const AnalyseResult r = AnalyseCalculator::compute(march());
    EXPECT_EQ(r.kpi.nbVentes, 0);
    EXPECT_EQ(r.kpi.caHt, 0);
    EXPECT_EQ(r.resultatNet, 0);
    EXPECT_TRUE(r.depensesParCategorie.empty());
    EXPECT_TRUE(r.revenuParCategorie.empty());
    EXPECT_TRUE(r.topProduits.empty());
    EXPECT_TRUE(r.produitsNonVendus.empty());
    ASSERT_EQ(r.tendanceValeurs.size(), 31u);
    for (double v : r.tendanceValeurs) EXPECT_EQ(v, 0);
}

TEST(AnalyseCalculator, HeadlineFiguresAndACostNeverBelowZero) {
    struct Case {
        Json row;
        double cout;
        int64_t nb;
    };
    // Cost is net sales less gross margin: 1000 - 300 = 700, while 1000 - 1200 would be -200 and
    // is held at 0. A count of 2.9 is cut to 2, and null values read as 0.
    const Case cases[] = {
        {{{"nb_ventes", 4}, {"ca_ht", 1000}, {"ca_ttc", 1160}, {"marge_brute", 1200}}, 0, 4},
        {{{"nb_ventes", 2.9}, {"ca_ht", 1000.0}, {"marge_brute", 300}}, 700, 2},
        {{{"nb_ventes", nullptr}, {"ca_ht", nullptr}}, 0, 0},
    };
    for (const Case& c : cases) {
        AnalyseInput in = march();
        in.kpiRow = c.row;
        const AnalyseResult r = AnalyseCalculator::compute(in);
        EXPECT_EQ(r.kpi.coutMarchandises, c.cout) << c.row.dump();
        EXPECT_EQ(r.kpi.nbVentes, c.nb) << c.row.dump();
    }
}

TEST(AnalyseCalculator, ExpensesCountInsideThePeriodBothEndsIncluded) {
    const AnalyseInput base = march();
    struct Case {
        const char* name;
        Depense d;
        double total;
    };
    // Ten dollars at 2800 make 28000 francs. A code other than USD is taken as francs without
    // conversion, as CDF shows. One second outside either end leaves the expense out.
    const Case cases[] = {
        {"usd at the rate", depense(10, "eau", DateTime::local(2025, 3, 10), "USD"), 28000},
        {"exactly the start", depense(500, "eau", base.debut), 500},
        {"exactly the end", depense(500, "eau", base.fin), 500},
        {"one second after the end", depense(500, "eau", base.fin.addSeconds(1)), 0},
        {"one second before the start", depense(500, "eau", base.debut.addSeconds(-1)), 0},
        {"another code is francs", depense(500, "eau", base.debut, "CDF"), 500},
    };
    for (const Case& c : cases) {
        AnalyseInput in = base;
        in.depenses = {c.d};
        const AnalyseResult r = AnalyseCalculator::compute(in);
        EXPECT_DOUBLE_EQ(r.totalDepenses, c.total) << c.name;
        // Nothing is sold, so the net is the expenses with their sign turned. For a total of 0
        // this gives -0.0, which compares equal to 0.
        EXPECT_DOUBLE_EQ(r.resultatNet, -c.total) << c.name;
    }
}

TEST(AnalyseCalculator, AnInvestmentStaysOutOfTheBarsAndTheNet) {
    AnalyseInput in = march();
    in.kpiRow = {{"marge_brute", 10000}};
    // The net is 10000 - 1000 = 9000. Had the investment been counted as an expense it would be
    // 2000, and a second category would appear.
    in.depenses = {depense(7000, "achat", DateTime::local(2025, 3, 4), "FC", "investment"),
                   depense(1000, "eau", DateTime::local(2025, 3, 4))};
    const AnalyseResult r = AnalyseCalculator::compute(in);
    EXPECT_EQ(r.totalInvestissements, 7000);
    EXPECT_EQ(r.totalDepenses, 1000);
    EXPECT_EQ(r.resultatNet, 9000);
    ASSERT_EQ(r.depensesParCategorie.size(), 1u);
    EXPECT_EQ(r.depensesParCategorie[0].first, QStringLiteral("Eau"));
}

TEST(AnalyseCalculator, CategoryLabelsShareAnEntryAndComeLargestFirst) {
    AnalyseInput in = march();
    const DateTime at = DateTime::local(2025, 3, 4);
    // Spellings that lead to the same label are added up: loyer 40 and Loyer 30 make 70. An empty
    // category goes under Autre. The order follows the totals after merging, so Loyer stands below
    // Transport with its 100.
    in.depenses = {depense(300, "eau", at),   depense(500, "achat", at), depense(100, "transport", at),
                   depense(40, "loyer", at),  depense(30, "Loyer", at),  depense(20, "", at),
                   depense(10, "divers", at), depense(5, "electricite", at)};
    const AnalyseResult r = AnalyseCalculator::compute(in);
    const std::vector<std::pair<QString, double>> expected = {
        {QStringLiteral("Achat"), 500}, {QStringLiteral("Eau"), 300},    {QStringLiteral("Transport"), 100},
        {QStringLiteral("Loyer"), 70},  {QStringLiteral("Autre"), 20},   {QStringLiteral("Divers"), 10},
        {QStringLiteral("Électricité"), 5}};
    EXPECT_EQ(r.depensesParCategorie, expected);
}

TEST(AnalyseCalculator, DailyLabelsFollowTheSpan) {
    struct Case {
        const char* name;
        QDate from;
        QDate to;
        int count;
        const char* first;
        const char* last;
    };
    // The span is the distance in days between the two dates, one less than the number of points.
    // Up to 31 the labels carry the day alone, from 32 the month as well: 1 January to 1 February
    // is a span of 31 with 32 points. A leap year gives 366, and a reversed period gives an empty
    // series rather than an error.
    const Case cases[] = {
        {"31-day month", {2025, 1, 1}, {2025, 1, 31}, 31, "01", "31"},
        {"span 31", {2025, 1, 1}, {2025, 2, 1}, 32, "01", "01"},
        {"span 32", {2025, 1, 1}, {2025, 2, 2}, 33, "01/01", "02/02"},
        {"a year", {2024, 1, 1}, {2024, 12, 31}, 366, "01/01", "31/12"},
        {"end before start", {2025, 2, 2}, {2025, 2, 1}, 0, "", ""},
    };
    for (const Case& c : cases) {
        AnalyseInput in;
        in.debut = DateTime::local(c.from.year(), c.from.month(), c.from.day());
        in.fin = DateTime::local(c.to.year(), c.to.month(), c.to.day(), 23, 59, 59);
        const AnalyseResult r = AnalyseCalculator::compute(in);
        ASSERT_EQ(r.tendanceLabels.size(), c.count) << c.name;
        ASSERT_EQ(int(r.tendanceValeurs.size()), c.count) << c.name;
        // first() and last() must not be called on an empty list.
        if (c.count == 0) continue;
        EXPECT_EQ(r.tendanceLabels.first(), QString::fromUtf8(c.first)) << c.name;
        EXPECT_EQ(r.tendanceLabels.last(), QString::fromUtf8(c.last)) << c.name;
    }
}

TEST(AnalyseCalculator, ADayWithoutSalesIsZeroNeverAGap) {
    AnalyseInput in = march();
    // A day's value sits at its number less one: 2 March is index 1 and 31 March is index 30. The
    // sale of 1 April lies outside the period and adds no point.
    in.tendance = {{QStringLiteral("2025-03-02"), 1500}, {QStringLiteral("2025-03-31"), 80}, {QStringLiteral("2025-04-01"), 9}};
    const AnalyseResult r = AnalyseCalculator::compute(in);
    ASSERT_EQ(r.tendanceValeurs.size(), 31u);
    EXPECT_EQ(r.tendanceValeurs[0], 0);
    EXPECT_EQ(r.tendanceValeurs[1], 1500);
    EXPECT_EQ(r.tendanceValeurs[30], 80);
}

TEST(AnalyseCalculator, RowsKeepTheirOrderAndTheFirstProductOfEachCategoryWins) {
    AnalyseInput in = march();
    // The second row has no category and gets the fallback label, but keeps its revenue and its
    // place.
    in.revenuCategorieRows = {{{"categorie", "Boissons"}, {"revenu", 900}}, {{"revenu", 400}}};
    // B shares its category with A and comes later, so it is dropped; the order of the rows given
    // decides the winner. C has no revenue field, which reads as 0.
    in.topProduitRows = {{{"cat_id", 3}, {"categorie", "Boissons"}, {"produit", "A"}, {"qte", 40}, {"revenu", 800}},
                         {{"cat_id", 3}, {"categorie", "Boissons"}, {"produit", "B"}, {"qte", 12}, {"revenu", 100}},
                         {{"cat_id", 0}, {"produit", "C"}, {"qte", 5}}};
    // Id 9 stays ahead of id 4, so the rows are not sorted again. A missing name becomes an empty
    // string, and a null stock is accepted.
    in.nonVenduRows = {{{"id", 9}, {"name", "Sel"}, {"stock", 12.5}}, {{"id", 4}, {"stock", nullptr}, {"categorie", "Épices"}}};
    const AnalyseResult r = AnalyseCalculator::compute(in);
    ASSERT_EQ(r.revenuParCategorie.size(), 2u);
    EXPECT_EQ(r.revenuParCategorie[1].categorie, QStringLiteral("Sans catégorie"));
    EXPECT_EQ(r.revenuParCategorie[1].revenu, 400);
    ASSERT_EQ(r.topProduits.size(), 2u);
    EXPECT_EQ(r.topProduits[0].produit, QStringLiteral("A"));
    EXPECT_EQ(r.topProduits[0].qte, 40);
    EXPECT_EQ(r.topProduits[1].produit, QStringLiteral("C"));
    EXPECT_EQ(r.topProduits[1].categorie, QStringLiteral("Sans catégorie"));
    EXPECT_EQ(r.topProduits[1].revenu, 0);
    ASSERT_EQ(r.produitsNonVendus.size(), 2u);
    EXPECT_EQ(r.produitsNonVendus[0].categorie, QStringLiteral("Sans catégorie"));
    EXPECT_EQ(r.produitsNonVendus[1].name, QString());
    EXPECT_EQ(r.produitsNonVendus[1].id, 4);
}

TEST(AnalyseCalculator, TheDollarShareIsConvertedBackAndTheRestIsFrancs) {
    AnalyseInput in = march();
    // Only the row with currency 1 is divided by the rate: 28000 / 2800 = 10 dollars. The row
    // without a currency and the one with currency 2 both count as francs: 500 + 700 = 1200.
    in.deviseRows = {{{"currency_id", 1}, {"total_fc", 28000}}, {{"total_fc", 500}}, {{"currency_id", 2}, {"total_fc", 700}}};
    AnalyseResult r = AnalyseCalculator::compute(in);
    EXPECT_DOUBLE_EQ(r.venduUsd, 10);
    EXPECT_DOUBLE_EQ(r.venduFc, 1200);
    in.tauxUsd = 0;
    r = AnalyseCalculator::compute(in);
    EXPECT_EQ(r.venduUsd, 0) << "no division by a rate that is not positive";
}

TEST(AnalyseCalculator, AValueOfTheWrongTypeIsAnError) {
    // Missing and null values are accepted elsewhere in these tests, but a value of another type
    // must throw; the text "1000" is not read as a number.
    const std::vector<std::pair<const char*, std::function<void(AnalyseInput&)>>> cases = {
        {"text amount", [](AnalyseInput& in) { in.kpiRow = {{"ca_ht", "1000"}}; }},
        {"number as a label", [](AnalyseInput& in) { in.revenuCategorieRows = {{{"categorie", 12}}}; }},
        {"text currency", [](AnalyseInput& in) { in.deviseRows = {{{"currency_id", "1"}}}; }},
    };
    for (const auto& [name, change] : cases) {
        // A new input for each case, so the exception can come only from the one field just
        // changed.
        AnalyseInput in = march();
        change(in);
        EXPECT_THROW(AnalyseCalculator::compute(in), std::invalid_argument) << name;
    }
}

} // namespace
} // namespace kesoru::test
