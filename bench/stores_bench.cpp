// Reads of the stores over a large sales history: 100,000 sales with 500,000 lines in one file
// (a busy shop's few years), the key figures of a period covering all of them, and the sales list
// of the history screen. Target: under 100 ms each.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/log.h"
#include "services/database/analytics_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int kSales = 100000;
constexpr int kLinesPerSale = 5;
constexpr int kProducts = 2000;
constexpr int kCategories = 25;

// The data and the benches' periods are both counted from this instant, so moving it shifts them
// together.
const DateTime kFirstDay = DateTime::local(2023, 1, 1, 8);

struct History {
    // Qt replaces the trailing XXXXXX with a unique suffix, so two runs in the same working
    // directory get separate folders.
    History() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        service = DatabaseService::inFolder(dir.path());
        fill(service->database());
    }

    // Fills empty tables with prepared statements that are bound, run and reset for each row.
    // Category and product ids are not read back: the code counts on them being numbered from 1 in
    // insertion order, so index p is referred to as id 1 + p.
    static void fill(SQLite::Database& db) {
        // The 602,025 inserts share one transaction. Without it SQLite would commit each row on
        // its own, which is far slower. An exception halfway rolls the whole set back.
        SQLite::Transaction tx(db);
        SQLite::Statement category(db, "INSERT INTO categories (name, company_id) VALUES (?, ?)");
        for (int c = 0; c < kCategories; ++c) {
            category.bind(1, "Catégorie " + std::to_string(c));
            category.bind(2, kCompany);
            category.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset. The
            // reset keeps the old values, so each parameter that varies has to be bound again.
            category.reset();
        }
        SQLite::Statement product(db, "INSERT INTO products (name, category_id, price, stock, created_at, updated_at, "
                                      "currency_id, company_id, purchase_price, selling_price) "
                                      "VALUES (?, ?, ?, 100, '2023-01-01T08:00:00.000', '2023-01-01T08:00:00.000', "
                                      "?, ?, ?, ?)");
        for (int p = 0; p < kProducts; ++p) {
            product.bind(1, "Produit " + std::to_string(p));
            // Spreads the products evenly, 80 to a category: product 27 goes to category 1 + 27 %
            // 25 = 3.
            product.bind(2, int64_t(1 + p % kCategories));
            product.bind(3, 1500.0 + p % 100);
            product.bind(4, int64_t(1 + p % 2));
            product.bind(5, kCompany);
            product.bind(6, 1000.0);
            product.bind(7, 1500.0 + p % 100);
            product.exec();
            product.reset();
        }
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, "
                                   "total_apres_remise, tva, total_ttc, payment_method, payment_currency, "
                                   "montant_paye, created_by, company_id, benefice_total, cancelled, succursale_id, "
                                   "is_synced, sync_id, created_at) "
                                   "VALUES (?, ?, ?, ?, ?, 0, ?, 'cash', 'CDF', ?, 1, ?, ?, ?, ?, 1, ?, ?)");
        SQLite::Statement line(db,
                               "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, "
                               "unit_price, total_price, purchase_price, benefice) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (int s = 0; s < kSales; ++s) {
            // About one sale every 15 minutes of opening time, over a little more than two years.
            const DateTime at = kFirstDay.addDays(s / 130).addSeconds((s % 130) * 300);
            // Sale 131 falls on day 1 with remainder 1, so 2 January 2023 at 08:05. The last one,
            // 99,999, falls on day 769. The same text goes into date_vente and created_at.
            const std::string iso = at.toIsoString();
            // Five lines of 1,550 make 7,750, and the profit bound below is 5 × 550 = 2,750. The
            // literal 5 has to follow kLinesPerSale, or the headers stop agreeing with their
            // lines.
            const double total = 5 * 1550.0;
            sale.bind(1, "VENTE" + std::to_string(s));
            // Binding with an index alone stores NULL. It is needed for each sale without a
            // client, since the reset would otherwise leave the previous sale's client in place.
            if (s % 3 == 0) sale.bind(2, int64_t(1 + s % 500));
            else sale.bind(2);
            sale.bind(3, iso);
            sale.bind(4, total);
            sale.bind(5, total);
            sale.bind(6, total);
            sale.bind(7, total);
            sale.bind(8, kCompany);
            sale.bind(9, 5 * 550.0);
            // One sale in 50 is cancelled, 2,000 in all.
            sale.bind(10, int64_t(s % 50 == 0 ? 1 : 0));
            // Branches 1 to 3 in turn. The client above hangs on the same remainder, so the sales
            // with a client all belong to branch 1, and branch 2 has 33,333 sales without one.
            sale.bind(11, int64_t(1 + s % 3));
            sale.bind(12, std::to_string(900000 + s));
            sale.bind(13, iso);
            sale.exec();
            sale.reset();
            // Read before the lines go in, because each line inserted replaces the connection's
            // last rowid.
            const int64_t venteId = db.getLastInsertRowid();
            for (int l = 0; l < kLinesPerSale; ++l) {
                // Steps of 13 keep the five products of a sale distinct: sale 1 takes indexes 7,
                // 20, 33, 46 and 59.
                const int p = (s * 7 + l * 13) % kProducts;
                line.bind(1, venteId);
                line.bind(2, int64_t(1 + p));
                line.bind(3, "Produit " + std::to_string(p));
                line.bind(4, 1.0);
                line.bind(5, 1550.0);
                line.bind(6, 1550.0);
                line.bind(7, 1000.0);
                line.bind(8, 550.0);
                line.exec();
                line.reset();
            }
        }
        tx.commit();
        // ANALYZE gathers the statistics the query planner works from, so it runs once the rows
        // are there.
        db.exec("ANALYZE");
    }

    // Declared before the service so that it is destroyed after it: the folder is removed only
    // once the service using its file is gone.
    QTemporaryDir dir;
    std::unique_ptr<DatabaseService> service;
};

