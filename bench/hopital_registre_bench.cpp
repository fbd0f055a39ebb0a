// The hospital registry over a large branch: 20,000 patients, and 200 rooms holding 1,000 beds.
// Aims: "/hopital_patients" from the load to the first painted list under 300 ms and a search
// keystroke under 50 ms; "/hopital_chambres" loaded under 200 ms (the beds in one read); an
// edit save under 5 ms. Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "screens/hopital/chambres_screen.h"
#include "screens/hopital/patients_screen.h"
#include "services/database/hospital_store.h"
#include "viewmodels/hopital_registre.h"

#include <QApplication>
#include <QListView>

#include <memory>

using namespace kesoru;

namespace {

constexpr int kPatients = 20000;
constexpr int kRooms = 200;
constexpr int kBeds = 1000;
const char* const kNames[] = {"Kabila", "Tshala", "Mbuyi", "Ilunga", "Kasongo", "Mukendi", "Nsimba", "Lukusa"};

struct Hospital {
    Hospital() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openHospitalSession(dir.path());
        fill(DatabaseService::instance().database());
        patients = bench::shown(std::make_unique<PatientsScreen>());
        chambres = bench::shown(std::make_unique<HopitalChambresScreen>());
    }

    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        SQLite::Statement p(db, "INSERT INTO patients (sync_id, numero_dossier, nom, prenom, telephone, succursale_id, "
                                "company_id, is_synced, pending_action) VALUES (?, ?, ?, 'Jean', ?, 3, 1, ?, ?)");
        for (int i = 1; i <= kPatients; ++i) {
            const bool synced = i % 10 != 0;
            if (synced) p.bind(1, std::to_string(10000 + i));
            else p.bind(1);
            if (synced) p.bind(2, "D-" + std::to_string(i));
            else p.bind(2);
            p.bind(3, std::string(kNames[i % 8]) + " " + std::to_string(i));
            p.bind(4, "08" + std::to_string(10000000 + i));
            p.bind(5, synced ? 1 : 0);
            if (synced) p.bind(6);
            else p.bind(6, "create");
            p.exec();
            p.reset();
        }
        SQLite::Statement c(db, "INSERT INTO hopital_chambres (id, sync_id, numero, prix_jour, devise, succursale_id, "
                                "company_id, is_synced) VALUES (?, ?, ?, 25, 'USD', 3, 1, 1)");
        for (int i = 1; i <= kRooms; ++i) {
            c.bind(1, i);
            c.bind(2, std::to_string(500 + i));
            c.bind(3, std::to_string(i));
            c.exec();
            c.reset();
        }
        SQLite::Statement l(db, "INSERT INTO hopital_lits (sync_id, chambre_id, numero, statut, succursale_id, company_id, "
                                "is_synced) VALUES (?, ?, ?, ?, 3, 1, 1)");
        for (int i = 1; i <= kBeds; ++i) {
            l.bind(1, std::to_string(2000 + i));
            l.bind(2, 1 + i % kRooms);
            l.bind(3, std::to_string(i));
            l.bind(4, i % 3 == 0 ? "occupe" : "libre");
            l.exec();
            l.reset();
        }
        tx.commit();
    }

    QTemporaryDir dir;
    std::unique_ptr<PatientsScreen> patients;
    std::unique_ptr<HopitalChambresScreen> chambres;
};

Hospital& hospital() {
    static Hospital& h = bench::keepNew<Hospital>();
    return h;
}

void BM_PatientsOpened(benchmark::State& state) { bench::timeOpened(state, *hospital().patients); }
void BM_PatientsOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *hospital().patients); }

// A store read alone, on the main connection so that its anchor traces it; the anchor steps the
// statements the read ran.
template <class Read>
void timeRead(benchmark::State& state, Read read) {
    hospital();
    const HospitalStore store;
    size_t n = 0;
    for (auto _ : state) n = read(store).size();
    state.counters["rows"] = double(n);
}
template <class Read>
void timeReadRaw(benchmark::State& state, Read read) {
    hospital();
    const HospitalStore store;
    bench::timeRaw(state, [&] { (void)read(store); });
}

// The patients list's read, as the worker runs it.
const auto patientsListes = [](const HospitalStore& s) { return s.getPatientsListes(3, 1); };
void BM_PatientsRead(benchmark::State& state) { timeRead(state, patientsListes); }
void BM_PatientsRead_Raw(benchmark::State& state) { timeReadRaw(state, patientsListes); }

// A short list read through the family store, counted then read: what each statement's
// preparation weighs on the rooms screen and the ticks' small reads.
const auto chambres = [](const HospitalStore& s) { return s.getAllHopitalChambres(3, 1); };
void BM_RoomsRead(benchmark::State& state) { timeRead(state, chambres); }
void BM_RoomsRead_Raw(benchmark::State& state) { timeReadRaw(state, chambres); }
// The same with no row at all (the bench has no staff): the statements' own cost.
const auto personnel = [](const HospitalStore& s) { return s.getAllHopitalPersonnel(3, 1); };
void BM_EmptyRead(benchmark::State& state) { timeRead(state, personnel); }
void BM_EmptyRead_Raw(benchmark::State& state) { timeReadRaw(state, personnel); }

void BM_PatientsKeystroke(benchmark::State& state) { bench::timeKeystroke(state, *hospital().patients, "kabila 12"); }

void BM_ChambresOpened(benchmark::State& state) { bench::timeOpened(state, *hospital().chambres); }
void BM_ChambresOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *hospital().chambres); }

// The patient form's save: the check and the edit of its columns, on the 20,000-row table.
void BM_PatientEditSave(benchmark::State& state) {
    bench::Stall stall(state);
    hospital();
    const HospitalStore store;
    Patient p = store.getAllPatients(3, 1).at(kPatients / 2);
    Patient s;
    s.nom = p.nom;
    s.prenom = QStringLiteral("Jean");
    int i = 0;
    for (auto _ : stall.loop()) {
        s.telephone = QStringLiteral("08") + QString::number(i++);
        if (!hopital::enregistrerPatient(p, s, {1, 3}, store).empty()) state.SkipWithError("refused");
    }
}

BENCHMARK(BM_PatientsOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatientsOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatientsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatientsRead_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomsRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomsRead_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyRead_Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PatientsKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChambresOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChambresOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatientEditSave)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
