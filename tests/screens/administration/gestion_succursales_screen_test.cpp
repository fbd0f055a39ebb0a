/*
 * Exercises the branch administration screen against a fake server: who may see it, what the cards
 * show, and how branches are switched, added, edited and deleted. A test sets the server's
 * replies, opens the screen under a chosen user level, acts through card buttons, the dialog or
 * the form sheet, then compares the snack messages, the requests received and the session's
 * current branch. Replies have to be set before the screen opens, since opening it loads the list.
 * The session always starts on branch 1, "Gombe", which decides which card is highlighted and
 * which one cannot be deleted.
 */
#include "admin_screen_probe.h"
#include "core/preferences.h"
#include "screens/administration/gestion_succursales_screen.h"
#include "services/auth_service.h"
#include "services/succursale_admin_service.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "viewmodels/server_operation.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The same endpoint serves the list, the writes and the deletion, so tests tell requests apart by
// their method.
const QString kBranches = QStringLiteral("succursales.php");

// Builds a branch as the server would send it. The id is Json, not a number, so that a test can
// also send it as text, such as "3", which the screen must read as 3.
Json branch(Json id, const char* nom, Json extra = Json::object()) {
    Json b = {{"id", std::move(id)}, {"nom", nom},           {"code", "C-1"},     {"adresse", "Av. du Port"},
              {"telephone", "+243 81"}, {"secteur_id", 2}, {"secteur_nom", "pharmacie"}, {"status", "actif"}};
    // Entries in extra replace the defaults, and a null removes the key altogether:
    // {"secteur_nom", nullptr} gives a branch with no sector name at all, not one whose name is
    // null.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it->is_null()) b.erase(it.key());
        else b[it.key()] = *it;
    }
    return b;
}

// Ids come both as numbers and as text ("7") on purpose. The sector named "salon_beaute" is there
// to clash with the alias of the same name that the form offers.
Json sectors() {
    return Json::array({{{"id", 2}, {"nom", "pharmacie"}}, {{"id", "7"}, {"nom", "hotel"}}, {{"id", 9}, {"nom", "vente_gros"}},
                        {{"id", 11}, {"nom", "salon_beaute"}}});
}

Json listing(Json branches, Json secteurs = sectors()) {
    return {{"success", true}, {"all_succursales", std::move(branches)}, {"secteurs", std::move(secteurs)}};
}

// One branch for each situation: Gombe is the current one, Limete has its ids as text, and
// Kintambo is inactive with no sector name and an empty address.
Json threeBranches() {
    return Json::array({branch(1, "Gombe"), branch("3", "Limete", {{"secteur_id", "7"}, {"secteur_nom", "hotel"}}),
                        branch(4, "Kintambo", {{"status", "inactif"}, {"secteur_nom", nullptr}, {"adresse", ""}})});
}

