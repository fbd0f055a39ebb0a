/*
 * Tests the local mirror of a restaurant's orders, waiters and tables, which RestaurantStore
 * rebuilds from lists fetched from the server. Each test caches one or more lists for a company
 * and then reads rows back, through the store or with SQL. The recurring demands are that a
 * refresh replaces that company's data alone, that a failed refresh leaves the earlier mirror
 * whole, and that unchanged data costs no write. The last is measured on the SQLite connection
 * itself, through its change counter and commit hook. Local ids matter too: orders and tables the
 * server still lists must keep theirs.
 */
#include "services/database/restaurant_store.h"

#include "models/restaurant_order.h"
#include "models/restaurant_table.h"
#include "models/serveur.h"
#include "store_fixture.h"
#include "support/log_capture.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <functional>
#include <map>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Shared by the order tests, which rely on the positions: [0] is 501 with two lines, [1] is 502
// without any. Reads return the latest first, so 502, created at 09:30, comes before 501. Order
// 502 has few fields and the "Fanta" line no quantity, which exercises the defaults. Tests that
// alter the list work on a copy.
const std::vector<Json> kOrders{
    {{"id", 501},
     {"table_id", 31},
     {"table_numero", "3"},
     {"serveur_id", 8},
     {"total_amount", 25000},
     {"status", "pending"},
     {"kitchen_status", "en_preparation"},
     {"created_at", "2025-03-07 09:00:00"},
     {"is_new_notification", 1.0},
     {"items",
      {{{"product_id", 4}, {"product_name", "Poulet mayo"}, {"quantity", 2}, {"price", 12500}},
       {{"product_id", 5}, {"product_name", "Fanta"}, {"price", 1500.5}, {"notes", "bien frais"}}}}},
    {{"id", 502}, {"table_numero", "4"}, {"created_at", "2025-03-07 09:30:00"}},
};

// Both id and numero are Json so that a test can pass a number, a text or null.
Json table(Json id, Json numero, const char* status = "occupe") {
    Json t{{"numero", std::move(numero)}, {"status", status}, {"serveur_id", 8}, {"client_nom", "Mme Tshala"},
           {"occupation_debut", "2025-03-07 09:00:00"}, {"succursale_id", 3}};
    // A null id leaves the key out altogether, which is not the same input as a key holding null.
    if (!id.is_null()) t["id"] = std::move(id);
    return t;
}

class RestaurantStoreTest : public StoreTest {
protected:
    // The lookup has no company filter, so a test that uses it needs server ids that do not repeat
    // between companies. With no matching row the result is null.
    Json tableByServerId(int64_t serverId) {
        return one("SELECT * FROM restaurant_tables WHERE server_id = ?", {serverId});
    }

    RestaurantStore store{service};
};

// --- Orders

TEST_F(RestaurantStoreTest, OrdersReadBackWithTheirLinesAndTheDefaults) {
    store.cacheRestaurantOrders(kOrders, 1);

    const auto orders = store.getAllRestaurantOrders(1);
    ASSERT_EQ(orders.size(), 2u);
    const RestaurantOrder latest = RestaurantOrder::fromMap(orders[0]);
    EXPECT_EQ(latest.serverId, 502);
    EXPECT_TRUE(latest.items.empty());
    EXPECT_EQ(latest.currencyCode, QStringLiteral("CDF"));
    EXPECT_EQ(latest.status, QStringLiteral("pending"));
    // No amount was sent for 502; the row map itself must hold 0.0, not a null that the record
    // would turn into zero.
    EXPECT_EQ(orders[0]["total_amount"], 0.0);

    const RestaurantOrder first = RestaurantOrder::fromMap(orders[1]);
    EXPECT_EQ(first.serverId, 501);
    EXPECT_EQ(first.tableId, 31);
    EXPECT_DOUBLE_EQ(first.totalAmount, 25000);
    // The flag was sent as the floating value 1.0 and must still read as the integer 1.
    EXPECT_EQ(first.isNewNotification, 1);
    ASSERT_EQ(first.items.size(), 2u);
    EXPECT_EQ(first.items[0].quantity, 2);
    EXPECT_EQ(first.items[1].quantity, 1); // no quantity sent
    EXPECT_DOUBLE_EQ(first.items[1].price, 1500.5);
    EXPECT_EQ(first.items[1].notes, QStringLiteral("bien frais"));
    // A line points to its order's local id, not to the server id 501.
    EXPECT_EQ(orders[1]["items"][0]["order_id"], orders[1]["id"]);
}

