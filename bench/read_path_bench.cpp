// The store read path over a large history: 100,000 sales with 300,000 lines, 5,000 customers,
// 20,000 counter-value exchanges, 2,000 products, in one file with no ANALYZE (as the application
// leaves it). Each read is timed beside its raw anchor in the same run: the statements the read
// ran, captured with their values, stepped bare with sqlite3_step over every column they select.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/log.h"
#include "services/database/analytics_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/search_keys.h"
#include "viewmodels/historique_ventes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int kSales = 100000;
constexpr int kLinesPerSale = 3;
constexpr int kProducts = 2000;
constexpr int kClients = 5000;
// Spread at 26 a day, the exchanges cover the same 770 days as the sales at 130 a day.
constexpr int kEchanges = 20000;

const DateTime kFirstDay = DateTime::local(2023, 1, 1, 8);
// With 100,000 sales at 130 a day, the last one falls 769 days after the first day, at 10:25. The
// bound is 100000 / 130 + 1 = 770 days after it, at 08:00, so a range ending here takes in every
// sale.
const DateTime kLastDay = kFirstDay.addDays(kSales / 130 + 1);

// The word comes from the remainder by 8 and the number keeps the name unique: 8 gives "Crème 8",
// 9 gives "Pain 9". Product p is stored under id p + 1, so accented(p) is the name of id p + 1
// wherever it is used below.
std::string accented(int i) {
    static const char* const words[] = {"Crème", "Pain", "Éclair", "Savon", "Thé", "Café", "Riz", "Huile"};
    return std::string(words[i % 8]) + " " + std::to_string(i);
}

