/*
 * Checks the restaurant sector, whose tables, waiters and orders are local copies of the server's
 * lists and are only ever fetched here. Each accepted list replaces the company's rows in its
 * mirror, while a refused or malformed one must leave them untouched. The fixture answers by query
 * flag, seeds two companies to catch a change that spills over, and takes snapshots to prove that
 * nothing moved. The last tests cover the cash desk's entry, which runs its fetches together under
 * the sync guard, and the kitchen history, which runs outside it and is returned without being
 * stored.
 */
#include "doc_sync_fixture.h"

#include "models/restaurant_order.h"
#include "services/database/restaurant_store.h"
#include "services/sync/sectors/restaurant_sync.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::RestaurantSync;
const QString kCaisse = QStringLiteral("mobile_caisse_restaurant.php");
const QString kGet = QStringLiteral("GET");

// `status` defaults to "libre", so a test that sends "occupee" can see the change reach the stored
// row.
Json table(int64_t id, const std::string& numero, const char* status = "libre") {
    return {{"id", id}, {"numero", numero}, {"status", status}, {"succursale_id", 3}};
}
// `items` is passed through as given, so a test can send a list, an empty list or null. There is
// no currency in it: the stored one has to come from a default.
Json order(int64_t id, Json items) {
    return {{"id", id}, {"table_id", 11}, {"total_amount", 2500}, {"status", "pending"}, {"items", std::move(items)}};
}
Json line(const std::string& name) { return {{"product_id", 4}, {"product_name", name}, {"quantity", 2}, {"price", 1250}}; }

// A server that answers each flag from its own reply, the others with an empty accepted list.
class RestaurantSyncTest : public DocSyncTest {
protected:
    // The base set-up comes first because it provides `server`. The handler reads `_replies` at
    // each request, so a test can change an answer between two fetches without registering it
    // again.
    void SetUp() override {
        DocSyncTest::SetUp();
        server->on(kGet, kCaisse, [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            // The first stored flag that is present in the query wins. The requests checked in
            // these tests carry one flag each, so the map's order does not matter.
            for (const auto& [flag, reply] : _replies)
                if (r.queryValue(flag)) return reply;
            // A flag with no reply set means "accepted and empty", which clears the company's
            // mirror. A test that wants seeded rows kept must set a reply for that flag.
            return FakeReply::json({{"success", true}, {"data", Json::array()}});
        });
    }
    // Takes the same lock as the server's handler, as both use `_replies`. A second call for a
    // flag replaces its reply.
    void answer(const QString& flag, FakeReply reply) {
        std::lock_guard lock(_mutex);
        _replies[flag] = std::move(reply);
    }
    // Leaves the locking to `answer`; `_mutex` is not recursive, so taking it here as well would
    // deadlock.
    void answerList(const QString& flag, Json items) {
        answer(flag, FakeReply::json({{"success", true}, {"data", std::move(items)}}));
    }
    // The token, company 1 and branch 3: the fetches always act for company 1, and company 2's
    // seeded rows must never change.
    sync::FetchArgs args() const { return {kSyncToken, 1, 3}; }
    int64_t count(const std::string& table) { return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>(); }
    // Company 1 with two tables, a waiter and an order of one line; company 2 with one of each.
    void seedMirror() {
        // Written through the store and not through a fetch, so the server's request log stays
        // empty. Totals afterwards: three tables, two waiters, two orders, two order lines.
        RestaurantStore store(service);
        store.cacheRestaurantTables({table(11, "1"), table(12, "2")}, 1);
        store.cacheServeurs({{{"id", 5}, {"nom", "Kalala"}}}, 1);
        store.cacheRestaurantOrders({order(21, Json::array({line("Poulet")}))}, 1);
        store.cacheRestaurantTables({table(31, "1")}, 2);
        store.cacheServeurs({{{"id", 6}, {"nom", "Autre"}}}, 2);
        store.cacheRestaurantOrders({order(41, Json::array({line("Poisson")}))}, 2);
    }
    // The content of all four tables as one text, with rows ordered by id so that equal data gives
    // equal text. Local ids are part of it, so deleting and rewriting the same rows under new ids
    // would also count as a change.
    std::string snapshot() {
        std::string all;
        for (const char* t : {"restaurant_tables", "serveurs", "restaurant_orders", "restaurant_order_items"})
            all += Json(rows(std::string("SELECT * FROM ") + t + " ORDER BY id")).dump();
        return all;
    }
    // One after the other, each run to its end, so the requests are recorded in this order:
    // tables, waiters, orders.
    void refreshAll() {
        runTask(RestaurantSync::_fetchRestaurantTablesFromServer(args()));
        runTask(RestaurantSync::_fetchServeursFromServer(args()));
        runTask(RestaurantSync::_fetchRestaurantOrdersFromServer(args()));
    }

