/*
 * Drives the branch-switching screen against a scripted server and the local database, checking
 * which branches are listed, which one is marked active and what a change stores. A typical test
 * stores a session, scripts the GET reply, opens the route, waits for the load to end and then
 * reads the cards or clicks a change button. The preferences, the succursales table, the scripted
 * replies and the snack bar record are the shared state, so whatever the load reads has to be in
 * place before the screen opens. The last test leaves the screen out and works on the table alone.
 */
#include "core/preferences.h"
#include "screens/session/switch_succursale_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/succursale_database_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

namespace keys = session_keys;

// The defaults put a branch in company 5, the one the sessions here use, with secteur_id 0.
// Passing another company gives a row that a listing for company 5 has to leave out.
Json branch(int64_t id, const char* nom, const char* code, int64_t secteur = 0, int64_t company = 5) {
    return Json{{"id", id}, {"secteur_id", secteur}, {"nom", nom}, {"code", code}, {"company_id", company},
                {"created_at", "2025-06-01T09:00:00.000"}, {"updated_at", "2025-06-01T09:00:00.000"}};
}

// Three branches, not in name order, and the server's idea of the current one.
Json listing() {
    // `current` carries its id as the string "12" while the rows carry numbers, so a test
    // expecting 12 also covers the conversion. It names no sector although Gombe's own row has 6,
    // which shows where an adopted sector came from.
    return Json{{"success", true},
                {"data", Json::array({branch(14, "Limete", "LIM", 3), branch(12, "Gombe", "GOM", 6), branch(13, "Bandal", "BAN")})},
                {"current", {{"id", "12"}, {"nom", "Gombe"}}}};
}

class SwitchSuccursaleTest : public ScreenTest {
protected:
    // A successful POST is scripted for each test, so those that change branch need only script
    // the GET. The refusal tests register their own POST reply after this one.
    void SetUp() override {
        ScreenTest::SetUp();
        server().reply(QStringLiteral("POST"), QStringLiteral("succursales.php"), FakeReply::json({{"success", true}}));
    }
    // Returns only once the load has ended, so callers can read the cards at once. The checks are
    // EXPECT because the function returns a value, and gtest's ASSERT macros need a void function.
    SwitchSuccursaleScreen* openChoice() {
        openRoute(QStringLiteral("/switch_succursale"));
        auto* s = qobject_cast<SwitchSuccursaleScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        return s;
    }
    // Keeps the order of the cards, so comparing the result checks the sorting as well as the
    // content. The name is read from the label's tooltip, and each card must have a succursaleName
    // label.
    static QStringList names(const SwitchSuccursaleScreen* s) {
        QStringList list;
        for (QWidget* card : s->cards()) list << card->findChild<QLabel*>(QStringLiteral("succursaleName"))->toolTip();
        return list;
    }
    // Puts rows in the table without any request, as if an earlier load had left them. Call it
    // before openChoice().
    void storeBranches(std::initializer_list<Json> branches) {
        SuccursaleDatabaseService store;
        for (const Json& b : branches) store.upsertFromServer(Succursale::fromJson(b));
    }
    // The user's own branch is 13 while the listing's `current` is 12, so a test can tell which of
    // the two the screen picked.
    Json admin() { return userJson(7, 5, 13, QStringLiteral("company_admin")); }
};

