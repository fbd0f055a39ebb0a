/*
 * Exercises the loyalty customers screen against a fake server: fetching, caching and searching
 * the list, adjusting points, and showing a customer's history. List, history and adjustment all
 * go through the same address, told apart by method and query, so one prepared GET reply serves
 * both list and history. Tests open the screen, wait until it has no task running, click buttons
 * drawn on the cards, then check the dialogs, the snack bars and the exact requests. The request
 * timeout, the recent snack bars and the cached list are shared state, which is why the fixture or
 * the tests reset them.
 */
#include "core/preferences.h"
#include "screens/clients/fidelite_clients_screen.h"
#include "services/fidelite_client.h"
#include "support/leave_check.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "viewmodels/fidelite_clients_viewmodel.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

QString shots() { return shotsFolder(QStringLiteral("customers")); }

// Three customers chosen for their irregularities: a level with a capital letter and a fractional
// number of used points, a customer without a phone, and one with neither name nor points and a
// null card number.
Json members() {
    return Json::array({{{"client_id", 7}, {"full_name", "Jean Kabila"}, {"card_number", "FID-0007"}, {"level", "Gold"},
                         {"phone", "0810000000"}, {"points_available", 120}, {"points_used", 30.7}},
                        {{"client_id", 8}, {"full_name", "Awa Mbuyi"}, {"card_number", "FID-0008"}, {"level", "platinum"},
                         {"points_available", 5.5}},
                        {{"client_id", 9}, {"card_number", nullptr}, {"level", "silver"}}});
}

class FideliteScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The session comes before any screen opens: its company number selects the cache, and its
        // token appears in the requests checked below.
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")));
        FideliteClient::setTimeout(2000ms);
        // The list of recent snack bars is static, so messages from an earlier test would
        // otherwise satisfy or spoil the checks on the last one.
        SnackBar::clearRecent();
    }
    void TearDown() override {
        // The timeout is static too, and one test lowers it to 300 ms; without the reset, that
        // value would carry over.
        FideliteClient::resetTimeout();
        ScreenTest::TearDown();
    }
    FideliteClientsScreen* openScreen() {
        openRoute(QStringLiteral("/fidelite_clients"));
        auto* s = qobject_cast<FideliteClientsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // Waits for the tasks as well as for the loading flag, so that a request counted later
        // cannot be a leftover from the opening.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading() && s->runningTasks() == 0; }));
        QTest::qWait(10);
        return s;
    }
    // Prepares the answer to GET requests. A history read receives this same body, which has no
    // transactions in it, until a test sets another reply.
    void listReplies(Json list = members()) {
        server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"clients", list}}));
    }
    // The buttons are painted inside the list view and are not widgets, so the click goes to the
    // viewport at the rectangle the screen reports for that row and button.
    void clickCard(FideliteClientsScreen* s, int row, const QString& button) {
        const QRect at = s->cardButtonRect(row, button);
        ASSERT_FALSE(at.isEmpty()) << button.toStdString();
        QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, at.center());
    }
    // Looks for a visible top-level window by object name, and returns null if none appears in
    // time, which callers must check. The visibility test matters when a test opens the same kind
    // of dialog twice: a closed one may still exist under the same name.
    static QDialog* waitForTop(const QString& name) {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) found = qobject_cast<QDialog*>(w);
            return found != nullptr;
        });
        return found;
    }
    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Saves a picture for people to look at. It is compared with nothing, and a failed save does
    // not fail the test.
    void shot(QWidget* w, const QString& name) {
        QDir().mkpath(shots());
        w->grab().save(shots() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

TEST_F(FideliteScreenTest, TheListIsFetchedCachedForItsCompanyAndSearched) {
    listReplies();
    FideliteClientsScreen* s = openScreen();
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Clients fidèles"));
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=tok-123&list=1"));
    ASSERT_TRUE(s->isListShown());
    EXPECT_EQ(s->visibleCount(), 3);
    EXPECT_FALSE(s->offlineBanner()->isVisible());
    // Levels are matched with their case: "Gold" with a capital is not recognised and falls back
    // to bronze, whereas "silver" in the third row becomes Argent.
    EXPECT_EQ(s->visibleRow(0).niveau, NiveauFidelite::Bronze) << "\"Gold\" is not gold";
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("FID-0007 · Bronze · 0810000000"));
    // Used points lose their fraction, 30.7 becoming 30, while available points keep theirs, as
    // the 5.5 of the next card shows.
    EXPECT_EQ(s->cardAt(0).lines, QStringList{QStringLiteral("30 points déjà utilisés")});
    EXPECT_EQ(s->cardAt(1).trailing, QStringLiteral("5.5 disponibles"));
    // Missing fields get placeholders: "Client" for the name and "-" for the card number, with no
    // trailing separator for the absent phone.
    EXPECT_EQ(s->cardAt(2).title, QStringLiteral("Client"));
    EXPECT_EQ(s->cardAt(2).subtitle, QStringLiteral("- · Argent"));
    // The cache holds the customers as the server sent them, before any fallback for level or
    // name, so it can be compared with the original JSON.
    EXPECT_EQ(FideliteClientsViewModel::lireCache(5), members());
    shot(window(), QStringLiteral("fidelite_liste"));

    // Lower case finds FID-0008: the search covers the card number and ignores case.
    typeText(s->searchField(), QStringLiteral("fid-0008"));
    EXPECT_EQ(s->visibleCount(), 1);
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(s->bodyText(), QStringLiteral("Aucun résultat"));
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("   "));
    // Spaces alone count as no search, so the whole list comes back.
    EXPECT_EQ(s->visibleCount(), 3);
    // The typed text is not trimmed, and never matches across the name and the phone.
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral(" kabila"));
    // "Jean Kabila" has a space before the surname, so the text matches as typed. Nothing precedes
    // "Jean", which is why " jean" finds no one below.
    EXPECT_EQ(s->visibleCount(), 1);
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral(" jean"));
    EXPECT_EQ(s->visibleCount(), 0);
}

