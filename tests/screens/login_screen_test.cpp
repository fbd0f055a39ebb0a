/*
 * Drives the login screen the way a user would and checks what follows: messages, navigation,
 * snack bars, stored preferences, requests sent and synchronisation checks. The tests share one
 * pattern: script the fake server or fill the preferences, open the route, act on the widgets,
 * then wait for the asynchronous result before asserting. Set-up has to come before the route is
 * opened, because the screen reacts to stored sessions and to the server's state as soon as it
 * appears. Two parameterised fixtures run the same steps with different server replies or dialog
 * answers.
 */
#include "core/preferences.h"
#include "screens/session/login_screen.h"
#include "screens/session/register_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/password_verifier.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_connectivity_badge.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

namespace keys = session_keys;

// Builds the reply body of an accepted sign-in. The token given here is the one a test can later
// expect in the preferences under keys::token.
Json acceptance(const char* token, const Json& user) { return Json{{"success", true}, {"token", token}, {"user", user}}; }

class LoginScreenTest : public ScreenTest {
protected:
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. If another page is
    // on top, the cast gives null, the failure is recorded and the caller still receives the null
    // pointer, so a test whose route redirects must call openRoute itself.
    LoginScreen* openLogin() {
        openRoute(QStringLiteral("/login"));
        auto* screen = qobject_cast<LoginScreen*>(navigator()->currentPage());
        EXPECT_TRUE(screen);
        return screen;
    }
    void fill(LoginScreen* s, const QString& email, const QString& password) {
        typeText(s->emailField(), email);
        typeText(s->passwordField(), password);
    }
    // Waits for the badge's first probe, so that later pings belong to the sign-in alone.
    void waitForBadge(LoginScreen* s) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(waitUntil([&] { return s->header()->badge()->status().has_value(); }));
    }
    // Compares the whole route stack, so a dashboard opened on top of a login page that is still
    // there does not count.
    bool onDashboard() const { return navigator()->routeNames() == QStringList{QStringLiteral("/dashboard")}; }
};

TEST_F(LoginScreenTest, EmptyFieldsShowTheirMessagesAndSendNothing) {
    LoginScreen* s = openLogin();
    click(s->loginButton());
    // Gives a wrongly sent request time to reach the server; a count of zero taken right after the
    // click would prove little.
    QTest::qWait(50);

    EXPECT_EQ(s->emailField()->errorText(), QStringLiteral("Veuillez entrer votre email"));
    EXPECT_EQ(s->passwordField()->errorText(), QStringLiteral("Veuillez entrer votre mot de passe"));
    // The field reporting an error is not enough: the text must also be present in a label of the
    // screen.
    EXPECT_TRUE(findLabel(s, QStringLiteral("Veuillez entrer votre email")));
    EXPECT_EQ(server().count(QStringLiteral("login.php")), 0);
    EXPECT_FALSE(s->isBusy());

    // Blanks alone pass the form and are trimmed away before the request.
    typeText(s->emailField(), QStringLiteral("   "));
    // The three blanks clear the email error, while the empty password still stops the form.
    click(s->loginButton());
    EXPECT_TRUE(s->emailField()->errorText().isEmpty());
    EXPECT_EQ(s->passwordField()->errorText(), QStringLiteral("Veuillez entrer votre mot de passe"));
}

TEST_F(LoginScreenTest, OnlineSignInSendsTrimmedCredentialsAndOpensTheHomeScreen) {
    server().reply(QStringLiteral("POST"), QStringLiteral("login.php"),
                   FakeReply::json(acceptance("tok-1", userJson(7, 5, 12))));
    LoginScreen* s = openLogin();
    // Both values carry outer blanks to prove the trimming, and the accented letter, two bytes in
    // UTF-8, proves that the password survives encoding: " Crème7! " must arrive as "Crème7!".
    fill(s, QStringLiteral("  a@b.cd  "), QStringLiteral(" Crème7! "));
    click(s->loginButton());

    ASSERT_TRUE(waitUntil([&] { return onDashboard(); }));
    const auto sent = server().last(QStringLiteral("login.php"));
    ASSERT_TRUE(sent && sent->json);
    EXPECT_EQ(sent->json->value("email", ""), "a@b.cd");
    EXPECT_EQ(sent->json->value("password", ""), "Crème7!");

    // Looked up on the window, since the login page has left the route stack by now.
    SnackBar* bar = SnackBar::current(window());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("✅ Connexion réussie"));
    EXPECT_EQ(bar->kind(), SnackBarKind::Success);
    EXPECT_EQ(bar->duration(), 2000ms);
    // Leaves time for a second check to show up, so that the count below means exactly one.
    QTest::qWait(100);
    EXPECT_EQ(sync->checks, 1);
    EXPECT_EQ(prefs().getString(keys::token), QStringLiteral("tok-1"));
}

