/*
 * Runs the sign-in service against a local fake server and a temporary preferences file, and
 * checks which account, company, branch and token end up stored. A typical test sets the reply of
 * login.php, runs the login to its end, then compares the result with the preferences. An accepted
 * online sign-in fills two stores, the last session and the list of offline accounts; the offline
 * and fallback tests then stop the server or break the reply to see what those stores still open.
 * The last tests try the password verifier alone.
 */
#include "core/app_config.h"
#include "core/http.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/company_settings_service.h"
#include "services/connectivity_service.h"
#include "services/password_verifier.h"
#include "services/user_management_service.h"
#include "support/fake_server.h"
#include "support/fixed_clock.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
namespace keys = kesoru::session_keys;

namespace {

// An absent company or branch leaves its key out of the object instead of writing null, so the
// service sees a reply in which the field does not exist.
Json userJson(int64_t id, const QString& email, std::optional<int64_t> company, std::optional<int64_t> branch,
              const QString& role = QStringLiteral("caissier")) {
    Json u = {{"id", id}, {"email", toStd(email)}, {"role", toStd(role)}, {"access_level", "viewer"}};
    if (company) u["company_id"] = *company;
    if (branch) u["succursale_id"] = *branch;
    return u;
}

// A null user is left out of the reply, but a null token is still written as null; a test that
// wants no token key at all has to erase it afterwards.
Json acceptance(const Json& token, const Json& user) {
    Json r = {{"success", true}, {"token", token}};
    if (!user.is_null()) r["user"] = user;
    return r;
}

// The members are public because the case tables hold lambdas that take an AuthServiceTest& and
// call signInOnline on it. Each test body is a class derived from this one, and C++ does not let a
// derived class reach protected members through a reference to its base.
class AuthServiceTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // GoogleTest builds a new fixture for each test, so the folder is new and the preferences
        // start without any stored session.
        Preferences::setInstance(std::make_unique<Preferences>(prefsPath()));
        // The cheapest Argon2id the library allows: the tests check the form, not the cost.
        PasswordVerifier::setCost({1, 8192});
        ConnectivityService::resetForTests();
        ConnectivityService::setTimings({2000ms, 20000ms, 800ms});
        startServer();
    }

    // A fresh server answering its ping, with the session facade pointed at it.
    void startServer() {
        // Also called in the middle of a test, by the offline table, which needs a live server
        // again after each case has stopped it.
        if (_server) _server->stop();
        _server = std::make_unique<FakeServer>();
        _server->installAsAppServer();
        _server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        // The service receives its endpoints address when it is built, so a new server needs a new
        // service.
        AuthService::setInstance(std::make_unique<AuthService>(_server->endpointsUrl()));
    }
    FakeServer& server() { return *_server; }

    // The overrides, the service instance, the time-out, the hashing cost and the connectivity
    // state outlive the fixture and would leak into the next test if they were left. The server
    // may already have been stopped by the test itself, so stop() can run twice.
    void TearDown() override {
        server().stop();
        AppConfig::clearOverrides();
        AuthService::setInstance(nullptr);
        AuthService::resetLoginTimeout();
        PasswordVerifier::resetCost();
        ConnectivityService::resetForTests();
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    Preferences& prefs() { return Preferences::instance(); }
    AuthService& auth() { return AuthService::instance(); }

    // Gives the raw bytes on disk, which the tests compare before and after a login to show that
    // nothing was written. A file that cannot be opened reads as empty, so the comparison also
    // holds when no file exists yet.
    QByteArray prefsFile() const {
        QFile f(prefsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The server is gone; the configuration still names its port, where nothing listens now.
    void stopServer() {
        // The address is taken while the server is still listening, because the override needs the
        // port it had.
        const QString url = server().baseUrl();
        server().stop();
        AppConfig::setServerBaseUrlOverride(url);
    }

    // The reply stays in place for any number of sign-ins, and a later call replaces it. Tests
    // rely on both: one refusal can answer two attempts, and a broken reply can follow an accepted
    // one.
    void loginReplies(const FakeReply& reply) { server().reply(QStringLiteral("POST"), QStringLiteral("login.php"), reply); }

    // Blocks until the login task has finished, so a test can read the preferences on the next
    // line.
    LoginResult login(const QString& email, const QString& password) { return runTask(auth().login(email, password)); }

    // One accepted online sign-in of an account.
    void signInOnline(const QString& email, const QString& password, const QString& token, int64_t userId,
                      int64_t company, std::optional<int64_t> branch = std::nullopt,
                      const QString& role = QStringLiteral("caissier")) {
        // Sets its own accepting reply, replacing whatever an earlier case left on login.php. The
        // assertions below end only this helper on failure, not the test that called it.
        loginReplies(FakeReply::json(acceptance(toStd(token), userJson(userId, email, company, branch, role))));
        const LoginResult r = login(email, password);
        ASSERT_TRUE(r.success) << r.message.toStdString();
        // The flag is optional, so this asks for a stored false; a result with no value, as
        // refusals give, would fail here.
        ASSERT_EQ(r.offline, false);
    }

    // Removed with its content when the fixture is destroyed, preferences file included.
    QTemporaryDir dir;
    std::unique_ptr<FakeServer> _server;
    // Collects log lines for the whole test. A test that must judge only its last step calls
    // clear() first.
    LogCapture logs;
};

// ---- online sign-in ----------------------------------------------------------------------

TEST_F(AuthServiceTest, OnlineSignInStoresTheSessionOfTheRepliedCompany) {
    // The company has to be stored before the branch is chosen, since a chosen branch counts only
    // under the company it was chosen in. The sign-in then moves from company 3 to company 5.
    prefs().setInt(keys::companyId, 3);
    auth().setCurrentSuccursale(4, QStringLiteral("Gombe"), 6);
    ASSERT_TRUE(auth().hasExplicitCurrentSuccursale());
    loginReplies(FakeReply::json(acceptance("abc", userJson(11, QStringLiteral("ana@kesoru.cd"), 5, 12))));

    const LoginResult r = login(QStringLiteral("ana@kesoru.cd"), QStringLiteral("Mot2Passe!"));

    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Connexion réussie"));
    EXPECT_EQ(r.offline, false);
    EXPECT_EQ(r.token, QStringLiteral("abc"));
    ASSERT_TRUE(r.user);
    EXPECT_EQ(r.user->id, 11);
    EXPECT_EQ(r.data.value("token", ""), "abc");

    const auto sent = server().last(QStringLiteral("login.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("POST"));
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")).value_or(QString()), QStringLiteral("application/json"));
    // The comparison is with the whole body, so an extra field sent along with the email and
    // password would fail it.
    EXPECT_EQ(sent->json, (Json{{"email", "ana@kesoru.cd"}, {"password", "Mot2Passe!"}}));

    // The same token is stored under two keys, and both are checked.
    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("abc"));
    EXPECT_EQ(prefs().getString(keys::serverToken), QStringLiteral("abc"));
    EXPECT_EQ(prefs().getBool(keys::isLoggedIn), true);
    EXPECT_EQ(prefs().getInt(keys::companyId), 5);
    EXPECT_EQ(prefs().getInt(keys::userId), 11);
    EXPECT_EQ(prefs().getString(keys::userRole), QStringLiteral("caissier"));
    EXPECT_TRUE(auth().isLoggedIn());

    // The branch chosen under company 3 is gone; the user's own branch of company 5 stands in.
    for (const QString& key : {keys::currentSuccursaleId, keys::currentSuccursaleNom, keys::currentSecteurId})
        EXPECT_FALSE(prefs().contains(key)) << key.toStdString();
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("🔄 Changement d'entreprise détecté (3 -> 5) - secteur/succursale actif réinitialisé")));
    // Only the number 12 is known: the reply gives the branch as an id, without a name or a
    // sector.
    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{12, std::nullopt, std::nullopt}));
    EXPECT_FALSE(auth().hasExplicitCurrentSuccursale());

    // What is kept to sign in offline verifies the password and is not the password.
    const QByteArray file = prefsFile();
    ASSERT_FALSE(file.isEmpty());
    // Looks at the raw bytes of the file, so a clear password under any key would be found.
    EXPECT_FALSE(file.contains("Mot2Passe")) << file.toStdString();
    const QString verifier = prefs().getString(keys::userPassword).value_or(QString());
    EXPECT_TRUE(PasswordVerifier::verify(verifier, QStringLiteral("Mot2Passe!")));
    EXPECT_FALSE(PasswordVerifier::verify(verifier, QStringLiteral("x")));
    const QStringList cached = prefs().getStringList(keys::offlineAccounts).value_or(QStringList());
    ASSERT_EQ(cached.size(), 1);
    const Json entry = Json::parse(cached[0].toStdString());
    EXPECT_EQ(entry["email"], "ana@kesoru.cd");
    EXPECT_EQ(entry["token"], "abc");
    EXPECT_EQ(entry["company_id"], 5);
    // The list entry holds its own verifier beside that of the last session. It is what lets this
    // account sign in offline once another one has become the last session.
    EXPECT_TRUE(PasswordVerifier::verify(toQString(entry["password"].get<std::string>()), QStringLiteral("Mot2Passe!")));

    // The file holds session tokens: its owner alone reads it.
    const auto perms = QFile::permissions(prefsPath());
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                          QFileDevice::WriteOther));
}

