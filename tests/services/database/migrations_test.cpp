#include "services/database/migrations.h"

#include "core/clock.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/schema/schema.h"
#include "services/database/search_keys.h"
#include "services/database/sync_keys.h"
#include "support/fixed_clock.h"
#include "support/log_capture.h"

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace kesoru;

namespace {

// Taken from the service, so a new step moves the target of every upgrade here and adds a starting
// version to UpgradeFromVersionTest. The literal table and index counts further down do not follow
// it and have to be changed by hand.
constexpr int kLast = DatabaseService::kSchemaVersion;

// The sales search's trigram index and the tables it keeps for itself are no family's.
std::set<std::string> names(SQLite::Database& db, const char* type) {
    // The first ? is parameter 1 and ?2 is used twice, so two bound values fill three places. The
    // underscore after the trigram table's name is escaped because LIKE reads a bare one as any
    // character. Leaving out sqlite_ names drops SQLite's own objects, such as the automatic
    // indexes behind UNIQUE constraints, so counts cover what CREATE statements made.
    std::set<std::string> out;
    for (const Json& r : sqlite::query(db,
                                       "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
                                       "AND name <> ?2 AND name NOT LIKE ?2 || '\\_%' ESCAPE '\\'",
                                       {type, search::kTrigramTable}))
        out.insert(r["name"].get<std::string>());
    return out;
}

Json tableInfo(SQLite::Database& db, std::string_view table) {
    Json out = Json::array();
    for (const Json& r : sqlite::query(db, "PRAGMA table_info(" + std::string(table) + ")"))
        out.push_back(Json::array({r["cid"], r["name"], r["type"], r["notnull"], r["dflt_value"], r["pk"]}));
    return out;
}

std::vector<std::string> columnNames(SQLite::Database& db, std::string_view table) {
    std::vector<std::string> out;
    for (const Json& c : tableInfo(db, table)) out.push_back(c[1]);
    return out;
}

bool hasColumn(SQLite::Database& db, std::string_view table, const std::string& column) {
    // A missing table has no columns, so this answers false for it as well.
    const auto cols = columnNames(db, table);
    return std::find(cols.begin(), cols.end(), column) != cols.end();
}

// name -> [type, notnull, default, pk], order aside.
std::map<std::string, Json> shapes(SQLite::Database& db, std::string_view table) {
    std::map<std::string, Json> out;
    // The rank is dropped because ALTER TABLE ADD COLUMN puts a column at the end, so an upgraded
    // table may hold the same columns in another order than a freshly created one.
    for (const Json& c : tableInfo(db, table)) out[c[1]] = Json::array({c[2], c[3], c[4], c[5]});
    return out;
}

Json indexesOf(SQLite::Database& db, std::string_view table) {
    Json out = Json::array();
    for (const Json& r : sqlite::query(db, "PRAGMA index_list(" + std::string(table) + ")")) {
        // Origin "c" marks indexes made by CREATE INDEX; those that SQLite builds for UNIQUE and
        // PRIMARY KEY constraints carry another origin and are skipped.
        if (r["origin"] != "c") continue;
        Json columns = Json::array();
        for (const Json& c : sqlite::query(db, "PRAGMA index_info(" + r["name"].get<std::string>() + ")"))
            columns.push_back(c["name"]);
        out.push_back({{"name", r["name"]}, {"unique", r["unique"] == 1}, {"columns", columns}});
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool declaredAutoincrement(SQLite::Database& db, const std::string& table) {
    const auto rows = sqlite::query(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
    return !rows.empty() && rows[0]["sql"].get<std::string>().find("AUTOINCREMENT") != std::string::npos;
}

// The tables that only the steps create, as `PRAGMA table_info` reports them in a version-78 file.
const Json& stepTablesGolden() {
    // Read once and kept for all later calls. If the file is missing the exception leaves the
    // static uninitialised, so the next caller tries again and fails in the same way instead of
    // comparing against nothing.
    static const Json fixture = [] {
        std::ifstream in(KESORU_TEST_DATA_DIR "/services/database/step_tables.golden.json");
        if (!in) throw std::runtime_error("step tables fixture missing");
        return Json::parse(in);
    }();
    return fixture;
}

void expectGoldenStepTables(SQLite::Database& db) {
    // The loop runs over the golden file, so a table that only the database has goes unnoticed
    // here; comparing names() with definedTables() is what catches that.
    for (const Json& table : stepTablesGolden()["tables"]) {
        const std::string name = table["name"];
        SCOPED_TRACE(name);
        // Whole entries are compared, rank included, so for these tables the order of the columns
        // counts too, unlike in shapes().
        EXPECT_EQ(tableInfo(db, name), table["columns"]);
        // Sorted in a copy, because the shared fixture is const and its order need not be the one
        // indexesOf gives.
        Json expectedIndexes = table["indexes"];
        std::sort(expectedIndexes.begin(), expectedIndexes.end());
        EXPECT_EQ(indexesOf(db, name), expectedIndexes);
        EXPECT_EQ(declaredAutoincrement(db, name), table["autoincrement"].get<bool>());
        // Only the number of foreign key rows is compared, not their targets; SQLite lists one row
        // per column of a key.
        EXPECT_EQ(sqlite::query(db, "PRAGMA foreign_key_list(" + name + ")").size(), table["foreign_keys"].size());
    }
}

std::set<std::string> definedTables() {
    // The expected set comes from the definitions themselves. A table deleted from them would
    // vanish from both sides of a comparison, which is why the new-file test also pins a literal
    // count.
    std::set<std::string> out;
    for (const schema::Family* family : schema::families())
        for (const schema::Table& table : family->tables) out.insert(std::string(table.name));
    return out;
}

std::vector<std::string> splitColumns(std::string_view list) {
    std::vector<std::string> out;
    std::stringstream in{std::string(list)};
    // Turns "company_id, created_at" into two names, removing leading spaces only. An empty list
    // gives an empty vector, but an empty part, as in "a,,b", makes find_first_not_of return npos
    // and substr throw, so column lists must not contain one.
    for (std::string part; std::getline(in, part, ',');) out.push_back(part.substr(part.find_first_not_of(' ')));
    return out;
}

// A file as the build of `version` left it, from the table definitions: the tables of that time
// with the columns of that time, the indexes their steps made, and the user version.
void makeFileAt(const std::string& path, int version, const std::function<void(SQLite::Database&)>& fill = {}) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA synchronous = OFF"); // a scratch file: no need to wait for the disk
    // Tables, seed rows and user version are written in one transaction. If the fill function
    // throws, the connection closes without a commit and no half-built file is left for a test to
    // upgrade.
    db.exec("BEGIN");
    for (const schema::Family* family : schema::families()) {
        for (const schema::Table& table : family->tables) {
            // Tables with createdInStep 0 belong to the first version, so 0 is raised to 1. With
            // version 44, a table of step 45 is skipped (45 > 44), while one of step 0 is made (1
            // > 44 is false).
            if (std::max(table.createdInStep, 1) > version) continue;
            db.exec(schema::createTableSql(table, {.asOfStep = version}));
            std::set<std::string> present;
            // The columns that createTableSql is asked for at this version, collected again here
            // so that no index is made on a column the file does not have yet.
            for (const schema::Column& c : table.columns)
                if (c.addedInStep <= version) present.insert(std::string(c.name));
            for (const schema::Index& index : table.indexes) {
                // An index tied to a step belongs in the file once that step has run: one of step
                // 85 is left out at version 83, so that the upgrade has to make it, and is present
                // from version 85 on.
                const bool byStep = index.createdInStep > 0 && index.createdInStep <= version;
                const auto columns = splitColumns(index.columns);
                // An index without a step is made along with the first tables, but only if all its
                // columns exist at this version; CREATE INDEX would fail on a column that a later
                // step adds. An index without a step on a table that a step created is not made
                // here.
                const bool ofFirstTables = table.createdInStep == 0 && index.createdInStep == 0 &&
                                           std::all_of(columns.begin(), columns.end(),
                                                       [&](const std::string& c) { return present.count(c); });
                if (byStep || ofFirstTables) db.exec(schema::createIndexSql(table, index));
            }
        }
    }
    // Runs once the tables exist and before the version is written, so a test can add rows, but
    // also alter or drop tables. Nothing above creates a trigger: rows seeded here get no sync key
    // unless the fill function first creates the trigger that gives one.
    if (fill) fill(db);
    db.exec("PRAGMA user_version = " + std::to_string(version));
    db.exec("COMMIT");
}

// A category row, written with the columns the file has at its version.
void addCategory(SQLite::Database& db) {
    Json row{{"name", "Boissons"}};
    // The column is missing in files from before step 7, where naming it would make the INSERT
    // fail, so the row is fitted to the file it goes into.
    if (hasColumn(db, "categories", "company_id")) row["company_id"] = 1;
    sqlite::insertRow(db, "categories", row);
}

QStringList stepLines(const QStringList& lines) {
    static const QRegularExpression stepLine(QStringLiteral("^✅ Migration v\\d+"));
    QStringList out;
    for (const QString& l : lines)
        if (stepLine.match(l).hasMatch()) out << l;
    return out;
}

int stepOf(const QString& line) {
    static const QRegularExpression number(QStringLiteral("^✅ Migration v(\\d+)"));
    // The line "✅ Migration v78 - ..." gives 78. A line that does not match has an empty capture,
    // which toInt turns into 0.
    return number.match(line).captured(1).toInt();
}

std::vector<int> stepsLogged(const QStringList& lines) {
    // Log order and repeats are kept, so comparing the result with an ascending list also fails on
    // a step that ran twice or out of turn.
    std::vector<int> out;
    for (const QString& l : stepLines(lines)) out.push_back(stepOf(l));
    return out;
}

bool loggedStep(const QStringList& lines, int step) {
    const auto logged = stepsLogged(lines);
    return std::find(logged.begin(), logged.end(), step) != logged.end();
}

class MigrationsTest : public ::testing::Test {
protected:
    std::string path() const { return QDir(_dir.path()).filePath(QStringLiteral("kesoru.db")).toStdString(); }

    // Opens the file through the service, with the real steps.
    SQLite::Database& open() {
        // Building the service does not run the steps; the call to database() opens the file and
        // does. The returned reference belongs to _service and is good only until open() is called
        // again or the test ends.
        _service = std::make_unique<DatabaseService>(QString::fromStdString(path()));
        return _service->database();
    }

    // Declared before _service so that it is destroyed after it: the service goes first, then the
    // directory with the database file is removed.
    QTemporaryDir _dir;
    std::unique_ptr<DatabaseService> _service;
};

} // namespace

TEST_F(MigrationsTest, NewFileHasEveryTableAndIndexOfTheLastVersion) {
    SQLite::Database& db = open();
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kLast);
    // The literal counts back up the comparison with the definitions: a table lost from the schema
    // would disappear from both sides there, but not from this number. Both counts change when a
    // table or an index is added on purpose.
    EXPECT_EQ(names(db, "table").size(), 90u);
    EXPECT_EQ(names(db, "table"), definedTables());
    EXPECT_EQ(names(db, "index").size(), 184u);

    // Columns that only their step adds end their tables.
    const auto products = columnNames(db, "products");
    EXPECT_EQ(std::vector<std::string>(products.end() - 3, products.end()),
              (std::vector<std::string>{"unit", "brand", "expiration_date"}));
    const Json currency = tableInfo(db, "deliveries").back();
    // The rank in position 0 is left out, so the deliveries table may gain columns in front
    // without breaking this, as long as payment_currency stays last.
    EXPECT_EQ(Json::array({currency[1], currency[2], currency[3], currency[4]}),
              Json::parse(R"(["payment_currency", "TEXT", 1, "'CDF'"])"));
    EXPECT_EQ(columnNames(db, "facture_paiements").back(), "devise");
    EXPECT_EQ(columnNames(db, "patients").back(), "client_id");
    EXPECT_EQ(columnNames(db, "pointages").back(), "employe_id");

    expectGoldenStepTables(db);
}

TEST_F(MigrationsTest, NewFileLogsTheStepsThatRanToTheirEnd) {
    test::LogCapture log;
    open();
    const QStringList lines = log.lines();

    std::vector<int> expected;
    // Steps that write no closing line on a new file. They are listed by number so that a step
    // falling silent, or one of these starting to speak, changes the comparison below.
    const std::set<int> silent{2, 3, 10, 12, 14, 16, 18, 22, 28, 29, 42, 61};
    const auto steps = migrations::steps();
    // Starts at 2 because version 1 is the first set of tables. Numbers without an entry in
    // steps() are passed over, so gaps in the numbering are allowed.
    for (int n = 2; n <= kLast; ++n)
        if (!silent.count(n) && steps.count(n)) expected.push_back(n);
    EXPECT_EQ(stepsLogged(lines), expected);

    // Each step writes its line after its own dispatch line, before the next one.
    int dispatched = 0;
    // Remembers the number that ends the latest dispatch line ("Migration vers version 78" gives
    // 78) and requires the next closing line to carry the same one. It starts at 0, so a closing
    // line before any dispatch fails as well.
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("📍 Migration vers version "))) {
            dispatched = line.section(' ', -1).toInt();
        } else if (!stepLines({line}).isEmpty()) {
            EXPECT_EQ(stepOf(line), dispatched) << line.toStdString();
        }
    }
    for (const char* text : {"✅ Migration v13 - Version finale stable",
                             "✅ Migration v19 - Permissions détaillées utilisateur (conforme admin/users.php)",
                             "✅ Migration v68 - Secteur Hôpital (patients, fiches, consultations, facturation, services, "
                             "chambres, lits, personnel, hospitalisations)"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(text))) << text;
}

