/*
 * Drives the registration form and the service behind it against a fake server. The screen tests
 * open the form, fill it with valid values, alter what the case is about and submit, then look at
 * the field errors, the request sent, the snack bar, the route and the stored preferences. The
 * service tests skip the screen and call registerAccount directly, to pin down its failure
 * messages and what it writes to the session. The server's reply has to be arranged before the
 * form is submitted or the service called.
 */
#include "core/preferences.h"
#include "screens/session/register_screen.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/password_verifier.h"
#include "services/registration_service.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

namespace keys = session_keys;

// Builds the server's reply to a successful registration. With nullopt the "token" key is left out
// altogether rather than set to null, which is what leads the service to make a temporary token.
Json registered(const Json& user, std::optional<const char*> token = "tok-new") {
    Json r = Json{{"success", true}, {"message", "Bienvenue"}};
    if (token) r["token"] = *token;
    r["user"] = user;
    return r;
}

class RegisterScreenTest : public ScreenTest {
protected:
    RegisterScreen* openRegister() {
        open(new RegisterScreen, QStringLiteral("/register"));
        // The page is read back from the navigator instead of being kept from the `new` above, so
        // the result is null if another kind of page is on top.
        return qobject_cast<RegisterScreen*>(navigator()->currentPage());
    }
    // The common starting point: each test changes just the fields it is about. The accents and
    // the ampersand let the body test show that such text reaches the server unchanged.
    void fillValid(RegisterScreen* s) {
        typeText(s->firstNameField(), QStringLiteral("Émile"));
        typeText(s->lastNameField(), QStringLiteral("Kabasele"));
        typeText(s->companyField(), QStringLiteral("Boulangerie Crème & Fils"));
        typeText(s->emailField(), QStringLiteral("emile@creme.cd"));
        typeText(s->phoneField(), QStringLiteral("+243 810 000 000"));
        typeText(s->passwordField(), QStringLiteral("secret1"));
        typeText(s->confirmationField(), QStringLiteral("secret1"));
    }
    // The field is emptied first so that the typed text stands alone instead of joining what
    // fillValid left. An empty text simply leaves the field empty, as the EmptyCompany case needs.
    void replace(KesoruTextField* f, const QString& text) {
        f->setText(QString());
        typeText(f, text);
    }
};

// One field made invalid in an otherwise valid form: its message shows and nothing is sent.
struct InvalidCase {
    const char* name;
    // A function rather than a pointer, because the cases are built when the tests are registered,
    // before a screen exists.
    std::function<KesoruTextField*(RegisterScreen*)> field;
    const char* value;
    std::function<KesoruTextField*(RegisterScreen*)> shows; // the field whose message shows
    const char* message;
};

class RegisterValidationTest : public RegisterScreenTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(RegisterValidationTest, RefusesTheForm) {
    const InvalidCase& c = GetParam();
    RegisterScreen* s = openRegister();
    fillValid(s);
    replace(c.field(s), QString::fromUtf8(c.value));
    click(s->submitButton());
    // Gives the event loop time to send a request, should the form wrongly let one through;
    // otherwise the count of zero below would prove little.
    QTest::qWait(50);

    EXPECT_EQ(c.shows(s)->errorText(), QString::fromUtf8(c.message));
    EXPECT_EQ(server().count(QStringLiteral("register.php")), 0);
    EXPECT_FALSE(s->isBusy());
}

// Picks out a field of whichever screen it is given. The cases use these both for the field to
// spoil and for the field whose message is expected.
const auto password = [](RegisterScreen* s) { return s->passwordField(); };
const auto confirmation = [](RegisterScreen* s) { return s->confirmationField(); };
const auto email = [](RegisterScreen* s) { return s->emailField(); };
const auto company = [](RegisterScreen* s) { return s->companyField(); };

