// The orders screen's local read over a busy company: 20,000 orders with 4 lines each, 2,000
// clients and 3,000 products, 5,000 of the orders in the default period (the last 30 days).
// Target: under 150 ms per load, the lines and the clients each read in one query.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/orders_store.h"
#include "viewmodels/commandes_viewmodel.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

using namespace kesoru;

namespace {

// Measures the local load of one company's orders: whole, against a raw run, split into its four
// reads, and then the figures computed from the result in memory. The benchmarks share one Shop,
// built on first use, which installs the database as the process-wide instance, fills it in one
// transaction and fixes the clock. The loads take no database argument and go through that
// instance. Each benchmark therefore calls shop() first, before it asks for the last thirty days,
// so that the period and the data agree on what today is.
constexpr int64_t kCompany = 1;
constexpr int kOrders = 20000;
constexpr int kInPeriod = 5000;
constexpr int kLines = 4;
constexpr int kClients = 2000;
constexpr int kProducts = 3000;

// The fixed "now" of the data set. The period's 30 days then start on 4 February 2025 at midnight,
// which is today's midnight minus 29 days.
const DateTime kToday = DateTime::local(2025, 3, 5, 18, 0);

std::string iso(const DateTime& d) { return d.toIsoString(); }

struct Shop {
    Shop() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        // Installed before the next line, which fetches the same instance back to fill it.
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        Clock::setFixed(kToday);
    }

    // The statements are prepared once and reused for every row. An exception before the commit
    // would roll the whole fill back.
    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        bench::insertProducts(db, kProducts);
        bench::insertClients(db, kClients);
        // Six values are bound, in this order: number, client, order date, currency, amount paid
        // and creation date. The rest is the same for all orders.
        SQLite::Statement order(db, "INSERT INTO commandes (numero_commande, client_id, client_name, date_commande, "
                                    "statut_livraison, type_reglement, devise, total_ttc, montant_paye, statut, "
                                    "created_by, company_id, is_synced, created_at) VALUES (?, ?, 'Passant', ?, "
                                    "'en_attente', 'credit', ?, 40000, ?, 'active', 1, 1, 1, ?)");
        SQLite::Statement line(db, "INSERT INTO commande_details (commande_id, produit_id, nom_produit, quantite, "
                                   "prix_unitaire, total_ligne) VALUES (?, ?, ?, 2, 5000, 10000)");
        // The newest 5,000 are spread over the last 30 days, the others over the year before.
        const int64_t periodUs = int64_t(29) * 24 * 3600 * 1000000;
        // The leading int64_t makes the whole product 64-bit; in plain int it would overflow.
        const int64_t olderUs = int64_t(330) * 24 * 3600 * 1000000;
        const DateTime periodStart = kToday.startOfDay().addDays(-29);
        // The older orders start 335 days before the period but spread over 330 days only, which
        // leaves a gap of about five days, so none of them slips into the period.
        const DateTime olderStart = periodStart.addDays(-335);
        for (int o = 0; o < kOrders; ++o) {
            const bool recent = o < kInPeriod;
            // 29 days divided by 5,000 gives one order every 501.12 seconds. Order 0 falls on the
            // first midnight of the period and the last one just before today's midnight.
            const DateTime at = recent ? periodStart.addMicroseconds(periodUs / kInPeriod * o)
                                       : olderStart.addMicroseconds(olderUs / (kOrders - kInPeriod) * (o - kInPeriod));
            order.bind(1, "CMD-" + std::to_string(o));
            // Every third order has no client: bind without a value sets NULL. Both branches must
            // bind, because reset() keeps the previous row's values.
            if (o % 3 == 0) order.bind(2);
            else order.bind(2, int64_t(1 + o % kClients));
            order.bind(3, iso(at));
            order.bind(4, o % 10 == 0 ? "USD" : "CDF");
            // Every fourth order is paid 10,000 out of 40,000, the others in full, so the figures
            // meet both cases.
            order.bind(5, double(o % 4 == 0 ? 10000 : 40000));
            order.bind(6, iso(at));
            order.exec();
            order.reset();
            // Read before the lines are inserted, since each insert replaces the last row id.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < kLines; ++l) {
                line.bind(1, id);
                // Walks through the products four at a time and wraps round: order 0 takes ids 1
                // to 4, order 749 takes 2997 to 3000, and order 750 starts again at 1.
                line.bind(2, int64_t(1 + (o * kLines + l) % kProducts));
                // The last line of each order has a NULL name, so the load also meets lines that
                // carry only a product id.
                if (l == 3) line.bind(3);
                else line.bind(3, "Ligne " + std::to_string(l));
                line.exec();
                line.reset();
            }
        }
        tx.commit();
    }

    QTemporaryDir dir;
};

