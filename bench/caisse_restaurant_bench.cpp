// The restaurant cash desk on an offscreen window with 10,000 products, 80 tables and 300 orders:
// the desk opened to its first paint (aim: under 300 ms), one keystroke of the product search
// (aim: under 50 ms), and a 20-line direct sale, offline, on a file of 100,000 sales and 20,000
// clients (aim: under 30 ms; the reload that follows the sale is the desk's own and is counted).
#include "bench_support.h"

#include "core/app_config.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/restaurant/caisse_restaurant_screen.h"
#include "services/auth_service.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "support/run_task.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

// Measures the restaurant desk, both as a shown screen and as a bare view model, over a generated
// database in a temporary folder. Each benchmark first builds its own Desk, which seeds the data
// and installs the process-wide preferences, database and session. The Desk is declared before the
// screen or view model, so these are destroyed first, while the services still stand. Two Desks
// must not live at once, since the second would replace the services of the first.
void fillRestaurant(SQLite::Database& db, int products) {
    db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Chez Nous', 2800)");
    bench::insertProducts(db, products);
    // The direct sale puts the same 20 products in the cart in each of its 20 iterations, so the
    // stock has to last through repeated sales.
    db.exec("UPDATE products SET stock = 1000000");
}

struct Desk {
    // With history set, the file also gets 20,000 clients and 100,000 past sales; the opening and
    // search benchmarks leave them out.
    explicit Desk(int products, bool history) : dir(QDir::currentPath() + QStringLiteral("/kesoru-caisse-bench-XXXXXX")) {
        setLogToConsole(false);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        {
            // One transaction holds the whole fill, because SQLite would otherwise commit each of
            // the 100,000 inserts on its own.
            SQLite::Transaction tx(service.database());
            fillRestaurant(service.database(), products);
            if (history) {
                bench::insertClients(service.database(), 20000);
                SQLite::Statement v(service.database(),
                                    "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, total_apres_remise, tva, "
                                    "total_ttc, payment_method, created_by, company_id, is_synced, sync_id, created_at) VALUES "
                                    "(?, ?, '2025-01-01T08:00:00.000', 1500, 1500, 0, 1500, 'cash', 7, 1, 1, ?, "
                                    "'2025-01-01T08:00:00.000')");
                for (int i = 0; i < 100000; ++i) {
                    v.bind(1, "VENTE2025" + std::to_string(100000 + i));
                    // Clients are taken in turn, five sales each: i = 0 gives client 1, i = 19999
                    // gives 20000 and i = 20000 gives 1 again. This counts on client ids running
                    // from 1 to 20,000.
                    v.bind(2, int64_t(1 + i % 20000));
                    v.bind(3, std::to_string(900000 + i));
                    v.exec();
                    // A stepped SQLite statement must be reset before its parameters can be bound
                    // again.
                    v.reset();
                }
            }
            // Without this call the transaction's destructor would roll the whole fill back.
            tx.commit();
        }
        RestaurantStore store(service);
        std::vector<Json> tables, orders;
        for (int i = 0; i < 80; ++i) tables.push_back({{"id", 1000 + i}, {"numero", std::to_string(i + 1)}, {"status", "libre"}});
        // The 300 orders go round the 80 tables, so the first 60 tables get four and the other 20
        // get three. Id and number come from the same remainder: order 80 is back on table 1000,
        // number 1.
        for (int i = 0; i < 300; ++i)
            orders.push_back({{"id", 5000 + i}, {"table_id", 1000 + i % 80}, {"table_numero", std::to_string(1 + i % 80)},
                              {"total_amount", 12500.0}, {"status", "pending"}, {"kitchen_status", "en_preparation"},
                              {"created_at", "2025-03-07 12:00:00"},
                              {"items", Json::array({{{"product_name", "Plat"}, {"quantity", 2}, {"price", 2500.0}}})}});
        store.cacheRestaurantTables(tables, 1);
        store.cacheRestaurantOrders(orders, 1);
        // Offline at once: a port where nothing listens refuses the probe; no push service.
        AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:9/"));
        AppConfig::setRealtimeOverride(QString(), QStringLiteral("eu"));
        AuthService::setInstance(std::make_unique<AuthService>());
        bench::signInAdmin(QStringLiteral("restaurant"));
    }
    // Takes the services down in the reverse of the order in which the constructor installed them.
    ~Desk() {
        AuthService::setInstance(nullptr);
        DatabaseService::resetInstance();
        Preferences::setInstance(nullptr);
    }
    // As a member it is destroyed after the body of ~Desk, so the database is released before its
    // folder is deleted.
    QTemporaryDir dir;
};

