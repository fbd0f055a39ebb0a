// How long a products fetch takes to merge: N server products (half of them already local by
// server id, half new) into a file holding N local products.
#include "bench_support.h"
#include "core/json.h"
#include "core/clock.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/database/transaction.h"
#include "services/database/worker_read.h"
#include "services/sync/families/catalogue_sync.h"
#include "services/sync/reconciler.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <string>
#include <utility>

using namespace kesoru;

namespace {

void fillLocal(SQLite::Database& db, int n) {
    runInTransaction(db, [&] {
        SQLite::Statement product(db, "INSERT INTO products (name, price, selling_price, stock, barcode, nature, "
                                      "created_at, updated_at, company_id, succursale_id, sync_id, is_synced) "
                                      "VALUES (?, 1000, 1000, 10, ?, 'product', '2025-01-01T00:00:00.000', "
                                      "'2025-01-01T00:00:00.000', 1, 2, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const bool synced = i % 2 == 0; // every other local product is one the server sends back
            product.bind(1, "Produit local " + std::to_string(i));
            product.bind(2, "L" + std::to_string(100000000 + i));
            if (synced) product.bind(3, std::to_string(1000000 + i));
            else product.bind(3);
            product.bind(4, synced ? 1 : 0);
            product.exec();
            product.reset();
        }
    });
}

Json serverList(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        // Even: a local product's server id (an update); odd: a product new to this file.
        const int64_t id = i % 2 == 0 ? 1000000 + i : 3000000 + i;
        list.push_back({{"id", id},
                        {"name", "Produit serveur " + std::to_string(i)},
                        {"category_id", 3},
                        {"price", "1500.00"},
                        {"selling_price", "1500.00"},
                        {"purchase_price", "900.00"},
                        {"wholesale_price", "1200.00"},
                        {"emplacement", nullptr},
                        {"stock", "25"},
                        {"min_stock_alert", "5"},
                        {"barcode", "S" + std::to_string(200000000 + i)},
                        {"nature", "product"},
                        {"tva_rate", "16"},
                        {"expiry_date", nullptr},
                        {"company_id", 1},
                        {"succursale_id", 2},
                        {"description", nullptr},
                        {"currency_id", 1},
                        {"image_url", nullptr}});
    }
    return list;
}

void BM_MergeProductsFetch(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json list = serverList(n);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillLocal(db, n); }, list,
        [](const Json& reply) { return sync::CatalogueSync::mergeProducts(reply, 1); }, {n / 2, n - n / 2});
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeProductsFetch)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The restaurant's tick: the same N products as stored, fetched again; nothing is to be written.
void BM_MergeProductsUnchanged(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json list = serverList(n);
    bench::timeMerge(
        state, [&list](SQLite::Database&) { sync::CatalogueSync::mergeProducts(list, 1); }, list,
        [](const Json& reply) { return sync::CatalogueSync::mergeProducts(reply, 1); }, {0, n});
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeProductsUnchanged)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same two merges as a fetch runs them: the reading and comparing on the reads' worker, the
// writes alone on the window's thread (stall_ms: the longest the window could not move).
void mergeOnWorker(benchmark::State& state, bool unchanged) {
    const int n = int(state.range(0));
    const auto list = std::make_shared<const Json>(serverList(n));
    const std::pair<int, int> expected = unchanged ? std::pair<int, int>{0, n} : std::pair<int, int>{n / 2, n - n / 2};
    bench::Stall stall(state);
    for (auto _ : stall.loop()) {
        stall.pause();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        if (unchanged) sync::CatalogueSync::mergeProducts(*list, 1);
        else fillLocal(service.database(), n);
        stall.resume();
        const std::pair<int, int> got = QCoro::waitFor(sync::CatalogueSync::mergeProductsOnWorker(list, 1));
        stall.pause();
        if (got != expected) state.SkipWithError("unexpected merge counts");
        worker_read::pool().waitForDone(); // the list's copies let go of there
        DatabaseService::resetInstance();
        stall.resume();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_MergeProductsFetchOnWorker(benchmark::State& state) { mergeOnWorker(state, false); }
BENCHMARK(BM_MergeProductsFetchOnWorker)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_MergeProductsUnchangedOnWorker(benchmark::State& state) { mergeOnWorker(state, true); }
BENCHMARK(BM_MergeProductsUnchangedOnWorker)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);

// What a fetch does on the window's thread before the merge: the N fetched products looked through
// for the records of the local products whose create had no answer (every other local product is
// one not pushed yet; the first `inDoubt` of them are in doubt, and none of their records came).
void BM_ReconcileProductsInDoubt(benchmark::State& state) {
    const int n = int(state.range(0)), inDoubt = int(state.range(1));
    const Json list = serverList(n);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fillLocal(service.database(), n);
        const SyncKeys keys(service);
        for (int i = 0; i < inDoubt; ++i) {
            const int64_t rowId = 2 * (i + 1); // the rows of odd rank, not pushed
            keys.markAttempt("products", rowId, Clock::now().toIso());
            keys.markOutcomeUnknown("products", rowId);
        }
        if (int(keys.unknownOutcomes("products").size()) != inDoubt) state.SkipWithError("rows in doubt not marked");
        state.ResumeTiming();
        sync::reconcileFetched(sync::CatalogueSync::productReconciler(), list, 1);
        state.PauseTiming();
        DatabaseService::resetInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReconcileProductsInDoubt)->Args({10000, 200})->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
