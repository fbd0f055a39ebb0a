/*
 * Drives the restaurant kitchen queue, its history, its PDF report and the waiter list as real
 * screens talking to a fake HTTP server. The rows exist twice: in the local store the screens open
 * on, and in fixture lists the server's GET handler reads under a mutex at request time. A test
 * that sets both copies alike starts from a steady state; one that changes just the server's copy
 * expects a sync to carry the change to the screen. Actions are then checked from three sides: the
 * cards shown, the snack bar message and its kind, and the requests the server recorded.
 */
#include "screens/ecole/ecole_fixture.h"

#include "screens/restaurant/cuisine_historique_screen.h"
#include "screens/restaurant/cuisine_screen.h"
#include "screens/restaurant/serveurs_screen.h"
#include "services/database/company_store.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "viewmodels/server_operation.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "widgets/date_range_dialog.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <mutex>

namespace kesoru::test {
namespace {

// Reads of tables, orders, waiters and kitchen history share this endpoint and differ by query
// key; kitchen steps are posted to it too. Creating and deleting waiters goes to the other one.
const QString kCaisse = QStringLiteral("mobile_caisse_restaurant.php");
const QString kServeurs = QStringLiteral("serveurs.php");

// Builds an order row in the server's shape. The gaps are deliberate inputs for the card: an empty
// client_name is shown as "Client", and the second item, without product_name or notes, becomes
// "1x Produit" with no note line. The time on the card comes from created_at (12:05), while
// `updated` takes part in the queue's order.
Json order(int64_t id, const char* kitchen, const char* updated, const char* numero = "4") {
    return {{"id", id},
            {"table_id", 9},
            {"table_numero", numero},
            {"total_amount", 12500},
            {"currency_code", "CDF"},
            {"status", "pending"},
            {"kitchen_status", kitchen},
            {"kitchen_status_updated_at", updated},
            {"created_at", "2025-03-07 12:05:00"},
            {"client_name", ""},
            {"serveur_prenom", "Jean"},
            {"serveur_nom", "Mbala"},
            {"items", Json::array({{{"product_id", 101}, {"product_name", "Poulet"}, {"quantity", 2}, {"price", 6000}, {"notes", "sans sel"}},
                                   {{"product_id", 102}, {"quantity", 1}, {"price", 1500}}})}};
}

// Company 1 with its restaurant on the fake server: the GET answers the mirrors from the lists
// below (and the kitchen history from `history`), the POSTs the scripted replies.
class RestaurantScreenTest : public EcoleScreenTest {
protected:
    // The base fixture goes first because the server and the database used below come from it.
    // Poll interval and timeouts are set before a screen opens, so that its view model starts with
    // them.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        RealtimeService::resetForTests();
        // Ten minutes, far longer than a test runs, so a periodic poll does not slip extra
        // requests between the ones being counted. Tests that want a poll run it by hand.
        restaurant::Cuisine::setTickInterval(std::chrono::milliseconds(600000));
        RestaurantService::setTimeouts(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Chez Nous"}, {"usd_rate", 2800.0}});
        // The lambda reads the members when a request arrives, so a test can change them after
        // this registration and the next sync sees the new rows.
        server().on(QStringLiteral("GET"), kCaisse, [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            // Checked first because the history is a complete reply, which may be a failure, a
            // dropped connection or a delayed answer, whereas the other reads wrap a list in a
            // success envelope. A query with none of the known keys gets an empty list.
            if (r.queryValue(QStringLiteral("cuisine_historique"))) return history;
            Json list = Json::array();
            if (r.queryValue(QStringLiteral("tables"))) list = Json::array({{{"id", 9}, {"numero", "4"}, {"status", "occupe"}}});
            else if (r.queryValue(QStringLiteral("orders"))) list = orders;
            else if (r.queryValue(QStringLiteral("serveurs"))) list = serveurs;
            return FakeReply::json({{"success", true}, {"data", list}});
        });
        server().reply(QStringLiteral("POST"), kCaisse, FakeReply::json({{"success", true}}));
        // Product reads are answered without success, so no product list arrives that could put a
        // name on item 102.
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
        auto share = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before the move, since `share` is empty afterwards. The service
        // owns the object; `shares` just looks at it, and stays valid as long as that instance is
        // in place.
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
    }
    // The window closes first, while the services its screen uses are still set up. The interval
    // and timeouts are process-wide settings, so leaving them changed would carry over into later
    // tests. The base fixture is taken down last.
    void TearDown() override {
        closeWindow();
        RealtimeService::resetForTests();
        restaurant::Cuisine::resetTickInterval();
        RestaurantService::resetTimeouts();
        EcoleScreenTest::TearDown();
    }
    // Puts the same rows in the local store, for company 1, and on the server, so the sync after
    // opening finds nothing new. The store is filled before the list is moved from, and the lock
    // is held for the server's copy alone.
    void mirrorOrders(Json list) {
        RestaurantStore().cacheRestaurantOrders(std::vector<Json>(list.begin(), list.end()), 1);
        std::lock_guard lock(mutex);
        orders = std::move(list);
    }
    // Changes the server's copy and leaves the local store as it was: the screen keeps showing the
    // old rows until a sync runs.
    void serverOrders(Json list) {
        std::lock_guard lock(mutex);
        orders = std::move(list);
    }
    void mirrorServeurs(Json list) {
        RestaurantStore().cacheServeurs(std::vector<Json>(list.begin(), list.end()), 1);
        std::lock_guard lock(mutex);
        serveurs = std::move(list);
    }
    // Replaces the whole reply, not just its rows, so a test can also choose a failure or a delay
    // for the next history request.
    void historyReplies(FakeReply reply) {
        std::lock_guard lock(mutex);
        history = std::move(reply);
    }
    // Bodies of the POSTs in the order they were recorded. The method filter matters because syncs
    // send GETs to the same endpoint, and counting those would hide whether a press sent one
    // request or two.
    std::vector<Json> posts(const QString& endpoint) {
        std::vector<Json> out;
        for (const RecordedRequest& r : server().requests(endpoint))
            if (r.method == QLatin1String("POST")) out.push_back(Json::parse(r.body.toStdString()));
        return out;
    }
    // Picks the history reads out of the ordinary sync traffic by their query key.
    std::vector<RecordedRequest> historyRequests() {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(kCaisse))
            if (r.queryValue(QStringLiteral("cuisine_historique"))) out.push_back(r);
        return out;
    }
    // Finds the entry by its exact visible text. A missing entry is recorded as a failure without
    // stopping the test, so the caller's next wait will probably fail as well.
    static void menu(ModuleListScreen* s, const QString& text) {
        QMenu* m = s->screenMenu();
        for (QAction* a : m->actions())
            if (a->text() == text) {
                // The loop ends right after the trigger, since the action may open another page
                // and one match is enough.
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }
    // Lets pending layout and paint events run, then saves the whole window that holds `w`. It
    // fails when the picture cannot be saved; the image is not compared with a reference.
    void shot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("restaurant")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Counts from ListPeriod's own today, so that the expected dates rest on the same definition
    // of the day as the periods under test. day(-7) is the date seven days back, in the format of
    // the query parameters.
    static QString day(int daysFromToday) { return ListPeriod::today().to.addDays(daysFromToday).toString(QStringLiteral("yyyy-MM-dd")); }

    // Guards `orders`, `serveurs` and `history`, which the request handler reads while the test
    // body may be changing them. Do not hold it while waiting for the screen: the handler needs it
    // to answer.
    std::mutex mutex;
    Json orders = Json::array();
    Json serveurs = Json::array();
    FakeReply history = FakeReply::json({{"success", true}, {"data", Json::array()}});
    FakePrintShare* shares = nullptr;
};

// ---- kitchen queue --------------------------------------------------------------------------

class CuisineScreenTest : public RestaurantScreenTest {
protected:
    // The rows are given out of display order on purpose. Order 56 is listed first and was updated
    // earlier, yet 55 must come before it because it is still cooking; 57 is served and must not
    // appear.
    void SetUp() override {
        RestaurantScreenTest::SetUp();
        mirrorOrders(Json::array({order(56, "pret_a_servir", "2025-03-07 12:00:00", "7"), order(55, "en_preparation", "2025-03-07 12:10:00"),
                                  order(57, "servi", "2025-03-07 11:00:00")}));
    }
    CuisineScreen* kitchen(QSize size = QSize(1200, 800)) { return openScreen<CuisineScreen>(QStringLiteral("/restaurant_cuisine"), size); }
};

TEST_F(CuisineScreenTest, TheRouteShowsTheQueueAndTheStepEachOrderMovesTo) {
    CuisineScreen* s = kitchen();
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Table 4"), QStringLiteral("Table 7")}));
    const CardView c = s->cardAt(0);
    EXPECT_EQ(c.subtitle, QStringLiteral("Client"));
    EXPECT_EQ(c.trailing, QStringLiteral("12:05"));
    // The note follows the item it belongs to, and an item without a note adds no line: two items
    // and one note give three lines after the waiter's.
    EXPECT_EQ(c.lines, (QStringList{QStringLiteral("Serveur: Jean Mbala"), QStringLiteral("2x Poulet"), QStringLiteral("📝 sans sel"),
                                    QStringLiteral("1x Produit")}));
    ASSERT_EQ(c.badges.size(), 1u);
    EXPECT_EQ(c.badges[0].text, QStringLiteral("🍳 En préparation"));
    ASSERT_EQ(c.buttons.size(), 1u);
    EXPECT_EQ(c.buttons[0].label, QStringLiteral("Prêt à servir"));
    // Card 1 is order 56, one step further on: ready orders offer "Servi" where cooking ones offer
    // "Prêt à servir".
    EXPECT_EQ(s->cardAt(1).badges[0].text, QStringLiteral("🔔 Prêt à servir"));
    EXPECT_EQ(s->cardAt(1).buttons[0].label, QStringLiteral("Servi"));
    EXPECT_TRUE(s->viewModel().companyId());
}

TEST_F(CuisineScreenTest, ReadyIsDisabledWhileItRunsThenTheOrderMovesAfterTheSync) {
    CuisineScreen* s = kitchen();
    // Drops the requests made while opening, so the counts below start at the press.
    server().clearRequests();
    // The 300 ms delay leaves a window in which the disabled button can be seen and a second press
    // can land.
    server().reply(QStringLiteral("POST"), kCaisse, FakeReply::json({{"success", true}}).after(std::chrono::milliseconds(300)));
    // Set before the press, because the sync that follows a successful step reads this list. With
    // both orders ready the older update goes first: 56 from 12:00, then 55 from 12:20, so the two
    // cards change places.
    serverOrders(Json::array({order(56, "pret_a_servir", "2025-03-07 12:00:00", "7"), order(55, "pret_a_servir", "2025-03-07 12:20:00")}));
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("mark_ready")));
    EXPECT_TRUE(waitUntil([&] { return !s->cardAt(0).buttons[0].enabled; }));
    // The second press falls while the first request is pending. Its return value is not checked;
    // the number of POSTs below decides.
    s->triggerAction(0, QStringLiteral("mark_ready"));
    EXPECT_TRUE(waitUntil([&] { return titles(s) == QStringList{QStringLiteral("Table 7"), QStringLiteral("Table 4")}; }));
    settle(s);
    const std::vector<Json> sent = posts(kCaisse);
    ASSERT_EQ(sent.size(), 1u) << "a double press sends one request";
    EXPECT_EQ(sent[0].dump(), R"({"action":"mark_ready","commande_id":55})");
    // Index 1 now, not 0: order 55 moved down once it was ready, and its button is usable again
    // for the next step.
    EXPECT_TRUE(s->cardAt(1).buttons[0].enabled);
    EXPECT_EQ(s->cardAt(1).buttons[0].label, QStringLiteral("Servi"));
}