    std::mutex _mutex;
    std::map<QString, FakeReply> _replies;
};

TEST_F(RestaurantSyncTest, AnEmptyAcceptedListEmptiesTheCompanysMirrorOnly) {
    seedMirror();

    // No reply was set, so each of the three fetches gets an accepted empty list.
    refreshAll();

    // What is left is company 2's single row in each table. The order lines must go with their
    // order, or company 1's line would remain and the count would be 2.
    EXPECT_EQ(count("restaurant_tables"), 1);
    EXPECT_EQ(count("serveurs"), 1);
    EXPECT_EQ(count("restaurant_orders"), 1);
    EXPECT_EQ(count("restaurant_order_items"), 1);
    EXPECT_EQ(one("SELECT company_id FROM restaurant_orders")["company_id"], 2);
    for (const char* flag : {"tables", "serveurs", "orders"})
        EXPECT_EQ(server->requests(kCaisse).size() > 0, true) << flag;
    // The first request is the tables fetch. It sends only the token and the flag, without the
    // branch given in `args()`.
    EXPECT_EQ(server->requests(kCaisse).at(0).query,
              (QList<std::pair<QString, QString>>{{"token", kSyncToken}, {"tables", "1"}}));
}

TEST_F(RestaurantSyncTest, ARefusalOrAnotherStatusLeavesTheMirrorAsItWas) {
    seedMirror();
    const std::string before = snapshot();
    // Three ways of not being an accepted list: `success` false, a good body under status 500, and
    // a bare array where an object is expected. The lists are empty, so taking any of them as
    // accepted would wipe company 1's rows and change the snapshot.
    for (const FakeReply& reply : {FakeReply::json({{"success", false}, {"data", Json::array()}}),
                                   FakeReply::json({{"success", true}, {"data", Json::array()}}, 500),
                                   FakeReply::json(Json::array())}) {
        for (const char* flag : {"tables", "serveurs", "orders"}) answer(QString::fromLatin1(flag), reply);
        refreshAll();
        EXPECT_EQ(snapshot(), before);
    }
    // A refusal is not treated as an error: the mirror is kept and no failure is logged, unlike a
    // reply whose items cannot be read.
    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur récupération")));
}

TEST_F(RestaurantSyncTest, ATableListedAgainKeepsItsLocalIdAndFollowsTheServer) {
    answerList(QStringLiteral("tables"), Json::array({table(11, "1"), table(12, "2")}));
    runTask(RestaurantSync::_fetchRestaurantTablesFromServer(args()));
    // Read before the second fetch, as the local id is what must survive it.
    const Json first = one("SELECT id FROM restaurant_tables WHERE server_id = 11");

    // Table 11 comes back with another status and table 12 is gone, so one reply tests both the
    // update in place and the removal.
    answerList(QStringLiteral("tables"), Json::array({table(11, "1", "occupee")}));
    runTask(RestaurantSync::_fetchRestaurantTablesFromServer(args()));

    EXPECT_EQ(one("SELECT id FROM restaurant_tables WHERE server_id = 11")["id"], first["id"]);
    EXPECT_EQ(one("SELECT status FROM restaurant_tables WHERE server_id = 11")["status"], "occupee");
    EXPECT_EQ(count("restaurant_tables"), 1);
}