// Opens the screen under a given user and offers helpers that find cards by title and requests by
// method. Snack history and service timeout are shared by the whole process, so they are set
// afresh for each test.
class GestionSuccursalesScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SnackBar::clearRecent();
        // A shorter wait for the service keeps a test that gets no answer from hanging; the
        // tear-down restores the usual value.
        SuccursaleAdminService::setTimeout(3s);
    }
    void TearDown() override {
        // The window goes first, so the screen is gone before the timeout and the base fixture it
        // runs on are taken down.
        closeWindow();
        SuccursaleAdminService::resetTimeout();
        ScreenTest::TearDown();
    }
    // Stores the session and the current branch before opening the route, because the screen reads
    // the user's rights and the highlighted branch from them. It returns once loading has ended,
    // whether with a list, an error or the restricted view.
    GestionSuccursalesScreen* openAs(const QString& level, bool allBranches = false, QSize size = QSize(1100, 800)) {
        Json u = userJson(5, 1, 1, level);
        if (allBranches) u["has_all_succursales_access"] = 1;
        storeSession(1, u);
        AuthService::instance().setCurrentSuccursale(1, QStringLiteral("Gombe"), 2);
        openRoute(QStringLiteral("/succursales"), size);
        auto* s = qobject_cast<GestionSuccursalesScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // The null test keeps a failed cast from being dereferenced: the wait then runs out and
        // the test reports a failure.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    GestionSuccursalesScreen* openAdmin(Json reply = listing(threeBranches()), QSize size = QSize(1100, 800)) {
        // The reply stays in force after opening, so later reloads get the same list until a test
        // replaces it.
        server().reply(QStringLiteral("GET"), kBranches, FakeReply::json(reply));
        return openAs(QStringLiteral("company_admin"), false, size);
    }
    int rowOf(GestionSuccursalesScreen* s, const QString& title) { return rowOfTitle(s, title); }
    // The branch in use: its green mark, and no "Activer".
    static bool highlighted(const CardView& c) {
        bool activate = false;
        for (const CardAction& a : c.buttons) activate = activate || a.id == QLatin1String("activate");
        // Compares with the success colour of both themes, so the helper works whichever one the
        // test has chosen.
        const bool green = c.iconColor == toneColors(StatusTone::Success, false).solid ||
                           c.iconColor == toneColors(StatusTone::Success, true).solid;
        return green && !activate;
    }
    // Looks the row up again at every press, since a reload or a deletion can move the cards.
    void press(GestionSuccursalesScreen* s, const QString& title, const QString& id) { pressCardButton(s, rowOf(s, title), id); }
    // Filters the server's full log, so the list grows through the test; callers compare with an
    // earlier count or look at the last entry.
    QList<RecordedRequest> sent(const QString& method) {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(kBranches))
            if (r.method == method) out << r;
        return out;
    }
    // Clears the field first because an edit sheet opens with the branch's present values, to
    // which the text would otherwise be added. A failed ASSERT leaves only this helper, not the
    // calling test.
    static void type(RecordFormSheet* f, const char* key, const QString& text) {
        auto* line = qobject_cast<QLineEdit*>(f->form()->editor(QString::fromLatin1(key)));
        ASSERT_TRUE(line) << key;
        line->clear();
        typeText(line, text);
    }
};

TEST_F(GestionSuccursalesScreenTest, WhoMaySeeWhat) {
    // Neither right: the restricted view, nothing asked.
    GestionSuccursalesScreen* s = openAs(QStringLiteral("viewer"));
    EXPECT_TRUE(s->isRestricted());
    const QStringList refusal = visibleTexts(s);
    EXPECT_TRUE(refusal.contains(QStringLiteral("Accès restreint")));
    EXPECT_TRUE(refusal.contains(QStringLiteral("Réservé aux administrateurs et aux utilisateurs ayant accès à toutes les succursales.")));
    // The refusal is decided on the client: the list is not even requested.
    EXPECT_EQ(server().count(kBranches), 0);
    closeWindow();

    // Every branch without being an administrator: switching only.
    server().reply(QStringLiteral("GET"), kBranches, FakeReply::json(listing(threeBranches())));
    s = openAs(QStringLiteral("viewer"), true);
    ASSERT_EQ(s->visibleCount(), 3);
    EXPECT_FALSE(s->addButton()->isVisible());
    EXPECT_EQ(buttonLabels(s->cardAt(rowOf(s, QStringLiteral("Limete"))), true), QStringList{QStringLiteral("Activer")});
    // An empty rectangle means that the button is not drawn, so it cannot be clicked either.
    EXPECT_TRUE(s->cardButtonRect(rowOf(s, QStringLiteral("Limete")), QStringLiteral("edit")).isEmpty());
    EXPECT_EQ(sent(QStringLiteral("GET")).first().rawQuery, QByteArray("token=tok-123"));
    closeWindow();

    s = openAdmin();
    EXPECT_TRUE(s->addButton()->isVisible());
    // Limete is used because it is not the current branch; Gombe's card would lack "Activer" even
    // for an administrator.
    EXPECT_EQ(buttonLabels(s->cardAt(rowOf(s, QStringLiteral("Limete"))), false),
              (QStringList{QStringLiteral("Activer"), QStringLiteral("Modifier"), QStringLiteral("Supprimer")}));
}

