/*
 * Drives the company settings page through its real widgets against a fake server, and checks what
 * it shows, the exact form body it posts and the snack bar message that follows. A test registers
 * the reply to the load first, then opens the page, so that the first request already finds its
 * answer. An accepted save, reset or restore makes the page load again, while a refusal or an
 * export does not, so the number of loads seen by the server is part of what is checked. The
 * stored session, the preferences, the recent snack bar messages and the static file chooser live
 * outside the page, so tests set, clear or reset them around it.
 */
#include "core/preferences.h"
#include "screens/administration/company_settings_screen.h"
#include "services/auth_service.h"
#include "services/company_settings_service.h"
#include "services/database/database_service.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/server_pages.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Loads and changes share this one address and differ only by method, GET or POST. That is why the
// helpers below have to separate the recorded requests by method.
const QString kEndpoint = QStringLiteral("company_settings.php");

// A complete, valid load reply that tests copy and then edit. Its values are uneven on purpose of
// coverage: the rate is a number while the percentage is the string "15.00", and backup 13 has
// neither label nor username, which exercises the substitutes shown in the backup list. `admin`
// changes the flag alone; the branches and backups are in the reply either way.
Json settingsReply(bool admin = true) {
    return {{"success", true},
            {"is_admin", admin},
            {"data",
             {{"id", 5},
              {"created_at", "2025-01-10 08:30:00"},
              {"company_name", "Kesoru SARL"},
              {"email", "contact@kesoru.cd"},
              {"phone", "+243 810 000 000"},
              {"address", "12 av. du Commerce, Gombe"},
              {"tax_number", "A1234567"},
              {"website", "kesoru.cd"},
              {"rccm", "CD/KIN/RCCM/22-B-0101"},
              {"id_nat", "01-83-N12345"},
              {"business_type", "supermarket"},
              {"currency_id", 2},
              {"currency_code", "FC"},
              {"usd_rate", 2800},
              {"pourcentage_cumul_defaut", "15.00"},
              {"invoice_footer", "Merci de votre visite!"},
              {"invoice_prefix", "KS"},
              {"invoice_terms", "Payable à réception"}}},
            {"currencies", Json::array({{{"id", 1}, {"symbol", "$"}, {"code", "USD"}}, {{"id", 2}, {"symbol", "FC"}, {"code", "CDF"}}})},
            {"succursales", Json::array({{{"id", 3}, {"nom", "Limete"}}, {{"id", 4}, {"nom", "Gombe"}}})},
            {"backups", Json::array({{{"id", 12}, {"label", "Avant réinitialisation des ventes"}, {"type", "reset_ventes"},
                                      {"created_at", "2026-12-01 10:00"}, {"username", "admin"}},
                                     {{"id", 13}, {"type", "reset_general"}, {"created_at", "2026-12-02 09:15"}}})}};
}

class CompanySettingsScreenTest : public ScreenTest {
protected:
    // The base set-up runs first, then the service gets its short timeouts. The slowest reply any
    // test here registers is delayed by 400 ms, so 2 s leaves it room; a longer delay in a new
    // test has to stay below that too.
    void SetUp() override {
        ScreenTest::SetUp();
        CompanySettingsService::setTimeouts({2000ms, 2000ms});
    }
    // The chooser and the timeouts are static, so they would carry over into the next test. The
    // chooser matters most: the tests install lambdas that capture their own local variables by
    // reference, and those are gone once the test body returns.
    void TearDown() override {
        CompanySettingsScreen::setFileChooser({});
        CompanySettingsService::resetTimeouts();
        ScreenTest::TearDown();
    }

