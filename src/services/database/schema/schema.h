#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

// The tables of the database file as data, one family per file. Creation renders the base
// statements from them; the numbered steps render older shapes of the same tables (a column list
// as it stood at a given step, quantities declared INTEGER, no foreign keys) and a repair pass can
// compare a file with the version-78 definitions.
namespace kesoru::schema {

// Marks a column that the base statement leaves out: its step adds it even to a new file, so it
// ends up after the base columns.
inline constexpr bool kLeftToStep = true;

struct Column {
    std::string_view name;
    std::string_view decl;        // type and constraints as written in CREATE TABLE
    int addedInStep = 0;          // the step that adds it by ALTER TABLE to files whose table lacks it
    bool leftToStep = false;

    // The DEFAULT expression of the declaration, if any ("0", "'CDF'", "CURRENT_TIMESTAMP").
    std::optional<std::string_view> defaultValue() const;
    // ALTER TABLE … ADD COLUMN with a non-constant default fails on a table that holds rows.
    bool hasConstantDefault() const;
};

struct ForeignKey {
    std::string_view column;
    std::string_view references; // table; the referenced column is always its `id`
    std::string_view onDelete;   // "CASCADE" or "SET NULL"
};

struct Index {
    std::string_view name;
    std::string_view columns;     // "is_synced, sync_id"
    int createdInStep = 0;        // the step that creates it in files whose table came from a step
    bool unique = false;
    bool inBase = true;           // false: only its step creates it
};

struct Table {
    std::string_view name;
    int createdInStep = 0;        // the step that creates it in older files; 0 = only the base statements
    std::vector<Column> columns = {}; // version-78 order
    std::vector<ForeignKey> foreignKeys = {};
    std::vector<Index> indexes = {};
    bool inBase = true;           // false: only its step creates it

    const Column* column(std::string_view name) const;
    const Index* index(std::string_view name) const;
};

struct Family {
    std::string_view name;
    std::vector<Table> tables;
};

// One statement of the creation, named after the table or index it creates.
struct Statement {
    std::string name;
    std::string sql;
};

const Family& commerceFamily();         // company, users, branches, catalogue, sales, customers, stock
const Family& operationsFamily();       // orders, deliveries, returns, vouchers, exchanges, expenses,
                                        // accounting, production
const Family& restaurantSalonFamily();  // restaurant and hair salon
const Family& rentalHotelFamily();      // equipment and hall rental, hotel, lettings
const Family& schoolFamily();
// Only the numbered steps create the tables of these four (inBase false).
const Family& staffFamily();            // employees and attendance punches
const Family& hospitalFamily();
const Family& taxFamily();
const Family& syncFamily();             // the synchronisation's bookkeeping

// Every family, in creation order.
const std::vector<const Family*>& families();
const Table* findTable(std::string_view name);

struct TableSqlOptions {
    bool ifNotExists = false;
    // The table as step n left it: the columns whose addedInStep is at most n. Without it, the
    // base definition (every column but those left to their step).
    std::optional<int> asOfStep = {};
    bool foreignKeys = true;
    // Column declarations that differ from the version-78 ones (older files declared some
    // quantities INTEGER).
    std::vector<std::pair<std::string_view, std::string_view>> declOverrides = {};
};

std::string createTableSql(const Table& table, const TableSqlOptions& options = {});
std::string createIndexSql(const Table& table, const Index& index, bool ifNotExists = false);
std::string addColumnSql(const Table& table, const Column& column);

// The statements that build a new file before any step: each base table followed by its base
// indexes, family after family.
const std::vector<Statement>& baseStatements();
// Runs them in order; the first failure throws and stops the run.
void runBaseStatements(SQLite::Database& db);

} // namespace kesoru::schema
