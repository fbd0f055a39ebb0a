// The customers screens' hot paths. The financial summary of 5,000 clients over 100,000 sales and
// 5,000 hotel reservations, read from the database file, target under 200 ms. The rows the lists
// show, made from 5,000 customers and from 10,000 loyalty members, target under 5 ms.
#include "core/sqlite_helpers.h"
#include "models/client.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "viewmodels/clients_viewmodel.h"
#include "viewmodels/fidelite_clients_viewmodel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "bench_support.h"

using namespace kesoru;

namespace {

// Times the financial summary read from a database file, and two conversions that turn customers
// and loyalty members into list rows in memory. The client benchmarks share one database, filled
// on first use and kept for the whole process; the members are built as JSON and need no database.
// All values derive from the row index, so the data are the same on every run. Sales and
// reservations point at clients by ids 1 to 5,000, which relies on the clients being inserted
// first, into an empty table.
constexpr int kClients = 5000;
constexpr int kSales = 100000;
constexpr int kReservations = 5000;
constexpr int kMembers = 10000;

// Eight entries in each array, matching the "% 8" used wherever they are read. The first name
// changes with every row and the last name every eight rows, which gives 64 combinations: row 9
// takes index 1 in both.
const char* const kFirst[] = {"Jean", "Awa", "Paul", "Marie", "Joseph", "Grâce", "Patrick", "Esther"};
const char* const kLast[] = {"Kabila", "Mbuyi", "Ilunga", "Tshisekedi", "Mukendi", "Kalala", "Ngoy", "Lukusa"};

DatabaseService& filledDatabase() {
    // Static, so the folder lasts as long as the database in it, and the lambda below can use it
    // without a capture.
    static QTemporaryDir dir;
    // The initialiser runs once; later calls return the same filled service.
    static DatabaseService* service = [] {
        DatabaseService& s = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        SQLite::Database& db = s.database();
        // Covers all 110,000 inserts, which would otherwise be committed one by one.
        SQLite::Transaction t(db);
        for (int i = 0; i < kClients; ++i)
            sqlite::exec(db,
                         "INSERT INTO clients (first_name, last_name, phone, company_id, created_at, is_synced) "
                         "VALUES (?, ?, ?, 1, '2025-01-01T00:00:00.000', 1)",
                         {kFirst[i % 8], kLast[(i / 8) % 8], "08" + std::to_string(10000000 + i)});
        for (int i = 0; i < kSales; ++i) {
            // Runs from 1,000 to 5,900 in steps of 100 and repeats every 50 sales.
            const double total = 1000 + (i % 50) * 100;
            // Every third sale is half paid, every fourth is in USD and every seventeenth is
            // cancelled. Sale 12 has a total of 2,200 with 1,100 paid, in USD, for client 13. Each
            // client gets 20 sales, and since 5,000 is a multiple of both 4 and 50, all 20 share
            // one currency and one total.
            sqlite::exec(db,
                         "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
                         "montant_paye, payment_method, payment_currency, created_by, company_id, client_id, cancelled) "
                         "VALUES ('V', '2025-03-01', ?, ?, 0, ?, ?, 'cash', ?, 1, 1, ?, ?)",
                         {total, total, total, i % 3 == 0 ? total / 2 : total, i % 4 == 0 ? "USD" : "CDF", 1 + i % kClients,
                          i % 17 == 0 ? 1 : 0});
        }
        // As 7 and 5,000 have no common factor, i * 7 modulo 5,000 reaches each client exactly
        // once: reservation 0 goes to client 1, reservation 1 to client 8, reservation 715 to
        // client 6.
        for (int i = 0; i < kReservations; ++i)
            sqlite::exec(db,
                         "INSERT INTO reservations (client_id, room_id, check_in, check_out, total_price, guarantee_amount, "
                         "remise_montant, amount_paid, reservation_currency, status, created_by, company_id) "
                         "VALUES (?, 1, '2025-03-01', '2025-03-02', 100, 20, 10, 50, ?, 'confirmed', 1, 1)",
                         {1 + (i * 7) % kClients, i % 2 ? "USD" : "CDF"});
        t.commit();
        return &s;
    }();
    return *service;
}

void BM_ClientFinancialSummary(benchmark::State& state) {
    DatabaseService& service = filledDatabase();
    const ClientsStore store(service);
    for (auto _ : state) {
        const std::vector<Json> rows = store.getClientFinancialSummary(1);
        // The summary must give one row per client, so a join that dropped or repeated clients
        // would show here.
        if (rows.size() != size_t(kClients)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ClientFinancialSummary)->Unit(benchmark::kMillisecond);

void BM_ClientFinancialSummary_Raw(benchmark::State& state) {
    DatabaseService& service = filledDatabase();
    const ClientsStore store(service);
    // This run is also given the SQLite connection that the store reads through.
    bench::timeRaw(state, service.database().getHandle(), [&] { store.getClientFinancialSummary(1); });
}
BENCHMARK(BM_ClientFinancialSummary_Raw)->Unit(benchmark::kMillisecond);

// A load's joining of the customers with their summary rows into the list's rows (the search
// itself is the module list's, in module_list_bench).
void BM_ClientsRowsRead(benchmark::State& state) {
    DatabaseService& service = filledDatabase();
    const ClientsStore store(service);
    const std::vector<Client> clients = store.getAllClients(1);
    std::vector<ClientResume> resumes;
    // The summary rows are parsed before the loop, so the timed part is only the joining of two
    // lists already in memory.
    for (const Json& row : store.getClientFinancialSummary(1)) resumes.push_back(ClientsViewModel::lireResume(row));
    for (auto _ : state) benchmark::DoNotOptimize(ClientsViewModel::lignes(clients, resumes));
}
BENCHMARK(BM_ClientsRowsRead)->Unit(benchmark::kMillisecond);

// A load's reading of the members into the rows the list shows (the search itself is the
// module list's, in module_list_bench).
void BM_LoyaltyRowsRead(benchmark::State& state) {
    // The JSON is built once; each pass reads the same array again.
    Json members = Json::array();
    for (int i = 0; i < kMembers; ++i)
        members.push_back({{"client_id", i},
                           {"full_name", std::string(kFirst[i % 8]) + " " + kLast[(i / 8) % 8]},
                           {"card_number", "FID-" + std::to_string(100000 + i)},
                           {"phone", "08" + std::to_string(20000000 + i)},
                           {"level", "gold"},
                           {"points_available", i % 300}});
    for (auto _ : state) benchmark::DoNotOptimize(FideliteClientsViewModel::lireMembres(members));
}
BENCHMARK(BM_LoyaltyRowsRead)->Unit(benchmark::kMillisecond);

} // namespace

// No widget is created here, so a QCoreApplication is enough.
KESORU_BENCHMARK_MAIN(QCoreApplication)