TEST_F(GestionSuccursalesScreenTest, CardsShowTheCurrentBranchStatusAndSector) {
    GestionSuccursalesScreen* s = openAdmin();
    const CardView gombe = s->cardAt(rowOf(s, QStringLiteral("Gombe")));
    EXPECT_TRUE(highlighted(gombe));
    EXPECT_EQ(gombe.subtitle, QStringLiteral("Code: C-1"));
    EXPECT_EQ(gombe.lines, (QStringList{QStringLiteral("Pharmacie  ·  ✓ Succursale active"), QStringLiteral("📍 Av. du Port"),
                                        QStringLiteral("📞 +243 81")}));
    EXPECT_EQ(gombe.icon, QStringLiteral("medication"));
    EXPECT_FALSE(buttonLabels(gombe, false).contains(QStringLiteral("Activer")));
    const CardView kintambo = s->cardAt(rowOf(s, QStringLiteral("Kintambo")));
    EXPECT_FALSE(highlighted(kintambo));
    EXPECT_EQ(kintambo.badges.front().text, QStringLiteral("Inactif"));
    // The sector id is still 2, as for Gombe, but the name is missing: the icon follows the name
    // and falls back to the storefront.
    EXPECT_EQ(kintambo.icon, QStringLiteral("storefront"));
    EXPECT_EQ(kintambo.lines, QStringList{QStringLiteral("📞 +243 81")}) << "no sector chip, no empty address";
    EXPECT_EQ(s->cardAt(rowOf(s, QStringLiteral("Limete"))).icon, QStringLiteral("hotel"));

    // Takes one image for each pairing of theme and width. The preference is written while no
    // window is open, so that the next screen is built in the right theme.
    for (bool dark : {false, true})
        for (int width : {1200, 420}) {
            closeWindow();
            prefs().setBool(kDashboardDarkModeKey, dark);
            openAdmin(listing(threeBranches()), QSize(width, 760));
            window()->grab().save(shotsFolder(QStringLiteral("administration")) +
                                  QStringLiteral("/succursales_%1_%2.png").arg(dark ? "dark" : "light").arg(width));
        }
}

// The chip reads the sector's label, as registration offers it; a word the application does not
// know stays as the server wrote it.
TEST_F(GestionSuccursalesScreenTest, SectorChipShowsTheLabelOfTheWord) {
    // The last word is unknown to the application and must come back unchanged; the others must be
    // turned into their labels.
    const std::pair<const char*, const char*> cases[] = {
        {"ecole", "École"},           {"hopital", "Hôpital"},         {"collecte_taxes", "Collecte des Taxes"},
        {"salon_beaute", "Salon de beauté"}, {"vente_gros", "Vente en gros"}, {"ferme_avicole", "ferme_avicole"}};
    Json branches = Json::array();
    // Ids start at 20 to stay clear of branch 1, the current one, whose sector line would also
    // carry the active mark. With address and phone emptied as well, the sector label is the only
    // line left on each card.
    int id = 20;
    for (const auto& [word, label] : cases)
        branches.push_back(branch(id++, word, {{"secteur_nom", word}, {"adresse", ""}, {"telephone", ""}}));
    GestionSuccursalesScreen* s = openAdmin(listing(branches));
    for (const auto& [word, label] : cases)
        EXPECT_EQ(s->cardAt(rowOf(s, QString::fromUtf8(word))).lines, QStringList{QString::fromUtf8(label)}) << word;
}

TEST_F(GestionSuccursalesScreenTest, TheLastCardStaysClearOfTheAddButton) {
    Json branches = Json::array();
    // Twelve cards, "Agence 0" to "Agence 11", are checked at a wide and a narrow window, since
    // the width changes the layout.
    for (int i = 0; i < 12; ++i) branches.push_back(branch(30 + i, "Agence", {{"nom", toStd(QStringLiteral("Agence %1").arg(i))}}));
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        expectLastCardClearOfAdd(openAdmin(listing(branches), QSize(width, 760)));
        closeWindow();
    }
}

