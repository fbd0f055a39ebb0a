#include "services/database/worker_write.h"

#include "services/database/kept_readers.h"

#include "store_fixture.h"
#include "core/sqlite_helpers.h"
#include "support/kept_connections.h"
#include "support/run_task.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kesoru;
using namespace std::chrono_literals;
using kesoru::test::OneWorker;
using kesoru::test::remakeAt;
using kesoru::test::renameOver;
using kesoru::test::runTask;
using kesoru::test::StoreTest;

namespace {

class WorkerWriteTest : public StoreTest {
protected:
    int64_t categories() { return countOf("categories"); }
    static void addCategory(SQLite::Database& db, const std::string& name) {
        db.exec("INSERT INTO categories (name, company_id, is_synced) VALUES ('" + name + "', 1, 0)");
    }
    std::vector<Json> names() { return sqlite::query(service.database(), "SELECT name FROM categories ORDER BY id"); }
};

// A write of this thread made while the worker's transaction is open waits for it on the file's
// lock, then lands after it: both writes stay, none fails.
TEST_F(WorkerWriteTest, ThisThreadsWriteWaitsForTheWorkersTransactionThenLands) {
    std::atomic<bool> open = false, writing = false;
    qint64 waitedMs = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!open || writing) return;
        writing = true;
        QElapsedTimer waited;
        waited.start();
        addCategory(service.database(), "ici");
        waitedMs = waited.elapsed();
    });
    poll.start();
    const std::thread::id here = std::this_thread::get_id();
    const std::thread::id wroteOn = runTask(writeOnWorker<std::thread::id>(service.path(), [&](DatabaseService& db) {
        db.runInTransaction([&] {
            addCategory(db.database(), "worker");
            open = true;
            for (int i = 0; i < 2000 && !writing; ++i) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(30ms); // held while this thread's write waits
        });
        return std::this_thread::get_id();
    }));
    EXPECT_NE(wroteOn, here);
    ASSERT_TRUE(writing);
    EXPECT_GE(waitedMs, 20);
    EXPECT_EQ(categories(), 2);
    EXPECT_EQ(sqlite::query(service.database(), "SELECT name FROM categories ORDER BY id"),
              (std::vector<Json>{{{"name", "worker"}}, {{"name", "ici"}}}));
}

// A job that fails leaves nothing of its transaction, and its failure reaches the awaiter.
TEST_F(WorkerWriteTest, AFailedJobWritesNothingAndItsFailureReachesTheAwaiter) {
    EXPECT_THROW(runTask(writeOnWorker<int>(service.path(), [](DatabaseService& db) -> int {
                     return db.runInTransaction([&]() -> int {
                         addCategory(db.database(), "perdue");
                         throw std::runtime_error("disque plein");
                     });
                 })),
                 std::runtime_error);
    EXPECT_EQ(categories(), 0);
}

// A merge writes in many short jobs: each job's writer closing must not close the workers' kept
// readers of the file, which the next screen read would open again with an empty page cache.
TEST_F(WorkerWriteTest, AJobsWriterLeavesTheKeptReadersOpen) {
    const auto readCategories = [this] {
        return runTask(readOnWorker<int64_t>(service.path(), [](DatabaseService& db) {
            return db.database().execAndGet("SELECT COUNT(*) FROM categories").getInt64();
        }));
    };
    service.database(); // the file made, as a reader cannot
    EXPECT_EQ(readCategories(), 0);
    const int kept = keptReadersOpen();
    ASSERT_GE(kept, 1);
    runTask(writeOnWorker<int>(service.path(), [](DatabaseService& db) {
        addCategory(db.database(), "worker");
        return 0;
    }));
    EXPECT_EQ(keptReadersOpen(), kept);
    EXPECT_EQ(readCategories(), 1) << "a kept reader sees the job's commit";
}

// ---- kept writers -----------------------------------------------------------------------

struct Written {
    sqlite3* connection = nullptr;
    int64_t rows = 0;
};

// A job adding category `name` to the file at `path`: the connection it wrote through, and the
// categories the file then holds.
Written writeAt(const QString& path, const std::string& name) {
    return runTask(writeOnWorker<Written>(path, [name](DatabaseService& db) {
        db.database().exec("INSERT INTO categories (name, company_id, is_synced) VALUES ('" + name + "', 1, 0)");
        return Written{db.database().getHandle(), db.database().execAndGet("SELECT COUNT(*) FROM categories").getInt64()};
    }));
}

struct LeftByAJob {
    const char* name;
    std::function<void(DatabaseService&)> write;
    std::vector<std::string> stored; // the categories once this thread and the next job wrote
};

class KeptWriterTest : public WorkerWriteTest, public ::testing::WithParamInterface<LeftByAJob> {};