TEST_F(LoginScreenTest, RefusedSignInStaysWithTheServersMessage) {
    server().reply(QStringLiteral("POST"), QStringLiteral("login.php"),
                   FakeReply::json({{"success", false}, {"message", "Compte suspendu"}}));
    LoginScreen* s = openLogin();
    fill(s, QStringLiteral("a@b.cd"), QStringLiteral("secret1"));
    click(s->loginButton());

    // The bar is awaited first because the refusal arrives asynchronously; last() needs a
    // non-empty list.
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Compte suspendu"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    // Awaited rather than read at once, as the busy state may end slightly after the message
    // appears.
    EXPECT_TRUE(waitUntil([&] { return !s->isBusy(); }));
    EXPECT_EQ(sync->checks, 0);
}

// Offline with no stored account: the dialog when the server is still away at the re-check,
// a red message with the same text when it came back meanwhile.
struct OfflineCase {
    // Becomes the last part of the test's name, so it must be unique and made of characters gtest
    // accepts there.
    const char* name;
    // Selects the third ping reply: success when true, 503 when false.
    bool backBeforeRecheck;
};

class LoginOfflineTest : public LoginScreenTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(LoginOfflineTest, NoStoredAccount) {
    const QString text = QStringLiteral("Mode hors ligne. Veuillez vous connecter une première fois avec internet.");
    // Must precede openLogin, so that the badge's first probe already finds the server away.
    serverAway();
    LoginScreen* s = openLogin();
    // Without this wait the badge could take the first scripted 503. In the BackOnline case the
    // replies are 503, 503, success: the sign-in's second probe would then get the success meant
    // for the re-check.
    waitForBadge(s);
    // The sign-in's two probes fail; the re-check gets the last reply.
    server().replySequence(QStringLiteral("GET"), QStringLiteral("ping.php"),
                           {FakeReply::empty(503), FakeReply::empty(503),
                            GetParam().backBeforeRecheck ? FakeReply::json({{"success", true}}) : FakeReply::empty(503)});
    fill(s, QStringLiteral("a@b.cd"), QStringLiteral("secret1"));
    click(s->loginButton());

    if (GetParam().backBeforeRecheck) {
        ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
        EXPECT_EQ(SnackBar::recent().last().text, text);
        EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
        EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    } else {
        KesoruDialog* dialog = waitForDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->content().title, QStringLiteral("📱 Pas de connexion internet"));
        EXPECT_EQ(dialog->content().text, text);
        ASSERT_EQ(dialog->buttons().size(), 1);
        EXPECT_EQ(dialog->buttons().first()->text(), QStringLiteral("OK"));
        // Only its button closes it.
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog->isVisible());
        // The sign-in stays in progress for as long as the dialog waits for its answer; the busy
        // state is expected to end only after OK.
        EXPECT_TRUE(s->isBusy());
        dialog->clickButton(QStringLiteral("OK"));
        EXPECT_TRUE(waitUntil([&] { return KesoruDialog::openDialogs().isEmpty(); }));
        // The two outcomes exclude each other: a dialog comes without a snack bar, and the other
        // branch checks the reverse.
        EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
    EXPECT_TRUE(waitUntil([&] { return !s->isBusy(); }));
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    // Holds in both cases: a server that came back for the re-check does not cause the credentials
    // to be sent.
    EXPECT_EQ(server().count(QStringLiteral("login.php")), 0);
    EXPECT_EQ(sync->checks, 0);
}

