#include "services/database/database_service.h"

#include "core/log.h"
#include "core/sqlite_helpers.h"
#include "services/database/kept_readers.h"
#include "services/database/migrations.h"
#include "services/database/sync_keys.h"
#include "services/database/schema/schema.h"
#include "services/database/search_keys.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesoru {

namespace {
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<DatabaseService>& instanceSlot() {
    static std::unique_ptr<DatabaseService> slot;
    return slot;
}

// SQLite keeps memory statistics under a process-wide mutex on every allocation; nothing here reads
// them. The switch only takes before the library's first use, so it is made before the first open.
void configureLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

int userVersion(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

// The database holds the company's sales, clients and session: readable by its owner alone. SQLite
// gives its journal, WAL and shared-memory files the mode of the database file; files left by an
// older version are narrowed too.
void restrictToOwner(const QString& path, bool create) {
    const QByteArray native = QFile::encodeName(path);
    if (create) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0) throw std::runtime_error("cannot create " + path.toStdString() + ": " + std::strerror(errno));
        ::close(fd);
    }
    if (::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT)
        throw std::runtime_error("cannot restrict " + path.toStdString() + ": " + std::strerror(errno));
}
} // namespace

DatabaseService::MigrationSteps DatabaseService::migrationSteps() { return migrations::steps(); }

DatabaseService::DatabaseService(QString filePath, MigrationSteps steps, ConnectionSettings settings)
    : _path(std::move(filePath)), _steps(std::move(steps)), _settings(settings) {}

DatabaseService::~DatabaseService() {
    // The workers' readers of this file close with its writer: a file made again at the same
    // path (a test's database, a reset) is never read through the old one. They close first, so
    // that the writer is the file's last connection and folds its log back into the file.
    if (_settings.readOnly || !_settings.closesKeptReaders || !_db) return;
    try {
        dropKeptReaders(path());
    } catch (...) {
    }
}

std::unique_ptr<DatabaseService> DatabaseService::inFolder(const QString& folder) {
    return std::make_unique<DatabaseService>(QDir(folder).filePath(QStringLiteral("kesoru.db")));
}

QString DatabaseService::defaultPath() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) throw std::runtime_error("documents folder not found");
    return QDir(documents).filePath(QStringLiteral("kesoru.db"));
}

DatabaseService& DatabaseService::instance() {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<DatabaseService>();
    return *slot;
}

DatabaseService& DatabaseService::install(std::unique_ptr<DatabaseService> service) {
    std::lock_guard lock(instanceMutex());
    instanceSlot() = std::move(service);
    return *instanceSlot();
}

void DatabaseService::resetInstance() {
    std::lock_guard lock(instanceMutex());
    instanceSlot().reset();
}

SQLite::Database& DatabaseService::database() {
    // Callers that arrive during the first opening wait for it and share its connection.
    std::lock_guard lock(_openMutex);
    if (!_db) {
        _initDatabase();
        _owner = std::this_thread::get_id();
    }
#ifndef NDEBUG
    // Opened without SQLite's own lock: a second thread would corrupt the connection's state.
    if (std::this_thread::get_id() != _owner)
        throw std::logic_error("the database connection is used from a thread other than the one that opened it");
#endif
    return *_db;
}

sqlite::StatementCache& DatabaseService::statements() {
    SQLite::Database& db = database();
    std::lock_guard lock(_openMutex);
    if (!_statements) _statements = std::make_unique<sqlite::StatementCache>(db);
    return *_statements;
}

bool DatabaseService::isOpen() const {
    std::lock_guard lock(_openMutex);
    return bool(_db);
}

QString DatabaseService::path() const { return _path.isEmpty() ? defaultPath() : _path; }