TEST_F(RestaurantStoreTest, RefreshesReplaceTheCompanysOrdersWithoutGrowing) {
    // The extra braces matter: one pair fewer would make items an object instead of a list with
    // one line in it.
    store.cacheRestaurantOrders({{{"id", 900}, {"items", {{{"product_name", "Autre"}}}}}}, 2);
    store.cacheRestaurantOrders(kOrders, 1);
    store.cacheRestaurantOrders(kOrders, 1);
    // Two orders of company 1 and one of company 2 make three, and their lines are two plus one. A
    // refresh that only added rows would give five of each.
    EXPECT_EQ(countOf("restaurant_orders"), 3);
    EXPECT_EQ(countOf("restaurant_order_items"), 3);

    // An empty list is a valid answer that clears the company's orders and their lines; the one
    // line left belongs to company 2.
    store.cacheRestaurantOrders({}, 1);
    EXPECT_TRUE(store.getAllRestaurantOrders(1).empty());
    EXPECT_EQ(countOf("restaurant_order_items"), 1);
    EXPECT_EQ(store.getAllRestaurantOrders(2).front()["items"].size(), 1u);
}

// The desk and the kitchen refresh the orders every few seconds and they mostly come back as
// they were: a change is written to its own rows alone, in one transaction, an unchanged refresh
// commits nothing, the orders the server still lists keep their local ids, and the mirror reads
// as one built afresh from the same list.
TEST_F(RestaurantStoreTest, AnOrdersRefreshWritesOnlyWhatChanged) {
    using Orders = std::vector<Json>;
    struct Case {
        const char* name;
        std::function<void(Orders&)> change;
        int writes;
    };
    // The expected counts are rows touched. Removing 501 deletes the order and its two lines, so
    // 3; clearing everything adds order 502, so 4. Removing the first of two lines rewrites its
    // row with the second's content and deletes the spare one, so 2. Giving 502 a line inserts one
    // row and leaves the order row alone.
    const std::vector<Case> cases{
        {"nothing", [](Orders&) {}, 0},
        {"parsed from the server's text", [](Orders& o) { for (Json& x : o) x = Json::parse(x.dump()); }, 0},
        {"listed in another order", [](Orders& o) { std::swap(o[0], o[1]); }, 0},
        {"an order's kitchen status", [](Orders& o) { o[0]["kitchen_status"] = "pret_a_servir"; }, 1},
        {"an order's amount", [](Orders& o) { o[0]["total_amount"] = 25000.5; }, 1},
        {"a line's quantity", [](Orders& o) { o[0]["items"][1]["quantity"] = 3; }, 1},
        {"a line added to an order without any", [](Orders& o) { o[1]["items"] = {{{"product_name", "Eau"}}}; }, 1},
        {"the last line removed", [](Orders& o) { o[0]["items"].erase(1); }, 1},
        {"the first line removed", [](Orders& o) { o[0]["items"].erase(0); }, 2}, // the second moves up
        {"an order added", [](Orders& o) {
             o.push_back({{"id", 503}, {"created_at", "2025-03-07 10:00:00"}, {"items", {{{"product_name", "Riz"}}}}});
         }, 2},
        {"an order gone with its lines", [](Orders& o) { o.erase(o.begin()); }, 3},
        {"every order gone", [](Orders& o) { o.clear(); }, 4},
    };
    sqlite3* handle = service.database().getHandle();
    int commits = 0;
    // SQLite calls this at each commit that ends a write transaction; a nonzero result would turn
    // the commit into a rollback. The hook keeps a pointer to the local counter, so it has to be
    // removed before the test returns.
    sqlite3_commit_hook(handle, [](void* n) {
        ++*static_cast<int*>(n);
        return 0; // let it commit
    }, &commits);
    // The rows as a reader sees them, without the local ids and the company.
    const auto readBack = [&](int64_t companyId) {
        std::vector<Json> orders = store.getAllRestaurantOrders(companyId);
        for (Json& o : orders) {
            o.erase("id");
            o.erase("company_id");
            for (Json& line : o["items"]) {
                line.erase("id");
                line.erase("order_id");
            }
        }
        return orders;
    };
    // Maps server ids to local ids, so that the two can be compared across a refresh whatever the
    // order of the rows.
    const auto localIds = [&] {
        std::map<int64_t, Json> ids;
        for (const Json& row : rows("SELECT id, server_id FROM restaurant_orders WHERE company_id = 1"))
            ids[row["server_id"].get<int64_t>()] = row["id"];
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings company 1 back to the starting list after the previous case, before the local ids
        // are noted.
        store.cacheRestaurantOrders(kOrders, 1);
        const std::map<int64_t, Json> idsBefore = localIds();
        Orders changed = kOrders;
        c.change(changed);

        // The resets come after the baseline refresh, whose own writes and commit must not be
        // counted. SQLite's change total runs for the life of the connection, so only the
        // difference means anything.
        commits = 0;
        const int before = sqlite3_total_changes(handle);
        store.cacheRestaurantOrders(changed, 1);
        EXPECT_EQ(sqlite3_total_changes(handle) - before, c.writes);
        EXPECT_EQ(commits, c.writes ? 1 : 0);

        // Company 2 is emptied first so that its mirror is built from nothing. Equality with
        // company 1 then shows that the incremental refresh ends in the same state as a full
        // rebuild.
        store.cacheRestaurantOrders({}, 2);
        store.cacheRestaurantOrders(changed, 2);
        EXPECT_EQ(readBack(1), readBack(2));
        for (const auto& [serverId, id] : localIds())
            if (idsBefore.count(serverId)) EXPECT_EQ(id, idsBefore.at(serverId)) << serverId;
    }
    sqlite3_commit_hook(handle, nullptr, nullptr);
}