INSTANTIATE_TEST_SUITE_P(Login, LoginOfflineTest,
                         ::testing::Values(OfflineCase{"StillOffline", false}, OfflineCase{"BackOnline", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginScreenTest, OfflineSignInWithTheStoredAccountOpensTheHomeScreenWithoutSynchronising) {
    storeSession(5, userJson(7, 5, 12));
    // Keeps the stored account but closes the session; with the session open, the route would go
    // straight to the dashboard.
    prefs().setBool(keys::isLoggedIn, false);
    prefs().setString(keys::userEmail, QStringLiteral("a@b.cd"));
    // The preference holds what PasswordVerifier makes of the password, not the typed text. The
    // sign-in below types "secret1 " with a trailing blank and must still match, so trimming
    // applies offline too.
    prefs().setString(keys::userPassword, PasswordVerifier::make(QStringLiteral("secret1")));
    serverAway();
    LoginScreen* s = openLogin();
    fill(s, QStringLiteral("a@b.cd"), QStringLiteral("secret1 "));
    click(s->loginButton());

    ASSERT_TRUE(waitUntil([&] { return onDashboard(); }));
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("📱 Mode hors ligne - Connecté"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    EXPECT_EQ(SnackBar::recent().last().duration, 2000ms);
    QTest::qWait(50);
    EXPECT_EQ(sync->checks, 0);
}

TEST_F(LoginScreenTest, TheButtonDoesNothingWhileASignInRuns) {
    // The 600 ms delay keeps the first sign-in running while the repeated attempts below are made.
    server().reply(QStringLiteral("POST"), QStringLiteral("login.php"),
                   FakeReply::json(acceptance("tok-1", userJson(7, 5, 12))).after(600ms));
    LoginScreen* s = openLogin();
    fill(s, QStringLiteral("a@b.cd"), QStringLiteral("secret1"));
    click(s->loginButton());
    ASSERT_TRUE(s->isBusy());
    EXPECT_TRUE(s->loginButton()->isBusy());
    // Three ways to start again are tried: a simulated click, Return in the password field, and
    // click() called directly on the button. Together with the first click they must produce one
    // request.
    click(s->loginButton());
    QTest::keyClick(s->passwordField()->editor(), Qt::Key_Return);
    s->loginButton()->click();

    ASSERT_TRUE(waitUntil([&] { return onDashboard(); }));
    QTest::qWait(100);
    EXPECT_EQ(server().count(QStringLiteral("login.php")), 1);
    EXPECT_EQ(sync->checks, 1);
}

TEST_F(LoginScreenTest, AnOpenSessionGoesStraightToTheHomeScreen) {
    storeSession(5, userJson(7, 5, 12));
    // Opens the route directly, because openLogin expects the login page to stay on top.
    openRoute(QStringLiteral("/login"));
    ASSERT_TRUE(waitUntil([&] { return onDashboard(); }));
    QTest::qWait(50);
    EXPECT_EQ(sync->checks, 0);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(server().count(QStringLiteral("login.php")), 0);
}

TEST_F(LoginScreenTest, ThePasswordEyeShowsAndHidesTheText) {
    LoginScreen* s = openLogin();
    QLineEdit* edit = s->passwordField()->lineEdit();
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    click(s->passwordToggle());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(s->isPasswordHidden());
    click(s->passwordToggle());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST_F(LoginScreenTest, TheLinkOpensRegistrationOnTopOfTheLogin) {
    LoginScreen* s = openLogin();
    EXPECT_EQ(s->emailField()->fillColor(), QColor(Qt::white)); // the login form passes white
    click(s->registerLink());
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(navigator()->routeNames(), (QStringList{QStringLiteral("/login"), QStringLiteral("/register")}));
    EXPECT_TRUE(qobject_cast<RegisterScreen*>(navigator()->currentPage()));
}

// "Effacer" empties the whole store and leaves the database file as it was; "Annuler" keeps it all.
struct ClearCase {
    const char* name;
    // Label of the dialog button to press, as UTF-8 text.
    const char* answer;
    bool cleared;
};

class LoginClearDataTest : public LoginScreenTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(LoginClearDataTest, ConfirmedOrNot) {
    // Fills the store with session data and unrelated keys of several value types, so that an
    // emptied store proves more than a closed session.
    storeSession(5, userJson(7, 5, 12));
    prefs().setBool(keys::isLoggedIn, false); // stay on the login screen
    // Set to the opposite of the default, so that reading true after the clearing shows that the
    // key is gone.
    prefs().setBool(kDashboardDarkModeKey, false);
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("00:11:22:33:44:55"));
    prefs().setStringList(keys::offlineAccounts, {QStringLiteral("{}")});
    prefs().setInt(keys::currentSuccursaleId, 12);
    // Taken before the screen opens; for "Annuler" the key list must come back identical.
    const QStringList before = prefs().keys();

    // The database file, opened and written as the application would.
    DatabaseService::instance().database().exec("CREATE TABLE IF NOT EXISTS t_probe (x INTEGER)");
    const QString dbPath = DatabaseService::instance().path();
    QFile db(dbPath);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    const QByteArray dbBytes = db.readAll();
    // Closed so that the second open below succeeds and reads again from the start of the file.
    db.close();

    LoginScreen* s = openLogin();
    click(s->clearDataButton());
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Effacer les données locales ?"));
    EXPECT_EQ(dialog->content().text,
              QStringLiteral("Cela supprime la session et les données hors ligne enregistrées sur cet appareil. "
                             "Vous devrez vous reconnecter avec internet."));
    // Asserted because an unmatched label would leave the dialog unanswered and make the later
    // checks meaningless.
    ASSERT_TRUE(dialog->clickButton(QString::fromUtf8(GetParam().answer)));
    QTest::qWait(50);

    if (GetParam().cleared) {
        EXPECT_TRUE(prefs().keys().isEmpty());
        EXPECT_TRUE(kesoruDarkModeFromPreferences()) << "dark mode back to its default";
        ASSERT_FALSE(SnackBar::recent().isEmpty());
        EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Données effacées, redémarrez l'app"));
        EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
        EXPECT_EQ(SnackBar::recent().last().duration, 4000ms);
        // Gone from the file too, not only from memory.
        Preferences reread(dir.filePath(QStringLiteral("preferences.json")));
        EXPECT_TRUE(reread.keys().isEmpty());
    } else {
        EXPECT_EQ(prefs().keys(), before);
        EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/login")});
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), dbBytes);
}

INSTANTIATE_TEST_SUITE_P(Login, LoginClearDataTest,
                         ::testing::Values(ClearCase{"Effacer", "Effacer", true}, ClearCase{"Annuler", "Annuler", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
