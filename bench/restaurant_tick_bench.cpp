// A restaurant desk tick's local work on the user-interface thread: the three mirrors replaced
// (300 orders of 4 lines, 80 tables, 30 waiters), read back and the ready diff made (target:
// under 25 ms); the same with the products merge of 10,000 unchanged products that the tick's
// synchronisation also runs, its reading and comparing on the reads' worker as the fetch runs it
// (target: under 150 ms, and no stall of the window over 50 ms); the kitchen's list from 300 mirrored orders
// (read, filtered and sorted: under 10 ms). Build with -DCMAKE_BUILD_TYPE=Release.
#include "bench_support.h"

#include "core/app_config.h"
#include "core/log.h"
#include "core/preferences.h"
#include "services/database/catalogue_store.h"
#include "services/database/restaurant_store.h"
#include "services/sync/families/catalogue_sync.h"
#include "viewmodels/caisse_restaurant.h"
#include "viewmodels/cuisine.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kesoru;

namespace {

std::vector<Json> tables(int n) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i)
        out.push_back({{"id", 1000 + i}, {"numero", std::to_string(i + 1)}, {"status", i % 3 ? "libre" : "occupe"},
                       {"succursale_id", 3}});
    return out;
}
std::vector<Json> serveurs(int n) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i) out.push_back({{"id", i}, {"nom", "Serveur " + std::to_string(i)}, {"prenom", "Jean"}});
    return out;
}
// Every tick one order in ten moves to ready, so the diff has work to do.
std::vector<Json> orders(int n, int lines, int tick) {
    std::vector<Json> out;
    for (int i = 0; i < n; ++i) {
        Json items = Json::array();
        for (int l = 0; l < lines; ++l)
            items.push_back({{"product_id", 100 + l}, {"product_name", "Plat " + std::to_string(l)}, {"quantity", 1 + l % 3},
                             {"price", 2500.0}, {"currency_code", "CDF"}});
        const bool ready = (i + tick) % 10 == 0;
        out.push_back({{"id", 5000 + i}, {"table_id", 1000 + i % 80}, {"table_numero", std::to_string(1 + i % 80)},
                       {"total_amount", 12500.0}, {"currency_code", "CDF"}, {"status", "pending"},
                       {"kitchen_status", ready ? "pret_a_servir" : "en_preparation"},
                       {"created_at", "2025-03-07 12:" + std::to_string(10 + i % 50) + ":00"}, {"items", std::move(items)}});
    }
    return out;
}
Json products(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 1000000 + i}, {"name", "Produit " + std::to_string(i)}, {"price", "1500.00"},
                        {"selling_price", "1500.00"}, {"purchase_price", "900.00"}, {"stock", "25"},
                        {"barcode", "S" + std::to_string(200000000 + i)}, {"nature", "product"}, {"company_id", 1},
                        {"succursale_id", 3}});
    return list;
}

void tickBench(benchmark::State& state, bool withProducts) {
    setLogToConsole(false);
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
    bench::signInAdmin(QStringLiteral("restaurant"));
    AppConfig::setRealtimeOverride(QString(), QStringLiteral("eu")); // no push service
    const RestaurantStore store(service);
    const auto t = tables(80);
    const auto s = serveurs(30);
    const auto p = std::make_shared<const Json>(products(10000));
    std::vector<std::vector<Json>> ticks;
    for (int i = 0; i < 10; ++i) ticks.push_back(orders(300, 4, i));
    store.cacheRestaurantTables(t, 1);
    store.cacheServeurs(s, 1);
    store.cacheRestaurantOrders(ticks[0], 1);
    if (withProducts) sync::CatalogueSync::mergeProducts(*p, 1);
    restaurant::CaisseRestaurant desk;
    desk._charger();
    int i = 0;
    bench::Stall stall(state);
    for (auto _ : stall.loop()) {
        store.cacheRestaurantTables(t, 1);
        store.cacheServeurs(s, 1);
        store.cacheRestaurantOrders(ticks[size_t(++i % 10)], 1);
        if (withProducts && QCoro::waitFor(sync::CatalogueSync::mergeProductsOnWorker(p, 1)) != std::pair<int, int>{0, 10000})
            state.SkipWithError("products merged anew");
        const auto fresh = desk._relireMiroirs();
        benchmark::DoNotOptimize(fresh);
        if (desk.orders().size() != 300 || desk.tables().size() != 80) state.SkipWithError("mirror lost");
    }
    Preferences::setInstance(nullptr);
    DatabaseService::resetInstance();
}

void BM_TickLocalWork(benchmark::State& state) { tickBench(state, false); }
BENCHMARK(BM_TickLocalWork)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_TickWithProductsMerge(benchmark::State& state) { tickBench(state, true); }
BENCHMARK(BM_TickWithProductsMerge)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KitchenListFromMirror(benchmark::State& state) {
    bench::Stall stall(state);
    setLogToConsole(false);
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
    bench::signInAdmin(QStringLiteral("restaurant"));
    AppConfig::setRealtimeOverride(QString(), QStringLiteral("eu"));
    std::vector<Json> mirrored = orders(300, 4, 0);
    // A third served or not sent yet: the list leaves them out.
    for (size_t i = 0; i < mirrored.size(); i += 3) mirrored[i]["kitchen_status"] = i % 2 ? "servi" : "";
    for (size_t i = 0; i < mirrored.size(); ++i)
        mirrored[i]["kitchen_status_updated_at"] = "2025-03-07 12:" + std::to_string(10 + (i * 7) % 50) + ":00";
    RestaurantStore(service).cacheRestaurantOrders(mirrored, 1);
    restaurant::Cuisine kitchen;
    kitchen._charger();
    if (state.range(0)) {
        bench::timeRaw(state, [&] { kitchen._fetchKitchenOrders(); });
    } else {
        for (auto _ : stall.loop()) {
            const auto list = kitchen._fetchKitchenOrders();
            benchmark::DoNotOptimize(list);
            if (list.size() != 200) state.SkipWithError("wrong kitchen list");
        }
    }
    Preferences::setInstance(nullptr);
    DatabaseService::resetInstance();
}
// raw 1: the bare steps of the same statements.
BENCHMARK(BM_KitchenListFromMirror)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