// Owns the folder and fills the database in it once; the benchmarks then only read from it.
struct History {
    History() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        service = &DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(service->database());
    }

    // Everything goes in under one transaction, since a commit for each of the 400,000-odd inserts
    // would be far slower. Products and customers come first, and the ids computed for the sales,
    // lines and exchanges count on those two tables being numbered from 1 in insertion order.
    // Without the commit at the end, the transaction's destructor would roll the whole set back.
    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        SQLite::Statement product(db, "INSERT INTO products (name, price, stock, created_at, updated_at, currency_id, "
                                      "company_id, purchase_price, selling_price) VALUES (?, 1500, 100, "
                                      "'2023-01-01T08:00:00.000', '2023-01-01T08:00:00.000', ?, ?, 1000, 1500)");
        for (int p = 0; p < kProducts; ++p) {
            product.bind(1, accented(p));
            // Currencies 1 and 2 alternate from product to product.
            product.bind(2, int64_t(1 + p % 2));
            product.bind(3, kCompany);
            product.exec();
            product.reset();
        }
        SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, phone, company_id, created_at, "
                                     "updated_at) VALUES (?, ?, ?, ?, '2023-01-01T08:00:00.000', "
                                     "'2023-01-01T08:00:00.000')");
        for (int c = 0; c < kClients; ++c) {
            client.bind(1, "Client" + std::to_string(c));
            client.bind(2, c % 2 ? "Mukendi" : "Kabila");
            client.bind(3, "+24381" + std::to_string(1000000 + c));
            client.bind(4, kCompany);
            client.exec();
            client.reset();
        }
        // The tax, the payment method, the author and the synced flag are literals in the
        // statement, so the bind numbers count the question marks and not the columns: total_ttc
        // is the seventh column but parameter 6.
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, "
                                   "total_apres_remise, tva, total_ttc, payment_method, payment_currency, "
                                   "montant_paye, created_by, company_id, benefice_total, cancelled, succursale_id, "
                                   "is_synced, sync_id, created_at, notes) "
                                   "VALUES (?, ?, ?, ?, ?, 0, ?, 'cash', ?, ?, 1, ?, ?, ?, ?, 1, ?, ?, ?)");
        SQLite::Statement line(db,
                               "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, "
                               "unit_price, total_price, purchase_price, benefice) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (int s = 0; s < kSales; ++s) {
            // A day holds 130 sales, five minutes apart from 08:00, the last at 18:45. Sale 131
            // has 131 / 130 = 1 and 131 % 130 = 1, so it falls on the second day at 08:05.
            const DateTime at = kFirstDay.addDays(s / 130).addSeconds((s % 130) * 300);
            const std::string iso = at.toIsoString();
            // The total agrees with the lines written below: 3 x 1550 = 4650, and the profit bound
            // further down is 3 x 550 = 1650. A change to the line amounts must be made here too.
            const double total = kLinesPerSale * 1550.0;
            sale.bind(1, "VNT" + std::to_string(100000 + s));
            // One sale in three names a customer, which gives each of the 5,000 customers six or
            // seven sales. The other sales must bind NULL explicitly, because reset() keeps the
            // bound values and the previous sale's customer would be written again; the notes
            // below follow the same rule.
            if (s % 3 == 0) sale.bind(2, int64_t(1 + s % kClients));
            else sale.bind(2);
            sale.bind(3, iso);
            sale.bind(4, total);
            sale.bind(5, total);
            sale.bind(6, total);
            sale.bind(7, s % 4 ? "CDF" : "USD");
            // Every seventh sale is half paid, 2325 of 4650, so the history also holds sales with
            // money still owed.
            sale.bind(8, s % 7 ? total : total / 2);
            sale.bind(9, kCompany);
            sale.bind(10, kLinesPerSale * 550.0);
            // One sale in fifty is cancelled, 2,000 in all.
            sale.bind(11, int64_t(s % 50 == 0 ? 1 : 0));
            sale.bind(12, int64_t(1 + s % 3));
            sale.bind(13, std::to_string(900000 + s));
            sale.bind(14, iso);
            if (s % 5 == 0) sale.bind(15, "Livraison à domicile");
            else sale.bind(15);
            sale.exec();
            sale.reset();
            // The id is taken before the lines go in, since each line inserted changes the
            // connection's last row id.
            const int64_t venteId = db.getLastInsertRowid();
            for (int l = 0; l < kLinesPerSale; ++l) {
                // Sale 300 gives 2100 % 2000 = 100, then 113 and 126. The steps of 13 keep the
                // three products of a sale distinct, and as 7 shares no factor with 2000, the
                // lines spread evenly: 150 for each product.
                const int p = (s * 7 + l * 13) % kProducts;
                line.bind(1, venteId);
                line.bind(2, int64_t(1 + p));
                line.bind(3, accented(p));
                line.bind(4, 1.0);
                line.bind(5, 1550.0);
                line.bind(6, 1550.0);
                line.bind(7, 1000.0);
                line.bind(8, 550.0);
                line.exec();
                line.reset();
            }
        }
        SQLite::Statement echange(db, "INSERT INTO echanges_contrevaleur (numero_echange, externe_nom, date_echange, "
                                      "ancien_produit_nom, nouveau_produit_id, prix_ancien, prix_nouveau, "
                                      "total_ancien, total_nouveau, difference_a_payer, company_id, is_synced) "
                                      "VALUES (?, ?, ?, ?, ?, 1500, 1700, 1500, 1700, 200, ?, 1)");
        for (int e = 0; e < kEchanges; ++e) {
            echange.bind(1, "ECH" + std::to_string(e));
            echange.bind(2, "Client" + std::to_string(e % kClients));
            // A day holds 26 exchanges, twenty minutes apart from 08:00, the last at 16:20.
            echange.bind(3, kFirstDay.addDays(e / 26).addSeconds((e % 26) * 1200).toIsoString());
            echange.bind(4, accented(e % kProducts));
            // The new product is the one after the old: exchange 0 gives back "Crème 0" and takes
            // id 2, "Pain 1". The remainder wraps exchange 1999 round to id 1, so the id always
            // names a stored product.
            echange.bind(5, int64_t(1 + (e + 1) % kProducts));
            echange.bind(6, kCompany);
            echange.exec();
            echange.reset();
        }
        tx.commit();
    }

    QTemporaryDir dir;
    DatabaseService* service = nullptr;
};

