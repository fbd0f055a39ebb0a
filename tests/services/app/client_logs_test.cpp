/*
 * Runs the client calls that carry the session token or a password through a series of failing and
 * succeeding servers, then checks that none of those secrets reached the log. Each round scripts
 * the fake server and calls callEverything; a last round points the clients at an address that
 * refuses connections. The log lines gathered over the rounds are searched once, at the end, by
 * expectNoSecret. Timeouts and connectivity state belong to the services rather than to the
 * fixture, so SetUp shortens them and TearDown puts them back.
 */
#include "core/app_config.h"
#include "envelope_fixture.h"
#include "services/company_settings_service.h"
#include "services/connectivity_service.h"
#include "services/user_management_service.h"
#include "support/run_task.h"

#include <QFile>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The plus sign and the slash change under percent-encoding, so the token has two forms that could
// leak and expectNoSecret looks for both.
const QString kToken = QStringLiteral("SECRET+TOKEN/42");
const QString kPassword = QStringLiteral("Pa55 w0rd&=!");

class ClientLogsTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        prefs().setString("token", kToken);
        // The slow round answers after 3 s, so 300 ms limits make each call end by its own timeout
        // instead of waiting for the reply.
        UserManagementService::setTimeout(300ms);
        CompanySettingsService::setTimeouts({.request = 300ms, .upload = 300ms});
        ConnectivityService::resetForTests();
        ConnectivityService::setTimings({.probeTimeout = 300ms, .period = 1h, .debounce = 10ms});
    }
    void TearDown() override {
        UserManagementService::resetTimeout();
        CompanySettingsService::resetTimeouts();
        ConnectivityService::resetForTests();
        EnvelopeTest::TearDown();
    }

    // Every client call that carries the token or the password, once.
    void callEverything() {
        UserManagementService::UserForm user;
        user.email = QStringLiteral("a@b.cd");
        user.password = kPassword;
        user.userId = 3;
        runTask(UserManagementService::listUsers());
        runTask(UserManagementService::addUser(user, sync::CallSession::current()));
        runTask(UserManagementService::updateUser(user, sync::CallSession::current()));
        runTask(UserManagementService::deleteUser(3, sync::CallSession::current()));
        runTask(CompanySettingsService::getSettings());
        runTask(CompanySettingsService::resetScope(QStringLiteral("OK"), kPassword, QStringLiteral("general")));
        runTask(CompanySettingsService::resetBySuccursale(kPassword, 2));
        runTask(CompanySettingsService::restoreBackup(1, kPassword));
        runTask(CompanySettingsService::restoreBySuccursale(backup, kPassword, 2));
        // The missing file takes the client down its local failure path, whose message must not
        // show the password either.
        runTask(CompanySettingsService::restoreBySuccursale(dir.filePath("absent.json"), kPassword, 2));
        runTask(ConnectivityService::hasInternet());
        // A later client putting the token in the query must not leak it through a failure either.
        const auto r = runTask(http::get(http::endpointUrl(QStringLiteral("ventes.php"), {{QStringLiteral("token"), kToken}}), 300ms));
        // The failure text is logged by hand so that expectNoSecret examines it together with the
        // lines written by the clients.
        log(QStringLiteral("❌ ventes.php: ") + http::toServiceResult(r).message);
    }

    // An empty log would pass the loop with nothing checked, so the lines must first be shown to
    // exist.
    void expectNoSecret() const {
        const QStringList lines = logs.lines();
        EXPECT_FALSE(lines.isEmpty());
        const QString encodedToken = QString::fromLatin1(http::percentEncode(kToken));
        for (const QString& line : lines) {
            // The bare fragment catches a token that was cut short or encoded some other way after
            // its first letters.
            for (const QString& secret : {kToken, encodedToken, kPassword, QStringLiteral("SECRET")})
                EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("token="))) << line.toStdString();
        }
    }

    // Must hold the path of an existing file before callEverything runs, which is why the test
    // fills it first.
    QString backup;
};

TEST_F(ClientLogsTest, NoTokenOrPasswordInAnyLine) {
    {
        // The inner block destroys the QFile, which flushes and closes it before a client opens
        // the same path.
        backup = dir.filePath(QStringLiteral("backup.json"));
        QFile f(backup);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    struct Scenario {
        const char* name;
        std::function<void(FakeServer&)> script;
    };
    const Scenario scenarios[] = {
        {"accepted", [](FakeServer& s) { s.reply("", "users.php", FakeReply::json({{"success", true}}));
                                         s.reply("", "company_settings.php", FakeReply::json({{"success", true}}));
                                         s.reply("", "ping.php", FakeReply::empty(200)); }},
        {"html", [](FakeServer& s) { s.reply("", "users.php", FakeReply::text("<b>Fatal</b>", "text/html", 500));
                                     s.reply("", "company_settings.php", FakeReply::text("<b>Fatal</b>", "text/html", 500));
                                     s.reply("", "ventes.php", FakeReply::text("<b>Fatal</b>", "text/html", 500)); }},
        {"dropped", [](FakeServer& s) { s.reply("", "users.php", FakeReply::dropped());
                                        s.reply("", "company_settings.php", FakeReply::dropped());
                                        s.reply("", "ventes.php", FakeReply::dropped()); }},
        {"slow", [](FakeServer& s) { s.reply("", "users.php", FakeReply::json({}).after(3s));
                                     s.reply("", "company_settings.php", FakeReply::json({}).after(3s));
                                     s.reply("", "ventes.php", FakeReply::json({}).after(3s)); }},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        // Only the accepted round scripts ping.php, so a route left over from it would otherwise
        // keep answering in the later rounds.
        server->clearRoutes();
        sc.script(*server);
        callEverything();
    }
    // Comes after the scripted rounds because from here on the clients no longer talk to the fake
    // server.
    AppConfig::setServerBaseUrlOverride(refusedBaseUrl());
    callEverything();

    // These two texts prove that network failures and unreadable replies were really logged, so
    // the search below covers failure lines too.
    EXPECT_TRUE(logs.contains(QStringLiteral("Erreur réseau: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Réponse serveur invalide")));
    expectNoSecret();
}

} // namespace
