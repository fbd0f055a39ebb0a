// The sales history opened on 100,000 sales with 300,000 lines (aim: visible in under 300 ms), and
// the shared product list loaded with 10,000 products (aim: under 100 ms).
// Build with -DCMAKE_BUILD_TYPE=Release; the data sets are made once, before the first measure.
#include "bench_support.h"
#include "core/log.h"
#include "core/preferences.h"
#include "providers/product_provider.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "viewmodels/historique_ventes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int kSales = 100000;
// Each sale's total of 4,650 is written as a literal for three lines of 1,550, so it changes with
// this number.
constexpr int kLinesPerSale = 3;
constexpr int kProducts = 10000;
constexpr int kVisibleCards = 20;

const DateTime kFirstDay = DateTime::local(2023, 1, 1, 8);

// The process-wide preferences and database, moved to a temporary folder and filled. The order
// matters: the preferences are replaced before the company is stored in them, and the database is
// installed before it is filled.
struct Data {
    Data() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        Preferences::instance().setInt(session_keys::companyId, kCompany);
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(service.database());
    }

    static void fill(SQLite::Database& db) {
        // One transaction for the whole fill: otherwise SQLite would commit each of the 400,000 or
        // so inserts separately. An exception on the way rolls everything back.
        SQLite::Transaction tx(db);
        SQLite::Statement product(db, "INSERT INTO products (name, barcode, price, stock, created_at, updated_at, "
                                      "currency_id, company_id, purchase_price, selling_price, is_synced, sync_id) "
                                      "VALUES (?, ?, 1500, 100, '2023-01-01T08:00:00.000', '2023-01-01T08:00:00.000', "
                                      "2, ?, 1000, 1500, 1, ?)");
        for (int p = 0; p < kProducts; ++p) {
            // 7919 shares no factor with 10,000, so each number from 0 to 9,999 comes up exactly
            // once but out of order: 0, 7919, 5838 and so on. Names are unique, and sorting by
            // name is real work because the insertion order does not help.
            product.bind(1, "Produit " + std::to_string((p * 7919) % kProducts));
            product.bind(2, "BC" + std::to_string(p));
            product.bind(3, kCompany);
            product.bind(4, std::to_string(p + 1));
            product.exec();
            product.reset();
        }
        SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, company_id) VALUES (?, 'Client', ?)");
        // In a fresh file these clients get the ids 1 to 500, which the sales below rely on.
        for (int c = 0; c < 500; ++c) {
            client.bind(1, "Nom" + std::to_string(c));
            client.bind(2, kCompany);
            client.exec();
            client.reset();
        }
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, "
                                   "total_apres_remise, tva, total_ttc, payment_method, payment_currency, "
                                   "montant_paye, created_by, company_id, cancelled, succursale_id, is_synced, sync_id, "
                                   "created_at) VALUES (?, ?, ?, 4650, 4650, 0, 4650, 'cash', 'CDF', 4650, 1, ?, 0, 2, 1, ?, ?)");
        SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, unit_price, "
                                   "total_price) VALUES (?, ?, ?, 1, 1550, 1550)");
        for (int s = 0; s < kSales; ++s) {
            // 130 sales a day, five minutes apart from 08:00, the last at 18:45. Sale 99,999 falls
            // on day 769 (99,999 / 130) as number 29 of that day, which is 8 February 2025 at
            // 10:25.
            const std::string iso = kFirstDay.addDays(s / 130).addSeconds((s % 130) * 300).toIsoString();
            sale.bind(1, "VENTE" + std::to_string(s));
            // One sale in three has a client: sale 3 goes to client 4, "Nom3". The others must
            // bind a null explicitly, because reset() keeps the earlier values and the previous
            // client would carry over.
            if (s % 3 == 0) sale.bind(2, int64_t(1 + s % 500));
            else sale.bind(2);
            sale.bind(3, iso);
            sale.bind(4, kCompany);
            sale.bind(5, std::to_string(900000 + s));
            sale.bind(6, iso);
            sale.exec();
            sale.reset();
            // Taken before the lines are inserted, since each of them changes the last row id.
            const int64_t venteId = db.getLastInsertRowid();
            for (int l = 0; l < kLinesPerSale; ++l) {
                // p counts from 0 and product ids from 1, hence the 1 + p below: the third line of
                // sale 1 has p = 7 + 26 = 33 and refers to product 34.
                const int p = (s * 7 + l * 13) % kProducts;
                line.bind(1, venteId);
                line.bind(2, int64_t(1 + p));
                line.bind(3, "Produit " + std::to_string(p));
                line.exec();
                line.reset();
            }
        }
        tx.commit();
        // Gathers the statistics SQLite uses to choose its indexes. It comes after the inserts
        // because the statistics describe the tables as they are at that moment.
        db.exec("ANALYZE");
    }

    // The constructor uses this path for both the preferences and the database; the folder is
    // deleted with the object.
    QTemporaryDir dir;
};

