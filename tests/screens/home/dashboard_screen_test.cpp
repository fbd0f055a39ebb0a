/*
 * Opens the home screen on a test database and checks its layouts, figures, synchronisation,
 * rights and navigation from the widgets a user would see. Synchronisation goes to a scripted
 * engine whose outcome, failure and duration the test sets, and the date comes from a clock held
 * at one moment. A test signs in first, records sales, then opens the screen, which reads the
 * session and the store. Later changes to the store show only after a reload, so many tests add a
 * sale and use the day's count to tell whether a reload took place. The card grid and the date
 * label are checked without the fixture.
 */
#include "screens/home/dashboard_screen.h"

#include "core/preferences.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/sales_store.h"
#include "services/sync_engine.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "viewmodels/dashboard_loader.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCoro/QCoroTimer>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

constexpr int64_t kCompany = 1;
// Shared by signIn and sale, so the recorded sales belong to the company and branch of the
// session.
constexpr int64_t kBranch = 3;

// A full synchronisation whose outcome the test chooses, and that can be held until released.
class ScriptedSyncEngine : public SyncEngine {
public:
    // Both connectivity hooks do nothing, so the count in fullSyncs moves only when fullSync
    // itself is called.
    void startConnectivityListener() override {}
    QCoro::Task<void> checkConnectivityAndSync() override { co_return; }
    QCoro::Task<SyncResult> fullSync() override {
        // Counted on entry, before the wait, so a test can see that a run has started while it is
        // still held.
        ++fullSyncs;
        // Polls every 5 ms through an awaited timer. The event loop keeps turning meanwhile, so
        // the test can go on clicking while the run is held.
        while (hold) {
            QTimer t;
            t.setSingleShot(true);
            t.start(5);
            co_await t;
        }
        // Read after the release, like result below, so a test may still change the outcome of a
        // run it is holding. A failure takes precedence over the result.
        if (fail) throw std::runtime_error("panne du moteur");
        co_return result;
    }

    SyncResult result = SyncResult::success;
    bool hold = false;
    bool fail = false;
    int fullSyncs = 0;
};

// Signs a user in, records sales around the day of the clock and opens the screen. Its members
// outlive SetUp and TearDown, but the engine behind scripted belongs to SyncEngine and goes when
// another one is installed.
class DashboardScreenTest : public ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        auto engine = std::make_unique<ScriptedSyncEngine>();
        // Taken before the move, since the unique_ptr is empty afterwards.
        scripted = engine.get();
        SyncEngine::setInstance(std::move(engine));
        ProductProvider::setInstance(nullptr);
        CategoryProvider::setInstance(nullptr);
        // No tick unless a test asks for them.
        DashboardScreen::setAutoSyncInterval(1h);
    }
    // Order matters: a held run is released first, or its coroutine would go on polling, then the
    // window closes before the base fixture is taken down. The pointer is null when a test has
    // installed another engine.
    void TearDown() override {
        if (scripted) scripted->hold = false;
        closeWindow();
        DashboardScreen::resetAutoSyncInterval();
        ScreenTest::TearDown();
        ProductProvider::setInstance(nullptr);
        CategoryProvider::setInstance(nullptr);
    }

    // Must come before openDashboard, because the screen takes its user and branch from the
    // session. Keys in extra replace those of the default user, which is how a test adds single
    // rights.
    void signIn(const QString& accessLevel = QStringLiteral("company_admin"), Json extra = Json::object()) {
        Json user = userJson(7, kCompany, kBranch, accessLevel);
        user["first_name"] = "Amani";
        for (const auto& [k, v] : extra.items()) user[k] = v;
        storeSession(kCompany, user);
        AuthService::instance().setCurrentSuccursale(kBranch, QStringLiteral("Gombe"), 2);
    }

    // Records a sale at 09:00, dayOffset days from 7 March 2027, and returns its id. Numbers run
    // VENTE-1, VENTE-2 and so on, so no two sales of a test share one. The amount is in francs
    // even when the currency is USD: 28 000 paid in USD shows as 10 dollars.
    int64_t sale(int dayOffset, double paid, const char* currency = "CDF") {
        Vente v;
        v.numeroVente = QStringLiteral("VENTE-%1").arg(++_sales);
        v.dateVente = DateTime::local(2027, 3, 7, 9).addDays(dayOffset);
        v.montantPaye = v.totalTtc = v.totalHt = v.totalApresRemise = paid;
        v.paymentCurrency = QString::fromLatin1(currency);
        v.companyId = kCompany;
        v.createdBy = 7;
        v.succursaleId = kBranch;
        return SalesStore(DatabaseService::instance()).insertVente(v);
    }

    // Builds a new screen at each call, and the default size gives the desktop layout. It waits
    // for the first load only; the synchronisation started at opening may still be running on
    // return.
    DashboardScreen* openDashboard(QSize size = QSize(1280, 860)) {
        auto* screen = new DashboardScreen;
        open(screen, QStringLiteral("/dashboard"), size);
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        return screen;
    }

    // The visible buttons of the screen that carry a tooltip, in layout order.
    static QStringList toolTips(const QWidget* root) {
        QStringList tips;
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->isVisible() && !b->toolTip().isEmpty()) tips << b->toolTip();
        return tips;
    }
    // Returns the first visible match, or null when there is none. Hidden buttons are passed over,
    // so a button belonging to a layout not on show is not clicked by mistake.
    static QAbstractButton* buttonWithTip(const QWidget* root, const QString& tip) {
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->toolTip() == tip) return b;
        return nullptr;
    }

    // Counts the sales of all days; it equals the day's count only in a test whose sales all have
    // offset 0.
    int salesRecorded() const { return _sales; }

    // A Sunday, one and a half hours after the time sale() gives to a sale of the day. As a member
    // it is built before SetUp runs and lasts until after TearDown.
    FixedClock clock{DateTime::local(2027, 3, 7, 10, 30)};
    ScriptedSyncEngine* scripted = nullptr;

