// The waiter's order screen on an offscreen window with 10,000 products and a 30-line open order:
// opened to its first paint (aim: under 300 ms), and one tap on a tile, which redraws the badge,
// the line and the total (aim: under 5 ms). The products read, against its raw anchor.
#include "bench_support.h"

#include "core/app_config.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/restaurant/commande_restaurant_screen.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

// Times three things for the waiter's order screen of one table: opening it up to a grabbed image,
// tapping a single tile, and the products read behind it. Each benchmark builds its own Floor,
// which sets up process-wide preferences, database and authentication over a temporary folder,
// then stores products and one open order. The screen is given only the table and finds the rest
// through those shared instances, so a Floor must exist before a screen and outlive it. Loading
// finishes through the event loop, which the benchmarks pump by hand until the screen stops
// reporting that it is loading.
struct Floor {
    Floor() : dir(QDir::currentPath() + QStringLiteral("/kesoru-commande-bench-XXXXXX")) {
        setLogToConsole(false);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        {
            // One transaction for the whole fill, since otherwise each statement would be
            // committed to disk on its own.
            SQLite::Transaction tx(service.database());
            service.database().exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Chez Nous', 2800)");
            bench::insertProducts(service.database(), 10000);
            // Synchronised products, each under its server id, with stock enough for every tap.
            service.database().exec("UPDATE products SET stock = 1000000, sync_id = CAST(id + 100000 AS TEXT), is_synced = 1");
            tx.commit();
        }
        Json items = Json::array();
        for (int i = 0; i < 30; ++i)
            items.push_back({{"product_id", 100001 + i * 97}, {"product_name", "Produit " + std::to_string(i * 97)},
                             {"quantity", 2}, {"price", 1500.0}, {"notes", i % 3 ? "" : "sans sel"}});
        RestaurantStore store(service);
        // Table 9 ties the fixture together: the cached table, the order's table_id and the
        // serverId given to the screen below must stay equal, or the screen would open without its
        // 30 lines.
        store.cacheRestaurantTables({{{"id", 9}, {"numero", "4"}, {"status", "occupe"}}}, 1);
        store.cacheRestaurantOrders({{{"id", 55}, {"table_id", 9}, {"table_numero", "4"}, {"status", "pending"},
                                      {"created_at", "2025-03-07 12:00:00"}, {"client_name", "Awa"}, {"items", items}}},
                                    1);
        // The server address is this machine itself, so the timings don't depend on a remote host.
        AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
        AppConfig::setRealtimeOverride(QString(), QStringLiteral("eu"));
        AuthService::setInstance(std::make_unique<AuthService>());
        bench::signInAdmin(QStringLiteral("restaurant"));
        table.serverId = 9;
        table.numero = QStringLiteral("4");
    }
    // Undoes the setup in reverse. The body runs before the members are destroyed, so the database
    // instance is dropped before the temporary folder is deleted.
    ~Floor() {
        AuthService::setInstance(nullptr);
        DatabaseService::resetInstance();
        Preferences::setInstance(nullptr);
    }
    QTemporaryDir dir;
    RestaurantTable table;
};

void BM_OpenToFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    // Filled once, ahead of the loop, so the five openings read the same database.
    Floor floor;
    for (auto _ : stall.loop()) {
        auto screen = std::make_unique<CommandeRestaurantScreen>(floor.table);
        screen->resize(1280, 800);
        screen->show(); // the first show loads
        QCoreApplication::processEvents();
        while (screen->isLoading()) QCoreApplication::processEvents();
        // Guards the measure: an opening counts only if the whole catalogue and all 30 order lines
        // arrived.
        if (screen->isLoading() || screen->viewModel().products().size() != 10000 || screen->viewModel().lignes().size() != 30)
            state.SkipWithError("not loaded");
        // Grabbing renders the widget into a pixmap, so the cost of painting is part of the
        // measure.
        benchmark::DoNotOptimize(screen->grab());
        // Destroying the window and handling the events it leaves behind stay between pause and
        // resume, as they aren't part of an opening.
        stall.pause();
        screen.reset();
        QCoreApplication::processEvents();
        stall.resume();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenToFirstPaint_Raw(benchmark::State& state) {
    Floor floor;
    // The lambda returns the loaded screen, so its destruction falls to the caller and not to the
    // end of the lambda.
    bench::timeOpenRaw(state, [&] {
        auto screen = std::make_unique<CommandeRestaurantScreen>(floor.table);
        screen->resize(1280, 800);
        screen->show();
        QCoreApplication::processEvents();
        while (screen->isLoading()) QCoreApplication::processEvents();
        return screen;
    });
}
BENCHMARK(BM_OpenToFirstPaint_Raw)->Unit(benchmark::kMillisecond);

// The open's largest read, the 10,000 products, against its raw anchor.
void BM_ProductsRead(benchmark::State& state) {
    Floor floor;
    size_t read = 0;
    // A new store on each pass; only the last size is kept, and it is checked after the loop.
    for (auto _ : state) read = CatalogueStore().getAllProducts(1).size();
    if (read != 10000) state.SkipWithError("unexpected number of products");
}
BENCHMARK(BM_ProductsRead)->Unit(benchmark::kMillisecond);

void BM_ProductsRead_Raw(benchmark::State& state) {
    Floor floor;
    bench::timeRaw(state, [] { (void)CatalogueStore().getAllProducts(1); });
}
BENCHMARK(BM_ProductsRead_Raw)->Unit(benchmark::kMillisecond);

void BM_Tap(benchmark::State& state) {
    bench::Stall stall(state);
    Floor floor;
    // Opened and loaded before the loop, so that only taps are measured. Declared after the floor,
    // it is also destroyed before it.
    auto screen = std::make_unique<CommandeRestaurantScreen>(floor.table);
    screen->resize(1280, 800);
    screen->show();
    QCoreApplication::processEvents();
    while (screen->isLoading()) QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : stall.loop()) {
        // The argument cycles through 0, 4, 8 up to 44. Over 200 iterations the first eight values
        // come 17 times and the other four 16 times, far below the stock of 1,000,000.
        screen->tapProduct((i++ % 12) * 4); // tiles on screen, some of them lines already
        // What the user sees change (the tile's badge, the line, the total) painted now.
        QCoreApplication::processEvents();
    }
    if (screen->viewModel().lignes().size() < 30) state.SkipWithError("no lines");
}
BENCHMARK(BM_Tap)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

// The screens are widgets, which need a QApplication and not just a QCoreApplication.
KESORU_BENCHMARK_MAIN(QApplication, RealtimeService::resetForTests())