TEST_F(FideliteScreenTest, OfflineShowsTheCacheUnderTheBannerOrTheMessageWithoutOne) {
    // The connection is cut before the screen opens, so its very first load already has to do
    // without the server.
    serverAway();
    FideliteClientsScreen* s = openScreen();
    EXPECT_EQ(s->bodyText(), QStringLiteral("Hors ligne - aucune donnée en cache"));
    EXPECT_TRUE(s->retryButton()->isVisible());
    EXPECT_TRUE(s->offlineBanner()->isVisible());
    shot(window(), QStringLiteral("fidelite_hors_ligne_vide"));

    // Filled while the screen is open: the retry must read the cache again, as the server is still
    // away.
    FideliteClientsViewModel::ecrireCache(members(), 5);
    click(s->retryButton());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    EXPECT_TRUE(s->isListShown());
    EXPECT_EQ(s->visibleCount(), 3);
    EXPECT_TRUE(s->offlineBanner()->isVisible());
    EXPECT_EQ(s->offlineBanner()->sentence(),
              QStringLiteral("Mode hors ligne - dernières données connues, les actions (inscrire, ajuster) nécessitent une connexion"));
    QTest::qWait(20);
    shot(window(), QStringLiteral("fidelite_hors_ligne_cache"));

    // The actions check the connection themselves: the adjustment when it is pressed.
    clickCard(s, 0, QStringLiteral("points"));
    // The form opens even offline; the connection is not needed until the adjustment is submitted.
    QDialog* d = waitForTop(QStringLiteral("ajusterDialog"));
    ASSERT_TRUE(d);
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_points")), QStringLiteral("10"));
    click(d->findChild<BusyButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Connexion Internet requise pour ajuster les points"); }));
    EXPECT_TRUE(d->isVisible()) << "the form stays, with what was typed";
    // Closes the form so that the next click reaches the card behind it.
    d->reject();
    clickCard(s, 0, QStringLiteral("historique"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Connexion Internet requise pour l'historique"); }));
}

TEST_F(FideliteScreenTest, AnotherCompanysCacheIsNotShown) {
    FideliteClientsViewModel::ecrireCache(members(), 5);
    // Replaces the fixture's session with one for company 6, while the cache was written for
    // company 5. An empty list shows that a cache is read for its own company alone.
    storeSession(6, userJson(3, 6, 1, QStringLiteral("company_admin")));
    serverAway();
    FideliteClientsScreen* s = openScreen();
    EXPECT_EQ(s->visibleCount(), 0);
    EXPECT_EQ(s->bodyText(), QStringLiteral("Hors ligne - aucune donnée en cache"));
}

TEST_F(FideliteScreenTest, ListFailuresKeepTheCachedListOrExplain) {
    // One server answer with what the screen should make of it: the text in place of the list,
    // empty when the list is shown, and whether the screen considers itself offline.
    struct Case {
        const char* name;
        FakeReply reply;
        bool cached;
        QString body;
        bool offline;
    };
    // Must stay well under the 1200 ms delay of the time_out case, so that the request gives up
    // before its answer arrives.
    FideliteClient::setTimeout(300ms);
    // A refusal is an answer, so the screen stays online and shows the server's message, or
    // "Erreur" without one. A success without a customer array is treated like a lost connection.
    // An empty array is a valid list and gets its own sentence. When a cache exists, it is shown
    // after either kind of failure.
    const Case cases[] = {
        {"refused_empty", FakeReply::json({{"success", false}, {"message", "Programme désactivé"}}), false,
         QStringLiteral("Programme désactivé"), false},
        {"refused_bare", FakeReply::json({{"success", false}}), false, QStringLiteral("Erreur"), false},
        {"refused_cached", FakeReply::json({{"success", false}, {"message", "x"}}), true, QString(), false},
        {"no_array_empty", FakeReply::json({{"success", true}}), false, QStringLiteral("Connexion Internet requise"), true},
        {"no_array_cached", FakeReply::json({{"success", true}}), true, QString(), true},
        {"time_out", FakeReply::json({{"success", true}, {"clients", Json::array()}}).after(1200ms), false,
         QStringLiteral("Connexion Internet requise"), true},
        {"empty_programme", FakeReply::json({{"success", true}, {"clients", Json::array()}}), false,
         QStringLiteral("Aucun client inscrit au programme de fidélité"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on each pass, before the screen opens, or the list cached for one case would
        // hide the message expected in the next.
        Preferences::instance().remove(QStringLiteral("fidelite_clients_cache"));
        if (c.cached) FideliteClientsViewModel::ecrireCache(members(), 5);
        server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), c.reply);
        FideliteClientsScreen* s = openScreen();
        EXPECT_EQ(s->bodyText(), c.body);
        EXPECT_EQ(s->isOffline(), c.offline);
        EXPECT_EQ(s->visibleCount(), c.cached ? 3 : 0);
        if (c.cached) EXPECT_EQ(FideliteClientsViewModel::lireCache(5), members()) << "the cache is untouched";
    }
}

TEST_F(FideliteScreenTest, PointsAreCheckedSentAndTheListReloads) {
    listReplies();
    FideliteClientsScreen* s = openScreen();
    clickCard(s, 0, QStringLiteral("points"));
    QDialog* d = waitForTop(QStringLiteral("ajusterDialog"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(findLabel(d, QStringLiteral("Ajuster les points - Jean Kabila")));
    EXPECT_TRUE(findLabel(d, QStringLiteral("Solde actuel : 120 points")));
    auto* points = d->findChild<QLineEdit*>(QStringLiteral("field_points"));
    auto* validate = d->findChild<BusyButton*>(QStringLiteral("saveButton"));
    shot(d, QStringLiteral("fidelite_ajuster"));
    // Zero would change nothing, 5.5 is not whole and abc is not a number. All three are stopped
    // in the form, which stays open for a correction.
    for (const char* bad : {"0", "5.5", "abc"}) {
        SCOPED_TRACE(bad);
        points->clear();
        typeText(points, QString::fromLatin1(bad));
        click(validate);
        EXPECT_EQ(lastSnack(), QStringLiteral("Entrez un nombre de points valide"));
        EXPECT_EQ(SnackBar::recent().last().duration, 4000ms);
        EXPECT_TRUE(d->isVisible());
    }
    server().reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}}));
    // From here the requests are counted from zero: the history, the adjustment, then the list.
    server().clearRequests();
    points->clear();
    // Negative values are accepted, since an adjustment can also take points away.
    typeText(points, QStringLiteral("-20"));
    click(validate);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Points ajustés ✅"); }));
    const auto sent = server().requests(QStringLiteral("fidelite.php"));
    // At least two and not exactly two: the reload of the list may already have been recorded when
    // the snack bar is noticed. The third request is waited for separately below.
    ASSERT_GE(sent.size(), 2);
    // The history as it is just before, to settle a lost reply, then the adjustment.
    EXPECT_EQ(sent[0].rawQuery, QByteArray("token=tok-123&history=1&client_id=7"));
    EXPECT_EQ(sent[1].method, QStringLiteral("POST"));
    // The body is compared byte for byte, so the order of the fields counts, and a description
    // left blank is sent as an empty string.
    EXPECT_EQ(sent[1].body, QByteArray(R"({"action":"adjust_points","client_id":7,"points":-20,"description":""})"));
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("fidelite.php")) == 3; })) << "the list again";
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=tok-123&list=1"));

    // A refusal keeps the form open with the error and reloads nothing.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    // No message accompanies this refusal, so the screen has to supply its own sentence.
    server().reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", false}}));
    clickCard(s, 1, QStringLiteral("points"));
    d = waitForTop(QStringLiteral("ajusterDialog"));
    ASSERT_TRUE(d);
    // The plus sign is accepted and sent as a plain 5, and the spaces around the reason are
    // removed before sending.
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_points")), QStringLiteral("+5"));
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_motif")), QStringLiteral(" bonus "));
    server().clearRequests();
    click(d->findChild<BusyButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Erreur lors de l'ajustement"); }));
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->body,
              QByteArray(R"({"action":"adjust_points","client_id":8,"points":5,"description":"bonus"})"));
    // Gives an unwanted reload the time to show up before the requests are counted.
    QTest::qWait(50);
    EXPECT_EQ(server().count(QStringLiteral("fidelite.php")), 2) << "the history read before, the adjustment, no list";
    EXPECT_TRUE(d->isVisible());
}