History& history() {
    // Built on the first call and shared by the benches that read the stores. They make that call
    // before their timed loop, so the filling is not measured.
    static History h;
    return h;
}

void BM_GetAnalyseKpi(benchmark::State& state) {
    AnalyticsStore store(*history().service);
    const DateTime start = kFirstDay.startOfDay();
    // 100,000 / 130 + 1 = 770 days puts the end at 08:00 on the day after the last sale, so the
    // period takes in the whole history.
    const DateTime end = kFirstDay.addDays(kSales / 130 + 1);
    for (auto _ : state) {
        Json kpi = store.getAnalyseKpi(kCompany, start, end);
        benchmark::DoNotOptimize(kpi);
    }
    // One more call after the loop, outside the measure, reports how many sales the figures cover.
    state.counters["nb_ventes"] = double(store.getAnalyseKpi(kCompany, start, end)["nb_ventes"].get<int64_t>());
}
BENCHMARK(BM_GetAnalyseKpi)->Unit(benchmark::kMillisecond);
void BM_GetAnalyseKpi_Raw(benchmark::State& state) {
    AnalyticsStore store(*history().service);
    const DateTime start = kFirstDay.startOfDay();
    const DateTime end = kFirstDay.addDays(kSales / 130 + 1);
    bench::timeRaw(state, history().service->database().getHandle(), [&] { store.getAnalyseKpi(kCompany, start, end); });
}
BENCHMARK(BM_GetAnalyseKpi_Raw)->Unit(benchmark::kMillisecond);

void BM_GetAllVentes(benchmark::State& state) {
    SalesStore store(*history().service);
    size_t n = 0;
    for (auto _ : state) {
        auto ventes = store.getAllVentes(kCompany);
        n = ventes.size();
        benchmark::DoNotOptimize(ventes);
    }
    state.counters["ventes"] = double(n);
}
BENCHMARK(BM_GetAllVentes)->Unit(benchmark::kMillisecond);
void BM_GetAllVentes_Raw(benchmark::State& state) {
    SalesStore store(*history().service);
    bench::timeRaw(state, history().service->database().getHandle(), [&] { store.getAllVentes(kCompany); });
}
BENCHMARK(BM_GetAllVentes_Raw)->Unit(benchmark::kMillisecond);

// The same list for one branch: a third of the sales.
void BM_GetAllVentesOneBranch(benchmark::State& state) {
    SalesStore store(*history().service);
    for (auto _ : state) {
        auto ventes = store.getAllVentes(kCompany, 2);
        benchmark::DoNotOptimize(ventes);
    }
}
BENCHMARK(BM_GetAllVentesOneBranch)->Unit(benchmark::kMillisecond);
void BM_GetAllVentesOneBranch_Raw(benchmark::State& state) {
    SalesStore store(*history().service);
    bench::timeRaw(state, history().service->database().getHandle(), [&] { store.getAllVentes(kCompany, 2); });
}
BENCHMARK(BM_GetAllVentesOneBranch_Raw)->Unit(benchmark::kMillisecond);

void BM_GetBeneficeParProduit(benchmark::State& state) {
    AnalyticsStore store(*history().service);
    const DateTime start = kFirstDay.startOfDay();
    const DateTime end = kFirstDay.addDays(kSales / 130 + 1);
    for (auto _ : state) {
        auto rows = store.getBeneficeParProduit(kCompany, start, end);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_GetBeneficeParProduit)->Unit(benchmark::kMillisecond);
void BM_GetBeneficeParProduit_Raw(benchmark::State& state) {
    AnalyticsStore store(*history().service);
    const DateTime start = kFirstDay.startOfDay();
    const DateTime end = kFirstDay.addDays(kSales / 130 + 1);
    bench::timeRaw(state, history().service->database().getHandle(), [&] { store.getBeneficeParProduit(kCompany, start, end); });
}
BENCHMARK(BM_GetBeneficeParProduit_Raw)->Unit(benchmark::kMillisecond);

// Calibration: the cost of first touching as much memory as the 100,000 records of the list
// take (the record alone is about 500 bytes). Page faults are far dearer on some virtual machines
// than on a workstation, and that part of the list's time is the machine's, not the query's.
void BM_ReferenceTouchFreshMemory(benchmark::State& state) {
    constexpr size_t kBytes = size_t(kSales) * 512;
    for (auto _ : state) {
        // Plain new leaves the block unwritten. std::make_unique<char[]> would fill it with zeros
        // and touch the memory before the loop below does.
        std::unique_ptr<char[]> block(new char[kBytes]);
        // One write every 4,096 bytes is enough to fault in each 4 KB page: 51,200,000 / 4,096 =
        // 12,500 writes.
        for (size_t i = 0; i < kBytes; i += 4096) block[i] = char(i);
        benchmark::DoNotOptimize(block.get());
    }
}
BENCHMARK(BM_ReferenceTouchFreshMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