TEST_F(RestaurantSyncTest, ATableIdAsTextFailsTheTablesRefreshOnly) {
    seedMirror();
    // The first item is valid and would set table 11 to "occupee"; the second has its id as text.
    // The fetch fails on the second, and the change made by the first must not remain.
    answerList(QStringLiteral("tables"), Json::array({table(11, "1", "occupee"), {{"id", "7"}, {"numero", "7"}}}));
    answerList(QStringLiteral("serveurs"), Json::array({{{"id", 9}, {"nom", "Mbala"}}}));

    runTask(RestaurantSync::_fetchRestaurantTablesFromServer(args()));
    runTask(RestaurantSync::_fetchServeursFromServer(args()));

    // Two tables of company 1 and one of company 2, as seeded: nothing was added or removed.
    EXPECT_EQ(count("restaurant_tables"), 3);
    EXPECT_EQ(one("SELECT status FROM restaurant_tables WHERE server_id = 11")["status"], "libre");
    // The waiters' refresh ran after the failed one and still replaced Kalala, so one failure does
    // not stop the next mirror.
    EXPECT_EQ(one("SELECT nom FROM serveurs WHERE company_id = 1")["nom"], "Mbala");
    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération tables restaurant: ")));
}

// Each fetch brings the mirror to the last reply; an order listed again keeps its local id, and a
// reply that repeats the last one writes nothing.
TEST_F(RestaurantSyncTest, OrdersFollowTheLastReplyAndKeepTheirLocalIds) {
    // A line without a quantity, used in the second reply to reach the default.
    Json noQuantity = line("Frites");
    noQuantity.erase("quantity");
    // Order 21 starts with two lines, 22 with one and 23 with null items, which must be accepted
    // as no lines.
    answerList(QStringLiteral("orders"), Json::array({order(21, Json::array({line("Poulet"), line("Riz")})),
                                                      order(22, Json::array({line("Bière")})), order(23, nullptr)}));
    runTask(RestaurantSync::_fetchRestaurantOrdersFromServer(args()));
    // Pairs each server id with its local id and queries again at each call, so the same lambda
    // gives the state before and after.
    const auto localIds = [this] { return rows("SELECT server_id, id FROM restaurant_orders ORDER BY server_id"); };
    const auto idsBefore = localIds();
    Json last = order(21, Json::array({noQuantity}));
    last.erase("currency_code");
    // The lines change in three ways: 21 goes from two lines to a different one, 22 loses its only
    // line, and 23 gains its first. That leaves two lines in all, one under 21 and one under 23.
    answerList(QStringLiteral("orders"), Json::array({last, order(22, Json::array()), order(23, Json::array({line("Eau")}))}));
    runTask(RestaurantSync::_fetchRestaurantOrdersFromServer(args()));

    EXPECT_EQ(localIds(), idsBefore);
    const auto lines = rows("SELECT o.server_id, i.product_name, i.quantity FROM restaurant_order_items i "
                            "JOIN restaurant_orders o ON o.id = i.order_id ORDER BY o.server_id");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["product_name"], "Frites");
    // The reply gave no quantity, so the line counts as 1 and not as 0 or as the 2 of the earlier
    // lines.
    EXPECT_EQ(lines[0]["quantity"], 1);
    EXPECT_EQ(lines[1]["product_name"], "Eau");
    // Order 21 came without a currency, so this is the default that was filled in.
    EXPECT_EQ(one("SELECT currency_code FROM restaurant_orders WHERE server_id = 21")["currency_code"], "CDF");

    // SQLite counts each row inserted, updated or deleted through this connection. Rewriting a row
    // with the same values would raise the total, which a comparison of the contents could not
    // show.
    sqlite3* handle = service.database().getHandle();
    const int before = sqlite3_total_changes(handle);
    runTask(RestaurantSync::_fetchRestaurantOrdersFromServer(args()));
    EXPECT_EQ(sqlite3_total_changes(handle), before);
    // Confirms that the third fetch did ask the server, so the unchanged total comes from
    // comparing the reply and not from skipping the request.
    EXPECT_EQ(server->requests(kCaisse).size(), 3u);
}

