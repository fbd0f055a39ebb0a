/*
 * Checks how the database service opens, creates and upgrades its SQLite file, and what that file
 * then guarantees. Installing a service opens nothing: the first call to database() does the work,
 * so tests prepare the file and start the log capture before it. Creation and migration are
 * observed through three things: the steps that ran, the log lines, and the user_version stored in
 * the file. Failure cases check that the file is left as it was and can be opened later by the
 * same service. The last tests insert rows into a new file to check its keys, defaults and
 * unenforced foreign keys.
 */
#include "services/database/database_service.h"

#include "core/sqlite_helpers.h"
#include "support/log_capture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

using namespace kesoru;

namespace {

// Has to name the same file the service picks when it is built without a path; the first test
// compares the two.
QString documentsDb() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(QStringLiteral("kesoru.db"));
}

// The side files go together with the database, since SQLite could otherwise take an old journal
// or WAL as belonging to the next file of that name. Removing a file that does not exist just
// returns false, which is ignored.
void removeDatabaseFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
}

// A file that cannot be read gives an empty array, the same as an empty file. Callers comparing
// contents must first check that they got some bytes, or two failed reads would count as equal.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opened read-only so that looking at the version neither creates a missing file nor alters an
// existing one; a missing file throws.
int userVersionOf(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA user_version").getInt();
}

// A file as an older build left it: some statements, then its user version.
void makeFile(const QString& path, int version, const std::string& sql = {}) {
    // The connection closes when the function returns, so the service later opens the file with no
    // other connection on it.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (!sql.empty()) db.exec(sql);
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

bool hasTable(SQLite::Database& db, const std::string& name) {
    return !sqlite::query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}).empty();
}

// Keeps the order of the log, which the tests compare as well as the text. The break adds a line
// once even if several prefixes match it.
QStringList linesStartingWith(const QStringList& lines, const QStringList& prefixes) {
    QStringList out;
    for (const QString& line : lines)
        for (const QString& p : prefixes)
            if (line.startsWith(p)) {
                out << line;
                break;
            }
    return out;
}

// Log lines with other beginnings are dropped before comparing. A new or reworded schema message
// has to be added here, or a test that expects no schema work would pass without seeing it.
const QStringList kSchemaLinePrefixes{QStringLiteral("📱 Création DB"), QStringLiteral("✅ Base de données créée"),
                                      QStringLiteral("🔄 Mise à jour DB"), QStringLiteral("📍 Migration vers version")};

// Both ends are included: range(2, 4) gives 2, 3, 4. When from is above to, the result is empty.
std::vector<int> range(int from, int to) {
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
}

QStringList dispatchLines(int from, int to) {
    QStringList out;
    for (int n = from; n <= to; ++n) out << QStringLiteral("📍 Migration vers version %1").arg(n);
    return out;
}

// Steps that only record that they ran, to see the dispatch without the real schema steps.
DatabaseService::MigrationSteps recordingSteps(std::vector<int>& ran) {
    DatabaseService::MigrationSteps steps;
    // The number is captured by value because the loop goes on changing n, while ran is captured
    // by reference and must outlive the service that holds the steps. There is no entry for 1, so
    // a new file logs version 1 but records its first step as 2.
    for (int n = 2; n <= DatabaseService::kSchemaVersion; ++n) steps[n] = [&ran, n](SQLite::Database&) { ran.push_back(n); };
    return steps;
}

// Each case starts from an empty documents folder and no installed instance.
class DatabaseServiceTest : public ::testing::Test {
protected:
    // The instance is dropped before the files are removed, so that no open connection is left on
    // a file being deleted. TearDown keeps the same order.
    void SetUp() override {
        DatabaseService::resetInstance();
        removeDatabaseFiles(documentsDb());
    }
    void TearDown() override {
        DatabaseService::resetInstance();
        removeDatabaseFiles(documentsDb());
    }
};

} // namespace