// The static reference makes the data set on the first call, whichever benchmark that comes from,
// and later calls get the same one. A benchmark run alone through a filter therefore still finds
// its data.
History& history() {
    static History& h = bench::keepNew<History>();
    return h;
}

// The anchor, on the history's file.
void timeRaw(benchmark::State& state, const std::function<void()>& read) {
    // The handle belongs to the same service the store reads below are given, so the statements
    // they run pass through the connection being watched.
    bench::timeRaw(state, history().service->database().getHandle(), read);
}

void timeRead(benchmark::State& state, const std::function<size_t()>& read) {
    history(); // the data set is made before the first measure
    size_t n = 0;
    for (auto _ : state) n = read();
    // The row count of the last read is shown beside the time, so a read that comes back empty
    // cannot pass for a fast one.
    state.counters["rows"] = double(n);
}

// --- The reads and their anchors.

size_t salesList() { return SalesStore(*history().service).getAllVentes(kCompany).size(); }
void BM_SalesList(benchmark::State& s) { timeRead(s, salesList); }
void BM_SalesList_Raw(benchmark::State& s) { timeRaw(s, [] { salesList(); }); }
BENCHMARK(BM_SalesList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesList_Raw)->Unit(benchmark::kMillisecond);

// The range runs from midnight of the first day to past the last sale, so no sale is left out by
// date and the grouping works over the full history.
size_t profitByProduct() {
    return AnalyticsStore(*history().service).getBeneficeParProduit(kCompany, kFirstDay.startOfDay(), kLastDay).size();
}
void BM_ProfitByProduct(benchmark::State& s) { timeRead(s, profitByProduct); }
void BM_ProfitByProduct_Raw(benchmark::State& s) { timeRaw(s, [] { profitByProduct(); }); }
BENCHMARK(BM_ProfitByProduct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfitByProduct_Raw)->Unit(benchmark::kMillisecond);

size_t customersSummary() { return ClientsStore(*history().service).getClientFinancialSummary(kCompany).size(); }
void BM_CustomersSummary(benchmark::State& s) { timeRead(s, customersSummary); }
void BM_CustomersSummary_Raw(benchmark::State& s) { timeRaw(s, [] { customersSummary(); }); }
BENCHMARK(BM_CustomersSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomersSummary_Raw)->Unit(benchmark::kMillisecond);

size_t exchangesHistory() {
    return RetoursStore(*history().service).getAllEchangesContrevaleur(kCompany, std::nullopt, std::nullopt).size();
}
void BM_ExchangesHistory(benchmark::State& s) { timeRead(s, exchangesHistory); }
void BM_ExchangesHistory_Raw(benchmark::State& s) { timeRaw(s, [] { exchangesHistory(); }); }
BENCHMARK(BM_ExchangesHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangesHistory_Raw)->Unit(benchmark::kMillisecond);

