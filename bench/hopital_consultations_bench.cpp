// Reception and requests over a large branch: 20,000 patients, 60,000 consultation cards, 5,000
// consultations, 30,000 laboratory requests. Aims: "/hopital_fiches" loaded under 300 ms and
// "/hopital_laboratoire" under 300 ms (from the load to the first painted list); a consultation
// saved with its card under 5 ms; the card report of 3,000 cards under 1.5 s and the consultation
// report of 5,000 under 2 s. Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "screens/hopital/demandes_screen.h"
#include "screens/hopital/fiches_screen.h"
#include "services/database/hospital_store.h"
#include "documents/hopital_reports.h"
#include "services/database/hospital_care_store.h"
#include "viewmodels/hopital_consultations.h"
#include "viewmodels/hopital_examens.h"
#include "viewmodels/hopital_fiches.h"

#include <QApplication>

#include <memory>

using namespace kesoru;

namespace {

// Patients get the ids 1 to kPatients, and the other tables pick theirs with 1 + i % kPatients,
// which stays in that range. Each patient ends up with three cards.
constexpr int kPatients = 20000;
constexpr int kCards = 60000;
// The first kConsultations cards are the used ones, one for each consultation, so this must not
// exceed kCards.
constexpr int kConsultations = 5000;
constexpr int kRequests = 30000;
constexpr int kReportCards = 3000; // bought in March 2025

// Builds an ISO date. The day runs from 1 to 28 and so exists in every month, and the fixed zero
// before the month limits it to 1 to 9. day(30, 3) gives "2025-03-03", since 30 % 28 = 2.
std::string day(int i, int month) {
    const int d = 1 + i % 28;
    return "2025-0" + std::to_string(month) + (d < 10 ? "-0" : "-") + std::to_string(d);
}

// Holds the filled database and the two screens that read it. The constructor's order matters: the
// session is opened on the folder first, then the tables are filled, then the screens are created
// over them.
struct Reception {
    Reception() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openHospitalSession(dir.path());
        fill(DatabaseService::instance().database());
        fiches = bench::shown(std::make_unique<HopitalFichesScreen>());
        laboratoire = bench::shown(std::make_unique<HopitalLaboratoireScreen>());
    }

