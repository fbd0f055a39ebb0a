// The school fetches and push look-ups at scale: N server pupils (half already local by server id)
// merged into a file holding N pupils; N assignments likewise; the enrolment push's look-ups for N
// rows (the lists read once, then one body per row), without the network; the whole pupils fetch
// from the local fake server (reply bytes, reading, merge), its time and its peak memory.
#include "fake_server_session.h"
#include "support/run_task.h"
#include "core/json.h"
#include "services/database/database_service.h"
#include "services/database/school_store.h"
#include "services/database/transaction.h"
#include "services/sync/fetched_list.h"
#include "services/sync/reconciler.h"
#include "services/sync/server_call.h"
#include "services/sync/sectors/school_fees_sync.h"
#include "services/sync/sectors/school_pupils_sync.h"
#include "services/database/worker_read.h"
#include "core/http.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>
#include <optional>
#include <string>

using namespace kesoru;

namespace {

constexpr int64_t kBranch = 3;

// N pupils of branch 3 (every other one known to the server as 1000000 + i), a class and a fee.
void fillSchool(SQLite::Database& db, int n) {
    runInTransaction(db, [&] {
        db.exec("INSERT INTO school_classes (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('6e A', 3, 1, '31', 1)");
        db.exec("INSERT INTO school_fees (nom, montant, company_id, sync_id, is_synced) VALUES ('Minerval', 150000, 1, '51', 1)");
        SQLite::Statement pupil(db, "INSERT INTO students (nom, succursale_id, company_id, sync_id, is_synced) "
                                    "VALUES (?, 3, 1, ?, ?)");
        for (int i = 0; i < n; ++i) {
            const bool synced = i % 2 == 0;
            pupil.bind(1, "Élève local " + std::to_string(i));
            if (synced) pupil.bind(2, std::to_string(1000000 + i));
            else pupil.bind(2);
            pupil.bind(3, synced ? 1 : 0);
            pupil.exec();
            pupil.reset();
        }
    });
}

Json pupilsReply(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", i % 2 == 0 ? 1000000 + i : 3000000 + i},
                        {"nom", "Élève " + std::to_string(i)},
                        {"postnom", "Kabila"},
                        {"sexe", "F"},
                        {"date_naissance", "2014-05-01"},
                        {"matricule", "EL-" + std::to_string(i)},
                        {"classe_actuelle_id", 31},
                        {"classe_actuelle_nom", "6e A"},
                        {"status", "actif"},
                        {"succursale_id", kBranch},
                        {"company_id", 1}});
    return list;
}

// Half of the assignments already local by server id, each of a pupil the server knows.
void fillDues(SQLite::Database& db, int n) {
    fillSchool(db, 2 * n);
    runInTransaction(db, [&] {
        SQLite::Statement due(db, "INSERT INTO student_fee_dues (student_id, school_fee_id, montant_du, company_id, "
                                  "sync_id, is_synced) VALUES (?, 1, 150000, 1, ?, 1)");
        for (int i = 0; i < n; i += 2) {
            due.bind(1, int64_t(2 * i + 1));
            due.bind(2, std::to_string(5000000 + i));
            due.exec();
            due.reset();
        }
    });
}

Json duesReply(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 5000000 + i}, {"student_id", 1000000 + 2 * i}, {"school_fee_id", 51},
                        {"montant_du", "150000.00"}, {"montant_paye", 40000}, {"devise", "CDF"}, {"classe_id", 31}});
    return list;
}

int64_t countOf(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

void BM_MergePupilsFetch(benchmark::State& state) {
    const int n = int(state.range(0));
    const sync::FetchArgs args{QString(), 1, kBranch};
    // Added: beyond the n local pupils; updated: local pupils that took a server name.
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillSchool(db, n); }, pupilsReply(n),
        [&](const Json& reply) { sync::SchoolPupilsSync::mergeStudents(reply, args); }, {n / 2, n / 2},
        [n](SQLite::Database& db) {
            return std::pair<int, int>(int(countOf(db, "SELECT COUNT(*) FROM students") - n),
                                       int(countOf(db, "SELECT COUNT(*) FROM students WHERE id <= " + std::to_string(n) +
                                                           " AND nom NOT LIKE 'Élève local%'")));
        });
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergePupilsFetch)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The process's resident memory, VmRSS or its high-water mark VmHWM, in bytes (0 when unreadable).
int64_t residentBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').front().toLongLong() * 1024;
    return 0;
}

