// The deliveries screen's local read over a busy company: 20,000 deliveries with 4 lines each,
// 2,000 clients and 3,000 products, 5,000 of the deliveries in a 30-day period. Target: under
// 150 ms per load. And the period report of 5,000 deliveries (many pages): under 2 s.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "services/database/database_service.h"
#include "viewmodels/livraisons_viewmodel.h"
#include "viewmodels/period_reports.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QCoro/QCoroTask>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

using namespace kesoru;

namespace {

constexpr int64_t kCompany = 1;
constexpr int kDeliveries = 20000;
// The first 5,000 deliveries of the fill fall in the period, the other 15,000 before it.
constexpr int kInPeriod = 5000;
constexpr int kLines = 4;
constexpr int kClients = 2000;
constexpr int kProducts = 3000;

// The fill places its dates back from this day, and period() spells out the 30 days that end on
// it, so the two must be changed together.
const DateTime kToday = DateTime::local(2025, 3, 5, 18, 0);

struct Shop {
    Shop() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        // The database must be installed before the fill, which takes it from the service.
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        // Pins the clock to the day the data was laid out for, so results do not depend on the
        // date of the run.
        Clock::setFixed(kToday);
    }

    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        // Products and clients go in first; the rows below refer to them by ids 1 to 3,000 and 1
        // to 2,000.
        bench::insertProducts(db, kProducts);
        bench::insertClients(db, kClients);
        SQLite::Statement delivery(db, "INSERT INTO deliveries (numero_livraison, client_id, client_name, livreur_nom, "
                                       "date_livraison, total_ttc, statut, montant_paye, monnaie, payment_currency, "
                                       "created_by, company_id, is_synced, created_at, remise_type, remise_value, "
                                       "remise_montant, payment_status, montant_du) VALUES (?, ?, 'Passant', 'Jean', ?, "
                                       "40000, ?, 0, 0, 'CDF', 1, 1, 1, ?, 'percentage', 0, 0, ?, ?)");
        SQLite::Statement line(db, "INSERT INTO delivery_items (delivery_id, product_id, product_name, quantity, "
                                   "unit_price_original, unit_price_fc, total_price_fc, currency_code, item_type) "
                                   "VALUES (?, ?, ?, 2, 5000, 5000, 10000, 'CDF', 'product')");
        const int64_t periodUs = int64_t(29) * 24 * 3600 * 1000000;
        const int64_t olderUs = int64_t(330) * 24 * 3600 * 1000000;
        const DateTime periodStart = kToday.startOfDay().addDays(-29);
        // The older deliveries start 335 days before the period and spread over 330, which leaves
        // a gap of about five days, so none slips into the period.
        const DateTime olderStart = periodStart.addDays(-335);
        for (int o = 0; o < kDeliveries; ++o) {
            const bool recent = o < kInPeriod;
            // Dates are spread evenly. In the period the step is 29 days / 5000 = 501.12 seconds,
            // so delivery 0 is at midnight on 4 February and delivery 4999 late on 4 March.
            const DateTime at = recent ? periodStart.addMicroseconds(periodUs / kInPeriod * o)
                                       : olderStart.addMicroseconds(olderUs / (kDeliveries - kInPeriod) * (o - kInPeriod));
            delivery.bind(1, "LIV-" + std::to_string(o));
            // Every third delivery has no client. NULL must be bound explicitly, because reset
            // keeps the earlier bindings and the previous delivery's client would stay.
            if (o % 3 == 0) delivery.bind(2);
            else delivery.bind(2, int64_t(1 + o % kClients));
            delivery.bind(3, at.toIsoString());
            // Odd deliveries are confirmed on credit with the full 40,000 due, even ones pending
            // with nothing due. The total matches 4 lines of 10,000.
            delivery.bind(4, o % 2 ? "confirmed" : "pending");
            delivery.bind(5, at.toIsoString());
            delivery.bind(6, o % 2 ? "credit" : "pending");
            delivery.bind(7, double(o % 2 ? 40000 : 0));
            delivery.exec();
            delivery.reset();
            // Taken before the lines are inserted, as each of them changes the last row id.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < kLines; ++l) {
                line.bind(1, id);
                // Walks through the products in turn: delivery 749 ends on product 3000 and
                // delivery 750 starts again at 1.
                line.bind(2, int64_t(1 + (o * kLines + l) % kProducts));
                // The fourth line has no stored name, only its product id, so the read also meets
                // rows with a NULL name.
                if (l == 3) line.bind(3);
                else line.bind(3, "Ligne " + std::to_string(l));
                line.exec();
                line.reset();
            }
        }
        // Without this call the transaction would roll back on leaving the scope and the tables
        // would stay empty.
        tx.commit();
    }

    QTemporaryDir dir;
};

// The first call builds the data, so each benchmark calls this before its timing loop, whichever
// of them runs first.
Shop& shop() {
    static Shop& s = bench::keepNew<Shop>();
    return s;
}

commandes::Period period() { return {QDate(2025, 2, 4), QDate(2025, 3, 5)}; }

void BM_LivraisonsLoad(benchmark::State& state) {
    shop();
    size_t deliveries = 0;
    for (auto _ : state) {
        livraisons::LocalRead read = livraisons::loadFromLocal(kCompany, period(), 2800);
        if (read.error) state.SkipWithError(read.error->toStdString().c_str());
        deliveries = read.deliveries.size();
        // The figures are part of the measured time; DoNotOptimize keeps the compiler from
        // dropping a result that is not used.
        benchmark::DoNotOptimize(livraisons::figures(read.deliveries));
    }
    state.counters["livraisons"] = double(deliveries);
}
BENCHMARK(BM_LivraisonsLoad)->Unit(benchmark::kMillisecond);

void BM_LivraisonsLoad_Raw(benchmark::State& state) {
    shop();
    // Times the load alone, without the figures that BM_LivraisonsLoad adds.
    bench::timeRaw(state, [] { livraisons::loadFromLocal(kCompany, period(), 2800); });
}
BENCHMARK(BM_LivraisonsLoad_Raw)->Unit(benchmark::kMillisecond);

// The report laid out to its end (on the reads' worker, as the screen has it).
QByteArray buildNow(const std::vector<livraisons::LivraisonRow>& rows) {
    // Blocks until the coroutine is done while an event loop runs, so an application object must
    // exist.
    return QCoro::waitFor(buildDeliveriesReportPdf(livraisonsReport(rows, period(), 2800)));
}

void BM_LivraisonsReport(benchmark::State& state) {
    shop();
    // Read once outside the loop, so that only the making of the report is timed.
    const livraisons::LocalRead read = livraisons::loadFromLocal(kCompany, period(), 2800);
    size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray pdf = buildNow(read.deliveries);
        bytes = size_t(pdf.size());
    }
    // Counts the deliveries given to the report, not the 4 item lines each of them has.
    state.counters["lignes"] = double(read.deliveries.size());
    state.counters["octets"] = double(bytes);
}
BENCHMARK(BM_LivraisonsReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

KESORU_BENCHMARK_MAIN(QGuiApplication)
