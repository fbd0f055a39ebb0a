#pragma once

// The benchmarks that talk to the local fake server (they link the tests' support).
#include "bench_support.h"

#include "core/app_config.h"
#include "core/log.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/sync/family.h"
#include "services/sync/sync_service.h"
#include "support/fake_server.h"

#include <QTemporaryDir>

#include <memory>

namespace kesoru::bench {

// The fake server as the application's server for a fresh sign-in of an administrator, and its end.
inline void signInOn(test::FakeServer& server, const QString& businessType) {
    ConnectivityService::resetForTests();
    AuthService::setInstance(std::make_unique<AuthService>(server.endpointsUrl()));
    sync::resetFamilies();
    SyncService::resetForTests();
    signInAdmin(businessType);
}
inline void signOutOf(test::FakeServer& server) {
    SyncService::resetForTests();
    server.stop();
    AuthService::setInstance(nullptr);
    ConnectivityService::resetForTests();
    AppConfig::clearOverrides();
}

// A fresh database and preferences, the fake server as the application's server (answering the
// probe), an administrator of company 1 on branch 3 signed in: `routes(server)` installs what the
// server answers, then `body()` runs; everything is undone after.
template <class Routes, class Body>
void againstFakeServer(const QString& businessType, Routes routes, Body body) {
    setLogToConsole(false);
    QTemporaryDir dir;
    DatabaseService::install(DatabaseService::inFolder(dir.path()));
    Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
    {
        test::FakeServer server;
        server.installAsAppServer();
        server.reply(QStringLiteral("GET"), QStringLiteral("ping.php"), test::FakeReply::json({{"success", true}}));
        routes(server);
        signInOn(server, businessType);
        auto& p = Preferences::instance();
        p.setInt(session_keys::currentSuccursaleId, 3);
        p.setInt(session_keys::currentSuccursaleCompanyId, 1);
        body();
        signOutOf(server);
    }
    Preferences::setInstance(nullptr);
    DatabaseService::resetInstance();
}

} // namespace kesoru::bench