TEST_F(CuisineScreenTest, OfflineAPressSaysSoAndATickKeepsTheList) {
    CuisineScreen* s = kitchen();
    server().clearRequests();
    serverAway();
    ASSERT_TRUE(s->triggerAction(1, QStringLiteral("mark_served")));
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Connexion Internet requise pour cette action"); }));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_TRUE(posts(kCaisse).empty()) << "nothing goes offline";
    // Run by hand because the timer is set to ten minutes. A poll that cannot reach the server
    // must leave both cards in place and the refresh button enabled.
    runTask(s->viewModel()._poll());
    settle(s);
    EXPECT_EQ(s->visibleCount(), 2);
    EXPECT_TRUE(s->refreshButton()->isEnabled());
}

// The step's reply lost and the orders unreadable: the kitchen cannot tell whether it was done,
// says so in orange, and keeps the list.
TEST_F(CuisineScreenTest, ALostStepThatCannotBeCheckedSaysSoAndKeepsTheList) {
    CuisineScreen* s = kitchen();
    // Both the step's reply and the reads that could tell its outcome are cut. This comes after
    // opening, so the list is already loaded, and the new GET handler takes the place of the
    // fixture's.
    server().reply(QStringLiteral("POST"), kCaisse, FakeReply::dropped());
    server().on(QStringLiteral("GET"), kCaisse, [](const RecordedRequest&) { return FakeReply::dropped(); });
    ASSERT_TRUE(s->triggerAction(1, QStringLiteral("mark_served")));
    bool told = false;
    // Looks through the recent messages instead of the last one, and `told` stays true once set,
    // so another message arriving after the warning does not hide it.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& snack : SnackBar::recent())
            told = told || (snack.text == ServerOperation::unverifiedText() && snack.kind == SnackBarKind::Warning);
        return told;
    })) << "told in orange";
    settle(s);
    EXPECT_EQ(s->visibleCount(), 2);
}

