#pragma once

#include "services/database/sync_state.h"
#include "services/database/transaction.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kesoru::sqlite {
class StatementCache;
}

namespace SQLite {
class Database;
}

namespace kesoru {

// How the database connection is opened. The defaults are the application's; the benchmarks
// measure each one against SQLite's own.
struct DatabaseConnectionSettings {
    // SQLite's lock around every call: useless on a connection of one thread, and about a
    // tenth of a long read.
    bool perCallMutex = false;
    // Sorts and temporary indexes of the reads in memory rather than in temporary files.
    bool tempStoreInMemory = true;
    // The page cache, in KiB: the long lists read their pages again from the file otherwise.
    int pageCacheKiB = 64 * 1024;
    // Pages read through a memory map (no copy into the page cache); 0: none.
    int64_t mmapBytes = int64_t(256) << 20;
    // A reader's connection for a worker thread: the file must already stand at this version
    // (nothing is created, upgraded or switched), and every write fails.
    bool readOnly = false;
    // The file's own writer: its close closes the workers' kept readers of the file. A worker's
    // writer of one job leaves them (they would be opened again after every merge step).
    bool closesKeptReaders = true;
};

// The one access object to the local database file. It opens the file on first use (creating or
// upgrading its schema to kSchemaVersion in one exclusive transaction) and hands the same
// connection to every store for the life of the process. The connection belongs to the thread
// that uses the stores; a worker that merges heavily opens its own connection on path().
class DatabaseService {
public:
    static constexpr int kSchemaVersion = 90;
    static constexpr int kBusyTimeoutMs = 5000;

    using ConnectionSettings = DatabaseConnectionSettings;

    // Schema step n brings a file from version n - 1 to n; slots 2 to kSchemaVersion.
    using MigrationStep = std::function<void(SQLite::Database&)>;
    using MigrationSteps = std::map<int, MigrationStep>;

    // The numbered steps creation and upgrade run.
    static MigrationSteps migrationSteps();

    // An empty path means "kesoru.db" in the documents folder, found when the file is opened.
    explicit DatabaseService(QString filePath = {}, MigrationSteps steps = migrationSteps(),
                             ConnectionSettings settings = {});
    ~DatabaseService();
    DatabaseService(const DatabaseService&) = delete;
    DatabaseService& operator=(const DatabaseService&) = delete;

    static std::unique_ptr<DatabaseService> inFolder(const QString& folder);
    static QString defaultPath(); // throws when the platform has no documents folder

    // The process-wide instance: the one installed, else one on the default path.
    static DatabaseService& instance();
    static DatabaseService& install(std::unique_ptr<DatabaseService> service);
    static void resetInstance();

    // The shared connection; the first call opens the file. A failed opening is logged, leaves
    // the file as it was and throws; the next call tries again. The connection belongs to the
    // thread that opened it: in debug builds a call from another thread throws std::logic_error.
    SQLite::Database& database();
    bool isOpen() const;
    QString path() const;

    // The connection's prepared statements, reused from read to read (opens the file like database()).
    sqlite::StatementCache& statements();

    // The rows handed to pushes and not yet marked, for this connection's stores.
    PushedRows& pushedRows() { return _pushed; }

    template <class F>
    decltype(auto) runInTransaction(F&& work) { return kesoru::runInTransaction(database(), std::forward<F>(work)); }

private:
    void _initDatabase();
    void _openReader(const QString& filePath);
    void _openAtVersion(SQLite::Database& db, int version);
    void _onCreate(SQLite::Database& db, int version);
    void _onUpgrade(SQLite::Database& db, int oldVersion, int newVersion);
    void _migrateToVersion(SQLite::Database& db, int n);

    QString _path;
    MigrationSteps _steps;
    ConnectionSettings _settings;
    std::thread::id _owner;
    mutable std::mutex _openMutex;
    std::unique_ptr<SQLite::Database> _db;
    // After the connection: its statements are finalised before it closes.
    std::unique_ptr<sqlite::StatementCache> _statements;
    PushedRows _pushed;
};

} // namespace kesoru