    // The reply stays in force for later loads until another call replaces it. A test that changes
    // it midway therefore sees the new content only after the next reload.
    void serve(const Json& reply) { server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::json(reply)); }
    void answerPosts(const Json& reply) { server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json(reply)); }

    // Stores the session before opening the route, since the page's requests carry the token kept
    // there. With `waitLoaded` false the page is returned while its first load is still running.
    // The result is null when another page is current; the checks are EXPECT because a function
    // that returns a value cannot use ASSERT.
    CompanySettingsScreen* openScreen(QSize size = QSize(1100, 800), bool waitLoaded = true) {
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")), QStringLiteral("tok-cs-77"));
        openRoute(QStringLiteral("/company_settings"), size);
        auto* s = qobject_cast<CompanySettingsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        if (s && waitLoaded) {
            EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        }
        // Lets pending events such as layout run once more after the load flag has dropped, before
        // a test reads the widgets.
        QTest::qWait(10);
        return s;
    }

    // The recorded changes in the order the server lists them, so `last()` is the latest. The list
    // is built anew on each call: keep a copy of an entry that is needed beyond one expression,
    // and do not call `last()` before a request has arrived.
    QList<RecordedRequest> posts() {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(kEndpoint))
            if (r.method == QLatin1String("POST")) out << r;
        return out;
    }
    // Everything that is not a POST counts as a load. After opening, one accepted save and its
    // reload, the server holds 3 requests of which 1 is a POST, so this gives 2.
    int gets() { return server().count(kEndpoint) - int(posts().size()); }
    // An empty list gives no value, because `last()` must not be called on it.
    static std::optional<SnackBar::Shown> lastSnack() {
        return SnackBar::recent().isEmpty() ? std::nullopt : std::optional(SnackBar::recent().last());
    }
    // Looks at the latest message only, and requires both text and kind. A message left from an
    // earlier step matches at once, so a wait for the same text a second time needs
    // `SnackBar::clearRecent()` before it.
    static bool snackIs(const QString& text, SnackBarKind kind) {
        const auto s = lastSnack();
        return s && s->text == text && s->kind == kind;
    }
    // The line edit of a field of one of the screen's forms.
    static QLineEdit* line(RecordForm* form, const char* key) {
        // Some editors are a line edit and others are a widget that holds one, so the editor
        // itself is tried first and then its children. Null means that there is no editor or no
        // line edit inside it.
        QWidget* editor = form->editor(QString::fromLatin1(key));
        if (auto* e = qobject_cast<QLineEdit*>(editor)) return e;
        return editor ? editor->findChild<QLineEdit*>() : nullptr;
    }
    // The field already holds the loaded value, so it is emptied before the keys are typed. An
    // empty `text` leaves it blank, which the refused rates use.
    static void retype(QLineEdit* edit, const QString& text) {
        edit->clear();
        typeText(edit, text);
    }
    // Finds the first button with that name, or null. Names such as "resetScope" are shared by
    // several buttons; tests that need one of those list them all instead.
    static QPushButton* named(QWidget* root, const char* name) { return root->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Picks an entry of a drop-down with the keyboard, as a user does.
    static void choose(QComboBox* box, int index) {
        // A box with nothing chosen is at -1, so reaching index 1 takes two presses. It only moves
        // down: an index at or above the current one changes nothing, and `index` must be an
        // existing entry, because the loop ends only by reaching it.
        box->setFocus();
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
    }
    // `loads` is the total since the test began, the first load included, so the first reload is
    // 2.
    void waitReloaded(CompanySettingsScreen* s, int loads) {
        // Both conditions are needed. The count alone is reached while the reply is still on its
        // way, and the flag alone is still false before the reload has begun. The equality also
        // fails when the page loads more often than expected.
        ASSERT_TRUE(waitUntil([&] { return gets() == loads && !s->isLoading(); }));
        QTest::qWait(10);
    }
    // The sheet may appear only after the event loop has run, so it is polled for. When none opens
    // in time the result is null, which callers must assert on before using it.
    static RecordFormSheet* waitForm() {
        RecordFormSheet* f = nullptr;
        waitUntil([&] { return (f = RecordFormSheet::openForm()) != nullptr; });
        return f;
    }
    // The sheet's editors are found by object name, "field_" followed by the key, such as
    // "field_password". Null means that the sheet has no such field, which one test uses to check
    // that the confirmation word is not asked.
    static QLineEdit* formLine(RecordFormSheet* f, const char* key) {
        return f->container()->findChild<QLineEdit*>(QStringLiteral("field_") + QString::fromLatin1(key));
    }
    // Writes a branch row straight into the local database, for the page to find the sector when
    // the session does not hold it. The company is fixed at 5, the id that the served settings
    // carry; only the branch id and its sector vary.
    void insertBranch(int64_t id, int64_t secteur) {
        DatabaseService::instance().database().exec(
            "INSERT INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) VALUES (" +
            std::to_string(id) + ", " + std::to_string(secteur) + ", 'B', 'B', 5, 'x', 'x')");
    }
    // Nothing the user saw and nothing logged carries the token in an address, nor `secret`.
    void expectNothingLeaked(const QString& secret) {
        // Covers the messages kept since the last `clearRecent()`, so a test that clears between
        // cases has only the later ones checked here.
        for (const SnackBar::Shown& m : SnackBar::recent()) {
            EXPECT_FALSE(m.text.contains(QStringLiteral("token="))) << m.text.toStdString();
            EXPECT_FALSE(m.text.contains(secret)) << m.text.toStdString();
        }
        EXPECT_FALSE(logs.contains(QStringLiteral("token=")));
        EXPECT_FALSE(logs.contains(secret));
        // The session token is looked for whatever `secret` is; it is the one that openScreen()
        // stores, and the two must be changed together.
        EXPECT_FALSE(logs.contains(QStringLiteral("tok-cs-77")));
    }
};

// ---- load ------------------------------------------------------------------------------------

TEST_F(CompanySettingsScreenTest, AFailedFirstLoadShowsTheSpinnerThenTheRedMessageThenNoData) {
    // The 300 ms delay keeps the page in its loading state long enough for the checks below, and
    // the second argument of openScreen() keeps it from waiting that state out.
    server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::json({{"success", false}}).after(300ms));
    CompanySettingsScreen* s = openScreen(QSize(1100, 800), false);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->pages()->messageShown(), QString()) << "the spinner meanwhile";
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    // This reply has no message, so the snack bar falls back on a general text. The page itself
    // shows a different sentence of its own, offers no retry and builds no card.
    EXPECT_TRUE(snackIs(QStringLiteral("Erreur de chargement"), SnackBarKind::Error));
    EXPECT_EQ(s->pages()->messageShown(), QStringLiteral("Impossible de charger les données"));
    EXPECT_FALSE(s->pages()->retryButton()->isVisible());
    EXPECT_EQ(s->card(QStringLiteral("Informations générales")), nullptr);

    // The server's own message, and a network failure, are shown as they come.
    server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::json({{"success", false}, {"message", "Session expirée"}}));
    s->reload();
    // The wait is on the text and not on the loading flag, which may still be false just after
    // `reload()`. Each of the three failures has a different text, so an older message cannot
    // satisfy it.
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Session expirée"), SnackBarKind::Error); }));
    // A body that is not JSON has no server message to show, so the text comes from the
    // application.
    server().reply(QStringLiteral("GET"), kEndpoint, FakeReply::text("<html>", "text/html"));
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Réponse serveur invalide"), SnackBarKind::Error); }));
    EXPECT_EQ(server().last(kEndpoint)->header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-cs-77"));
}