// The session's token is stored as the session's; the user the reply names carries a copy that is
// not stored beside it, and a user stored with one by an earlier version loses it at the next save.
TEST_F(AuthServiceTest, TheStoredUserKeepsNoCopyOfTheSessionToken) {
    // Stands for a user already stored with its own token, different from the new one so that the
    // checks below can tell a leftover from a fresh copy.
    prefs().setString(keys::userObject, QStringLiteral(R"({"id":11,"email":"ana@kesoru.cd","api_token":"tok-ancien"})"));
    Json user = userJson(11, QStringLiteral("ana@kesoru.cd"), 5, 12);
    user["api_token"] = "tok-5Zq";
    loginReplies(FakeReply::json(acceptance("tok-5Zq", user)));

    ASSERT_TRUE(login(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw")).success);

    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("tok-5Zq"));
    const QString stored = prefs().getString(keys::userObject).value_or(QString());
    const QStringList cached = prefs().getStringList(keys::offlineAccounts).value_or(QStringList());
    ASSERT_EQ(cached.size(), 1);
    const Json entry = Json::parse(cached[0].toStdString());
    EXPECT_EQ(entry["token"], "tok-5Zq");
    // Both stored forms of the user are examined, that of the last session and that of the offline
    // list. The email check comes first because an empty text would pass the absence checks
    // without proving anything.
    for (const QString& kept : {stored, toQString(entry["user_object"].get<std::string>())}) {
        EXPECT_TRUE(kept.contains(QStringLiteral("ana@kesoru.cd"))) << kept.toStdString();
        for (const char* copy : {"api_token", "tok-5Zq", "tok-ancien"})
            EXPECT_FALSE(kept.contains(QLatin1String(copy))) << kept.toStdString();
    }
    // Covers the whole file, so the old token may not survive under another key either.
    EXPECT_FALSE(prefsFile().contains("tok-ancien"));
    ASSERT_TRUE(auth().getCurrentUser());
    EXPECT_EQ(auth().getCurrentUser()->id, 11);
}

// Neither the user (11) nor the company (5) changes, so branch 40 stays chosen although the second
// reply again names 12 as the user's own branch.
TEST_F(AuthServiceTest, SigningInAgainToTheSameCompanyKeepsTheChosenBranch) {
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("abc"), 11, 5, 12);
    auth().setCurrentSuccursale(40, QStringLiteral("Limete"), 3);
    // Keeps the check on the company change message to the second sign-in alone.
    logs.clear();

    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("def"), 11, 5, 12);

    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{40, QStringLiteral("Limete"), 3}));
    EXPECT_TRUE(auth().hasExplicitCurrentSuccursale());
    EXPECT_FALSE(logs.contains(QStringLiteral("Changement d'entreprise")));
}