// Filled on the first call and reused afterwards. Each benchmark calls it before its loop, so the
// fill is never timed.
Data& data() {
    static Data d;
    return d;
}

// Branch 2 is the one written on every sale in fill, so the context leaves none of the 100,000
// out; another id here would no longer match the data.
HistoriqueContexte branchTwo() {
    HistoriqueContexte ctx;
    ctx.companyId = kCompany;
    ctx.succursaleId = 2;
    return ctx;
}

void showHistory(benchmark::State& state, const QString& search) {
    (void)data();
    const HistoriqueContexte ctx = branchTwo();
    HistoriqueFiltre filtre;
    filtre.search = search;
    // One model for the whole run: each pass loads it again, as a screen that refreshes would.
    HistoriqueVentesModel model;
    for (auto _ : state) {
        model.charger(ctx, filtre);
        // Reading the rows of the first screen is timed too, so work the model might leave until a
        // row is asked for still counts. The second test covers a search with fewer than 20
        // results.
        for (int i = 0; i < kVisibleCards && i < model.rowCount(); ++i) benchmark::DoNotOptimize(model.ligne(i));
    }
    state.counters["lignes"] = double(model.rowCount());
    state.counters["ventes"] = double(model.stats().ventes);
}

// The raw counterpart of showHistory: charger runs once to give up its statements, and only those
// are timed, without the reading of the cards.
void showHistoryRaw(benchmark::State& state, const QString& search) {
    (void)data();
    HistoriqueFiltre filtre;
    filtre.search = search;
    HistoriqueVentesModel model;
    bench::timeRaw(state, [&] { model.charger(branchTwo(), filtre); });
}

// Opening: the order of every line, the statistics and the first screenful of cards.
void BM_HistoriqueOuverture(benchmark::State& state) { showHistory(state, {}); }
BENCHMARK(BM_HistoriqueOuverture)->Unit(benchmark::kMillisecond);
void BM_HistoriqueOuverture_Raw(benchmark::State& state) { showHistoryRaw(state, {}); }
BENCHMARK(BM_HistoriqueOuverture_Raw)->Unit(benchmark::kMillisecond);

// In lower case, the start of 111 of the 500 client names: Nom4, Nom40 to Nom49 and Nom400 to
// Nom499.
void BM_HistoriqueRecherche(benchmark::State& state) { showHistory(state, QStringLiteral("nom4")); }
BENCHMARK(BM_HistoriqueRecherche)->Unit(benchmark::kMillisecond);
void BM_HistoriqueRecherche_Raw(benchmark::State& state) { showHistoryRaw(state, QStringLiteral("nom4")); }
BENCHMARK(BM_HistoriqueRecherche_Raw)->Unit(benchmark::kMillisecond);

void BM_ProductProviderLoad(benchmark::State& state) {
    (void)data();
    ProductProvider provider;
    for (auto _ : state) {
        // The wait that follows sleeps until an event arrives instead of spinning. It relies on
        // isLoading() being true as soon as this call returns; otherwise the pass would end before
        // the load.
        auto load = provider.loadProductsOnWorker();
        while (provider.isLoading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.counters["produits"] = double(provider.products().size());
}
BENCHMARK(BM_ProductProviderLoad)->Unit(benchmark::kMillisecond);

void BM_ProductProviderLoad_Raw(benchmark::State& state) {
    (void)data();
    const SessionInfo session = AuthService::sessionInfo();
    // Calls readBranch directly on this thread and on the process-wide database, the connection
    // whose statements timeRaw records. The session must hold a company, since its id is
    // dereferenced here.
    bench::timeRaw(state, [&] {
        (void)ProductProvider::readBranch(DatabaseService::instance(), *session.companyId, session.succursaleId,
                                          ProductSort::nameAsc);
    });
}
BENCHMARK(BM_ProductProviderLoad_Raw)->Unit(benchmark::kMillisecond);

} // namespace

// The application object comes first because the provider's load needs an event loop. Nothing in
// these benchmarks is handed to keep(), so there is nothing to release before it goes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
