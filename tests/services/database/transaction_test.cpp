/*
 * Checks which writes survive when runInTransaction calls succeed, fail or nest on one SQLite
 * connection. The nesting cases are data: each holds a body that receives a function to open a
 * level and one to insert a value, along with the values that should remain and whether the
 * failure reaches the caller. One parameterized test runs every body and then confirms that no
 * transaction is left open. The remaining tests cover the returned value, a transaction started by
 * the caller, and the same guarantee through DatabaseService.
 */
#include "services/database/transaction.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <sqlite3.h>

using namespace kesoru;

namespace {

// A type of its own lets the tests catch only the failure they raise. SQLite errors share the
// std::runtime_error base, so catching that instead would hide a real database error.
struct Failure : std::runtime_error {
    Failure() : std::runtime_error("failure") {}
};

class TransactionTest : public ::testing::Test {
protected:
    TransactionTest()
        : _db(QDir(_dir.path()).filePath(QStringLiteral("t.db")).toStdString(),
              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
        _db.exec("CREATE TABLE t (v INTEGER)");
    }

    void insert(int v) { sqlite::exec(_db, "INSERT INTO t (v) VALUES (?)", {v}); }
    // Sorted by value, so expected lists are written in ascending order whatever the insertion
    // order was.
    std::vector<int> values() {
        std::vector<int> out;
        for (const Json& r : sqlite::query(_db, "SELECT v FROM t ORDER BY v")) out.push_back(r["v"].get<int>());
        return out;
    }
    // SQLite switches autocommit off while a transaction is open, including one started by an
    // outermost savepoint, so zero means that something is still pending.
    bool inTransaction() { return sqlite3_get_autocommit(_db.getHandle()) == 0; }

    // Must stay declared before the connection: the path is needed to open the database, and
    // reverse destruction closes the file before the directory is removed.
    QTemporaryDir _dir;
    SQLite::Database _db;
};

struct NestingCase {
    // Also becomes the suffix of the generated test name, so it must be unique and contain only
    // letters and digits.
    const char* name;
    // `run` is runInTransaction on the fixture's connection, `add` inserts a value.
    std::function<void(const std::function<void(const std::function<void()>&)>& run,
                       const std::function<void(int)>& add)>
        body;
    std::vector<int> kept;
    bool escapes; // the failure reaches the caller
};

// gtest finds this through the argument's namespace; without it, a failing case would be printed
// as raw bytes.
void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }

class NestingTest : public TransactionTest, public ::testing::WithParamInterface<NestingCase> {};

} // namespace

TEST_P(NestingTest, KeepsExactlyTheWritesOfTheLevelsThatSucceeded) {
    const NestingCase& c = GetParam();
    // Every level uses the same connection, so a run inside a run starts while the outer
    // transaction is already open.
    const auto run = [this](const std::function<void()>& work) { runInTransaction(_db, work); };
    const auto add = [this](int v) { insert(v); };
    bool escaped = false;
    try {
        c.body(run, add);
    } catch (const Failure&) {
        escaped = true;
    }
    EXPECT_EQ(escaped, c.escapes);
    EXPECT_EQ(values(), c.kept);
    // Must hold after a failure as well, or the next outermost call on this connection would start
    // inside a leftover transaction.
    EXPECT_FALSE(inTransaction());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestingTest,
    ::testing::Values(
        NestingCase{"Commits", [](const auto& run, const auto& add) { run([&] { add(1); add(2); }); }, {1, 2},
                    false},
        NestingCase{"FailureRollsBack",
                    [](const auto& run, const auto& add) {
                        run([&] {
                            add(1);
                            throw Failure();
                        });
                    },
                    {}, true},
        NestingCase{"CaughtInnerFailureUndoesOnlyTheInnerWrites",
                    [](const auto& run, const auto& add) {
                        // Value 2 is undone with the inner level, yet the outer one stays usable:
                        // 3 is still written and {1, 3} is committed.
                        run([&] {
                            add(1);
                            try {
                                run([&] {
                                    add(2);
                                    throw Failure();
                                });
                            } catch (const Failure&) {
                            }
                            add(3);
                        });
                    },
                    {1, 3}, false},
        NestingCase{"OuterFailureUndoesACommittedInnerLevel",
                    [](const auto& run, const auto& add) {
                        // The inner level finishes normally, but its write is final only once the
                        // outermost level commits, so 2 is lost together with 1.
                        run([&] {
                            add(1);
                            run([&] { add(2); });
                            throw Failure();
                        });
                    },
                    {}, true},
        NestingCase{"UncaughtInnerFailureUndoesEveryLevel",
                    [](const auto& run, const auto& add) {
                        // The exception passes through all three levels uncaught, and each one
                        // undoes its part, so nothing remains.
                        run([&] {
                            add(1);
                            run([&] {
                                add(2);
                                run([&] {
                                    add(3);
                                    throw Failure();
                                });
                            });
                        });
                    },
                    {}, true},
        NestingCase{"ThreeLevelsWithTheDeepestCaught",
                    [](const auto& run, const auto& add) {
                        // The second level catches the failure of the third and then ends
                        // normally. Only 3 is undone, and {1, 2} is kept.
                        run([&] {
                            add(1);
                            run([&] {
                                add(2);
                                try {
                                    run([&] {
                                        add(3);
                                        throw Failure();
                                    });
                                } catch (const Failure&) {
                                }
                            });
                        });
                    },
                    {1, 2}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, ReturnsTheResultOfTheWork) {
    // The first row of a new table gets rowid 1. The id is read inside the work and has to pass
    // through runInTransaction unchanged.
    const int64_t id = runInTransaction(_db, [&] {
        insert(5);
        return _db.getLastInsertRowid();
    });
    EXPECT_EQ(id, 1);
    EXPECT_EQ(values(), std::vector<int>{5});
}

// A transaction opened by other means stays the caller's to end.
TEST_F(TransactionTest, InsideAForeignTransactionOnlyASavepointIsUsed) {
    {
        SQLite::Transaction outer(_db);
        runInTransaction(_db, [&] { insert(1); });
        // Still being inside a transaction shows that the inner call did not commit the outer one.
        // The rollback at the end of the scope then removes the inserted 1 as well.
        EXPECT_TRUE(inTransaction());
    } // not committed: rolled back
    EXPECT_EQ(values(), std::vector<int>{});
}

TEST_F(TransactionTest, AFailedStatementRollsBackThroughTheService) {
    // The service opens a second file in the same directory, so this test does not touch the
    // fixture's own connection or table.
    DatabaseService service(QDir(_dir.path()).filePath(QStringLiteral("kesoru.db")));
    SQLite::Database& db = service.database();
    EXPECT_THROW(service.runInTransaction([&] {
        sqlite::insertRow(db, "categories", {{"name", "Boissons"}, {"company_id", 1}});
        sqlite::insertRow(db, "categories", {{"name", "Pain"}}); // company_id is NOT NULL
    }),
                 SQLite::Exception);
    // The first insert was valid by itself, so a count of 0 shows that it was rolled back along
    // with the refused one.
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM categories").getInt(), 0);
}