// A cashier allowed only branch 12 signs in after a manager of the same company chose branch
// 13: the cashier opens on its own branch, not on the manager's.
TEST_F(AuthServiceTest, AnotherUserOfTheSameCompanyDoesNotInheritTheChosenBranch) {
    signInOnline(QStringLiteral("gerant@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("abc"), 11, 5, 13,
                 QStringLiteral("admin"));
    auth().setCurrentSuccursale(13, QStringLiteral("Production"), 6);
    logs.clear();

    // The company stays 5 and only the user changes, from 11 to 12. That is enough to drop the
    // chosen branch, and the log gives the change of user as the reason.
    signInOnline(QStringLiteral("caisse@kesoru.cd"), QStringLiteral("pw2"), QStringLiteral("def"), 12, 5, 12);

    for (const QString& key : {keys::currentSuccursaleId, keys::currentSuccursaleNom, keys::currentSecteurId})
        EXPECT_FALSE(prefs().contains(key)) << key.toStdString();
    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{12, std::nullopt, std::nullopt}));
    EXPECT_FALSE(auth().hasExplicitCurrentSuccursale());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Changement d'utilisateur détecté - succursale active réinitialisée")));
}

// The password and the token never reach another host; the reply from there counts for nothing.
TEST_F(AuthServiceTest, ALoginRedirectedToAnotherServerIsAFailedExchange) {
    // This server would accept the sign-in. If the redirect were followed, the login would succeed
    // with its token, and the request would show in its count.
    FakeServer other;
    other.reply(QStringLiteral(""), QStringLiteral("login.php"),
                FakeReply::json(acceptance("stolen", userJson(99, QStringLiteral("ana@kesoru.cd"), 9, std::nullopt))));
    // Status 307 asks the client to repeat the same method and body at the new address, so
    // following it would send the password there.
    FakeReply redirect = FakeReply::empty(307);
    redirect.headers = {{"Location", (other.endpointsUrl() + QStringLiteral("login.php")).toUtf8()}};
    loginReplies(redirect);
    const QByteArray before = prefsFile();

    const LoginResult r = login(QStringLiteral("ana@kesoru.cd"), QStringLiteral("Mot2Passe!"));

    // No account is stored in this test, so the failed exchange has no local session to fall back
    // on and ends with the message about the connection.
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Impossible de contacter le serveur. Vérifiez votre connexion internet."));
    EXPECT_EQ(other.count(), 0);
    EXPECT_EQ(prefsFile(), before);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur de connexion: redirection vers un autre serveur refusée")));
}

