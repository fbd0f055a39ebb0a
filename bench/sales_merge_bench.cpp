// How long a sales fetch takes to merge: N server sales (three lines each, half of them already
// local by server id, half new) into a file holding N local sales with their lines.
#include "bench_support.h"
#include "core/json.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/families/ventes_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

using namespace kesoru;

namespace {

// fillLocal and serverList both take their product numbers modulo this count, so line l of sale i
// names the same product on each side.
constexpr int kProducts = 200;

// Expects an empty file: the sale lines refer to products by row ids 1 to kProducts, which holds
// only if these are the first products inserted. One transaction covers all the inserts, which
// spares a commit per row.
void fillLocal(SQLite::Database& db, int n) {
    runInTransaction(db, [&] {
        SQLite::Statement product(db, "INSERT INTO products (name, price, created_at, updated_at, company_id, "
                                      "sync_id, is_synced) VALUES (?, 1000, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000', 1, ?, 1)");
        for (int p = 0; p < kProducts; ++p) {
            product.bind(1, "Produit " + std::to_string(p));
            product.bind(2, std::to_string(5000 + p));
            product.exec();
            product.reset();
        }
        SQLite::Statement vente(db, "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, "
                                    "total_ttc, payment_method, created_by, company_id, succursale_id, is_synced, "
                                    "sync_id) VALUES (?, ?, 3000, 3000, 0, 3000, 'cash', 7, 1, 2, ?, ?)");
        SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, "
                                   "total_price, product_name) VALUES (?, ?, 1, 1000, 1000, 'Produit')");
        for (int i = 0; i < n; ++i) {
            const bool synced = i % 2 == 0; // every other local sale is one the server sends back
            vente.bind(1, "VENTE-L" + std::to_string(i));
            // The remainder keeps the day between 1 and 7, so the fixed leading zero always makes
            // a two-digit day: i = 13 gives 2025-03-07.
            vente.bind(2, "2025-03-0" + std::to_string(i % 7 + 1) + "T10:00:00.000");
            vente.bind(3, synced ? 1 : 0);
            // A reset statement keeps its bound values, so the odd sales must bind NULL explicitly
            // in the other branch. Without that, sale 1 would carry the server id 1000000 of sale
            // 0.
            if (synced) vente.bind(4, std::to_string(1000000 + i));
            else vente.bind(4);
            vente.exec();
            vente.reset();
            // Read before the lines go in, because each line inserted moves the last row id on.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < 3; ++l) {
                line.bind(1, static_cast<int64_t>(id));
                // Three consecutive products, wrapping at the end of the catalogue: sale 199 takes
                // products 200, 1 and 2.
                line.bind(2, static_cast<int64_t>(1 + (i + l) % kProducts));
                line.exec();
                line.reset();
            }
        }
    });
}

// Builds the reply that fillLocal's rows are merged with. Even sales reuse the server ids 1000000
// + i bound there, so the two numberings must change together.
Json serverList(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        // Even: the local sale's server id (an update); odd: a sale new to this file.
        const int64_t id = i % 2 == 0 ? 1000000 + i : 3000000 + i;
        Json details = Json::array();
        for (int l = 0; l < 3; ++l)
            details.push_back({{"id", id * 3 + l}, {"vente_id", id}, {"product_id", 5000 + (i + l) % kProducts},
                               {"quantity", 1.0}, {"unit_price", 1500.0}, {"total_price", 1500.0},
                               {"purchase_price", 900.0}, {"benefice", 600.0}, {"unit_price_usd", 0.55},
                               {"tva_amount", 0.0}, {"tva_rate", 0.0}, {"product_name", "Produit serveur"}});
        // The amounts agree with the lines: 3 x 1500 = 4500, a profit of 3 x 600 = 1800, and 5000
        // paid leaves 500 change. The local copies total 3000, so an update has different values
        // to write.
        list.push_back({{"id", id},
                        {"numero_vente", "V-" + std::to_string(id)},
                        {"client_id", nullptr},
                        {"date_vente", "2025-03-06 15:00:00"},
                        {"total_ht", 4500.0},
                        {"remise_type", "percentage"},
                        {"remise_value", 0},
                        {"remise_montant", 0},
                        {"total_apres_remise", 4500.0},
                        {"tva", 0},
                        {"total_ttc", 4500.0},
                        {"payment_method", "cash"},
                        {"payment_currency", "CDF"},
                        {"payment_status", "paid"},
                        {"montant_paye", 5000.0},
                        {"monnaie", 500.0},
                        {"montant_du", 0},
                        {"statut", "completed"},
                        {"notes", nullptr},
                        {"created_by", 7},
                        {"company_id", 1},
                        {"benefice_total", 1800.0},
                        {"cancelled", 0},
                        {"succursale_id", 2},
                        {"fidelite_points_used", 0},
                        {"fidelite_points_earned", 1},
                        {"fidelite_discount", 0},
                        {"fidelite_points_balance", 12},
                        {"created_at", "2025-03-06 15:00:00"},
                        {"details", std::move(details)}});
    }
    return list;
}

// The reply is built before timeMerge is called. The expected pair is sales added, then sales
// updated: odd indexes are new and even ones are known, so n = 5 would give 2 and 3.
void BM_MergeSalesFetch(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json list = serverList(n);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillLocal(db, n); }, list,
        [](const Json& reply) { return sync::VentesSync::mergeVentes(reply, 1); }, {n / 2, n - n / 2});
    // Counts sales, not their lines, so the reported rate is sales per second.
    state.SetItemsProcessed(state.iterations() * n);
}
// A fixed single iteration stops the library from repeating the merge until its timing settles,
// which would be slow at these sizes.
BENCHMARK(BM_MergeSalesFetch)->Arg(10000)->Arg(50000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