// The fetch as the sync runs it: the reply read from the server, then merged. Its peak is the
// resident high-water mark above what was resident before (the fake server's copy of the reply
// is already there): freed memory is handed back first, then the mark is reset.
void BM_FetchPupilsFromServer(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json reply{{"success", true}, {"data", pupilsReply(n)}};
    for (auto _ : state) {
        state.PauseTiming();
        int64_t peak = 0;
        bench::againstFakeServer(
            QStringLiteral("ecole"),
            [&](test::FakeServer& server) { server.reply(QStringLiteral("GET"), QStringLiteral("students.php"), test::FakeReply::json(reply)); },
            [&] {
                SQLite::Database& db = DatabaseService::instance().database();
                fillSchool(db, n);
                malloc_trim(0);
                QFile refs(QStringLiteral("/proc/self/clear_refs"));
                if (refs.open(QIODevice::WriteOnly)) refs.write("5");
                refs.close();
                const int64_t before = residentBytes("VmRSS:");
                state.ResumeTiming();
                test::runTask(sync::SchoolPupilsSync::_fetchStudentsFromServer({QStringLiteral("tok"), 1, kBranch}),
                              std::chrono::minutes(2));
                state.PauseTiming();
                peak = residentBytes("VmHWM:") - before;
                if (countOf(db, "SELECT COUNT(*) FROM students") != n + n / 2) state.SkipWithError("unexpected pupils count");
            });
        state.counters["peak_MB"] = double(peak) / (1024.0 * 1024.0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FetchPupilsFromServer)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The memory a phase took at its peak above what was resident as it began (freed memory handed
// back first), and its time.
class Phase {
public:
    Phase() {
        malloc_trim(0);
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly)) refs.write("5");
        refs.close();
        _before = residentBytes("VmRSS:");
        _start = std::chrono::steady_clock::now();
    }
    void end(benchmark::State& state, const std::string& name) const {
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - _start).count();
        state.counters[name + "_ms"] = ms;
        state.counters[name + "_MB"] = double(residentBytes("VmHWM:") - _before) / (1024.0 * 1024.0);
    }

private:
    int64_t _before = 0;
    std::chrono::steady_clock::time_point _start;
};

// The same fetch cut into its phases, each timed with its own peak: the reply's bytes over HTTP;
// their reading into the list the merge takes; the stored rows the merge starts from, as it reads
// them; the records the items are read into (made and dropped, the merge's own reading); the merge
// of the list (which reads the stored rows and the records again, and writes).
void BM_FetchPupilsPhases(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json reply{{"success", true}, {"data", pupilsReply(n)}};
    for (auto _ : state) {
        bench::againstFakeServer(
            QStringLiteral("ecole"),
            [&](test::FakeServer& server) { server.reply(QStringLiteral("GET"), QStringLiteral("students.php"), test::FakeReply::json(reply)); },
            [&] {
                SQLite::Database& db = DatabaseService::instance().database();
                // The raw anchor: the n stored pupils written by one bare statement.
                {
                    Phase anchor;
                    fillSchool(db, n);
                    anchor.end(state, "anchor");
                }
                const sync::FetchArgs args{QStringLiteral("tok"), 1, kBranch};
                sync::Call call;
                call.endpoint = QStringLiteral("students.php");
                call.tokenValue = args.token;
                call.addQuery(QStringLiteral("succursale_id"), QString::number(kBranch));
                std::optional<sync::FetchedList> list;
                {
                    Phase http;
                    http::Response response = test::runTask(sync::sendForBytes(call), std::chrono::minutes(2));
                    http.end(state, "http");
                    Phase read;
                    list = sync::FetchedList::read(response, "data");
                    response = http::Response();
                    read.end(state, "read");
                }
                {
                    Phase local;
                    const auto rows = SchoolStore(DatabaseService::instance()).getStudentRefs(kBranch, 1);
                    benchmark::DoNotOptimize(rows.data());
                    local.end(state, "local");
                }
                {
                    Phase records;
                    for (size_t i = 0; i < list->size(); ++i) {
                        const Json item = (*list)[i];
                        Student s = Student::fromJson(item, 1, QStringLiteral("6e A"));
                        benchmark::DoNotOptimize(s.nom);
                    }
                    records.end(state, "records");
                }
                Phase merge;
                sync::SchoolPupilsSync::mergeStudentList(*list, args);
                merge.end(state, "merge");
                if (countOf(db, "SELECT COUNT(*) FROM students") != n + n / 2) state.SkipWithError("unexpected pupils count");
            });
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FetchPupilsPhases)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MergeFeeDuesFetch(benchmark::State& state) {
    const int n = int(state.range(0));
    const sync::FetchArgs args{QString(), 1, kBranch};
    // The file holds n / 2 assignments, each updated to the server's paid amount.
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillDues(db, n); }, duesReply(n),
        [&](const Json& reply) { sync::SchoolFeesSync::mergeFeeDues(reply, args); }, {n / 2, n / 2},
        [n](SQLite::Database& db) {
            return std::pair<int, int>(int(countOf(db, "SELECT COUNT(*) FROM student_fee_dues") - n / 2),
                                       int(countOf(db, "SELECT COUNT(*) FROM student_fee_dues WHERE id <= " +
                                                           std::to_string(n / 2) + " AND montant_paye = 40000")));
        });
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeFeeDuesFetch)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EnrollmentPushLookups(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    fillSchool(service.database(), n);
    std::vector<StudentEnrollment> rows;
    for (int i = 0; i < n; ++i) {
        StudentEnrollment e;
        e.id = i + 1;
        e.studentId = i + 1;
        e.schoolClassId = 1;
        e.dateInscription = QStringLiteral("2024-09-02");
        rows.push_back(e);
    }
    for (auto _ : state) {
        const auto refs = sync::SchoolPupilsSync::EnrollmentRefs::load(kBranch, 1);
        int bodies = 0;
        for (const StudentEnrollment& e : rows) bodies += sync::SchoolPupilsSync::enrollmentCreateBody(e, refs) ? 1 : 0;
        if (bodies != (n + 1) / 2) state.SkipWithError("unexpected bodies");
        benchmark::DoNotOptimize(bodies);
    }
    DatabaseService::resetInstance();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnrollmentPushLookups)->Arg(5000)->Unit(benchmark::kMillisecond);