// The user's company comes first, then that of the reply: 5 against 8 gives 5, and 8 is used when
// the user has none. Zero counts as no company. With neither, the sign-in is refused even though
// the server accepted it.
TEST_F(AuthServiceTest, TheCompanyComesFromTheUserThenTheReplyAndIsNeverMadeUp) {
    struct Case {
        const char* name;
        Json reply;
        std::optional<int64_t> company; // none: the sign-in is refused
    };
    const QString email = QStringLiteral("ana@kesoru.cd");
    const Case cases[] = {
        {"user's company", acceptance("t", userJson(11, email, 5, std::nullopt)), 5},
        {"user's company wins over the reply's", [&] { Json r = acceptance("t", userJson(11, email, 5, 2)); r["company_id"] = 8; return r; }(), 5},
        {"reply's company for a user without one", [&] { Json r = acceptance("t", userJson(11, email, std::nullopt, 2)); r["company_id"] = 8; return r; }(), 8},
        {"reply's company without a user", Json{{"success", true}, {"token", "t"}, {"company_id", 8}}, 8},
        {"legacy map without company", acceptance("t", Json{{"email", "ana@kesoru.cd"}}), std::nullopt},
        {"no company anywhere", Json{{"success", true}, {"token", "t"}}, std::nullopt},
        {"user without company, none in reply", acceptance("t", userJson(11, email, std::nullopt, 2)), std::nullopt},
        {"company zero", [&] { Json r = acceptance("t", userJson(11, email, 0, 2)); r["company_id"] = 0; return r; }(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().clear();
        // Company 3 and a previous token are stored beforehand. A service that filled the gap with
        // the stored company would succeed in the refused cases, and one that wrote before
        // checking would change the file.
        prefs().setInt(keys::companyId, 3);
        prefs().setString(keys::token, QStringLiteral("previous"));
        // Taken after the seeding, so the comparison covers only what the login itself writes.
        const QByteArray before = prefsFile();
        loginReplies(FakeReply::json(c.reply));

        const LoginResult r = login(email, QStringLiteral("pw"));

        if (c.company) {
            EXPECT_TRUE(r.success) << r.message.toStdString();
            EXPECT_EQ(prefs().getInt(keys::companyId), c.company);
        } else {
            EXPECT_FALSE(r.success);
            EXPECT_EQ(r.message, QStringLiteral("Réponse serveur invalide"));
            // An invalid reply is neither an online nor an offline sign-in, so the flag has no
            // value at all.
            EXPECT_FALSE(r.offline.has_value());
            EXPECT_EQ(prefsFile(), before);
        }
    }
}

// The sign-in succeeds without a user object in the result. Role, company and branch are read from
// the raw map, which is kept under userData, while userObject is not written.
TEST_F(AuthServiceTest, LegacyUserMapIsStoredWhenItCannotBeReadAsAUser) {
    // No id: not a user record, but its company and branch still hold.
    loginReplies(FakeReply::json(
        acceptance("t", Json{{"email", "old@kesoru.cd"}, {"role", "admin"}, {"company_id", 6}, {"succursale_id", 9}})));

    const LoginResult r = login(QStringLiteral("old@kesoru.cd"), QStringLiteral("pw"));

    ASSERT_TRUE(r.success);
    EXPECT_FALSE(r.user);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur parsing User: ")));
    EXPECT_EQ(prefs().getInt(keys::companyId), 6);
    EXPECT_EQ(prefs().getString(keys::userRole), QStringLiteral("admin"));
    EXPECT_EQ(auth().getSuccursaleId(), 9);
    EXPECT_FALSE(prefs().contains(keys::userObject));
    EXPECT_TRUE(prefs().getString(keys::userData).value_or(QString()).contains(QStringLiteral("old@kesoru.cd")));
}

TEST_F(AuthServiceTest, AnEmptyOrMissingTokenBecomesATemporaryOne) {
    // Freezes the clock, so the token made by the service and the one computed here come from the
    // same instant.
    FixedClock clock(DateTime::local(2024, 3, 31, 10, 15));
    // The temporary token is the prefix followed by the time in milliseconds: a clock at 5000000
    // microseconds would give temp_5000.
    const QString temp = QStringLiteral("temp_%1").arg(Clock::nowMicroseconds() / 1000);
    // A missing and an empty token both get the temporary one. A number is kept as its text, 12345
    // becoming "12345", and characters such as + and / pass unchanged.
    const struct {
        const char* name;
        Json token;
        QString expected;
    } cases[] = {
        {"absent", Json(), temp},
        {"empty", Json(""), temp},
        {"number", Json(12345), QStringLiteral("12345")},
        {"text", Json("a+b/c"), QStringLiteral("a+b/c")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json reply = acceptance(c.token, userJson(11, QStringLiteral("ana@kesoru.cd"), 5, std::nullopt));
        // acceptance() writes the token key even when its value is null, so the key is erased to
        // make it truly absent.
        if (c.token.is_null()) reply.erase("token");
        loginReplies(FakeReply::json(reply));
        const LoginResult r = login(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"));
        ASSERT_TRUE(r.success);
        EXPECT_EQ(r.token, c.expected);
        EXPECT_EQ(prefs().getString(keys::token), c.expected);
    }
}

// ---- refusals ----------------------------------------------------------------------------

TEST_F(AuthServiceTest, RefusalsAndServerErrorsStoreNothingAndTryNoFallback) {
    const QString email = QStringLiteral("ana@kesoru.cd");
    // Leaves a stored session that an offline sign-in could open. Without it, a fallback tried by
    // mistake would fail too and go unnoticed.
    signInOnline(email, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5);
    auth().logout();
    // Success has to be the JSON value true: the text "true" is refused. The HTTP status outranks
    // the body, as the 500 case shows, where success is true and the sign-in still fails.
    const struct {
        const char* name;
        FakeReply reply;
        QString message;
    } cases[] = {
        {"server's message", FakeReply::json({{"success", false}, {"message", "Compte suspendu"}}), QStringLiteral("Compte suspendu")},
        {"no message", FakeReply::json({{"success", false}}), QStringLiteral("Email ou mot de passe incorrect")},
        {"success as text", FakeReply::json({{"success", "true"}, {"token", "x"}, {"company_id", 5}}),
         QStringLiteral("Email ou mot de passe incorrect")},
        {"status 500", FakeReply::json({{"success", true}, {"token", "x"}}, 500), QStringLiteral("Erreur serveur (500)")},
        {"status 401", FakeReply::json({{"success", false}}, 401), QStringLiteral("Erreur serveur (401)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = prefsFile();
        loginReplies(c.reply);
        // The right password: a fallback, were one tried, would sign in.
        const LoginResult r = login(email, QStringLiteral("pw"));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(r.offline.has_value());
        // An identical file also means that the logged-in flag is still off and that the session
        // of ana was not replaced.
        EXPECT_EQ(prefsFile(), before);
    }
}

// The server refuses but allows the local session, so the outcome depends on the stored password.
// A wrong one brings back the server's own message; the right one opens the last session.
TEST_F(AuthServiceTest, DisabledCompanyOpensTheLocalSessionOnlyForTheStoredAccount) {
    const QString email = QStringLiteral("ana@kesoru.cd");
    signInOnline(email, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5);
    auth().logout();
    // This one reply answers both attempts below, so only the typed password differs between them.
    loginReplies(FakeReply::json({{"success", false}, {"offline_fallback_allowed", true}, {"message", "Entreprise désactivée"}}));

    const LoginResult wrong = login(email, QStringLiteral("autre"));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.message, QStringLiteral("Entreprise désactivée"));
    EXPECT_FALSE(auth().isLoggedIn());

    const LoginResult r = login(email, QStringLiteral("pw"));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Accès distant désactivé - connecté avec les données locales"));
    EXPECT_EQ(r.offline, true);
    // The refusal carries no token, so this one and the company come from the stored session.
    EXPECT_EQ(r.token, QStringLiteral("abc"));
    EXPECT_EQ(r.companyId, 5);
    EXPECT_TRUE(auth().isLoggedIn());
}

// ---- offline sign-in ---------------------------------------------------------------------

TEST_F(AuthServiceTest, OfflineSignInWithTheServerStopped) {
    const QString ana = QStringLiteral("ana@kesoru.cd");
    // One row is a preparation done online, a typed password and the outcome expected once the
    // server is gone.
    struct Case {
        const char* name;
        std::function<void(AuthServiceTest&)> before; // online, then logout
        QString password;
        bool success;
        QString message;
    };
    // Blanks around the typed password are ignored. A stored token containing "..." is not usable,
    // so even the right password is turned down, with a message asking to reconnect. A wrong
    // password and an empty store give the same message.
    const Case cases[] = {
        {"last session", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5); },
         QStringLiteral("pw"), true, QStringLiteral("Mode hors ligne - Connecté avec la dernière session")},
        {"password typed with blanks", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5); },
         QStringLiteral("  pw "), true, QStringLiteral("Mode hors ligne - Connecté avec la dernière session")},
        {"token cut short", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc...xyz"), 11, 5); },
         QStringLiteral("pw"), false, QStringLiteral("Mode hors ligne: Veuillez vous reconnecter avec internet.")},
        {"wrong password", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5); },
         QStringLiteral("x"), false, QStringLiteral("Mode hors ligne. Veuillez vous connecter une première fois avec internet.")},
        {"nothing stored", [](AuthServiceTest&) {}, QStringLiteral("pw"), false,
         QStringLiteral("Mode hors ligne. Veuillez vous connecter une première fois avec internet.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs this order: empty preferences, a live server for the online preparation,
        // a logout so that the session is closed, and only then the stop. The server of the
        // previous case is already stopped, hence the new one.
        prefs().clear();
        startServer();
        c.before(*this);
        auth().logout();
        stopServer();

        const LoginResult r = login(ana, c.password);

        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, c.message);
        // The flag is true for failures as well: it says that the attempt was handled offline, not
        // that it succeeded.
        EXPECT_EQ(r.offline, true);
        EXPECT_EQ(auth().isLoggedIn(), c.success);
        if (c.success) {
            EXPECT_EQ(r.token, QStringLiteral("abc"));
            EXPECT_EQ(r.email, ana);
            EXPECT_EQ(r.companyId, 5);
        }
    }
}