void BM_OpenToFirstPaint(benchmark::State& state) {
    bench::Stall stall(state);
    Desk desk(10000, false);
    for (auto _ : stall.loop()) {
        auto screen = std::make_unique<CaisseRestaurantScreen>();
        screen->resize(1280, 800);
        screen->show(); // the first show loads, the products on a worker
        while (screen->isLoading()) QCoreApplication::processEvents();
        if (screen->isLoading() || screen->viewModel().products().size() != 10000) state.SkipWithError("not loaded");
        screen->setCurrentTab(1);
        // grab() renders the widget at once into a pixmap, so the painting is inside the measure
        // without waiting for a paint event.
        benchmark::DoNotOptimize(screen->grab());
        // Destroying the screen and running the events it leaves behind are kept out of the
        // opening time.
        stall.pause();
        screen.reset();
        QCoreApplication::processEvents();
        stall.resume();
    }
}
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The desk reads its products on a worker's connection: its anchor is the same load's statements
// here.
void BM_OpenToFirstPaint_Raw(benchmark::State& state) {
    Desk desk(10000, false);
    restaurant::CaisseRestaurant vm;
    bench::timeRaw(state, [&] { vm._charger(); });
}
BENCHMARK(BM_OpenToFirstPaint_Raw)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    Desk desk(10000, false);
    auto screen = std::make_unique<CaisseRestaurantScreen>();
    screen->resize(1280, 800);
    screen->show();
    while (screen->isLoading()) QCoreApplication::processEvents();
    screen->setCurrentTab(1);
    // Neighbouring texts differ, because QLineEdit reports no change when it is given the text it
    // already holds. The 30 iterations go through the six texts five times.
    const QStringList typed{QStringLiteral("p"), QStringLiteral("pr"), QStringLiteral("pro"), QStringLiteral("produit 9"),
                            QStringLiteral("produit 99"), QString()};
    int i = 0;
    for (auto _ : stall.loop()) {
        screen->productSearch()->setText(typed[i++ % typed.size()]);
        benchmark::DoNotOptimize(screen->productsView()->grab());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_DirectSale20Lines(benchmark::State& state) {
    bench::Stall stall(state);
    Desk desk(2000, true);
    restaurant::CaisseRestaurant vm;
    vm._charger();
    restaurant::SaisiePaiement in;
    in.nom = QStringLiteral("Jean Mbala");
    in.telephone = QStringLiteral("0811234567");
    in.montant = QStringLiteral("1000000000");
    for (auto _ : stall.loop()) {
        // Choosing the table and filling the cart are preparation, so the clock is stopped until
        // the sale itself is submitted.
        stall.pause();
        vm.choisirTable(vm.tables()[0]);
        // The indexes run from 1 to 19 * 37 + 1 = 704, so the 20 lines are distinct products and
        // the desk needs at least 705 of them.
        for (int l = 0; l < 20; ++l) vm._addToCart(vm.products()[size_t(l * 37 + 1)]);
        stall.resume();
        if (!test::runTask(vm._soumettreVenteDirecte(in))) state.SkipWithError("not recorded");
    }
    // Runs what the sales left in the event queue while the view model and the desk still exist.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DirectSale20Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

// The part of the sale's time that is the desk's reload afterwards, on the same file.
void BM_ReloadAfterSale(benchmark::State& state) {
    bench::Stall stall(state);
    Desk desk(2000, true);
    restaurant::CaisseRestaurant vm;
    // No sale is made here: the load is called directly on the same volume of data as the direct
    // sale, so the two times can be compared.
    for (auto _ : stall.loop()) vm._charger();
}
BENCHMARK(BM_ReloadAfterSale)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReloadAfterSale_Raw(benchmark::State& state) {
    Desk desk(2000, true);
    restaurant::CaisseRestaurant vm;
    bench::timeRaw(state, [&] { vm._charger(); });
}
BENCHMARK(BM_ReloadAfterSale_Raw)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication, RealtimeService::resetForTests())