// A keystroke of the sales history search: the matching lines and the statistics. "creme 1" holds
// one sale in five; a sale number, a few.
size_t historySearch(const QString& text) {
    // The model is new for each call, so its construction is part of the time and nothing carries
    // over from one search to the next. The row count is read as soon as charger returns.
    HistoriqueContexte ctx;
    ctx.companyId = kCompany;
    HistoriqueFiltre filtre;
    filtre.search = text;
    HistoriqueVentesModel model;
    model.charger(ctx, filtre);
    return size_t(model.rowCount({}));
}
// Typed without its accent, the text has to match "Crème 1…". That covers 138 of the 2,000
// products: number 16, twelve from 104 to 192 and 125 from 1000 to 1992. At 150 lines each, with
// never two in one sale, 20,700 sales hold such a line.
size_t historySearchWide() { return historySearch(QStringLiteral("creme 1")); }
// Stored numbers are in capitals and run from VNT100000 to VNT199999, so this lower-case text fits
// ten of them, VNT100040 to VNT100049.
size_t historySearchNumber() { return historySearch(QStringLiteral("vnt10004")); }
void BM_HistorySearch(benchmark::State& s) { timeRead(s, historySearchWide); }
void BM_HistorySearch_Raw(benchmark::State& s) { timeRaw(s, [] { historySearchWide(); }); }
void BM_HistorySearchNumber(benchmark::State& s) { timeRead(s, historySearchNumber); }
void BM_HistorySearchNumber_Raw(benchmark::State& s) { timeRaw(s, [] { historySearchNumber(); }); }
BENCHMARK(BM_HistorySearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearch_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearchNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistorySearchNumber_Raw)->Unit(benchmark::kMillisecond);

// --- The connection's settings, each against SQLite's own, on a second connection to the same
// file: 0 the application's, 1 SQLite's per-call lock, 2 temporary sorts on disk, 3 SQLite's
// 2 MB page cache, 4 no memory map, 5 all of SQLite's own.
DatabaseService::ConnectionSettings settingsOf(int64_t variant) {
    // The result starts from the application's settings and takes one value from SQLite's, so a
    // difference from variant 0 comes from that setting alone. Variant 3, for example, changes the
    // page cache to 2000 KiB and nothing else, while 5 meets all four conditions. A number outside
    // 1 to 5 leaves the application's settings as they are.
    DatabaseService::ConnectionSettings s;
    const DatabaseService::ConnectionSettings sqlite{
        .perCallMutex = true, .tempStoreInMemory = false, .pageCacheKiB = 2000, .mmapBytes = 0};
    if (variant == 1 || variant == 5) s.perCallMutex = sqlite.perCallMutex;
    if (variant == 2 || variant == 5) s.tempStoreInMemory = sqlite.tempStoreInMemory;
    if (variant == 3 || variant == 5) s.pageCacheKiB = sqlite.pageCacheKiB;
    if (variant == 4 || variant == 5) s.mmapBytes = sqlite.mmapBytes;
    return s;
}

// Opens its own service on the history's file with the settings under test, outside the timed
// loop. This service is not installed as the shared instance, so the read must use the one it is
// handed.
template <class Read>
void timeWithSettings(benchmark::State& state, Read read) {
    const QString path = history().service->path();
    DatabaseService service(path, DatabaseService::migrationSteps(), settingsOf(state.range(0)));
    size_t n = read(service); // the pages are read once before the measures, as on a screen opened again
    for (auto _ : state) n = read(service);
    state.counters["rows"] = double(n);
}

// The store is built on d and not through salesList(), which would read over the history's own
// connection and give the same time for every variant.
void BM_Settings_SalesList(benchmark::State& s) {
    timeWithSettings(s, [](DatabaseService& d) { return SalesStore(d).getAllVentes(kCompany).size(); });
}
void BM_Settings_CustomersSummary(benchmark::State& s) {
    timeWithSettings(s, [](DatabaseService& d) { return ClientsStore(d).getClientFinancialSummary(kCompany).size(); });
}
void BM_Settings_ProfitByProduct(benchmark::State& s) {
    // Same dates as profitByProduct, so variant 0 can be set beside BM_ProfitByProduct.
    timeWithSettings(s, [](DatabaseService& d) {
        return AnalyticsStore(d).getBeneficeParProduit(kCompany, kFirstDay.startOfDay(), kLastDay).size();
    });
}
// DenseRange takes in both ends, which makes six runs, one for each variant of settingsOf. A
// variant added there needs the upper bound raised on these three registrations.
BENCHMARK(BM_Settings_SalesList)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Settings_CustomersSummary)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Settings_ProfitByProduct)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
