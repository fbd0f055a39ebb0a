// The home screen's figures over a busy shop's history: 100,000 sales with their lines in one
// file, two years of about 130 sales a day over three branches, with clients, products, expenses
// and deliveries beside them, "today" being the last day of that history. Target: under 100 ms
// per load. The file gets no statistics (no ANALYZE), as on a workstation.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "services/database/analytics_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/database/succursale_store.h"
#include "viewmodels/dashboard_loader.h"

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

// Measures what the home screen reads from a long sales history: the whole load, the week's sales,
// single parts of the load, and the full list of sales for comparison. A shared History, built on
// first use, fills its own database file in one transaction and sets the clock to the last day of
// the data. It isn't installed as the process-wide instance, so each loader and store is handed
// the service explicitly. The amounts, branches, currencies and dates all follow from the row
// index, so the results repeat from run to run.
constexpr int64_t kCompany = 1;
constexpr int64_t kBranch = 2;
constexpr int kSales = 100000;
constexpr int kSalesPerDay = 130;
constexpr int kLinesPerSale = 3;
constexpr int kProducts = 2000;
constexpr int kClients = 1500;
constexpr int kDepenses = 3000;
constexpr int kDeliveries = 2000;

const DateTime kFirstDay = DateTime::local(2025, 1, 1, 8);
// The last sale falls on day 99,999 / 130 = 769, and today is that day, 14 hours after the 08:00
// opening, so every sale lies in the past. Must stay below kFirstDay: within one file, constants
// are initialised in the order they are written.
const DateTime kToday = kFirstDay.addDays((kSales - 1) / kSalesPerDay).addSeconds(14 * 3600);

