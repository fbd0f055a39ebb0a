#include "services/database/worker_write.h"

#include "services/database/kept_readers.h"

#include "store_fixture.h"
#include "core/sqlite_helpers.h"
#include "support/run_task.h"

#include <SQLiteCpp/Database.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace kesoru;
using namespace std::chrono_literals;
using kesoru::test::runTask;
using kesoru::test::StoreTest;

namespace {

class WorkerWriteTest : public StoreTest {
protected:
    int64_t categories() { return countOf("categories"); }
    static void addCategory(SQLite::Database& db, const std::string& name) {
        db.exec("INSERT INTO categories (name, company_id, is_synced) VALUES ('" + name + "', 1, 0)");
    }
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

} // namespace