TEST_F(MigrationsTest, Version77FileRunsOnlyTheLastTwoSteps) {
    makeFileAt(path(), 77);
    test::LogCapture log;
    SQLite::Database& db = open();

    const QStringList lines = log.lines();
    // The first three lines are pinned word for word and in order, so nothing may be logged
    // between the announcement, the dispatch of step 78 and its closing line.
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{QStringLiteral("🔄 Mise à jour DB: 77 -> %1").arg(kLast),
                           QStringLiteral("📍 Migration vers version 78"),
                           QStringLiteral("✅ Migration v78 - Collecte des Taxes : tarifs + rapprochement agents hors ligne")}));
    // Then only the later steps' lines.
    static const QRegularExpression later(QStringLiteral("^(📍 Migration vers version |✅ Migration v)(\\d+)"));
    // Any other kind of line fails here too, so the test also shows that the rest of the upgrade
    // logs no error and no repair. A line for step 78 or lower would mean that a step was run
    // again.
    for (const QString& line : lines.mid(3)) {
        const auto m = later.match(line);
        EXPECT_TRUE(m.hasMatch() && m.captured(2).toInt() > 78) << line.toStdString();
    }
    const auto tables = names(db, "table");
    for (const char* table : {"tax_tarifs", "pending_tax_tarifs", "tax_reversements", "pending_tax_reversements"})
        EXPECT_TRUE(tables.count(table)) << table;
    const auto indexes = names(db, "index");
    EXPECT_TRUE(indexes.count("idx_tax_tarifs_company"));
    EXPECT_TRUE(indexes.count("idx_tax_reversements_company"));
    EXPECT_EQ(tables, definedTables());
}