TEST_F(SwitchSuccursaleTest, TheServersListAndCurrentBranchAreStoredAndShownByName) {
    storeSession(5, admin());
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    SwitchSuccursaleScreen* s = openChoice();

    const auto sent = server().last(QStringLiteral("succursales.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("GET"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("company_id")), QStringLiteral("5"));

    // Nothing was chosen before, so the server's `current` is adopted and stored: 12 wins over the
    // user's own branch 13.
    const CurrentSuccursale current = AuthService::instance().getCurrentSuccursale();
    EXPECT_EQ(current.id, 12);
    EXPECT_EQ(current.nom, QStringLiteral("Gombe"));
    EXPECT_EQ(current.secteurId, 0) << "no secteur_id in `current`";

    // The reply came as Limete, Gombe, Bandal; the cards are sorted by name.
    EXPECT_EQ(names(s), (QStringList{"Bandal", "Gombe", "Limete"}));
    EXPECT_EQ(s->selectedId(), 12);
    QWidget* active = s->card(12);
    ASSERT_TRUE(active);
    EXPECT_TRUE(active->findChild<QLabel*>(QStringLiteral("activeBadge")));
    EXPECT_EQ(active->findChild<QLabel*>(QStringLiteral("activeBadge"))->text(), QStringLiteral("✓ Actif"));
    EXPECT_FALSE(s->changeButton(12)) << "the active card offers no change";
    EXPECT_TRUE(s->changeButton(13));
    EXPECT_EQ(s->card(13)->findChild<QLabel*>(QStringLiteral("succursaleCode"))->text(), QStringLiteral("BAN"));
    EXPECT_EQ(SuccursaleDatabaseService().getSuccursales(5).size(), 3u);
    EXPECT_TRUE(s->menuButton()->isVisible()) << "an administrator manages the branches";
}

TEST_F(SwitchSuccursaleTest, ChangingPostsTheBranchStoresItAndOpensTheHomeScreen) {
    storeSession(5, admin());
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    SwitchSuccursaleScreen* s = openChoice();
    QPushButton* change = s->changeButton(14);
    ASSERT_TRUE(change);
    click(change);

    // The route list holds the dashboard alone, so the choice screen is gone from the stack and
    // not merely covered.
    ASSERT_TRUE(waitUntil([&] { return navigator()->routeNames() == QStringList{QStringLiteral("/dashboard")}; }));
    const auto posted = server().last(QStringLiteral("succursales.php"));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->method, QStringLiteral("POST"));
    EXPECT_EQ(posted->queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    // The body holds the id and nothing else; the token travels in the query.
    EXPECT_EQ(posted->json, (Json{{"succursale_id", 14}}));
    EXPECT_EQ(posted->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));

    // The POST reply says only `success`, so the name and sector 3 must come from the branch's
    // listed row.
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 14);
    EXPECT_EQ(prefs().getString(keys::currentSuccursaleNom), QStringLiteral("Limete"));
    EXPECT_EQ(prefs().getInt(keys::currentSecteurId), 3);
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Succursale changée : Limete"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
}

// The server still answers with 12 as current, but 13 was stored before the screen opened and has
// to survive the load.
TEST_F(SwitchSuccursaleTest, AStoredChoiceIsNeverOverwrittenByTheServersCurrent) {
    storeSession(5, admin());
    AuthService::instance().setCurrentSuccursale(13, QStringLiteral("Bandal"), 0);
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 13);
    EXPECT_EQ(s->selectedId(), 13);
}

TEST_F(SwitchSuccursaleTest, OfflineTheFirstTimeAsksForTheConnectionAndRetries) {
    storeSession(5, admin());
    serverAway();
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(s->message(), QStringLiteral("Connexion internet requise pour configurer les succursales la première fois."));
    EXPECT_TRUE(findLabel(s, s->message()));
    ASSERT_TRUE(s->retryButton()->isVisible());
    EXPECT_EQ(s->retryButton()->text(), QStringLiteral("Réessayer"));
    // Not even a failed attempt reaches the server, so the count after the retry starts from zero.
    EXPECT_EQ(server().count(QStringLiteral("succursales.php")), 0);

    serverBack();
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    click(s->retryButton());
    // The card count is part of the condition, so a moment before the retry has begun loading
    // cannot satisfy it.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->cards().size() == 3; }));
}

TEST_F(SwitchSuccursaleTest, OfflineWithStoredBranchesAChangeWorksLocally) {
    storeSession(5, admin());
    storeBranches({branch(12, "Gombe", "GOM", 6), branch(13, "Bandal", "BAN")});
    serverAway();
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(names(s), (QStringList{"Bandal", "Gombe"}));
    EXPECT_EQ(s->selectedId(), 13) << "the user's own branch";
    EXPECT_FALSE(prefs().contains(keys::currentSuccursaleId)) << "shown as active, not stored";
    click(s->changeButton(12));
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QLatin1String("/dashboard"); }));
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 12);
    // With no server to ask, sector 6 can only come from the stored row of branch 12.
    EXPECT_EQ(prefs().getInt(keys::currentSecteurId), 6);
    EXPECT_EQ(server().count(QStringLiteral("succursales.php")), 0) << "the server is not told";
}

// Who sees which branches: every one for an administrator or a user with access to all, else
// the user's own and those of their list.
struct AccessCase {
    // Becomes the test's name suffix through the lambda below, so it must be unique and use only
    // letters, digits and underscores.
    const char* name;
    const char* accessLevel;
    // Empty for a user tied to no branch.
    std::optional<int64_t> ownBranch;
    Json extra; // merged into the user object
    // In card order, that is sorted by name.
    QStringList expected;
    // Expected both from canManageSuccursales() and from the menu button's visibility.
    bool manages;
};