TEST_F(DatabaseServiceTest, FirstUseCreatesTheFileInTheDocumentsFolder) {
    test::LogCapture log;
    ASSERT_FALSE(QFile::exists(documentsDb()));

    DatabaseService& service = DatabaseService::install(std::make_unique<DatabaseService>());
    // The file appears at this call, not at install.
    SQLite::Database& db = service.database();

    EXPECT_TRUE(QFile::exists(documentsDb()));
    EXPECT_EQ(service.path(), documentsDb());
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), DatabaseService::kSchemaVersion);
    EXPECT_TRUE(hasTable(db, "ventes"));

    const QStringList expected{QStringLiteral("📱 Création DB version %1").arg(DatabaseService::kSchemaVersion),
                               QStringLiteral("✅ Base de données créée avec succès")};
    // The order matters too: the success line for the base tables comes before the migration
    // lines, which start at 1 for a new file.
    EXPECT_EQ(linesStartingWith(log.lines(), kSchemaLinePrefixes),
              expected + dispatchLines(1, DatabaseService::kSchemaVersion));
}

TEST_F(DatabaseServiceTest, TheDatabaseAndItsWalAndSharedMemoryFilesAreForTheOwnerAlone) {
    const auto mode = [](const QString& path) { return QFileInfo(path).permissions(); };
    // Qt reports the owner's rights and those of the current user as separate flags. The test's
    // user owns the files, so both sets are expected, and any group or other flag makes the
    // comparison fail.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser;
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "a file left readable by an older version" : "a new file");
        DatabaseService::resetInstance();
        removeDatabaseFiles(documentsDb());
        if (existing) {
            // All three files are made readable by group and others beforehand, so the service has
            // to tighten files it did not create, side files included.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                QFile f(documentsDb() + QLatin1String(suffix));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.close();
                f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther);
            }
            // An empty file is a new database to SQLite; empty WAL and shared-memory files are rebuilt.
        }
        SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
        // Writing through the open connection makes sure the WAL and shared-memory files exist.
        // They are checked while it is still open, because SQLite normally removes them when the
        // last connection closes.
        db.exec("CREATE TABLE t (x)");
        db.exec("INSERT INTO t VALUES (1)");
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString path = documentsDb() + QLatin1String(suffix);
            ASSERT_TRUE(QFile::exists(path)) << suffix;
            EXPECT_EQ(mode(path), ownerOnly) << suffix;
        }
    }
}

TEST_F(DatabaseServiceTest, ConnectionSettings) {
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 2); // FULL
    // Foreign keys are off, which is what DeletedParentTest relies on.
    EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 0);
    EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), DatabaseService::kBusyTimeoutMs);
    EXPECT_EQ(db.execAndGet("PRAGMA temp_store").getInt(), 2); // MEMORY
    // SQLite reads a negative cache_size as an amount in KiB and a positive one as a number of
    // pages, hence the minus sign: 2000 KiB reads back as -2000.
    EXPECT_EQ(db.execAndGet("PRAGMA cache_size").getInt64(), -int64_t(DatabaseService::ConnectionSettings{}.pageCacheKiB));
    EXPECT_EQ(db.execAndGet("PRAGMA mmap_size").getInt64(), DatabaseService::ConnectionSettings{}.mmapBytes);
    // Opened without SQLite's per-call lock: the connection has no mutex of its own.
    EXPECT_EQ(sqlite3_db_mutex(db.getHandle()), nullptr);
}

TEST_F(DatabaseServiceTest, ConnectionSettingsCanBeSQLitesOwn) {
    QTemporaryDir dir;
    DatabaseService::ConnectionSettings settings{
        .perCallMutex = true, .tempStoreInMemory = false, .pageCacheKiB = 2000, .mmapBytes = 0};
    // Built directly and never installed, so the shared instance is not involved. The temporary
    // folder is declared first and is therefore removed after the service has closed its file.
    DatabaseService service(QDir(dir.path()).filePath(QStringLiteral("kesoru.db")), DatabaseService::migrationSteps(),
                            settings);
    SQLite::Database& db = service.database();
    EXPECT_NE(sqlite3_db_mutex(db.getHandle()), nullptr);
    // 0 is DEFAULT, which leaves the choice to how SQLite was built.
    EXPECT_EQ(db.execAndGet("PRAGMA temp_store").getInt(), 0);
    EXPECT_EQ(db.execAndGet("PRAGMA cache_size").getInt64(), -2000);
    EXPECT_EQ(db.execAndGet("PRAGMA mmap_size").getInt64(), 0);
    // Durability is not among the settings changed above, so it stays at FULL.
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 2);
}

