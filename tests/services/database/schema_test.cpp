#include "services/database/schema/schema.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

#include <SQLiteCpp/Database.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace kesoru;

namespace {

// The tables of a version-78 file as `PRAGMA table_info` reports them, written down once from the
// table descriptions; "added_by_step" names the columns that a step appends even to a new file.
const Json& golden() {
    // The lambda runs at the first call and its result is kept for later ones. If it throws, the
    // static stays uninitialised, so the next test that asks tries the file again and reports the
    // same error.
    static const Json fixture = [] {
        std::ifstream in(KESORU_TEST_DATA_DIR "/services/database/base_schema.golden.json");
        if (!in) throw std::runtime_error("golden schema fixture missing");
        return Json::parse(in);
    }();
    return fixture;
}

struct Expected {
    Json baseColumns = Json::array(); // what the base statement makes
    Json stepColumns = Json::array(); // what its steps append on a new file
};

// Splits the golden columns by name, where column[1] is the name in the table_info layout. Both
// halves keep the golden order, which matters because the comparisons include each column's
// position. A table without "added_by_step" gets an empty object, and then each of its columns
// counts as a base column.
Expected expectedColumns(const Json& table) {
    Expected e;
    const Json later = table.value("added_by_step", Json::object());
    for (const Json& column : table["columns"])
        (later.contains(column[1].get<std::string>()) ? e.stepColumns : e.baseColumns).push_back(column);
    return e;
}

Json tableInfo(SQLite::Database& db, const std::string& table) {
    Json out = Json::array();
    for (const Json& r : sqlite::query(db, "PRAGMA table_info(" + table + ")"))
        out.push_back(Json::array({r["cid"], r["name"], r["type"], r["notnull"], r["dflt_value"], r["pk"]}));
    return out;
}

// Foreign keys and indexes are compared as sets, since the order in which SQLite lists them says
// nothing about the schema. Sorting works on a copy, so the golden data is left as it was.
Json sortedArray(Json a) {
    std::sort(a.begin(), a.end());
    return a;
}

Json foreignKeys(SQLite::Database& db, const std::string& table) {
    Json out = Json::array();
    for (const Json& r : sqlite::query(db, "PRAGMA foreign_key_list(" + table + ")"))
        out.push_back(Json::array({r["from"], r["table"], r["to"], r["on_delete"]}));
    return sortedArray(out);
}

Json indexes(SQLite::Database& db, const std::string& table) {
    Json out = Json::array();
    for (const Json& r : sqlite::query(db, "PRAGMA index_list(" + table + ")")) {
        // SQLite marks indexes made by CREATE INDEX with "c"; those it builds itself for UNIQUE
        // and PRIMARY KEY constraints carry other marks and have generated names.
        if (r["origin"] != "c") continue; // only the explicitly created ones
        Json columns = Json::array();
        for (const Json& c : sqlite::query(db, "PRAGMA index_info(" + r["name"].get<std::string>() + ")"))
            columns.push_back(c["name"]);
        out.push_back({{"name", r["name"]}, {"unique", r["unique"] == 1}, {"columns", columns}});
    }
    return sortedArray(out);
}

bool declaredAutoincrement(SQLite::Database& db, const std::string& table) {
    const auto rows = sqlite::query(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
    return !rows.empty() && rows[0]["sql"].get<std::string>().find("AUTOINCREMENT") != std::string::npos;
}

// Names starting with sqlite_ are SQLite's own, such as sqlite_sequence, which appears as soon as
// a table uses AUTOINCREMENT. Left in, they would break the exact comparison of the sets.
std::set<std::string> names(SQLite::Database& db, const char* type) {
    std::set<std::string> out;
    for (const Json& r : sqlite::query(db, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'",
                                       {type}))
        out.insert(r["name"].get<std::string>());
    return out;
}

// The indexes only a later step adds to a base table, in the form `indexes` reports.
Json stepOnlyIndexes(const std::string& table) {
    Json out = Json::array();
    // The result of findTable is used without a null check, so the name must be that of a
    // described table.
    for (const schema::Index& index : schema::findTable(table)->indexes) {
        if (index.inBase) continue;
        Json columns = Json::array();
        std::string list(index.columns);
        // Splits at ", " including the space. For "a, b" the first separator is at 1, which gives
        // "a" and moves at to 3; no further separator is found, so min yields the length 4, "b" is
        // taken, and at becomes 6, which ends the loop.
        for (size_t at = 0; at <= list.size();) {
            const size_t comma = std::min(list.find(", ", at), list.size());
            columns.push_back(list.substr(at, comma - at));
            at = comma + 2;
        }
        out.push_back({{"name", std::string(index.name)}, {"unique", index.unique}, {"columns", columns}});
    }
    return out;
}

// Everything but the columns, which the callers compare in their own way. A file made by the
// steps also holds the indexes only they add.
void expectKeysAndIndexes(SQLite::Database& db, const Json& table, bool withStepIndexes = false) {
    const std::string name = table["name"];
    EXPECT_EQ(foreignKeys(db, name), sortedArray(table["foreign_keys"]));
    // A copy, because the step indexes are appended to it while the golden data is shared by the
    // tests.
    Json expected = table["indexes"];
    if (withStepIndexes)
        for (const Json& index : stepOnlyIndexes(name)) expected.push_back(index);
    EXPECT_EQ(indexes(db, name), sortedArray(expected));
    EXPECT_EQ(declaredAutoincrement(db, name), table["autoincrement"].get<bool>());
}

class SchemaTest : public ::testing::Test {
protected:
    // Each call opens the same schema.db in the test's directory and creates it if needed. The
    // connection is moved out to the caller, which closes it when its variable goes out of scope.
    SQLite::Database open() {
        SQLite::Database db(QDir(_dir.path()).filePath(QStringLiteral("schema.db")).toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA synchronous = OFF"); // a scratch file: no need to wait for the disk
        return db;
    }
    QTemporaryDir _dir;
};

} // namespace

TEST_F(SchemaTest, BaseStatementsBuildExactlyTheGoldenTablesAndIndexes) {
    SQLite::Database db = open();
    schema::runBaseStatements(db);

    std::set<std::string> tables, allIndexes;
    for (const Json& table : golden()["tables"]) {
        tables.insert(table["name"].get<std::string>());
        for (const Json& index : table["indexes"]) allIndexes.insert(index["name"].get<std::string>());
    }
    // Comparing whole sets also catches a table or index that the golden data does not know, which
    // the loop over golden tables below would miss.
    EXPECT_EQ(names(db, "table"), tables);
    EXPECT_EQ(names(db, "index"), allIndexes);

    for (const Json& table : golden()["tables"]) {
        SCOPED_TRACE(table["name"].get<std::string>());
        EXPECT_EQ(tableInfo(db, table["name"]), expectedColumns(table).baseColumns);
        expectKeysAndIndexes(db, table);
    }
}

TEST_F(SchemaTest, NewDatabaseFileHoldsTheGoldenTables) {
    DatabaseService service(QDir(_dir.path()).filePath(QStringLiteral("kesoru.db")));
    SQLite::Database& db = service.database();

    const auto tables = names(db, "table");
    const auto allIndexes = names(db, "index");
    for (const Json& table : golden()["tables"]) {
        const std::string name = table["name"];
        SCOPED_TRACE(name);
        // ASSERT leaves the whole test at the first missing table, because the column and key
        // checks below would only add noise for it.
        ASSERT_TRUE(tables.count(name));
        for (const Json& index : table["indexes"]) EXPECT_TRUE(allIndexes.count(index["name"].get<std::string>()));

        // The steps append their columns after the base ones, all of them or (before they run)
        // none; anything else would be a column out of place.
        const Expected e = expectedColumns(table);
        Json actual = tableInfo(db, name);
        Json full = e.baseColumns;
        for (const Json& c : e.stepColumns) full.push_back(c);
        if (actual.size() == e.baseColumns.size()) EXPECT_EQ(actual, e.baseColumns);
        else EXPECT_EQ(actual, full);
        expectKeysAndIndexes(db, table, true);
    }
}

// A later pass compares files with these definitions, so they must be the version-78 tables.
TEST_F(SchemaTest, DefinitionAsOfTheLastStepIsTheVersion78Table) {
    SQLite::Database db = open();
    for (const Json& table : golden()["tables"]) {
        const std::string name = table["name"];
        SCOPED_TRACE(name);
        const schema::Table* def = schema::findTable(name);
        ASSERT_NE(def, nullptr);
        // With asOfStep at the current version the statement includes the columns added by steps,
        // so the result is compared with the full golden list rather than with baseColumns.
        db.exec(schema::createTableSql(*def, {.asOfStep = DatabaseService::kSchemaVersion}));
        EXPECT_EQ(tableInfo(db, name), table["columns"]);
    }
}

TEST_F(SchemaTest, OlderShapesOfATable) {
    SQLite::Database db = open();
    const schema::Table& succursales = *schema::findTable("succursales");
    const schema::Table& venteDetails = *schema::findTable("vente_details");

    // As its creating step left it: without the columns later steps add.
    db.exec(schema::createTableSql(succursales, {.asOfStep = succursales.createdInStep}));
    const Json info = tableInfo(db, "succursales");
    EXPECT_EQ(info.back()[1], "updated_at");
    // Three of the described columns were added after the creating step, so they are absent here.
    // Adding a column to succursales through a new step changes this number.
    EXPECT_EQ(info.size(), succursales.columns.size() - 3);
    // IF NOT EXISTS leaves the present table alone.
    EXPECT_NO_THROW(db.exec(schema::createTableSql(succursales, {.ifNotExists = true})));

    // Combines three options: the shape at step 9, no foreign keys, and another declaration for
    // quantity. The checks below take them one by one: quantity is a required INTEGER at position
    // 3, product_name is not there yet, and no foreign key is listed.
    db.exec(schema::createTableSql(venteDetails, {.asOfStep = 9,
                                                  .foreignKeys = false,
                                                  .declOverrides = {{"quantity", "INTEGER NOT NULL"}}}));
    const Json details = tableInfo(db, "vente_details");
    EXPECT_EQ(details[3], Json::parse(R"([3, "quantity", "INTEGER", 1, null, 0])"));
    EXPECT_FALSE(std::any_of(details.begin(), details.end(), [](const Json& c) { return c[1] == "product_name"; }));
    EXPECT_EQ(foreignKeys(db, "vente_details"), Json::array());
}

TEST(SchemaColumn, DefaultsThatAlterTableCannotAdd) {
    const schema::Table& categories = *schema::findTable("categories");
    const schema::Column& createdAt = *categories.column("created_at");
    // SQLite refuses ALTER TABLE ADD COLUMN with a default such as CURRENT_TIMESTAMP, which is not
    // a constant. hasConstantDefault is what tells such a column from one like is_synced, whose
    // default 0 can be added.
    EXPECT_EQ(createdAt.defaultValue(), "CURRENT_TIMESTAMP");
    EXPECT_FALSE(createdAt.hasConstantDefault());

    const schema::Column& isSynced = *categories.column("is_synced");
    EXPECT_EQ(isSynced.defaultValue(), "0");
    EXPECT_TRUE(isSynced.hasConstantDefault());
    EXPECT_EQ(schema::addColumnSql(categories, isSynced), "ALTER TABLE categories ADD COLUMN is_synced INTEGER DEFAULT 0");

    // A column declared without a default gives an empty optional, and an unknown column name
    // gives a null pointer.
    EXPECT_FALSE(categories.column("name")->defaultValue());
    EXPECT_EQ(categories.column("no_such_column"), nullptr);
}
