/*
 * Renders table descriptions held as data into SQL text, and runs the part that builds a new file.
 * families() fixes one order, which findTable and baseStatements both walk. That list and the base
 * statements are built on first use and then shared. Names and declarations are joined in
 * unquoted, so they must be valid SQL as written.
 */
#include "services/database/schema/schema.h"

#include <SQLiteCpp/Database.h>

#include <algorithm>

namespace kesoru::schema {

namespace {
// The match is literal: a declaration must write DEFAULT in capitals with a space on each side.
constexpr std::string_view kDefault = " DEFAULT ";

// The first override of that name wins; one that names no column has no effect.
std::string_view declFor(const Column& column, const TableSqlOptions& options) {
    for (const auto& [name, decl] : options.declOverrides)
        if (name == column.name) return decl;
    return column.decl;
}

// A given step decides alone: a leftToStep column added in step 40 is absent from the base and at
// step 39, but present at step 40.
bool included(const Column& column, const TableSqlOptions& options) {
    if (options.asOfStep) return column.addedInStep <= *options.asOfStep;
    return !column.leftToStep;
}
} // namespace

std::optional<std::string_view> Column::defaultValue() const {
    const auto at = decl.find(kDefault);
    if (at == std::string_view::npos) return std::nullopt;
    // Runs to the end of the declaration, so DEFAULT must come last in it: "TEXT DEFAULT 'CDF'"
    // gives 'CDF', quotes included.
    return decl.substr(at + kDefault.size());
}

bool Column::hasConstantDefault() const {
    const auto value = defaultValue();
    if (!value) return true;
    // A value in parentheses counts as non-constant whatever it holds. front() needs at least one
    // character after DEFAULT.
    return *value != "CURRENT_TIMESTAMP" && *value != "CURRENT_DATE" && *value != "CURRENT_TIME" &&
           value->front() != '(';
}

const Column* Table::column(std::string_view wanted) const {
    const auto it = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.name == wanted; });
    return it == columns.end() ? nullptr : &*it;
}

const Index* Table::index(std::string_view wanted) const {
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const Index& i) { return i.name == wanted; });
    return it == indexes.end() ? nullptr : &*it;
}

const std::vector<const Family*>& families() {
    static const std::vector<const Family*> all{&commerceFamily(), &operationsFamily(), &restaurantSalonFamily(),
                                                &rentalHotelFamily(), &schoolFamily(), &staffFamily(),
                                                &hospitalFamily(), &taxFamily(), &syncFamily()};
    return all;
}

// Compares case exactly, though SQLite itself does not for table names.
const Table* findTable(std::string_view name) {
    for (const Family* family : families())
        for (const Table& table : family->tables)
            if (table.name == name) return &table;
    return nullptr;
}

std::string createTableSql(const Table& table, const TableSqlOptions& options) {
    std::string sql = options.ifNotExists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
    sql.append(table.name).append(" (\n");
    bool first = true;
    // The comma goes before every item but the first, so skipped columns leave no stray one.
    const auto separate = [&] {
        if (!first) sql += ",\n";
        first = false;
    };
    for (const Column& column : table.columns) {
        if (!included(column, options)) continue;
        separate();
        sql.append("  ").append(column.name).append(" ").append(declFor(column, options));
    }
    // SQLite accepts table constraints only after the last column.
    if (options.foreignKeys) {
        for (const ForeignKey& fk : table.foreignKeys) {
            separate();
            sql.append("  FOREIGN KEY (").append(fk.column).append(") REFERENCES ").append(fk.references);
            sql.append(" (id) ON DELETE ").append(fk.onDelete);
        }
    }
    sql += "\n)";
    return sql;
}

std::string createIndexSql(const Table& table, const Index& index, bool ifNotExists) {
    std::string sql = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    if (ifNotExists) sql += "IF NOT EXISTS ";
    sql.append(index.name).append(" ON ").append(table.name).append(" (").append(index.columns).append(")");
    return sql;
}

std::string addColumnSql(const Table& table, const Column& column) {
    std::string sql = "ALTER TABLE ";
    sql.append(table.name).append(" ADD COLUMN ").append(column.name).append(" ").append(column.decl);
    return sql;
}

const std::vector<Statement>& baseStatements() {
    static const std::vector<Statement> statements = [] {
        std::vector<Statement> out;
        for (const Family* family : families()) {
            for (const Table& table : family->tables) {
                // Skips the table's indexes too, which could not be created without it.
                if (!table.inBase) continue;
                out.push_back({std::string(table.name), createTableSql(table)});
                for (const Index& index : table.indexes)
                    if (index.inBase) out.push_back({std::string(index.name), createIndexSql(table, index)});
            }
        }
        return out;
    }();
    return statements;
}

void runBaseStatements(SQLite::Database& db) {
    // Opens no transaction: after a failure, earlier statements stay unless the caller holds one.
    // Without IF NOT EXISTS, a second run on the same file throws.
    for (const Statement& statement : baseStatements()) db.exec(statement.sql);
}

} // namespace kesoru::schema