TEST_F(CuisineScreenTest, ARealtimeEventSynchronisesUntilTheScreenCloses) {
    CuisineScreen* s = kitchen();
    EXPECT_TRUE(s->viewModel().ticking());
    server().clearRequests();
    // Order 56 is gone from the server and 55 is ready, so a single card labelled "Servi" proves
    // that the event caused a sync and not just a repaint.
    serverOrders(Json::array({order(55, "pret_a_servir", "2025-03-07 12:20:00")}));
    emit RealtimeService::instance().eventReceived(QStringLiteral("order_updated"));
    EXPECT_TRUE(waitUntil([&] { return titles(s) == QStringList{QStringLiteral("Table 4")}; }));
    EXPECT_EQ(s->cardAt(0).buttons[0].label, QStringLiteral("Servi"));
    // The running sync has to end here; a late request from it would otherwise be counted after
    // the clear below.
    settle(s);

    s->closeScreen();
    EXPECT_FALSE(s->viewModel().ticking());
    server().clearRequests();
    emit RealtimeService::instance().eventReceived(QStringLiteral("order_updated"));
    // A wait for something that must not happen: it gives a wrongly started request time to reach
    // the server before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(server().count(kCaisse), 0);
}

TEST_F(CuisineScreenTest, AnEmptyQueueAndAFailingReadKeepTheRefreshUsable) {
    // Neither a served order nor one with an empty kitchen status belongs in the queue, so two
    // stored rows still give the empty text.
    mirrorOrders(Json::array({order(57, "servi", "2025-03-07 11:00:00"), order(58, "", "2025-03-07 11:00:00")}));
    CuisineScreen* s = kitchen();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune commande en cuisine"));

    // Renaming the table makes the local read fail without losing data. It has to be renamed back
    // before mirrorOrders, which writes to it.
    db().exec("ALTER TABLE restaurant_orders RENAME TO restaurant_orders_gone");
    s->reload();
    EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    EXPECT_TRUE(s->isErrorShown());
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("❌ "))) << lastSnack().toStdString();
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_TRUE(s->refreshButton()->isEnabled());
    db().exec("ALTER TABLE restaurant_orders_gone RENAME TO restaurant_orders");
    mirrorOrders(Json::array({order(55, "en_preparation", "2025-03-07 12:10:00")}));
    // The same button must recover the screen after the error, with no need to reopen it.
    s->refreshButton()->click();
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    settle(s);
}