private:
    int _sales = 0;
};

TEST_F(DashboardScreenTest, TheWindowWidthChoosesTheLayout) {
    signIn();
    // 900 and 899 pin the boundary: the desktop layout begins at 900 pixels inclusive. Exactly one
    // of side rail and bottom bar exists in each layout.
    const struct {
        int width;
        bool desktop;
    } cases[] = {{900, true}, {899, false}, {1400, true}, {420, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        DashboardScreen* screen = openDashboard(QSize(c.width, 800));
        EXPECT_EQ(screen->isDesktopLayout(), c.desktop);
        EXPECT_EQ(screen->sideRail() != nullptr, c.desktop);
        EXPECT_EQ(screen->bottomNav() != nullptr, !c.desktop);
        if (c.desktop) EXPECT_EQ(screen->sideRail()->width(), 240);
    }
    // And it follows the window when it is resized.
    DashboardScreen* screen = openDashboard(QSize(1100, 800));
    window()->resize(700, 800);
    ASSERT_TRUE(waitUntil([&] { return !screen->isDesktopLayout(); }));
    ASSERT_TRUE(screen->bottomNav());
    EXPECT_TRUE(waitUntil([&] {
        const QRect bar = screen->bottomNav()->geometry();
        // QRect::right() is left + width - 1, so a 16 pixel margin reads as width - 17: in a
        // window 700 wide the bar ends at pixel 683. The same holds for bottom().
        return bar.left() == 16 && bar.right() == screen->width() - 17 && bar.bottom() == screen->height() - 17;
    })) << "floating 16 pixels from the edges";
    const auto entries = screen->bottomNav()->findChildren<QAbstractButton*>();
    ASSERT_FALSE(entries.isEmpty());
    for (QAbstractButton* entry : entries) {
        EXPECT_GE(entry->height(), 48) << entry->text().toStdString();
        // The bar's width need not divide evenly among the entries, so one pixel of difference is
        // allowed.
        EXPECT_LE(std::abs(entry->width() - entries.front()->width()), 1) << "equal widths";
    }
}

TEST(DashboardStatGrid, ColumnsAndCardWidthsFollowTheAvailableWidth) {
    // Gaps of 16 pixels come off before the division: 5 cards in 1200 take 4 columns of (1200 - 3
    // × 16) / 4 = 288, and 552 gives (552 - 16) / 2 = 268. Fewer cards than could fit get fewer,
    // wider columns, and with no card the count is still 1.
    const struct {
        int width;
        int cards;
        int columns;
        int cardWidth;
    } cases[] = {
        {1200, 5, 4, 288}, {1200, 2, 2, 592}, {1200, 0, 1, 0}, {250, 3, 1, 250}, {552, 9, 2, 268},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " px, " << c.cards << " cards");
        EXPECT_EQ(DashboardStatGridLayout::columnsFor(c.width, c.cards), c.columns);
        QWidget grid;
        auto* layout = new DashboardStatGridLayout(&grid);
        QList<QWidget*> cards;
        for (int i = 0; i < c.cards; ++i) {
            auto* card = new QWidget;
            // Minimum heights of 100, 110, 120 and so on, so that the cards of a row do not ask
            // for the same height.
            card->setMinimumHeight(100 + 10 * i);
            layout->addWidget(card);
            cards << card;
        }
        // The grid is never shown, so no event would lay it out; the height is asked for first and
        // the geometry set by hand.
        grid.resize(c.width, layout->heightForWidth(c.width));
        layout->setGeometry(grid.rect());
        QSet<int> lefts;
        for (int i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i]->width(), c.cardWidth) << i;
            lefts.insert(cards[i]->x());
            // A card starts 16 pixels under the one a row above in its column. With 4 columns,
            // card 4 is measured against card 0; bottom() is the last pixel inside, hence the + 1.
            if (i >= c.columns) EXPECT_EQ(cards[i]->y(), cards[i - c.columns]->geometry().bottom() + 1 + 16) << i;
        }
        // Distinct left edges give the columns really used. An empty grid reports one column but
        // has no card to show it.
        if (c.cards > 0) EXPECT_EQ(lefts.size(), c.columns);
    }
}