class SwitchSuccursaleAccessTest : public SwitchSuccursaleTest, public ::testing::WithParamInterface<AccessCase> {};

// The server sends the same three branches in each case, so the narrowing has to happen on this
// side.
TEST_P(SwitchSuccursaleAccessTest, SeesOnlyItsBranches) {
    const AccessCase& c = GetParam();
    Json user = userJson(21, 5, c.ownBranch, QString::fromUtf8(c.accessLevel));
    // Merged before the session is stored, as the screen works from the stored user.
    user.update(c.extra);
    storeSession(5, user);
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(names(s), c.expected);
    EXPECT_EQ(s->canManageSuccursales(), c.manages);
    EXPECT_EQ(s->menuButton()->isVisible(), c.manages);
}

// Own branch 12 plus the list {14} gives Gombe and Limete, and 13 drops out. AccessToAll is a
// viewer like the two cashiers, so the flag alone opens the full list and the menu; it is given as
// the number 1, not as true.
INSTANTIATE_TEST_SUITE_P(
    Branches, SwitchSuccursaleAccessTest,
    ::testing::Values(
        AccessCase{"CashierOfGombe", "viewer", 12, Json::object(), {"Gombe"}, false},
        AccessCase{"CashierWithAList", "viewer", 12, Json{{"succursales_ids", {14}}}, {"Gombe", "Limete"}, false},
        AccessCase{"AccessToAll", "viewer", 12, Json{{"has_all_succursales_access", 1}}, {"Bandal", "Gombe", "Limete"}, true},
        AccessCase{"SuperAdmin", "super_admin", std::nullopt, Json::object(), {"Bandal", "Gombe", "Limete"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitchSuccursaleTest, AnUnreadableBranchEndsTheFetchThere) {
    storeSession(5, admin());
    Json reply = listing();
    // Row 1 is Gombe. Limete, row 0, is already stored when the text value fails; Bandal and
    // `current` come later and are never reached.
    reply["data"][1]["secteur_id"] = "six";
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(reply));
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(names(s), QStringList{"Limete"}) << "the branch before it stays";
    EXPECT_FALSE(prefs().contains(keys::currentSuccursaleId)) << "`current` not adopted";
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur récupération succursales serveur: ")));
}

// No session is stored, so there is no company whose branches could be listed.
TEST_F(SwitchSuccursaleTest, WithoutACompanyTheListIsEmpty) {
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(s->message(), QStringLiteral("Aucune succursale disponible"));
    EXPECT_TRUE(findLabel(s, QStringLiteral("Aucune succursale disponible")));
}

TEST_F(SwitchSuccursaleTest, TheBackArrowAndTheMenuNavigate) {
    storeSession(5, admin());
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    SwitchSuccursaleScreen* s = openChoice();
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Changer de succursale"));
    ASSERT_TRUE(s->menuButton()->menu());
    const auto actions = s->menuButton()->menu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("Gérer les succursales"));
    // Triggering the action directly avoids opening the popup menu.
    actions.first()->trigger();
    // The management screen is pushed on top, so it has to be popped before the back arrow can be
    // tried.
    EXPECT_EQ(navigator()->routeNames(), (QStringList{"/switch_succursale", "/succursales"}));
    navigator()->pop();

    EXPECT_EQ(s->titleBar()->leadingButton()->toolTip(), QStringLiteral("Retour au tableau de bord"));
    click(s->titleBar()->leadingButton());
    // The arrow leads to the dashboard even though nothing lay beneath this screen, and it does so
    // within the click, as nothing waits here.
    EXPECT_EQ(navigator()->routeNames(), QStringList{"/dashboard"});
}

// A change the server refuses stays the server's decision: nothing is stored, the screen says why
// and stays usable. A server that only fails to answer does not stop the change.
struct RefusalCase {
    const char* name;
    FakeReply reply;
    const char* shown; // the red snack bar; null when the change goes through
};

class SwitchSuccursaleRefusalTest : public SwitchSuccursaleTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SwitchSuccursaleRefusalTest, ARefusedBranchIsNotStored) {
    const RefusalCase& c = GetParam();
    storeSession(5, admin());
    // Gives the refusal an earlier choice to leave intact, and makes 13 the active card so that 14
    // offers a change.
    AuthService::instance().setCurrentSuccursale(13, QStringLiteral("Bandal"), 0);
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()));
    server().reply(QStringLiteral("POST"), QStringLiteral("succursales.php"), c.reply);
    SwitchSuccursaleScreen* s = openChoice();
    click(s->changeButton(14));
    // The server failed without refusing, so the change goes through and the failure is only
    // logged.
    if (!c.shown) {
        ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == QLatin1String("/dashboard"); }));
        EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 14);
        EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ Erreur notification serveur du changement: ")));
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return !s->isSwitching(); }));
    EXPECT_EQ(prefs().getInt(keys::currentSuccursaleId), 13) << "the earlier choice stays";
    EXPECT_EQ(prefs().getString(keys::currentSuccursaleNom), QStringLiteral("Bandal"));
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/switch_succursale")});
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QString::fromUtf8(c.shown));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_EQ(s->selectedId(), 13);
    ASSERT_TRUE(s->changeButton(14));
    EXPECT_TRUE(s->changeButton(14)->isEnabled()) << "another try is possible";
}