    // Writes the rows straight through SQL. Branch 3 and company 1 are fixed in every statement
    // and are the pair the benchmarks ask for as {1, 3}.
    static void fill(SQLite::Database& db) {
        // Rolls back when destroyed without a commit, so an exception halfway leaves no partial
        // data set.
        SQLite::Transaction tx(db);
        SQLite::Statement pa(db, "INSERT INTO patients (id, sync_id, nom, numero_dossier, succursale_id, company_id, is_synced) "
                                 "VALUES (?, ?, ?, ?, 3, 1, 1)");
        for (int i = 1; i <= kPatients; ++i) {
            pa.bind(1, i);
            pa.bind(2, std::to_string(1000 + i));
            pa.bind(3, "Patient " + std::to_string(i));
            pa.bind(4, "D-" + std::to_string(i));
            pa.exec();
            pa.reset();
        }
        // The consultations and requests below refer to these two doctors by the ids 1 and 2.
        db.exec("INSERT INTO hopital_personnel (id, sync_id, nom, fonction, status, succursale_id, company_id, is_synced) "
                "VALUES (1, '61', 'Mukendi', 'medecin', 'actif', 3, 1, 1), (2, '62', 'Tshala', 'medecin', 'actif', 3, 1, 1)");
        SQLite::Statement f(db, "INSERT INTO fiches_consultation (sync_id, patient_id, montant, devise, mode_paiement, statut, "
                                "date_achat, succursale_id, company_id, is_synced) VALUES (?, ?, 5000, ?, 'cash', ?, ?, 3, 1, 1)");
        // No id is given here. Consultation i names its card as fiche_id i, so the cards have to
        // go into an empty table, in this order, for SQLite to number them to match.
        for (int i = 1; i <= kCards; ++i) {
            f.bind(1, std::to_string(100000 + i));
            f.bind(2, 1 + i % kPatients);
            f.bind(3, i % 4 == 0 ? "USD" : "CDF");
            // Cards 1 to 5,000 are used. Of the others every fiftieth is cancelled, 1,100 in all,
            // and 53,900 are paid.
            f.bind(4, i <= kConsultations ? "utilisee" : (i % 50 == 0 ? "annulee" : "payee"));
            // The first 3,000 cards fall in March, the month of the report. Later ones alternate
            // between January (even i) and February (odd i).
            f.bind(5, day(i, i <= kReportCards ? 3 : 1 + i % 2));
            f.exec();
            f.reset();
        }
        SQLite::Statement c(db, "INSERT INTO consultations (sync_id, patient_id, medecin_id, fiche_id, motif, diagnostic, "
                                "date_consultation, succursale_id, company_id, is_synced) VALUES (?, ?, ?, ?, 'Fièvre', "
                                "'Paludisme', ?, 3, 1, 1)");
        for (int i = 1; i <= kConsultations; ++i) {
            c.bind(1, std::to_string(200000 + i));
            c.bind(2, 1 + i % kPatients);
            // Every third consultation has no doctor. bind() without a value sets NULL, which has
            // to be done explicitly: reset() keeps the old bindings, so the previous row's doctor
            // would be stored again.
            if (i % 3 == 0) c.bind(3);
            else c.bind(3, 1 + i % 2);
            c.bind(4, i);
            // All in March, so the report of that month covers the 5,000 of them.
            c.bind(5, day(i, 3));
            c.exec();
            c.reset();
        }
        SQLite::Statement a(db, "INSERT INTO analyses_labo (patient_id, medecin_id, type_analyse, prix, devise, date_demande, "
                                "statut, resultat, succursale_id, company_id, is_synced) VALUES (?, 1, 'NFS', 1500, 'CDF', ?, ?, ?, 3, 1, 1)");
        const char* statuts[] = {"demande", "preleve", "analyse", "valide"};
        // The four statuses share the requests equally, 7,500 each, and the dates spread over
        // January to March.
        for (int i = 1; i <= kRequests; ++i) {
            a.bind(1, 1 + i % kPatients);
            a.bind(2, day(i, 1 + i % 3));
            a.bind(3, statuts[i % 4]);
            // Only "analyse" and "valide" carry a result. The other two bind NULL for the same
            // reason as the doctor above.
            if (i % 4 >= 2) a.bind(4, "Normal");
            else a.bind(4);
            a.exec();
            a.reset();
        }
        tx.commit();
    }

    // Declared before the screens, so it would be destroyed after them and the database folder
    // outlasts its readers.
    QTemporaryDir dir;
    std::unique_ptr<HopitalFichesScreen> fiches;
    std::unique_ptr<HopitalLaboratoireScreen> laboratoire;
};

// Built on the first call and shared by all benchmarks here, so rows added by one are seen by
// those that run later.
Reception& reception() {
    static Reception& r = bench::keepNew<Reception>();
    return r;
}

void BM_FichesOpened(benchmark::State& state) { bench::timeOpened(state, *reception().fiches); }

// The local read alone (cards and patients), to tell it from the list's drawing.
void BM_FichesRead(benchmark::State& state) {
    bench::Stall stall(state);
    // Called for its effect alone: it opens the session and fills the database that
    // HospitalStore() then reads.
    reception();
    for (auto _ : stall.loop()) benchmark::DoNotOptimize(hopital::chargerFiches({1, 3}, HospitalStore()).fiches.size());
}

void BM_FichesRead_Raw(benchmark::State& state) {
    reception();
    bench::timeRaw(state, [] { hopital::chargerFiches({1, 3}, HospitalStore()); });
}

// The laboratory's local read alone (requests, patients and doctors).
void BM_LaboratoireRead(benchmark::State& state) {
    reception();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            hopital::chargerDemandes(hopital::TypeDemande::Analyse, {1, 3}, HospitalCareStore(), HospitalStore()).demandes.size());
}

