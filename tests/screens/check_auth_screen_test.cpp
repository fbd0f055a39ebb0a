/*
 * Runs the session check against scripted hooks and looks at where the navigator ends up: the
 * login, the branch choice or the dashboard. Tests store the session and preferences they need,
 * open the check as route "/" and wait for the route to change. The recorder keeps the order of
 * the wait and the refreshes, and separately the switching of the periodic refresh. Some tests use
 * the real provider hooks, the real timer, or a wait held open by a flag while another page
 * replaces or covers the check.
 */
#include "core/preferences.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/session/check_auth_screen.h"
#include "screens/session/login_screen.h"
#include "services/auth_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTimer>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

namespace keys = session_keys;

// The check's seams, recording what ran in which order.
struct Recorder {
    QStringList steps;
    QStringList autoSync;
    QList<std::chrono::milliseconds> waits;
    bool failProducts = false;

    // The lambdas capture this recorder, so it has to outlive the screen and its running
    // coroutines; the fixture holds it as a member.
    CheckAuthScreen::Hooks hooks() {
        CheckAuthScreen::Hooks h;
        h.wait = [this](std::chrono::milliseconds d) -> QCoro::Task<void> {
            waits << d;
            steps << QStringLiteral("wait");
            co_return;
        };
        h.refreshCategories = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("categories");
            // A refresh that takes a moment: the products must wait for it.
            QTimer t;
            // The timer lives in the coroutine's frame and survives the suspension, so "categories
            // done" is recorded some 30 ms later. Products started without awaiting this task
            // would land between the two category steps.
            t.setSingleShot(true);
            t.start(30);
            co_await t;
            steps << QStringLiteral("categories done");
        };
        h.refreshProducts = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("products");
            if (failProducts) throw std::runtime_error("panne produits");
            co_return;
        };
        h.startAutoSync = [this] { autoSync << QStringLiteral("on"); };
        h.stopAutoSync = [this] { autoSync << QStringLiteral("off"); };
        return h;
    }
};

class CheckAuthScreenTest : public ScreenTest {
protected:
    QStringList runCheck() {
        open(new CheckAuthScreen(recorder.hooks()), QStringLiteral("/"));
        // The check ends by changing the route, so leaving "/" marks its end. The whole stack is
        // returned: a list of one route also proves that the check page was replaced, not covered.
        EXPECT_TRUE(waitUntil([&] { return navigator()->currentRouteName() != QLatin1String("/"); }));
        return navigator()->routeNames();
    }
    // The recorder's hooks, with a wait that lasts until `released`.
    CheckAuthScreen::Hooks heldHooks(const bool& released) {
        CheckAuthScreen::Hooks hooks = recorder.hooks();
        // The flag is captured by reference and must live until the wait ends. This wait records
        // no step, unlike the recorder's own.
        hooks.wait = [&released](std::chrono::milliseconds) -> QCoro::Task<void> {
            QTimer t;
            // The timer repeats, so each co_await resumes at the next 20 ms tick and the flag is
            // read again.
            t.start(20);
            while (!released) co_await t;
        };
        return hooks;
    }
    Recorder recorder;
};

TEST_F(CheckAuthScreenTest, WithoutASessionItOpensTheLogin) {
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/login")});
    EXPECT_TRUE(qobject_cast<LoginScreen*>(navigator()->currentPage()));
    EXPECT_EQ(recorder.waits, QList<std::chrono::milliseconds>{500ms});
    EXPECT_EQ(recorder.steps, QStringList{QStringLiteral("wait")});
}

TEST_F(CheckAuthScreenTest, WithABranchItRefreshesCategoriesThenProductsAndOpensTheHomeScreen) {
    storeSession(5, userJson(7, 5, 12));
    prefs().setInt(keys::currentSuccursaleId, 12);
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/dashboard")});
    EXPECT_EQ(recorder.steps, (QStringList{"wait", "categories", "categories done", "products"}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Utilisateur connecté - Initialisation des données...")));
}

TEST_F(CheckAuthScreenTest, TheListsRefreshPeriodicallyWhileTheCheckScreenStands) {
    storeSession(5, userJson(7, 5, 12));
    prefs().setInt(keys::currentSuccursaleId, 12);
    runCheck();
    // The stop can come after the route has changed, so the list is polled rather than read at
    // once.
    EXPECT_TRUE(waitUntil([&] { return recorder.autoSync == QStringList({"on", "off"}); })) << recorder.autoSync.join(',').toStdString();

    recorder.autoSync.clear();
    recorder.failProducts = true;
    runCheck();
    EXPECT_TRUE(recorder.autoSync.isEmpty()) << "a failed refresh starts nothing";
}

TEST_F(CheckAuthScreenTest, TheWindowsListsAreWiredToTheCheck) {
    storeSession(5, userJson(7, 5, 12));
    prefs().setInt(keys::currentSuccursaleId, 12);
    CheckAuthScreen::Hooks hooks = CheckAuthScreen::providerHooks();
    // Just the wait is replaced; the refreshes and the periodic timer go through the real
    // providers and the fake server.
    hooks.wait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    open(new CheckAuthScreen(hooks), QStringLiteral("/"));
    EXPECT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QLatin1String("/dashboard"); }));
    EXPECT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("products.php")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Auto-sync activé (intervalle: 30s)")));
    EXPECT_TRUE(waitUntil([&] { return logs.hasLine(QStringLiteral("⏹️ Auto-sync désactivé")); }))
        << "stopped with the check screen";
    EXPECT_FALSE(ProductProvider::instance().isAutoSyncRunning());
    EXPECT_FALSE(CategoryProvider::instance().isAutoSyncRunning());
    // The providers are shared by the whole process, so they are reset here rather than left
    // loaded for the next test.
    ProductProvider::setInstance(nullptr);
    CategoryProvider::setInstance(nullptr);
}