// An offline sign-in to an account from the list has to replace the whole stored identity: token,
// email, company, user, role and branch. Any value left over from the last session would mix two
// companies.
TEST_F(AuthServiceTest, OfflineSwitchToACachedAccountTakesThatAccountsIdentity) {
    const QString bea = QStringLiteral("bea@autre.cd");
    // Béa signs in first and Ana second, so Ana owns the last session and Béa is found only in the
    // list of offline accounts.
    signInOnline(bea, QStringLiteral("bea-pw"), QStringLiteral("tokB"), 21, 9, 30, QStringLiteral("gerant"));
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("tokA"), 11, 5, 12);
    // Chosen under Ana and company 5, so that the test can see it dropped when Béa comes back
    // under company 9.
    auth().setCurrentSuccursale(12, QStringLiteral("Gombe"), 6);
    auth().logout();
    stopServer();

    const LoginResult r = login(bea, QStringLiteral("bea-pw"));

    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Mode hors ligne - Connecté (compte précédemment utilisé)"));
    EXPECT_EQ(r.offline, true);
    EXPECT_EQ(r.token, QStringLiteral("tokB"));
    EXPECT_EQ(r.email, bea);
    EXPECT_EQ(r.companyId, 9);

    EXPECT_TRUE(auth().isLoggedIn());
    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("tokB"));
    EXPECT_EQ(prefs().getString(keys::userEmail), bea);
    EXPECT_EQ(prefs().getInt(keys::companyId), 9);
    EXPECT_EQ(prefs().getInt(keys::userId), 21);
    EXPECT_EQ(prefs().getString(keys::userRole), QStringLiteral("gerant"));
    EXPECT_EQ(prefs().getInt(keys::succursaleId), 30);
    // The branch is stored together with the company it belongs to; branch 30 with company 9 then
    // serves as the current branch, as checked below.
    EXPECT_EQ(prefs().getInt(keys::succursaleCompanyId), 9);
    ASSERT_TRUE(auth().getCurrentUser());
    EXPECT_EQ(auth().getCurrentUser()->id, 21);
    // Ana's branch does not follow Béa.
    EXPECT_FALSE(prefs().contains(keys::currentSuccursaleId));
    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{30, std::nullopt, std::nullopt}));
    // Béa's password now opens the last session too.
    EXPECT_TRUE(PasswordVerifier::verify(prefs().getString(keys::userPassword).value_or(QString()), QStringLiteral("bea-pw")));
}

// ---- error fallback ----------------------------------------------------------------------