// A 403 shows the server's message, or a text built from the status code when the body is empty.
// `success` false refuses even without an error status, while an empty 500 lets the change
// through.
INSTANTIATE_TEST_SUITE_P(
    Replies, SwitchSuccursaleRefusalTest,
    ::testing::Values(
        RefusalCase{"Forbidden", FakeReply::json({{"success", false}, {"message", "Accès refusé"}}, 403), "Erreur: Accès refusé"},
        RefusalCase{"ForbiddenBare", FakeReply::empty(403), "Erreur: Erreur serveur (403)"},
        RefusalCase{"SuccessFalse", FakeReply::json({{"success", false}, {"message", "Succursale inactive"}}),
                    "Erreur: Succursale inactive"},
        RefusalCase{"ServerErrorStillChanges", FakeReply::empty(500), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The screen goes while the server is still answering: nothing of it is touched afterwards
// (the address sanitizer build turns any touch into a failure).
TEST_F(SwitchSuccursaleTest, AScreenClosedDuringItsLoadIsLeftAlone) {
    storeSession(5, admin());
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(listing()).after(400ms));
    // openChoice() would wait for the load to end, and here the screen must go while it is still
    // running.
    openRoute(QStringLiteral("/switch_succursale"));
    QPointer<QWidget> screen = navigator()->currentPage();
    // Waits until the request has arrived, so the load is really under way when the page is
    // replaced.
    ASSERT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("succursales.php")));
    (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
    // An object released with deleteLater() dies only when its DeferredDelete event is handled;
    // sending those events now destroys the page before the reply. The QPointer then reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(screen) << "gone before the reply";
    // Longer than the reply's 400 ms delay, leaving about 300 ms for the result to be handled.
    QTest::qWait(700);
    EXPECT_EQ(SuccursaleDatabaseService().getSuccursales(5).size(), 3u) << "the load itself runs to its end";
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(navigator()->routeNames(), QStringList{QStringLiteral("/ailleurs")});
}

// ---- the local table ----------------------------------------------------------------------

TEST_F(SwitchSuccursaleTest, UpsertReplacesTheWholeRowAndListsByName) {
    SuccursaleDatabaseService store;
    store.upsertFromServer(Succursale::fromJson(branch(12, "Gombe", "GOM", 6)));
    store.upsertFromServer(Succursale::fromJson(branch(30, "Autre", "AUT", 0, 9)));
    // Marks the row with values the server never sends, so the next upsert shows whether it keeps
    // or resets them.
    DatabaseService::instance().database().exec("UPDATE succursales SET is_synced = 1, sync_id = 'x' WHERE id = 12");

    store.upsertFromServer(Succursale::fromJson(branch(12, "Gombe Centre", "GOM", 6)));
    store.upsertFromServer(Succursale::fromJson(branch(11, "Zongo", "ZON")));

    const auto list = store.getSuccursales(5);
    // Branch 12 appears once despite two upserts, and branch 30 is left out because it belongs to
    // company 9. Zongo comes last although its id 11 is the lower one, so the order is by name.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].nom, QStringLiteral("Gombe Centre")) << "renamed on the server, replaced here";
    EXPECT_EQ(list[1].nom, QStringLiteral("Zongo"));
    // Reads the columns directly: both marks set above are gone, so the upsert replaced the row
    // instead of updating some of its columns.
    SQLite::Statement q(DatabaseService::instance().database(), "SELECT is_synced, sync_id FROM succursales WHERE id = 12");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
    EXPECT_TRUE(q.getColumn(1).isNull());
    EXPECT_TRUE(store.getSuccursales(77).empty());
}

} // namespace