struct History {
    History() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        service = DatabaseService::inFolder(dir.path());
        fill(service->database());
        // Set here so that whatever asks the clock for today gets the last day of the history,
        // whenever the benchmark is run.
        Clock::setFixed(kToday);
    }

    // Order matters: products and clients go in before the sales, whose lines refer to product ids
    // counted from 1 in insertion order.
    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Kesoru SARL', 2800)");
        SQLite::Statement product(db, "INSERT INTO products (name, price, stock, min_stock_alert, nature, created_at, "
                                      "updated_at, company_id, succursale_id) VALUES (?, 1500, ?, 10, 'product', "
                                      "'2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000', ?, ?)");
        for (int p = 0; p < kProducts; ++p) {
            product.bind(1, "Produit " + std::to_string(p));
            // Stock runs from 0 to 39 against an alert level of 10, so in each group of 40
            // products ten are below the level and one is exactly on it.
            product.bind(2, double(p % 40));
            product.bind(3, kCompany);
            // The products are dealt over branches 1, 2 and 3 in turn.
            product.bind(4, int64_t(1 + p % 3));
            product.exec();
            product.reset();
        }
        SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, phone, company_id) VALUES (?, ?, ?, ?)");
        for (int c = 0; c < kClients; ++c) {
            client.bind(1, "Client");
            client.bind(2, std::to_string(c));
            client.bind(3, "+24381" + std::to_string(1000000 + c));
            client.bind(4, kCompany);
            client.exec();
            client.reset();
        }
        // Fourteen values are bound; the tax, the payment method, the author and the synchronised
        // flag are fixed in the SQL. The bind numbers below follow the question marks, not the
        // columns.
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, "
                                   "total_ttc, payment_method, payment_currency, montant_paye, created_by, company_id, "
                                   "benefice_total, cancelled, succursale_id, is_synced, sync_id, created_at, notes) "
                                   "VALUES (?, ?, ?, ?, 0, ?, 'cash', ?, ?, 1, ?, ?, ?, ?, 1, ?, ?, ?)");
        SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, unit_price, "
                                   "total_price, purchase_price, benefice) VALUES (?, ?, ?, 1, 1500, 1500, 1000, 500)");
        for (int s = 0; s < kSales; ++s) {
            // 130 sales a day, one every 240 seconds. Sale 1000 falls on day 7 at position 90, six
            // hours after opening, so at 14:00. The last sale of a full day comes at 16:36, and
            // the last day holds only 30 sales.
            const DateTime at = kFirstDay.addDays(s / kSalesPerDay).addSeconds((s % kSalesPerDay) * 240);
            const std::string iso = at.toIsoString();
            // Has to agree with the lines inserted below: three at 1,500 make 4,500, and the
            // profit bound further down is three times 500.
            const double total = kLinesPerSale * 1500.0;
            sale.bind(1, "VENTE" + std::to_string(s));
            sale.bind(2, iso);
            sale.bind(3, total);
            sale.bind(4, total);
            sale.bind(5, total);
            // Every tenth sale is in USD with the same amount as the others, so the figures have
            // two currencies to handle.
            sale.bind(6, s % 10 == 0 ? "USD" : "CDF");
            sale.bind(7, total);
            sale.bind(8, kCompany);
            sale.bind(9, kLinesPerSale * 500.0);
            // One sale in fifty is cancelled. As 50 is a multiple of 10 and of 25, each cancelled
            // sale is also in USD and carries the note below.
            sale.bind(10, int64_t(s % 50 == 0 ? 1 : 0));
            sale.bind(11, int64_t(1 + s % 3));
            sale.bind(12, std::to_string(900000 + s));
            sale.bind(13, iso);
            // The note is bound on both paths: NULL has to replace the text left from an earlier
            // row, because reset() doesn't clear bound values.
            if (s % 25 == 0) sale.bind(14, "Payé sur bon de retrait");
            else sale.bind(14);
            sale.exec();
            sale.reset();
            // Taken before the lines go in, as their inserts would change the last row id.
            const int64_t venteId = db.getLastInsertRowid();
            for (int l = 0; l < kLinesPerSale; ++l) {
                // Index of the product, whose id is one higher. Sale 300 gives 2,100 modulo 2,000
                // = 100, then 113 and 126: the steps of 13 keep the three products of a sale
                // distinct.
                const int p = (s * 7 + l * 13) % kProducts;
                line.bind(1, venteId);
                line.bind(2, int64_t(1 + p));
                line.bind(3, "Produit " + std::to_string(p));
                line.exec();
                line.reset();
            }
        }
        SQLite::Statement depense(db, "INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, "
                                      "compte_tresorerie, nature_sortie, date_depense, created_by, company_id) "
                                      "VALUES (?, 'Carburant', 'transport', 15000, ?, 'caisse', 'depense', ?, 1, ?)");
        for (int d = 0; d < kDepenses; ++d) {
            depense.bind(1, "SORX" + std::to_string(d));
            depense.bind(2, d % 4 == 0 ? "USD" : "FC");
            // Four expenses a day, going back from today: expenses 0 to 3 are today's and the last
            // ones lie 749 days back, still inside the history. The first of each four is in USD.
            depense.bind(3, kToday.addDays(-(d / 4)).toIsoString());
            depense.bind(4, kCompany);
            depense.exec();
            depense.reset();
        }
        SQLite::Statement delivery(db, "INSERT INTO deliveries (numero_livraison, date_livraison, total_ttc, statut, "
                                       "created_by, company_id, payment_currency) VALUES (?, ?, 45000, ?, 1, ?, 'CDF')");
        for (int d = 0; d < kDeliveries; ++d) {
            delivery.bind(1, "LIVX" + std::to_string(d));
            // Three deliveries a day, going back 666 days, alternately pending and confirmed.
            delivery.bind(2, kToday.addDays(-(d / 3)).toIsoString());
            delivery.bind(3, d % 2 ? "confirmed" : "pending");
            delivery.bind(4, kCompany);
            delivery.exec();
            delivery.reset();
        }
        tx.commit();
    }

    QTemporaryDir dir;
    // Declared after the folder so that it is destroyed first: the service goes before the folder
    // is removed.
    std::unique_ptr<DatabaseService> service;
};

History& history() {
    // Shared by all the benchmarks and built on the first call, which each of them makes before
    // its timed loop.
    static History h;
    return h;
}

// A company administrator's session. Only the branch id depends on the argument; without it the
// session keeps the branch name but has no id to filter on.
DashboardSession adminSession(std::optional<int64_t> branch) {
    DashboardSession s;
    s.user = User::fromJson({{"id", 1}, {"username", "admin"}, {"email", "admin@kesoru.cd"},
                             {"company_id", kCompany}, {"access_level", "company_admin"}});
    s.companyId = kCompany;
    s.succursale.id = branch;
    s.succursale.nom = QStringLiteral("Gombe");
    s.succursale.secteurId = 2;
    return s;
}