// The last step indexes the queues waiting at the time of the upgrade, and leaves their rows.
TEST_F(MigrationsTest, Version82FileIndexesItsTaxQueuesByBatch) {
    // One row waits in each queue before the upgrade, so the indexes are built over existing data
    // and the counts below can show that the rows survived.
    makeFileAt(path(), 82, [](SQLite::Database& db) {
        db.exec("INSERT INTO pending_tax_tarifs (local_batch_id, tax_type_id, montant, company_id) VALUES ('B-1', 4, 500, 1)");
        db.exec("INSERT INTO pending_tax_reversements (local_batch_id, agent_user_id, agent_nom_cache, date_debut, "
                "date_fin, montant_reverse, company_id) VALUES ('B-2', 7, 'Ruth', '2025-06-01', '2025-06-30', 900, 1)");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_EQ(log.lines().mid(0, 3),
              (QStringList{QStringLiteral("🔄 Mise à jour DB: 82 -> %1").arg(kLast), QStringLiteral("📍 Migration vers version 83"),
                           QStringLiteral("✅ Migration v83 - Index par lot des tarifs et reversements en attente")}));
    for (const char* table : {"pending_tax_tarifs", "pending_tax_reversements"}) {
        SCOPED_TRACE(table);
        const std::string name = table;
        // The whole list is compared, so the batch index must be the one and only index made by
        // CREATE INDEX on that table, not unique, and on local_batch_id alone.
        EXPECT_EQ(indexesOf(db, name),
                  Json::array({{{"name", "idx_" + name + "_batch"}, {"unique", false}, {"columns", Json::array({"local_batch_id"})}}}));
        EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM " + name).at(0)["n"], 1);
    }
}

// A queued school receipt whose payment was sent without an answer is looked for as a create after
// the upgrade; keys and earlier rows stay as they were.
TEST_F(MigrationsTest, Version83FileKeepsItsKeysAndLooksForItsUnansweredReceipts) {
    makeFileAt(path(), 83, [](SQLite::Database& db) {
        // The id is given explicitly because row_id 4 in the bookkeeping row below has to point at
        // this payment.
        db.exec("INSERT INTO pending_school_payments (id, local_batch_id, student_id, montant, succursale_id, company_id) "
                "VALUES (4, 'REC-1', 9, 20000, 3, 1)");
        // Two opposite cases: the school payment was sent without an answer (payment_unknown 1),
        // the client was not. After the upgrade row 4 carries outcome_unknown 1 although the
        // insert did not set it, row 2 stays at 0, and both keep their client_uuid.
        db.exec("INSERT INTO sync_row_keys (table_name, row_id, client_uuid, payment_uuid, payment_amount, payment_unknown) "
                "VALUES ('pending_school_payments', 4, 'k-4', 'p-4', 20000, 1), ('clients', 2, 'k-2', NULL, NULL, 0)");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("✅ Migration v84 - Synchronisation : enregistrements du serveur réclamés, premiers envois, conflits")));
    EXPECT_EQ(sqlite::query(db, "SELECT table_name, row_id, client_uuid, outcome_unknown, first_attempt_at, conflict "
                                "FROM sync_row_keys ORDER BY row_id"),
              (std::vector<Json>{{{"table_name", "clients"}, {"row_id", 2}, {"client_uuid", "k-2"}, {"outcome_unknown", 0},
                                  {"first_attempt_at", nullptr}, {"conflict", nullptr}},
                                 {{"table_name", "pending_school_payments"}, {"row_id", 4}, {"client_uuid", "k-4"},
                                  {"outcome_unknown", 1}, {"first_attempt_at", nullptr}, {"conflict", nullptr}}}));
    EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM sync_claims").at(0)["n"], 0);
    // The unique index covers table_name together with server_id, so the same server id may be
    // claimed once in each table, but not twice in one.
    EXPECT_EQ(indexesOf(db, "sync_claims"),
              Json::array({{{"name", "idx_sync_claims_server"}, {"unique", true}, {"columns", Json::array({"table_name", "server_id"})}}}));
}

namespace {

// Each index on its table with its columns in their order.
struct ExpectedIndex {
    // The column order is part of the expectation, because SQLite can search an index only from
    // its leading columns on.
    const char* table;
    const char* index;
    std::vector<std::string> columns;
};

template <size_t N>
void expectIndexes(SQLite::Database& db, const ExpectedIndex (&expected)[N]) {
    // Looks up the named indexes and accepts others on the same table, so a test lists just those
    // of its own step. Taking the array by reference lets the compiler count the entries.
    for (const ExpectedIndex& e : expected) {
        SCOPED_TRACE(e.index);
        const Json indexes = indexesOf(db, e.table);
        const auto found = std::find_if(indexes.begin(), indexes.end(), [&](const Json& i) { return i["name"] == e.index; });
        // A failed ASSERT returns from this helper, not from the test: the remaining entries go
        // unchecked while the caller carries on with its own expectations. It also keeps the next
        // line from reading past the end.
        ASSERT_NE(found, indexes.end());
        EXPECT_EQ((*found)["columns"], Json(e.columns));
    }
}

} // namespace

// Step 85 indexes the hospital lists and the stylists' dues of a file that holds rows, and leaves
// the rows.
TEST_F(MigrationsTest, Version83FileIndexesItsHospitalListsAndStylistsDues) {
    // Starting at 83 sends the file through step 84 before step 85 indexes it. A row in a hospital
    // table and one in a salon table stand for files already in use.
    makeFileAt(path(), 83, [](SQLite::Database& db) {
        db.exec("INSERT INTO fiches_consultation (patient_id, montant, statut, date_achat, succursale_id, company_id) "
                "VALUES (1, 5000, 'payee', '2025-03-07', 3, 1)");
        db.exec("INSERT INTO salon_services_realises (numero, coiffeur_id, part_coiffeur, succursale_id, company_id) "
                "VALUES ('SRV-1', 4, 2500, 3, 1)");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ Migration v85 - Index des listes hospitalières et des dus des coiffeurs")));
    const ExpectedIndex expected[] = {
        {"fiches_consultation", "idx_fiches_company_date", {"company_id", "succursale_id", "date_achat"}},
        {"consultations", "idx_consultations_company_date", {"company_id", "succursale_id", "date_consultation"}},
        {"analyses_labo", "idx_analyses_company_date", {"company_id", "succursale_id", "date_demande"}},
        {"examens_imagerie", "idx_examens_company_date", {"company_id", "succursale_id", "date_demande"}},
        {"salon_services_realises", "idx_salon_services_realises_dues",
         {"succursale_id", "company_id", "coiffeur_id", "devise", "part_coiffeur"}},
    };
    expectIndexes(db, expected);
    for (const char* table : {"fiches_consultation", "salon_services_realises"})
        EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM " + std::string(table)).at(0)["n"], 1) << table;
}

// Step 87 indexes the stylists' payouts of a file that holds them.
TEST_F(MigrationsTest, Version86FileIndexesItsStylistsPayouts) {
    makeFileAt(path(), 86, [](SQLite::Database& db) {
        db.exec("INSERT INTO salon_paiements_coiffeurs (coiffeur_id, montant_paye, devise, created_at) "
                "VALUES (4, 1500, 'CDF', '2025-03-07T09:00:00')");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ Migration v87 - Index des paiements des coiffeurs")));
    const Json indexes = indexesOf(db, "salon_paiements_coiffeurs");
    std::map<std::string, Json> byName;
    // Keyed by name because the table has more than one index to check. A missing index reads as a
    // null Json through operator[], so the comparison fails with its name in view instead of
    // throwing.
    for (const Json& i : indexes) byName[i["name"].get<std::string>()] = i["columns"];
    EXPECT_EQ(byName["idx_salon_paiements_coiffeurs_dues"], Json::array({"coiffeur_id", "devise", "montant_paye"}));
    EXPECT_EQ(byName["idx_salon_paiements_coiffeurs_recent"], Json::array({"created_at"}));
    EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM salon_paiements_coiffeurs").at(0)["n"], 1);
}

// Step 88 gives the bookkeeping one mark for an action sent without an answer, and a place for who
// sent a row; a deletion already marked keeps its mark there, so its next send still knows it
// may be done, and a row already sent names no sender until its next attempt.
TEST_F(MigrationsTest, Version87FileKeepsItsDeletionsInDoubtAndTakesTheRowsSenders) {
    makeFileAt(path(), 87, [](SQLite::Database& db) {
        // One deletion in doubt and one that is not. The upgrade has to turn delete_unknown 1 into
        // action_unknown "delete" and leave 0 as null, so that the second row is not taken for one
        // that may already be done.
        db.exec("INSERT INTO sync_row_keys (table_name, row_id, client_uuid, delete_unknown, first_attempt_at) VALUES "
                "('depenses', 5, 'u-doubt', 1, '2025-03-07T09:00:00.000'), ('depenses', 6, 'u-answered', 0, NULL)");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("✅ Migration v88 - Synchronisation : action envoyée sans réponse et auteur de l'envoi gardés avec la ligne")));
    // Both new columns are nullable TEXT without a default, which is what lets null mean "no
    // action in doubt" and "no sender known" in rows from before the step.
    for (const char* column : {"action_unknown", "sent_by"})
        EXPECT_EQ(shapes(db, "sync_row_keys").at(column), Json::parse(R"(["TEXT", 0, null, 0])")) << column;
    const auto marks = sqlite::query(db, "SELECT row_id, action_unknown, first_attempt_at, sent_by FROM sync_row_keys ORDER BY row_id");
    // Stops here if a row was lost or added, since the lines below read both rows by position. The
    // ORDER BY puts row 5 first and row 6 second.
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0]["action_unknown"], "delete");
    EXPECT_TRUE(marks[1]["action_unknown"].is_null());
    EXPECT_EQ(marks[0]["first_attempt_at"], "2025-03-07T09:00:00.000");
    EXPECT_TRUE(marks[0]["sent_by"].is_null());
    EXPECT_TRUE(marks[1]["sent_by"].is_null());
}

// Step 89 indexes every source of the cash reports by the day they filter on, and the returns by
// their sale, in a file that holds rows, and leaves the rows.
TEST_F(MigrationsTest, Version88FileIndexesTheCashReportsSourcesByDay) {
    makeFileAt(path(), 88, [](SQLite::Database& db) {
        // An expense and a tax payment are written before the upgrade, so two of the new indexes
        // are built over rows, and the counts at the end show that these are still there.
        db.exec("INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, date_depense, created_by, company_id, "
                "is_synced) VALUES ('B-1', 'Craies', 'Fournitures', 500, 'FC', '2025-03-07', 7, 1, 1)");
        db.exec("INSERT INTO tax_payment_lines (numero_recu, contribuable_nom_cache, tax_type_nom_cache, montant, "
                "date_paiement, company_id) VALUES ('R-1', 'Mama Nzuzi', 'Place', 500, '2025-03-07', 1)");
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(QStringLiteral("✅ Migration v89 - Index par jour des sources des rapports de caisse")));
    const ExpectedIndex expected[] = {
        {"reservations", "idx_reservations_company_created", {"company_id", "created_at"}},
        {"paiements_loyer", "idx_paiements_loyer_company_date", {"company_id", "date_paiement"}},
        {"location_payments", "idx_location_payments_succ_date", {"succursale_id", "company_id", "created_at"}},
        {"salon_services_realises", "idx_salon_services_realises_succ_date", {"succursale_id", "company_id", "created_at"}},
        {"tax_payment_lines", "idx_tax_payment_lines_company_date", {"company_id", "date_paiement"}},
        {"deliveries", "idx_deliveries_company_confirmation", {"company_id", "date_confirmation"}},
        {"depenses", "idx_depenses_company_date", {"company_id", "date_depense"}},
        {"retours_produits", "idx_retours_produits_vente", {"vente_id"}},
    };
    expectIndexes(db, expected);
    for (const char* table : {"depenses", "tax_payment_lines"})
        EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM " + std::string(table)).at(0)["n"], 1) << table;
}

// Step 90 indexes the stock history of a file at 89 whose build keyed its rows at random: the rows
// and their keys stay, every table's trigger becomes a new file's, and the next keys follow time.
TEST_F(MigrationsTest, Version89FileIndexesItsStockHistoryAndKeysItsNextRowsInTimeOrder) {
    // Each table with the row made here that a user adds.
    const std::vector<std::pair<std::string, std::string>> keyed{
        {"students", "INSERT INTO students (nom, succursale_id, company_id) VALUES ('Neema', 3, 1)"},
        {"clients", "INSERT INTO clients (first_name, last_name, phone, company_id) VALUES ('E', 'F', '083', 1)"},
        {"stock_movements", "INSERT INTO stock_movements (product_id, movement_type, quantity, unit_price, total_price, "
                            "company_id, created_at) VALUES (4, 'sortie', 1, 500, 500, 1, '2025-03-08T09:00:00.000')"},
    };
    makeFileAt(path(), 89, [&](SQLite::Database& db) {
        // Recreates the triggers of a build that gave random keys. The WHEN clause keys a row only
        // if it has no sync_id, so a row that came from the server gets none.
        for (const auto& [t, insert] : keyed)
            db.exec("CREATE TRIGGER sync_key_new_" + t + " AFTER INSERT ON " + t +
                    " WHEN NEW.sync_id IS NULL OR NEW.sync_id = '' BEGIN INSERT OR REPLACE INTO sync_row_keys "
                    "(table_name, row_id, client_uuid) VALUES ('" + t + "', NEW.id, lower(hex(randomblob(16)))); END");
        // Four rows are written but three get a key: the second student has sync_id '70' and is
        // skipped by the trigger. The ASSERT on before.size() relies on that count.
        db.exec("INSERT INTO students (nom, succursale_id, company_id, is_synced) VALUES ('Amani', 3, 1, 0)");
        db.exec("INSERT INTO students (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('Bisimwa', 3, 1, '70', 1)");
        db.exec("INSERT INTO clients (first_name, last_name, phone, company_id, is_synced) VALUES ('A', 'B', '081', 1, 0)");
        db.exec("INSERT INTO stock_movements (product_id, movement_type, quantity, unit_price, total_price, company_id, "
                "created_at) VALUES (4, 'entree', 12, 500, 6000, 1, '2025-03-07T09:00:00.000')");
        // Marks the client's key as in doubt, so that an upgrade which replaced the bookkeeping
        // row, and not just its key, would show up as a lost mark.
        db.exec("UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'clients'");
    });
    const auto keys = [](SQLite::Database& db) {
        return sqlite::query(db, "SELECT table_name, row_id, client_uuid, outcome_unknown FROM sync_row_keys ORDER BY id");
    };
    std::vector<Json> before;
    {
        // A read-only connection in its own block reads the keys as the old build left them and is
        // closed before open() touches the file.
        SQLite::Database file(path(), SQLite::OPEN_READONLY);
        before = keys(file);
    }
    ASSERT_EQ(before.size(), 3u);
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("✅ Migration v90 - Index de l'historique du stock et clés des lignes dans l'ordre du temps")));
    const ExpectedIndex expected[] = {
        {"stock_movements", "idx_stock_movements_company_date", {"company_id", "created_at"}},
    };
    expectIndexes(db, expected);
    EXPECT_EQ(keys(db), before);
    EXPECT_EQ(sqlite::query(db, "SELECT nom, sync_id FROM students ORDER BY id"),
              (std::vector<Json>{{{"nom", "Amani"}, {"sync_id", nullptr}}, {{"nom", "Bisimwa"}, {"sync_id", "70"}}}));
    EXPECT_EQ(sqlite::query(db, "SELECT COUNT(*) AS n FROM stock_movements").at(0)["n"], 1);

    QTemporaryDir freshDir;
    DatabaseService fresh(freshDir.filePath(QStringLiteral("kesoru.db")));
    const auto triggerSql = [](SQLite::Database& file) {
        return sqlite::query(file, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'sync_key_%' "
                                   "ORDER BY name");
    };
    // Compares the SQL text as well as the names. An old trigger kept under the right name would
    // still make random keys, and a comparison of names alone would miss it.
    EXPECT_EQ(triggerSql(db), triggerSql(fresh.database()));
    for (const auto& [t, insert] : keyed) {
        SCOPED_TRACE(t);
        // Two rows in quick succession, quite possibly within one millisecond, so the order of
        // their keys cannot rest on the clock alone.
        for (int i = 0; i < 2; ++i) db.exec(insert);
        const auto made = sqlite::query(db, "SELECT client_uuid FROM sync_row_keys WHERE table_name = ? ORDER BY row_id DESC LIMIT 2",
                                        {t});
        ASSERT_EQ(made.size(), 2u);
        // In the text form of a UUID, eight digits, a dash, four digits and another dash take
        // positions 0 to 13, so position 14 holds the version digit. A 7 marks the kind that
        // begins with a timestamp, which is why comparing the texts compares their age.
        for (const Json& key : made) EXPECT_EQ(key["client_uuid"].get<std::string>()[14], '7') << key;
        // The query sorts by descending row_id, so made[0] is the later row and has to hold the
        // greater key.
        EXPECT_GT(made[0]["client_uuid"], made[1]["client_uuid"]);
    }
}

namespace {

// Where an upgraded file may keep a declaration of its own: older steps declared some quantities
// INTEGER, step 7 a defaulted company_id, step 62 a created_at without default, and the repair
// pass adds a CURRENT_TIMESTAMP column to a table holding rows without its default.
const std::map<std::string, Json>& olderDeclarations() {
    // Keyed by "table.column", with values in the form shapes() gives: type, notnull, default, pk.
    // An entry permits one exact older shape beside the current one; any third shape still fails,
    // and a file that already has the current shape passes.
    static const std::map<std::string, Json> allowed{
        {"vente_details.quantity", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"stock_batches.quantity", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"stock_batches.remaining_quantity", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"stock_movements.quantity", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"retour_details.quantite", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"delivery_items.quantity", Json::parse(R"(["INTEGER", 1, null, 0])")},
        {"retours_produits.nouvelle_quantite", Json::parse(R"(["INTEGER", 0, null, 0])")},
        {"echanges_contrevaleur.quantite_ancien", Json::parse(R"(["INTEGER", 1, "1", 0])")},
        {"echanges_contrevaleur.quantite_nouveau", Json::parse(R"(["INTEGER", 1, "1", 0])")},
        {"categories.company_id", Json::parse(R"(["INTEGER", 0, "0", 0])")},
        {"school_fees.created_at", Json::parse(R"(["TEXT", 0, null, 0])")},
        {"categories.created_at", Json::parse(R"(["TEXT", 0, null, 0])")},
        {"categories.updated_at", Json::parse(R"(["TEXT", 0, null, 0])")},
    };
    return allowed;
}

class UpgradeFromVersionTest : public MigrationsTest, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(UpgradeFromVersionTest, EndsWithEveryVersion78TableAndColumn) {
    const int version = GetParam();
    // The category row matters: SQLite refuses to add a column with a CURRENT_TIMESTAMP default to
    // a table that holds rows, so the upgrade is tested where that limit bites. Reading the name
    // back below shows that the row came through.
    makeFileAt(path(), version, addCategory);
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kLast);
    EXPECT_EQ(log.lines().value(0), QStringLiteral("🔄 Mise à jour DB: %1 -> %2").arg(version).arg(kLast));
    EXPECT_EQ(db.execAndGet("SELECT name FROM categories").getString(), "Boissons");
    EXPECT_EQ(names(db, "table"), definedTables());

    // An in-memory database in which each table is created at the last version. Reading both sides
    // through shapes() lets SQLite report types and defaults in the same wording, without a
    // translation of the schema definitions in the test.
    SQLite::Database reference(":memory:", SQLite::OPEN_READWRITE);
    const auto indexes = names(db, "index");
    for (const schema::Family* family : schema::families()) {
        for (const schema::Table& table : family->tables) {
            SCOPED_TRACE(std::string(table.name));
            reference.exec(schema::createTableSql(table, {.asOfStep = kLast}));
            const auto expected = shapes(reference, table.name);
            const auto actual = shapes(db, table.name);
            // Equal counts, together with the check below that each expected column exists, mean
            // that the file has exactly the expected columns and no leftover ones. As an ASSERT it
            // ends the test at the first table that differs.
            ASSERT_EQ(actual.size(), expected.size());
            for (const auto& [column, shape] : expected) {
                ASSERT_TRUE(actual.count(column)) << column;
                const auto older = olderDeclarations().find(std::string(table.name) + "." + column);
                // The older shape is consulted only if the column differs from the current one.
                // For example, vente_details.quantity may still be INTEGER in a file whose table
                // an older step made, and passes in its current form elsewhere.
                if (actual.at(column) != shape && older != olderDeclarations().end())
                    EXPECT_EQ(actual.at(column), older->second) << column;
                else
                    EXPECT_EQ(actual.at(column), shape) << column;
            }
            for (const schema::Index& index : table.indexes)
                if (index.createdInStep > 0) {
                    // Only indexes tied to a step are required here; those without a step depend
                    // on which tables and columns makeFileAt could give the file at its version.
                    EXPECT_TRUE(indexes.count(std::string(index.name))) << index.name;
                }
        }
    }
    // Every file at version 78 has the same step-only tables.
    expectGoldenStepTables(db);
}

// Range leaves out its upper end, so the starting versions run from 1 to kLast - 1. Each becomes a
// test of its own, named after the version, so a failure tells where the upgrade began.
INSTANTIATE_TEST_SUITE_P(AllVersions, UpgradeFromVersionTest, ::testing::Range(1, kLast),
                         [](const auto& info) { return "FromVersion" + std::to_string(info.param); });

// Rows waiting to be pushed when the bookkeeping arrives get their key; rows the server sent do not.
TEST_F(MigrationsTest, Version78FileGivesItsPendingRowsTheirKeys) {
    makeFileAt(path(), 78, [](SQLite::Database& db) {
        // No trigger exists in this file yet, so neither client has a key before the upgrade. The
        // first waits to be pushed and must get one; the second has a sync_id from the server and
        // must not.
        db.exec("INSERT INTO clients (first_name, last_name, phone, company_id, is_synced) VALUES ('A', 'B', '081', 1, 0)");
        db.exec("INSERT INTO clients (first_name, last_name, phone, company_id, is_synced, sync_id) "
                "VALUES ('C', 'D', '082', 1, 1, '40')");
    });
    SQLite::Database& db = open();

    const auto keys = sqlite::query(db, "SELECT table_name, row_id, outcome_unknown FROM sync_row_keys");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["table_name"], "clients");
    EXPECT_EQ(keys[0]["outcome_unknown"], 0);
    // From now on a row made here gets its key as it is written.
    db.exec("INSERT INTO clients (first_name, last_name, phone, company_id) VALUES ('E', 'F', '083', 1)");
    // The key trigger inserts into sync_row_keys during this insert, but SQLite restores the last
    // row id when a trigger ends, so getLastInsertRowid still gives the client's id.
    EXPECT_EQ(sqlite::query(db, "SELECT 1 FROM sync_row_keys WHERE row_id = ?", {db.getLastInsertRowid()}).size(), 1u);
}

// A file whose rows were keyed at random by an older version: an upgrade keeps every key it made
// and writes its triggers again, so that the next rows' keys follow the time they are made in.
TEST_F(MigrationsTest, AnUpgradeKeepsRandomKeysAndKeysTheNextRowsInTimeOrder) {
    // A random UUID in its usual text form. Its version digit, at position 14, is 4, against the 7
    // expected from the keys made after the upgrade.
    const std::string old = "3f2a9c1e-77b0-4d2e-9a41-0c5e8b7d6f12";
    makeFileAt(path(), 88, [&](SQLite::Database& db) {
        db.exec("CREATE TRIGGER sync_key_new_clients AFTER INSERT ON clients WHEN NEW.sync_id IS NULL OR NEW.sync_id = '' "
                "BEGIN INSERT OR REPLACE INTO sync_row_keys (table_name, row_id, client_uuid) VALUES ('clients', NEW.id, "
                "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || "
                "substr('89ab', 1 + (abs(random()) % 4), 1) || substr(hex(randomblob(2)), 2) || '-' || "
                "hex(randomblob(6)))); END");
        db.exec("INSERT INTO clients (first_name, last_name, phone, company_id, is_synced) VALUES ('A', 'B', '081', 1, 0)");
        // There is one bookkeeping row at this point, the one the trigger has just made, so the
        // UPDATE needs no WHERE. The known key and the mark make any change by the upgrade
        // visible.
        sqlite::exec(db, "UPDATE sync_row_keys SET client_uuid = ?, outcome_unknown = 1", {old});
    });
    SQLite::Database& db = open();

    EXPECT_EQ(sqlite::query(db, "SELECT client_uuid, outcome_unknown FROM sync_row_keys WHERE row_id = 1"),
              (std::vector<Json>{{{"client_uuid", old}, {"outcome_unknown", 1}}}));
    for (int i = 0; i < 2; ++i)
        db.exec("INSERT INTO clients (first_name, last_name, phone, company_id) VALUES ('E', 'F', '083', 1)");
    // Ascending this time, unlike in the version 89 test, so made[0] is the earlier row and its
    // key has to be the smaller one.
    const auto made = sqlite::query(db, "SELECT client_uuid FROM sync_row_keys WHERE row_id > 1 ORDER BY row_id");
    ASSERT_EQ(made.size(), 2u);
    for (const Json& key : made) EXPECT_EQ(key["client_uuid"].get<std::string>()[14], '7') << key;
    EXPECT_LT(made[0]["client_uuid"], made[1]["client_uuid"]);
    EXPECT_EQ(sqlite::query(db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = 'sync_key_new_clients'").size(),
              1u);
}

// Files whose last step ran before the last six tables were keyed: they end with the triggers
// of a new file, and the refusal counts leave `outcome_unknown` for their own column.
class KeyedUpgradeTest : public MigrationsTest, public ::testing::WithParamInterface<int> {};

TEST_P(KeyedUpgradeTest, EndsKeyedAsANewFile) {
    makeFileAt(path(), GetParam(), [](SQLite::Database& db) {
        // The old outcome_unknown column carried two meanings. A negative value counted refusals,
        // so -2 has to become outcome_unknown 0 with refusals 2, while 1 and 0 keep their value
        // with refusals 0.
        db.exec("INSERT INTO sync_row_keys (table_name, row_id, client_uuid, outcome_unknown) VALUES "
                "('clients', 5, 'u-refused', -2), ('ventes', 6, 'u-unknown', 1), ('products', 7, 'u-answered', 0)");
        // An employee still waiting to be created, written without a key because the scratch file
        // has no triggers. The upgrade has to give it one.
        db.exec("INSERT INTO employes (matricule, first_name, last_name, poste, company_id, pending_action, is_synced, "
                "date_embauche, created_at) VALUES ('E1', 'Ruth', 'Mbala', 'Caissière', 1, 'create', 0, "
                "'2024-01-15T00:00:00.000', '2024-01-15T00:00:00.000')");
    });
    SQLite::Database& db = open();
    QTemporaryDir freshDir;
    DatabaseService fresh(freshDir.filePath(QStringLiteral("kesoru.db")));

    // The scratch file lacks what other steps' triggers: only the bookkeeping's are compared.
    const auto keyTriggers = [](SQLite::Database& file) {
        // Compares names, not SQL text; rfind with position 0 tests for the prefix. The version 89
        // test compares the texts.
        std::set<std::string> out;
        for (const std::string& name : names(file, "trigger"))
            if (name.rfind("sync_key_", 0) == 0) out.insert(name);
        return out;
    };
    EXPECT_EQ(keyTriggers(db), keyTriggers(fresh.database()));
    for (std::string_view table : SyncKeys::keyedTables())
        EXPECT_TRUE(keyTriggers(db).count("sync_key_new_" + std::string(table))) << table;
    const auto state = [&](const char* table) {
        // Reads the one row of the table asked for; at(0) throws if the upgrade dropped it, which
        // fails the test.
        return sqlite::query(db, "SELECT outcome_unknown, refusals FROM sync_row_keys WHERE table_name = ?", {table}).at(0);
    };
    EXPECT_EQ(state("clients"), (Json{{"outcome_unknown", 0}, {"refusals", 2}}));
    EXPECT_EQ(state("ventes"), (Json{{"outcome_unknown", 1}, {"refusals", 0}}));
    EXPECT_EQ(state("products"), (Json{{"outcome_unknown", 0}, {"refusals", 0}}));
    // The employee waiting got its key; the next one gets it as it is written.
    EXPECT_EQ(sqlite::query(db, "SELECT 1 FROM sync_row_keys WHERE table_name = 'employes'").size(), 1u);
    db.exec("INSERT INTO employes (matricule, first_name, last_name, poste, company_id, pending_action, is_synced, "
            "date_embauche, created_at) VALUES ('E2', 'Paul', 'Ilunga', 'Vendeur', 1, 'create', 0, "
            "'2024-01-15T00:00:00.000', '2024-01-15T00:00:00.000')");
    EXPECT_EQ(sqlite::query(db, "SELECT 1 FROM sync_row_keys WHERE table_name = 'employes' AND row_id = ?",
                            {db.getLastInsertRowid()})
                  .size(),
              1u);
}

INSTANTIATE_TEST_SUITE_P(LastKeyedSteps, KeyedUpgradeTest, ::testing::Values(79, 80),
                         [](const auto& info) { return "FromVersion" + std::to_string(info.param); });

// Vouchers queued in the old table before version 45.

namespace {

struct PendingRow {
    // Public members with a default for the date let a test write a row as its payload alone, as
    // in {"{}"}.
    std::string payload;
    std::string createdAt = "2024-01-15T10:00:00.000";
};

void queueRetraits(SQLite::Database& db, const std::vector<PendingRow>& rows) {
    for (const PendingRow& r : rows)
        sqlite::insertRow(db, "pending_retraits",
                          {{"payload", r.payload}, {"created_at", r.createdAt}});
}

} // namespace

TEST_F(MigrationsTest, Step45MovesReadablePendingVouchersAndKeepsTheOthers) {
    const DateTime now = DateTime::local(2024, 1, 20, 9, 30);
    // Fixed before the file is opened, because the step builds the voucher number from the current
    // time; a running clock would make the BRX number unpredictable.
    test::FixedClock clock(now);
    // A payload with most fields filled. Its second item has no name and neither item has a price,
    // so that the replacements for missing values show in the result.
    const std::string readable =
        R"({"client_id": 5, "client_name": "Mama Nzuzi", "client_phone": "0990000000",)"
        R"( "items": [{"name": "Sac de riz", "quantity": 2}, {"quantity": 1.5}], "date_retrait_prevue": "2024-02-01",)"
        R"( "notes": "Passera samedi", "pay_now": true, "amount_paid": 12.5, "payment_method": "cash",)"
        R"( "payment_currency": "USD", "succursale_id": 3, "company_id": 9})";
    makeFileAt(path(), 44, [&](SQLite::Database& db) { queueRetraits(db, {{readable}, {"{pas du json"}}); });

    SQLite::Database& db = open();
    const auto vouchers = sqlite::query(db, "SELECT * FROM retrait_bons");
    ASSERT_EQ(vouchers.size(), 1u);
    const Json& v = vouchers[0];
    // The number is BRX followed by the fixed time in milliseconds since the epoch.
    EXPECT_EQ(v["numero_bon"], "BRX" + std::to_string(now.millisecondsSinceEpoch()));
    EXPECT_EQ(v["client_id"], 5);
    EXPECT_EQ(v["client_name"], "Mama Nzuzi");
    EXPECT_EQ(v["client_phone"], "0990000000");
    // An item's name becomes product_name, "Produit" stands in when it is missing, and the prices,
    // which the queue did not hold, become 0. The quantities 2 and 1.5 pass through unchanged.
    EXPECT_EQ(Json::parse(v["items"].get<std::string>()),
              Json::parse(R"([{"product_name": "Sac de riz", "quantity": 2, "unit_price": 0, "total_price": 0},)"
                          R"( {"product_name": "Produit", "quantity": 1.5, "unit_price": 0, "total_price": 0}])"));
    EXPECT_EQ(v["date_retrait_prevue"], "2024-02-01");
    EXPECT_EQ(v["notes"], "Passera samedi");
    EXPECT_EQ(v["statut"], "en_attente");
    EXPECT_EQ(v["paiement_effectue"], 1);
    EXPECT_EQ(v["montant_paye"], 12.5);
    EXPECT_EQ(v["payment_method"], "cash");
    EXPECT_EQ(v["payment_currency"], "USD");
    EXPECT_EQ(v["succursale_id"], 3);
    EXPECT_EQ(v["company_id"], 9);
    // Comes from the queued row, not from the clock, which stands five days later: the voucher
    // keeps the date on which it was queued.
    EXPECT_EQ(v["created_at"], "2024-01-15T10:00:00.000");
    EXPECT_EQ(v["is_synced"], 0);
    EXPECT_EQ(v["pending_action"], "create");
    // The original text is kept character for character beside the converted columns, for the
    // create that is still to be sent.
    EXPECT_EQ(v["pending_create_payload"], readable);

    // The row whose payload cannot be parsed stays in the old table with its text intact, and it
    // does not stop the readable one from moving.
    const auto left = sqlite::query(db, "SELECT payload FROM pending_retraits");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["payload"], "{pas du json");
}

namespace {

struct VoucherCase {
    const char* name;
    std::optional<int> companyRow; // id of the file's company row, if any
    PendingRow pending;
    std::optional<Json> expected;  // columns of the moved voucher; none: the row stays queued
};

// GoogleTest picks this up to name the parameter in its messages; without it, a struct it cannot
// print comes out as raw bytes. The other case types below have one for the same reason.
void PrintTo(const VoucherCase& c, std::ostream* os) { *os << c.name; }

class PendingVoucherTest : public MigrationsTest, public ::testing::WithParamInterface<VoucherCase> {};

} // namespace

TEST_P(PendingVoucherTest, MovesWithItsDefaults) {
    const VoucherCase& c = GetParam();
    test::FixedClock clock(DateTime::local(2024, 1, 20, 9, 30));
    makeFileAt(path(), 44, [&](SQLite::Database& db) {
        // Only the id is set, as the step needs no more than that to attribute a voucher which
        // names no company.
        if (c.companyRow) sqlite::insertRow(db, "companies", {{"id", *c.companyRow}});
        queueRetraits(db, {c.pending});
    });

    SQLite::Database& db = open();
    const auto vouchers = sqlite::query(db, "SELECT * FROM retrait_bons");
    const auto left = sqlite::query(db, "SELECT payload FROM pending_retraits");
    // A case without expected columns means that the payload must be refused as a whole: no
    // voucher is made, and the queued row keeps its payload.
    if (!c.expected) {
        EXPECT_TRUE(vouchers.empty());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0]["payload"], c.pending.payload);
        return;
    }
    EXPECT_TRUE(left.empty());
    ASSERT_EQ(vouchers.size(), 1u);
    // Only the columns a case lists are compared, so each case states just the defaults it is
    // about.
    for (const auto& [column, value] : c.expected->items()) EXPECT_EQ(vouchers[0][column], value) << column;
}