// Each value breaks a single rule. "  12345  " is nine characters long but five once trimmed, so
// it fails the minimum of six. "secret2" is long enough and differs from "secret1" in its last
// character, so only the comparison can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Register, RegisterValidationTest,
    ::testing::Values(InvalidCase{"FiveCharacters", password, "12345", password, "Minimum 6 caractères"},
                      // Counted once trimmed, as it is sent and verified.
                      InvalidCase{"FiveCharactersInBlanks", password, "  12345  ", password, "Minimum 6 caractères"},
                      InvalidCase{"ConfirmationOneCharacterOff", confirmation, "secret2", confirmation,
                                  "Les mots de passe ne correspondent pas"},
                      InvalidCase{"EmailWithoutAt", email, "emile.creme.cd", email, "Email invalide"},
                      InvalidCase{"EmptyCompany", company, "", company, "Champ requis"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepting side of the limits: six characters pass where five are refused above, and "x@y"
// passes although it has no dot. A request reaching the server is the proof that the form let them
// through.
TEST_F(RegisterScreenTest, SixCharactersAndAnyTextWithAtPass) {
    server().reply(QStringLiteral("POST"), QStringLiteral("register.php"), FakeReply::json(registered(userJson(3, 8, {}))));
    RegisterScreen* s = openRegister();
    fillValid(s);
    replace(s->emailField(), QStringLiteral("x@y"));
    replace(s->passwordField(), QStringLiteral("123456"));
    replace(s->confirmationField(), QStringLiteral("123456"));
    click(s->submitButton());
    EXPECT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("register.php")));
}

// The body, key by key in the request's order, for the defaults and for a chosen sector and currency.
struct BodyCase {
    const char* name;
    const char* sector; // null: left as it is
    // Position in the currency box, counted from 0, whereas the id sent starts at 1 for the first
    // entry: index 0 is expected to send 1, and index 1 to send 2.
    int currencyIndex;
    const char* expectedSector;
    int expectedCurrency;
};

class RegisterBodyTest : public RegisterScreenTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RegisterBodyTest, SentAsTypedAndSignedIn) {
    const BodyCase& c = GetParam();
    server().reply(QStringLiteral("POST"), QStringLiteral("register.php"), FakeReply::json(registered(userJson(3, 8, {}))));
    RegisterScreen* s = openRegister();
    fillValid(s);
    // The blanks are put in the password alone; the confirmation stays "secret1". The form is
    // accepted only if the two are compared once trimmed, and the body below must hold the trimmed
    // text.
    replace(s->passwordField(), QStringLiteral(" secret1 "));
    if (c.sector) click(s->sectorCard(QString::fromUtf8(c.sector)));
    s->currencyBox()->setCurrentIndex(c.currencyIndex);
    click(s->submitButton());

    // The route list must be the dashboard alone, which also shows that the registration page is
    // no longer beneath it. The checks on the request and the preferences rely on this wait.
    ASSERT_TRUE(waitUntil([&] { return navigator()->routeNames() == QStringList{QStringLiteral("/dashboard")}; }));
    const auto sent = server().last(QStringLiteral("register.php"));
    ASSERT_TRUE(sent && sent->json);
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_TRUE(sent->query.isEmpty());
    // Walks the keys in the order they were parsed. This needs a Json type that keeps insertion
    // order; one that sorts its keys would put "address" first.
    QStringList order;
    for (auto it = sent->json->begin(); it != sent->json->end(); ++it) order << QString::fromStdString(it.key());
    EXPECT_EQ(order, (QStringList{"company_name", "first_name", "last_name", "email", "phone", "address", "business_type",
                                  "currency_id", "password"}));
    const Json& body = *sent->json;
    EXPECT_EQ(body["company_name"], "Boulangerie Crème & Fils");
    EXPECT_EQ(body["first_name"], "Émile");
    EXPECT_EQ(body["address"], "");
    EXPECT_EQ(body["business_type"], c.expectedSector);
    // Checked apart from the value because a JSON 1.0 compares equal to 1; the id has to go out as
    // a whole number.
    EXPECT_TRUE(body["currency_id"].is_number_integer());
    EXPECT_EQ(body["currency_id"], c.expectedCurrency);
    EXPECT_EQ(body["password"], "secret1");

    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("✅ Compte créé avec succès !"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
    EXPECT_EQ(SnackBar::recent().last().duration, 4000ms);

    // The same token is stored under two keys, and both are checked.
    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("tok-new"));
    EXPECT_EQ(prefs().getString(keys::serverToken), QStringLiteral("tok-new"));
    EXPECT_EQ(prefs().getBool(keys::isLoggedIn), true);
    EXPECT_EQ(prefs().getInt(keys::companyId), 8);
    EXPECT_EQ(prefs().getString(keys::userEmail), QStringLiteral("emile@creme.cd"));
    // A missing entry becomes an empty string, so the test fails on the verification below instead
    // of on reading an empty optional.
    const QString verifier = prefs().getString(keys::userPassword).value_or(QString());
    EXPECT_TRUE(PasswordVerifier::verify(verifier, QStringLiteral("secret1"))) << "the trimmed password signs in offline";
    // What is stored must allow checking the password without containing it in clear.
    EXPECT_FALSE(verifier.contains(QLatin1String("secret1")));
    EXPECT_TRUE(AuthService::instance().isLoggedIn());
}