TEST_F(RestaurantSyncTest, AWaiterNamedByFirstAndLastNameOnly) {
    // Neither `nom`, `prenom` nor `status` is sent: the names must be taken from `first_name` and
    // `last_name`, and the status must get its default.
    answerList(QStringLiteral("serveurs"), Json::array({{{"id", 5}, {"first_name", "Jean"}, {"last_name", "Kalala"}}}));

    runTask(RestaurantSync::_fetchServeursFromServer(args()));

    const Json w = one("SELECT prenom, nom, status, company_id FROM serveurs");
    EXPECT_EQ(w["prenom"], "Jean");
    EXPECT_EQ(w["nom"], "Kalala");
    EXPECT_EQ(w["status"], "actif");
}

// ---- the cash desk's entry --------------------------------------------------------------------

TEST_F(RestaurantSyncTest, TheEntrysFourRequestsAreInFlightTogether) {
    // No answer comes before all four requests can have arrived, even on a slow (sanitized,
    // loaded) build: requests sent one after the other would still never overlap.
    // The file is created before the entry runs: its creation on first use, between two of the
    // starts, took longer than the replies' wait on such a build.
    ASSERT_EQ(count("restaurant_orders"), 0);
    // The flag is ignored, as all three mirrors may get the same empty list. Each answer is held
    // for two seconds so that the requests can overlap.
    server->on(kGet, kCaisse, [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", Json::array()}}).after(2000ms);
    });
    server->reply(kGet, QStringLiteral("products.php"),
                  FakeReply::json({{"success", true}, {"data", Json::array()}}).after(2000ms));

    EXPECT_EQ(runTask(SyncService::syncCaisseRestaurantOnly()), SyncResult::success);

    // Three requests to the cash desk's endpoint, one per flag, plus one for the products: 3 + 1 =
    // 4. In a sequence the peak would be 1.
    EXPECT_EQ(server->maxInFlight(QStringList{kCaisse, QStringLiteral("products.php")}), 4);
    EXPECT_EQ(server->count(kCaisse), 3);
    EXPECT_EQ(server->count(QStringLiteral("products.php")), 1);
}

TEST_F(RestaurantSyncTest, TheEntrySucceedsWhenEveryFetchFails) {
    seedMirror();
    const std::string before = snapshot();
    // Dropped connections stand for a network failure, a different path from a refusal: here each
    // fetch logs its error.
    server->on(kGet, kCaisse, [](const RecordedRequest&) { return FakeReply::dropped(); });
    server->reply(kGet, QStringLiteral("products.php"), FakeReply::dropped());

    // The entry reports success although nothing was fetched, so the failures show only in the
    // log; the rows already there stay usable.
    EXPECT_EQ(runTask(SyncService::syncCaisseRestaurantOnly()), SyncResult::success);

    EXPECT_EQ(snapshot(), before);
    for (const char* label : {"tables restaurant: ", "serveurs: ", "commandes restaurant: "})
        EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération ") + QString::fromUtf8(label))) << label;
}

// Runs `inside` while the sync guard is held, which lets a test start another call at the moment a
// synchronisation is under way. The result of `inside` is not passed on; a test gets it out
// through a captured variable.
QCoro::Task<SyncResult> whileGuarded(std::function<QCoro::Task<void>()> inside) {
    auto body = [inside]() -> QCoro::Task<SyncResult> {
        // The task is kept in a named local, so it stays alive in the coroutine's frame until the
        // await has ended.
        auto run = inside();
        co_await run;
        co_return SyncResult::success;
    };
    return SyncService::_withSyncGuard(body);
}