TEST_F(CheckAuthScreenTest, ABranchChosenUnderAnotherCompanyStillCounts) {
    storeSession(5, userJson(7, 5, 12));
    prefs().setInt(keys::currentSuccursaleId, 40);
    prefs().setInt(keys::currentSuccursaleCompanyId, 9);
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/dashboard")});
}

TEST_F(CheckAuthScreenTest, WithoutABranchItOpensTheBranchChoice) {
    // Same session as in the dashboard tests, without the stored branch preference: that
    // difference alone changes the destination, and both refreshes still run.
    storeSession(5, userJson(7, 5, 12));
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/switch_succursale")});
    EXPECT_EQ(recorder.steps, (QStringList{"wait", "categories", "categories done", "products"}));
}

TEST_F(CheckAuthScreenTest, AnEmptyTokenIsNoSession) {
    // The branch is set too, so the empty token is the one thing that sends the check to the
    // login, before any refresh.
    storeSession(5, userJson(7, 5, 12), QString());
    prefs().setInt(keys::currentSuccursaleId, 12);
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/login")});
    EXPECT_EQ(recorder.steps, QStringList{QStringLiteral("wait")});
}

TEST_F(CheckAuthScreenTest, AFailedRefreshLeadsToTheLogin) {
    storeSession(5, userJson(7, 5, 12));
    prefs().setInt(keys::currentSuccursaleId, 12);
    recorder.failProducts = true;
    EXPECT_EQ(runCheck(), QStringList{QStringLiteral("/login")});
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur _checkAuth: panne produits")));
}

TEST_F(CheckAuthScreenTest, TheRealWaitIsHalfASecond) {
    CheckAuthScreen::Hooks hooks; // the timer itself
    QElapsedTimer clock;
    clock.start();
    open(new CheckAuthScreen(hooks), QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QLatin1String("/login"); }));
    EXPECT_GE(clock.elapsed(), 500);
}

TEST_F(CheckAuthScreenTest, AScreenClosedDuringTheWaitNavigatesNowhere) {
    storeSession(5, userJson(7, 5, 12));
    bool released = false;
    open(new CheckAuthScreen(heldHooks(released)), QStringLiteral("/"));
    // Another page takes its place before the wait ends.
    (void)navigator()->pushReplacementNamed(QStringLiteral("/manuel"));
    // Objects handed to deleteLater() normally wait for the event loop; forcing it here destroys
    // the replaced page while its wait is still pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    released = true;
    // Several 20 ms ticks pass, enough for a coroutine still alive to see the flag and go on.
    QTest::qWait(120);
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/manuel")});
    EXPECT_TRUE(recorder.steps.isEmpty());
}

TEST_F(CheckAuthScreenTest, APageOpenedAboveTheCheckStaysWhenTheCheckEnds) {
    // The pass without a session comes first, because the session stored by the second pass would
    // otherwise still be there.
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "no session");
        if (signedIn) storeSession(5, userJson(7, 5, 12));
        bool released = false;
        open(new CheckAuthScreen(heldHooks(released)), QStringLiteral("/"));
        (void)navigator()->pushNamed(QStringLiteral("/manuel"));
        // A QPointer turns null if the page is deleted, where a raw pointer would dangle.
        QPointer<QWidget> above = navigator()->currentPage();
        released = true;
        QTest::qWait(150);
        // A page merely scheduled for deletion would still look alive, so pending deletions are
        // carried out before the checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(above) << "the page above was deleted";
        EXPECT_EQ(navigator()->currentPage(), above.data());
        EXPECT_EQ(navigator()->currentRouteName(), QStringLiteral("/manuel"));
        closeWindow();
    }
}

} // namespace