TEST_F(GestionSuccursalesScreenTest, LoadFailuresShowTheirMessageWithRetry) {
    // The first case sends success true with status 500, so the status must win over the body. A
    // refusal shows the server's own message when there is one and a general text otherwise, and a
    // dropped connection has its own wording.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"status_500", FakeReply::json({{"success", true}}, 500), "Erreur serveur (500)"},
        {"refused", FakeReply::json({{"success", false}, {"message", "Compte suspendu"}}), "Compte suspendu"},
        {"refused_without_message", FakeReply::json({{"success", false}}), "Erreur inconnue"},
        {"dropped", FakeReply::dropped(), "Connexion internet requise pour gérer les succursales."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().reply(QStringLiteral("GET"), kBranches, c.reply);
        GestionSuccursalesScreen* s = openAs(QStringLiteral("company_admin"));
        EXPECT_TRUE(s->isErrorShown());
        EXPECT_EQ(s->errorText().value_or(QString()), QString::fromUtf8(c.message));
        EXPECT_TRUE(s->retryButton()->isVisible());
        closeWindow();
    }
    prefs().setString(session_keys::token, QString());
    GestionSuccursalesScreen* s = openAs(QStringLiteral("company_admin"));
    // Opening stores a session again on its way, so the token has to be emptied once more after
    // it, and the list reloaded, for the missing token to be noticed.
    prefs().setString(session_keys::token, QString());
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_EQ(s->errorText().value_or(QString()), QStringLiteral("Session invalide, reconnectez-vous."));
}

TEST_F(GestionSuccursalesScreenTest, ActivatingMovesTheHighlightAndTheSession) {
    GestionSuccursalesScreen* s = openAdmin();
    // The reply is held back for 150 ms so that the second press falls while the first request is
    // still under way.
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::json({{"success", true}}).after(150ms));
    const int lists = int(sent(QStringLiteral("GET")).size());
    press(s, QStringLiteral("Limete"), QStringLiteral("activate"));
    press(s, QStringLiteral("Limete"), QStringLiteral("activate"));
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Succursale active : Limete"); }));
    ASSERT_EQ(sent(QStringLiteral("POST")).size(), 1) << "one press, one request";
    // The server gave this id as the text "3"; it must go back as a number.
    EXPECT_EQ(QString::fromUtf8(sent(QStringLiteral("POST"))[0].body), QStringLiteral(R"({"succursale_id":3})"));
    EXPECT_EQ(sent(QStringLiteral("POST"))[0].header(QStringLiteral("Content-Type")).value_or(QString()), QStringLiteral("application/json"));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Success);
    EXPECT_EQ(s->currentId(), 3);
    EXPECT_TRUE(highlighted(s->cardAt(rowOf(s, QStringLiteral("Limete")))));
    EXPECT_FALSE(highlighted(s->cardAt(rowOf(s, QStringLiteral("Gombe")))));
    EXPECT_FALSE(s->cardAt(rowOf(s, QStringLiteral("Gombe"))).lines.join(QString()).contains(QStringLiteral("Succursale active")));
    // The highlight moves from what the screen already knows, without asking the server for the
    // list again.
    EXPECT_EQ(int(sent(QStringLiteral("GET")).size()), lists) << "no reload";
    const CurrentSuccursale now = AuthService::instance().getCurrentSuccursale();
    EXPECT_EQ(now.id, 3);
    EXPECT_EQ(now.nom, QStringLiteral("Limete"));
    // The sector arrived as the text "7" and must be stored in the session as a number.
    EXPECT_EQ(now.secteurId, 7);

    // A refusal changes nothing; a branch whose sector does not read goes in as sector 0.
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::json({{"success", false}}, 403));
    press(s, QStringLiteral("Gombe"), QStringLiteral("activate"));
    // The refusal carries no message, so the general text is shown.
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Erreur"); }));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Error);
    // Still Limete, switched to earlier in this test: the session changes only after the server
    // has agreed.
    EXPECT_EQ(AuthService::instance().getCurrentSuccursale().id, 3);
}