TEST_F(RestaurantSyncTest, WhileAnotherSynchronisationRunsTheEntrySucceedsWithoutARequest) {
    // Starts empty, so the check below also fails if the entry never came to its end, not only if
    // it returned another result.
    std::optional<SyncResult> inner;
    runTask(whileGuarded([&inner]() -> QCoro::Task<void> {
        auto entry = SyncService::syncCaisseRestaurantOnly();
        inner = co_await entry;
    }));

    // A call turned away by the guard still counts as a success; the absence of requests and the
    // log line are what show that it did nothing.
    EXPECT_EQ(inner, SyncResult::success);
    EXPECT_EQ(server->count(kCaisse), 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée")));
}

// ---- kitchen history --------------------------------------------------------------------------

TEST_F(RestaurantSyncTest, KitchenHistorySendsTwoCalendarDaysAndRunsOutsideTheGuard) {
    answerList(QStringLiteral("cuisine_historique"),
               Json::array({{{"id", 21}, {"kitchen_status", "servi"}, {"items", Json::array({line("Poulet")})}}}));
    std::optional<std::vector<RestaurantOrder>> read;
    // The guard is held during the call. A read that went through the guard would be ignored like
    // the entry in the test before and would bring no list.
    runTask(whileGuarded([&read]() -> QCoro::Task<void> {
        auto history = SyncService::fetchCuisineHistorique(DateTime::local(2025, 3, 1, 9, 30, 0),
                                                           DateTime::local(2025, 3, 7, 18, 0, 0));
        read = co_await history;
    }));

    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0).id, 21);
    EXPECT_EQ(read->at(0).items.size(), 1u);
    // The times 09:30 and 18:00 are gone: only the calendar days are sent, first day then last,
    // and again no branch.
    EXPECT_EQ(server->requests(kCaisse).at(0).query,
              (QList<std::pair<QString, QString>>{{"token", kSyncToken}, {"cuisine_historique", "1"},
                                                  {"date_from", "2025-03-01"}, {"date_to", "2025-03-07"}}));
    EXPECT_EQ(count("restaurant_orders"), 0) << "never stored";
}

TEST_F(RestaurantSyncTest, KitchenHistoryNoneWithoutTokenOrAcceptanceAnEmptyListWhenAcceptedEmpty) {
    // Returns an optional: empty means the history could not be read, while an empty list means
    // that there is none. The caller needs the difference to show an error or an empty screen.
    const auto history = [] {
        return runTask(SyncService::fetchCuisineHistorique(DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7)));
    };
    // `data` is null but `success` is true, which counts as an accepted empty list.
    answerList(QStringLiteral("cuisine_historique"), nullptr);
    const auto empty = history();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    answer(QStringLiteral("cuisine_historique"), FakeReply::json({{"success", false}}, 500));
    EXPECT_FALSE(history());
    // Accepted, but `data` is an object instead of a list, so it cannot be read: no result, and an
    // error is logged.
    answer(QStringLiteral("cuisine_historique"), FakeReply::json({{"success", true}, {"data", {{"id", 1}}}}));
    EXPECT_FALSE(history());
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération historique cuisine: ")));

    // Forgets the requests made so far, so the count of zero at the end concerns only the call
    // without a token.
    server->clearRequests();
    Preferences::instance().remove(session_keys::token);
    EXPECT_FALSE(history());
    EXPECT_EQ(server->count(kCaisse), 0);
}

// A server that takes the request and never answers: the read ends at the limit of the other
// reads, as a failure the caller shows, and leaves nothing behind.
TEST_F(RestaurantSyncTest, KitchenHistoryFromAServerThatNeverAnswersEndsAtTheReadsLimit) {
    // Shortens the limits to 0.4 s so that the test does not have to wait for the usual ones.
    sync::setTimeouts({400ms, 400ms, 400ms});
    answer(QStringLiteral("cuisine_historique"), FakeReply::json({{"success", true}, {"data", Json::array()}}).after(60s));
    QElapsedTimer clock;
    clock.start();

    // The outer 10 s only bounds the test itself; the read is expected to end well before it.
    const auto read = runTask(SyncService::fetchCuisineHistorique(DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7)), 10s);

    EXPECT_FALSE(read);
    // 95% of 400 ms is 380 ms. A lower value would mean the read failed for some reason other than
    // the limit.
    EXPECT_GE(clock.elapsed(), 380) << "waited for the limit (a coarse timer, up to 5% early)";
    EXPECT_LT(clock.elapsed(), 5000) << "ended by the limit, not by the server";
    // One request only: a read that timed out is not sent again.
    EXPECT_EQ(server->count(kCaisse), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération historique cuisine: délai de 0.4 s dépassé")));
}

} // namespace
} // namespace kesoru::test