// The first case touches neither the sector nor the first currency, so it fixes the form's
// defaults: "supermarket" and 1. The second chooses both.
INSTANTIATE_TEST_SUITE_P(Register, RegisterBodyTest,
                         ::testing::Values(BodyCase{"Defaults", nullptr, 0, "supermarket", 1},
                                           BodyCase{"SchoolInFrancs", "ecole", 1, "ecole", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal by the server, as opposed to one by the form: the request is answered, the message
// appears in an error snack bar, and the user stays on the page with the typed text.
TEST_F(RegisterScreenTest, AFailureShowsTheMessageAndKeepsTheForm) {
    server().reply(QStringLiteral("POST"), QStringLiteral("register.php"),
                   FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}));
    RegisterScreen* s = openRegister();
    fillValid(s);
    click(s->submitButton());

    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("❌ Email déjà utilisé"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    // Waited for on its own, since the snack bar may appear before the screen stops being busy.
    EXPECT_TRUE(waitUntil([&] { return !s->isBusy(); }));
    EXPECT_EQ(s->companyField()->text(), QStringLiteral("Boulangerie Crème & Fils"));
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/register")});
}

TEST_F(RegisterScreenTest, OfflineTheFormSaysSoAndTheButtonComesBackWithThePing) {
    // Set before the screen opens, so that the loss and the return of the connection are both
    // noticed within the waits below.
    ConnectivityService::setTimings({1000ms, 150ms, 20ms});
    serverAway();
    RegisterScreen* s = openRegister();
    ASSERT_TRUE(waitUntil([&] { return s->offlineNotice()->isVisible(); }));
    EXPECT_TRUE(findLabel(s, QStringLiteral("Une connexion internet est nécessaire pour créer une entreprise.")));
    EXPECT_FALSE(s->submitButton()->hasAction());
    EXPECT_FALSE(s->submitButton()->isEnabled());
    // With a valid form, validation cannot be what holds the request back; only the missing
    // connection can.
    fillValid(s);
    click(s->submitButton());
    QTest::qWait(50);
    EXPECT_EQ(server().count(QStringLiteral("register.php")), 0);

    serverBack();
    ASSERT_TRUE(waitUntil([&] { return s->submitButton()->isEnabled(); }));
    EXPECT_TRUE(s->submitButton()->hasAction());
    EXPECT_FALSE(s->offlineNotice()->isVisible());
}

// A single route in the list means that the login took the place of the registration page instead
// of being pushed over it.
TEST_F(RegisterScreenTest, TheLoginLinkReplacesRegistrationWithALogin) {
    RegisterScreen* s = openRegister();
    click(s->loginLink());
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/login")});
}

// ---- the server call ----------------------------------------------------------------------

RegisterRequest request() {
    RegisterRequest r;
    r.companyName = QStringLiteral("Kesoru SARL");
    r.firstName = QStringLiteral("Ana");
    r.lastName = QStringLiteral("Mbuyi");
    r.email = QStringLiteral("ana@kesoru.cd");
    r.phone = QStringLiteral("+243");
    r.businessType = QStringLiteral("supermarket");
    r.currencyId = 1;
    r.password = QStringLiteral("secret1");
    return r;
}

struct FailureCase {
    const char* name;
    // Runs inside the test body, once the fixture's server exists. The lambdas stand outside the
    // class, so they can use just the public members of ScreenTest.
    std::function<void(ScreenTest&)> arrange;
    const char* message;
};

class RegistrationFailureTest : public RegisterScreenTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegistrationFailureTest, StoresNothing) {
    GetParam().arrange(*this);
    // Read after `arrange`, so a key the arrangement itself might add is not counted as written by
    // the registration.
    const QStringList before = prefs().keys();
    // The service is a temporary that lives until the end of this statement; runTask returns the
    // finished result, so the task is over before the service is destroyed.
    const ServiceResult r = runTask(RegistrationService(server().endpointsUrl()).registerAccount(request()));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QString::fromUtf8(GetParam().message));
    EXPECT_EQ(prefs().keys(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Register, RegistrationFailureTest,
    ::testing::Values(
        FailureCase{"Offline", [](ScreenTest& t) { t.serverAway(); }, "Mode hors ligne : impossible de créer un compte."},
        FailureCase{"ServerError",
                    [](ScreenTest& t) {
                        // The body claims success on purpose: the status 500 must win over it.
                        t.server().reply("POST", "register.php", FakeReply::json({{"success", true}}, 500));
                    },
                    "Erreur serveur (500)"},
        FailureCase{"RefusedWithMessage",
                    [](ScreenTest& t) {
                        t.server().reply("POST", "register.php",
                                         FakeReply::json({{"success", false}, {"message", "Entreprise existante"}}));
                    },
                    "Entreprise existante"},
        FailureCase{"RefusedWithoutMessage",
                    [](ScreenTest& t) { t.server().reply("POST", "register.php", FakeReply::json({{"success", false}})); },
                    "Erreur lors de l'inscription"},
        FailureCase{"NotJson",
                    [](ScreenTest& t) {
                        // A reply that cannot be parsed gives a message in two parts, the general
                        // contact failure followed by its cause.
                        t.server().reply("POST", "register.php", FakeReply::text("<html>oops</html>", "text/html"));
                    },
                    "Impossible de contacter le serveur: Réponse serveur invalide"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterScreenTest, AReplyWithoutTokenOpensATemporarySession) {
    // With the clock held still, the token computed by the service and the one computed in the
    // check come from the same instant.
    FixedClock clock(*DateTime::parse(QStringLiteral("2026-03-01T10:00:00.000")));
    server().reply("POST", "register.php", FakeReply::json(registered(userJson(3, 8, {}), std::nullopt)));
    const ServiceResult r = runTask(RegistrationService(server().endpointsUrl()).registerAccount(request()));
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("Bienvenue"));
    // The number is the clock in whole milliseconds: a reading of 1,500,000 microseconds would
    // give "temp_1500".
    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("temp_%1").arg(Clock::nowMicroseconds() / 1000));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ Token sauvegardé (longueur: ")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Inscription réussie - company_id: 8")));
    // Goes over each logged line, since the request carries the password in clear and none of it
    // may end up in the log.
    for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(QLatin1String("secret1")));
}