TEST_F(GestionSuccursalesScreenTest, AnUnreadableSectorSwitchesInSectorZero) {
    GestionSuccursalesScreen* s = openAdmin(listing(Json::array({branch(1, "Gombe"), branch(6, "Masina", {{"secteur_id", "n/a"}})})));
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::json({{"success", true}}));
    press(s, QStringLiteral("Masina"), QStringLiteral("activate"));
    // Waits on the session itself, since the switch is complete only when the server's reply has
    // been handled.
    ASSERT_TRUE(waitUntil([&] { return AuthService::instance().getCurrentSuccursale().id == 6; }));
    EXPECT_EQ(AuthService::instance().getCurrentSuccursale().secteurId, 0);
}

TEST_F(GestionSuccursalesScreenTest, DeletingAsksFirstAndNeverTheCurrentBranch) {
    GestionSuccursalesScreen* s = openAdmin();
    // Gombe is the current branch: the refusal comes at once, before any question is asked.
    press(s, QStringLiteral("Gombe"), QStringLiteral("delete"));
    EXPECT_EQ(lastSnackText(), QStringLiteral("Impossible de supprimer la succursale active"));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Error);
    // An absence can only be shown by waiting a while; 300 ms keeps this short.
    EXPECT_FALSE(waitForDialog(300ms)) << "no dialog for the current branch";

    // Status 202 must count as a success, as 200 does.
    server().reply(QStringLiteral("DELETE"), kBranches, FakeReply::json({{"success", true}}, 202));
    const int lists = int(sent(QStringLiteral("GET")).size());
    press(s, QStringLiteral("Limete"), QStringLiteral("delete"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("Supprimer la succursale")));
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("Supprimer \"Limete\" ? Cette action est irréversible.")));
    // The list read after the deletion no longer has it; the re-enabled buttons must not drop that read.
    Json rest = threeBranches();
    // This is the position in the array, not an id: index 1 holds Limete, whose id is 3.
    rest.erase(1);
    server().reply(QStringLiteral("GET"), kBranches, FakeReply::json(listing(rest)));
    click(findButton(dialog, QStringLiteral("Supprimer")));
    // Both conditions are needed: the message can appear while the reload is still running, and
    // the cards are read just below.
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Succursale supprimée") && !s->isLoading(); }));
    ASSERT_EQ(sent(QStringLiteral("DELETE")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("DELETE"))[0].rawQuery, QByteArray("token=tok-123&id=3"));
    // Exactly one more read: the deletion reloads the list once.
    EXPECT_EQ(int(sent(QStringLiteral("GET")).size()), lists + 1);
    QStringList titles;
    for (int i = 0; i < s->visibleCount(); ++i) titles << s->cardAt(i).title;
    EXPECT_EQ(titles.size(), 2);
    EXPECT_FALSE(titles.contains(QStringLiteral("Limete")));
}

TEST_F(GestionSuccursalesScreenTest, WithoutATokenTheActionsSayItAndSendNothing) {
    GestionSuccursalesScreen* s = openAdmin();
    // Forgets the request made on opening, so that the final count of 0 covers the three actions
    // alone.
    server().clearRequests();
    prefs().setString(session_keys::token, QString());
    const QString invalid = QStringLiteral("Session invalide, reconnectez-vous.");

    press(s, QStringLiteral("Limete"), QStringLiteral("activate"));
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == invalid; }));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Error);

    // The next wait looks for the same text, so the snack left by the previous action would
    // satisfy it at once.
    SnackBar::clearRecent();
    // The dialog still opens without a token; the session is only checked once the user has
    // confirmed.
    press(s, QStringLiteral("Limete"), QStringLiteral("delete"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    click(findButton(dialog, QStringLiteral("Supprimer")));
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == invalid; }));

    click(s->addButton());
    RecordFormSheet* f = waitForRecordForm();
    ASSERT_TRUE(f);
    type(f, "nom", QStringLiteral("Matete"));
    type(f, "code", QStringLiteral("MAT"));
    click(f->saveButton());
    // Here the error is shown on the form, under no particular field, and not as a snack, so the
    // user keeps what was typed and can save again.
    ASSERT_TRUE(waitUntil([&] { return !f->form()->errorText(QString()).isEmpty(); }));
    EXPECT_EQ(f->form()->errorText(QString()), invalid);
    EXPECT_EQ(RecordFormSheet::openForm(), f) << "the sheet stays open";
    EXPECT_TRUE(f->saveButton()->isEnabled());
    EXPECT_EQ(server().count(kBranches), 0);
    EXPECT_EQ(AuthService::instance().getCurrentSuccursale().id, 1);
}