TEST_F(DashboardScreenTest, HeaderGreetsTheUserWithTheDateAndBranch) {
    signIn();
    DashboardScreen* screen = openDashboard();
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Bonjour, Amani")));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Dimanche 7 mars 2027")));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Gombe")));

    // Below 900 pixels the greeting is split into two labels, where the desktop header has a
    // single one.
    window()->resize(600, 900);
    ASSERT_TRUE(waitUntil([&] { return !screen->isDesktopLayout(); }));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Bienvenue,")));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Amani")));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Vente")));
}

TEST(DashboardTodayLabel, WeekdayDayMonthAndYearInFrench) {
    // The first case is one minute before midnight and must still be Sunday the 7th. The accented
    // months are why the expected text is decoded as UTF-8.
    const struct {
        DateTime day;
        const char* label;
    } cases[] = {
        {DateTime::local(2027, 3, 7, 23, 59), "Dimanche 7 mars 2027"},
        {DateTime::local(2026, 8, 1), "Samedi 1 août 2026"},
        {DateTime::local(2027, 2, 15), "Lundi 15 février 2027"},
        {DateTime::local(2026, 12, 31), "Jeudi 31 décembre 2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(DashboardScreen::_todayLabel(c.day), QString::fromUtf8(c.label));
}

TEST_F(DashboardScreenTest, TheSalesCardShowsTheWeeksTrendOrSaysThereIsNone) {
    signIn();
    DashboardScreen* screen = openDashboard();
    EXPECT_TRUE(findLabel(screen, QStringLiteral("Pas encore de vente cette semaine")));
    EXPECT_FALSE(screen->findChild<QChartView*>());

    // Six days back is the oldest day of the week shown, so this sale becomes point 0 and the one
    // of today point 6.
    sale(-6, 1000);
    sale(0, 28000, "USD");
    // Called directly because the automatic ticks are an hour apart here. The wait on runningTasks
    // then covers the whole reload.
    screen->_loadDashboard(false);
    ASSERT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }));
    EXPECT_FALSE(findLabel(screen, QStringLiteral("Pas encore de vente cette semaine")));
    auto* view = screen->findChild<QChartView*>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->height(), 90);
    const auto series = view->chart()->series();
    // The line is expected as the last series of the chart, whatever else is drawn before it.
    auto* line = qobject_cast<QLineSeries*>(series.back());
    ASSERT_TRUE(line);
    const QList<QPointF> points = line->points();
    ASSERT_EQ(points.size(), 7);
    EXPECT_EQ(points.front(), QPointF(0, 1000));
    // The USD sale is plotted by its amount in francs, 28 000, not as 10 dollars.
    EXPECT_EQ(points.back(), QPointF(6, 28000));
    auto* ay = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Vertical).front());
    // The axis leaves a fifth above the highest day: 28 000 × 1.2 = 33 600.
    EXPECT_DOUBLE_EQ(ay->max(), 28000 * 1.2);
    EXPECT_DOUBLE_EQ(ay->min(), 0);

    // The mobile tile has no chart.
    window()->resize(600, 900);
    ASSERT_TRUE(waitUntil([&] { return !screen->isDesktopLayout(); }));
    // A widget dropped with deleteLater stays a child until its deferred delete is handled.
    // Handling those events now keeps findChild from returning the old chart.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen->findChild<QChartView*>());
}