// What every load of the home screen costs: all of its reads and figures.
void BM_DashboardLoad(benchmark::State& state) {
    const DashboardLoader loader(*history().service);
    // Argument 1 reads as branch 2, argument 0 as no branch.
    const DashboardSession session = adminSession(state.range(0) ? std::optional<int64_t>(kBranch) : std::nullopt);
    int64_t count = 0;
    for (auto _ : state) {
        DashboardFigures f = loader.read(session);
        // Taken before the figures are handed to DoNotOptimize; the last pass supplies the counter
        // shown beside the time.
        count = f._ventesJourCount;
        benchmark::DoNotOptimize(f);
    }
    state.counters["ventes_jour"] = double(count);
}
BENCHMARK(BM_DashboardLoad)->Arg(1)->Arg(0)->ArgName("branch")->Unit(benchmark::kMillisecond);

void BM_DashboardLoad_Raw(benchmark::State& state) {
    const DashboardLoader loader(*history().service);
    const DashboardSession session = adminSession(state.range(0) ? std::optional<int64_t>(kBranch) : std::nullopt);
    // The same load as above, with the result dropped; the connection is passed along with the
    // work to time.
    bench::timeRaw(state, history().service->database().getHandle(), [&] { loader.read(session); });
}
BENCHMARK(BM_DashboardLoad_Raw)->Arg(1)->Arg(0)->ArgName("branch")->Unit(benchmark::kMillisecond);

// The sales the figures read: today's and the week before, from the date index.
void BM_VentesOfTheWeek(benchmark::State& state) {
    SalesStore store(*history().service);
    size_t n = 0;
    for (auto _ : state) {
        // The range starts at midnight seven days before today. In this history that covers seven
        // full days of 130 sales and the 30 of today, 940 rows out of 100,000.
        auto ventes = store.getVentesFromDay(kCompany, kToday.startOfDay().addDays(-7));
        n = ventes.size();
        benchmark::DoNotOptimize(ventes);
    }
    state.counters["ventes"] = double(n);
}
BENCHMARK(BM_VentesOfTheWeek)->Unit(benchmark::kMillisecond);

void BM_VentesOfTheWeek_Raw(benchmark::State& state) {
    SalesStore store(*history().service);
    bench::timeRaw(state, history().service->database().getHandle(),
                   [&] { store.getVentesFromDay(kCompany, kToday.startOfDay().addDays(-7)); });
}
BENCHMARK(BM_VentesOfTheWeek_Raw)->Unit(benchmark::kMillisecond);

// The parts of a load that the database filters, each on its own.
void BM_LoadParts(benchmark::State& state) {
    DatabaseService& db = *history().service;
    // Passed as both the first and the last day below, so the profit reads cover today alone.
    const DateTime day = kToday.startOfDay();
    const std::optional<int64_t> branch = kBranch;
    for (auto _ : state) {
        // Cases 3 and 4 are the same read with and without the branch, so their difference is the
        // effect of that filter. The numbers must match the range registered below, where each
        // becomes a separate benchmark.
        switch (state.range(0)) {
        case 0: SuccursaleStore(db).backfillNullSuccursaleId(kCompany, kBranch); break;
        case 1: benchmark::DoNotOptimize(ClientsStore(db).getAllClients(kCompany)); break;
        case 2: benchmark::DoNotOptimize(AnalyticsStore(db).getLowStockCount(kCompany, branch)); break;
        case 3: benchmark::DoNotOptimize(AnalyticsStore(db).getBeneficeParProduit(kCompany, day, day, branch)); break;
        case 4: benchmark::DoNotOptimize(AnalyticsStore(db).getBeneficeParProduit(kCompany, day, day)); break;
        }
    }
}
BENCHMARK(BM_LoadParts)->DenseRange(0, 4)->ArgName("part")->Unit(benchmark::kMillisecond);

// For comparison: the whole list the figures used to read.
void BM_AllVentes(benchmark::State& state) {
    SalesStore store(*history().service);
    for (auto _ : state) {
        // Builds the complete list on every pass, and its destruction at the end of the pass is
        // timed too.
        auto ventes = store.getAllVentes(kCompany);
        benchmark::DoNotOptimize(ventes);
    }
}
BENCHMARK(BM_AllVentes)->Unit(benchmark::kMillisecond);

void BM_AllVentes_Raw(benchmark::State& state) {
    SalesStore store(*history().service);
    bench::timeRaw(state, history().service->database().getHandle(), [&] { store.getAllVentes(kCompany); });
}
BENCHMARK(BM_AllVentes_Raw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