TEST_F(CuisineScreenTest, TheQueueInBothLayoutsAndPalettes) {
    for (const bool dark : {true, false}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        // Two widths one pixel apart, on either side of the change of layout.
        for (const int width : {899, 900}) {
            CuisineScreen* s = kitchen(QSize(width, 760));
            s->setDarkMode(dark);
            shot(s, QStringLiteral("cuisine_%1_%2").arg(dark ? "dark" : "light").arg(width));
            closeWindow();
        }
    }
}

// ---- history and report ---------------------------------------------------------------------

TEST_F(CuisineScreenTest, TheHistoryAsksTheLastSevenDaysAndKeepsTheCountOnAFailure) {
    // This row's creation time cannot be parsed, which exercises the date fallback checked further
    // down.
    Json unreadable = order(55, "en_preparation", "");
    unreadable["created_at"] = "x";
    historyReplies(FakeReply::json({{"success", true}, {"data", Json::array({order(57, "servi", "2025-03-07 11:00:00"), unreadable})}}));
    CuisineScreen* k = kitchen();
    server().clearRequests();
    menu(k, QStringLiteral("Historique"));
    CuisineHistoriqueScreen* h = nullptr;
    // The page is looked up again on each try, as the history may not be the current page yet. The
    // cast gives null until then, and `h` keeps the result for the rest of the test.
    ASSERT_TRUE(waitUntil([&] { return (h = qobject_cast<CuisineHistoriqueScreen*>(navigator()->currentPage())) && !h->isLoading(); }));
    settle(h);
    ASSERT_EQ(historyRequests().size(), 1u);
    // The default period runs from today minus seven to today: on the 15th it asks from the 8th to
    // the 15th.
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_from")), day(-7));
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_to")), day(0));
    const QString shortFrom = ListPeriod::today().to.addDays(-7).toString(QStringLiteral("dd/MM/yyyy"));
    const QString shortTo = ListPeriod::today().to.toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(h->bandPeriod()->text(), QStringLiteral("📅 ") + shortFrom + QStringLiteral(" → ") + shortTo);
    EXPECT_EQ(h->bandCount()->text(), QStringLiteral("2 commande(s)"));
    ASSERT_EQ(h->visibleCount(), 2);
    EXPECT_EQ(h->cardAt(0).badges[0].text, QStringLiteral("🍽️ Servi"));
    EXPECT_EQ(h->cardAt(0).badges[0].tone, StatusTone::Neutral);
    EXPECT_EQ(h->cardAt(0).trailing, QStringLiteral("07/03/2025 12:05"));
    // An unreadable time replaces the date with today's and the hour with dashes; the row itself
    // is still listed and counted.
    EXPECT_EQ(h->cardAt(1).trailing, shortTo + QStringLiteral(" --:--")) << "an unreadable time shows today";
    EXPECT_EQ(h->cardAt(1).lines, (QStringList{QStringLiteral("Serveur: Jean Mbala"), QStringLiteral("2x Poulet"), QStringLiteral("1x Produit")}))
        << "no notes in the history";
    shot(h, QStringLiteral("cuisine_historique"));

    // With the connection dropped, the error and the retry button appear while the band keeps "2
    // commande(s)" from the last successful load.
    historyReplies(FakeReply::dropped());
    h->reload();
    EXPECT_TRUE(waitUntil([&] { return !h->isLoading(); }));
    settle(h);
    EXPECT_TRUE(h->isErrorShown());
    EXPECT_EQ(h->errorLabel()->text(), QStringLiteral("Connexion Internet requise"));
    ASSERT_TRUE(h->retryButton());
    EXPECT_TRUE(h->retryButton()->isVisible());
    EXPECT_EQ(h->retryButton()->text(), QStringLiteral("Réessayer"));
    EXPECT_EQ(h->bandCount()->text(), QStringLiteral("2 commande(s)"));
    shot(h, QStringLiteral("cuisine_historique_echec"));

    historyReplies(FakeReply::json({{"success", true}, {"data", Json::array()}}));
    server().clearRequests();
    const QDate d = ListPeriod::today().to.addDays(-3);
    // Setting the period loads it without a separate reload, with exactly one request. A single
    // day is sent as the same date at both ends, and this successful empty answer does bring the
    // count to zero.
    h->setPeriod({d, d});
    EXPECT_TRUE(waitUntil([&] { return !h->isLoading(); }));
    settle(h);
    ASSERT_EQ(historyRequests().size(), 1u);
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_from")), day(-3));
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_to")), day(-3));
    EXPECT_EQ(h->emptyTextShown(), QStringLiteral("Aucune commande cuisine sur cette période"));
    EXPECT_EQ(h->bandCount()->text(), QStringLiteral("0 commande(s)"));
}

