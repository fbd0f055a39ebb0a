#pragma once

#include "app/main_window.h"
#include "core/json.h"
#include "services/sync_engine.h"
#include "support/fake_server.h"
#include "support/log_capture.h"
#include "widgets/route_table.h"

#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kesoru {
class Navigator;
class Preferences;
}

namespace kesoru::test {

// Counts the post-sign-in synchronisations a screen asks for.
class CountingSyncEngine : public SyncEngine {
public:
    void startConnectivityListener() override {}
    QCoro::Task<void> checkConnectivityAndSync() override {
        ++checks;
        co_return;
    }
    int checks = 0;
};

// A fresh workstation for each screen test: preferences, documents and database in a
// temporary folder, the fake server answering the ping, a window with the application's
// routes (the session screens on theirs), and a synchronisation engine that only counts.
class ScreenTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A window of that size showing `page` (null: the route's own page) as its only page.
    Navigator& open(QWidget* page, const QString& route, QSize size = QSize(1100, 800));
    Navigator& openRoute(const QString& route, QSize size = QSize(1100, 800)) { return open(nullptr, route, size); }
    Navigator* navigator() const;
    MainWindow* window() const { return _window.get(); }
    void closeWindow();

    FakeServer& server() { return *_server; }
    // The ping answers 503: every probe says the server is away, at once.
    void serverAway();
    void serverBack();
    Preferences& prefs();

    // A stored, open session of `user` (the server's user object) in `company`.
    void storeSession(int64_t company, const Json& user, const QString& token = QStringLiteral("tok-123"));
    static Json userJson(int64_t id, int64_t company, std::optional<int64_t> branch,
                         const QString& accessLevel = QStringLiteral("viewer"));

    QString documentsPath() const;

    QTemporaryDir dir;
    LogCapture logs;
    CountingSyncEngine* sync = nullptr;

private:
    std::unique_ptr<FakeServer> _server;
    std::unique_ptr<MainWindow> _window;
};

} // namespace kesoru::test