void DatabaseService::_initDatabase() {
    configureLibraryOnce();
    const QString filePath = path();
    if (_settings.readOnly) {
        _openReader(filePath);
        return;
    }
    try {
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        restrictToOwner(filePath, true);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) restrictToOwner(filePath + QLatin1String(suffix), false);
        const int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE |
                          (_settings.perCallMutex ? SQLite::OPEN_FULLMUTEX : SQLite::OPEN_NOMUTEX);
        auto db = std::make_unique<SQLite::Database>(filePath.toStdString(), flags, kBusyTimeoutMs);
        // Declared foreign keys stay documentation: rows name parents the server owns or that
        // are not stored yet.
        db->exec("PRAGMA foreign_keys = OFF");
        // A sale already printed must survive a power cut.
        db->exec("PRAGMA synchronous = FULL");
        if (_settings.tempStoreInMemory) db->exec("PRAGMA temp_store = MEMORY");
        db->exec("PRAGMA cache_size = " + std::to_string(-int64_t(_settings.pageCacheKiB)));
        db->exec("PRAGMA mmap_size = " + std::to_string(_settings.mmapBytes));
        // Before any step: the sales' search keys are written by triggers that call it.
        search::registerFolding(*db);
        _openAtVersion(*db, kSchemaVersion);
        // Switching to WAL only once the schema is settled keeps a failed opening from changing
        // the file at all.
        const std::string mode = db->execAndGet("PRAGMA journal_mode = WAL").getString();
        if (mode != "wal") throw std::runtime_error("journal mode WAL refused (" + mode + ")");
        _db = std::move(db);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur ouverture DB: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

void DatabaseService::_openReader(const QString& filePath) {
    configureLibraryOnce();
    try {
        const int flags = SQLite::OPEN_READONLY | (_settings.perCallMutex ? SQLite::OPEN_FULLMUTEX : SQLite::OPEN_NOMUTEX);
        auto db = std::make_unique<SQLite::Database>(filePath.toStdString(), flags, kBusyTimeoutMs);
        if (_settings.tempStoreInMemory) db->exec("PRAGMA temp_store = MEMORY");
        db->exec("PRAGMA cache_size = " + std::to_string(-int64_t(_settings.pageCacheKiB)));
        db->exec("PRAGMA mmap_size = " + std::to_string(_settings.mmapBytes));
        search::registerFolding(*db);
        // Reading a file of another version would read columns this program does not know.
        const int version = userVersion(*db);
        if (version != kSchemaVersion)
            throw std::runtime_error("database at version " + std::to_string(version) + ", expected " +
                                     std::to_string(kSchemaVersion));
        _db = std::move(db);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur ouverture DB: ") + QString::fromUtf8(e.what()));
        throw;
    }
}

void DatabaseService::_openAtVersion(SQLite::Database& db, int version) {
    if (userVersion(db) == version) return;
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::EXCLUSIVE);
    // Read again under the lock: another process may have finished the same work meanwhile.
    const int current = userVersion(db);
    if (current == version) return;
    if (current == 0) _onCreate(db, version);
    else if (current < version) _onUpgrade(db, current, version);
    db.exec("PRAGMA user_version = " + std::to_string(version));
    transaction.commit();
}

void DatabaseService::_onCreate(SQLite::Database& db, int version) {
    log(QStringLiteral("📱 Création DB version %1").arg(version));
    schema::runBaseStatements(db);
    log(QStringLiteral("✅ Base de données créée avec succès"));
    for (int n = 1; n <= version; ++n) _migrateToVersion(db, n);
}

void DatabaseService::_onUpgrade(SQLite::Database& db, int oldVersion, int newVersion) {
    log(QStringLiteral("🔄 Mise à jour DB: %1 -> %2").arg(oldVersion).arg(newVersion));
    for (int n = oldVersion + 1; n <= newVersion; ++n) _migrateToVersion(db, n);
    // Some steps end a group early on files that hold rows, leaving columns behind.
    migrations::repairColumns(db);
    // The bookkeeping's triggers need the columns the repair may only now have added.
    if (newVersion >= 79) SyncKeys::install(db);
}

void DatabaseService::_migrateToVersion(SQLite::Database& db, int n) {
    log(QStringLiteral("📍 Migration vers version %1").arg(n));
    if (n < 2 || n > kSchemaVersion) return;
    const auto step = _steps.find(n);
    if (step != _steps.end() && step->second) step->second(db);
}

} // namespace kesoru
