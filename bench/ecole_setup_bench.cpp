// The school's pupils and enrolments lists over a large branch: 5,000 pupils in 200 classes and
// 6,000 enrolments. Aims: "/ecole_eleves" read to first painted list under 200 ms and a search
// keystroke under 20 ms; "/ecole_inscriptions" opened under 300 ms and a keystroke under 30 ms.
// Build with -DCMAKE_BUILD_TYPE=Release; the data set is made once, before the first measure.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "screens/ecole/eleves_screen.h"
#include "screens/ecole/inscriptions_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/school_store.h"
#include "viewmodels/ecole_setup.h"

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

// Times opening and searching the pupils and enrolments lists over one shared data set. The first
// call to school() opens the session, fills the database and shows both screens, and the
// benchmarks then drive those same screens. Each list has an opening, a bare read to compare it
// with, and a keystroke measure. The rows derive from their loop index alone, so the searches meet
// the same names on each run.
constexpr int kPupils = 5000;
constexpr int kClasses = 200;
// More enrolments than pupils, so the pupil index wraps: pupils 2 to 1,001 have two enrolments,
// the others one.
constexpr int kEnrolments = 6000;
const char* const kNames[] = {"Kabila", "Tshala", "Mbuyi", "Ilunga", "Kasongo", "Mukendi", "Nsimba", "Lukusa"};
const char* const kFirst[] = {"Marie", "Jean", "Ruth", "Paul", "Grace", "David", "Esther", "Moise"};

struct School {
    School() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openSchoolSession(dir.path());
        // Must come before the screens, which are shown over the rows written here.
        fill(DatabaseService::instance().database());
        eleves = bench::shown(std::make_unique<ElevesScreen>());
        inscriptions = bench::shown(std::make_unique<InscriptionsScreen>());
    }

    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO school_years (id, libelle, is_active, company_id, is_synced) VALUES (1, '2024-2025', 1, 1, 1)");
        SQLite::Statement c(db, "INSERT INTO school_classes (id, sync_id, nom, school_year_id, succursale_id, company_id, "
                                "is_synced) VALUES (?, ?, ?, 1, 3, 1, 1)");
        for (int i = 1; i <= kClasses; ++i) {
            c.bind(1, i);
            c.bind(2, std::to_string(100 + i));
            // Row 1 gives "2e B1". Level and letter repeat, so the index at the end is what makes
            // the name unique; char() turns the sum, an int, back into a letter.
            c.bind(3, std::to_string(1 + i % 6) + "e " + char('A' + i % 26) + std::to_string(i));
            c.exec();
            c.reset();
        }
        SQLite::Statement s(db, "INSERT INTO students (id, sync_id, matricule, nom, prenom, classe_actuelle_id, "
                                "classe_actuelle_nom, succursale_id, company_id, is_synced, pending_action) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?, 3, 1, ?, ?)");
        for (int i = 1; i <= kPupils; ++i) {
            // One pupil in ten, 500 in all, stands for a local creation: no sync_id, no matricule,
            // and "create" pending. These columns have to change together, and NULL is bound
            // explicitly because reset() keeps the previous row's values.
            const bool synced = i % 10 != 0;
            s.bind(1, i);
            if (synced) s.bind(2, std::to_string(5000 + i));
            else s.bind(2);
            if (synced) s.bind(3, "EL-" + std::to_string(i));
            else s.bind(3);
            s.bind(4, std::string(kNames[i % 8]) + " " + std::to_string(i));
            // Dividing by 8 first moves the first name on once per round of surnames. With i % 8
            // alone each surname would have a single first name; this way there are 64 pairs.
            s.bind(5, kFirst[(i / 8) % 8]);
            s.bind(6, 1 + i % kClasses);
            s.bind(7, "Classe " + std::to_string(1 + i % kClasses));
            s.bind(8, synced ? 1 : 0);
            if (synced) s.bind(9);
            else s.bind(9, "create");
            s.exec();
            s.reset();
        }
        SQLite::Statement e(db, "INSERT INTO student_enrollments (numero_inscription, student_id, school_class_id, "
                                "school_year_id, date_inscription, statut, succursale_id, company_id, is_synced) "
                                "VALUES (?, ?, ?, 1, ?, ?, 3, 1, 1)");
        const char* const statuts[] = {"en_attente", "validee", "annulee", "transferee"};
        for (int i = 1; i <= kEnrolments; ++i) {
            e.bind(1, "INS-" + std::to_string(i));
            e.bind(2, 1 + i % kPupils);
            e.bind(3, 1 + i % kClasses);
            // Dates run from September 1, 2024 to February 27, 2025, then start again.
            e.bind(4, QDate(2024, 9, 1).addDays(i % 180).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
            // The four statuses take turns, 1,500 enrolments each.
            e.bind(5, statuts[i % 4]);
            e.exec();
            e.reset();
        }
        tx.commit();
    }

    QTemporaryDir dir;
    std::unique_ptr<ElevesScreen> eleves;
    std::unique_ptr<InscriptionsScreen> inscriptions;
};

School& school() {
    static School& s = bench::keepNew<School>();
    return s;
}

void BM_ElevesOpened(benchmark::State& state) { bench::timeOpened(state, *school().eleves); }
void BM_ElevesOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *school().eleves); }
// 140 pupils have names starting with "Kabila 4": 2 with two digits, 13 with three and 125 with
// four.
void BM_ElevesKeystroke(benchmark::State& state) { bench::timeKeystroke(state, *school().eleves, "kabila 4"); }
void BM_InscriptionsOpened(benchmark::State& state) { bench::timeOpened(state, *school().inscriptions); }
// The screen reads on a worker's connection: its anchor is the same read's statements here.
void BM_InscriptionsOpened_Raw(benchmark::State& state) {
    // Makes sure the database exists and is filled, as the lambda reads through a store and not
    // through the screen.
    school();
    bench::timeRaw(state, [] { ecole::chargerInscriptions({1, 3}, SchoolStore()); });
}
// 139 pupils have names starting with "Mbuyi 1". Fourteen of them are enrolled twice, which makes
// 153 enrolments.
void BM_InscriptionsKeystroke(benchmark::State& state) { bench::timeKeystroke(state, *school().inscriptions, "mbuyi 1"); }

BENCHMARK(BM_ElevesOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElevesOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElevesKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InscriptionsOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InscriptionsOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InscriptionsKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QApplication)