TEST_F(DashboardScreenTest, ThePublishedFiguresAreTheStoresFiguresOfTheDay) {
    signIn();
    sale(0, 12000);
    sale(0, 28000, "USD");
    // Two days back: part of the week's sales but not of the day's count, which must stay at 2.
    sale(-2, 5000);
    FamilyStore(DatabaseService::instance(), "depenses", SyncKind::PendingAction)
        .insert({{"numero_bon", "SORX-1"}, {"motif", "Taxi"}, {"categorie", "transport"}, {"montant", 3500.0},
                 {"devise", "FC"}, {"compte_tresorerie", "caisse"}, {"nature_sortie", "depense"},
                 {"date_depense", DateTime::local(2027, 3, 7, 8).toIsoString()}, {"created_by", 7},
                 {"company_id", kCompany}});
    DashboardScreen* screen = openDashboard();
    // Reads the same store and session again through the loader and compares field by field. The
    // literal values beside it matter too, since a mistake in the loader would otherwise appear on
    // both sides and pass.
    const DashboardFigures expected = DashboardLoader().read(DashboardSession::read(AuthService::instance()));
    const DashboardFigures& shown = screen->figures();
    EXPECT_EQ(shown._ventesJourCount, 2);
    EXPECT_EQ(shown._ventesJourCount, expected._ventesJourCount);
    EXPECT_DOUBLE_EQ(shown._ventesJourFc, expected._ventesJourFc);
    EXPECT_DOUBLE_EQ(shown._ventesJourUsd, 10);
    EXPECT_EQ(shown._weeklySales, expected._weeklySales);
    EXPECT_DOUBLE_EQ(shown._depensesJour, 3500);
    EXPECT_DOUBLE_EQ(shown._soldeCaisseFc, expected._soldeCaisseFc);
    EXPECT_EQ(shown._succursaleNom, QStringLiteral("Gombe"));
    ASSERT_TRUE(shown._currentUser);
    EXPECT_EQ(shown._currentUser->firstName, QStringLiteral("Amani"));
    // The tiles show them through the menu.
    EXPECT_TRUE(findLabel(screen, QStringLiteral("12 000 FC / 10.00 USD")));
    EXPECT_TRUE(findLabel(screen, QStringLiteral("2 vente(s) aujourd'hui")));
}