// A failure while the changes are written (a full disk, a constraint) keeps the whole previous
// mirror, the updates made before it included.
TEST_F(RestaurantStoreTest, AFailedOrdersWriteKeepsThePreviousMirror) {
    store.cacheRestaurantOrders(kOrders, 1);
    const auto before = store.getAllRestaurantOrders(1);
    // The changes need an order update, a line update and a line insert. Only the inserted "Eau"
    // line meets the failure condition, so the comparison with the earlier mirror also covers the
    // two updates.
    std::vector<Json> changed = kOrders;
    changed[0]["kitchen_status"] = "pret_a_servir";
    changed[0]["items"][0]["quantity"] = 5;
    changed[1]["items"] = {{{"product_name", "Eau"}}};
    failInsertInto("restaurant_order_items", "NEW.product_name = 'Eau'");

    EXPECT_THROW(store.cacheRestaurantOrders(changed, 1), SQLite::Exception);
    EXPECT_EQ(store.getAllRestaurantOrders(1), before);
}

TEST_F(RestaurantStoreTest, AValueOfTheWrongKindKeepsThePreviousMirror) {
    const std::vector<std::pair<const char*, Json>> bad{
        {"total_amount text", {{"id", 1}, {"total_amount", "25000"}}},
        {"notification text", {{"id", 1}, {"is_new_notification", "oui"}}},
        {"quantity text", {{"id", 1}, {"items", {{{"quantity", "2"}}}}}},
        {"price text", {{"id", 1}, {"items", {{{"price", "abc"}}}}}},
        {"items not a list", {{"id", 1}, {"items", "none"}}},
        {"order not an object", "commande"},
    };
    store.cacheRestaurantOrders(kOrders, 1);
    const auto before = store.getAllRestaurantOrders(1);
    for (const auto& [name, order] : bad) {
        SCOPED_TRACE(name);
        // The valid order 502 comes before the bad one, and 501 is not listed. A refresh applied
        // in part would therefore show, either as 501 missing or as a new order. The kind of
        // exception is left open because the bad values fail in different ways.
        EXPECT_ANY_THROW(store.cacheRestaurantOrders({kOrders[1], order}, 1));
        EXPECT_EQ(store.getAllRestaurantOrders(1), before);
    }
}

