// The school's collection over a large branch: 5,000 pupils, 40 fees, 60,000 assignments and
// 2,000 queued rows; 10,000 booked lines in the last 30 days and 500 queued today; 20,000 lines
// and 5,000 of 50,000 expenses in January. Aims: the desk read with every badge under 300 ms and a
// keystroke under 20 ms; a four-row payment under 20 ms; the history loaded and grouped under
// 200 ms and a keystroke under 30 ms; the cash report's totals and breakdowns under 150 ms and its
// PDF under 3 s. Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, first.
#include "bench_support.h"
#include "documents/ecole_reports.h"
#include "module_list_support.h"
#include "screens/ecole/historique_screen.h"
#include "screens/ecole/rapport_caisse_screen.h"
#include "screens/ecole/reception_screen.h"
#include "services/database/database_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "services/database/worker_read.h"
#include "viewmodels/ecole_rapport_caisse.h"
#include "viewmodels/ecole_reception.h"

#include <QCoro/QCoroTask>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kesoru;

namespace {

// Times the school's cash desk, payment history and cash report over one shared data set. The
// first call to school() opens the session, signs in, fills the database in one transaction and
// shows the three screens; later benchmarks reuse them. Most screens are measured twice, once
// through the widget and once through the bare read, so the two figures show what the interface
// adds. Since state is shared, a benchmark that writes rows or types a search has to undo it
// before the next one runs.
constexpr int kPupils = 5000;
constexpr int kClasses = 200;
constexpr int kFees = 40;
constexpr int kFeesPerPupil = 12; // 60,000 assignments
// Both queued counts go to the same table, in one loop: rows 0 to 1,999 are the older ones, 2,000
// to 2,499 today's.
constexpr int kQueued = 2000;
constexpr int kHistoryLines = 10000;
constexpr int kQueuedToday = 500;
constexpr int kReportLines = 20000;
constexpr int kExpenses = 50000;
const char* const kNames[] = {"Kabila", "Tshala", "Mbuyi", "Ilunga", "Kasongo", "Mukendi", "Nsimba", "Lukusa"};
// Indexed with i % 4, so the count of entries and that modulus must change together.
const char* const kModes[] = {"cash", "mpesa", "card", "orange_money"};

std::string day(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")).toStdString(); }

struct School {
    School() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openSchoolSession(dir.path());
        bench::signInAdmin();
        fill(DatabaseService::instance().database());
        desk = bench::shown(std::make_unique<ReceptionScreen>());
        history = bench::shown(std::make_unique<HistoriqueScreen>());
        report = bench::shown(std::make_unique<RapportCaisseScreen>());
        // January is where the report's lines and a tenth of the expenses were put. The load is
        // waited for here because the figures and PDF benchmarks use the loaded report directly.
        report->setPeriod({QDate(2025, 1, 1), QDate(2025, 1, 31)});
        bench::settle(*report);
    }

    static void fill(SQLite::Database& db) {
        // One transaction for the whole fill spares a disk commit per insert. If an insert throws,
        // tx is destroyed without commit and everything is rolled back.
        SQLite::Transaction tx(db);
        bench::fillSchoolYear(db, kClasses, kFees, 101);
        SQLite::Statement s(db, "INSERT INTO students (id, sync_id, matricule, nom, classe_actuelle_id, classe_actuelle_nom, "
                                "succursale_id, company_id, is_synced) VALUES (?, ?, ?, ?, ?, ?, 3, 1, 1)");
        for (int i = 1; i <= kPupils; ++i) {
            s.bind(1, i);
            s.bind(2, std::to_string(5000 + i));
            s.bind(3, "EL-" + std::to_string(i));
            s.bind(4, std::string(kNames[i % 8]) + " " + std::to_string(i));
            // Pupils are spread evenly, 25 to a class; pupil 200 wraps round to class 1.
            s.bind(5, 1 + i % kClasses);
            s.bind(6, "Classe " + std::to_string(1 + i % kClasses));
            s.exec();
            s.reset();
        }
        SQLite::Statement d(db, "INSERT INTO student_fee_dues (sync_id, student_id, school_fee_id, montant_du, montant_paye, "
                                "reste, devise, company_id, is_synced) VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1)");
        int n = 0;
        for (int pupil = 1; pupil <= kPupils; ++pupil)
            for (int k = 0; k < kFeesPerPupil; ++k, ++n) {
                // Twelve consecutive fees from a ring of 40, so a pupil never gets the same fee
                // twice. Pupil 35 gets fees 36 to 40, then 1 to 7. Each fee ends up with 1,500
                // assignments.
                const int fee = 1 + (pupil + k) % kFees;
                const bool usd = fee % 4 == 0;
                const double du = usd ? 100.0 : 50000.0 + fee;
                // Nothing, a third or two thirds is paid, so each assignment keeps a balance. n
                // runs on over the pupils, but as 12 is a multiple of 3 each pupil has four rows
                // of each kind.
                const double paye = (n % 3) * du / 3;
                d.bind(1, std::to_string(100000 + n));
                d.bind(2, pupil);
                d.bind(3, fee);
                d.bind(4, du);
                d.bind(5, paye);
                d.bind(6, du - paye);
                d.bind(7, usd ? "USD" : "CDF");
                d.exec();
                d.reset();
            }
        SQLite::Statement q(db, "INSERT INTO pending_school_payments (local_batch_id, student_id, school_fee_id, fee_nom_cache, "
                                "montant, devise, mode_paiement, succursale_id, company_id, created_at) "
                                "VALUES (?, ?, ?, ?, ?, 'CDF', 'cash', 3, 1, ?)");
        for (int i = 0; i < kQueued + kQueuedToday; ++i) {
            const bool today = i >= kQueued;
            // i / 2 puts two rows in a batch, 1,250 batches in all. As kQueued is even, no batch
            // straddles the older rows and today's: rows 1,998 and 1,999 share one, 2,000 starts
            // another.
            q.bind(1, "REC-" + std::to_string(1741000000000000LL + i / 2));
            q.bind(2, 1 + (i * 7) % kPupils);
            q.bind(3, 1 + i % kFees);
            // The cached name must follow the fee's id: id 1 is "Frais 101" here, and the payment
            // lines below build the same name from 100 + fee.
            q.bind(4, "Frais " + std::to_string(101 + i % kFees));
            q.bind(5, 1000.0 + i);
            q.bind(6, today ? "2025-03-07T09:00:00.000" : "2024-12-15T09:00:00.000");
            q.exec();
            q.reset();
        }
        SQLite::Statement l(db, "INSERT INTO school_payment_lines (numero_recu, student_id, student_nom_cache, classe_id, "
                                "classe_nom_cache, fee_id, fee_nom_cache, montant, devise, mode_paiement, date_paiement, "
                                "caissier_nom_cache, statut, company_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)");
        // Adds one booked line. Everything but the date derives from i, so callers must pass
        // ranges that do not overlap, or receipt numbers would repeat. The cached pupil and class
        // names use the same formulas as the students table, which keeps them in agreement with
        // it.
        const auto line = [&](int i, const QDate& date) {
            const int pupil = 1 + (i * 13) % kPupils;
            const int fee = 1 + i % kFees;
            l.bind(1, "R-" + std::to_string(i / 2));
            l.bind(2, pupil);
            l.bind(3, std::string(kNames[pupil % 8]) + " " + std::to_string(pupil));
            l.bind(4, 1 + pupil % kClasses);
            l.bind(5, "Classe " + std::to_string(1 + pupil % kClasses));
            l.bind(6, fee);
            l.bind(7, "Frais " + std::to_string(100 + fee));
            // Fee numbers divisible by 4 are in dollars, as in the assignments. They occur when i
            // % 4 is 3, so the dollar lines are also the orange_money ones.
            l.bind(8, fee % 4 == 0 ? 25.0 : 10000.0 + i % 100);
            l.bind(9, fee % 4 == 0 ? "USD" : "CDF");
            l.bind(10, kModes[i % 4]);
            l.bind(11, day(date));
            l.bind(12, "Caissier " + std::to_string(i % 6));
            // One line in 50 is cancelled: 200 in the history's range and 400 in January.
            l.bind(13, i % 50 == 0 ? "annule" : "actif");
            l.exec();
            l.reset();
        };
        // i % 30 covers February 6 to March 7, about 333 lines a day, ending on the day given to
        // the recent queued rows.
        for (int i = 0; i < kHistoryLines; ++i) line(i, QDate(2025, 2, 6).addDays(i % 30));
        // Numbering goes on from kHistoryLines, so January's receipts start at R-5000, just after
        // the history's last, R-4999.
        for (int i = 0; i < kReportLines; ++i) line(kHistoryLines + i, QDate(2025, 1, 1).addDays(i % 31));
        SQLite::Statement e(db, "INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, date_depense, created_by, "
                                "company_id, is_synced) VALUES (?, ?, 'Fournitures', ?, ?, ?, 7, 1, 1)");
        for (int i = 0; i < kExpenses; ++i) {
            // One in ten falls in January, the rest in the year before.
            const QDate date = i % 10 == 0 ? QDate(2025, 1, 1).addDays(i % 31) : QDate(2024, 1, 1).addDays(i % 300);
            e.bind(1, "B-" + std::to_string(i));
            e.bind(2, "Achat " + std::to_string(i));
            e.bind(3, 500.0 + i % 100);
            e.bind(4, i % 3 == 0 ? "USD" : "FC");
            // Expenses carry a time of day, whereas the payment lines store the bare date.
            e.bind(5, day(date) + "T10:00:00.000");
            e.exec();
            e.reset();
        }
        tx.commit();
    }

    // Members are destroyed in reverse order, so the screens go before the folder that holds their
    // database.
    QTemporaryDir dir;
    std::unique_ptr<ReceptionScreen> desk;
    std::unique_ptr<HistoriqueScreen> history;
    std::unique_ptr<RapportCaisseScreen> report;
};

School& school() {
    static School& s = bench::keepNew<School>();
    return s;
}

void BM_DeskOpened(benchmark::State& state) { bench::timeOpened(state, *school().desk); }
// The desk reads on a worker's connection: its anchor is the same read's statements here.
void BM_DeskOpened_Raw(benchmark::State& state) {
    // Called for its effect alone: the database must be open and filled before the stores read it.
    // The 1 and 3 passed below match the company and branch of the inserted rows.
    school();
    bench::timeRaw(state, [] { ecole::lireGuichet({1, 3}, SchoolStore(), SchoolPaymentsStore()); });
}
// Fifteen pupils have names starting with "Kabila 12": 120, 128 and the thirteen multiples of 8
// from 1200 to 1296. Pupil 12 is a Kasongo.
void BM_DeskKeystroke(benchmark::State& state) { bench::timeKeystroke(state, *school().desk, "kabila 12"); }

// Three fees and a general amount, read, capped and queued in one transaction.
void BM_FourRowPayment(benchmark::State& state) {
    bench::Stall stall(state);
    School& sc = school();
    const ecole::Guichet& g = sc.desk->guichet();
    ecole::DemandePaiement d{.eleve = g.eleves.at(7), .frais = g.frais, .general = QStringLiteral("5000"), .succursaleId = 3,
                             .companyId = 1};
    // One text per fee, in the order of the fees, blank where nothing is typed. The loop below
    // fills places 0, 5 and 10, so at least eleven fees are needed.
    d.montants = std::vector<QString>(g.frais.size());
    for (int k = 0; k < 3; ++k) d.montants[size_t(k * 5)] = QStringLiteral("1000");
    size_t rows = 0;
    for (auto _ : stall.loop()) {
        const ecole::RecuPaiement r = ecole::encaisser(d, DatabaseService::instance(), SchoolPaymentsStore());
        rows = r.rows.size();
        stall.pause();
        // The batch is deleted outside the measure. Left in place, the queued payments would pile
        // up and later runs would start from a different state.
        SchoolPaymentsStore().deletePendingSchoolPaymentsByBatch(r.localBatchId);
        stall.resume();
    }
    state.counters["rows"] = double(rows);
}

void BM_HistoryOpened(benchmark::State& state) { bench::timeOpened(state, *school().history); }
// The history reads on a worker's connection: its anchor is the same read's statements here.
void BM_HistoryOpened_Raw(benchmark::State& state) {
    const HistoriqueScreen& s = *school().history;
    // The dates come from the screen's own period, so the bare read covers the same days as the
    // opened screen.
    ecole::LectureHistorique lecture{.companyId = 1, .succursaleId = 3, .from = ecole::jourIso(s.period().from),
                                     .to = ecole::jourIso(s.period().to)};
    bench::timeRaw(state, [&] { ecole::lireHistorique(DatabaseService::instance(), lecture); });
}

void BM_HistoryKeystroke(benchmark::State& state) {
    bench::Stall stall(state);
    HistoriqueScreen& s = *school().history;
    const QString full = QStringLiteral("kabila 1");
    int i = 0;
    for (auto _ : stall.loop()) {
        // Types prefixes of 1 to 8 characters, then starts again at "k". The text differs from the
        // previous one each time, which matters because QLineEdit signals a change only when its
        // text really changes.
        s.rechercheField()->setText(full.left(1 + (i++ % full.size())));
        s.view()->viewport()->repaint();
    }
    // Clears the search for the benchmarks that follow; the card count is taken after this, so it
    // does not describe a typed prefix.
    s.rechercheField()->clear();
    state.counters["cards"] = double(s.visibleCount());
}

// Totals, breakdowns and the detail's order over January's lines and expenses.
void BM_ReportFigures(benchmark::State& state) {
    bench::Stall stall(state);
    RapportCaisseScreen& s = *school().report;
    size_t groups = 0;
    for (auto _ : stall.loop()) {
        const ecole::Totaux t = ecole::totaux(s.rapport());
        // Breakdowns follow the screen's filter, while the totals above take the whole report.
        // Both work on rows already in memory, with no load in the loop.
        const ecole::Repartitions r = ecole::repartitions(ecole::lignesFiltrees(s.rapport(), s.filtre()));
        // The totals are not used afterwards, so without this the optimiser could drop their
        // computation from the measure.
        benchmark::DoNotOptimize(t);
        groups = r.parRubrique.size() + r.parClasse.size() + r.parMode.size() + r.parCaissier.size();
    }
    state.counters["lines"] = double(s.rapport().lignes.size());
    state.counters["expenses"] = double(s.rapport().depenses.size());
    state.counters["groups"] = double(groups);
}

void BM_ReportOpened(benchmark::State& state) { bench::timeOpened(state, *school().report); }
void BM_ReportOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *school().report); }

void BM_ReportPdf(benchmark::State& state) {
    bench::Stall stall(state);
    RapportCaisseScreen& s = *school().report;
    qsizetype bytes = 0;
    // As the screen shares it: the printed figures worked out, then laid out, on the worker.
    for (auto _ : stall.loop()) {
        // The lambda holds its own copies of the report, filter and period, so the worker does not
        // touch the screen. waitFor keeps this thread's event loop running until the result is
        // back, and only then does the layout start.
        ecole::RapportImprime imprime = QCoro::waitFor(runOnWorker<ecole::RapportImprime>(
            [rapport = s.rapport(), filtre = s.filtre(), p = s.period()] { return ecole::imprime(rapport, filtre, p.from, p.to); }));
        bytes = QCoro::waitFor(rapportCaissePdf(std::move(imprime))).size();
    }
    state.counters["kB"] = double(bytes) / 1024;
}

BENCHMARK(BM_DeskOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeskKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourRowPayment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportFigures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportOpened_Raw)->Unit(benchmark::kMillisecond);
// Two fixed runs, rather than a number chosen by the library, keep this slow case short.
BENCHMARK(BM_ReportPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
