#include "services/database/worker_read.h"

#include "core/sqlite_helpers.h"
#include "services/database/kept_readers.h"
#include "services/database/salon_store.h"
#include "store_fixture.h"
#include "support/kept_connections.h"
#include "support/run_task.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace kesoru;
using kesoru::test::OneWorker;
using kesoru::test::remakeAt;
using kesoru::test::renameOver;
using kesoru::test::runTask;
using kesoru::test::StoreTest;

namespace {

class WorkerReadTest : public StoreTest {
protected:
    void addServices(int n) { addServicesTo(service, n); }
    static void addServicesTo(DatabaseService& writer, int n) {
        std::vector<SalonServiceRealise> rows;
        for (int i = 0; i < n; ++i) {
            SalonServiceRealise s;
            s.syncId = QString::number(100 + i);
            s.numero = QStringLiteral("SRV-%1").arg(i);
            s.prix = 5000;
            s.devise = QStringLiteral("CDF");
            s.createdAt = DateTime::local(2025, 3, 7, 8).addSeconds(i * 60);
            rows.push_back(std::move(s));
        }
        SalonStore(writer).upsertSalonServicesRealises(rows, 3, 1);
    }
    int64_t servicesStored() { return countOf("salon_services_realises"); }
};

TEST_F(WorkerReadTest, TheRowsArriveOnTheAwaitingThreadReadOnAnother) {
    addServices(3);
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id readOn = here;
    const auto rows = runTask(readOnWorker<std::vector<SalonServiceRealise>>(
        service.path(), [&readOn](DatabaseService& db) {
            readOn = std::this_thread::get_id();
            return SalonStore(db).getAllSalonServicesRealises(3, 1);
        }));
    EXPECT_NE(readOn, here);
    EXPECT_EQ(std::this_thread::get_id(), here);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.front().numero, QStringLiteral("SRV-2")); // newest first, as the shared connection reads it
    EXPECT_EQ(rows.front().prix, 5000);
}

// A computation without the database takes the same threads: it runs on one of them, its captures
// are let go there, its result or its failure comes back here.
TEST_F(WorkerReadTest, AComputationRunsOnTheWorkerAndHandsBackItsResultOrItsFailure) {
    struct Held {
        std::thread::id* freedOn;
        ~Held() { *freedOn = std::this_thread::get_id(); }
    };
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id ranOn = here, freedOn = here;
    auto held = std::make_shared<Held>(Held{&freedOn});
    const QByteArray made = runTask(runOnWorker<QByteArray>([&ranOn, held = std::move(held)] {
        ranOn = std::this_thread::get_id();
        return QByteArray("%PDF");
    }));
    EXPECT_EQ(made, QByteArray("%PDF"));
    EXPECT_NE(ranOn, here);
    EXPECT_EQ(freedOn, ranOn);
    EXPECT_EQ(std::this_thread::get_id(), here);

    EXPECT_THROW(runTask(runOnWorker<int>([]() -> int { throw std::runtime_error("mise en page impossible"); })),
                 std::runtime_error);
}

TEST_F(WorkerReadTest, TheWorkerConnectionRefusesWritesAndTheFailureReachesTheAwaiter) {
    addServices(1);
    try {
        runTask(readOnWorker<int>(service.path(), [](DatabaseService& db) {
            return db.database().exec("DELETE FROM salon_services_realises");
        }));
        FAIL() << "a write went through the reader's connection";
    } catch (const SQLite::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), SQLITE_READONLY) << e.what();
    }
    EXPECT_EQ(servicesStored(), 1);
}