// 100 queued receipts whose "pay" got no answer, each among the 10,000 receipts the history lists
// (one of them its own): the run's look-up and the queue's clearing.
void BM_ReconcileHundredReceiptsAmongTenThousand(benchmark::State& state) {
    Json records = Json::array();
    for (int j = 0; j < 10000; ++j)
        records.push_back({{"id", "REC-" + std::to_string(j)}, {"numero_recu", "REC-" + std::to_string(j)},
                           {"student_id", 1000000 + 2 * (j % 5000)}, {"montant", j < 5000 ? 50000 : 20000},
                           {"date_paiement", "2025-03-07 10:00:05"}});
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
        SQLite::Database& db = service.database();
        fillSchool(db, 10000);
        runInTransaction(db, [&] {
            SQLite::Statement queued(db, "INSERT INTO pending_school_payments (local_batch_id, student_id, school_fee_id, "
                                         "montant, succursale_id, company_id) VALUES (?, ?, 1, 50000, 3, 1)");
            for (int i = 0; i < 10000; i += 100) {
                queued.bind(1, "B-" + std::to_string(i));
                queued.bind(2, int64_t(i + 1));
                queued.exec();
                queued.reset();
            }
        });
        db.exec("UPDATE sync_row_keys SET outcome_unknown = 1, first_attempt_at = '2025-03-07T10:00:00.000' "
                "WHERE table_name = 'pending_school_payments'");
        state.ResumeTiming();

        sync::reconcileFetched(sync::SchoolFeesSync::receiptReconciler(), records, 1);

        state.PauseTiming();
        if (countOf(db, "SELECT COUNT(*) FROM pending_school_payments") != 0) state.SkipWithError("a receipt was not matched");
        DatabaseService::resetInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReconcileHundredReceiptsAmongTenThousand)->Iterations(3)->Unit(benchmark::kMillisecond);

// One reply of N pupils fetched and read whole (the list of a family read by its tree), as the
// window's thread waits on it: stall_ms is the longest the window could not move.
void BM_PupilsReplyRead(benchmark::State& state) {
    const int n = int(state.range(0));
    const Json reply{{"success", true}, {"data", pupilsReply(n)}};
    bench::againstFakeServer(
        QStringLiteral("ecole"),
        [&](test::FakeServer& server) { server.reply(QStringLiteral("GET"), QStringLiteral("students.php"), test::FakeReply::json(reply)); },
        [&] {
            bench::Stall stall(state);
            for (auto _ : stall.loop()) {
                const http::Response r =
                    test::runTask(http::get(http::endpointUrl(QStringLiteral("students.php"))), std::chrono::minutes(1));
                if (!r.isJsonObject() || (*r.json)["data"].size() != size_t(n)) state.SkipWithError("reply not read");
            }
        });
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PupilsReplyRead)->Arg(10000)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same list read on the worker again and again, as a screen reads it at each opening; the raw
// anchor reads its rows by a bare statement on a connection kept open.
void BM_PupilsReadOnWorker(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    fillSchool(service.database(), n);
    const QString path = service.path();
    bench::Stall stall(state);
    for (auto _ : stall.loop()) {
        const auto rows = test::runTask(readOnWorker<std::vector<Student>>(
            path, [](DatabaseService& db) { return SchoolStore(db).getAllStudents(kBranch, 1); }));
        if (rows.size() != size_t(n)) state.SkipWithError("pupils lost");
    }
    DatabaseService::resetInstance();
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PupilsReadOnWorker)->Arg(5000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_PupilsReadOnWorker_Raw(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir dir;
    DatabaseService& service = DatabaseService::install(DatabaseService::inFolder(dir.path()));
    fillSchool(service.database(), n);
    SQLite::Database& db = service.database();
    for (auto _ : state) {
        SQLite::Statement rows(db, "SELECT * FROM students WHERE succursale_id = 3 AND company_id = 1");
        int count = 0;
        while (rows.executeStep()) {
            for (int c = 0; c < rows.getColumnCount(); ++c) benchmark::DoNotOptimize(rows.getColumn(c).getText());
            ++count;
        }
        if (count != n) state.SkipWithError("pupils lost");
    }
    DatabaseService::resetInstance();
}
BENCHMARK(BM_PupilsReadOnWorker_Raw)->Arg(5000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