TEST_F(CompanySettingsScreenTest, TheFieldsShowWhatTheServerKeepsAndItsDefaults) {
    Json reply = settingsReply();
    // The usual reply says 2800 and currency 2. With both keys gone the page has to show 2300 and
    // currency 1, values that cannot come from the reply.
    reply["data"].erase("usd_rate");
    reply["data"].erase("currency_id");
    // An activity that is not among the two built-in entries. The page adds it as a third entry
    // and selects it, so that saving does not silently replace it.
    reply["data"]["business_type"] = "boulangerie";
    serve(reply);
    CompanySettingsScreen* s = openScreen();
    RecordForm* info = s->infoForm();
    ASSERT_TRUE(info);
    EXPECT_EQ(line(info, "company_name")->text(), QStringLiteral("Kesoru SARL"));
    EXPECT_EQ(line(info, "rccm")->text(), QStringLiteral("CD/KIN/RCCM/22-B-0101"));
    EXPECT_EQ(line(s->conversionForm(), "usd_rate")->text(), QStringLiteral("2300"));
    // The suffix is still FC although the currency box falls back to the dollar: only
    // `currency_id` was erased, and `currency_code` is still in the reply.
    EXPECT_EQ(s->conversionForm()->findChild<QLabel*>(QStringLiteral("moneySuffix"))->text(), QStringLiteral("FC"));
    auto* currency = qobject_cast<QComboBox*>(info->editor(QStringLiteral("currency_id")));
    EXPECT_EQ(currency->currentText(), QStringLiteral("$ USD")) << "absent is 1, a listed id";
    auto* type = qobject_cast<QComboBox*>(info->editor(QStringLiteral("business_type")));
    ASSERT_EQ(type->count(), 3);
    EXPECT_EQ(type->currentText(), QStringLiteral("boulangerie"));
    EXPECT_EQ(type->itemText(0), QStringLiteral("Produit et service"));
    EXPECT_EQ(type->itemText(1), QStringLiteral("🏨 Hôtel"));
    EXPECT_EQ(line(s->invoiceForm(), "invoice_prefix")->text(), QStringLiteral("KS"));

    const QStringList texts = visibleTexts(s);
    EXPECT_TRUE(texts.contains(QStringLiteral("ID Entreprise : 5")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Date de création : 2025-01-10 08:30:00")));
    EXPECT_TRUE(texts.contains(QStringLiteral("📞 +243 810 000 000"))) << "the preview";
    EXPECT_TRUE(texts.contains(QStringLiteral("FACTURE")));
    EXPECT_TRUE(texts.contains(QStringLiteral("🏨"))) << "no logo";
    // The cards in their order, the administrator's included.
    QStringList cards;
    // The search walks the widget tree, so the order compared is the one in which the cards were
    // added to their parents. Hidden cards are left out.
    for (QLabel* l : s->findChildren<QLabel*>(QStringLiteral("cardTitle")))
        if (l->isVisible()) cards << l->text();
    EXPECT_EQ(cards, (QStringList{"Informations générales", "Logo", "Taux de conversion (USD → devise locale)", "Facturation",
                                  "Aperçu facture", "Gestion des données par succursale",
                                  "Réinitialisation générale des données", "Sauvegardes automatiques récentes",
                                  "Informations système"}));
}

// Checks the order in which the sector is looked up: the session's own sector first, then the
// local row of the current branch, then that of the login branch. The field shows when the result
// is 6.
TEST_F(CompanySettingsScreenTest, TheBakeryPercentageShowsOnlyInSectorSix) {
    serve(settingsReply());
    // Branch 1 is in sector 6 and branch 3 in sector 2, so a case can make the session contradict
    // the row. The session says 2 for branch 1 and the field is hidden; it says 6 for branch 3 and
    // the field is shown.
    insertBranch(1, 6);
    insertBranch(3, 2);
    const struct {
        const char* name;
        std::function<void()> session;
        bool shown;
    } cases[] = {
        {"the login branch's local row says 6", [] {}, true},
        {"the session's own sector wins", [] { AuthService::instance().setCurrentSuccursale(1, QStringLiteral("B"), 2); }, false},
        {"a current branch whose row says 2", [this] {
             // With the sector key gone, only the branch id is left to go by. Branch 3 then
             // decides with its 2, although the login branch still has 6.
             prefs().remove(QStringLiteral("current_secteur_id"));
             prefs().setInt(QStringLiteral("current_succursale_id"), 3);
         }, false},
        {"the session says 6", [] { AuthService::instance().setCurrentSuccursale(3, QStringLiteral("B"), 6); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // openScreen() is not used here because it stores the session and opens the page in one
        // go. The case's change has to come between the two.
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")), QStringLiteral("tok-cs-77"));
        c.session();
        openRoute(QStringLiteral("/company_settings"));
        auto* s = qobject_cast<CompanySettingsScreen*>(navigator()->currentPage());
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        QWidget* field = s->infoForm()->editor(QStringLiteral("pourcentage_cumul_defaut"));
        EXPECT_EQ(field->isVisible(), c.shown);
        EXPECT_EQ(s->findChild<QLabel*>(QStringLiteral("pourcentageNote"))->isVisible(), c.shown);
        // Closes the window so that the next case opens a page that reads its own session.
        closeWindow();
    }
}

// ---- saves -----------------------------------------------------------------------------------

TEST_F(CompanySettingsScreenTest, TheRateIsSentAsANumberOrRefusedWithoutARequest) {
    serve(settingsReply());
    answerPosts({{"success", true}, {"message", "ok"}});
    CompanySettingsScreen* s = openScreen();
    // A comma is accepted as the decimal sign, and the number is always sent with a decimal part:
    // "2800" goes as 2800.0. Blank, unreadable, zero and negative rates are stopped on the page.
    const struct {
        const char* typed;
        const char* sent; // null: refused
    } cases[] = {{"2800,5", "2800.5"}, {"2800", "2800.0"}, {"", nullptr}, {"abc", nullptr}, {"0", nullptr}, {"-3", nullptr}};
    // Counts the loads expected so far. Only an accepted rate raises it, to 2 and then 3; a
    // refused one leaves the page as it is.
    int loads = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = int(posts().size());
        retype(line(s->conversionForm(), "usd_rate"), QString::fromLatin1(c.typed));
        click(s->conversionForm()->saveButton());
        if (!c.sent) {
            EXPECT_TRUE(snackIs(QStringLiteral("Taux de conversion invalide"), SnackBarKind::Error));
            // Gives a request that should not exist time to arrive; counting at once would pass
            // even if one were on its way.
            QTest::qWait(50);
            EXPECT_EQ(posts().size(), before);
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Taux de conversion enregistré"), SnackBarKind::Success); }));
        EXPECT_EQ(posts().last().body, QByteArray("action=update_conversion&usd_rate=") + c.sent);
        EXPECT_EQ(posts().last().header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-cs-77"));
        waitReloaded(s, ++loads);
        // Both accepted rates end with the same message, so the first one is dropped or the second
        // wait would end before its save was answered.
        SnackBar::clearRecent();
    }
}

TEST_F(CompanySettingsScreenTest, TheIdentityGoesTrimmedWithItsPercentageAndActivityUnchanged) {
    Json reply = settingsReply();
    reply["data"]["business_type"] = "boulangerie";
    serve(reply);
    answerPosts({{"success", true}});
    // Sector 2: the percentage is hidden and goes as loaded.
    storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")));
    AuthService::instance().setCurrentSuccursale(1, QStringLiteral("B"), 2);
    CompanySettingsScreen* s = openScreen();
    RecordForm* info = s->infoForm();
    // Padding around the text must not reach the server, while the space inside the name must.
    retype(line(info, "company_name"), QStringLiteral("  Kesoru Plus  "));
    retype(line(info, "email"), QStringLiteral(" ventes@kesoru.cd "));
    click(info->saveButton());
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Informations mises à jour"), SnackBarKind::Success); }));
    // The whole body is compared, so the order of the fields and their encoding count: a space is
    // %20 and not a plus sign, and the plus of the phone number is %2B. The percentage was loaded
    // as "15.00" and goes as 15.0, since it is read as a number and written again.
    EXPECT_EQ(posts().last().body,
              QByteArray("action=update_info&company_name=Kesoru%20Plus&business_type=boulangerie&email=ventes%40kesoru.cd&"
                         "phone=%2B243%20810%20000%20000&address=12%20av.%20du%20Commerce%2C%20Gombe&tax_number=A1234567&"
                         "website=kesoru.cd&currency_id=2&rccm=CD%2FKIN%2FRCCM%2F22-B-0101&id_nat=01-83-N12345&"
                         "pourcentage_cumul_defaut=15.0"));
    waitReloaded(s, 2);

    // In the bakery the typed percentage goes, 20 when it does not read; the activity chosen goes.
    AuthService::instance().setCurrentSuccursale(1, QStringLiteral("B"), 6);
    // The page is loaded again to take up the new sector. This is the third load, after the
    // opening and the one that followed the save.
    s->reload();
    waitReloaded(s, 3);
    // The form is asked for again after the reload instead of reusing the pointer taken before it.
    info = s->infoForm();
    ASSERT_TRUE(info->editor(QStringLiteral("pourcentage_cumul_defaut"))->isVisible());
    retype(line(info, "pourcentage_cumul_defaut"), QStringLiteral("douze"));
    auto* type = qobject_cast<QComboBox*>(info->editor(QStringLiteral("business_type")));
    // Entry 1 reads "🏨 Hôtel" but goes as the code "hotel". In the same way the first currency
    // entry goes as its id 1 and not as its position 0.
    type->setCurrentIndex(1);
    auto* currency = qobject_cast<QComboBox*>(info->editor(QStringLiteral("currency_id")));
    currency->setCurrentIndex(0);
    click(info->saveButton());
    // Waits for the second request and not for the success message, because the one from the first
    // save is still the latest and would match immediately.
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 2; }));
    EXPECT_EQ(posts().last().formValue(QStringLiteral("pourcentage_cumul_defaut")), QStringLiteral("20.0"));
    EXPECT_EQ(posts().last().formValue(QStringLiteral("business_type")), QStringLiteral("hotel"));
    EXPECT_EQ(posts().last().formValue(QStringLiteral("currency_id")), QStringLiteral("1"));
}

TEST_F(CompanySettingsScreenTest, ARefusalShowsItsMessageAndKeepsWhatWasTyped) {
    serve(settingsReply());
    CompanySettingsScreen* s = openScreen();
    // Only a JSON true counts as success. The last case sends the string "true" and is refused
    // with its message like the others; a refusal without a message shows "Erreur".
    const struct {
        Json reply;
        const char* shown;
    } cases[] = {{{{"success", false}, {"message", "Préfixe trop long"}}, "Préfixe trop long"},
                 {{{"success", false}}, "Erreur"},
                 {{{"success", "true"}, {"message", "presque"}}, "presque"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Without this a message from an earlier case could be taken for the answer to this one.
        SnackBar::clearRecent();
        answerPosts(c.reply);
        retype(line(s->invoiceForm(), "invoice_prefix"), QStringLiteral("FACTURE-LONGUE"));
        auto* footer = qobject_cast<QPlainTextEdit*>(s->invoiceForm()->editor(QStringLiteral("invoice_footer")));
        footer->setPlainText(QStringLiteral("  À bientôt  "));
        click(s->invoiceForm()->saveButton());
        ASSERT_TRUE(waitUntil([&] { return snackIs(QString::fromUtf8(c.shown), SnackBarKind::Error); }));
        // The footer is typed with spaces at both ends and goes without them, encoded as UTF-8, so
        // "À" becomes %C3%80. The editor's own text is not trimmed, as the preview check below
        // shows.
        EXPECT_EQ(posts().last().body,
                  QByteArray("action=update_invoice&invoice_footer=%C3%80%20bient%C3%B4t&invoice_prefix=FACTURE-LONGUE&"
                             "invoice_terms=Payable%20%C3%A0%20r%C3%A9ception"));
        // Leaves time for a reload that must not happen, since loading again would overwrite what
        // the user typed.
        QTest::qWait(50);
        EXPECT_EQ(gets(), 1) << "no reload";
        EXPECT_EQ(line(s->invoiceForm(), "invoice_prefix")->text(), QStringLiteral("FACTURE-LONGUE"));
        // A refused save also has to end the saving state, or the user could not correct the value
        // and send it again.
        EXPECT_FALSE(s->isSaving());
        EXPECT_TRUE(s->invoiceForm()->saveButton()->isEnabled());
        // The preview takes the typed footer once the save answered.
        EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("  À bientôt  ")));
    }
}

TEST_F(CompanySettingsScreenTest, WhileAChangeRunsEveryChangeButtonIsDisabledAndOnePressSendsOne) {
    serve(settingsReply());
    // The delay holds the change open for 400 ms, the time in which the state of the buttons is
    // read.
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}).after(400ms));
    CompanySettingsScreen* s = openScreen();
    // Each branch button is disabled while its box has no choice. Choosing first makes sure that a
    // disabled button below is due to the running change and not to an empty box.
    choose(s->findChild<QComboBox*>(QStringLiteral("resetSuccursale")), 0);
    choose(s->findChild<QComboBox*>(QStringLiteral("restoreSuccursale")), 1);
    choose(s->findChild<QComboBox*>(QStringLiteral("exportSuccursale")), 0);
    click(s->conversionForm()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return s->isSaving(); }));
    for (RecordForm* f : {s->infoForm(), s->conversionForm(), s->invoiceForm()}) {
        EXPECT_TRUE(f->saveButton()->isBusy());
        EXPECT_FALSE(f->saveButton()->isEnabled());
    }
    for (const char* name : {"changeLogo", "resetBranch", "restoreBranch", "resetScope", "restoreBackup"})
        for (QPushButton* b : s->findChildren<QPushButton*>(QString::fromLatin1(name))) EXPECT_FALSE(b->isEnabled()) << name;
    EXPECT_TRUE(named(s, "exportBranch")->isEnabled()) << "the export keeps its own rule";
    // A press that gets through anyway sends nothing more.
    for (QPushButton* b : s->findChildren<QPushButton*>(QStringLiteral("resetScope"))) emit b->clicked();
    emit s->conversionForm()->saveRequested();
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Taux de conversion enregistré"), SnackBarKind::Success); }));
    // Counted after the first change was answered, so a second one held back until then would be
    // seen only if it had already been sent.
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(CompanySettingsScreenTest, TheLogoIsPickedUploadedAndDeleted) {
    Json reply = settingsReply();
    // The address points at the fake server, where the picture is answered with a 404 below.
    reply["data"]["logo_url"] = server().baseUrl().toStdString() + "uploads/logo.png";
    serve(reply);
    server().reply(QStringLiteral("GET"), QStringLiteral("logo.png"), FakeReply::empty(404));
    answerPosts({{"success", true}});
    int asked = 0;
    QString answer;
    // Takes the place of the file dialog. `answer` is captured by reference and read at each call:
    // it starts out without a path, which stands for a cancelled dialog, and the test later puts a
    // file path into it.
    CompanySettingsScreen::setFileChooser([&](QWidget*, const QString&, const QString& filter) {
        ++asked;
        EXPECT_TRUE(filter.contains(QStringLiteral("*.png")));
        return answer;
    });
    CompanySettingsScreen* s = openScreen();
    // The count tells only that the picture was asked for; the short wait after it lets the 404
    // reach the page.
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("logo.png")) == 1; }));
    QTest::qWait(30);
    auto* tile = s->findChild<QLabel*>(QStringLiteral("logoTile"));
    EXPECT_FALSE(tile->property("showsLogo").toBool()) << "a logo that fails to load: the shop icon";
    // The list is searched for a whole text equal to the icon, so the activity entry "🏨 Hôtel"
    // does not count as one.
    EXPECT_FALSE(visibleTexts(s).contains(QStringLiteral("🏨"))) << "and nothing in the preview";

    click(named(s, "changeLogo"));
    QTest::qWait(50);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(posts().isEmpty()) << "cancelled";

    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    answer = picture;
    click(named(s, "changeLogo"));
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Logo mis à jour"), SnackBarKind::Success); }));
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(posts().last().formValue(QStringLiteral("action")), QStringLiteral("update_logo"));
    ASSERT_EQ(posts().last().files.size(), 1);
    EXPECT_EQ(posts().last().files[0].fieldName, QStringLiteral("logo"));
    // The reload caused by the upload has to end first, and the delete button is then looked up in
    // the page as reloaded.
    waitReloaded(s, 2);

    // Deleting sends its request straight from the click; unlike the resets it opens no sheet and
    // asks for no password.
    click(named(s, "deleteLogo"));
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Logo supprimé"), SnackBarKind::Success); }));
    EXPECT_EQ(posts().last().body, QByteArray("action=delete_logo"));
}