// The record reads of the kitchen and of the desk give what the row maps give, each order with
// its own lines only.
TEST_F(RestaurantStoreTest, TheRecordReadsGiveTheOrdersWithTheirOwnLinesAsTheRowMapsDo) {
    // The four orders cover the selection: the kitchen shows 501 and 503, but neither 502, which
    // has no kitchen status, nor 504, which is served. Order 900 is in preparation too, but for
    // company 2, so it must not appear.
    std::vector<Json> orders = kOrders; // 501 in preparation with two lines, 502 not sent
    orders.push_back({{"id", 503}, {"kitchen_status", "pret_a_servir"}, {"created_at", "2025-03-07 10:00:00"},
                      {"items", {{{"product_id", 7}, {"product_name", "Riz"}, {"currency_code", "USD"}}}}});
    orders.push_back({{"id", 504}, {"kitchen_status", "servi"}, {"items", {{{"product_name", "Servi"}}}}});
    store.cacheRestaurantOrders(orders, 1);
    store.cacheRestaurantOrders({{{"id", 900}, {"kitchen_status", "en_preparation"}, {"items", {{{"product_name", "Autre"}}}}}},
                                2);
    // Keyed by server id, because the two reads return different subsets and positions would not
    // line up.
    std::map<int64_t, RestaurantOrder> expected;
    for (const Json& row : store.getAllRestaurantOrders(1)) {
        RestaurantOrder o = RestaurantOrder::fromMap(row);
        expected.emplace(*o.serverId, std::move(o));
    }

    const struct {
        const char* name;
        std::vector<RestaurantOrder> read;
        std::vector<int64_t> serverIds; // latest first, an order without a time last
    } reads[] = {{"kitchen", store.getKitchenOrders(1), {503, 501}}, {"desk", store.getOrders(1), {503, 502, 501, 504}}};
    for (const auto& [name, read, serverIds] : reads) {
        SCOPED_TRACE(name);
        // The sizes are asserted, not just expected, since the loop indexes both lists and must
        // not run past the shorter one. The same holds for the lines further down.
        ASSERT_EQ(read.size(), serverIds.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(serverIds[i]);
            const RestaurantOrder& got = read[i];
            const RestaurantOrder& want = expected.at(serverIds[i]);
            EXPECT_EQ(got.serverId, want.serverId);
            EXPECT_EQ(got.id, want.id);
            EXPECT_EQ(got.tableId, want.tableId);
            EXPECT_DOUBLE_EQ(got.totalAmount, want.totalAmount);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.kitchenStatus, want.kitchenStatus);
            EXPECT_EQ(got.createdAt, want.createdAt);
            EXPECT_EQ(got.companyId, want.companyId);
            EXPECT_EQ(got.isNewNotification, want.isNewNotification);
            ASSERT_EQ(got.items.size(), want.items.size());
            for (size_t j = 0; j < got.items.size(); ++j) {
                EXPECT_EQ(got.items[j].productId, want.items[j].productId);
                EXPECT_EQ(got.items[j].productName, want.items[j].productName);
                EXPECT_EQ(got.items[j].quantity, want.items[j].quantity);
                EXPECT_DOUBLE_EQ(got.items[j].price, want.items[j].price);
                EXPECT_EQ(got.items[j].notes, want.items[j].notes);
                EXPECT_EQ(got.items[j].currencyCode, want.items[j].currencyCode);
            }
        }
    }
    // The loop above compares two ways of reading the same rows, which could agree on a wrong
    // value. These checks use literals: kitchen[0] is 503 with its "USD" line, kitchen[1] is 501
    // with two.
    const std::vector<RestaurantOrder> kitchen = store.getKitchenOrders(1);
    EXPECT_EQ(kitchen[1].items.size(), 2u);
    EXPECT_EQ(kitchen[1].items[1].notes, QStringLiteral("bien frais"));
    EXPECT_EQ(kitchen[0].items[0].currencyCode, QStringLiteral("USD"));
}

