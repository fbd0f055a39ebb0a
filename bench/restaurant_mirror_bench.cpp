// The restaurant screens' poll, which runs every 3 s on the user-interface thread: one refresh of
// 300 tables, 50 waiters and 500 orders with 2,500 lines, the three replacements together (target:
// under 50 ms); 5,000 kitchen-history orders decoded from the reply's text (target: under 100 ms);
// the whole poll tick against the local fake server, its products fetch merging 10,000 unchanged
// products (figure reported). Build with -DCMAKE_BUILD_TYPE=Release.
#include "fake_server_session.h"

#include "models/restaurant_order.h"
#include "models/user.h"
#include "services/database/restaurant_store.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// With n = 300 the ids are 1000 to 1299, the range orderItem() points its table_id at. Every third
// table, starting with the first, is occupied.
std::vector<Json> tables(int n) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i)
        out.push_back({{"id", 1000 + i}, {"numero", std::to_string(i + 1)}, {"nom", "Table " + std::to_string(i + 1)},
                       {"status", i % 3 ? "libre" : "occupee"}, {"serveur_id", i % 50}, {"client_nom", nullptr},
                       {"occupation_debut", nullptr}, {"succursale_id", 3}});
    return out;
}
// Ids start at 0, so 50 waiters cover every serveur_id from i % 50 in the tables and orders.
std::vector<Json> serveurs(int n) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i)
        out.push_back({{"id", i}, {"nom", "Serveur " + std::to_string(i)}, {"prenom", "Jean"},
                       {"code_serveur", "S" + std::to_string(i)}, {"status", "actif"}, {"succursale_id", 3}});
    return out;
}
// Table id and table number follow the same cycle as tables(): order 300 returns to table 1000,
// number "1", and waiter 0. Quantities run 1, 2, 3 and start again.
Json orderItem(int i, int lines) {
    Json items = Json::array();
    for (int l = 0; l < lines; ++l)
        items.push_back({{"product_id", 100 + l}, {"product_name", "Plat " + std::to_string(l)}, {"quantity", 1 + l % 3},
                         {"price", 2500.0}, {"notes", nullptr}, {"currency_code", "CDF"}});
    // The lines are moved into the order, so items must not be read after this.
    return {{"id", 5000 + i}, {"table_id", 1000 + i % 300}, {"table_numero", std::to_string(1 + i % 300)},
            {"serveur_id", i % 50}, {"client_name", nullptr}, {"total_amount", 12500.0}, {"currency_code", "CDF"},
            {"status", "pending"}, {"kitchen_status", "en_preparation"},
            {"created_at", "2025-03-07 12:00:00"}, {"is_new_notification", 0}, {"items", std::move(items)}};
}
// The line count is the product of both arguments: 500 orders of 5 lines make the 2,500 lines of a
// refresh.
std::vector<Json> orders(int n, int linesEach) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i) out.push_back(orderItem(i, linesEach));
    return out;
}

void BM_RefreshTheThreeMirrors(benchmark::State& state) {
    setLogToConsole(false);
    // The three lists are made once, before the loop, so only the store's work is timed.
    const auto t = tables(300);
    const auto s = serveurs(50);
    const auto o = orders(500, 5);
    QTemporaryDir dir;
    // Declared after dir, and reset at the end of the function before dir is destroyed. The store
    // works on this service, so it must not be used past that reset.
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    const RestaurantStore store(service);
    // The previous poll's mirror is there: tables are matched, waiters and orders rewritten.
    store.cacheRestaurantTables(t, 1);
    store.cacheServeurs(s, 1);
    store.cacheRestaurantOrders(o, 1);
    for (auto _ : state) {
        // The same lists go in on every pass, so each one replaces a mirror of equal size and the
        // passes stay comparable.
        store.cacheRestaurantTables(t, 1);
        store.cacheServeurs(s, 1);
        store.cacheRestaurantOrders(o, 1);
    }
    DatabaseService::resetInstance();
}
BENCHMARK(BM_RefreshTheThreeMirrors)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DecodeKitchenHistory(benchmark::State& state) {
    Json data = Json::array();
    // 5,000 orders of 4 lines, so each pass decodes 20,000 lines as well.
    for (const Json& o : orders(5000, 4)) data.push_back(o);
    // Turned into text outside the loop: the timed part starts from the reply's body, as after a
    // download.
    const std::string body = Json{{"success", true}, {"data", data}}.dump();
    for (auto _ : state) {
        // Parsing belongs to the measure, along with the conversion of each record. The reply is
        // const, so looking up "data" cannot add it: the key has to be in the body.
        const Json reply = Json::parse(body);
        std::vector<RestaurantOrder> read;
        read.reserve(reply["data"].size());
        for (const Json& item : reply["data"]) read.push_back(RestaurantOrder::fromMap(item));
        benchmark::DoNotOptimize(read);
        // A fast result with missing orders would mean nothing, so a wrong count marks the run as
        // failed.
        if (read.size() != 5000) state.SkipWithError("orders lost");
    }
}
BENCHMARK(BM_DecodeKitchenHistory)->Unit(benchmark::kMillisecond)->Iterations(10);

// Ids and barcodes are unique for each product, and prices and stock are text, which the merge has
// to handle when comparing.
Json products(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 1000000 + i}, {"name", "Produit " + std::to_string(i)}, {"category_id", nullptr},
                        {"price", "1500.00"}, {"selling_price", "1500.00"}, {"purchase_price", "900.00"},
                        {"stock", "25"}, {"barcode", "S" + std::to_string(200000000 + i)}, {"nature", "product"},
                        {"company_id", 1}, {"succursale_id", 3}});
    return list;
}

// The cash desk's poll against the local fake server; the products are those of the tick before.
void BM_PollTick(benchmark::State& state) {
    const Json t = tables(300), s = serveurs(50), o = orders(500, 5);
    // The handler keeps references to t, s and o, so these must stay alive for as long as the
    // server answers requests.
    const auto routes = [&](FakeServer& server) {
        server.on(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), [&](const RecordedRequest& r) {
            // One path serves three lists, told apart by the query: "tables" is tested first, then
            // "serveurs", and a request with neither gets the orders. All three are Json, so the
            // choice binds a reference and copies nothing.
            const Json& data = r.queryValue(QStringLiteral("tables")) ? t : r.queryValue(QStringLiteral("serveurs")) ? s : o;
            return FakeReply::json({{"success", true}, {"data", data}});
        });
        // The reply is built once, at registration. Every tick therefore receives identical
        // products, which is what keeps them unchanged after the first merge.
        server.reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                     FakeReply::json({{"success", true}, {"data", products(10000)}}));
    };
    bench::againstFakeServer(QStringLiteral("restaurant"), routes, [&] {
        runTask(SyncService::syncCaisseRestaurantOnly(), std::chrono::seconds(120)); // the tick before
        for (auto _ : state) {
            // Each tick may take up to 120 seconds, and any result other than success marks the
            // run as failed.
            if (runTask(SyncService::syncCaisseRestaurantOnly(), std::chrono::seconds(120)) != SyncResult::success)
                state.SkipWithError("poll failed");
        }
    });
}
BENCHMARK(BM_PollTick)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