TEST_F(DashboardScreenTest, TheLookStartsDarkTogglesAndIsRememberedForTheNextOpening) {
    signIn();
    DashboardScreen* screen = openDashboard();
    EXPECT_TRUE(screen->isDarkMode());
    // Dark is the default used when nothing is stored; opening the screen must not write it. The
    // key appears with the first toggle.
    EXPECT_FALSE(prefs().contains(kDashboardDarkModeKey));
    // The button is named after the look it switches to, not the one in use.
    QAbstractButton* toLight = buttonWithTip(screen, QStringLiteral("Mode clair"));
    ASSERT_TRUE(toLight);
    click(toLight);
    EXPECT_FALSE(screen->isDarkMode());
    EXPECT_EQ(prefs().getBool(kDashboardDarkModeKey), false);
    EXPECT_TRUE(buttonWithTip(screen, QStringLiteral("Mode sombre")));

    // A second screen object, so the light look can only have come from the stored preference.
    screen = openDashboard();
    EXPECT_FALSE(screen->isDarkMode());
}

TEST_F(DashboardScreenTest, OpeningAndEveryTickSynchroniseThenReloadQuietlyUntilTheScreenCloses) {
    signIn();
    // Replaces the hour set in SetUp, before the screen is built. TearDown restores the usual
    // interval for the tests that follow.
    DashboardScreen::setAutoSyncInterval(60ms);
    DashboardScreen* screen = openDashboard();
    EXPECT_TRUE(screen->isAutoSyncRunning());
    // At least one and not exactly one: with 60 ms between ticks, another run may have begun
    // before the load ended.
    EXPECT_GE(scripted->fullSyncs, 1) << "one at opening";

    // A sale recorded meanwhile shows after the next tick, without the progress ring.
    sale(0, 4200);
    bool sawProgress = false;
    ASSERT_TRUE(waitUntil([&] {
        // Sampled at each poll of the wait, so a progress ring seen at any of them is remembered
        // until the check below.
        sawProgress = sawProgress || screen->isLoading();
        return screen->figures()._ventesJourCount == 1;
    }));
    EXPECT_FALSE(sawProgress);
    ASSERT_TRUE(waitUntil([&] { return scripted->fullSyncs >= 4; }));

    // Offline the ticks go on and the local figures stay.
    scripted->result = SyncResult::noConnection;
    const int before = scripted->fullSyncs;
    // Two more starts, not one: the second shows that the ticks continue after a run that found no
    // connection.
    ASSERT_TRUE(waitUntil([&] { return scripted->fullSyncs >= before + 2; }));
    EXPECT_EQ(screen->figures()._ventesJourCount, 1);
    EXPECT_TRUE(SnackBar::recent().isEmpty()) << "the ticks' outcomes are not shown";

    // A tick whose synchronisation throws is logged, and the figures still reload.
    scripted->fail = true;
    sale(0, 800);
    ASSERT_TRUE(waitUntil([&] { return screen->figures()._ventesJourCount == 2; }));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur de synchronisation automatique: panne du moteur")));

    // Closing the screen stops them.
    // (Not the login screen: with the session still open it would come straight back here.)
    QPointer<DashboardScreen> closed(screen);
    (void)navigator()->pushNamedAndRemoveAll(QStringLiteral("/vente"));
    // Checked before the event loop runs again: the screen has left the stack but the object still
    // exists, so its timer can be questioned.
    ASSERT_TRUE(closed);
    EXPECT_FALSE(closed->isAutoSyncRunning()) << "stopped as soon as it leaves the stack";
    const int atClose = scripted->fullSyncs;
    // Five intervals of 60 ms, time enough for a tick that was still alive to be counted.
    QTest::qWait(300);
    EXPECT_EQ(scripted->fullSyncs, atClose);
}

