// The expenses screen over 20,000 expenses of a year (about 1,700 a month): a month opened, from
// the period's choice to the painted cards and figures. Target: under 100 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/caisse/depenses_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

// Measures changing the month on a live expenses screen that reads a real SQLite database in a
// temporary folder. The first call to office() fixes the clock, sets the preferences, fills the
// database and shows the screen; both benchmarks then share that one screen. One walks through the
// twelve months and paints each, the other sets March each time and stops once loading ends, which
// gives a base without the forced repaint. The constructor's order matters: session, clock and
// rows must be in place before the screen is built.
constexpr int kDepenses = 20000;
const DateTime kToday = DateTime::local(2025, 12, 31, 18, 0);

struct Office {
    Office() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        Clock::setFixed(kToday);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        Preferences::instance().setInt(session_keys::companyId, 1);
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        screen = std::make_unique<DepensesScreen>();
        screen->resize(1200, 800);
        screen->show();
        QApplication::processEvents();
        settle();
    }

    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Bureau', 2800)");
        SQLite::Statement d(db, "INSERT INTO depenses (sync_id, numero_bon, motif, categorie, montant, devise, "
                                "compte_tresorerie, nature_sortie, date_depense, beneficiaire, created_by, company_id, "
                                "is_synced, pending_action, created_at) VALUES (?, ?, ?, 'transport', ?, ?, 'cash', ?, ?, "
                                "?, 7, ?, ?, ?, ?)");
        const DateTime start = DateTime::local(2025, 1, 1, 7, 0);
        for (int i = 0; i < kDepenses; ++i) {
            // The year is cut into 20,000 equal steps of 1,576.8 s, so expense 1 falls at
            // 07:26:16.8 on January 1. The products pass 32 bits, hence int64_t on both sides.
            const DateTime at = start.addMicroseconds(int64_t(i) * (int64_t(365) * 24 * 3600 * 1000000 / kDepenses));
            const bool synced = i % 5 != 0;
            // bind() without a value binds NULL. The else branch is needed because reset() keeps
            // the bindings, so an unsynced row would otherwise reuse the sync_id of the row
            // before.
            if (synced) d.bind(1, std::to_string(1000 + i));
            else d.bind(1);
            d.bind(2, "SOR-" + std::to_string(i));
            d.bind(3, "Dépense " + std::to_string(i));
            d.bind(4, double(500 + (i * 37) % 90000));
            d.bind(5, i % 4 == 0 ? "USD" : "FC");
            d.bind(6, i % 9 == 0 ? "investment" : "charge");
            d.bind(7, at.toIsoString());
            if (i % 3 == 0) d.bind(8, "Fournisseur " + std::to_string(i % 50));
            else d.bind(8);
            // Multiples of 20 go to company 2: 1,000 rows, which leaves 19,000 for company 1, the
            // session's own.
            d.bind(9, i % 20 == 0 ? 2 : 1);
            d.bind(10, synced ? 1 : 0);
            if (synced) d.bind(11);
            else d.bind(11, "create");
            d.bind(12, at.toIsoString());
            d.exec();
            d.reset();
        }
        tx.commit();
    }

    // Runs the event loop on this thread until loading and background tasks have both ended, so
    // start-up work does not spill into the first measure.
    void settle() {
        while (screen->isLoading() || screen->runningTasks() > 0) QApplication::processEvents();
    }

    // Declared before the screen, so it is destroyed after it and the folder outlives its user.
    QTemporaryDir dir;
    std::unique_ptr<DepensesScreen> screen;
};

Office& office() {
    static Office& o = bench::keepNew<Office>();
    return o;
}

void BM_MonthOpened(benchmark::State& state) {
    bench::Stall stall(state);
    Office& o = office();
    int month = 0;
    int64_t shown = 0;
    for (auto _ : stall.loop()) {
        const int m = 1 + (month++ % 12);
        const QDate from(2025, m, 1);
        // The last day is the next month's first less one: February gives March 1, then February
        // 28.
        o.screen->setPeriod({from, from.addMonths(1).addDays(-1)});
        while (o.screen->isLoading()) QApplication::processEvents();
        o.screen->view()->viewport()->repaint();
        QApplication::processEvents();
        shown += o.screen->visibleCount();
    }
    // The sum over the runs is divided by their number, as months differ in their card counts.
    state.counters["cards"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MonthOpened)->Unit(benchmark::kMillisecond);

void BM_MonthOpened_Raw(benchmark::State& state) {
    Office& o = office();
    bench::timeRaw(state, [&] {
        o.screen->setPeriod({QDate(2025, 3, 1), QDate(2025, 3, 31)});
        while (o.screen->isLoading()) QApplication::processEvents();
    });
}
BENCHMARK(BM_MonthOpened_Raw)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
