// Write throughput of the local database file as the application opens it (WAL, synchronous=FULL):
// a bulk merge of products in one transaction, and the commit of one sale.
#include "core/log.h"
#include "services/database/database_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace kesoru;

namespace {

// Times two kinds of writing through the application's own database service: many rows under a
// single commit, and one commit for a small group of related rows. Each run of a benchmark opens
// its own database in a temporary folder, prepares its statements once, and then binds, executes
// and resets them inside runInTransaction. The bulk benchmark empties its table between passes,
// while the sale benchmark lets its tables grow and records each commit's duration itself.
constexpr int kProducts = 100000;
constexpr int kSaleLines = 5;

// A fresh file per benchmark, on the same disk as the build (not a RAM disk: fsync must cost).
struct BenchDatabase {
    BenchDatabase() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        service = DatabaseService::inFolder(dir.path());
        // Called for its effect alone: any work done on the first access to the database happens
        // here and not in the first timed pass.
        service->database();
    }
    SQLite::Database& db() { return service->database(); }

    QTemporaryDir dir;
    // Declared after the folder, so it is destroyed before the folder is removed.
    std::unique_ptr<DatabaseService> service;
};

// The bind numbers follow the column list of the insert below, so the two must change together.
// Row 123 gets category 4, price and selling price 1523, stock 23 and barcode 6100000000123.
void bindProduct(SQLite::Statement& insert, int i) {
    std::string name = "Produit ";
    name += std::to_string(i);
    insert.bind(1, name);
    insert.bind(2, int64_t(1 + i % 20));
    insert.bind(3, 1500.0 + i % 100);
    insert.bind(4, double(i % 50));
    insert.bind(5, "2024-01-15T10:00:00.000");
    insert.bind(6, "2024-01-15T10:00:00.000");
    insert.bind(7, int64_t(2));
    insert.bind(8, int64_t(1));
    insert.bind(9, 1000.0);
    insert.bind(10, 1500.0 + i % 100);
    // The constant is too large for an int, so the sum is made in a wider type; adding the index
    // makes each barcode unique.
    insert.bind(11, std::to_string(6100000000000 + i));
    insert.bind(12, int64_t(3));
}

void BM_InsertProductsInOneTransaction(benchmark::State& state) {
    BenchDatabase bench;
    SQLite::Database& db = bench.db();
    // Prepared once outside the loop, so the SQL isn't parsed again for each row or pass.
    SQLite::Statement insert(db, "INSERT INTO products (name, category_id, price, stock, created_at, updated_at, "
                                 "currency_id, company_id, purchase_price, selling_price, barcode, succursale_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (auto _ : state) {
        runInTransaction(db, [&] {
            for (int i = 0; i < kProducts; ++i) {
                bindProduct(insert, i);
                insert.exec();
                // A statement has to be reset before it can run again; the bound values stay until
                // they are replaced.
                insert.reset();
            }
        });
        // Emptying the table isn't timed, yet it is needed so that each pass inserts into an empty
        // table instead of a growing one.
        state.PauseTiming();
        db.exec("DELETE FROM products");
        state.ResumeTiming();
    }
    // The total number of rows over all passes, which kIsRate divides by the measured time: three
    // passes count as 300,000 rows.
    state.counters["rows_per_second"] =
        benchmark::Counter(double(kProducts) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertProductsInOneTransaction)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One sale: its header, five lines, five stock updates and the new client, committed together.
void BM_CommitOneSale(benchmark::State& state) {
    BenchDatabase bench;
    SQLite::Database& db = bench.db();
    // Five products in a new table get ids 1 to 5, the ids the sale's lines and stock updates use.
    // The stock of 1,000,000 drops by one with each sale.
    runInTransaction(db, [&] {
        for (int i = 1; i <= kSaleLines; ++i)
            db.exec("INSERT INTO products (name, price, stock, created_at, updated_at, company_id) VALUES ('P" +
                    std::to_string(i) + "', 1000, 1000000, '2024-01-15', '2024-01-15', 1)");
    });

    SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, phone, company_id) VALUES (?, ?, ?, ?)");
    SQLite::Statement header(db, "INSERT INTO ventes (numero_vente, client_id, date_vente, total_ht, total_apres_remise, "
                                 "tva, total_ttc, payment_method, montant_paye, created_by, company_id, succursale_id) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, unit_price, "
                               "total_price, purchase_price, benefice) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement stock(db, "UPDATE products SET stock = stock - ?, updated_at = ? WHERE id = ?");

    // Each duration is kept because the median and the 95th percentile can't be had from the
    // average the library reports. The list is local, so a repeated run with more iterations
    // starts afresh.
    std::vector<double> commitsMs;
    int sale = 0;
    for (auto _ : state) {
        ++sale;
        // A steady clock, which changes to the system time can't disturb. The span takes in the
        // whole of runInTransaction, including the commit.
        const auto start = std::chrono::steady_clock::now();
        runInTransaction(db, [&] {
            client.bind(1, "Client");
            client.bind(2, std::to_string(sale));
            client.bind(3, "+243810000000");
            client.bind(4, int64_t(1));
            client.exec();
            client.reset();
            // Has to be read before the header is inserted, because that insert replaces the last
            // row id.
            const int64_t clientId = db.getLastInsertRowid();

            header.bind(1, std::to_string(202401150000 + sale));
            header.bind(2, clientId);
            header.bind(3, "2024-01-15T10:00:00.000");
            // The totals agree with the lines: five at 1,000 make 5,000.
            header.bind(4, 5000.0);
            header.bind(5, 5000.0);
            header.bind(6, 0.0);
            header.bind(7, 5000.0);
            header.bind(8, "cash");
            header.bind(9, 5000.0);
            header.bind(10, int64_t(1));
            header.bind(11, int64_t(1));
            header.bind(12, int64_t(1));
            header.exec();
            header.reset();
            // Now the header's id. It is saved before the loop, where the line inserts change the
            // last row id again.
            const int64_t venteId = db.getLastInsertRowid();

            for (int p = 1; p <= kSaleLines; ++p) {
                line.bind(1, venteId);
                line.bind(2, int64_t(p));
                line.bind(3, std::to_string(p));
                line.bind(4, 1.0);
                line.bind(5, 1000.0);
                line.bind(6, 1000.0);
                line.bind(7, 800.0);
                // Selling price 1,000 less purchase price 800, for a quantity of one.
                line.bind(8, 200.0);
                line.exec();
                line.reset();

                // Takes off the same quantity as the line just written. Both are in one
                // transaction, so a sale is never stored without its stock change.
                stock.bind(1, 1.0);
                stock.bind(2, "2024-01-15T10:00:00.000");
                stock.bind(3, int64_t(p));
                stock.exec();
                stock.reset();
            }
        });
        commitsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Sorted so that a percentile is a position in the list. With 200 commits the median is at
    // index 100 and the 95th percentile at index 190; with none, both counters are 0.
    std::sort(commitsMs.begin(), commitsMs.end());
    state.counters["median_ms"] = commitsMs.empty() ? 0.0 : commitsMs[commitsMs.size() / 2];
    state.counters["p95_ms"] = commitsMs.empty() ? 0.0 : commitsMs[commitsMs.size() * 95 / 100];
}
// The library's own time is shown in microseconds, while the two counters above are in
// milliseconds.
BENCHMARK(BM_CommitOneSale)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