TEST_F(DatabaseServiceTest, ReopeningACurrentFileRunsNothingAndKeepsItsRows) {
    DatabaseService::install(std::make_unique<DatabaseService>())
        .database()
        .exec("INSERT INTO categories (name, company_id) VALUES ('Boissons', 1)");
    // Drops the first service so that the row below is read through a new connection to the file.
    DatabaseService::resetInstance();

    // Started after the first opening, whose creation lines would otherwise be captured and break
    // the empty list expected below.
    test::LogCapture log;
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    EXPECT_EQ(linesStartingWith(log.lines(), kSchemaLinePrefixes), QStringList());
    EXPECT_EQ(db.execAndGet("SELECT name FROM categories").getString(), "Boissons");
}

namespace {

// One file version to open from, with the steps that must run and the schema lines that must be
// logged. The two lists are kept apart because version 1 is logged for a new file without being a
// recorded step.
struct StartCase {
    const char* name;
    int fileVersion; // 0: no file yet
    std::vector<int> stepsRun;
    QStringList schemaLines;
};

// GoogleTest finds this by its name and argument types, and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartingVersionTest : public DatabaseServiceTest, public ::testing::WithParamInterface<StartCase> {};

} // namespace

TEST_P(StartingVersionTest, RunsTheStepsAboveTheFileVersionInOrder) {
    const StartCase& c = GetParam();
    // The one row in kept shows that an upgrade works on the existing file instead of starting a
    // new one. For version 0 no file is made, so the service takes the creation path.
    if (c.fileVersion > 0) makeFile(documentsDb(), c.fileVersion, "CREATE TABLE kept (v); INSERT INTO kept VALUES (7)");

    std::vector<int> ran;
    test::LogCapture log;
    DatabaseService service(documentsDb(), recordingSteps(ran));
    SQLite::Database& db = service.database();

    EXPECT_EQ(ran, c.stepsRun);
    EXPECT_EQ(linesStartingWith(log.lines(), kSchemaLinePrefixes), c.schemaLines);
    // Holds for NewerFile as well: the stored number goes from kSchemaVersion + 1 to
    // kSchemaVersion, though no step runs and no schema line is logged.
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), DatabaseService::kSchemaVersion);
    if (c.fileVersion > 0) {
        EXPECT_EQ(db.execAndGet("SELECT v FROM kept").getInt(), 7);
        // Only creation runs the base statements.
        EXPECT_FALSE(hasTable(db, "products"));
    }
}

