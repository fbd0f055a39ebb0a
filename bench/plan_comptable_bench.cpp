// The chart of accounts over 500 accounts and 50,000 entries of a year. Targets: balance, sheet
// and the ledger of every account computed under 100 ms; a tab switch under 30 ms; the journal
// tab with its 50,000 cards shown under 100 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "models/user.h"
#include "screens/caisse/plan_comptable_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "viewmodels/plan_comptable.h"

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

// Times the accounting computations on their own and the screen that shows them, over one
// generated year. Office opens a session on a temporary database, fills it, then loads the data
// twice: into `donnees`, which the computation benchmark uses without any widget, and into the
// screen, which the others drive. It is built by the first call of office() and shared. Each
// screen benchmark chooses its own tab before measuring, so none depends on the tab that the
// previous one left.
constexpr int kComptes = 500;
constexpr int kEcritures = 50000;
// The clock is fixed after the last entry's date, so the whole year is already past for code that
// asks for today.
const DateTime kToday = DateTime::local(2025, 12, 31, 18, 0);
const plan_comptable::Periode kAnnee = plan_comptable::Periode::du(QDate(2025, 1, 1), QDate(2025, 12, 31));

// The steps follow their needs: the clock and the signed-in user first, then the database, then
// its rows, and only then the two readers of those rows.
struct Office {
    Office() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        setLogToConsole(false);
        Clock::setFixed(kToday);
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        Preferences& p = Preferences::instance();
        p.setInt(session_keys::companyId, 1);
        User admin;
        admin.id = 7;
        admin.companyId = 1;
        admin.accessLevel = QStringLiteral("company_admin");
        // The user is kept in the preferences as JSON text, so the session is signed in without a
        // server.
        p.setString(session_keys::userObject, QString::fromStdString(admin.toJson().dump()));
        DatabaseService::install(DatabaseService::inFolder(dir.path()));
        fill(DatabaseService::instance().database());
        donnees = plan_comptable::charger(1, DatabaseService::instance());
        screen = std::make_unique<PlanComptableScreen>();
        screen->resize(1200, 800);
        screen->show();
        QApplication::processEvents();
        // The screen's own load has to end before the period is set, so that the benchmarks start
        // from a loaded screen showing the full year.
        settle();
        screen->setPeriode(kAnnee);
    }

    static void fill(SQLite::Database& db) {
        // One transaction holds all the inserts; with one per row, SQLite would commit 50,500
        // times.
        SQLite::Transaction tx(db);
        const char* types[] = {"actif", "passif", "charge", "produit"};
        SQLite::Statement c(db, "INSERT INTO plan_comptable (id, sync_id, compte_numero, compte_nom, compte_type, compte_classe, "
                                "solde_initial, company_id, is_synced) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1)");
        for (int i = 1; i <= kComptes; ++i) {
            // A class digit from 1 to 7, then 1000 + i. Account 10 is "41010", of class "4". The
            // last four digits are unique, so no number repeats.
            const std::string numero = std::to_string(1 + i % 7) + std::to_string(1000 + i);
            c.bind(1, i);
            c.bind(2, std::to_string(5000 + i));
            c.bind(3, numero);
            c.bind(4, "Compte " + std::to_string(i));
            c.bind(5, types[i % 4]);
            c.bind(6, numero.substr(0, 1));
            // Every third account opens with a balance: account 9 with 9000, account 10 with 0.
            c.bind(7, i % 3 == 0 ? double(i * 1000) : 0.0);
            c.exec();
            c.reset();
        }
        SQLite::Statement e(db, "INSERT INTO ecritures_journal (sync_id, numero_piece, date_ecriture, libelle, compte_debit_id, "
                                "compte_credit_id, montant, created_by, company_id, is_synced, pending_action, created_at) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, 7, 1, ?, ?, ?)");
        const DateTime start = DateTime::local(2025, 1, 1, 7, 0);
        for (int i = 0; i < kEcritures; ++i) {
            // Spreads the entries evenly over 364 days, one every 628.992 seconds, from 1 January
            // 07:00 to about 06:49 on 31 December, so that all fall within kAnnee. The product
            // exceeds 32 bits, hence int64_t.
            const DateTime at = start.addMicroseconds(int64_t(i) * (int64_t(364) * 24 * 3600 * 1000000 / kEcritures));
            const bool synced = i % 10 != 0;
            // bind() without a value binds NULL. It has to be explicit, since reset() keeps the
            // earlier bindings and the row would otherwise repeat the previous sync_id. One entry
            // in ten is unsynced: no sync_id, is_synced 0 and a pending "create".
            if (synced) e.bind(1, std::to_string(90000 + i));
            else e.bind(1);
            e.bind(2, "PC" + std::to_string(10000000 + i));
            e.bind(3, at.toIsoString());
            e.bind(4, "Écriture " + std::to_string(i));
            // Entry 1 debits account 8 and credits account 19. 7 and 13 share no factor with 500,
            // so each account gets exactly 100 debits and 100 credits. The two products differ by
            // an odd number and 500 is even, so an entry never has the same account on both sides.
            e.bind(5, 1 + (i * 7) % kComptes);
            e.bind(6, 1 + (i * 13 + 5) % kComptes);
            // Amounts run from 100 to at most 90,099; entry 2500 gives 92,500 % 90,000 + 100 =
            // 2,600.
            e.bind(7, double(100 + (i * 37) % 90000));
            e.bind(8, synced ? 1 : 0);
            if (synced) e.bind(9);
            else e.bind(9, "create");
            e.bind(10, at.toIsoString());
            e.exec();
            e.reset();
        }
        tx.commit();
    }

    // Runs the event loop by hand until the load and the background tasks end; `screen` must
    // already exist.
    void settle() {
        while (screen->isLoading() || screen->runningTasks() > 0) QApplication::processEvents();
    }
    // Paints at once with repaint(), then handles what the change of tab posted, so a timed call
    // includes both.
    void show(PlanComptableScreen::Onglet onglet) {
        screen->setOnglet(onglet);
        screen->view()->viewport()->repaint();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    plan_comptable::Donnees donnees;
    std::unique_ptr<PlanComptableScreen> screen;
};

