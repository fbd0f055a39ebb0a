// The analysis and the product profit over a busy company: 100,000 sales of 3 lines (300,000
// lines) over a year, 10,000 products in 40 categories, 5,000 expenses, 20,000 hotel
// reservations and 20,000 rent payments. Targets: the analysis of a month under 300 ms, of a
// year under 800 ms; the product profit of a month under 200 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "services/database/database_service.h"
#include "viewmodels/analyse_loader.h"
#include "viewmodels/benefices_produits.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <string>

using namespace kesoru;

namespace {

constexpr int kSales = 100000;
// The totals written in each sale assume three lines; see the INSERT of the sales.
constexpr int kLines = 3;
constexpr int kProducts = 10000;
constexpr int kCategories = 40;
constexpr int kDepenses = 5000;
constexpr int kReservations = 20000;
constexpr int kLoyers = 20000;
constexpr int kDays = 365;

// BenchShop fixes the clock here once the data is in, so a read that asks for the current time
// gets the same answer on every run.
const DateTime kNow = DateTime::local(2025, 12, 31, 18, 0);

// Spread `count` records evenly over 2025, 07:00 to 19:00.
std::string spread(int i, int count) {
    // Whole days from 1 January: record 50,000 of 100,000 gives 50,000 * 365 / 100,000 = 182,
    // which is 2 July. As i stays below count, the slot is at most 364, 31 December.
    const int64_t slot = int64_t(i) * kDays / count;
    // The remainder by 97 scatters the records over twelve hours. Record 50,000 leaves 45, so 45 *
    // 43,200 / 97 = 20,041 seconds after 07:00, or 12:34:01; the largest remainder, 96, gives
    // 18:52:34.
    const int64_t inDay = int64_t(i % 97) * 12 * 3600 / 97;
    return DateTime::local(2025, 1, 1, 7).addDays(slot).addSeconds(inDay).toIsoString();
}

// Given to BenchShop as its filler, which calls it inside one transaction and commits afterwards;
// fill therefore opens no transaction of its own. It counts on an empty file, since it writes
// fixed ids for the company, the categories and the products.
struct Shop {
    static void fill(SQLite::Database& db) {
        db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Kesoru', 2800)");
        SQLite::Statement category(db, "INSERT INTO categories (id, name, company_id) VALUES (?, ?, 1)");
        for (int c = 1; c <= kCategories; ++c) {
            category.bind(1, c);
            category.bind(2, "Catégorie " + std::to_string(c));
            category.exec();
            // A statement that has run must be reset before it takes new values; the same bind,
            // exec, reset order holds for each table below.
            category.reset();
        }
        SQLite::Statement product(db, "INSERT INTO products (id, name, price, stock, category_id, currency_id, created_at, "
                                      "updated_at, company_id) VALUES (?, ?, 5000, ?, ?, ?, '', '', 1)");
        for (int p = 1; p <= kProducts; ++p) {
            product.bind(1, p);
            product.bind(2, "Produit " + std::to_string(p));
            // Every fiftieth product is out of stock, 200 in all.
            product.bind(3, double(p % 50));
            // Keeps the category within 1 to 40: product 39 goes to 40 and product 40 back to 1,
            // which makes 250 products in each.
            product.bind(4, 1 + p % kCategories);
            product.bind(5, p % 10 == 0 ? 1 : 2);
            product.exec();
            product.reset();
        }
        // The amounts are literals that must match the lines: 3 lines of 10,000 make 30,000, and 3
        // profits of 2,000 make 6,000. Changing kLines or the prices of a line means changing them
        // here too.
        SQLite::Statement sale(db, "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
                                   "benefice_total, payment_method, payment_currency, montant_paye, created_by, company_id, "
                                   "cancelled, is_synced, created_at) VALUES (?, ?, 30000, 30000, 0, 30000, 6000, 'cash', "
                                   "'CDF', 30000, 1, 1, ?, 1, ?)");
        // Two units at 5,000 bought at 4,000 give a total of 10,000 and a profit of 2,000.
        SQLite::Statement line(db, "INSERT INTO vente_details (vente_id, product_id, product_name, quantity, unit_price, "
                                   "total_price, purchase_price, benefice) VALUES (?, ?, ?, 2, 5000, 10000, 4000, 2000)");
        for (int s = 0; s < kSales; ++s) {
            const std::string at = spread(s, kSales);
            sale.bind(1, "V" + std::to_string(s));
            sale.bind(2, at);
            // One sale in fifty is cancelled, 2,000 of the 100,000, so the reads have rows to tell
            // apart.
            sale.bind(3, s % 50 == 0 ? 1 : 0);
            sale.bind(4, at);
            sale.exec();
            sale.reset();
            // Read before the lines go in, because each line inserted moves the last row id on.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < kLines; ++l) {
                // The step of 13 gives the three lines of a sale different products: sale 1 sells
                // products 8, 21 and 34.
                const int p = 1 + (s * 7 + l * 13) % (kProducts - 500); // the last 500 never sell
                line.bind(1, id);
                line.bind(2, p);
                line.bind(3, "Produit " + std::to_string(p));
                line.exec();
                line.reset();
            }
        }
        SQLite::Statement depense(db, "INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, compte_tresorerie, "
                                      "nature_sortie, date_depense, created_by, company_id, is_synced, created_at) VALUES (?, "
                                      "'Facture', ?, 15000, ?, 'cash', ?, ?, 1, 1, 1, ?)");
        const char* categories[] = {"transport", "loyer", "eau", "achat", "divers", "electricite"};
        for (int d = 0; d < kDepenses; ++d) {
            const std::string at = spread(d, kDepenses);
            depense.bind(1, "SORX" + std::to_string(d));
            depense.bind(2, categories[d % 6]);
            depense.bind(3, d % 5 == 0 ? "USD" : "FC");
            // One expense in twenty is an investment, 250 in all. As 20 is a multiple of 5, each
            // of these is also in USD; the expenses in FC are all charges.
            depense.bind(4, d % 20 == 0 ? "investment" : "charge");
            depense.bind(5, at);
            depense.bind(6, at);
            depense.exec();
            depense.reset();
        }
        // Arrival, departure and creation share one timestamp, so a reservation falls on a single
        // day whichever of the three dates a read goes by.
        SQLite::Statement reservation(db, "INSERT INTO reservations (room_id, check_in, check_out, amount_paid, "
                                          "reservation_currency, created_by, company_id, created_at) VALUES (1, ?, ?, 40, "
                                          "'USD', 1, 1, ?)");
        for (int r = 0; r < kReservations; ++r) {
            const std::string at = spread(r, kReservations);
            reservation.bind(1, at);
            reservation.bind(2, at);
            reservation.bind(3, at);
            reservation.exec();
            reservation.reset();
        }
        // The month paid for is the same January in each row; only the payment date moves through
        // the year.
        SQLite::Statement loyer(db, "INSERT INTO paiements_loyer (contrat_id, mois, montant, devise, created_by, company_id, "
                                    "client_uuid, date_paiement) VALUES (1, '2025-01-01T00:00:00.000', 150000, 'CDF', 1, 1, ?, ?)");
        for (int l = 0; l < kLoyers; ++l) {
            loyer.bind(1, "l" + std::to_string(l));
            loyer.bind(2, spread(l, kLoyers));
            loyer.exec();
            loyer.reset();
        }
    }
};