// --- Waiters

TEST_F(RestaurantStoreTest, WaitersTakeEitherNameFormAndAreReplaced) {
    // The first waiter uses nom and prenom, the second last_name and first_name; both forms end up
    // in the same fields. Company 2 is cached between the two refreshes of company 1, so the final
    // counts show both that company 1 did not double and that company 2 was left alone.
    store.cacheServeurs({{{"id", 1}, {"nom", "Kabeya"}, {"prenom", "Jean"}, {"code_serveur", "S1"}},
                         {{"id", 2}, {"last_name", "Mwamba"}, {"first_name", "Ruth"}, {"status", "inactif"}}},
                        1);
    store.cacheServeurs({{{"id", 3}, {"nom", "Autre"}}}, 2);
    store.cacheServeurs({{{"id", 1}, {"nom", "Kabeya"}, {"prenom", "Jean"}},
                         {{"id", 2}, {"last_name", "Mwamba"}, {"first_name", "Ruth"}, {"status", "inactif"}}},
                        1);

    const auto rows = store.getAllServeurs(1);
    ASSERT_EQ(rows.size(), 2u);
    const Serveur ruth = Serveur::fromMap(rows[1]);
    EXPECT_EQ(ruth.nom, QStringLiteral("Mwamba"));
    EXPECT_EQ(ruth.prenom, QStringLiteral("Ruth"));
    EXPECT_EQ(ruth.status, QStringLiteral("inactif"));
    // No status was sent for this waiter, so it takes the default "actif".
    EXPECT_EQ(Serveur::fromMap(rows[0]).status, QStringLiteral("actif"));
    EXPECT_EQ(store.getAllServeurs(2).size(), 1u);
}

// --- Tables

TEST_F(RestaurantStoreTest, ATableTheServerStillListsKeepsItsLocalIdAndTakesTheServersState) {
    store.cacheRestaurantTables({table(11, "1"), table(12, "2"), table(13, "3")}, 1);
    const Json first = tableByServerId(11);
    const int64_t localId = first["id"].get<int64_t>();

    // The direct sale frees the table until the server's state comes back.
    store.updateRestaurantTableStatusLocal(localId);
    Json freed = tableByServerId(11);
    EXPECT_EQ(freed["status"], "libre");
    EXPECT_EQ(freed["serveur_id"], nullptr);
    EXPECT_EQ(freed["occupation_debut"], nullptr);
    EXPECT_EQ(freed["client_nom"], "Mme Tshala");

    // The list is in another order and lacks 12: table 11 must be matched by its server id and not
    // by position, and 12 must disappear.
    store.cacheRestaurantTables({table(13, "3"), table(11, "1")}, 1);

    const Json refreshed = tableByServerId(11);
    // The whole row is compared, so this covers the unchanged local id as well as the occupied
    // state, waiter and start time that the local release had changed.
    EXPECT_EQ(refreshed, first);
    EXPECT_TRUE(tableByServerId(12).is_null());
    EXPECT_EQ(countOf("restaurant_tables"), 2);

    // A table the server sends without a status is free.
    store.cacheRestaurantTables({Json{{"id", 13}, {"numero", "3"}}}, 1);
    EXPECT_EQ(tableByServerId(13)["status"], "libre");
}