// A second company on the same workstation drops the former company's branch; the same one keeps it.
TEST_F(RegisterScreenTest, AnotherCompanyClearsTheStoredCurrentBranch) {
    // Company 3 is the one already stored. Registering 8 must remove the three current-branch
    // keys, while registering 3 again must leave them.
    for (const int64_t newCompany : {8, 3}) {
        // Starts each turn from empty preferences, so the second does not inherit what the first
        // stored. It has to come before the two lines that set up the former company.
        prefs().clear();
        prefs().setInt(keys::companyId, 3);
        AuthService::instance().setCurrentSuccursale(40, QStringLiteral("Limete"), 6);
        server().reply("POST", "register.php", FakeReply::json(registered(userJson(9, newCompany, 41))));
        const ServiceResult r = runTask(RegistrationService(server().endpointsUrl()).registerAccount(request()));
        ASSERT_TRUE(r.success);
        EXPECT_EQ(prefs().getInt(keys::companyId), newCompany);
        // Compares two booleans: for 8 the key must be absent, for 3 it must be present. The
        // streamed company id tells which turn failed.
        EXPECT_EQ(prefs().contains(keys::currentSuccursaleId), newCompany == 3) << newCompany;
        EXPECT_EQ(prefs().contains(keys::currentSuccursaleNom), newCompany == 3) << newCompany;
        EXPECT_EQ(prefs().contains(keys::currentSecteurId), newCompany == 3) << newCompany;
        // The user's own branch comes from the reply, 41, and is stored in both turns. It is
        // separate from the current branch, 40, set above.
        EXPECT_EQ(prefs().getInt(keys::succursaleId), 41);
    }
}

} // namespace
