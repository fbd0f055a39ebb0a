/*
 * Tests registering an account through RegistrationService and the session it leaves in
 * Preferences. The fixture builds a temporary store, a scripted server and a process-wide
 * AuthService; a test then plants the session of another user, posts a fixed request and compares
 * the store before and after. A usable reply must replace the old session entirely, while an
 * unusable one or a redirect elsewhere must leave the file exactly as it was.
 */
#include "core/app_config.h"
#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/password_verifier.h"
#include "services/registration_service.h"
#include "support/fake_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
namespace keys = kesoru::session_keys;

namespace {

const QString kEmail = QStringLiteral("neuf@kesoru.cd");

// The same request serves every test; its password is checked later against what the session
// stores.
RegisterRequest request() {
    RegisterRequest r;
    r.companyName = QStringLiteral("Boulangerie Neuve");
    r.firstName = QStringLiteral("Aline");
    r.lastName = QStringLiteral("Mbuyi");
    r.email = kEmail;
    r.phone = QStringLiteral("+243 810 000 000");
    r.businessType = QStringLiteral("boulangerie");
    r.currencyId = 2;
    r.password = QStringLiteral("secret1");
    return r;
}

// The company id is a Json so that cases can send text, zero or nothing: null leaves the key out
// instead of sending a null. The default id, 21, differs from the previous user's 11, so a stale
// user id is noticed.
Json registrant(Json companyId, int64_t id = 21) {
    Json u = {{"id", id}, {"email", toStd(kEmail)}, {"role", "admin"}, {"access_level", "company_admin"}};
    if (!companyId.is_null()) u["company_id"] = companyId;
    return u;
}

// Owns the temporary folder, the server and the log capture, and installs process-wide services
// that point at them.
class RegistrationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Preferences::setInstance(std::make_unique<Preferences>(prefsPath()));
        PasswordVerifier::setCost({1, 8192});
        ConnectivityService::resetForTests();
        server.installAsAppServer();
        server.reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        // Created after the server because it takes the server's address.
        AuthService::setInstance(std::make_unique<AuthService>(server.endpointsUrl()));
    }
    void TearDown() override {
        server.stop();
        AppConfig::clearOverrides();
        // These instances are process-wide. Left installed, they would hold the address of a
        // stopped server and a path in a folder about to be deleted.
        AuthService::setInstance(nullptr);
        PasswordVerifier::resetCost();
        ConnectivityService::resetForTests();
        Preferences::setInstance(nullptr);
    }

    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    Preferences& prefs() { return Preferences::instance(); }
    // Gives the raw bytes, so one comparison covers every key, including those that a test does
    // not name.
    QByteArray prefsFile() const {
        QFile f(prefsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The session of a cashier of company 3, working in branch 13.
    void previousSession() {
        prefs().setString(keys::token, QStringLiteral("previous"));
        prefs().setBool(keys::isLoggedIn, true);
        prefs().setInt(keys::companyId, 3);
        prefs().setInt(keys::userId, 11);
        prefs().setString(keys::userEmail, QStringLiteral("caisse@ancienne.cd"));
        // Goes through AuthService instead of writing keys, so the branch entries are stored the
        // way the service itself stores them.
        AuthService::instance().setCurrentSuccursale(13, QStringLiteral("Limete"), 6);
    }

    ServiceResult registerWith(const FakeReply& reply) {
        server.reply(QStringLiteral("POST"), QStringLiteral("register.php"), reply);
        // A new RegistrationService is built for each call, so nothing carries over between cases
        // except the shared session under test.
        return runTask(RegistrationService(server.endpointsUrl()).registerAccount(request()));
    }

    QTemporaryDir dir;
    FakeServer server;
    LogCapture logs;
};

// A reply that cannot open the registrant's session is refused before anything is written:
// the previous company's session stays whole and no one is told they are signed in.
TEST_F(RegistrationServiceTest, AReplyWithoutAReadableRegistrantStoresNothing) {
    // Each row says success and carries a token, so only the registrant can be at fault: the id
    // "5" is text, 0 is no valid company, and a missing, null or non-object user gives no company
    // at all.
    const struct {
        const char* name;
        Json reply;
    } cases[] = {
        {"company id as text", {{"success", true}, {"token", "t"}, {"user", registrant("5")}}},
        {"company id zero", {{"success", true}, {"token", "t"}, {"user", registrant(0)}}},
        {"no company id", {{"success", true}, {"token", "t"}, {"user", registrant(nullptr)}}},
        {"no user", {{"success", true}, {"token", "t"}}},
        {"null user", {{"success", true}, {"token", "t"}, {"user", nullptr}}},
        {"user not an object", {{"success", true}, {"token", "t"}, {"user", "21"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes before planting the old session, so each case starts from the same store;
        // the snapshot must follow both.
        prefs().clear();
        previousSession();
        const QByteArray before = prefsFile();

        const ServiceResult r = registerWith(FakeReply::json(c.reply));

        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, QStringLiteral("Réponse serveur invalide"));
        // Also catches a partial write, such as the new token stored before the user was examined.
        EXPECT_EQ(prefsFile(), before);
    }
}

TEST_F(RegistrationServiceTest, TheRegistrantsSessionReplacesThePreviousOne) {
    const struct {
        const char* name;
        int64_t company;
    } cases[] = {
        {"another company", 5},
        // Another user of the same company must not inherit the branch chosen by the first.
        {"the same company", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().clear();
        previousSession();

        // In the second case company 3 registers over company 3: the company id stays the same
        // while the user goes from 11 to 21. Comparing companies alone would keep branch 13, so
        // the branch keys are expected to be gone in both cases.
        const ServiceResult r = registerWith(FakeReply::json({{"success", true}, {"token", "neuf"}, {"user", registrant(c.company)}}));

        ASSERT_TRUE(r.success) << r.message.toStdString();
        EXPECT_EQ(r.message, QStringLiteral("Compte créé avec succès"));
        EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("neuf"));
        EXPECT_EQ(prefs().getInt(keys::companyId), c.company);
        EXPECT_EQ(prefs().getInt(keys::userId), 21);
        EXPECT_EQ(prefs().getString(keys::userEmail), kEmail);
        // The stored text is checked with verify, not compared with the password. value_or avoids
        // reading an empty optional if the key is missing.
        EXPECT_TRUE(PasswordVerifier::verify(prefs().getString(keys::userPassword).value_or(QString()), QStringLiteral("secret1")));
        for (const QString& key : {keys::currentSuccursaleId, keys::currentSuccursaleNom, keys::currentSecteurId})
            EXPECT_FALSE(prefs().contains(key)) << key.toStdString();
        // The log capture spans both cases, but the line ends in the company id, 5 or 3, so each
        // case looks for its own.
        EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Inscription réussie - company_id: %1").arg(c.company)));
    }
}

// The posted password never goes to another host, and the failure stores nothing.
TEST_F(RegistrationServiceTest, ARedirectToAnotherServerIsAFailure) {
    // Both servers run on this machine and differ by port, so a check of the host name alone would
    // let the redirect through.
    FakeServer other;
    other.reply(QStringLiteral(""), QStringLiteral("register.php"),
                FakeReply::json({{"success", true}, {"token", "x"}, {"user", registrant(9)}}));
    previousSession();
    const QByteArray before = prefsFile();
    // 307 asks the client to repeat the same method and body, so following it would post the
    // password again to the second server.
    FakeReply redirect = FakeReply::empty(307);
    redirect.headers = {{"Location", (other.endpointsUrl() + QStringLiteral("register.php")).toUtf8()}};

    const ServiceResult r = registerWith(redirect);

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Impossible de contacter le serveur: redirection vers un autre serveur refusée "
                                        "(127.0.0.1:%1)")
                             .arg(server.port()));
    // The decisive check: the message could be right even if the request had already gone out.
    EXPECT_EQ(other.count(), 0);
    EXPECT_EQ(prefsFile(), before);
}

} // namespace
