/*
 * Runs the real synchronisation engine against a scripted server, once as part of the
 * application's start-up and once through the connectivity listener. Each test sets the server's
 * replies first, lets the engine work, then reads the outcome in the local database or in the
 * captured log. The engine is installed process-wide for the start-up test, so the fixture removes
 * it afterwards.
 */
#include "services/sync/sync_fixture.h"

#include "app/main_window.h"
#include "app/my_app.h"
#include "services/database/catalogue_store.h"
#include "services/sync/families/catalogue_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class StartupSyncTest : public SyncTest {
protected:
    // Removes the engine before the base fixture takes down what it set up.
    void TearDown() override {
        SyncEngine::setInstance(nullptr);
        SyncTest::TearDown();
    }
};

TEST_F(StartupSyncTest, TheOpeningSynchronisationFillsTheCatalogueAndClients) {
    server->reply(QStringLiteral("GET"), QStringLiteral("categories.php"),
                  FakeReply::json(ok({{"data", Json::array({{{"id", 1}, {"name", "Boissons"}}})}})));
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                  FakeReply::json(ok({{"data", Json::array({{{"id", 2}, {"name", "Fanta"}, {"price", 1500}}})}})));
    server->reply(QStringLiteral("GET"), QStringLiteral("clients.php"),
                  FakeReply::json(ok({{"data", Json::array({{{"id", 3}, {"first_name", "Jean"}, {"phone", "081"}}})}})));
    SyncEngine::setInstance(SyncService::engine());
    MyApp app;
    StartupOptions options;
    // Start-up's own database step is left empty; the rows are read back through the fixture's
    // `one`.
    options.openDatabase = [] {};

    runTask(runStartup(app, options), 20s);

    // The server's numeric `id` is found again as text in `sync_id`, beside the row's local key.
    EXPECT_EQ(one("SELECT name FROM categories WHERE sync_id = '1'")["name"], "Boissons");
    EXPECT_EQ(one("SELECT name FROM products WHERE sync_id = '2'")["name"], "Fanta");
    EXPECT_EQ(one("SELECT first_name FROM clients WHERE sync_id = '3'")["first_name"], "Jean");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Synchronisation au démarrage...")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ SYNCHRONISATION TERMINÉE AVEC SUCCÈS")));
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isVisible());
}

TEST_F(StartupSyncTest, TheListenerSynchronisesWhenTheServerComesBack) {
    // A 503 counts as offline, so this first check must end without a synchronisation.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    SyncService::startConnectivityListener();
    runTask(SyncService::checkConnectivityAndSync(), 10s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📱 Mode hors ligne - Pas de synchronisation")));

    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json(ok()));
    ConnectivityService::setTimings({std::chrono::milliseconds(500), std::chrono::milliseconds(100),
                                     std::chrono::milliseconds(50)});
    SyncService::startConnectivityListener(); // replaces the subscription, on the faster period
    QEventLoop loop;
    QTimer poll;
    // Looks for the final log line every 20 ms and leaves the loop once it is there. The 8 s timer
    // below only bounds the wait; it is the expectations after the loop that fail when the line
    // never came.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (logs.hasLine(QStringLiteral("✅ SYNCHRONISATION TERMINÉE AVEC SUCCÈS"))) loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(8s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Connexion internet retrouvée, synchronisation...")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ SYNCHRONISATION TERMINÉE AVEC SUCCÈS")));
}

} // namespace
