// The school's fees over a large branch: 5,000 pupils in 200 classes, 40 fees and 60,000
// assignments, 3,000 of them reduced. Aims: a mass assignment to the 5,000 pupils under 400 ms;
// "/ecole_recouvrement" opened under 400 ms and a filter change under 50 ms; the reductions
// history opened under 300 ms and its PDF under 3 s; one fee's 5,000 assignments opened under
// 300 ms. Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/ecole/frais_eleves_screen.h"
#include "screens/ecole/historique_reductions_screen.h"
#include "screens/ecole/recouvrement_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/school_payments_store.h"
#include "services/database/school_store.h"
#include "documents/ecole_reports.h"
#include "viewmodels/ecole_frais.h"
#include "viewmodels/ecole_recouvrement.h"
#include "viewmodels/ecole_reductions.h"

#include <QCoro/QCoroTask>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

using namespace kesoru;

namespace {

constexpr int kPupils = 5000;
constexpr int kClasses = 200;
constexpr int kFees = 40;
constexpr int kFeesPerPupil = 12; // 60,000 assignments
constexpr int kReducedEvery = 20; // 3,000 reduced
constexpr int kNewFee = kFees + 1;
const char* const kNames[] = {"Kabila", "Tshala", "Mbuyi", "Ilunga", "Kasongo", "Mukendi", "Nsimba", "Lukusa"};

struct School {
    School() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openSchoolSession(dir.path());
        bench::signInAdmin(); // the arrears and one fee's pupils need the right
        fill(DatabaseService::instance().database());
        recouvrement = bench::shown(std::make_unique<RecouvrementScreen>());
        reductions = bench::shown(std::make_unique<HistoriqueReductionsScreen>());
        eleves = bench::shown(std::make_unique<FraisElevesScreen>(1, QStringLiteral("Frais 1")));
    }

    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        bench::fillSchoolYear(db, kClasses, kNewFee, 1);
        SQLite::Statement s(db, "INSERT INTO students (id, sync_id, matricule, nom, classe_actuelle_id, succursale_id, "
                                "company_id, is_synced) VALUES (?, ?, ?, ?, ?, 3, 1, 1)");
        for (int i = 1; i <= kPupils; ++i) {
            s.bind(1, i);
            s.bind(2, std::to_string(5000 + i));
            s.bind(3, "EL-" + std::to_string(i));
            s.bind(4, std::string(kNames[i % 8]) + " " + std::to_string(i));
            s.bind(5, 1 + i % kClasses);
            s.exec();
            s.reset();
        }
        SQLite::Statement d(db, "INSERT INTO student_fee_dues (sync_id, student_id, school_fee_id, montant_du, montant_paye, "
                                "reste, devise, classe_id, company_id, is_synced, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 1, ?)");
        int n = 0;
        for (int pupil = 1; pupil <= kPupils; ++pupil) {
            for (int k = 0; k < kFeesPerPupil; ++k, ++n) {
                // Fee 1 is everybody's; the others turn round the pupils.
                const int fee = k == 0 ? 1 : 2 + (pupil + k) % (kFees - 1);
                const bool usd = fee % 4 == 0;
                const double standard = usd ? 100.0 : 50000.0 + fee;
                const double du = n % kReducedEvery == 0 ? standard / 2 : standard;
                const double paye = (n % 3) * du / 3;
                d.bind(1, std::to_string(100000 + n));
                d.bind(2, pupil);
                d.bind(3, fee);
                d.bind(4, du);
                d.bind(5, paye);
                d.bind(6, du - paye);
                d.bind(7, usd ? "USD" : "CDF");
                d.bind(8, 1 + pupil % kClasses);
                d.bind(9, DateTime::local(2024, 9, 1).addDays(n % 180).toIso().toStdString());
                d.exec();
                d.reset();
            }
        }
        tx.commit();
    }

    QTemporaryDir dir;
    std::unique_ptr<RecouvrementScreen> recouvrement;
    std::unique_ptr<HistoriqueReductionsScreen> reductions;
    std::unique_ptr<FraisElevesScreen> eleves;
};

School& school() {
    static School& s = bench::keepNew<School>();
    return s;
}