TEST_F(DashboardScreenTest, ManualSynchronisationShowsItsOutcomeAndIgnoresTapsWhileItRuns) {
    signIn();
    const struct {
        SyncResult result;
        bool throws;
        const char* text;
        SnackBarKind kind;
    } cases[] = {
        {SyncResult::success, false, "✅ Synchronisation terminée", SnackBarKind::Success},
        {SyncResult::noConnection, false, "📱 Pas de connexion internet", SnackBarKind::Warning},
        {SyncResult::error, false, "❌ Erreur de synchronisation", SnackBarKind::Error},
        {SyncResult::success, true, "❌ Erreur de synchronisation", SnackBarKind::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DashboardScreen* screen = openDashboard();
        // Empties the list so that front() below is the message of this tap and not of the
        // previous case.
        SnackBar::clearRecent();
        scripted->result = c.result;
        scripted->fail = c.throws;
        // Held before the first tap, so the run is sure to be in progress when the second one
        // comes.
        scripted->hold = true;
        const int before = scripted->fullSyncs;
        click(buttonWithTip(screen, QStringLiteral("Synchroniser")));
        ASSERT_TRUE(screen->isSyncing());
        click(buttonWithTip(screen, QStringLiteral("Synchroniser")));
        QTest::qWait(30);
        EXPECT_EQ(scripted->fullSyncs, before + 1) << "a second tap while it runs does nothing";
        // Recorded while the run is held, so only a reload after it can show the sale. The store
        // is kept from case to case, and the expected count grows from 1 to 4.
        sale(0, 1000);
        scripted->hold = false;
        ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
        EXPECT_FALSE(screen->isSyncing());
        EXPECT_EQ(SnackBar::recent().front().text, QString::fromUtf8(c.text));
        EXPECT_EQ(SnackBar::recent().front().kind, c.kind);
        // Then the figures are read again.
        EXPECT_TRUE(waitUntil([&] { return screen->figures()._ventesJourCount == salesRecorded(); }));
    }
}

TEST_F(DashboardScreenTest, LogoutAsksFirstThenLeavesLoginAsTheOnlyRoute) {
    signIn();
    DashboardScreen* screen = openDashboard();
    click(buttonWithTip(screen, QStringLiteral("Déconnexion")));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Déconnexion"));
    EXPECT_EQ(dialog->content().text, QStringLiteral("Voulez-vous vraiment vous déconnecter ?"));
    // Cancelling must leave both the session and the route stack as they were; the short wait
    // gives a logout started in error time to show.
    ASSERT_TRUE(dialog->clickButton(QStringLiteral("Annuler")));
    QTest::qWait(20);
    EXPECT_EQ(prefs().getBool(session_keys::isLoggedIn), true);
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/dashboard")});

    click(buttonWithTip(screen, QStringLiteral("Déconnexion")));
    dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->clickButton(QStringLiteral("Se déconnecter")));
    // The whole stack is compared, not just the top: no dashboard may remain underneath to go back
    // to.
    ASSERT_TRUE(waitUntil([&] { return navigator()->routeNames() == QStringList{QStringLiteral("/login")}; }));
    EXPECT_EQ(prefs().getBool(session_keys::isLoggedIn), false);
    EXPECT_TRUE(prefs().getString(session_keys::userObject)) << "kept for an offline sign-in";
}