// A server that takes the history request and never answers: the screen waits as long as the
// other reads do, then says so and offers to try again, which loads the period.
TEST_F(CuisineScreenTest, AHistoryTheServerNeverAnswersEndsInTheUsualFailure) {
    sync::setTimeouts({500ms, 500ms, 500ms});
    const Json one = Json::array({order(57, "servi", "2025-03-07 11:00:00")});
    // Sixty seconds is far beyond the 500 ms limit, so what ends the wait is the client's timeout
    // and not the reply.
    historyReplies(FakeReply::json({{"success", true}, {"data", one}}).after(60s));
    CuisineScreen* k = kitchen();
    QElapsedTimer clock;
    // Started before the menu entry is pressed, so the measured time covers the whole request. 475
    // is 500 ms less 5%.
    clock.start();
    menu(k, QStringLiteral("Historique"));
    CuisineHistoriqueScreen* h = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (h = qobject_cast<CuisineHistoriqueScreen*>(navigator()->currentPage())) && h->isErrorShown();
    }));
    // The limit's timer is a coarse one: it may fire up to 5% early.
    EXPECT_GE(clock.elapsed(), 475) << "the request waited for its limit";
    settle(h);
    EXPECT_FALSE(h->isLoading());
    EXPECT_EQ(h->errorLabel()->text(), QStringLiteral("Connexion Internet requise"));
    ASSERT_TRUE(h->retryButton());
    ASSERT_TRUE(h->retryButton()->isVisible());

    // The good reply must be in place before the click, since retrying sends the request at once.
    historyReplies(FakeReply::json({{"success", true}, {"data", one}}));
    QTest::mouseClick(h->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h->isLoading() && h->visibleCount() == 1; }));
    EXPECT_FALSE(h->isErrorShown());
    EXPECT_EQ(h->bandCount()->text(), QStringLiteral("1 commande(s)"));
}

TEST_F(CuisineScreenTest, TheHistoryInBothLayoutsAndPalettes) {
    historyReplies(FakeReply::json({{"success", true},
                                    {"data", Json::array({order(57, "servi", "2025-03-07 11:00:00"), order(56, "pret_a_servir", "x")})}}));
    for (const bool dark : {true, false}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        for (const int width : {899, 900}) {
            // Opened directly, without passing through the kitchen screen and its menu.
            auto* h = new CuisineHistoriqueScreen;
            open(h, QStringLiteral("CuisineHistoriqueScreen"), QSize(width, 760));
            EXPECT_TRUE(waitUntil([&] { return !h->isLoading(); }));
            settle(h);
            h->setDarkMode(dark);
            shot(h, QStringLiteral("cuisine_historique_%1_%2").arg(dark ? "dark" : "light").arg(width));
            closeWindow();
        }
    }
}

