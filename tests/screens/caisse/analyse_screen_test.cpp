/*
 * Drives the /analyse screen from end to end: rows are written to the local database, the page is
 * opened through the navigator, and the texts, cards, bars and chart points it settles on are
 * compared. A test signs in, prepares the server's replies and the rows, then opens the page,
 * because opening starts the load and the refresh; rows written later need a reload. Expected
 * figures rest on a clock held at 20 March 2025 and a rate of 2800 francs to the dollar.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/caisse/analyse_screen.h"
#include "screens/caisse/caisse_screen_fixture.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/sales_store.h"
#include "support/fixed_clock.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The order matters: the online test compares this list with the requests in the order they
// arrived. The base fixture also uses it to give each entry a reply and to pick these requests out
// of the others.
const QStringList kSyncEndpoints{QStringLiteral("ventes.php"), QStringLiteral("depenses.php"), QStringLiteral("products.php")};

// Adds a company row and short writers for products, sales and expenses to the cash fixture. Rows
// belong to company 1 and sales to user 7, the identity that signIn() stores in the session.
class AnalyseScreenTest : public CaisseScreenTest {
protected:
    AnalyseScreenTest() : CaisseScreenTest(kSyncEndpoints) {}
    void SetUp() override {
        CaisseScreenTest::SetUp();
        // The rate links both currencies in the expected values: 105 000 francs give 37.50 USD,
        // and 20 USD give 56 000 francs.
        sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'K', 2800)");
    }
    SQLite::Database& db() { return DatabaseService::instance().database(); }

    AnalyseScreen* openScreen(QSize size = QSize(1200, 900)) { return openAt<AnalyseScreen>(QStringLiteral("/analyse"), size); }
    // Needed after an action that starts another load, since openAt() waits for the first one
    // only. The ASSERT leaves this helper and not the calling test, so after a timeout the test is
    // marked as failed but goes on.
    void waitLoaded(AnalyseScreen* s) { ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }, 15s)); }

    // Returns the new row's id for sale(), read before another insert can change it. Currency 1 is
    // the dollar and 2 the franc. Without a category an empty Json is bound, and the screen shows
    // the product under "Sans catégorie".
    int64_t product(const std::string& name, int currency = 2, std::optional<int64_t> category = {}, double stock = 0) {
        sqlite::exec(db(), "INSERT INTO products (name, price, created_at, updated_at, company_id, currency_id, category_id, stock) "
                           "VALUES (?, 1, '', '', 1, ?, ?, ?)",
                     {name, currency, category ? Json(*category) : Json(), stock});
        return db().getLastInsertRowid();
    }
    // Writes a sale of one line and one unit. The total is in francs whatever the product's
    // currency, and it fills totalHt, totalTtc and montantPaye alike, so the turnover and the
    // cashed amount agree. The margin is set on the sale itself, not on its line. The default date
    // lies in the month the screen opens on.
    void sale(int64_t productId, double total, DateTime at = DateTime::local(2025, 3, 5, 9), double marge = 0) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_n);
        v.companyId = 1;
        v.createdBy = 7;
        v.dateVente = v.createdAt = at;
        v.totalTtc = v.montantPaye = v.totalHt = total;
        v.beneficeTotal = marge;
        VenteDetail d;
        d.productId = productId;
        d.quantity = 1;
        d.totalPrice = total;
        SalesStore().enregistrerVente(v, {d});
    }
    // The nature "charge" keeps the amount out of the investments. The category is the stored
    // lower-case key, which the screen shows capitalised: "eau" becomes "Eau".
    void depense(double montant, const char* categorie = "eau") {
        Depense d;
        d.numeroBon = QStringLiteral("SORX%1").arg(++_n);
        d.motif = QStringLiteral("Facture");
        d.categorie = QString::fromUtf8(categorie);
        d.montant = montant;
        d.devise = QStringLiteral("FC");
        d.compteTresorerie = QStringLiteral("cash");
        d.natureSortie = QStringLiteral("charge");
        d.dateDepense = d.createdAt = DateTime::local(2025, 3, 4, 10);
        d.companyId = 1;
        DepensesStore().insertDepense(d);
    }
    // As a member, the clock is set before SetUp() and the test body run, and stays until the
    // fixture is destroyed. It makes March 2025 the opening month.
    FixedClock clock{DateTime::local(2025, 3, 20, 12, 0, 0)};
    // Shared by sales and expenses and raised before each use, so numbers do not repeat within a
    // test: V1, then SORX2.
    int _n = 0;
};

// Hiding the figures would not be enough: the refusal has to come before the local read and before
// the requests, hence the two counts at the end. openScreen() has already waited for the tasks to
// finish, so a request sent late would be seen too.
TEST_F(AnalyseScreenTest, WithoutTheRightNothingIsReadOrSynchronised) {
    signIn("cashier", "viewer", false);
    AnalyseScreen* s = openScreen();
    EXPECT_TRUE(s->isRefusalShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Accès non autorisé à cet écran"));
    EXPECT_FALSE(s->retryButton()->isVisible());
    EXPECT_FALSE(s->result());
    EXPECT_EQ(s->localLoads(), 0);
    EXPECT_TRUE(syncCalls().isEmpty());
}

// The level is viewer, as for the refused cashier, so access does not come from the level here.
// This user is kept to months: the arrows work, but the type menu is hidden and the caption cannot
// be clicked.
TEST_F(AnalyseScreenTest, AManagerWithTheRightStepsMonthByMonthWithoutTheTypeMenu) {
    signIn("manager", "viewer", true);
    serverAway();
    AnalyseScreen* s = openScreen();
    ASSERT_FALSE(s->isErrorShown());
    EXPECT_FALSE(s->typeButton()->isVisible());
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("Mars 2025"));
    EXPECT_FALSE(s->captionButton()->isEnabled());
    click(s->previousButton());
    waitLoaded(s);
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("Février 2025"));
    // The first click reached February, so two more pass January and end in December of the year
    // before.
    for (int i = 0; i < 2; ++i) {
        click(s->previousButton());
        waitLoaded(s);
    }
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("Décembre 2024")) << "the year carries over";
    EXPECT_EQ(s->tendanceTitle()->text(), QStringLiteral("Évolution des ventes (Décembre 2024)"));
    // A type other than the month, set behind his back, goes back to the month at the next load.
    s->setPlage(QDate(2025, 3, 3), QDate(2025, 3, 17));
    waitLoaded(s);
    EXPECT_EQ(s->periode().typePeriode, QStringLiteral("mois"));
}

TEST_F(AnalyseScreenTest, TheVerdictIsReadOnTheNetAsWritten) {
    signIn("admin", "company_admin", false);
    serverAway();
    AnalyseScreen* s = openScreen();
    // With no sale and no expense the net is 0, and zero counts as a profit, written with a plus
    // sign.
    EXPECT_TRUE(s->verdictIsProfit());
    EXPECT_EQ(s->verdictCaption()->text(), QStringLiteral("RÉSULTAT DU MOIS : BÉNÉFICE"));
    EXPECT_EQ(s->verdictAmount()->text(), QStringLiteral("+0 FC"));
    EXPECT_TRUE(s->deviseChips().isEmpty());
    EXPECT_TRUE(s->trendEmpty()->isVisible());
    EXPECT_FALSE(s->chartView()->isVisible());
    EXPECT_TRUE(s->expenseEmpty()->isVisible());

    depense(15000);
    // The expense was stored after the first load, so it stays unseen until this reload. A margin
    // of 0 less 15 000 gives a negative net and turns the verdict into a loss.
    s->reload();
    waitLoaded(s);
    EXPECT_FALSE(s->verdictIsProfit());
    EXPECT_EQ(s->verdictCaption()->text(), QStringLiteral("RÉSULTAT DU MOIS : PERTE"));
    EXPECT_EQ(s->verdictAmount()->text(), QStringLiteral("-15 000 FC"));
    // The subtraction uses the typographic minus sign, whereas the amount above starts with a
    // plain hyphen; the comparison is exact, so they cannot be swapped.
    EXPECT_EQ(s->verdictLine()->text(), QStringLiteral("Marge brute (0) − Dépenses (15 000)"));
    EXPECT_EQ(s->kpiCard(3)->value(), QStringLiteral("15 000 FC"));
    EXPECT_EQ(s->kpiCard(3)->sub(), QStringLiteral("Investissements : 0 FC"));
    ASSERT_EQ(s->expenseBars()->drawnCount(), 1);
    EXPECT_EQ(s->expenseBars()->drawnLabel(0), QStringLiteral("Eau"));
}

TEST_F(AnalyseScreenTest, FiguresChipsAndTheDailyChart) {
    signIn("admin", "company_admin", false);
    serverAway();
    const int64_t whisky = product("Whisky", 1);
    sale(whisky, 35000, DateTime::local(2025, 3, 2, 9), 1234567.5);
    // The clock stands at the 20th, yet this sale on the 31st counts: the period is the whole
    // month, not the month so far.
    sale(whisky, 70000, DateTime::local(2025, 3, 31, 9));
    AnalyseScreen* s = openScreen();
    EXPECT_EQ(s->kpiCard(0)->label(), QStringLiteral("CHIFFRE D'AFFAIRES (HT)"));
    EXPECT_EQ(s->kpiCard(0)->value(), QStringLiteral("105 000 FC"));
    EXPECT_EQ(s->kpiCard(0)->sub(), QStringLiteral("Encaissé TTC : 105 000 FC"));
    // The margin of 1 234 567.5 is shown to the nearest franc, the half going up.
    EXPECT_EQ(s->kpiCard(2)->value(), QStringLiteral("1 234 568 FC"));
    EXPECT_EQ(s->kpiCard(2)->sub(), QStringLiteral("2 vente(s) sur la période"));
    EXPECT_EQ(s->kpiCard(1)->value(), QStringLiteral("0 FC"));
    // The product is priced in dollars but its sales are stored in francs, so the chip converts
    // them back: (35 000 + 70 000) / 2800 = 37.50.
    EXPECT_EQ(s->deviseChips(), QStringList{QStringLiteral("Vendu en USD : 37.50 USD")}) << "no franc chip";

    ASSERT_TRUE(s->chartView()->isVisible());
    // Days without a sale keep their point, so x is the day of the month less one: the 2nd is at 1
    // and the 31st at 30.
    ASSERT_EQ(s->trendSeries()->count(), 31);
    EXPECT_EQ(s->trendSeries()->at(1), QPointF(1, 35000));
    EXPECT_EQ(s->trendSeries()->at(30), QPointF(30, 70000));
    // The axis leaves 15 % above the highest day: 70 000 × 1.15 = 80 500.
    EXPECT_DOUBLE_EQ(s->chartTop(), 70000 * 1.15);
    // Every sixth day is labelled from the 1st, which in a month of 31 days ends exactly on the
    // last.
    EXPECT_EQ(s->chartXLabels(), (QStringList{QStringLiteral("01"), QStringLiteral("07"), QStringLiteral("13"), QStringLiteral("19"),
                                              QStringLiteral("25"), QStringLiteral("31")}));
}

// Nine categories earn from 9 900 down to 9 100 francs and the hotel 20 × 2800 = 56 000. The hotel
// comes last in the result although it is the largest, so it is not among the eight bars, but the
// scale still comes from it: the first bar is 9 900 / 56 000, about 0.18.
TEST_F(AnalyseScreenTest, EightBarsAreDrawnScaledToTheLargestEvenWhenItIsNotDrawn) {
    signIn("admin", "company_admin", false);
    serverAway();
    for (int c = 1; c <= 9; ++c) {
        sqlite::exec(db(), "INSERT INTO categories (id, name, company_id) VALUES (?, ?, 1)", {c, "Cat " + std::to_string(c)});
        sale(product("P" + std::to_string(c), 2, c), 10000 - c * 100);
    }
    // The stay and the creation date both lie in March, so the row belongs to the opening month by
    // either one.
    sqlite::exec(db(), "INSERT INTO reservations (room_id, check_in, check_out, amount_paid, reservation_currency, created_by, "
                       "company_id, created_at) VALUES (1, '2025-03-01', '2025-03-02', 20, 'USD', 7, 1, "
                       "'2025-03-04T10:00:00.000')");
    AnalyseScreen* s = openScreen();
    AnalyseBars* bars = s->revenueBars();
    ASSERT_EQ(bars->drawnCount(), 8);
    EXPECT_EQ(bars->drawnLabel(0), QStringLiteral("Cat 1"));
    EXPECT_EQ(bars->drawnLabel(7), QStringLiteral("Cat 8"));
    EXPECT_NEAR(bars->fraction(0), 9900.0 / 56000, 1e-9) << "the hotel's 56 000 is the reference";
    EXPECT_EQ(bars->amountText(0), QStringLiteral("9 900 FC"));
    EXPECT_EQ(s->result()->revenuParCategorie.back().categorie, QStringLiteral("Réservations hôtel"));
}

// Stocks run from 100 down to 76. The title counts all 25 products while the list stops at 20.
// "Vendu" has stock too, but its sale moves it from this list to the top rows.
TEST_F(AnalyseScreenTest, TwentyFiveUnsoldProductsListTwentyAndCountAll) {
    signIn("admin", "company_admin", false);
    serverAway();
    for (int i = 0; i < 25; ++i) product("Produit " + std::to_string(i), 2, std::nullopt, 100 - i);
    const int64_t sold = product("Vendu", 2, std::nullopt, 3);
    sale(sold, 2000);
    AnalyseScreen* s = openScreen();
    EXPECT_EQ(s->unsoldTitle()->text(), QStringLiteral("Produits non vendus sur la période (25)"));
    const QStringList rows = s->unsoldRows();
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first(), QStringLiteral("Produit 0 | Sans catégorie | 100 en stock"));
    EXPECT_EQ(s->topRows(), QStringList{QStringLiteral("Sans catégorie | Vendu | 1 vendu(s) | 2 000 FC")});
}

TEST_F(AnalyseScreenTest, ACustomRangeFromTheMenuDisablesTheArrows) {
    signIn("admin", "company_admin", false);
    serverAway();
    AnalyseScreen* s = openScreen();
    ASSERT_TRUE(s->typeButton()->isVisible());
    QStringList entries;
    // The positions matter below, where entries are triggered by index: 1 is the year, 2 the
    // custom range.
    for (QAction* a : s->typeMenu()->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Par mois"), QStringLiteral("Par année"), QStringLiteral("Période personnalisée")}));

    s->typeMenu()->actions().at(1)->trigger();
    waitLoaded(s);
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("Année 2025"));
    click(s->nextButton());
    waitLoaded(s);
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("Année 2026"));
    // A year is charted day by day, and 2026 is not a leap year. It also lies after the clock's
    // date, so the next arrow does not stop at the current period.
    EXPECT_EQ(s->result()->tendanceLabels.size(), 365);
    EXPECT_EQ(s->result()->tendanceLabels.first(), QStringLiteral("01/01"));

    s->typeMenu()->actions().at(2)->trigger();
    DateRangeDialog* dialog = nullptr;
    // The trigger has to return while the dialog is open, since the test then looks for it. The
    // pointer is filled inside the wait, and the ASSERT keeps a null one from being used.
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    dialog->periodBox()->setPeriod(QDate(2025, 3, 3), QDate(2025, 3, 17));
    click(dialog->okButton());
    // Waiting for the range comes first: waitLoaded() alone could succeed on the earlier, finished
    // load before the dialog's answer reached the screen.
    ASSERT_TRUE(waitUntil([&] { return s->periode().plagePersonnalisee.has_value(); }));
    waitLoaded(s);
    EXPECT_EQ(s->captionButton()->text(), QStringLiteral("03/03/2025  →  17/03/2025"));
    EXPECT_FALSE(s->previousButton()->isEnabled());
    EXPECT_FALSE(s->nextButton()->isEnabled());
    EXPECT_TRUE(s->captionButton()->isEnabled());
    // Both end days count: 17 − 3 + 1 = 15.
    EXPECT_EQ(s->result()->tendanceLabels.size(), 15);
}

// The base fixture's empty successes answer here. syncCalls() folds consecutive requests to the
// same entry into one, so the order is checked, not the number of requests. Two local loads mean
// one reload for the whole refresh, not one per entry.
TEST_F(AnalyseScreenTest, OnlineTheThreeEntriesRunInOrderAndASuccessReloads) {
    signIn("admin", "company_admin", false);
    AnalyseScreen* s = openScreen();
    EXPECT_EQ(syncCalls(), kSyncEndpoints);
    EXPECT_EQ(s->localLoads(), 2) << "the first load, then one after the refresh";
}

TEST_F(AnalyseScreenTest, FailedEntriesLeaveTheFiguresWithoutAMessage) {
    signIn("admin", "company_admin", false);
    // Has to follow SetUp(), whose successful replies it replaces, and precede the opening, which
    // sends the requests. SetUp() also emptied the snack bar list, so finding it empty later shows
    // that the failed refresh stayed silent.
    failEveryEntry();
    sale(product("Riz"), 2000);
    AnalyseScreen* s = openScreen();
    EXPECT_FALSE(s->isErrorShown());
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(s->kpiCard(0)->value(), QStringLiteral("2 000 FC"));
}

TEST_F(AnalyseScreenTest, AnUnreadableRowShowsTheLocalReadError) {
    signIn("admin", "company_admin", false);
    serverAway();
    // In an ordinary SQLite table a column's type is only a preference: text that is not a number
    // is stored as it is. The insert therefore succeeds, and the error appears when the screen
    // reads the stock.
    sqlite::exec(db(), "INSERT INTO products (name, price, created_at, updated_at, company_id, stock) "
                       "VALUES ('Fanta', 1000, '', '', 1, 'beaucoup')");
    AnalyseScreen* s = openScreen();
    ASSERT_TRUE(s->isErrorShown());
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : ")));
    EXPECT_TRUE(s->retryButton()->isVisible());
}

TEST_F(AnalyseScreenTest, Screenshots) {
    signIn("admin", "company_admin", false);
    serverAway();
    for (int c = 1; c <= 4; ++c)
        sqlite::exec(db(), "INSERT INTO categories (id, name, company_id) VALUES (?, ?, 1)",
                     {c, std::vector<std::string>{"Boissons", "Épicerie", "Hygiène", "Boulangerie"}[size_t(c - 1)]});
    const int64_t whisky = product("Whisky 12 ans", 1, 1);
    const int64_t riz = product("Riz parfumé 25 kg", 2, 2, 0);
    const int64_t savon = product("Savon", 2, 3, 0);
    // These two have no sale below, so they fill the list of unsold products.
    product("Pain de mie", 2, 4, 14);
    product("Lait en poudre", 2, 2, 6);
    // The odd days from 1 to 19 give ten rice sales, from 16 200 to 37 800 francs; the 3rd, 9th
    // and 15th add whisky at 84 000 francs, or 30 USD. Margins reach 100 600 with the soap,
    // against 65 000 of expenses, so the pictures show a profit.
    for (int day = 1; day <= 20; day += 2) {
        sale(riz, 15000 + day * 1200, DateTime::local(2025, 3, day, 10), 4000);
        if (day % 3 == 0) sale(whisky, 84000, DateTime::local(2025, 3, day, 15), 20000);
    }
    sale(savon, 2500, DateTime::local(2025, 3, 8, 9), 600);
    depense(45000, "loyer");
    depense(12000, "transport");
    depense(8000, "eau");
    const QString folder = shotsFolder(QStringLiteral("caisse"));
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            // The preference is set before opening, and the window is closed at the end of each
            // pass, so every theme and width gets a newly built page.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            AnalyseScreen* s = openScreen(QSize(width, 2200));
            ASSERT_FALSE(s->isErrorShown());
            QTest::qWait(200); // the chart's animation
            EXPECT_TRUE(s->grab().save(folder + QStringLiteral("/analyse_%1_%2.png").arg(dark ? "dark" : "light").arg(width)));
            closeWindow();
        }
}

} // namespace
