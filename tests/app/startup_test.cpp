/*
 * Exercises the application's start-up: opening the database, starting the connectivity listener,
 * running the first check, then showing the window. The database, preferences and engine are
 * process-wide, so the fixture points the first two at a temporary folder and clears what was
 * installed after each test. Some tests install a gated engine that records its steps and holds
 * the check until a timer fires; the others keep the default engine and count requests on a fake
 * server. Whether the server is down or the database cannot be opened, the window must still
 * appear.
 */
#include "app/main_window.h"
#include "app/my_app.h"
#include "core/app_config.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/sync_engine.h"
#include "support/fake_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroSignal>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The engine's check that finishes only when released.
class GatedSyncEngine : public SyncEngine {
public:
    // The list is borrowed: it must outlive the listener and check calls, which append to it.
    explicit GatedSyncEngine(QStringList* steps) : _steps(steps) {}
    void startConnectivityListener() override { *_steps << QStringLiteral("listener"); }
    QCoro::Task<void> checkConnectivityAndSync() override {
        *_steps << QStringLiteral("check");
        // Suspends until the timer fires. Until a test starts `released`, the check stays pending,
        // and start-up with it.
        co_await qCoro(&released, &QTimer::timeout);
        *_steps << QStringLiteral("check done");
    }
    QTimer released;

private:
    QStringList* _steps;
};

class StartupTest : public ::testing::Test {
protected:
    // The folder is new for each test, so neither preferences nor database rows pass from one to
    // the next.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        ConnectivityService::resetForTests();
        ConnectivityService::setTimings({1000ms, 20000ms, 800ms});
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
    }
    // Runs while `dir` still exists, as members are destroyed after it, so the database instance
    // is dropped before its folder is removed.
    void TearDown() override {
        SyncEngine::setInstance(nullptr);
        AuthService::setInstance(nullptr);
        DatabaseService::resetInstance();
        ConnectivityService::resetForTests();
        AppConfig::clearOverrides();
    }

    QTemporaryDir dir;
    LogCapture logs;
};

TEST_F(StartupTest, StepsRunInOrderAndTheWindowWaitsForTheStartupSynchronisation) {
    QStringList steps;
    auto engine = std::make_unique<GatedSyncEngine>(&steps);
    // Ownership goes to `SyncEngine` just below; this pointer stays usable until `TearDown` clears
    // the instance.
    GatedSyncEngine* gated = engine.get();
    SyncEngine::setInstance(std::move(engine));
    MyApp app;
    StartupOptions options;
    options.openDatabase = [&] { steps << QStringLiteral("database"); };

    // Start-up runs at once as far as its first suspension, the gated check, so the three steps
    // are already recorded when the call returns.
    auto startup = runStartup(app, options);

    EXPECT_EQ(steps, (QStringList{"database", "listener", "check"}));
    EXPECT_FALSE(app.window() && app.window()->isVisible()) << "shown before the start-up synchronisation ended";

    gated->released.setSingleShot(true);
    // A zero timer fires when events are next processed, which `runTask` does. The check is
    // already waiting by then, so the signal is not missed.
    gated->released.start(0);
    runTask(std::move(startup), 5s);

    EXPECT_EQ(steps.last(), QStringLiteral("check done"));
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Kesoru Mobile"));
    // The interface is in French, but the window and the default locale are both US English, which
    // governs how `QLocale` formats numbers and dates.
    EXPECT_EQ(app.window()->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QLocale().name(), QStringLiteral("en_US"));
    ASSERT_TRUE(app.navigator());
    EXPECT_EQ(app.navigator()->routeNames(), QStringList{"/"});
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Base de données initialisée")));
}

TEST_F(StartupTest, WithTheServerDownTheWindowShowsAfterTheTwoProbes) {
    FakeServer server;
    server.installAsAppServer();
    server.reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    MyApp app;

    runTask(runStartup(app), 10s);

    // A failed first probe is tried once more before start-up settles for offline mode; with the
    // server up, a later test sees a single probe.
    EXPECT_EQ(server.count(QStringLiteral("ping.php")), 2);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📱 Mode hors ligne - Pas de synchronisation")));
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.navigator()->currentRouteName(), QStringLiteral("/"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Base de données initialisée")));

    // No server at all: refused connections, the same outcome.
    const QString url = server.baseUrl();
    // The address was read before stopping, so the override below leads to a port where nothing
    // listens any more.
    server.stop();
    AppConfig::setServerBaseUrlOverride(url);
    MyApp again;
    runTask(runStartup(again), 10s);
    EXPECT_TRUE(again.window() && again.window()->isVisible());
}

// Until the engine lands the start-up check is a probe: its log says so and claims no
// synchronisation.
TEST_F(StartupTest, WithTheServerUpTheProbeOnlyEngineLogsAProbe) {
    FakeServer server;
    server.installAsAppServer();
    server.reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    MyApp app;

    runTask(runStartup(app), 10s);

    EXPECT_EQ(server.count(QStringLiteral("ping.php")), 1);
    // Without a name, `count()` covers all requests, so a total equal to the single ping rules out
    // any other call.
    EXPECT_EQ(server.count(), 1) << "nothing but the probe";
    EXPECT_TRUE(logs.hasLine(ProbeOnlySyncEngine::probeOnlyOutcome()));
    EXPECT_FALSE(logs.contains(QStringLiteral("Synchronisation au démarrage")));
    EXPECT_TRUE(app.window() && app.window()->isVisible());
}

TEST_F(StartupTest, AnUnopenableDatabaseIsReportedOnceAndLeftAsItWas) {
    // Not an SQLite file: opening it fails, and it must not be overwritten.
    const QString path = dir.filePath(QStringLiteral("kesoru.db"));
    {
        // The inner scope closes the file, so its bytes are written out before they are read back
        // below.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("ceci n'est pas une base de données, mais un fichier de l'utilisateur").repeated(200));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Takes the place of the database installed by `SetUp`, on the path of the file just written.
    DatabaseService::install(std::make_unique<DatabaseService>(path));
    QStringList steps;
    auto engine = std::make_unique<GatedSyncEngine>(&steps);
    engine->released.setSingleShot(true);
    // Started ahead of the check, unlike in the first test. This works because the timer fires
    // only once events are processed; a signal sent before the check waits on it would be lost and
    // start-up would hang.
    engine->released.start(0);
    SyncEngine::setInstance(std::move(engine));
    MyApp app;

    runTask(runStartup(app), 5s);

    // The text is the start of the message, as the error's detail follows it; the count of one
    // rules out a second report.
    EXPECT_EQ(logs.count(QStringLiteral("❌ Erreur base de données: ")), 1);
    EXPECT_FALSE(logs.hasLine(QStringLiteral("✅ Base de données initialisée")));
    // The failure does not stop start-up: listener and check still run. There is no "database"
    // entry because the default opening step is used, not one that records itself.
    EXPECT_EQ(steps, (QStringList{"listener", "check", "check done"}));
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.navigator()->currentRouteName(), QStringLiteral("/"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte with the content read before start-up, so even a partial rewrite
    // would show.
    EXPECT_EQ(f.readAll(), before);
}

} // namespace