// The static makes the data set on the first call and does nothing later. Each benchmark calls it
// before its loop, which keeps the filling out of the measures.
void shop() { static const bench::BenchShop s(kNow, &Shop::fill); }

analyse::LoadArgs argsOf(const analyse::Periode& p) {
    analyse::LoadArgs args;
    args.companyId = 1;
    args.succursaleId = 1;
    std::tie(args.debut, args.fin) = analyse::computeRange(p);
    return args;
}

// Starts from the same June period as the month benchmarks and changes only its type, so
// computeRange alone decides the bounds of the year.
analyse::Periode year() {
    analyse::Periode p = analyse::Periode::initial(QDate(2025, 6, 15));
    p.typePeriode = analyse::kAnnee;
    return p;
}

// The load itself runs once, untimed, to capture its statements; the loop in timeRaw then steps
// those statements alone. Set against the figure of analyse(), this shows what the code around
// SQLite costs.
void analyseRaw(benchmark::State& state, const analyse::Periode& p) {
    shop();
    const analyse::LoadArgs args = argsOf(p);
    bench::timeRaw(state, [&] { analyse::loadFromLocal(DatabaseService::instance(), args); });
}

// The function has the same name as the namespace. Both work, since a name followed by :: is never
// looked up as a function.
void analyse(benchmark::State& state, const analyse::Periode& p) {
    shop();
    const analyse::LoadArgs args = argsOf(p);
    size_t days = 0;
    for (auto _ : state) {
        // Declared inside the loop, so freeing the result is timed along with the load.
        const analyse::Loaded loaded = analyse::loadFromLocal(DatabaseService::instance(), args);
        // The result is read only when there is no error.
        if (loaded.error) state.SkipWithError(loaded.error->toStdString().c_str());
        else days = loaded.result->tendanceValeurs.size();
    }
    state.counters["jours"] = double(days);
}

void BM_AnalyseMonth(benchmark::State& state) { analyse(state, analyse::Periode::initial(QDate(2025, 6, 15))); }
BENCHMARK(BM_AnalyseMonth)->Unit(benchmark::kMillisecond);
void BM_AnalyseMonth_Raw(benchmark::State& state) { analyseRaw(state, analyse::Periode::initial(QDate(2025, 6, 15))); }
BENCHMARK(BM_AnalyseMonth_Raw)->Unit(benchmark::kMillisecond);

void BM_AnalyseYear(benchmark::State& state) { analyse(state, year()); }
BENCHMARK(BM_AnalyseYear)->Unit(benchmark::kMillisecond);
void BM_AnalyseYear_Raw(benchmark::State& state) { analyseRaw(state, year()); }
BENCHMARK(BM_AnalyseYear_Raw)->Unit(benchmark::kMillisecond);

void BM_BeneficesMonth(benchmark::State& state) {
    shop();
    size_t products = 0;
    for (auto _ : state) {
        const auto rows = benefices::charger(DatabaseService::instance(), 1, DateTime::local(2025, 6, 1),
                                             DateTime::local(2025, 6, 30));
        // The rate is the one stored for the company in Shop::fill; keep the two equal.
        const benefices::Totaux t = benefices::totaux(rows, 2800);
        // The totals are not used afterwards, and without this the compiler could drop their
        // computation.
        benchmark::DoNotOptimize(t);
        products = rows.size();
    }
    state.counters["produits"] = double(products);
}
BENCHMARK(BM_BeneficesMonth)->Unit(benchmark::kMillisecond);

// Only charger is passed on, as totaux works on rows already read.
void BM_BeneficesMonth_Raw(benchmark::State& state) {
    shop();
    bench::timeRaw(state, [] {
        benefices::charger(DatabaseService::instance(), 1, DateTime::local(2025, 6, 1), DateTime::local(2025, 6, 30));
    });
}
BENCHMARK(BM_BeneficesMonth_Raw)->Unit(benchmark::kMillisecond);

} // namespace

// Nothing here draws, so the application object without a GUI is enough.
KESORU_BENCHMARK_MAIN(QCoreApplication)