TEST_F(DashboardScreenTest, HeaderActionsFollowTheUsersRights) {
    // The lists are compared whole and in order, so a missing, extra or moved button fails. The
    // administrator needs no flag, while a viewer gains one button for each flag given. The
    // synchronisation button is there for everyone, and the mobile bar has neither the look nor
    // the logout button.
    const struct {
        const char* name;
        const char* accessLevel;
        Json flags;
        QStringList desktop;
        QStringList mobile;
    } cases[] = {
        {"administrator", "company_admin", Json::object(),
         {"Succursales", "Rapport", "Caisse", "Synchroniser", "Mode clair", "Déconnexion"},
         {"Succursales", "Rapport", "Caisse", "Sync"}},
        {"no rights", "viewer", Json::object(), {"Synchroniser", "Mode clair", "Déconnexion"}, {"Sync"}},
        {"reports and cash", "viewer", {{"can_view_reports", 1}, {"view_cash_report", 1}},
         {"Rapport", "Caisse", "Synchroniser", "Mode clair", "Déconnexion"}, {"Rapport", "Caisse", "Sync"}},
        {"every branch", "viewer", {{"has_all_succursales_access", 1}},
         {"Succursales", "Synchroniser", "Mode clair", "Déconnexion"}, {"Succursales", "Sync"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores its user over the previous one, and both layouts are then opened with
        // the same rights.
        signIn(QString::fromLatin1(c.accessLevel), c.flags);
        DashboardScreen* screen = openDashboard();
        EXPECT_EQ(toolTips(screen->findChild<QWidget*>(QStringLiteral("dashboardHeader"))), c.desktop);

        screen = openDashboard(QSize(600, 900));
        QStringList actions;
        // These buttons are told apart by their text, whereas the desktop header's are told apart
        // by their tooltip.
        for (QAbstractButton* b : screen->findChild<QWidget*>(QStringLiteral("dashboardTopBar"))->findChildren<QAbstractButton*>())
            actions << b->text();
        EXPECT_EQ(actions, c.mobile);
    }
}

TEST_F(DashboardScreenTest, TopBarActionsReloadTheFiguresOnReturn) {
    signIn();
    DashboardScreen* screen = openDashboard();
    click(buttonWithTip(screen->findChild<QWidget*>(QStringLiteral("dashboardHeader")), QStringLiteral("Caisse")));
    ASSERT_EQ(navigator()->currentRouteName(), QStringLiteral("/cash_report"));
    // Recorded while the other screen is on top. Ticks are an hour apart, so only the return can
    // bring the new count.
    sale(0, 6000);
    navigator()->pop();
    EXPECT_TRUE(waitUntil([&] { return screen->figures()._ventesJourCount == 1; }));

    // A side-rail entry opens its screen without a reload on return.
    QAbstractButton* ventes = findButton(screen->sideRail(), QStringLiteral("Ventes"));
    ASSERT_TRUE(ventes);
    click(ventes);
    ASSERT_EQ(navigator()->currentRouteName(), QStringLiteral("/vente"));
    sale(0, 700);
    navigator()->pop();
    // Nothing to wait for, since no reload is expected: the pause gives one time to appear. The
    // store now holds two sales while the screen still shows one.
    QTest::qWait(50);
    EXPECT_EQ(screen->figures()._ventesJourCount, 1);
    // The home entry is drawn active and goes nowhere.
    click(findButton(screen->sideRail(), QStringLiteral("Accueil")));
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/dashboard")});
}

TEST_F(DashboardScreenTest, PullingThePageDownAtItsTopReloadsTheFigures) {
    signIn();
    DashboardScreen* screen = openDashboard();
    // The shared products list the screen reads again on the worker: its arrival redraws the page
    // once more, new widgets in place of the first ones.
    ASSERT_TRUE(waitUntil([] { return !ProductProvider::instance().isReading(); }));
    QTest::qWait(20);
    sale(0, 2500);
    QWidget* viewport = screen->scrollArea()->viewport();
    auto pull = [&] {
        // An angle of 120 is one notch of an ordinary wheel, and a positive value scrolls up. The
        // page is already at its top, so the movement has nothing to scroll.
        QWheelEvent wheel(QPointF(200, 200), viewport->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    };
    pull();
    QTest::qWait(20);
    EXPECT_EQ(screen->figures()._ventesJourCount, 0) << "one notch is a scroll, not a pull";
    // The second notch follows the first closely, and the two together count as a pull.
    pull();
    EXPECT_TRUE(waitUntil([&] { return screen->figures()._ventesJourCount == 1; }));
}

TEST_F(DashboardScreenTest, AFailedLoadIsReportedAndEndsTheProgress) {
    signIn();
    // Dropped before the opening, so the first load meets the missing table. openDashboard waits
    // for the loading to end, and so also shows that a failure does not leave the ring turning.
    DatabaseService::instance().database().exec("DROP TABLE depenses");
    DashboardScreen* screen = openDashboard();
    EXPECT_FALSE(screen->isLoading());
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    // Only the start is compared, because the rest is the text of the database error.
    EXPECT_TRUE(SnackBar::recent().back().text.startsWith(QStringLiteral("Erreur de chargement du tableau de bord : ")));
    EXPECT_EQ(SnackBar::recent().back().kind, SnackBarKind::Error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Erreur chargement tableau de bord: ")));
    ASSERT_TRUE(screen->figures()._currentUser) << "the user read before the failure";

    // A silent reload says nothing.
    SnackBar::clearRecent();
    // True asks for the silent kind of load. The table is still missing, so this load fails too,
    // but without a message.
    screen->_loadDashboard(true);
    ASSERT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }));
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

// Until the engine lands only the server is probed: the button says so, never that data was
// synchronised.
TEST_F(DashboardScreenTest, WithTheProbeOnlyEngineTheButtonReportsAProbe) {
    signIn();
    const struct {
        bool serverUp;
        QString text;
    } cases[] = {
        {true, ProbeOnlySyncEngine::probeOnlyOutcome()},
        {false, QStringLiteral("📱 Pas de connexion internet")},
    };
    // Installing the new engine replaces the one this points to. It is cleared first so that
    // TearDown does not touch an engine that is gone.
    scripted = nullptr;
    SyncEngine::setInstance(std::make_unique<ProbeOnlySyncEngine>());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The server is not brought back afterwards, so the case that needs it has to come first.
        if (!c.serverUp) serverAway();
        DashboardScreen* screen = openDashboard();
        // Leaves the run started by the opening some time to pass before the messages are cleared
        // and the button is tapped.
        QTest::qWait(50);
        SnackBar::clearRecent();
        click(buttonWithTip(screen, QStringLiteral("Synchroniser")));
        ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }, 20s));
        EXPECT_EQ(SnackBar::recent().front().text, c.text);
        // A warning even when the server answers: a probe is not a success, and no data was
        // exchanged.
        EXPECT_EQ(SnackBar::recent().front().kind, SnackBarKind::Warning);
    }
    EXPECT_FALSE(ProbeOnlySyncEngine::probeOnlyOutcome().contains(QStringLiteral("terminée")));
}

