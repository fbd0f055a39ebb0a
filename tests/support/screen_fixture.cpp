/*
 * Builds and takes down the surroundings of a screen test: a temporary folder, test instances of
 * the application's shared services, a fake server and at most one window. SetUp puts the
 * instances in place before a screen is opened, a test then opens a page or route and may store a
 * session first, and TearDown undoes it in an order that lets running work finish before its
 * services go.
 */
#include "support/screen_fixture.h"
#include "support/test_environment.h"

#include "app/main_window.h"
#include "core/app_config.h"
#include "core/preferences.h"
#include "screens/session/check_auth_screen.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/password_verifier.h"
#include "services/registration_service.h"
#include "utils/print_share_service.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace kesoru::test {

using namespace std::chrono_literals;

void ScreenTest::SetUp() {
    // A failed assertion returns from SetUp here, so nothing below runs without a folder.
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("Documents"));
    Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
    DatabaseService::install(DatabaseService::inFolder(documentsPath()));
    PasswordVerifier::setCost({1, 8192});
    ConnectivityService::resetForTests();
    ConnectivityService::setTimings({1000ms, 20000ms, 800ms});
    ConnectivityService::setPlatformFactory([] { return std::make_unique<PlatformConnectivity>(); });
    _server = std::make_unique<FakeServer>();
    // The server has to exist before AuthService is built from its address a few lines below.
    _server->installAsAppServer();
    serverBack();
    AuthService::setInstance(std::make_unique<AuthService>(_server->endpointsUrl()));
    auto engine = std::make_unique<CountingSyncEngine>();
    // The plain pointer is taken before the move empties `engine`. It doesn't own the engine, so
    // `sync` is not for use once TearDown has replaced the instance.
    sync = engine.get();
    SyncEngine::setInstance(std::move(engine));
    SnackBar::clearRecent();
}

void ScreenTest::TearDown() {
    // The window goes first, so its screens start no new work while the rest is taken down.
    closeWindow();
    _server->stop();
    // What this test left under way (a change whose reply the stop cut, then its read-back; a
    // document still laid out on the worker, then its print) ends here, against the stopped server
    // and the test's own fakes. Left running, it would reach the next test's server, or a fake
    // already gone.
    waitForWorkToEnd(5s);
    SyncEngine::setInstance(nullptr);
    AuthService::setInstance(nullptr);
    CheckAuthScreen::setDefaultHooks({});
    PrintShareService::setInstance(nullptr);
    RegistrationService::resetTimeout();
    PasswordVerifier::resetCost();
    ConnectivityService::resetForTests();
    AppConfig::clearOverrides();
    DatabaseService::resetInstance();
    SnackBar::clearRecent();
}

void ScreenTest::closeWindow() {
    _window.reset();
    // Pages removed from the stack go later: let them go now, inside this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Replaces the window of an earlier call. The returned navigator belongs to the new window, so the
// reference ends with closeWindow or the next open.
Navigator& ScreenTest::open(QWidget* page, const QString& route, QSize size) {
    closeWindow();
    RouteTable routes = standardRoutes();
    _window = std::make_unique<MainWindow>(std::move(routes));
    _window->resize(size);
    Navigator* nav = _window->navigator();
    if (page)
        (void)nav->push(page, route);
    else
        (void)nav->pushNamed(route);
    _window->show();
    // EXPECT rather than ASSERT, because an ASSERT can't return from a function with a result; the
    // test goes on after a failure.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
    return *nav;
}

// Null before the first open and after closeWindow.
Navigator* ScreenTest::navigator() const { return _window ? _window->navigator() : nullptr; }

void ScreenTest::serverAway() {
    _server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
}

void ScreenTest::serverBack() {
    _server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
}

Preferences& ScreenTest::prefs() { return Preferences::instance(); }

QString ScreenTest::documentsPath() const { return dir.filePath(QStringLiteral("Documents")); }

Json ScreenTest::userJson(int64_t id, int64_t company, std::optional<int64_t> branch, const QString& accessLevel) {
    Json u = Json::object();
    u["id"] = id;
    u["email"] = "agent@kesoru.cd";
    u["username"] = "agent";
    // Access level "viewer" gives the role "cashier"; another level gives "admin".
    u["role"] = accessLevel == QLatin1String("viewer") ? "cashier" : "admin";
    u["access_level"] = toStd(accessLevel);
    u["company_id"] = company;
    u["succursale_id"] = branch ? Json(*branch) : Json();
    u["created_at"] = "2026-01-05T08:00:00.000";
    return u;
}

void ScreenTest::storeSession(int64_t company, const Json& user, const QString& token) {
    Preferences& p = prefs();
    p.setString(session_keys::token, token);
    p.setString(session_keys::serverToken, token);
    p.setBool(session_keys::isLoggedIn, true);
    p.setInt(session_keys::companyId, company);
    // The user passes through the model and back, so the stored text has the form the model
    // writes, not the server's.
    const User u = User::fromJson(user);
    p.setString(session_keys::userObject, toQString(u.toJson().dump()));
    p.setInt(session_keys::userId, u.id);
    p.setString(session_keys::userEmail, u.email);
    p.setString(session_keys::userRole, u.role);
    // Without a branch the two branch keys are left as they were, not cleared.
    if (u.succursaleId) {
        p.setInt(session_keys::succursaleId, *u.succursaleId);
        p.setInt(session_keys::succursaleCompanyId, company);
    }
}

} // namespace kesoru::test