// Goes through the add sheet once for each kind of sector item. Aliases have negative values and
// must be turned into the id of a real sector; blank names, missing codes and double clicks are
// checked in the same pass.
TEST_F(GestionSuccursalesScreenTest, TheSheetSendsTheRealSectorOfEachAliasAndChecksNameAndCode) {
    GestionSuccursalesScreen* s = openAdmin();
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::json({{"success", true}}).after(150ms));
    // The item's value: -1 "appartement", -2 "salon_beaute" (beside a sector of that very name).
    struct Case {
        // With the sectors above, "-1" must send 7, the hotel, and "-2" must send 9, vente_gros,
        // and not 11, although sector 11 bears the alias's own name. The plain "2" goes through
        // unchanged.
        const char* item;
        int secteur;
    } cases[] = {{"-1", 7}, {"-2", 9}, {"2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        SnackBar::clearRecent();
        click(s->addButton());
        RecordFormSheet* f = waitForRecordForm();
        ASSERT_TRUE(f);
        EXPECT_EQ(choiceOf(f, "secteur")->currentText(), QStringLiteral("pharmacie")) << "a new branch starts on the first sector";
        EXPECT_EQ(choiceOf(f, "status")->currentText(), QStringLiteral("Actif"));
        // Blanks alone must be refused like an empty name. The code is left untouched, so both
        // errors have to appear from a single save.
        type(f, "nom", QStringLiteral("   "));
        click(f->saveButton());
        ASSERT_TRUE(waitUntil([&] { return !f->form()->errorText(QStringLiteral("nom")).isEmpty(); }));
        EXPECT_EQ(f->form()->errorText(QStringLiteral("nom")), QStringLiteral("Nom requis"));
        EXPECT_EQ(f->form()->errorText(QStringLiteral("code")), QStringLiteral("Code requis"));
        // The position in the table equals the number of saves completed so far: in the second
        // round one POST is already logged, and the refused save must not add another.
        EXPECT_EQ(int(sent(QStringLiteral("POST")).size()), int(&c - cases));
        QComboBox* box = choiceOf(f, "secteur");
        box->setCurrentIndex(box->findData(QString::fromLatin1(c.item)));
        // findData gives -1 when the item is missing; stopping here avoids a save with no sector
        // chosen.
        ASSERT_GE(box->currentIndex(), 0);
        // The spaces around both values must be trimmed: "  Dépôt Gombe " is sent as "Dépôt
        // Gombe", and the code as "GOM_0007".
        type(f, "nom", QStringLiteral("  Dépôt Gombe "));
        type(f, "code", QStringLiteral(" GOM_0007"));
        click(f->saveButton());
        // The second click comes while the delayed reply is pending and must not create a second
        // branch.
        click(f->saveButton());
        ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Succursale créée"); }));
        ASSERT_EQ(int(sent(QStringLiteral("POST")).size()), int(&c - cases) + 1) << "one press, one request";
        const Json body = *sent(QStringLiteral("POST")).last().json;
        EXPECT_EQ(body["action"], "add");
        EXPECT_EQ(body["secteur_id"], c.secteur);
        EXPECT_EQ(body["nom"], "Dépôt Gombe");
        EXPECT_EQ(body["code"], "GOM_0007");
        EXPECT_EQ(body["status"], "actif");
        // Saving reloads the list; the next round waits for that to end before it opens a new
        // sheet.
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    }
}