// The first three cases fix where the company comes from: the payload's company_id (4) wins over
// the file's company row (7), which wins over 0. Null fields give the same result as absent ones.
// pay_now has to be the JSON value true, so a 1 leaves paiement_effectue at 0. A payload that is
// valid JSON but no object, or that has a single item which is no object, stays in the queue
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PendingVoucherTest,
    ::testing::Values(
        VoucherCase{"NoCompanyAnywhere", std::nullopt, {R"({"client_name": "Ilunga"})"}, Json{{"company_id", 0}}},
        VoucherCase{"CompanyOfTheFile", 7, {R"({"client_name": "Ilunga"})"}, Json{{"company_id", 7}}},
        VoucherCase{"PayloadCompanyFirst", 7, {R"({"company_id": 4})"}, Json{{"company_id", 4}}},
        VoucherCase{"EmptyPayload",
                    std::nullopt,
                    {"{}"},
                    Json{{"client_name", ""}, {"client_id", nullptr}, {"items", "[]"}, {"paiement_effectue", 0},
                         {"montant_paye", 0}, {"created_at", "2024-01-15T10:00:00.000"}}},
        VoucherCase{"NullsCountAsAbsent",
                    std::nullopt,
                    {R"({"client_name": null, "items": null, "pay_now": null, "amount_paid": null})"},
                    Json{{"client_name", ""}, {"items", "[]"}, {"paiement_effectue", 0}, {"montant_paye", 0}}},
        VoucherCase{"PayNowOnlyWhenTrue", std::nullopt, {R"({"pay_now": 1})"}, Json{{"paiement_effectue", 0}}},
        VoucherCase{"NotAnObject", std::nullopt, {"[1, 2]"}, std::nullopt},
        VoucherCase{"ItemNotAnObject", std::nullopt, {R"({"items": ["Sac de riz"]})"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With the clock standing still, the three numbers can differ only because the step counts upward:
// ms, ms + 1 and ms + 2, in the order of the new ids.
TEST_F(MigrationsTest, VouchersMovedInOneInstantGetDistinctNumbers) {
    const DateTime now = DateTime::local(2024, 1, 20, 9, 30);
    test::FixedClock clock(now);
    makeFileAt(path(), 44, [](SQLite::Database& db) { queueRetraits(db, {{"{}"}, {"{}"}, {"{}"}}); });

    SQLite::Database& db = open();
    std::vector<std::string> numbers;
    for (const Json& r : sqlite::query(db, "SELECT numero_bon FROM retrait_bons ORDER BY id")) numbers.push_back(r["numero_bon"]);
    const int64_t ms = now.millisecondsSinceEpoch();
    EXPECT_EQ(numbers, (std::vector<std::string>{"BRX" + std::to_string(ms), "BRX" + std::to_string(ms + 1),
                                                 "BRX" + std::to_string(ms + 2)}));
}

// Step 12 and the repair pass.

namespace {

struct Step12Case {
    const char* name;
    bool categoryRows;
    bool stepLogged;
    // The complete entry with its rank, since the case is also about where the column ends up:
    // sixth counting from 0, with or without its default.
    Json categoriesCreatedAt; // its table_info entry after the upgrade
};

void PrintTo(const Step12Case& c, std::ostream* os) { *os << c.name; }

class Step12Test : public MigrationsTest, public ::testing::WithParamInterface<Step12Case> {};

} // namespace

TEST_P(Step12Test, LeavesNoColumnMissingAndTheRepairStaysSilent) {
    const Step12Case& c = GetParam();
    // With a row in categories, SQLite refuses the created_at column with its CURRENT_TIMESTAMP
    // default, step 12 ends there without its line, and the repair pass adds the missing columns
    // later. With an empty table the step runs to its end and logs it.
    makeFileAt(path(), 11, [&](SQLite::Database& db) {
        if (c.categoryRows) addCategory(db);
    });
    test::LogCapture log;
    SQLite::Database& db = open();

    EXPECT_EQ(loggedStep(log.lines(), 12), c.stepLogged);
    // Only the announcement, dispatch and closing lines are allowed, so the repair pass has to do
    // its work without writing to the log.
    for (const QString& line : log.lines())
        EXPECT_TRUE(line.startsWith(QStringLiteral("🔄 Mise à jour DB: ")) ||
                    line.startsWith(QStringLiteral("📍 Migration vers version ")) ||
                    line.startsWith(QStringLiteral("✅ Migration v")))
            << line.toStdString();

    for (const auto& [table, column] : std::vector<std::pair<const char*, const char*>>{
             {"categories", "created_at"}, {"categories", "updated_at"}, {"succursales", "is_synced"},
             {"succursales", "sync_id"}, {"clients", "updated_at"}})
        EXPECT_TRUE(hasColumn(db, table, column)) << table << "." << column;
    // If created_at were missing this loop would check nothing; the hasColumn checks above cover
    // that case.
    for (const Json& column : tableInfo(db, "categories")) {
        if (column[1] == "created_at") {
            EXPECT_EQ(column, c.categoriesCreatedAt);
        }
    }
    if (c.categoryRows) {
        // The rows already there get their time stamp all the same.
        EXPECT_FALSE(sqlite::query(db, "SELECT created_at FROM categories").at(0)["created_at"].is_null());
    }

    // A sale that creates its client on the spot, written the way the stores write them.
    const std::string now = "2024-01-15T10:00:00.000";
    // These inserts name the columns that the application writes, so one that the interrupted step
    // left out would make SQLite reject the statement and fail the test.
    const int64_t client = sqlite::insertRow(db, "clients",
                                             {{"first_name", "Amani"}, {"last_name", "Kabila"}, {"company_id", 1},
                                              {"is_synced", 0}, {"sync_id", nullptr}, {"created_at", now},
                                              {"updated_at", now}});
    // Refers to the client just inserted, and the detail line below to this sale, as in a real
    // sale.
    const int64_t vente = sqlite::insertRow(
        db, "ventes",
        {{"numero_vente", "VENTE202401150001"}, {"client_id", client}, {"date_vente", now}, {"total_ht", 10.0},
         {"total_apres_remise", 10.0}, {"tva", 0.0}, {"total_ttc", 10.0}, {"payment_method", "cash"},
         {"created_by", 1}, {"company_id", 1}, {"fidelite_points_balance", 0}, {"is_synced", 0},
         {"conflict_reason", nullptr}, {"created_at", now}});
    sqlite::insertRow(db, "vente_details",
                      {{"vente_id", vente}, {"product_id", 3}, {"product_name", "Eau"}, {"quantity", 2.0},
                       {"unit_price", 5.0}, {"total_price", 10.0}});
    sqlite::insertRow(db, "categories", {{"name", "Pain"}, {"company_id", 1}, {"is_synced", 0}, {"created_at", now},
                                         {"updated_at", now}});
    sqlite::insertRow(db, "succursales", {{"secteur_id", 2}, {"nom", "Gombe"}, {"code", "GMB"}, {"company_id", 1},
                                          {"created_at", now}, {"updated_at", now}, {"is_synced", 0}, {"sync_id", nullptr}});
}

INSTANTIATE_TEST_SUITE_P(
    Files, Step12Test,
    ::testing::Values(
        // SQLite refuses the CURRENT_TIMESTAMP default on a table that holds rows.
        Step12Case{"CategoriesWithRows", true, false, Json::parse(R"([6, "created_at", "TEXT", 0, null, 0])")},
        Step12Case{"EmptyCategories", false, true,
                   Json::parse(R"([6, "created_at", "TEXT", 0, "CURRENT_TIMESTAMP", 0])")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrationsTest, RepairAddsTheDefaultWhenTheTableIsEmpty) {
    // clients is empty at version 11, so its updated_at keeps the default even though step 12
    // ended before it.
    makeFileAt(path(), 11, addCategory);
    SQLite::Database& db = open();
    EXPECT_EQ(shapes(db, "clients").at("updated_at"), Json::parse(R"(["TEXT", 0, "CURRENT_TIMESTAMP", 0])"));
    // The default 0 is a constant, which SQLite accepts whether or not the table holds rows, so
    // the repaired column keeps it.
    EXPECT_EQ(shapes(db, "succursales").at("is_synced"), Json::parse(R"(["INTEGER", 0, "0", 0])"));
}

// Step 7 looks before it adds.

namespace {

struct Step7Case {
    const char* name;
    // May be empty: nullptr converts to an empty std::function, which makeFileAt skips, leaving
    // the version 6 file as it is.
    std::function<void(SQLite::Database&)> shape; // applied to a version-6 file
    bool stepLogged;
    // Empty for the case that drops the categories table, where there is no column to look at.
    std::optional<Json> companyId; // its [type, notnull, default, pk] after the upgrade
};

void PrintTo(const Step7Case& c, std::ostream* os) { *os << c.name; }

class Step7Test : public MigrationsTest, public ::testing::WithParamInterface<Step7Case> {};

} // namespace

TEST_P(Step7Test, AddsCompanyIdOnlyWhenMissing) {
    const Step7Case& c = GetParam();
    makeFileAt(path(), 6, c.shape);
    test::LogCapture log;
    SQLite::Database& db = open();
    // Checked in each case, also when the step could not do its work: a failure in step 7 must not
    // keep the file from reaching the last version.
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kLast);
    EXPECT_EQ(loggedStep(log.lines(), 7), c.stepLogged);
    if (c.companyId) {
        EXPECT_EQ(shapes(db, "categories").at("company_id"), *c.companyId);
    }
}

// The default tells who made the column. Step 7 declares DEFAULT 0, so a file that already had
// company_id with DEFAULT 1 must still show 1, which proves that the step left it alone. It logs
// its line there too, since nothing failed.
INSTANTIATE_TEST_SUITE_P(
    Files, Step7Test,
    ::testing::Values(
        Step7Case{"Missing", nullptr, true, Json::parse(R"(["INTEGER", 0, "0", 0])")},
        Step7Case{"AlreadyThere",
                  [](SQLite::Database& db) { db.exec("ALTER TABLE categories ADD COLUMN company_id INTEGER DEFAULT 1"); },
                  true, Json::parse(R"(["INTEGER", 0, "1", 0])")},
        // The ALTER fails: the step ends without its line, and the opening goes on.
        Step7Case{"NoCategoriesTable", [](SQLite::Database& db) { db.exec("DROP TABLE categories"); }, false,
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Groups, seen on a step run by itself (without the repair pass that follows an upgrade).

namespace {

struct GroupCase {
    const char* name;
    int step;
    // May hold several statements separated by semicolons, since exec runs them all.
    const char* setup; // applied to a file at the version below the step
    // Pairs of table and column; a null column means that the table itself is looked for.
    std::vector<std::pair<const char*, const char*>> present;
    std::vector<std::pair<const char*, const char*>> absent;
    bool stepLogged;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class StepGroupTest : public MigrationsTest, public ::testing::WithParamInterface<GroupCase> {};

bool hasTableOrColumn(SQLite::Database& db, const std::pair<const char*, const char*>& item) {
    // Views are not of type table in sqlite_master, so a view bearing the table's name does not
    // count as present.
    if (!item.second) return names(db, "table").count(item.first) > 0;
    return hasColumn(db, item.first, item.second);
}

} // namespace

TEST_P(StepGroupTest, AFailureEndsOnlyItsGroup) {
    const GroupCase& c = GetParam();
    makeFileAt(path(), c.step - 1, [&](SQLite::Database& db) { db.exec(c.setup); });
    // A plain connection instead of the service: no later step and no repair pass runs, so columns
    // that a failed group left out stay missing and can be seen.
    SQLite::Database db(path(), SQLite::OPEN_READWRITE);

    test::LogCapture log;
    // The step has to deal with its own SQL errors. An unknown step number would make at() throw
    // and is reported here as well.
    EXPECT_NO_THROW(migrations::steps().at(c.step)(db));
    // The column pointer may be null, and a null char pointer must not be streamed, so the message
    // uses an empty string in its place.
    for (const auto& item : c.present) EXPECT_TRUE(hasTableOrColumn(db, item)) << item.first << "." << (item.second ? item.second : "");
    for (const auto& item : c.absent) EXPECT_FALSE(hasTableOrColumn(db, item)) << item.first << "." << (item.second ? item.second : "");
    EXPECT_EQ(loggedStep(log.lines(), c.step), c.stepLogged);
}

// The setups plant what a step is about to add, so that its own ALTER fails on a duplicate column.
// In step 75 both columns share one group: the first fails, the second is not added, and the line
// is logged all the same. In step 29 each column stands alone: a duplicate nouveau_produit_id
// leaves the others added and the line written, while a duplicate difference_prix, the last group,
// costs the step its line.
INSTANTIATE_TEST_SUITE_P(
    Steps, StepGroupTest,
    ::testing::Values(
        // One group: the first failure leaves the rest of the step undone.
        GroupCase{"OneGroupStopsAtItsFirstFailure", 75,
                  "ALTER TABLE companies ADD COLUMN heure_arrivee_attendue TEXT",
                  {{"companies", "heure_arrivee_attendue"}},
                  {{"companies", "heure_depart_attendue"}},
                  true},
        GroupCase{"MarkedLineNeedsItsLastGroup", 12, "INSERT INTO categories (name, company_id) VALUES ('Boissons', 1)",
                  {},
                  {{"categories", "created_at"}, {"succursales", "is_synced"}, {"clients", "updated_at"}},
                  false},
        // One group per column: a column already there is skipped alone.
        GroupCase{"PresentColumnSkippedAlone", 19,
                  "ALTER TABLE users ADD COLUMN allow_sale INTEGER DEFAULT 0;"
                  "ALTER TABLE users ADD COLUMN manage_hr INTEGER DEFAULT 0",
                  {{"users", "succursale_id"}, {"users", "delete_sale"}, {"users", "manage_kitchen"}},
                  {},
                  true},
        GroupCase{"EarlierGroupFailsLastRuns", 29, "ALTER TABLE retours_produits ADD COLUMN nouveau_produit_id INTEGER",
                  {{"retours_produits", "type_operation"}, {"retours_produits", "nouvelle_quantite"},
                   {"retours_produits", "difference_prix"}},
                  {},
                  true},
        GroupCase{"LastGroupFailsNoMarkedLine", 29, "ALTER TABLE retours_produits ADD COLUMN difference_prix REAL",
                  {{"retours_produits", "type_operation"}, {"retours_produits", "nouveau_produit_id"},
                   {"retours_produits", "nouvelle_quantite"}},
                  {},
                  false},
        // A view in the way of the first table: its index fails, the other ten groups still run.
        GroupCase{"HospitalGroupsRunApart", 68, "CREATE VIEW patients AS SELECT 1 AS succursale_id",
                  {{"fiches_consultation", nullptr}, {"hospitalisations", nullptr}, {"facture_paiements", nullptr}},
                  {{"patients", nullptr}},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only step 35 lets its failure through.

namespace {

struct BlockedCase {
    const char* name;
    int version;
    const char* setup;
    // Whether the service is expected to open the file in spite of the blocked table.
    bool opens;
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class BlockedTableTest : public MigrationsTest, public ::testing::WithParamInterface<BlockedCase> {};

} // namespace

TEST_P(BlockedTableTest, FailsTheOpeningOnlyForStep35) {
    const BlockedCase& c = GetParam();
    // An index already holding the table's name makes CREATE TABLE IF NOT EXISTS fail.
    makeFileAt(path(), c.version, [&](SQLite::Database& db) { db.exec(c.setup); });

    test::LogCapture log;
    // A service of its own and not open(), because the call to database() has to sit inside the
    // throw expectations.
    DatabaseService service(QString::fromStdString(path()));
    if (c.opens) {
        EXPECT_NO_THROW(service.database());
        // The repeated call to database() gives the opened file again, now at the last version
        // although one table could not be created on the way.
        EXPECT_EQ(service.database().execAndGet("PRAGMA user_version").getInt(), kLast);
        return;
    }
    EXPECT_ANY_THROW(service.database());
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Erreur ouverture DB: ")));
    // Read through a separate read-only connection, which cannot change what it checks. The
    // version is still 34, so the next opening would start again with step 35 instead of passing
    // over it.
    SQLite::Database db(path(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), c.version);
}

// The same obstacle is put before both steps: an index that bears the name of the table about to
// be created. pending_retraits in step 35 stops the opening, retrait_bons in step 45 does not.
INSTANTIATE_TEST_SUITE_P(
    Steps, BlockedTableTest,
    ::testing::Values(BlockedCase{"Step35", 34, "CREATE INDEX pending_retraits ON products (name)", false},
                      BlockedCase{"Step45", 44, "CREATE INDEX retrait_bons ON products (name)", true}),
    [](const auto& info) { return std::string(info.param.name); });