// A file at version 75 already has step 75, so its first step is 76; one at version 1 starts at 2.
// A new file also runs steps from 2, after the base tables are created.
INSTANTIATE_TEST_SUITE_P(
    Versions, StartingVersionTest,
    ::testing::Values(
        StartCase{"NewFile", 0, range(2, DatabaseService::kSchemaVersion),
                  QStringList{QStringLiteral("📱 Création DB version %1").arg(DatabaseService::kSchemaVersion),
                              QStringLiteral("✅ Base de données créée avec succès")} +
                      dispatchLines(1, DatabaseService::kSchemaVersion)},
        StartCase{"Version75", 75, range(76, DatabaseService::kSchemaVersion),
                  QStringList{QStringLiteral("🔄 Mise à jour DB: 75 -> %1").arg(DatabaseService::kSchemaVersion)} +
                      dispatchLines(76, DatabaseService::kSchemaVersion)},
        StartCase{"Version1", 1, range(2, DatabaseService::kSchemaVersion),
                  QStringList{QStringLiteral("🔄 Mise à jour DB: 1 -> %1").arg(DatabaseService::kSchemaVersion)} +
                      dispatchLines(2, DatabaseService::kSchemaVersion)},
        StartCase{"NewerFile", DatabaseService::kSchemaVersion + 1, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseServiceTest, CreationStepsSeeTheBaseTables) {
    bool sawProducts = false;
    DatabaseService::MigrationSteps steps;
    // A single entry is enough to open a file: versions with no step in the map are passed over.
    steps[6] = [&](SQLite::Database& db) { sawProducts = hasTable(db, "products"); };
    DatabaseService(documentsDb(), steps).database();
    EXPECT_TRUE(sawProducts);
}

TEST_F(DatabaseServiceTest, AFailingStepUndoesTheWholeCreation) {
    DatabaseService::MigrationSteps steps;
    // This step succeeds before the next one throws, so the test shows that finished steps are
    // undone along with the base tables, not just the step that failed.
    steps[40] = [](SQLite::Database& db) { db.exec("CREATE TABLE made_by_step (v)"); };
    steps[41] = [](SQLite::Database&) { throw std::runtime_error("étape en échec"); };

    test::LogCapture log;
    DatabaseService service(documentsDb(), steps);
    EXPECT_THROW(service.database(), std::runtime_error);
    EXPECT_TRUE(log.hasLine(QStringLiteral("❌ Erreur ouverture DB: étape en échec")));
    EXPECT_FALSE(service.isOpen());

    // Opening read-only would throw if there were no file, so the file itself does remain. It
    // holds no tables from the attempt and is still at version 0, so a later opening treats it as
    // new.
    SQLite::Database db(documentsDb().toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 0);
    EXPECT_FALSE(hasTable(db, "products"));
    EXPECT_FALSE(hasTable(db, "made_by_step"));
}

namespace {

// A file the service cannot open. makeFile writes it, error is the text expected after the log
// prefix, and repair changes it so that the same service can then open it. checkIntact may be null
// when comparing the bytes says enough.
struct FailureCase {
    const char* name;
    std::function<void(const QString&)> makeFile;
    const char* error;
    std::function<void(const QString&)> checkIntact; // beyond the bytes
    std::function<void(const QString&)> repair;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedOpeningTest : public DatabaseServiceTest, public ::testing::WithParamInterface<FailureCase> {};

} // namespace

TEST_P(FailedOpeningTest, LeavesTheFileAsItWasAndTheNextCallTriesAgain) {
    const FailureCase& c = GetParam();
    const QString path = documentsDb();
    c.makeFile(path);
    const QByteArray before = bytesOf(path);
    // Guards the comparison further down: bytesOf also returns nothing when it cannot read the
    // file, and two empty results would be equal.
    ASSERT_FALSE(before.isEmpty());

    test::LogCapture log;
    DatabaseService& service = DatabaseService::install(std::make_unique<DatabaseService>());
    EXPECT_ANY_THROW(service.database());
    const QString line = QStringLiteral("❌ Erreur ouverture DB: ") + QString::fromUtf8(c.error);
    EXPECT_TRUE(log.hasLine(line)) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("✅ Base de données créée")));
    EXPECT_FALSE(service.isOpen());
    // Switching a database to WAL rewrites part of its header, so equal bytes also show that the
    // failed opening left the journal mode alone.
    EXPECT_TRUE(bytesOf(path) == before) << "the file changed";
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
    if (c.checkIntact) c.checkIntact(path);

    // Not a remembered failure: the file is tried again, and used once it can be.
    EXPECT_ANY_THROW(service.database());
    // The capture covers both attempts. A second identical line proves that the file was really
    // tried again rather than an earlier error being thrown from memory.
    EXPECT_EQ(log.count(line), 2);
    // The service is not reinstalled or reset between the repair and the next call; the same
    // object has to recover.
    c.repair(path);
    EXPECT_NO_THROW(service.database());
    EXPECT_EQ(userVersionOf(path), DatabaseService::kSchemaVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FailedOpeningTest,
    ::testing::Values(
        FailureCase{"UnversionedFileWithACategoriesTable",
                    [](const QString& path) {
                        // Version 0 means a new database to the service even when the file has
                        // tables, so creation starts and its own CREATE TABLE categories collides
                        // with this one.
                        makeFile(path, 0,
                                 "CREATE TABLE categories (id INTEGER PRIMARY KEY, name TEXT);"
                                 "INSERT INTO categories (name) VALUES ('Boissons')");
                    },
                    "table categories already exists",
                    [](const QString& path) {
                        EXPECT_EQ(userVersionOf(path), 0);
                        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
                        EXPECT_EQ(db.execAndGet("SELECT name FROM categories").getString(), "Boissons");
                        // A base table from the undone creation must not stay behind.
                        EXPECT_FALSE(hasTable(db, "companies"));
                    },
                    [](const QString& path) {
                        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
                        // Enough to make the file usable: it is still at version 0 and nothing
                        // collides any more, so creation can go through.
                        db.exec("DROP TABLE categories");
                    }},
        FailureCase{"NotADatabase",
                    [](const QString& path) {
                        QFile f(path);
                        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                        // These bytes lack the header every SQLite file starts with, so SQLite
                        // rejects the file when it first reads it. The QFile flushes and closes at
                        // the end of the lambda, before the service opens the path.
                        f.write(QByteArray(4096, 'x'));
                    },
                    "file is not a database", nullptr,
                    [](const QString& path) { QFile::remove(path); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Debug builds refuse the connection to a second thread; elsewhere the first opening is still
// made once.
#ifdef NDEBUG
TEST_F(DatabaseServiceTest, ConcurrentFirstCallsShareOneOpening) {
    test::LogCapture log;
    DatabaseService& service = DatabaseService::install(std::make_unique<DatabaseService>());
    // Each thread writes its own slot, and both are read after the joins, so the test needs no
    // lock of its own.
    SQLite::Database* seen[2] = {};
    std::thread a([&] { seen[0] = &service.database(); });
    std::thread b([&] { seen[1] = &service.database(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(log.count(QStringLiteral("📱 Création DB version")), 1);
}
#else
TEST_F(DatabaseServiceTest, TheConnectionIsRefusedToAnotherThread) {
    DatabaseService& service = DatabaseService::install(std::make_unique<DatabaseService>());
    // The first opening happens here, on the test's thread, which is the one still allowed at the
    // end.
    service.database();
    bool refused = false;
    std::thread other([&] {
        // The exception has to be caught inside the thread: one that leaves a thread's function
        // ends the whole program. The flag is read after join, so it needs no atomic.
        try {
            service.database();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
    // Refusing the other thread must not harm the connection for the thread that owns it.
    EXPECT_NO_THROW(service.database());
}
#endif

TEST_F(DatabaseServiceTest, InstanceIsTheInstalledServiceElseTheDocumentsFile) {
    // With nothing installed, instance() makes a service for the documents file and keeps it, so
    // two calls give the same object. Asking for its path does not open it, which is why the
    // documents file still does not exist at the end.
    EXPECT_EQ(DatabaseService::instance().path(), documentsDb());
    EXPECT_EQ(&DatabaseService::instance(), &DatabaseService::instance());

    QTemporaryDir other;
    DatabaseService& installed = DatabaseService::install(DatabaseService::inFolder(other.path()));
    EXPECT_EQ(&DatabaseService::instance(), &installed);
    EXPECT_EQ(installed.path(), QDir(other.path()).filePath(QStringLiteral("kesoru.db")));
    DatabaseService::instance().database();
    EXPECT_TRUE(QFile::exists(installed.path()));
    EXPECT_FALSE(QFile::exists(documentsDb()));
}

// Rows of a new file: the declared keys, defaults and (unenforced) foreign keys.

TEST_F(DatabaseServiceTest, ServerMirrorsKeepTheServerIdAsGiven) {
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    for (const char* table : {"companies", "users"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(sqlite::insertRow(db, table, {{"id", 42}}), 42);
        // A plain insert of a known server id fails, so a caller refreshing a row has to ask for
        // INSERT OR REPLACE, as the next line does.
        EXPECT_THROW(sqlite::insertRow(db, table, {{"id", 42}}), SQLite::Exception);
        EXPECT_NO_THROW(sqlite::insertRow(db, table, {{"id", 42}}, "INSERT OR REPLACE"));
        // Without AUTOINCREMENT a new row simply follows the largest id.
        EXPECT_EQ(sqlite::insertRow(db, table, Json::object({{"id", nullptr}})), 43);
    }
}

TEST_F(DatabaseServiceTest, LocalIdsAreNeverReused) {
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    const Json row{{"name", "Boissons"}, {"company_id", 1}};
    sqlite::insertRow(db, "categories", row);
    // In a new file the two rows get ids 1 and 2. After row 2 is deleted, the largest id plus one
    // would be 2 again; the expected 3 shows that the table remembers the highest id it ever gave.
    const int64_t last = sqlite::insertRow(db, "categories", row);
    db.exec("DELETE FROM categories WHERE id = " + std::to_string(last));
    EXPECT_EQ(sqlite::insertRow(db, "categories", row), last + 1);
}

namespace {

// One parent row and one child row of a declared foreign key. The child is written without its
// link column, because the parent's id is not known until it has been inserted.
struct ParentChildCase {
    const char* name;
    const char* parentTable;
    Json parent;
    const char* childTable;
    Json child;
    const char* link; // the child's column naming the parent
};

void PrintTo(const ParentChildCase& c, std::ostream* os) { *os << c.name; }

class DeletedParentTest : public DatabaseServiceTest, public ::testing::WithParamInterface<ParentChildCase> {};

} // namespace

// The connection never enforces the declared foreign keys: a store that deletes a document
// deletes its lines itself.
TEST_P(DeletedParentTest, LeavesItsChildrenUntouched) {
    const ParentChildCase& c = GetParam();
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    const int64_t parentId = sqlite::insertRow(db, c.parentTable, c.parent);
    Json child = c.child;
    // Set on a copy, since the test parameter is const.
    child[c.link] = parentId;
    const int64_t childId = sqlite::insertRow(db, c.childTable, child);

    // The 1 is the number of deleted rows. With foreign keys enforced, this delete would be
    // refused or would change the child, depending on the declared action.
    EXPECT_EQ(sqlite::exec(db, std::string("DELETE FROM ") + c.parentTable + " WHERE id = ?", {parentId}), 1);
    const auto rows = sqlite::query(db, std::string("SELECT ") + c.link + " AS link FROM " + c.childTable + " WHERE id = ?",
                                    {childId});
    ASSERT_EQ(rows.size(), 1u);
    // The child still names a parent that no longer exists; it was neither deleted nor set to
    // NULL.
    EXPECT_EQ(rows[0]["link"], parentId);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, DeletedParentTest,
    ::testing::Values(
        ParentChildCase{"SaleLines", "ventes",
                        {{"numero_vente", "VENTE202401150001"}, {"date_vente", "2024-01-15T10:00:00"}, {"total_ht", 10.0},
                         {"total_apres_remise", 10.0}, {"tva", 0.0}, {"total_ttc", 10.0}, {"payment_method", "cash"},
                         {"created_by", 1}, {"company_id", 1}},
                        "vente_details",
                        {{"product_id", 3}, {"quantity", 2.5}, {"unit_price", 4.0}, {"total_price", 10.0}},
                        "vente_id"},
        ParentChildCase{"OrderLines", "commandes",
                        {{"numero_commande", "CMDX202401150001"}, {"date_commande", "2024-01-15"}, {"created_by", 1},
                         {"company_id", 1}},
                        "commande_details", {{"quantite", 1.0}}, "commande_id"},
        ParentChildCase{"DeliveryItems", "deliveries",
                        {{"numero_livraison", "LIVX202401150001"}, {"date_livraison", "2024-01-15"}, {"created_by", 1},
                         {"company_id", 1}},
                        "delivery_items", {{"quantity", 1.0}}, "delivery_id"},
        ParentChildCase{"RecipeIngredients", "production_recettes", {{"nom", "Pain"}, {"company_id", 1}},
                        "production_recette_ingredients", {{"quantite_necessaire", 2.0}}, "recette_id"},
        // ON DELETE SET NULL does not fire either.
        ParentChildCase{"ProductCategory", "categories", {{"name", "Boissons"}, {"company_id", 1}}, "products",
                        {{"name", "Eau"}, {"price", 1.0}, {"created_at", "2024-01-15T10:00:00"},
                         {"updated_at", "2024-01-15T10:00:00"}, {"company_id", 1}},
                        "category_id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseServiceTest, LeftOutTimeStampsAreUtcText) {
    SQLite::Database& db = DatabaseService::install(std::make_unique<DatabaseService>()).database();
    // The stored text has whole seconds, so a second of room is needed. A row inserted at
    // 10:00:00.700 is stamped 10:00:00, which is earlier than a start time of 10:00:00.650 but
    // later than 09:59:59.650.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    // Both time columns are left out so that the table's own defaults fill them.
    const int64_t id = sqlite::insertRow(db, "clients", {{"first_name", "Amani"}, {"last_name", "Kabila"}, {"company_id", 1}});
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const Json row = sqlite::query(db, "SELECT created_at, updated_at FROM clients WHERE id = ?", {id}).at(0);
    for (const char* column : {"created_at", "updated_at"}) {
        SCOPED_TRACE(column);
        const QString text = QString::fromStdString(row[column].get<std::string>());
        // A space separates date and time and no zone is written, unlike the text with a T that
        // the cases above pass in themselves. Code reading these columns can meet both forms.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")).match(text).hasMatch())
            << text.toStdString();
        QDateTime stamp = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Parsing text without a zone gives local time. Setting the zone keeps the clock reading
        // and marks it as UTC, whereas converting would shift it by the machine's offset.
        stamp.setTimeZone(QTimeZone::utc());
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
    }
}
