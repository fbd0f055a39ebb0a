/*
 * Gives every sync test its own small world: a temporary folder with a database and preferences, a
 * fake server, a fixed clock and a signed-in user. The services it sets up are reached through
 * static calls and outlive a single test, so what SetUp installs, TearDown and the destructor take
 * down again. A derived fixture that overrides SetUp must call this one first, since the session,
 * the branch and the table helpers all rest on it. Tests then change the session through signInAs
 * and chooseBranch, and read or plant rows through the SQL helpers.
 */
#pragma once

#include "core/app_config.h"
#include "core/http.h"
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/database_service.h"
#include "services/database/sync_state.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fake_server.h"
#include "support/fixed_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kesoru::test {

// The token of every engine test; no log line may ever carry it.
inline const QString kSyncToken = QStringLiteral("tok-S3CRET-42");

// A signed-in session of company 1 against a fresh fake server that answers the ping, a fresh
// database file, short time limits, and the engine's guard and families back to their start.
class SyncTest : public ::testing::Test {
protected:
    // The database is installed here and not in SetUp because service is a reference and must be
    // bound on construction. It uses dir, which is declared earlier and therefore already exists.
    SyncTest() : service(DatabaseService::install(DatabaseService::inFolder(dir.path()))) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        // The server comes before whatever needs its address: AuthService below is built from its
        // endpointsUrl().
        server = std::make_unique<FakeServer>();
        server->installAsAppServer();
        server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        ConnectivityService::resetForTests();
        ConnectivityService::setTimings({std::chrono::milliseconds(500), std::chrono::milliseconds(20000),
                                         std::chrono::milliseconds(50)});
        AuthService::setInstance(std::make_unique<AuthService>(server->endpointsUrl()));
        sync::setTimeouts({std::chrono::milliseconds(3000), std::chrono::milliseconds(3000),
                           std::chrono::milliseconds(3000)});
        sync::resetFamilies();
        SyncService::resetForTests();
        // Comes last because it writes into the Preferences instance installed above.
        signIn();
    }

    // The engine and its families are reset while the server still exists; only then are the
    // server and the services pointing at it dropped.
    void TearDown() override {
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        server.reset();
        AuthService::setInstance(nullptr);
        ConnectivityService::resetForTests();
        AppConfig::clearOverrides();
        setSessionProvider({});
        Preferences::setInstance(nullptr);
    }

    // Runs after TearDown but before the members are destroyed, so the database instance is
    // released while its temporary folder is still there.
    ~SyncTest() override {
        DatabaseService::resetInstance();
    }

    // Company 1, an administrator of a commerce business unless told otherwise.
    void signIn(const QString& accessLevel = QStringLiteral("company_admin"),
                const QString& businessType = QStringLiteral("supermarket"), bool planComptable = false,
                bool contreValeur = false) {
        // The company and user ids are written twice, as keys of their own and inside the stored
        // user object. Change both together, or the two readings of one session will disagree.
        auto& p = Preferences::instance();
        p.setString(session_keys::token, kSyncToken);
        p.setBool(session_keys::isLoggedIn, true);
        p.setInt(session_keys::companyId, 1);
        User user;
        user.id = 7;
        user.email = QStringLiteral("a@b.cd");
        user.username = QStringLiteral("admin");
        user.companyId = 1;
        user.accessLevel = accessLevel;
        user.businessType = businessType;
        user.managePlanComptable = planComptable;
        user.allowContreValeur = contreValeur;
        p.setString(session_keys::userObject, toQString(user.toJson().dump()));
        p.setInt(session_keys::userId, 7);
    }

    // Another user of company 1 signs in on this till: its own session and name, the same rights.
    void signInAs(const QString& token, const QString& username, int64_t userId) {
        auto& p = Preferences::instance();
        // Starts from the user already stored, which is how the rights stay the same; signIn()
        // must therefore have run before.
        User user = User::fromJson(Json::parse(toStd(p.getString(session_keys::userObject).value_or(QString()))));
        user.id = userId;
        user.username = username;
        p.setString(session_keys::token, token);
        p.setString(session_keys::userObject, toQString(user.toJson().dump()));
        p.setInt(session_keys::userId, userId);
    }

    void chooseBranch(int64_t id, std::optional<int64_t> secteur) {
        auto& p = Preferences::instance();
        p.setInt(session_keys::currentSuccursaleId, id);
        p.setString(session_keys::currentSuccursaleNom, QStringLiteral("Centre"));
        // Without a sector the key is removed, so a sector left by an earlier choice does not stay
        // with the new branch.
        if (secteur) p.setInt(session_keys::currentSecteurId, *secteur);
        else p.remove(session_keys::currentSecteurId);
        p.setInt(session_keys::currentSuccursaleCompanyId, 1);
    }

    SQLite::Database& db() { return service.database(); }
    std::vector<Json> rows(const std::string& sql, const std::vector<Json>& values = {}) {
        return sqlite::query(db(), sql, values);
    }
    // Gives the first row found, or a null Json when there is none. A query that can match several
    // rows needs its own ORDER BY to be predictable.
    Json one(const std::string& sql, const std::vector<Json>& values = {}) {
        const auto found = rows(sql, values);
        return found.empty() ? Json() : found.front();
    }
    void exec(const std::string& sql, const std::vector<Json>& values = {}) { sqlite::exec(db(), sql, values); }

    // A successful reply body with extra fields; an extra named "success" replaces the default.
    static Json ok(Json extra = Json::object()) {
        Json body = {{"success", true}};
        for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
        return body;
    }

    // The order of these members matters: dir is built first and destroyed last, so the folder
    // outlives everything that keeps files in it.
    QTemporaryDir dir;
    DatabaseService& service;
    std::unique_ptr<FakeServer> server;
    LogCapture logs;
    // Set to 10:00 on 7 March 2025; the rows planted by the tests are dated around this moment,
    // for example 09:30 the same day.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

} // namespace kesoru::test