TEST_F(AuthServiceTest, FailedExchangesFallBackOnTheLastSession) {
    const QString ana = QStringLiteral("ana@kesoru.cd");
    // Shorter than the 2000 ms delay of the time-out case, so that case fails after about 300 ms
    // instead of receiving its reply.
    AuthService::setLoginTimeout(300ms);
    // Beyond lost or late replies, a reply that cannot be read as expected counts as a failed
    // exchange. A refusal whose message is the number 42 therefore opens the local session, while
    // a well-formed refusal does not.
    const struct {
        const char* name;
        FakeReply reply;
    } failures[] = {
        {"dropped connection", FakeReply::dropped()},
        {"time-out", FakeReply::json({{"success", true}}).after(2000ms)},
        {"not JSON", FakeReply::text("<html>erreur</html>", "text/html")},
        {"JSON list", FakeReply::json(Json::array({1, 2}))},
        {"message of the wrong type", FakeReply::json({{"success", false}, {"message", 42}})},
        {"user of the wrong type", FakeReply::json({{"success", true}, {"token", "t"}, {"user", "ana"}})},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        prefs().clear();
        // Runs for each failure, since it both restores the stored session and replaces the broken
        // reply of the previous case.
        signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5);
        auth().logout();
        // Taken after the logout, so the logged-in flag is off in this copy.
        const QByteArray before = prefsFile();
        loginReplies(f.reply);

        const LoginResult r = login(ana, QStringLiteral("pw"));

        EXPECT_TRUE(r.success) << r.message.toStdString();
        EXPECT_EQ(r.message, QStringLiteral("Mode hors ligne - Connecté avec données locales"));
        EXPECT_EQ(r.offline, true);
        EXPECT_EQ(r.companyId, 5);
        // The session is open, as an offline sign-in opens it, and nothing else changed.
        EXPECT_TRUE(auth().isLoggedIn());
        // The fallback turned this flag on. Turning it off again should give back the earlier file
        // byte for byte, which shows that the flag was the only change.
        prefs().setBool(keys::isLoggedIn, false);
        EXPECT_EQ(prefsFile(), before);
        EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur de connexion: ")));
    }
}

// Here the server is running but drops the connection, and the outcome depends on whether the
// email belongs to the last session, to the offline list or to neither.
TEST_F(AuthServiceTest, FailedExchangeOutcomesByWhatIsStored) {
    const QString ana = QStringLiteral("ana@kesoru.cd");
    const QString bea = QStringLiteral("bea@autre.cd");
    struct Case {
        const char* name;
        std::function<void(AuthServiceTest&)> before;
        QString email;
        bool success;
        QString message;
    };
    // Both accounts of the second case share the password "pw", so only the email can select Béa.
    // In the last case that password would open Ana's session, yet Béa's email is not stored and
    // nothing opens.
    const Case cases[] = {
        {"token cut short", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("ab...c"), 11, 5); },
         ana, false, QStringLiteral("Mode hors ligne: Veuillez vous reconnecter avec internet.")},
        {"cached account",
         [&](AuthServiceTest& t) {
             t.signInOnline(bea, QStringLiteral("pw"), QStringLiteral("tokB"), 21, 9);
             t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("tokA"), 11, 5);
         },
         bea, true, QStringLiteral("Mode hors ligne - Connecté (compte précédemment utilisé)")},
        {"unknown account", [&](AuthServiceTest& t) { t.signInOnline(ana, QStringLiteral("pw"), QStringLiteral("abc"), 11, 5); },
         bea, false, QStringLiteral("Impossible de contacter le serveur. Vérifiez votre connexion internet.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().clear();
        c.before(*this);
        auth().logout();
        loginReplies(FakeReply::dropped());

        const LoginResult r = login(c.email, QStringLiteral("pw"));

        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, c.message);
        // Set even when nothing could be opened, unlike a refusal by the server, which leaves the
        // flag without a value.
        EXPECT_EQ(r.offline, true);
        EXPECT_EQ(auth().isLoggedIn(), c.success);
        // The only case that succeeds is Béa's, hence company 9.
        if (c.success) EXPECT_EQ(prefs().getInt(keys::companyId), 9);
    }
}

// ---- offline account list ----------------------------------------------------------------

TEST_F(AuthServiceTest, OfflineAccountListKeepsOneEntryPerExactEmailLatestLast) {
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("a1"), 11, 5);
    signInOnline(QStringLiteral("Ana@Kesoru.cd"), QStringLiteral("pw"), QStringLiteral("a2"), 11, 5);
    signInOnline(QStringLiteral("bea@autre.cd"), QStringLiteral("pw"), QStringLiteral("b1"), 21, 9);
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw2"), QStringLiteral("a3"), 11, 5);

    QStringList emails;
    QStringList tokens;
    for (const QString& item : prefs().getStringList(keys::offlineAccounts).value_or(QStringList())) {
        const Json e = Json::parse(item.toStdString());
        emails << toQString(e["email"].get<std::string>());
        tokens << toQString(e["token"].get<std::string>());
    }
    EXPECT_EQ(emails, (QStringList{"Ana@Kesoru.cd", "bea@autre.cd", "ana@kesoru.cd"}));
    EXPECT_EQ(tokens, (QStringList{"a2", "b1", "a3"}));
}

// A list that cannot be parsed must not prevent a sign-in. The online one still succeeds, logs the
// problem and leaves the text as it was, so ana is not added to the list.
TEST_F(AuthServiceTest, UnreadableOfflineAccountListIsLeftAloneAndMatchesNothing) {
    prefs().setStringList(keys::offlineAccounts, {QStringLiteral("pas du json")});
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("abc"), 11, 5);
    EXPECT_EQ(prefs().getStringList(keys::offlineAccounts), QStringList{QStringLiteral("pas du json")});
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur mise en cache multi-comptes: ")));

    stopServer();
    // Béa is not the account of the last session, so the service has to turn to the list. Failing
    // to read it ends as an unknown account, with a log line instead of an exception.
    const LoginResult r = login(QStringLiteral("bea@autre.cd"), QStringLiteral("pw"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Mode hors ligne. Veuillez vous connecter une première fois avec internet."));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur lecture cache multi-comptes: ")));
}

// ---- session reads -----------------------------------------------------------------------