// The new fee to every pupil with a class, `run` times over, its assignments taken off again
// between two runs.
void timeMassAssignment(benchmark::State& state, const std::function<ecole::Assignation(const SchoolFee&, const std::vector<SchoolFee>&)>& run) {
    bench::Stall stall(state);
    school();
    const std::vector<SchoolFee> fees = SchoolPaymentsStore().getAllSchoolFees(1, 1);
    SchoolFee fee;
    for (const SchoolFee& f : fees)
        if (f.id == kNewFee) fee = f;
    int assigned = 0;
    for (auto _ : stall.loop()) {
        assigned = run(fee, fees).assignes;
        stall.pause();
        DatabaseService::instance().database().exec("DELETE FROM student_fee_dues WHERE school_fee_id = " + std::to_string(kNewFee));
        stall.resume();
    }
    state.counters["assigned"] = assigned;
}

// On this thread: the two sets of a run, the inserts in one transaction.
void BM_MassAssignment(benchmark::State& state) {
    timeMassAssignment(state, [](const SchoolFee& fee, const std::vector<SchoolFee>& fees) {
        return ecole::assignerFrais(fee, std::nullopt, fees, {1, 3}, SchoolStore(), SchoolPaymentsStore());
    });
}

// As the fees' screen runs it: written on the worker's connection while this thread waits in its
// event loop (stall_ms: the longest it could not move).
void BM_MassAssignmentOnWorker(benchmark::State& state) {
    timeMassAssignment(state, [](const SchoolFee& fee, const std::vector<SchoolFee>& fees) {
        return QCoro::waitFor(ecole::assignerFraisEnArrierePlan(fee, std::nullopt, fees, {1, 3}));
    });
}

void BM_RecouvrementOpened(benchmark::State& state) { bench::timeOpened(state, *school().recouvrement); }
// The screen reads on a worker's connection: its anchor is the same read's statements here.
void BM_RecouvrementOpened_Raw(benchmark::State& state) {
    school();
    bench::timeRaw(state, [] { ecole::lireRecouvrement({1, 3}, SchoolStore(), SchoolPaymentsStore()); });
}

// A class chosen, then every class again: the summary and the cards each time.
void BM_RecouvrementFilter(benchmark::State& state) {
    bench::Stall stall(state);
    RecouvrementScreen& s = *school().recouvrement;
    int i = 0;
    for (auto _ : stall.loop()) {
        ecole::FiltreRecouvrement f;
        if (i++ % 2 == 0) f.classe = 1 + i % kClasses;
        s.setFiltre(f);
        s.view()->viewport()->repaint();
    }
    s.setFiltre({});
    state.counters["cards"] = double(s.visibleCount());
}

void BM_ReductionsOpened(benchmark::State& state) { bench::timeOpened(state, *school().reductions); }
// The reductions and one fee's pupils read on a worker's connection: their anchors are the same
// reads' statements here.
void BM_ReductionsOpened_Raw(benchmark::State& state) {
    school();
    bench::timeRaw(state, [] { ecole::chargerReductions({1, 3}, SchoolStore(), SchoolPaymentsStore()); });
}

void BM_ReductionsPdf(benchmark::State& state) {
    bench::Stall stall(state);
    HistoriqueReductionsScreen& s = *school().reductions;
    qsizetype bytes = 0;
    for (auto _ : stall.loop()) bytes = QCoro::waitFor(historiqueReductionsPdf(s.rows(), std::nullopt)).size();
    state.counters["rows"] = double(s.rows().size());
    state.counters["kB"] = double(bytes) / 1024;
}

void BM_FraisElevesOpened(benchmark::State& state) { bench::timeOpened(state, *school().eleves); }
void BM_FraisElevesOpened_Raw(benchmark::State& state) {
    school();
    bench::timeRaw(state, [] { ecole::chargerFraisEleves(1, {1, 3}, SchoolStore(), SchoolPaymentsStore()); });
}

BENCHMARK(BM_MassAssignment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MassAssignmentOnWorker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecouvrementOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecouvrementOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecouvrementFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReductionsOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReductionsOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReductionsPdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FraisElevesOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FraisElevesOpened_Raw)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