TEST_F(FideliteScreenTest, ClosingTheAdjustmentBeforeTheAnswerShowsNothing) {
    listReplies();
    FideliteClientsScreen* s = openScreen();
    // The delay keeps the adjustment unanswered long enough for the form to be closed first.
    server().reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}}).after(400ms));
    clickCard(s, 0, QStringLiteral("points"));
    QDialog* d = waitForTop(QStringLiteral("ajusterDialog"));
    ASSERT_TRUE(d);
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_points")), QStringLiteral("10"));
    click(d->findChild<BusyButton*>(QStringLiteral("saveButton")));
    EXPECT_TRUE(d->findChild<BusyButton*>(QStringLiteral("saveButton"))->isBusy());
    // The adjustment is still counted after this clearing, because it leaves only once the history
    // has been read.
    server().clearRequests();
    d->reject();
    // Closing the form does not cancel the work: the adjustment runs to its end, and the checks
    // wait for that so a late message would be caught.
    ASSERT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !s->ajustement()->isBusy(); }));
    QTest::qWait(50);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    int posts = 0, lists = 0;
    // Each comparison adds 0 or 1. The history read is a GET without a list parameter, so it
    // enters neither count.
    for (const RecordedRequest& r : server().requests(QStringLiteral("fidelite.php"))) {
        posts += r.method == QLatin1String("POST");
        lists += r.queryValue(QStringLiteral("list")).has_value();
    }
    EXPECT_EQ(posts, 1) << "the adjustment goes";
    EXPECT_EQ(lists, 0) << "no reload";
}