// ---- resets and backups ----------------------------------------------------------------------

TEST_F(CompanySettingsScreenTest, WithoutTheAdministratorFlagOnlyTheBranchSentenceShows) {
    // The reply still contains the branches and the backups, so what hides them is the flag and
    // not a lack of data. The branch card stays, with a sentence in place of its boxes and
    // buttons.
    serve(settingsReply(false));
    CompanySettingsScreen* s = openScreen();
    EXPECT_EQ(s->card(QStringLiteral("Réinitialisation générale des données")), nullptr);
    EXPECT_EQ(s->card(QStringLiteral("Sauvegardes automatiques récentes")), nullptr);
    QWidget* branch = s->card(QStringLiteral("Gestion des données par succursale"));
    ASSERT_TRUE(branch);
    EXPECT_TRUE(visibleTexts(branch).contains(
        QStringLiteral("Seul un administrateur peut réinitialiser, sauvegarder ou restaurer les données par succursale.")));
    EXPECT_EQ(branch->findChildren<QComboBox*>().size(), 0);
    EXPECT_EQ(branch->findChildren<QPushButton*>().size(), 0);
}

TEST_F(CompanySettingsScreenTest, EachScopeAsksItsPasswordAndOnlyTheGeneralOneItsWord) {
    serve(settingsReply());
    // With each reset refused the page is never loaded again, so the list of buttons taken once
    // below stays usable through the whole loop.
    answerPosts({{"success", false}, {"message", "Mot de passe incorrect"}});
    CompanySettingsScreen* s = openScreen();
    QWidget* card = s->card(QStringLiteral("Réinitialisation générale des données"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(visibleTexts(card).contains(QStringLiteral("🛡️ Filet de sécurité : chaque réinitialisation crée automatiquement "
                                                           "une sauvegarde complète avant de supprimer - restaurable ci-dessous.")));
    const QList<QPushButton*> buttons = card->findChildren<QPushButton*>(QStringLiteral("resetScope"));
    ASSERT_EQ(buttons.size(), 4);

    // "Annuler" sends nothing.
    click(buttons[0]);
    RecordFormSheet* form = waitForm();
    ASSERT_TRUE(form);
    click(form->form()->cancelButton());
    QTest::qWait(50);
    EXPECT_TRUE(posts().isEmpty());

    // `tile` is the position among the four reset buttons. The password and the word go exactly as
    // typed, spaces included, unlike the trimmed identity fields. A scope that does not ask for
    // the word still sends an empty `confirm_text`.
    const struct {
        int tile;
        const char* title;
        const char* word;
        const char* password;
        const char* body;
    } cases[] = {
        {0, "Confirmer : Ventes", nullptr, "", "action=reset_scope&type=ventes&password=&confirm_text="},
        {2, "Confirmer : Produits", nullptr, " s3cret ", "action=reset_scope&type=produits&password=%20s3cret%20&confirm_text="},
        {3, "Confirmer : Réinitialisation générale", " reinitialiser", "pw-general-9",
         "action=reset_scope&type=general&password=pw-general-9&confirm_text=%20reinitialiser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SnackBar::clearRecent();
        click(buttons[c.tile]);
        form = waitForm();
        ASSERT_TRUE(form);
        EXPECT_EQ(form->container()->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_TRUE(visibleTexts(form->container()).contains(QStringLiteral("Une sauvegarde automatique sera créée avant la suppression.")));
        EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Confirmer la réinitialisation"));
        QLineEdit* word = formLine(form, "confirm_text");
        EXPECT_EQ(word != nullptr, c.word != nullptr);
        if (word) {
            EXPECT_EQ(form->form()->label(QStringLiteral("confirm_text"))->text(), QStringLiteral("Tapez \"REINITIALISER\" pour confirmer"));
            EXPECT_EQ(word->placeholderText(), QStringLiteral("REINITIALISER"));
            // The word typed here is in lower case with a leading space, and the request leaves
            // all the same: the page does not compare it with the one it asks for, and the server
            // decides.
            typeText(word, QString::fromLatin1(c.word));
        }
        QLineEdit* password = formLine(form, "password");
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        typeText(password, QString::fromLatin1(c.password));
        // The requests are counted from here because earlier cases have already left theirs in the
        // list.
        const int before = int(posts().size());
        click(form->saveButton());
        ASSERT_TRUE(waitUntil([&] { return int(posts().size()) == before + 1; }));
        EXPECT_EQ(posts().last().body, QByteArray(c.body));
        ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Mot de passe incorrect"), SnackBarKind::Error); }));
        // Gives the page a moment to settle before the next case looks for an open sheet, so that
        // it does not find this one.
        QTest::qWait(20);
    }
    EXPECT_EQ(gets(), 1) << "a refusal reloads nothing";
    expectNothingLeaked(QStringLiteral("pw-general-9"));
    expectNothingLeaked(QStringLiteral("s3cret"));
}

TEST_F(CompanySettingsScreenTest, ABackupRestoresWithItsIdAndASuccessReloads) {
    serve(settingsReply());
    answerPosts({{"success", true}});
    CompanySettingsScreen* s = openScreen();
    QWidget* card = s->card(QStringLiteral("Sauvegardes automatiques récentes"));
    ASSERT_TRUE(card);
    const QStringList texts = visibleTexts(card);
    // A row reads "#id · label", with the type standing in for a missing label and a dash for a
    // missing user name. Backup 12 has both, backup 13 neither.
    EXPECT_TRUE(texts.contains(QStringLiteral("#12 · Avant réinitialisation des ventes")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2026-12-01 10:00 · admin")));
    EXPECT_TRUE(texts.contains(QStringLiteral("#13 · reset_general")));
    EXPECT_TRUE(texts.contains(QStringLiteral("2026-12-02 09:15 · —")));
    const QList<QPushButton*> restore = card->findChildren<QPushButton*>(QStringLiteral("restoreBackup"));
    ASSERT_EQ(restore.size(), 2);
    // The second button is pressed, so the 13 expected in the request proves that a button sends
    // the id of its own row.
    click(restore[1]);
    RecordFormSheet* form = waitForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->container()->windowTitle(), QStringLiteral("Restaurer la sauvegarde #13"));
    EXPECT_TRUE(visibleTexts(form->container()).contains(QStringLiteral("Les lignes déjà existantes (même identifiant) seront ignorées.")));
    EXPECT_EQ(form->saveButton()->text(), QStringLiteral("Confirmer"));
    typeText(formLine(form, "password"), QStringLiteral("pw-backup-1"));
    click(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Action effectuée"), SnackBarKind::Success); }));
    EXPECT_EQ(posts().last().body, QByteArray("action=restore_backup&backup_id=13&password=pw-backup-1"));
    waitReloaded(s, 2);

    // The new backup the server reports is listed after the reload.
    Json more = settingsReply();
    more["backups"].push_back({{"id", 14}, {"label", "Avant restauration"}, {"created_at", "2026-12-03"}, {"username", "u"}});
    serve(more);
    s->reload();
    // The third load: the opening, the one after the restore, and this explicit reload.
    waitReloaded(s, 3);
    EXPECT_TRUE(visibleTexts(s->card(QStringLiteral("Sauvegardes automatiques récentes"))).contains(QStringLiteral("#14 · Avant restauration")));
    expectNothingLeaked(QStringLiteral("pw-backup-1"));

    // No backup: the sentence.
    Json none = settingsReply();
    none["backups"] = Json::array();
    serve(none);
    s->reload();
    waitReloaded(s, 4);
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral(
        "Aucune sauvegarde pour le moment. Une sauvegarde est créée automatiquement à chaque réinitialisation.")));
}

TEST_F(CompanySettingsScreenTest, EachBranchActionHasItsOwnChoiceAndTheResetSendsTheChosenBranch) {
    serve(settingsReply());
    answerPosts({{"success", true}});
    CompanySettingsScreen* s = openScreen();
    QPushButton* reset = named(s, "resetBranch");
    QPushButton* exporting = named(s, "exportBranch");
    QPushButton* restore = named(s, "restoreBranch");
    for (QPushButton* b : {reset, exporting, restore}) EXPECT_FALSE(b->isEnabled()) << "no branch chosen";
    auto* exportBox = s->findChild<QComboBox*>(QStringLiteral("exportSuccursale"));
    EXPECT_EQ(exportBox->itemText(0), QStringLiteral("🏢 Limete"));
    // A choice in the export box enables the export button alone, so the three boxes cannot share
    // one selection.
    choose(exportBox, 1);
    EXPECT_TRUE(exporting->isEnabled());
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_FALSE(restore->isEnabled());

    // Entry 1 is Gombe, whose id is 4. The request below must carry that id and not the position
    // in the box.
    choose(s->findChild<QComboBox*>(QStringLiteral("resetSuccursale")), 1);
    ASSERT_TRUE(reset->isEnabled());
    click(reset);
    RecordFormSheet* form = waitForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->container()->windowTitle(), QStringLiteral("Réinitialiser cette succursale"));
    EXPECT_TRUE(visibleTexts(form->container())
                    .contains(QStringLiteral("Action irréversible : supprime produits, ventes et stock de cette succursale.")));
    typeText(formLine(form, "password"), QStringLiteral("pw-branch"));
    click(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Action effectuée"), SnackBarKind::Success); }));
    EXPECT_EQ(posts().last().body, QByteArray("action=reset_by_succursale&succursale_id=4&password=pw-branch"));
    waitReloaded(s, 2);
    // The choices outlive the reload.
    EXPECT_EQ(s->findChild<QComboBox*>(QStringLiteral("resetSuccursale"))->currentText(), QStringLiteral("🏢 Gombe"));
    // The buttons are looked up by name again after the reload. Export keeps its choice and stays
    // enabled; nothing was ever chosen for the restore, so it stays disabled.
    EXPECT_TRUE(named(s, "exportBranch")->isEnabled());
    EXPECT_FALSE(named(s, "restoreBranch")->isEnabled());
}

TEST_F(CompanySettingsScreenTest, TheExportWritesTheBranchFileOrSaysWhyItCouldNot) {
    serve(settingsReply());
    // The file must hold exactly the `data` part of the reply, indented by two spaces, without the
    // `success` flag around it.
    const Json content = {{"succursale", {{"id", 3}, {"nom", "Limete"}}}, {"ventes", Json::array({{{"id", 1}, {"total_ttc", 1500}}})}};
    answerPosts({{"success", true}, {"data", content}});
    CompanySettingsScreen* s = openScreen();
    choose(s->findChild<QComboBox*>(QStringLiteral("exportSuccursale")), 0);
    click(named(s, "exportBranch"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() && lastSnack()->text.startsWith(QStringLiteral("Exporté vers : ")); }));
    EXPECT_EQ(lastSnack()->kind, SnackBarKind::Success);
    EXPECT_EQ(posts().last().body, QByteArray("action=export_by_succursale&succursale_id=3"));
    // The path is taken from the message, so the file the user is told about is the one that is
    // opened and compared.
    const QString path = lastSnack()->text.mid(QStringLiteral("Exporté vers : ").size());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only the start of the name is fixed, with the branch id 3 in it; what follows is not
    // checked.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("backup_succursale_3_")));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray::fromStdString(content.dump(2)));
    file.close();
    QTest::qWait(20);
    EXPECT_EQ(gets(), 1) << "the export reloads nothing";

    // Refused: its message, else "Erreur export".
    answerPosts({{"success", false}});
    click(named(s, "exportBranch"));
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Erreur export"), SnackBarKind::Error); }));

    // A documents folder that cannot take the file.
    answerPosts({{"success", true}, {"data", content}});
    // The documents folder is moved aside and a plain file takes its name, so no file can be
    // created below that path.
    const QString moved = folder + QStringLiteral(".away");
    ASSERT_TRUE(QDir().rename(folder, moved));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(named(s, "exportBranch"));
    // The result is kept and checked only after the folder is back. An assertion that failed here
    // would leave the test with the folder still moved away.
    const bool refused = waitUntil([&] {
        return lastSnack() && lastSnack()->text.startsWith(QStringLiteral("Erreur écriture fichier: ")) &&
               lastSnack()->kind == SnackBarKind::Error;
    });
    // The blocking file goes first, because the rename does not replace something that already has
    // the folder's name.
    QFile::remove(folder);
    QDir().rename(moved, folder);
    EXPECT_TRUE(refused);
    EXPECT_GT(lastSnack()->text.size(), QStringLiteral("Erreur écriture fichier: ").size());
}

TEST_F(CompanySettingsScreenTest, TheRestoreUploadsThePickedFileToTheTarget) {
    serve(settingsReply());
    answerPosts({{"success", false}, {"message", "Fichier invalide"}});
    QString answer;
    CompanySettingsScreen::setFileChooser([&](QWidget*, const QString&, const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("JSON (*.json)"));
        return answer;
    });
    CompanySettingsScreen* s = openScreen();
    choose(s->findChild<QComboBox*>(QStringLiteral("restoreSuccursale")), 1);
    click(named(s, "restoreBranch"));
    QTest::qWait(50);
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr) << "cancelled: no confirmation";

    // Another branch's export is refused before any password is asked, and nothing is sent.
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const qsizetype postsBefore = posts().size();
    // The file names branch 3 inside while the box is on entry 1, branch 4, so the page refuses it
    // after reading it.
    answer = write("backup_succursale_3.json", R"({"succursale": {"id": 3, "nom": "Limete"}, "ventes": []})");
    click(named(s, "restoreBranch"));
    ASSERT_TRUE(waitUntil([&] {
        return snackIs(QStringLiteral("Ce fichier est la sauvegarde d'une autre succursale"), SnackBarKind::Error);
    }));
    EXPECT_EQ(RecordFormSheet::openForm(), nullptr);
    EXPECT_EQ(posts().size(), postsBefore);

    // Written by hand with its own spacing, so that a page that parsed the file and wrote it out
    // again would send different bytes and fail the comparison below.
    const QByteArray content = R"({"succursale": {"id": 4, "nom": "Gombe"}, "ventes": [{"id": 1, "company_id": 5, "succursale_id": 4}]})";
    answer = write("backup_succursale_4.json", content);
    click(named(s, "restoreBranch"));
    RecordFormSheet* form = waitForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->container()->windowTitle(), QStringLiteral("Restaurer cette succursale"));
    typeText(formLine(form, "password"), QStringLiteral("pw-restore"));
    click(form->saveButton());
    ASSERT_TRUE(waitUntil([&] { return snackIs(QStringLiteral("Fichier invalide"), SnackBarKind::Error); }));
    // Copied, because `posts()` returns a temporary list and the entry is used over several
    // statements.
    const RecordedRequest r = posts().last();
    EXPECT_TRUE(r.header(QStringLiteral("Content-Type"))->startsWith(QStringLiteral("multipart/form-data")));
    EXPECT_EQ(r.formValue(QStringLiteral("action")), QStringLiteral("restore_by_succursale"));
    EXPECT_EQ(r.formValue(QStringLiteral("succursale_id")), QStringLiteral("4"));
    EXPECT_EQ(r.formValue(QStringLiteral("password")), QStringLiteral("pw-restore"));
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files[0].fieldName, QStringLiteral("restore_file"));
    EXPECT_EQ(r.files[0].content, content) << "uploaded untouched";
    expectNothingLeaked(QStringLiteral("pw-restore"));
}