Office& office() {
    static Office& o = bench::keepNew<Office>();
    return o;
}

// What a change of the lists or of the period computes: the period's journal, the balance, the
// sheet and the ledger of every account.
void BM_BalanceSheetAndLedgers(benchmark::State& state) {
    bench::Stall stall(state);
    Office& o = office();
    size_t lignes = 0;
    for (auto _ : stall.loop()) {
        const plan_comptable::Vues v = plan_comptable::calculer(o.donnees, kAnnee);
        // Counts the lines over all iterations; kAvgIterations divides the sum again, so the
        // counter shows the lines of one computation.
        for (const GrandLivreCompte& g : v.grandLivreTous) lignes += g.lignes.size();
        benchmark::DoNotOptimize(v.bilan.totalActif);
    }
    state.counters["ledger lines"] = benchmark::Counter(double(lignes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BalanceSheetAndLedgers)->Unit(benchmark::kMillisecond);

// From the journal to another tab and its cards painted: nothing is computed again.
void BM_TabSwitch(benchmark::State& state) {
    bench::Stall stall(state);
    Office& o = office();
    const auto target = PlanComptableScreen::Onglet(state.range(0));
    for (auto _ : stall.loop()) {
        stall.pause();
        // Leaves the target tab with the timing paused. The start is Comptes, or Bilan when
        // Comptes is itself the target, so each timed show() is a real change of tab.
        o.show(target == PlanComptableScreen::Comptes ? PlanComptableScreen::Bilan : PlanComptableScreen::Comptes);
        stall.resume();
        o.show(target);
    }
    state.counters["cards"] = double(o.screen->visibleCount());
}
BENCHMARK(BM_TabSwitch)
    ->ArgName("tab")
    ->Arg(PlanComptableScreen::Comptes)
    ->Arg(PlanComptableScreen::Balance)
    ->Arg(PlanComptableScreen::Bilan)
    ->Arg(PlanComptableScreen::Ecritures)
    ->Arg(PlanComptableScreen::GrandLivre)
    ->Unit(benchmark::kMillisecond);

// A change of period with the journal shown: computed again, 50,000 cards set and painted.
void BM_JournalShown(benchmark::State& state) {
    bench::Stall stall(state);
    Office& o = office();
    // The journal is brought up before the loop, so the switch to it is not counted with the
    // change of period.
    o.show(PlanComptableScreen::Ecritures);
    for (auto _ : stall.loop()) {
        o.screen->setPeriode(kAnnee);
        o.screen->view()->viewport()->repaint();
        QApplication::processEvents();
    }
    state.counters["cards"] = double(o.screen->visibleCount());
}
BENCHMARK(BM_JournalShown)->Unit(benchmark::kMillisecond);

void BM_JournalShown_Raw(benchmark::State& state) {
    Office& o = office();
    o.show(PlanComptableScreen::Ecritures);
    // Hands timeRaw the same change of period, with the events it posts but without the forced
    // repaint of BM_JournalShown.
    bench::timeRaw(state, [&] {
        o.screen->setPeriode(kAnnee);
        QApplication::processEvents();
    });
}
BENCHMARK(BM_JournalShown_Raw)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