TEST_F(FideliteScreenTest, TheHistoryShowsEachMovement) {
    listReplies();
    FideliteClientsScreen* s = openScreen();
    // Carries the customers as well as the transactions, so that a list request would still get a
    // usable answer. The second movement has no points, no description and no date, but it has a
    // type.
    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"),
                   FakeReply::json({{"success", true}, {"clients", members()},
                                    {"transactions", Json::array({{{"points", 15}, {"description", "Achat VENTE-12"},
                                                                   {"created_at", "2024-03-01 10:00:00"}},
                                                                  {{"points", 0}, {"description", nullptr}, {"type", "ajustement"}}})}}));
    clickCard(s, 0, QStringLiteral("historique"));
    QDialog* d = waitForTop(QStringLiteral("historiqueDialog"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(findLabel(d, QStringLiteral("Historique - Jean Kabila")));
    ASSERT_TRUE(waitUntil([&] { return d->findChildren<QWidget*>(QStringLiteral("transactionRow")).size() == 2; }));
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=tok-123&history=1&client_id=7"));
    // A gain is written with its plus sign, while zero has none. The movement whose description is
    // null shows its type instead.
    EXPECT_TRUE(findLabel(d, QStringLiteral("+15")));
    EXPECT_TRUE(findLabel(d, QStringLiteral("ajustement")));
    EXPECT_TRUE(findLabel(d, QStringLiteral("0")));
    shot(d, QStringLiteral("fidelite_historique"));
    d->reject();

    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", false}}));
    clickCard(s, 1, QStringLiteral("historique"));
    d = waitForTop(QStringLiteral("historiqueDialog"));
    ASSERT_TRUE(d);
    // A refused history reads the same as an empty one in this dialog.
    ASSERT_TRUE(waitUntil([&] { return findLabel(d, QStringLiteral("Aucune transaction")); }));
}

// The screen left while its work waits (the list, a history, an adjustment): the answer reaches
// no one, nothing shows, nothing reloads, nothing crashes.
TEST_F(FideliteScreenTest, LeavingWhileItsWorkWaitsTouchesNothing) {
    // Except for "list", the value is also the name of the card button to press.
    for (const QString work : {QStringLiteral("list"), QStringLiteral("historique"), QStringLiteral("points")}) {
        SCOPED_TRACE(work.toStdString());
        const bool list = work == QLatin1String("list");
        const Json reply{{"success", true}, {"clients", members()}, {"transactions", Json::array({{{"points", 5}}})}};
        // The list is slow only when it is the work being left; in the other two cases it has to
        // arrive at once so that there is a card to click.
        server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json(reply).after(list ? 400ms : 0ms));
        server().reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}}).after(400ms));
        // Opened above a blank page, so there is somewhere to return to when the screen is left.
        auto* s = qobject_cast<FideliteClientsScreen*>(pushOverBlank(*this, QStringLiteral("/fidelite_clients")));
        ASSERT_TRUE(s);
        if (!list) {
            ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
            // Slowed down only now that the list is in, so that the history is still pending when
            // the screen goes away.
            server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json(reply).after(400ms));
            clickCard(s, 0, work);
            if (work == QLatin1String("points")) {
                QDialog* d = waitForTop(QStringLiteral("ajusterDialog"));
                ASSERT_TRUE(d);
                typeText(d->findChild<QLineEdit*>(QStringLiteral("field_points")), QStringLiteral("10"));
                click(d->findChild<BusyButton*>(QStringLiteral("saveButton")));
            }
        }
        // The adjustment reads the history before it goes.
        const int sent = list ? 1 : work == QLatin1String("points") ? 3 : 2;
        // Leaving must wait until the last request has reached the server, otherwise the work
        // would not yet be pending. That is 1 request for the list, 2 with a history, and 3 with
        // an adjustment: list, history, then the POST.
        ASSERT_TRUE(server().waitForRequests(sent, 5s, QStringLiteral("fidelite.php")));
        leaveAndExpectNothing(*this, QStringLiteral("fidelite.php"), sent);
    }
}

} // namespace