TEST_F(CuisineScreenTest, TheReportIsSharedUnderItsPeriodsNameOrSaysWhyNot) {
    CuisineScreen* s = kitchen();
    Json many = Json::array();
    // Enough rows to need several pages: 95 orders are expected to fill three, which checks the
    // "Page 3/3" numbering and that the total stands on the last page.
    for (int i = 0; i < 95; ++i) many.push_back(order(100 + i, "servi", "2025-03-02 19:30:00"));
    historyReplies(FakeReply::json({{"success", true}, {"data", many}}));
    // Fixed dates keep the file name predictable, and calling the method directly skips the date
    // picker, which is covered at the end of this test.
    s->_rapportPour(QDate(2025, 3, 1), QDate(2025, 3, 7));
    settle(s);
    ASSERT_EQ(shares->calls.size(), 1);
    EXPECT_EQ(shares->calls[0].name, QStringLiteral("rapport_cuisine_2025-03-01_2025-03-07.pdf"));
    const ReadPdf pdf = readPdf(shares->calls[0].pdf);
    EXPECT_EQ(pdf.pageCount(), 3);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Page 3/3")));
    EXPECT_TRUE(pdf.pageTexts.back().trimmed().contains(QStringLiteral("95 commande(s)")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Chez Nous")));
    EXPECT_EQ(historyRequests().back().queryValue(QStringLiteral("date_from")), QStringLiteral("2025-03-01"));

    historyReplies(FakeReply::json({{"success", true}, {"data", Json::array()}}));
    s->_rapportPour(QDate(2025, 3, 1), QDate(2025, 3, 7));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune commande cuisine sur cette période"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // An answer without success is reported as a connection error and not with the server's own
    // "non". An empty period, by contrast, is a warning.
    historyReplies(FakeReply::json({{"success", false}, {"message", "non"}}));
    s->_rapportPour(QDate(2025, 3, 1), QDate(2025, 3, 7));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Connexion Internet requise pour générer le rapport"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_EQ(shares->calls.size(), 1) << "no document without orders";

    // From the menu: the picker opens on the seven days ending today.
    server().clearRequests();
    menu(s, QStringLiteral("Rapport PDF par période"));
    DateRangeDialog* d = nullptr;
    // The dialog is accepted untouched, so the dates in the request are the ones it opened with.
    ASSERT_TRUE(waitUntil([&] { return (d = DateRangeDialog::openDialog()) != nullptr; }));
    d->okButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !historyRequests().empty(); }));
    settle(s);
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_from")), day(-7));
    EXPECT_EQ(historyRequests()[0].queryValue(QStringLiteral("date_to")), day(0));
}

// ---- waiters --------------------------------------------------------------------------------

class ServeursScreenTest : public RestaurantScreenTest {
protected:
    // Waiter 12 has every displayed value; 13 has no name and is not active, which leads to the
    // "—" title, the "?" avatar and the other icon colour.
    void SetUp() override {
        RestaurantScreenTest::SetUp();
        mirrorServeurs(Json::array({{{"id", 12}, {"prenom", "Jean"}, {"nom", "Mbala"}, {"code_serveur", "S07"}, {"status", "actif"}},
                                    {{"id", 13}, {"code_serveur", "S08"}, {"status", "suspendu"}}}));
    }
    ServeursScreen* waiters(QSize size = QSize(1200, 800)) { return openScreen<ServeursScreen>(QStringLiteral("/restaurant_serveurs"), size); }
};

TEST_F(ServeursScreenTest, AnAdministratorSeesTheWaitersWithAddAndBinsOthersOnlyTheList) {
    ServeursScreen* s = waiters();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->visibleCount(), 2);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Jean Mbala"));
    EXPECT_EQ(s->cardAt(0).avatar, QStringLiteral("J"));
    EXPECT_EQ(s->cardAt(0).subtitle, QStringLiteral("S07 · actif"));
    EXPECT_EQ(s->cardAt(1).title, QStringLiteral("—"));
    EXPECT_EQ(s->cardAt(1).avatar, QStringLiteral("?"));
    EXPECT_EQ(s->cardAt(1).subtitle, QStringLiteral("S08 · suspendu"));
    EXPECT_NE(s->cardAt(0).iconColor, s->cardAt(1).iconColor) << "green for actif, grey otherwise";
    EXPECT_EQ(s->cardAt(0).buttons.size(), 1u);
    EXPECT_TRUE(s->addButton()->isVisible());
    closeWindow();

    // The role changes between two windows, and the screen is opened again to take it into
    // account. The earlier pointer must not be used after closeWindow.
    signInAs(QStringLiteral("user"));
    s = waiters();
    EXPECT_EQ(s->visibleCount(), 2);
    EXPECT_TRUE(s->cardAt(0).buttons.empty());
    EXPECT_FALSE(s->addButton()->isVisible());
    // Calling the method directly shows that the role is checked there as well: hiding the button
    // is not the sole barrier.
    EXPECT_EQ(s->_showAddDialog(), nullptr);
}