TEST_F(CompanySettingsScreenTest, AnAnswerAfterTheScreenClosedShowsNothing) {
    serve(settingsReply());
    // The answer is held back for 300 ms, so the screen can be closed after the request has
    // arrived and before it is answered.
    server().reply(QStringLiteral("POST"), kEndpoint, FakeReply::json({{"success", true}}).after(300ms));
    CompanySettingsScreen* s = openScreen();
    click(s->invoiceForm()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    s->closeScreen();
    // Longer than the delay of the answer, so it has come in by the time the messages are read.
    // The page is not touched after closing; only the snack bar and the server are asked, and no
    // reload may have followed either.
    QTest::qWait(500);
    for (const SnackBar::Shown& m : SnackBar::recent()) EXPECT_NE(m.text, QStringLiteral("Paramètres de facture mis à jour"));
    EXPECT_EQ(gets(), 1);
}

// ---- pictures --------------------------------------------------------------------------------

TEST_F(CompanySettingsScreenTest, Screenshots) {
    // Saves pictures and compares none of them. Two themes and two widths give three pictures
    // each, plus the reset dialog at the larger width: 2 x 2 x 3 + 2 = 14 files, such as
    // company_settings_dark_420_bottom.png.
    serve(settingsReply());
    // Puts the login branch in sector 6, so that the pictures include the percentage field.
    insertBranch(1, 6);
    const QString folder = shotsFolder(QStringLiteral("administration"));
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            // The theme is set before the page opens, so the page is built with it.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            CompanySettingsScreen* s = openScreen(QSize(width, 900));
            const QString name = QStringLiteral("company_settings_%1_%2").arg(dark ? "dark" : "light").arg(width);
            s->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
            // The whole page, card after card.
            // Further down, over the page: the branch data, the resets and the backups.
            auto* scroll = s->findChild<QScrollArea*>(QStringLiteral("formScroll"));
            scroll->ensureWidgetVisible(s->card(QStringLiteral("Gestion des données par succursale")), 0, 0);
            QTest::qWait(20);
            s->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("_branches.png"));
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QTest::qWait(20);
            s->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("_bottom.png"));
            if (width == 1200) {
                // The last of the reset buttons is the general one, whose sheet has the
                // confirmation word as well as the password.
                click(s->card(QStringLiteral("Réinitialisation générale des données"))
                          ->findChildren<QPushButton*>(QStringLiteral("resetScope"))
                          .last());
                RecordFormSheet* form = waitForm();
                ASSERT_TRUE(form);
                QTest::qWait(50);
                form->container()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral("_reset_dialog.png"));
                // The sheet is closed before the window, so that the next round does not start
                // with it open.
                form->close();
            }
            closeWindow();
        }
}

} // namespace