Shop& shop() {
    // A local static is built on the first call and kept until the process ends. The benchmark
    // that runs first pays for the fill, but ahead of its timed loop.
    static Shop s;
    return s;
}

void BM_CommandesLoad(benchmark::State& state) {
    shop();
    const commandes::Period period = commandes::Period::lastThirtyDays();
    size_t orders = 0, products = 0;
    for (auto _ : state) {
        commandes::LocalRead read = commandes::loadFromLocal(kCompany, period);
        if (read.error) state.SkipWithError(read.error->toStdString().c_str());
        // The sizes are kept from the last pass and shown as counters, so a load that came back
        // empty would be visible beside its time.
        orders = read.orders.size();
        products = read.products.size();
        benchmark::DoNotOptimize(read);
    }
    state.counters["commandes"] = double(orders);
    state.counters["produits"] = double(products);
}
BENCHMARK(BM_CommandesLoad)->Unit(benchmark::kMillisecond);

void BM_CommandesLoad_Raw(benchmark::State& state) {
    shop();
    // Worked out once, outside the timed lambda, as in the benchmark above.
    const commandes::Period period = commandes::Period::lastThirtyDays();
    bench::timeRaw(state, [&] { commandes::loadFromLocal(kCompany, period); });
}
BENCHMARK(BM_CommandesLoad_Raw)->Unit(benchmark::kMillisecond);

// Each read of the load alone: the period's orders, their lines, the clients, the products.
void BM_CommandesLoadParts(benchmark::State& state) {
    shop();
    const commandes::Period period = commandes::Period::lastThirtyDays();
    // The orders whose lines part 1 reads are taken from one day before the period to one day
    // after it, a wider span than the one part 0 reads.
    const std::vector<Commande> orders = OrdersStore().getCommandesOfDays(kCompany, period.from.addDays(-1).toString(Qt::ISODate),
                                                                          period.to.addDays(1).toString(Qt::ISODate));
    std::vector<int64_t> ids;
    // The id is optional in the model; these orders were just read from the table, so it is
    // dereferenced without a check.
    for (const Commande& c : orders) ids.push_back(*c.id);
    for (auto _ : state) {
        // The argument picks the read, and each value is registered as a benchmark of its own. A
        // new part needs both a case here and a wider range below; a value without a case would
        // time an empty loop.
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(OrdersStore().getCommandesOfDays(kCompany, period.from.toString(Qt::ISODate),
                                                                          period.to.toString(Qt::ISODate)));
            break;
        case 1: benchmark::DoNotOptimize(OrdersStore().getCommandeDetailsOf(ids)); break;
        case 2: benchmark::DoNotOptimize(ClientsStore().getAllClients(kCompany)); break;
        case 3: benchmark::DoNotOptimize(commandes::sellableProducts(kCompany)); break;
        }
    }
}
BENCHMARK(BM_CommandesLoadParts)->DenseRange(0, 3)->ArgName("part")->Unit(benchmark::kMillisecond);

// The figures and counts the screen derives from the loaded orders.
void BM_CommandesFigures(benchmark::State& state) {
    shop();
    // Loaded once outside the loop, so only the computing over orders already in memory is timed.
    const commandes::LocalRead read = commandes::loadFromLocal(kCompany, commandes::Period::lastThirtyDays());
    for (auto _ : state) {
        benchmark::DoNotOptimize(commandes::figures(read.orders));
        benchmark::DoNotOptimize(commandes::counts(read.orders));
    }
}
BENCHMARK(BM_CommandesFigures)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