TEST_F(ServeursScreenTest, TheFormRefusesBlankNamesSendsThePasswordAsTypedAndShowsTheCode) {
    ServeursScreen* s = waiters();
    s->addButton()->click();
    ASSERT_TRUE(waitUntil([] { return formWindow() != nullptr; }));
    // Two spaces count as an empty first name, so the form is refused before a request is sent.
    type(QStringLiteral("prenom"), QStringLiteral("  "));
    type(QStringLiteral("nom"), QStringLiteral("Diallo"));
    type(QStringLiteral("email"), QStringLiteral("awa@resto.cd"));
    // Three spaces are a password here: it is not trimmed, and the second save succeeds with it
    // unchanged.
    type(QStringLiteral("mot_de_passe"), QStringLiteral("   "));
    saveForm(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Veuillez remplir tous les champs obligatoires"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_TRUE(posts(kServeurs).empty());
    ASSERT_TRUE(formWindow()) << "the dialog stays with its values";
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Diallo"));
    shot(formWindow(), QStringLiteral("serveur_form"));

    server().reply(QStringLiteral("POST"), kServeurs, FakeReply::json({{"success", true}, {"data", {{"code_serveur", "S12"}}}}));
    {
        // The new waiter is added to the server's list before saving, for the sync after creation
        // to find. The block releases the lock before the form is saved, as the GET handler needs
        // the same mutex.
        std::lock_guard lock(mutex);
        serveurs.push_back({{"id", 14}, {"prenom", "Awa"}, {"nom", "Diallo"}, {"code_serveur", "S12"}, {"status", "actif"}});
    }
    // Just the first name is typed again, since the refused dialog kept the other values.
    type(QStringLiteral("prenom"), QStringLiteral(" Awa "));
    saveForm(s);
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 3; }));
    settle(s);
    EXPECT_TRUE(anySnackOf(SnackBarKind::Success));
    bool shown = false;
    for (const auto& m : SnackBar::recent()) shown = shown || m.text == QStringLiteral("Serveur ajouté ✅ (code: S12)");
    EXPECT_TRUE(shown);
    EXPECT_FALSE(formWindow());
    ASSERT_EQ(posts(kServeurs).size(), 1u);
    // Compares the text of the body, key order included. " Awa " arrives trimmed, the untouched
    // phone field is sent as an empty string, and the password keeps its spaces.
    EXPECT_EQ(posts(kServeurs)[0].dump(),
              R"({"action":"create","prenom":"Awa","nom":"Diallo","email":"awa@resto.cd","telephone":"","mot_de_passe":"   "})");
}

// The add button is the round "+"; the password hides what is typed, its eye (struck while
// hidden) shows it and hides it again.
TEST_F(ServeursScreenTest, ThePlusOpensTheFormWhosePasswordHasItsEye) {
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        ServeursScreen* s = waiters(QSize(width, 800));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->addButton()->text(), QStringLiteral("+"));
        EXPECT_EQ(s->addButton()->toolTip(), QStringLiteral("Nouveau serveur"));
        EXPECT_EQ(s->addButton()->width(), s->addButton()->height()) << "round";
        shot(s, QStringLiteral("serveurs_plus_%1").arg(width));
        click(s->addButton());
        ASSERT_TRUE(waitUntil([] { return formWindow() != nullptr; }));
        QLineEdit* password = fieldLine(formWindow(), QStringLiteral("mot_de_passe"));
        ASSERT_TRUE(password);
        typeText(password, QStringLiteral("secret1"));
        QAction* eye = password->findChild<QAction*>(QStringLiteral("revealSecret"));
        ASSERT_TRUE(eye);
        const QColor muted = KesoruDesktopPalette(s->usesDarkPalette()).mutedText();
        // QIcon has no equality operator, so both icons are drawn at 20 by 20 and their pixels
        // compared. The colour has to match too, which is why `muted` comes from the palette the
        // screen is using.
        const auto looks = [](const QIcon& icon, KesoruIcon expected, const QColor& color) {
            return icon.pixmap(20, 20).toImage() == kesoruIcon(expected, color).pixmap(20, 20).toImage();
        };
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(looks(eye->icon(), KesoruIcon::EyeOff, muted)) << "struck while hidden";
        EXPECT_EQ(eye->toolTip(), QStringLiteral("Afficher le mot de passe"));
        shot(formWindow(), QStringLiteral("serveur_form_cache_%1").arg(width));
        eye->trigger();
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(looks(eye->icon(), KesoruIcon::Eye, muted));
        EXPECT_EQ(eye->toolTip(), QStringLiteral("Masquer le mot de passe"));
        shot(formWindow(), QStringLiteral("serveur_form_visible_%1").arg(width));
        eye->trigger();
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(password->text(), QStringLiteral("secret1")) << "the typed text is kept";
        // The form is closed before its window, so the next width starts without an open form.
        RecordFormSheet::openForm()->close();
        closeWindow();
    }
}