TEST_F(GestionSuccursalesScreenTest, EditingAndRefusalsCloseTheSheet) {
    GestionSuccursalesScreen* s = openAdmin();
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::json({{"success", false}, {"message", "Code déjà pris"}}, 409));
    press(s, QStringLiteral("Limete"), QStringLiteral("edit"));
    RecordFormSheet* f = waitForRecordForm();
    ASSERT_TRUE(f);
    // Sector 7 is also what the alias "appartement" sends, but an existing branch must show the
    // real sector, hotel.
    EXPECT_EQ(choiceOf(f, "secteur")->currentText(), QStringLiteral("hotel"));
    EXPECT_EQ(f->saveButton()->text(), QStringLiteral("Enregistrer"));
    click(f->saveButton());
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Code déjà pris"); }));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Error);
    // The sheet closes on a server refusal, whereas with a missing token it stays open.
    EXPECT_FALSE(RecordFormSheet::openForm()) << "a refused save closes the sheet";
    const Json body = *sent(QStringLiteral("POST")).last().json;
    EXPECT_EQ(body["action"], "update");
    // Both the id and the sector came as text for this branch and must be sent as numbers.
    EXPECT_EQ(body["id"], 3);
    EXPECT_EQ(body["secteur_id"], 7);

    // A lost reply is checked with the server: the branch listed as it was, the edit did not go.
    server().reply(QStringLiteral("POST"), kBranches, FakeReply::dropped());
    press(s, QStringLiteral("Limete"), QStringLiteral("edit"));
    f = waitForRecordForm();
    ASSERT_TRUE(f);
    type(f, "nom", QStringLiteral("Limete Nord"));
    click(f->saveButton());
    // The list reply still names the branch "Limete", not "Limete Nord", so the check concludes
    // that the edit was not recorded.
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == ServerOperation::notRecordedText(); })) << lastSnackText().toStdString();
    bool verifying = false;
    // The verifying message comes before the verdict, so it is searched for in the history.
    for (const SnackBar::Shown& shown : SnackBar::recent()) verifying = verifying || shown.text == ServerOperation::verifyingText();
    EXPECT_TRUE(verifying);
    // The token travels in the query string, so an error text that quoted the request's address
    // would reveal it. Neither the messages nor the log lines may contain it.
    for (const SnackBar::Shown& shown : SnackBar::recent()) EXPECT_FALSE(shown.text.contains(QStringLiteral("token=")));
    for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(QStringLiteral("token="))) << line.toStdString();

    for (bool dark : {false, true})
        for (int width : {1200, 420}) {
            closeWindow();
            prefs().setBool(kDashboardDarkModeKey, dark);
            GestionSuccursalesScreen* shot = openAdmin(listing(threeBranches()), QSize(width, 900));
            press(shot, QStringLiteral("Limete"), QStringLiteral("edit"));
            RecordFormSheet* form = waitForRecordForm();
            ASSERT_TRUE(form);
            // Lets the sheet finish its layout before the picture is taken. Shown as a dialog,
            // only its container is grabbed; otherwise the whole window is.
            QCoreApplication::processEvents();
            (form->isDialog() ? form->container() : static_cast<QWidget*>(window()))
                ->grab()
                .save(shotsFolder(QStringLiteral("administration")) +
                      QStringLiteral("/succursale_form_%1_%2.png").arg(dark ? "dark" : "light").arg(width));
            // The sheet is closed before the next round closes the window beneath it.
            form->close();
        }
}

TEST_F(GestionSuccursalesScreenTest, WithoutSectorsNoSheetOpens) {
    // The branches load normally and only the sector list is empty, which is enough to block both
    // adding and editing, since a branch cannot be saved without a sector.
    GestionSuccursalesScreen* s = openAdmin(listing(threeBranches(), Json::array()));
    click(s->addButton());
    EXPECT_EQ(lastSnackText(), QStringLiteral("Aucun secteur disponible (hors ligne ?)"));
    EXPECT_EQ(lastSnackKind(), SnackBarKind::Warning);
    // Both attempts give the same text, so the first is cleared to make sure that the second comes
    // from the edit button.
    SnackBar::clearRecent();
    press(s, QStringLiteral("Limete"), QStringLiteral("edit"));
    EXPECT_EQ(lastSnackText(), QStringLiteral("Aucun secteur disponible (hors ligne ?)"));
    EXPECT_FALSE(RecordFormSheet::openForm());
}

} // namespace