// The desk refreshes its mirrors every few seconds and they mostly come back as they were: a
// refresh that changes nothing writes no row, whether the list is built here or parsed from the
// server's text (whole numbers unsigned), and a change is written to its own row alone.
TEST_F(RestaurantStoreTest, ARefreshWritesOnlyTheTablesAndWaitersThatChanged) {
    const std::vector<Json> tables{table(11, "1"), table(12, "2", "libre")};
    const std::vector<Json> waiters{{{"id", 1}, {"nom", "Kabeya"}, {"prenom", "Jean"}, {"succursale_id", 3}},
                                    {{"id", 2}, {"last_name", "Mwamba"}, {"first_name", "Ruth"}}};
    // Printing and parsing turns the integers built here, held as signed, into unsigned ones. A
    // comparison that looked at the number's type would then see changes where there are none.
    const auto parsed = [](const std::vector<Json>& rows) {
        std::vector<Json> out;
        for (const Json& row : rows) out.push_back(Json::parse(row.dump()));
        return out;
    };
    // Returns the rows written by both refreshes together, so a test that wants to blame one of
    // them must leave the other's list as it was.
    const auto refresh = [&](const std::vector<Json>& t, const std::vector<Json>& w) {
        sqlite3* db = service.database().getHandle();
        const int before = sqlite3_total_changes(db);
        store.cacheRestaurantTables(t, 1);
        store.cacheServeurs(w, 1);
        return sqlite3_total_changes(db) - before;
    };
    // The first refresh only fills the mirror; its count is ignored.
    refresh(tables, waiters);
    const std::vector<Json> waitersBefore = store.getAllServeurs(1);

    EXPECT_EQ(refresh(tables, waiters), 0);
    EXPECT_EQ(refresh(parsed(tables), parsed(waiters)), 0);
    EXPECT_EQ(store.getAllServeurs(1), waitersBefore);

    std::vector<Json> freed = tables;
    freed[0]["status"] = "libre";
    // Just table 11 changes, since table 12 was already "libre", so exactly one row is written.
    EXPECT_EQ(refresh(freed, waiters), 1);
    EXPECT_EQ(tableByServerId(11)["status"], "libre");
    EXPECT_EQ(tableByServerId(12)["status"], "libre");

    // A waiter changed replaces the list, as any refresh did before.
    std::vector<Json> renamed = waiters;
    renamed[1]["last_name"] = "Mwamba-Ilunga";
    // The tables are the ones just stored, so any write here comes from the waiters. The exact
    // number is not fixed because the list is replaced as a whole.
    EXPECT_GT(refresh(freed, renamed), 0);
    const auto rows = store.getAllServeurs(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Serveur::fromMap(rows[1]).nom, QStringLiteral("Mwamba-Ilunga"));

    // The same waiters in another order are stored in that order.
    EXPECT_GT(refresh(freed, {renamed[1], renamed[0]}), 0);
    EXPECT_EQ(Serveur::fromMap(store.getAllServeurs(1)[0]).nom, QStringLiteral("Mwamba-Ilunga"));
}

TEST_F(RestaurantStoreTest, TablesReadInNumericThenTextOrder) {
    // Numbers compare by value, so "10" follows "7". "01" and "1" are equal as numbers and fall
    // back to text order, which puts "01" first, and "A", without a numeric value, leads. Table 5
    // has the integer 7 as its numero, which must read back as the text "7".
    store.cacheRestaurantTables({table(1, "2"), table(2, "10"), table(3, "1"), table(4, "A"), table(5, 7),
                                 table(6, "01")},
                                1);
    std::vector<QString> numeros;
    for (const Json& row : store.getAllRestaurantTables(1)) numeros.push_back(RestaurantTable::fromMap(row).numero);
    EXPECT_EQ(numeros, (std::vector<QString>{"A", "01", "1", "2", "7", "10"}));
}