// The writer stays on this thread and commits while the worker holds its read open; the worker
// keeps the rows it began with.
TEST_F(WorkerReadTest, TheWriterCommitsWhileTheWorkerReads) {
    addServices(2);
    std::atomic<bool> reading = false, written = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!reading || written) return;
        addServices(5); // two kept, three new
        written = true;
    });
    poll.start();
    const auto counts = runTask(readOnWorker<std::pair<int64_t, int64_t>>(service.path(), [&](DatabaseService& db) {
        SQLite::Database& c = db.database();
        c.exec("BEGIN");
        const int64_t before = c.execAndGet("SELECT COUNT(*) FROM salon_services_realises").getInt64();
        reading = true;
        for (int i = 0; i < 5000 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t during = c.execAndGet("SELECT COUNT(*) FROM salon_services_realises").getInt64();
        c.exec("COMMIT");
        return std::pair(before, during);
    }));
    EXPECT_TRUE(written);
    EXPECT_EQ(counts.first, 2);
    EXPECT_EQ(counts.second, 2);
    EXPECT_EQ(servicesStored(), 5);
}

TEST_F(WorkerReadTest, AFileOfAnotherVersionIsNotRead) {
    const QString other = dir.filePath(QStringLiteral("other.db"));
    {
        SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA user_version = 12");
    }
    try {
        runTask(readOnWorker<int>(other, [](DatabaseService& db) { return int(db.database().getHandle() != nullptr); }));
        FAIL() << "a file of version 12 was read";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("version 12"), std::string::npos) << e.what();
    }
    // Nor is a file made: a reader never creates one.
    const QString none = dir.filePath(QStringLiteral("none.db"));
    EXPECT_THROW(runTask(readOnWorker<int>(none, [](DatabaseService& db) { return int(db.database().getHandle() != nullptr); })),
                 SQLite::Exception);
    EXPECT_FALSE(QFile::exists(none));
}