void BM_LaboratoireRead_Raw(benchmark::State& state) {
    reception();
    bench::timeRaw(state, [] {
        hopital::chargerDemandes(hopital::TypeDemande::Analyse, {1, 3}, HospitalCareStore(), HospitalStore());
    });
}

void BM_LaboratoireOpened(benchmark::State& state) { bench::timeOpened(state, *reception().laboratoire); }

// Each run consumes a card of its own, sold (untimed) just before.
void BM_ConsultationSaved(benchmark::State& state) {
    bench::Stall stall(state);
    reception();
    SQLite::Database& db = DatabaseService::instance().database();
    const HospitalStore store;
    // One consultation is reused for all iterations; only its card changes.
    Consultation s;
    s.patientId = 7;
    s.medecinId = 1;
    s.motif = QStringLiteral("Fièvre");
    s.poids = QStringLiteral("70");
    int n = 0;
    for (auto _ : stall.loop()) {
        stall.pause();
        db.exec("INSERT INTO fiches_consultation (sync_id, patient_id, montant, statut, date_achat, succursale_id, company_id, "
                "is_synced) VALUES ('b" + std::to_string(++n) + "', 7, 5000, 'payee', '2025-03-07', 3, 1, 1)");
        // Read right after the insert and on the same connection, because the next insert, such as
        // the save itself, replaces this value.
        s.ficheId = db.getLastInsertRowid();
        stall.resume();
        // An empty result means the save was refused, and its time would say nothing about a real
        // one.
        if (!hopital::enregistrerConsultation(s, {1, 3}, store).consultation) state.SkipWithError("not saved");
    }
}

// What the consultations screen reads again after a save (its reload), on the interface thread.
void BM_ConsultationsRead(benchmark::State& state) {
    bench::Stall stall(state);
    reception();
    for (auto _ : stall.loop())
        benchmark::DoNotOptimize(hopital::chargerConsultations({1, 3}, HospitalStore()).consultations.size());
}

void BM_CardReportOf3000(benchmark::State& state) {
    bench::Stall stall(state);
    reception();
    // Loaded once, so the loop measures the report and not the read.
    const hopital::Fiches d = hopital::chargerFiches({1, 3}, HospitalStore());
    // Counts over the same dates as the report. It can exceed 3,000 when BM_ConsultationSaved ran
    // before, since that one sells cards dated 7 March.
    size_t kept = hopital::fichesDePeriode(d.fiches, QDate(2025, 3, 1), QDate(2025, 3, 31), false).size();
    for (auto _ : stall.loop())
        benchmark::DoNotOptimize(QCoro::waitFor(rapportFichesPdf(d, QDate(2025, 3, 1), QDate(2025, 3, 31), {})).size());
    state.counters["cards"] = double(kept);
}

void BM_ConsultationReportOf5000(benchmark::State& state) {
    bench::Stall stall(state);
    reception();
    const hopital::Consultations d = hopital::chargerConsultations({1, 3}, HospitalStore());
    size_t kept = hopital::consultationsDePeriode(d.consultations, QDate(2025, 3, 1), QDate(2025, 3, 31), false).size();
    for (auto _ : stall.loop())
        benchmark::DoNotOptimize(
            QCoro::waitFor(rapportConsultationsPdf(d, QDate(2025, 3, 1), QDate(2025, 3, 31), {})).size());
    // Shown beside the time, so that a report over an unexpected number of rows is noticed.
    state.counters["consultations"] = double(kept);
}

BENCHMARK(BM_FichesOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FichesRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FichesRead_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaboratoireOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaboratoireRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaboratoireRead_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsultationSaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsultationsRead)->Unit(benchmark::kMillisecond);
// Three runs are fixed because a single report takes long; otherwise the library would choose the
// count itself.
BENCHMARK(BM_CardReportOf3000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConsultationReportOf5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