TEST_F(RestaurantStoreTest, ATableWithoutAnIdIsSkippedAndTheMirrorDoesNotGrow) {
    // The capture has to exist before the refreshes, or their warnings would be missed.
    test::LogCapture logs;
    Json null = table(nullptr, "3");
    // The helper left the key out; putting it back as an explicit null makes this a second form of
    // missing id beside the table numbered "2".
    null["id"] = nullptr;
    const std::vector<Json> listed{table(1, "1"), table(nullptr, "2"), null};
    store.cacheRestaurantTables(listed, 1);
    // A row without a server id could not be matched at the next refresh, so storing such tables
    // would add new copies each time. Repeating the call would expose that.
    store.cacheRestaurantTables(listed, 1);

    EXPECT_EQ(countOf("restaurant_tables"), 1);
    EXPECT_EQ(tableByServerId(1)["numero"], "1");
    EXPECT_TRUE(logs.contains(QStringLiteral("sans id serveur")));
}

TEST_F(RestaurantStoreTest, AnIdNeitherIntegerNorNullFailsTheRefreshAndKeepsTheTables) {
    store.cacheRestaurantTables({table(1, "1", "libre"), table(2, "2")}, 1);
    for (const Json& id : {Json("7"), Json(4.5), Json(true)}) {
        // Table 1 arrives with a new status ahead of the bad id, and table 2 is not listed. The
        // old status and the count of two show that neither the update nor the removal was kept.
        EXPECT_ANY_THROW(store.cacheRestaurantTables({table(1, "1", "occupe"), table(id, "3")}, 1)) << id.dump();
        EXPECT_EQ(countOf("restaurant_tables"), 2);
        EXPECT_EQ(tableByServerId(1)["status"], "libre");
    }
}

TEST_F(RestaurantStoreTest, AServerIdListedTwiceIsOneTable) {
    // The later entry wins, so the table ends as "libre". The first call meets the duplicate while
    // the mirror is empty, the second when the row already exists; both must leave a single row.
    store.cacheRestaurantTables({table(1, "1", "occupe"), table(1, "1", "libre")}, 1);
    store.cacheRestaurantTables({table(1, "1", "occupe"), table(1, "1", "libre")}, 1);
    EXPECT_EQ(countOf("restaurant_tables"), 1);
    EXPECT_EQ(tableByServerId(1)["status"], "libre");
}

TEST_F(RestaurantStoreTest, AFailedTableRefreshKeepsThePreviousTables) {
    store.cacheRestaurantTables({table(1, "1"), table(2, "2")}, 1);
    const auto before = store.getAllRestaurantTables(1);

    // Without a numero the database refuses the row, hence the SQLite exception. Before it, table
    // 1 is listed as freed and table 2 is dropped, and both changes must be undone.
    Json withoutNumero = table(3, nullptr);
    withoutNumero.erase("numero");
    EXPECT_THROW(store.cacheRestaurantTables({table(1, "1", "libre"), withoutNumero}, 1), SQLite::Exception);
    EXPECT_EQ(store.getAllRestaurantTables(1), before);
}

TEST_F(RestaurantStoreTest, OtherCompaniesTablesAreLeftAlone) {
    // Both companies have a table numbered "1", so the number alone does not identify a table.
    // Clearing company 1 with an empty list must leave company 2's in place.
    store.cacheRestaurantTables({table(1, "1")}, 2);
    store.cacheRestaurantTables({table(2, "1")}, 1);
    store.cacheRestaurantTables({}, 1);
    EXPECT_TRUE(store.getAllRestaurantTables(1).empty());
    EXPECT_EQ(store.getAllRestaurantTables(2).size(), 1u);
}

} // namespace