// A coroutine whose frame the test destroys while it awaits: what a screen's work becomes when
// the screen goes in the middle of a read.
struct Droppable {
    struct promise_type {
        Droppable get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

struct Gate {
    std::atomic<bool> release = false;
    std::atomic<bool> made = false;
    std::weak_ptr<int> result; // written before `made`
};

Droppable awaitGated(QString path, Gate* gate, bool* resumed) {
    const std::shared_ptr<int> got = co_await WorkerRead<std::shared_ptr<int>>(std::move(path), [gate](DatabaseService& db) {
        (void)SalonStore(db).getAllSalonServicesRealises(3, 1);
        while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto out = std::make_shared<int>(7);
        gate->result = out;
        gate->made = true;
        return out;
    });
    *resumed = got != nullptr;
}

// The awaiting frame is destroyed while the worker reads: the worker ends into its own state, the
// coroutine is never resumed, and the result is freed, not leaked.
TEST_F(WorkerReadTest, AnAwaiterDestroyedDuringTheReadIsNeitherWrittenNorResumed) {
    addServices(50);
    for (int round = 0; round < 20; ++round) {
        Gate gate;
        bool resumed = false;
        Droppable d = awaitGated(service.path(), &gate, &resumed);
        ASSERT_FALSE(d.handle.done());
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(2)); // now and then mid-read
        d.handle.destroy();
        gate.release = true;
        QElapsedTimer clock;
        clock.start();
        // Until the worker made its result and let it go, then a while for its hand-back.
        while (!(gate.made && gate.result.expired()) && clock.elapsed() < 5000) QCoreApplication::processEvents();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(gate.made);
        EXPECT_TRUE(gate.result.expired());
        EXPECT_FALSE(resumed);
    }
    // The pool is free again: a read after them ends as usual.
    const auto rows = runTask(readOnWorker<std::vector<SalonServiceRealise>>(
        service.path(), [](DatabaseService& db) { return SalonStore(db).getAllSalonServicesRealises(3, 1); }));
    EXPECT_EQ(rows.size(), 50u);
}

// ---- kept readers ---------------------------------------------------------------------------

struct Seen {
    sqlite3* connection = nullptr;
    int64_t rows = 0;
};

Seen seenAt(const QString& path, const std::string& table) {
    return runTask(readOnWorker<Seen>(path, [table](DatabaseService& db) {
        return Seen{db.database().getHandle(), db.database().execAndGet("SELECT COUNT(*) FROM " + table).getInt64()};
    }));
}

struct LeftBehind {
    const char* name;
    std::function<void(DatabaseService&)> read;
};

class KeptReaderTest : public WorkerReadTest, public ::testing::WithParamInterface<LeftBehind> {};

// The same connection serves the next read, and that read sees what the writer committed in
// between, whatever the read before left behind.
TEST_P(KeptReaderTest, TheNextReadSeesTheWritersCommits) {
    OneWorker one;
    addServices(2);
    const Seen first = seenAt(service.path(), "salon_services_realises");
    EXPECT_EQ(first.rows, 2);

    try {
        runTask(readOnWorker<int>(service.path(), [read = GetParam().read](DatabaseService& db) {
            read(db);
            return 0;
        }));
    } catch (const std::exception&) {
    }
    addServices(6);
    const Seen after = seenAt(service.path(), "salon_services_realises");
    EXPECT_EQ(after.rows, 6);
    EXPECT_EQ(after.connection, first.connection) << "the reader was not kept";
    EXPECT_EQ(keptReadersOpen(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, KeptReaderTest,
    ::testing::Values(
        LeftBehind{"Nothing", [](DatabaseService& db) { db.database().execAndGet("SELECT COUNT(*) FROM salon_services_realises"); }},
        LeftBehind{"AnOpenTransaction",
                   [](DatabaseService& db) {
                       db.database().exec("BEGIN");
                       db.database().execAndGet("SELECT COUNT(*) FROM salon_services_realises");
                   }},
        LeftBehind{"AFailureInsideATransaction",
                   [](DatabaseService& db) {
                       db.database().exec("BEGIN");
                       db.database().execAndGet("SELECT COUNT(*) FROM salon_services_realises");
                       throw std::runtime_error("lecture interrompue");
                   }},
        LeftBehind{"AStatementOfTheCacheStoppedHalfway",
                   [](DatabaseService& db) {
                       auto stmt = db.statements().take("SELECT numero FROM salon_services_realises");
                       stmt->step();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A database deleted with its writer and made again at the same path is read anew, and so is
// another file put at a path whose writer never closed here.
TEST_F(WorkerReadTest, AFileReplacedAtItsPathIsReadAnew) {
    OneWorker one;
    const QString path = dir.filePath(QStringLiteral("replaced.db"));
    const auto withServices = [](int services) {
        return [services](const QString& at) {
            DatabaseService writer(at);
            addServicesTo(writer, services);
        };
    };

    {
        DatabaseService writer(path);
        addServicesTo(writer, 3);
        EXPECT_EQ(seenAt(path, "salon_services_realises").rows, 3);
    }
    EXPECT_EQ(keptReadersOpen(), 0) << "the writer closed without its readers";
    remakeAt(path, withServices(1));
    EXPECT_EQ(seenAt(path, "salon_services_realises").rows, 1);

    // Put in place by a rename: no writer of the path closes, the file itself is another.
    renameOver(path, dir.filePath(QStringLiteral("other.db")), withServices(4));
    EXPECT_EQ(seenAt(path, "salon_services_realises").rows, 4);

    // Gone: the read fails as an opening does, and nothing is kept of it.
    remakeAt(path, [](const QString&) {});
    EXPECT_THROW(seenAt(path, "salon_services_realises"), SQLite::Exception);
    EXPECT_FALSE(QFile::exists(path));
}

// The readers close before their writer, which so stays the file's last connection and folds its
// log back into the file: the file alone, copied as a backup is, holds every row.
TEST_F(WorkerReadTest, AWriterClosingAfterWorkerReadsLeavesItsFileWhole) {
    const QString path = dir.filePath(QStringLiteral("whole.db"));
    {
        DatabaseService writer(path);
        addServicesTo(writer, 3);
        EXPECT_EQ(seenAt(path, "salon_services_realises").rows, 3);
    }
    EXPECT_FALSE(QFile::exists(path + QLatin1String("-wal")));
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    ASSERT_TRUE(QFile::copy(path, copy));
    SQLite::Database alone(copy.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(alone.execAndGet("SELECT COUNT(*) FROM salon_services_realises").getInt64(), 3);
}

} // namespace