TEST_F(ServeursScreenTest, ARefusedCreationClosesTheDialogWithTheServersMessage) {
    ServeursScreen* s = waiters();
    // The refusal comes with HTTP status 500, yet the message must still be read from its JSON
    // body. Unlike missing fields, a refusal by the server closes the dialog.
    server().reply(QStringLiteral("POST"), kServeurs, FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}, 500));
    s->addButton()->click();
    ASSERT_TRUE(waitUntil([] { return formWindow() != nullptr; }));
    type(QStringLiteral("prenom"), QStringLiteral("Awa"));
    type(QStringLiteral("nom"), QStringLiteral("Diallo"));
    type(QStringLiteral("email"), QStringLiteral("awa@resto.cd"));
    type(QStringLiteral("mot_de_passe"), QStringLiteral("pw"));
    saveForm(s);
    EXPECT_TRUE(waitUntil([] { return formWindow() == nullptr; }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Email déjà utilisé"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_EQ(s->visibleCount(), 2);
}

TEST_F(ServeursScreenTest, DeletingConfirmsAsksOnceAndTheMirrorFollowsTheSync) {
    ServeursScreen* s = waiters();
    // The delay keeps the first delete pending long enough to check the disabled bin and to try a
    // second delete.
    server().reply(QStringLiteral("POST"), kServeurs, FakeReply::json({{"success", true}}).after(std::chrono::milliseconds(300)));
    {
        std::lock_guard lock(mutex);
        // Removes waiter 12 from the server's list ahead of the request; the local store still has
        // both, so row 0 is still Jean Mbala when the bin is pressed.
        serveurs.erase(serveurs.begin());
    }
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("delete")));
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(findLabel(d, QStringLiteral("Jean Mbala - son compte de connexion sera aussi supprimé.")));
    d->button(QStringLiteral("Supprimer"))->click();
    EXPECT_TRUE(waitUntil([&] { return s->suppressionEnCours(12); }));
    EXPECT_FALSE(s->cardAt(0).buttons[0].enabled) << "its bin is off while the request runs";
    // The lock is per waiter: while 12 is being deleted, the bin of 13 stays usable.
    EXPECT_TRUE(s->cardAt(1).buttons[0].enabled);
    // Goes past the disabled button straight to the method, which must itself refuse a waiter
    // whose deletion is running.
    s->_supprimer(s->visibleRow(0));
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Serveur supprimé"); }));
    // The row leaves after the success message, once the sync has brought the shorter list into
    // the local store.
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    settle(s);
    ASSERT_EQ(posts(kServeurs).size(), 1u) << "a second delete while the first runs sends nothing";
    EXPECT_EQ(posts(kServeurs)[0].dump(), R"({"action":"delete","serveur_id":12})");
}

TEST_F(ServeursScreenTest, NoWaiterSaysSoAndTheScreenInBothLayoutsAndPalettes) {
    mirrorServeurs(Json::array());
    ServeursScreen* s = waiters();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun serveur"));
    closeWindow();
    // Both copies are filled again after the empty case, so that the pictures show an active
    // waiter next to a nameless, suspended one.
    mirrorServeurs(Json::array({{{"id", 12}, {"prenom", "Jean"}, {"nom", "Mbala"}, {"code_serveur", "S07"}, {"status", "actif"}},
                                {{"id", 13}, {"code_serveur", "S08"}, {"status", "suspendu"}}}));
    for (const bool dark : {true, false}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        for (const int width : {899, 900}) {
            s = waiters(QSize(width, 760));
            s->setDarkMode(dark);
            shot(s, QStringLiteral("serveurs_%1_%2").arg(dark ? "dark" : "light").arg(width));
            closeWindow();
        }
    }
}

} // namespace
} // namespace kesoru::test