TEST_F(AuthServiceTest, SessionReadsFollowTheStoredCompany) {
    // The stored user is returned only when its company matches that of the session: company 3
    // gives none under 5, and the user under 3.
    const QString user3 = toQString(userJson(11, QStringLiteral("ana@kesoru.cd"), 3, std::nullopt).dump());
    prefs().setString(keys::userObject, user3);
    prefs().setInt(keys::companyId, 5);
    EXPECT_FALSE(auth().getCurrentUser()) << "a user of company 3 in a session of company 5";
    prefs().setInt(keys::companyId, 3);
    ASSERT_TRUE(auth().getCurrentUser());
    EXPECT_EQ(auth().getCurrentUser()->id, 11);
    // Text that is not valid JSON gives no user, even though the company would match.
    prefs().setString(keys::userObject, QStringLiteral("{pas un objet"));
    EXPECT_FALSE(auth().getCurrentUser());

    // The logged-in flag alone is not enough: with an empty token the session counts as closed.
    prefs().setBool(keys::isLoggedIn, true);
    prefs().setString(keys::token, QString());
    EXPECT_FALSE(auth().getToken());
    EXPECT_FALSE(auth().isLoggedIn());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Token manquant")));
}

// Logging out only closes the session. The token, company and user remain readable, and the
// offline sign-in depends on them, so code that needs an open session has to ask isLoggedIn()
// rather than look for a token.
TEST_F(AuthServiceTest, LogoutClosesTheSessionAndKeepsEverythingElse) {
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("abc"), 11, 5, 12);
    auth().logout();
    EXPECT_FALSE(auth().isLoggedIn());
    EXPECT_EQ(auth().getToken(), QStringLiteral("abc"));
    EXPECT_EQ(auth().getCompanyId(), 5);
    ASSERT_TRUE(auth().getCurrentUser());
    EXPECT_EQ(auth().getCurrentUser()->id, 11);
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("🔓 Utilisateur déconnecté (session locale conservée pour reconnexion hors ligne)")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔍 getCompanyId() retourne: 5")));
    // The log gives the length of "abc", which is 3, and not the token itself.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔑 Token valide (longueur: 3)")));
}

// A chosen branch is stored with the company of that moment and is compared with the session's
// company at each read. Chosen under 5 it is returned under 5, and under 7 it is passed over.
TEST_F(AuthServiceTest, CurrentBranchCountsOnlyUnderTheCompanyItWasChosenIn) {
    // Chosen before any company is known: written, but not valid.
    auth().setCurrentSuccursale(4, QStringLiteral("Gombe"), 6);
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 4);
    // With no company to record, the key is left out, and the branch then reads as none although
    // its id was written.
    EXPECT_FALSE(prefs().contains(keys::currentSuccursaleCompanyId));
    EXPECT_EQ(auth().getCurrentSuccursale(), CurrentSuccursale{});
    EXPECT_FALSE(auth().hasExplicitCurrentSuccursale());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Succursale courante sauvegardée: Gombe (ID: 4)")));

    prefs().setInt(keys::companyId, 5);
    // The same choice made again, now with a company known, becomes valid.
    auth().setCurrentSuccursale(4, QStringLiteral("Gombe"), 6);
    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{4, QStringLiteral("Gombe"), 6}));
    EXPECT_EQ(auth().getCurrentSuccursale().toMap(), (Json{{"id", 4}, {"nom", "Gombe"}, {"secteur_id", 6}}));
    EXPECT_TRUE(auth().hasExplicitCurrentSuccursale());

    // Another company: ignored, not erased; the user's own branch of this company stands in.
    prefs().setInt(keys::companyId, 7);
    prefs().setInt(keys::succursaleId, 70);
    // The user's own branch carries a company too, set here to that of the session.
    prefs().setInt(keys::succursaleCompanyId, 7);
    EXPECT_EQ(auth().getCurrentSuccursale(), (CurrentSuccursale{70, std::nullopt, std::nullopt}));
    EXPECT_FALSE(auth().hasExplicitCurrentSuccursale());
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 4);
}

// The clients of the other endpoints take token, company, branch and user from currentSession(),
// so a change in the service has to show up there.
TEST_F(AuthServiceTest, ServerClientsReadTheSessionThroughTheFacade) {
    signInOnline(QStringLiteral("ana@kesoru.cd"), QStringLiteral("pw"), QStringLiteral("abc"), 11, 5, 12);
    auth().setCurrentSuccursale(40, QStringLiteral("Limete"), 3);
    const SessionInfo s = currentSession();
    EXPECT_EQ(s.token, QStringLiteral("abc"));
    EXPECT_EQ(s.companyId, 5);
    // The chosen branch 40 comes before the user's own branch 12.
    EXPECT_EQ(s.succursaleId, 40);
    EXPECT_EQ(s.userId, 11);

    server().reply(QString(), QStringLiteral("users.php"), FakeReply::json({{"success", true}, {"data", Json::array()}}));
    const ServiceResult r = runTask(UserManagementService::listUsers());
    EXPECT_TRUE(r.success) << r.message.toStdString();
    const auto sent = server().last(QStringLiteral("users.php"));
    ASSERT_TRUE(sent);
    // Shows the token going all the way from the sign-in to the header of another service's
    // request.
    EXPECT_EQ(sent->header(QStringLiteral("Authorization")), QStringLiteral("Bearer abc"));
}

// ---- logs --------------------------------------------------------------------------------