// The next job writes through the same connection, whatever the job before left: nothing it left
// uncommitted is kept, and no lock it took holds this thread's write (which would fail once the
// busy timeout ran out).
TEST_P(KeptWriterTest, TheNextJobWritesThroughItFromWhatTheLastCommitted) {
    OneWorker one;
    service.database();
    const Written first = writeAt(service.path(), "avant");
    try {
        runTask(writeOnWorker<int>(service.path(), [write = GetParam().write](DatabaseService& db) {
            write(db);
            return 0;
        }));
    } catch (const std::exception&) {
    }
    QElapsedTimer waited;
    waited.start();
    addCategory(service.database(), "ici");
    EXPECT_LT(waited.elapsed(), 1000) << "this thread's write waited on a lock the job left";
    const Written after = writeAt(service.path(), "après");
    EXPECT_EQ(after.connection, first.connection) << "the writer was not kept";
    EXPECT_EQ(keptWritersOpen(), 1);
    std::vector<Json> expected;
    for (const std::string& name : GetParam().stored) expected.push_back({{"name", name}});
    EXPECT_EQ(names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, KeptWriterTest,
    ::testing::Values(
        LeftByAJob{"ACommit",
                   [](DatabaseService& db) { db.database().exec("INSERT INTO categories (name, company_id) VALUES ('gardée', 1)"); },
                   {"avant", "gardée", "ici", "après"}},
        LeftByAJob{"AnOpenTransaction",
                   [](DatabaseService& db) {
                       db.database().exec("BEGIN IMMEDIATE");
                       db.database().exec("INSERT INTO categories (name, company_id) VALUES ('laissée', 1)");
                   },
                   {"avant", "ici", "après"}},
        LeftByAJob{"AFailureInsideATransaction",
                   [](DatabaseService& db) {
                       db.database().exec("BEGIN IMMEDIATE");
                       db.database().exec("INSERT INTO categories (name, company_id) VALUES ('perdue', 1)");
                       throw std::runtime_error("disque plein");
                   },
                   {"avant", "ici", "après"}},
        LeftByAJob{"AStatementOfTheCacheStoppedHalfway",
                   [](DatabaseService& db) {
                       auto stmt = db.statements().take("SELECT name FROM categories");
                       stmt->step();
                   },
                   {"avant", "ici", "après"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's own writer closing closes the kept writers of its file: it stays the file's last
// connection, which folds the log back into the file. Another file at the path, made again or
// put in place by a rename, is written anew, never through a connection to the one before.
TEST_F(WorkerWriteTest, AFileClosedOrReplacedAtItsPathIsWrittenAnew) {
    OneWorker one;
    const QString path = dir.filePath(QStringLiteral("replaced.db"));
    const auto withCategories = [](int categories) {
        return [categories](const QString& at) {
            DatabaseService writer(at);
            for (int i = 0; i < categories; ++i) addCategory(writer.database(), "c" + std::to_string(i));
        };
    };

    {
        DatabaseService writer(path);
        writer.database();
        EXPECT_EQ(writeAt(path, "worker").rows, 1);
        EXPECT_EQ(keptWritersOpen(), 1);
    }
    EXPECT_EQ(keptWritersOpen(), 0) << "the file's writer closed without the kept writers";
    EXPECT_FALSE(QFile::exists(path + QLatin1String("-wal")));
    remakeAt(path, withCategories(2));
    EXPECT_EQ(writeAt(path, "neuf").rows, 3);

    // Put in place while the worker keeps its writer.
    renameOver(path, dir.filePath(QStringLiteral("other.db")), withCategories(5));
    EXPECT_EQ(writeAt(path, "renommé").rows, 6);
    EXPECT_EQ(keptWritersOpen(), 1);
    {
        DatabaseService writer(path);
        EXPECT_EQ(writer.database().execAndGet("SELECT COUNT(*) FROM categories").getInt64(), 6);
    }
    EXPECT_EQ(keptWritersOpen(), 0);
}

// A thread's kept writer closes with the thread (the pool lets an idle thread go after a while).
TEST_F(WorkerWriteTest, AThreadsKeptWriterClosesWithTheThread) {
    service.database();
    const int before = keptWritersOpen();
    int keptOnTheThread = 0;
    std::thread([&, path = service.path()] {
        {
            const KeptWriter writer(path);
            addCategory((*writer).database(), "fil");
        }
        keptOnTheThread = keptWritersOpen();
    }).join();
    EXPECT_EQ(keptOnTheThread, before + 1);
    EXPECT_EQ(keptWritersOpen(), before);
    EXPECT_EQ(categories(), 1);
}

} // namespace