// The home screen as a user sees it, saved under the build's "shots" folder to be looked at.
TEST_F(DashboardScreenTest, Screenshots) {
    signIn();
    // No sale is given for two days back, so the chart also shows a day at zero. The last day adds
    // 210 000 and 112 000 francs, the second amount being a USD sale.
    sale(-6, 180000);
    sale(-5, 240000);
    sale(-4, 90000);
    sale(-3, 320000);
    sale(-1, 150000);
    sale(0, 210000);
    sale(0, 28000 * 4, "USD");
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/../shots");
    QDir().mkpath(shots);
    const struct {
        const char* name;
        QSize size;
        bool dark;
    } cases[] = {
        {"dashboard_desktop_dark", {1366, 860}, true},
        {"dashboard_desktop_light", {1366, 860}, false},
        {"dashboard_mobile_dark", {420, 900}, true},
        {"dashboard_mobile_light", {420, 900}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored before the screen is built, since the look is read from the preferences at
        // opening.
        prefs().setBool(kDashboardDarkModeKey, c.dark);
        DashboardScreen* screen = openDashboard(c.size);
        ASSERT_EQ(screen->isDarkMode(), c.dark);
        QTest::qWait(200);
        for (const bool bottom : {false, true}) {
            // And the end of the page: the last sections and the room kept under the bottom bar.
            if (bottom) {
                screen->scrollArea()->verticalScrollBar()->setValue(screen->scrollArea()->verticalScrollBar()->maximum());
                QTest::qWait(100);
            }
            const QString name = QString::fromLatin1(c.name) + (bottom ? QStringLiteral("_bottom") : QString());
            const QString path = saveScreenshot(window(), name);
            const QString copy = shots + QLatin1Char('/') + name + QStringLiteral(".png");
            // QFile::copy refuses to overwrite, so a picture left by an earlier run has to go
            // first. Nothing to remove is fine, and the result is ignored.
            QFile::remove(copy);
            ASSERT_TRUE(QFile::copy(path, copy));
            const QImage image(path);
            ASSERT_FALSE(image.isNull());
            QSet<QRgb> colours;
            for (int y = 0; y < image.height(); y += 16)
                for (int x = 0; x < image.width(); x += 16) colours.insert(image.pixel(x, y));
            // One pixel in 16 is sampled each way, 86 × 54 = 4644 for a picture of 1366 by 860. A
            // blank window would give a single colour, so this catches a page that was never
            // painted without comparing it to a reference picture.
            EXPECT_GT(colours.size(), 20);
        }
    }
}

} // namespace