TEST_F(AuthServiceTest, NoTokenAndNoPasswordInAnyLogLine) {
    // The characters +, / and = change under percent-encoding, so the token has two written forms,
    // and both are searched for below.
    const QString token = QStringLiteral("tok+Sx9/Qz==");
    // This password and the next one share a word, so one search finds either of them, even when
    // only part of it is logged.
    const QString password = QStringLiteral("Pa55 Secretissime");
    const QString other = QStringLiteral("Autre Secretissime");
    const QString ana = QStringLiteral("ana@kesoru.cd");
    // Both clients keep their time-outs outside the fixture, which is why they are reset before
    // the log lines are checked.
    UserManagementService::setTimeout(2000ms);
    CompanySettingsService::setTimeouts({2000ms, 2000ms});

    // Online sign-in, the session reads, the two clients.
    signInOnline(ana, password, token, 11, 5, 12);
    EXPECT_TRUE(auth().isLoggedIn());
    (void)auth().getCurrentUser();
    server().reply(QString(), QStringLiteral("users.php"), FakeReply::json({{"success", true}, {"data", Json::array()}}));
    server().reply(QString(), QStringLiteral("company_settings.php"), FakeReply::json({{"success", true}, {"data", Json::object()}}));
    runTask(UserManagementService::listUsers());
    UserManagementService::UserForm form;
    form.email = QStringLiteral("new@kesoru.cd");
    form.password = other;
    form.permissions = {{QStringLiteral("allow_sale"), true}};
    runTask(UserManagementService::addUser(form, sync::CallSession::current()));
    runTask(CompanySettingsService::getSettings());
    runTask(CompanySettingsService::updateConversion(2800));
    runTask(CompanySettingsService::resetScope(QStringLiteral("CONFIRMER"), password, QStringLiteral("ventes")));

    // Failures of every kind: refusal, broken exchange, no server().
    loginReplies(FakeReply::json({{"success", false}}));
    // The results of these sign-ins are not looked at: they are here for the log lines that each
    // way of failing produces.
    login(ana, other);
    loginReplies(FakeReply::dropped());
    login(ana, password);
    server().reply(QString(), QStringLiteral("users.php"), FakeReply::text("pas du json", "text/plain", 500));
    runTask(UserManagementService::listUsers());
    stopServer();
    login(ana, password);
    login(ana, other);
    // An error text may end up on screen or in a log, so it must not carry a token parameter from
    // the request address.
    const ServiceResult refused = runTask(CompanySettingsService::getSettings());
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Erreur réseau: ")));
    EXPECT_FALSE(refused.message.contains(QStringLiteral("token=")));
    runTask(UserManagementService::deleteUser(3, sync::CallSession::current()));

    UserManagementService::resetTimeout();
    CompanySettingsService::resetTimeouts();

    const QStringList lines = logs.lines();
    // Without any captured line, the loop below would pass without checking anything.
    ASSERT_FALSE(lines.isEmpty());
    // Besides the exact values, the bare "token=" catches a request address logged with its
    // parameters, whatever the value after it.
    const QStringList secrets = {token, QString::fromLatin1(QUrl::toPercentEncoding(token)), password,
                                 QStringLiteral("Secretissime"), QStringLiteral("token=")};
    for (const QString& line : lines)
        for (const QString& secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// ---- password verifier -------------------------------------------------------------------

class PasswordVerifierTest : public ::testing::Test {
protected:
    // The cost is set for the whole process, so it is lowered for these tests and restored
    // afterwards.
    void SetUp() override { PasswordVerifier::setCost({1, 8192}); }
    void TearDown() override { PasswordVerifier::resetCost(); }
};

// Blanks at both ends are dropped when the verifier is made and again when a password is checked,
// so either form matches. Accents and inner blanks do count: "4 2" is not "42".
TEST_F(PasswordVerifierTest, VerifiesTheTrimmedPasswordWithAFreshSaltEachTime) {
    const QString a = PasswordVerifier::make(QStringLiteral(" Crème brûlée 42 "));
    const QString b = PasswordVerifier::make(QStringLiteral("Crème brûlée 42"));
    ASSERT_TRUE(PasswordVerifier::looksLikeVerifier(a));
    // The same password gives two different texts because of the salt, so verifiers cannot be
    // compared with each other; only verify() can tell.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(QStringLiteral("Crème")));
    for (const QString& v : {a, b}) {
        EXPECT_TRUE(PasswordVerifier::verify(v, QStringLiteral("Crème brûlée 42")));
        EXPECT_TRUE(PasswordVerifier::verify(v, QStringLiteral("\tCrème brûlée 42\n")));
        EXPECT_FALSE(PasswordVerifier::verify(v, QStringLiteral("Creme brulee 42")));
        EXPECT_FALSE(PasswordVerifier::verify(v, QStringLiteral("Crème brûlée 4 2")));
    }
}

TEST_F(PasswordVerifierTest, WhatIsNotAVerifierMatchesNoPassword) {
    const QString real = PasswordVerifier::make(QStringLiteral("pw"));
    QString tampered = real;
    // Swaps one character near the end for A, or for B if it was already A, so the text always
    // differs. The last character is avoided because, in base64, part of it may be padding that
    // holds no digest bits.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Two empty texts do not match, and a password stored in clear does not match itself: only a
    // well-formed verifier can. The last row is a genuine verifier with 200 characters added,
    // which is refused as a whole.
    const struct {
        const char* name;
        QString stored;
        QString typed;
    } cases[] = {
        {"empty text, empty password", QString(), QString()},
        {"password kept in clear", QStringLiteral("pw"), QStringLiteral("pw")},
        {"prefix only", QStringLiteral("$argon2id$"), QString()},
        {"garbage after the prefix", QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$xx$yy"), QStringLiteral("pw")},
        {"digest altered", tampered, QStringLiteral("pw")},
        {"over-long text", real + QString(200, QLatin1Char('a')), QStringLiteral("pw")},
    };
    for (const auto& c : cases) EXPECT_FALSE(PasswordVerifier::verify(c.stored, c.typed)) << c.name;
}

} // namespace
