/*
 * Builds and runs the SQL of one schema table, with rows carried as JSON maps from column to
 * value. Values are bound, while column names go into the text, so row keys are checked against
 * the schema first. A push begins with unsynced or rememberPushed, which keep a copy of what is
 * sent; markSynced and clearPendingAction then compare the stored row with that copy, so that a
 * change made in the meantime is not taken for sent, and drop the copy. For long runs, Writer
 * keeps a prepared statement per row shape, and the merge by key pairs it with KeyIndex, which
 * finds local ids in memory.
 */
#include "services/database/family_store.h"

#include <cmath>

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/schema/schema.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kesoru {

namespace {
// A double quote inside the name is not doubled, so the name must come from the schema or have
// passed a column check.
std::string ident(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    out += name;
    out += '"';
    return out;
}

// The parentheses keep an OR inside one condition from undoing the others: "a = 1 OR b = 2" after
// the company gives WHERE (company_id = ?) AND (a = 1 OR b = 2).
void appendCondition(std::string& sql, bool& first, std::string_view condition) {
    if (condition.empty()) return;
    sql += first ? " WHERE (" : " AND (";
    sql += condition;
    sql += ')';
    first = false;
}

// "a" = ?, "b" = ? for every key of the map but `id`, with the values in the same order.
std::string setClause(const Json& row, std::vector<Json>& values) {
    std::string set;
    for (auto it = row.begin(); it != row.end(); ++it) {
        // An update leaves the local id alone, so a row that holds nothing else gives an empty
        // clause, which the callers must treat as nothing to write.
        if (it.key() == "id") continue;
        if (!set.empty()) set += ", ";
        set += ident(it.key()) + " = ?";
        values.push_back(it.value());
    }
    return set;
}
} // namespace

// The base is initialized ahead of the members, so the message is built before the moves empty the
// two strings.
UnknownColumnError::UnknownColumnError(std::string table, std::string column)
    : std::invalid_argument("unknown column " + table + "." + column), _table(std::move(table)),
      _column(std::move(column)) {}

// Stores keep the address of the result, so a definition must stay in place as long as they live.
const schema::Table& tableDefinition(std::string_view table) {
    const schema::Table* t = schema::findTable(table);
    if (!t) throw std::invalid_argument("unknown table " + std::string(table));
    return *t;
}

// Anything but an object is refused, an array or null included; an empty object passes.
void checkColumns(const schema::Table& table, const Json& row) {
    if (!row.is_object()) throw std::invalid_argument("row map expected for " + std::string(table.name));
    for (auto it = row.begin(); it != row.end(); ++it)
        if (!table.column(it.key())) throw UnknownColumnError(std::string(table.name), it.key());
}

// The two flags are computed from `_table`, which must therefore be declared before them in the
// class. A sync kind whose column the table lacks fails here, at construction, and not at the
// first push.
FamilyStore::FamilyStore(DatabaseService& service, std::string_view table, SyncKind kind)
    : _service(service), _table(&tableDefinition(table)), _kind(kind),
      _hasPendingAction(_table->column("pending_action")), _hasIsSynced(_table->column("is_synced")) {
    if (kind == SyncKind::PendingAction && !_hasPendingAction)
        throw std::invalid_argument(std::string(table) + " has no pending_action");
    if (kind == SyncKind::StateFlag && !_hasIsSynced)
        throw std::invalid_argument(std::string(table) + " has no is_synced");
}

std::string_view FamilyStore::tableName() const { return _table->name; }

bool FamilyStore::hasColumn(std::string_view column) const { return _table->column(column) != nullptr; }

SQLite::Database& FamilyStore::db() const { return _service.database(); }

void FamilyStore::_requireColumn(std::string_view column) const {
    if (!hasColumn(column)) throw UnknownColumnError(std::string(_table->name), std::string(column));
}

// Empty when the filter does not ask for it or the table has no pending_action, a column the
// statement could not name then; appendCondition drops an empty condition.
std::string FamilyStore::_pendingDeleteClause(const Filter& filter) const {
    return filter.excludePendingDelete && _hasPendingAction ? std::string(kNotPendingDelete) : std::string();
}

// The marks come in a fixed order: those of `condition`, those of `filter.where`, then the limit.
// Callers must line up their values the same way. The filter's condition and order go in as text,
// unchecked.
std::string FamilyStore::_selectSql(std::string condition, const Filter& filter, std::string_view what) const {
    std::string sql = "SELECT ";
    sql.append(what).append(" FROM ").append(ident(_table->name));
    bool first = true;
    appendCondition(sql, first, condition);
    appendCondition(sql, first, filter.where);
    appendCondition(sql, first, _pendingDeleteClause(filter));
    if (!filter.orderBy.empty()) sql += " ORDER BY " + filter.orderBy;
    if (filter.limit) sql += " LIMIT ?";
    return sql;
}

std::vector<Json> FamilyStore::list(int64_t companyId, const Filter& filter) const {
    _requireColumn("company_id");
    // Company, filter values, limit: the order in which _selectSql writes the marks. Swapping them
    // would bind values to the wrong conditions, possibly without an error.
    std::vector<Json> values{companyId};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    if (filter.limit) values.emplace_back(*filter.limit);
    return sqlite::query(db(), _selectSql("company_id = ?", filter), values);
}

// COUNT(*) gives a single row, so a LIMIT in the statement would not cap the count. It is taken
// out, with the useless order, and applied to the result: 300 matches under a limit of 50 give 50.
int64_t FamilyStore::_countListed(int64_t companyId, const Filter& filter) const {
    Filter counted = filter;
    counted.orderBy.clear();
    counted.limit.reset();
    std::vector<Json> values{companyId};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    // On the connection's statements, as the list read it sizes: prepared once, not at every list.
    auto stmt = boundStatement(_service, _selectSql("company_id = ?", counted, "COUNT(*)"), values);
    const int64_t n = stmt->step() ? sqlite3_column_int64(stmt->handle(), 0) : 0;
    return filter.limit ? std::min(n, *filter.limit) : n;
}

// Keys the table does not have are skipped, not refused. When none is left, NULL stands as the one
// column, so the SELECT stays valid and still gives a line for each matching row.
std::string FamilyStore::columnList(const std::vector<std::string>& keys, std::string_view alias) const {
    std::string out;
    for (const std::string& key : keys) {
        if (!hasColumn(key)) continue;
        if (!out.empty()) out += ", ";
        if (!alias.empty()) out.append(alias).append(".");
        out += ident(key);
    }
    return out.empty() ? std::string("NULL") : out;
}

// The statement is returned bound but not yet stepped. An empty `keys` reads all the columns,
// while keys that are all unknown read a single NULL.
sqlite::StatementCache::Lease FamilyStore::listStatement(int64_t companyId, const Filter& filter,
                                                         const std::vector<std::string>& keys) const {
    _requireColumn("company_id");
    std::vector<Json> values{companyId};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    if (filter.limit) values.emplace_back(*filter.limit);
    return boundStatement(_service, _selectSql("company_id = ?", filter, keys.empty() ? "*" : columnList(keys)),
                          values);
}

// The text holds marks in place of values, so two calls that differ only in their values ask the
// cache for the same SQL.
sqlite::StatementCache::Lease boundStatement(DatabaseService& service, const std::string& sql,
                                             const std::vector<Json>& values) {
    sqlite::StatementCache::Lease stmt = service.statements().take(sql);
    stmt->bindAll(values);
    return stmt;
}

namespace {
// A write on the connection's statements: a merge or a replacement of thousands of rows prepares
// each shape of statement once, not once a row.
int runCached(DatabaseService& service, const std::string& sql, const std::vector<Json>& values) {
    sqlite::StatementCache::Lease stmt = boundStatement(service, sql, values);
    stmt->step();
    // This count belongs to the connection, not to the statement: it has to be read before another
    // write runs on it.
    return sqlite3_changes(service.database().getHandle());
}
} // namespace

// `each` receives the same map for all the rows, overwritten by the next one: a callback must copy
// what it wants to keep.
void FamilyStore::forEach(int64_t companyId, const Filter& filter,
                          const std::function<void(const Json&)>& each) const {
    _requireColumn("company_id");
    std::vector<Json> values{companyId};
    values.insert(values.end(), filter.values.begin(), filter.values.end());
    if (filter.limit) values.emplace_back(*filter.limit);
    SQLite::Statement stmt(db(), _selectSql("company_id = ?", filter));
    sqlite::bindAll(stmt, values);
    // One map for every row: its keys are laid out once, and only the values change.
    Json row = Json::object();
    const int n = stmt.getColumnCount();
    for (int i = 0; i < n; ++i) row[stmt.getColumnName(i)] = nullptr;
    // The keys were added in column order, so the field at position i is column i and no key is
    // searched for while reading.
    auto& fields = row.get_ref<Json::object_t&>();
    // Three columns of which two are called "id" would make two fields, and the positions used
    // below would no longer match the columns.
    if (fields.size() != size_t(n)) throw std::logic_error("a column name given twice in " + std::string(_table->name));
    while (stmt.executeStep()) {
        for (int i = 0; i < n; ++i) {
            const SQLite::Column c = stmt.getColumn(i);
            Json& value = (fields.begin() + i)->second;
            // Each column call takes the connection's lock: ask for the type once.
            switch (c.getType()) {
            case SQLITE_NULL: value = nullptr; break;
            case SQLITE_INTEGER: value = c.getInt64(); break;
            case SQLITE_FLOAT: value = c.getDouble(); break;
            default: { // text, or a blob's bytes; the previous row's text buffer is reused
                // SQLite gives a null pointer for an empty blob, hence the "" with zero bytes. The
                // length is taken from the column, so a text with a zero byte inside is kept
                // whole.
                const char* text = static_cast<const char*>(c.getBlob());
                const size_t bytes = size_t(c.getBytes());
                if (value.is_string()) value.get_ref<std::string&>().assign(text ? text : "", bytes);
                else value = std::string(text ? text : "", bytes);
                break;
            }
            }
        }
        each(row);
    }
}

// No company is added here: a caller that wants one company's rows must say so in `filter.where`.
std::vector<Json> FamilyStore::select(const Filter& filter) const {
    std::vector<Json> values = filter.values;
    if (filter.limit) values.emplace_back(*filter.limit);
    return sqlite::query(db(), _selectSql({}, filter), values);
}

// The filter's own limit is replaced by 1 and its order is kept; without an order, which of
// several matches comes back is up to SQLite.
std::optional<Json> FamilyStore::findFirst(const Filter& filter) const {
    Filter one = filter;
    one.limit = 1;
    auto rows = select(one);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::optional<Json> FamilyStore::findById(int64_t id, std::optional<int64_t> companyId) const {
    // Rows waiting for their deletion are found too, which the sync marks below rely on. With a
    // company given, another company's row reads as absent.
    Filter f{.where = "id = ?", .values = {id}, .excludePendingDelete = false};
    if (companyId) {
        _requireColumn("company_id");
        f.where += " AND company_id = ?";
        f.values.emplace_back(*companyId);
    }
    return findFirst(f);
}

// The filter's order and limit play no part. COUNT(*) gives one row even when nothing matches, so
// front() has something to return.
int64_t FamilyStore::count(const Filter& filter) const {
    std::string sql = "SELECT COUNT(*) AS count FROM " + ident(_table->name);
    bool first = true;
    appendCondition(sql, first, filter.where);
    appendCondition(sql, first, _pendingDeleteClause(filter));
    const auto rows = sqlite::query(db(), sql, filter.values);
    return rows.front()["count"].get<int64_t>();
}

// The sync kind decides what is left to push: is_synced = 0 for a state flag, any pending action
// otherwise. Rows waiting for their deletion are kept in, since the server has to be told of them.
std::vector<Json> FamilyStore::unsynced(int64_t companyId, std::string orderBy, std::string extraCondition) const {
    if (_kind == SyncKind::NotPushed) throw std::logic_error(std::string(_table->name) + " is never pushed");
    std::string condition = _kind == SyncKind::StateFlag ? "is_synced = 0" : "pending_action IS NOT NULL";
    // The extra condition is added bare: an OR in it needs its own parentheses, and it can hold no
    // mark, since the company is the one value bound.
    if (!extraCondition.empty()) condition += " AND " + extraCondition;
    condition += " AND company_id = ?";
    _requireColumn("company_id");
    Filter f{.orderBy = std::move(orderBy), .excludePendingDelete = false};
    auto rows = sqlite::query(db(), _selectSql(condition, f), {companyId});
    // This copy of the rows as they leave is what _editedSincePush compares with later.
    _service.pushedRows().remember(_table->name, rows);
    return rows;
}

// For a row that was not read through unsynced. It must hold the same columns as findById reads,
// or the comparison of whole rows would see a change where there is none.
void FamilyStore::rememberPushed(const Json& row) const { _service.pushedRows().rememberOne(_table->name, row); }

// A difference in any column counts. With no copy remembered, or with the row gone, the answer is
// false, and the caller goes on as if nothing had been edited.
bool FamilyStore::_editedSincePush(int64_t id, const std::optional<Json>& now) const {
    const auto pushed = _service.pushedRows().find(_table->name, id);
    return pushed && now && *now != *pushed;
}

int64_t FamilyStore::insert(const Json& row, OnConflict onConflict) const {
    checkColumns(*_table, row);
    SQLite::Database& d = db();
    // SQLite does not accept an empty column list, so a row without columns takes this separate
    // form.
    if (row.empty()) {
        sqlite::exec(d, "INSERT INTO " + ident(_table->name) + " DEFAULT VALUES");
        return d.getLastInsertRowid();
    }
    // Replace deletes the stored rows that conflict before inserting: columns missing from `row`
    // then take their defaults and do not keep their old values.
    std::string sql = onConflict == OnConflict::Replace ? "INSERT OR REPLACE INTO " : "INSERT INTO ";
    std::string marks;
    std::vector<Json> values;
    values.reserve(row.size());
    sql.append(ident(_table->name)).append(" (");
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!values.empty()) {
            sql.append(", ");
            marks.append(", ");
        }
        sql.append(ident(it.key()));
        marks.append("?");
        values.push_back(it.value());
    }
    sql.append(") VALUES (").append(marks).append(")");
    runCached(_service, sql, values);
    return d.getLastInsertRowid();
}

// Counts the rows matched, even those that already held the values. An empty `where` adds no
// condition, so the whole table is written.
int FamilyStore::updateWhere(const Json& row, const std::string& where, const std::vector<Json>& values) const {
    checkColumns(*_table, row);
    std::vector<Json> bound;
    const std::string set = setClause(row, bound);
    if (set.empty()) return 0;
    std::string sql = "UPDATE " + ident(_table->name) + " SET " + set;
    bool first = true;
    appendCondition(sql, first, where);
    // The SET marks come before those of the condition, so the condition's values go last.
    bound.insert(bound.end(), values.begin(), values.end());
    return runCached(_service, sql, bound);
}

// With a company given, a row of another company is left alone and the result is 0.
int FamilyStore::updateById(int64_t id, const Json& row, std::optional<int64_t> companyId) const {
    if (!companyId) return updateWhere(row, "id = ?", {id});
    _requireColumn("company_id");
    return updateWhere(row, "id = ? AND company_id = ?", {id, *companyId});
}

namespace {
// A statement stepped for one row is made ready for the next whatever happens.
struct ResetAfterStep {
    sqlite::Prepared& stmt;
    // SQLite refuses to bind to a statement that was stepped and not reset, so a step that throws
    // would otherwise spoil the next row of the same shape.
    ~ResetAfterStep() { stmt.reset(); }
};

// The statement signature of a verb and a row's keys, written into `out` (reused from row to row).
void keySignature(std::string& out, const char* verb, const Json& row) {
    // The separator keeps the keys "ab", "c" apart from "a", "bc". The order of the keys counts as
    // well, because values are bound by position.
    out.assign(verb);
    for (auto it = row.begin(); it != row.end(); ++it) out.append("\x1f").append(it.key());
}

// An insert's column list and its marks: "a, b" and "?, ?".
std::pair<std::string, std::string> columnsAndMarks(const Json& row) {
    std::string cols, marks;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!cols.empty()) {
            cols += ", ";
            marks += ", ";
        }
        cols += ident(it.key());
        marks += "?";
    }
    return {std::move(cols), std::move(marks)};
}

// An update's row bound up to `next`: its id (and company) bound, stepped; the rows changed.
int stepById(sqlite::Prepared& stmt, int next, int64_t id, std::optional<int64_t> companyId, SQLite::Database& db) {
    // `next` is the first mark after the SET values: with three columns set, the id goes to 4 and
    // the company to 5.
    stmt.bind(next, id);
    if (companyId) stmt.bind(next + 1, *companyId);
    stmt.step();
    return db.getChanges();
}
} // namespace

// The columns are checked, and the SQL built, only the first time a signature is seen: a signature
// already in the map stands for keys that passed. Whatever changes the SQL must therefore show in
// the signature.
sqlite::Prepared& FamilyStore::Writer::_statement(const std::string& signature, const Json& row,
                                                  const std::function<std::string()>& sql) {
    const auto found = _statements.find(signature);
    if (found != _statements.end()) return *found->second;
    checkColumns(_store.table(), row);
    auto stmt = std::make_unique<sqlite::Prepared>(_store.db(), sql());
    // Held by pointer, so that the reference returned, and `_heldStatement`, stay good when more
    // statements are added.
    return *_statements.emplace(signature, std::move(stmt)).first->second;
}

// Returns the next free mark: for the keys id, a, b with the id skipped, a goes to 1, b to 2, and
// the result is 3.
int FamilyStore::Writer::_bindValues(sqlite::Prepared& stmt, const Json& row, bool skipId) {
    int index = 1;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (!skipId || it.key() != "id") stmt.bind(index++, it.value());
    return index;
}

int64_t FamilyStore::Writer::insert(const Json& row) {
    // The store's own insert handles both cases: it throws for what is not an object and writes a
    // row of defaults for an empty one.
    if (!row.is_object() || row.empty()) return _store.insert(row);
    keySignature(_signature, "I", row);
    sqlite::Prepared& stmt = _statement(_signature, row, [&] {
        const auto [cols, marks] = columnsAndMarks(row);
        return "INSERT INTO " + ident(_store.tableName()) + " (" + cols + ") VALUES (" + marks + ")";
    });
    const ResetAfterStep reset{stmt};
    _bindValues(stmt, row, false);
    stmt.step();
    return _store.db().getLastInsertRowid();
}

// Gathers rows of one shape into a single INSERT: a row is only bound here, and nothing is written
// until release. The caller must release what remains at the end of its run.
bool FamilyStore::Writer::hold(const Json& row) {
    if (!row.is_object() || row.empty()) throw std::invalid_argument("une ligne retenue a des colonnes");
    keySignature(_signature, "H", row);
    // The shape can change only while no row is held, since the held rows already sit in the
    // statement's marks.
    if (_held == 0 && _signature != _heldSignature) {
        // As many rows as the statement's numbered values allow, within a bound that keeps the
        // statement small; its last value is how many of them a release writes.
        const size_t limit = size_t(sqlite3_limit(_store.db().getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
        _heldColumns = row.size();
        // One value is kept back for the LIMIT. With 10 columns, a limit of 999 allows 998 / 10 =
        // 99 rows, and one of 32766 would allow 3276, brought down to 128.
        _heldCapacity = std::clamp<size_t>((limit - 1) / _heldColumns, 1, 128);
        _heldStatement = &_statement(_signature, row, [&] {
            const auto [cols, marks] = columnsAndMarks(row);
            const std::string one = "(" + marks + ")";
            std::string values = one;
            for (size_t n = 1; n < _heldCapacity; ++n) values.append(", ").append(one);
            // The rows come out of the list in its order, and take their ids in it.
            return "INSERT INTO " + ident(_store.tableName()) + " (" + cols + ") SELECT * FROM (VALUES " + values +
                   ") LIMIT ?" + std::to_string(_heldCapacity * _heldColumns + 1);
        });
        _heldSignature = _signature;
    } else if (_signature != _heldSignature) {
        throw std::logic_error("lignes retenues de colonnes différentes");
    }
    // With 4 columns, the third row (`_held` at 2) fills marks 9 to 12.
    int index = int(_held * _heldColumns) + 1;
    for (auto it = row.begin(); it != row.end(); ++it) _heldStatement->bind(index++, it.value());
    // True means full: the caller must release before holding another row, whose first value would
    // otherwise fall on the LIMIT's mark.
    return ++_held == _heldCapacity;
}

// The counter is cleared first, so after a failure the batch is gone and is not written by the
// next release. With nothing held there is no id to give.
std::optional<int64_t> FamilyStore::Writer::release() {
    const size_t n = std::exchange(_held, 0);
    if (n == 0) return std::nullopt;
    sqlite::Prepared& stmt = *_heldStatement;
    const ResetAfterStep reset{stmt};
    // The marks past the n-th row may hold anything: the LIMIT keeps those rows out. Three held
    // rows of a capacity of 128 write three.
    stmt.bind(int(_heldCapacity * _heldColumns + 1), int64_t(n));
    stmt.step();
    SQLite::Database& db = _store.db();
    if (db.getChanges() != int(n)) throw std::runtime_error("lignes retenues non toutes écrites");
    // The id of the first row written: a last id of 57 after 3 rows gives 55. This counts on ids
    // that follow one another, so on rows that bring none of their own.
    return db.getLastInsertRowid() - int64_t(n) + 1;
}

int FamilyStore::Writer::updateById(int64_t id, const Json& row, std::optional<int64_t> companyId) {
    if (!row.is_object()) return _store.updateById(id, row, companyId);
    // The company adds a condition to the SQL, so it has a verb of its own in the signature; the
    // id is left out, since it is not set.
    _signature.assign(companyId ? "UC" : "U");
    bool anySet = false;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (it.key() != "id") {
            _signature.append("\x1f").append(it.key());
            anySet = true;
        }
    if (!anySet) return 0;
    if (companyId) _store._requireColumn("company_id");
    sqlite::Prepared& stmt = _statement(_signature, row, [&] {
        // setClause is wanted here for its text alone; _bindValues supplies the values in the same
        // order, also without the id.
        std::vector<Json> unused;
        return "UPDATE " + ident(_store.tableName()) + " SET " + setClause(row, unused) +
               (companyId ? " WHERE (id = ? AND company_id = ?)" : " WHERE (id = ?)");
    });
    const ResetAfterStep reset{stmt};
    return stepById(stmt, _bindValues(stmt, row, true), id, companyId, _store.db());
}

namespace {
// The columns the table's indexes hold (read once per thread).
const std::vector<std::string>& indexedColumns(const schema::Table& table) {
    // One map per thread needs no lock. The table's address is the key, and a reference into the
    // map stays good when other tables are added.
    thread_local std::unordered_map<const schema::Table*, std::vector<std::string>> known;
    auto found = known.find(&table);
    if (found == known.end()) {
        std::vector<std::string> columns;
        for (const schema::Index& index : table.indexes)
            for (std::string_view rest = index.columns; !rest.empty();) {
                // "company_id, sync_id" gives "company_id", then "sync_id" once its leading space
                // is dropped.
                const size_t comma = rest.find(',');
                std::string_view part = rest.substr(0, comma);
                while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
                columns.emplace_back(part);
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        found = known.emplace(&table, std::move(columns)).first;
    }
    return found->second;
}
} // namespace

// Two statements, one over the columns an index holds and one over the others: setting an indexed
// column, even to the value it holds, rewrites its index entries, and those columns (the branch,
// the sync state) rarely change when the others do. Each statement writes only when a column of
// its own differs, with the ignored columns beside.
int FamilyStore::Writer::updateIfChanged(int64_t id, const Json& row, std::optional<int64_t> companyId,
                                         const std::vector<std::string>& ignored) {
    if (!row.is_object()) throw std::invalid_argument("une mise à jour prend une ligne");
    // Each key's part: the indexed statement's, the other's, or both (ignored: set, not compared).
    enum Part : char { plain = 1, ofIndex = 2, both = 3 };
    // Runs parallel to the row's keys by position and is read again when the statement is built
    // and when it is bound.
    thread_local std::vector<char> parts;
    parts.clear();
    _signature.assign(companyId ? "UCD" : "UD");
    bool compares[2] = {false, false};
    const std::vector<std::string>& indexed = indexedColumns(_store.table());
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (it.key() == "id") {
            // The id belongs to neither statement, but its 0 keeps the positions in step with the
            // row.
            parts.push_back(0);
            continue;
        }
        const bool compared = std::find(ignored.begin(), ignored.end(), it.key()) == ignored.end();
        const bool inIndex = std::find(indexed.begin(), indexed.end(), it.key()) != indexed.end();
        parts.push_back(!compared ? both : inIndex ? ofIndex : plain);
        if (compared) compares[inIndex] = true;
        // The separator records the part a key plays, so the same row with another `ignored` list
        // does not pick up a statement built for different comparisons.
        _signature.append(!compared ? "\x1e" : inIndex ? "\x1d" : "\x1f").append(it.key());
    }
    // With nothing but the id and ignored columns there is no difference to look for, and nothing
    // is written.
    if (!compares[0] && !compares[1]) return 0;
    if (companyId) _store._requireColumn("company_id");
    int changed = 0;
    for (const Part part : {plain, ofIndex}) {
        // Slot 0 speaks for the plain columns, slot 1 for the indexed ones; a statement without a
        // comparison of its own would have an empty condition.
        if (!compares[part == ofIndex]) continue;
        // Tells the two statements of the row apart. It is removed after the lookup, so that the
        // second pass starts from the same signature.
        _signature.push_back(char('0' + part));
        sqlite::Prepared& stmt = _statement(_signature, row, [&] {
            // Each value bound once under its number, read by the SET and by the comparison.
            std::string set, differs;
            int n = 0;
            size_t k = 0;
            for (auto it = row.begin(); it != row.end(); ++it, ++k) {
                if (!(parts[k] & part)) continue;
                // For a plain column a, an indexed b and an ignored t, the plain statement reads
                // SET "a" = ?1, "t" = ?2 WHERE id = ?3 AND ("a" IS NOT ?1). IS NOT also compares
                // NULL: a NULL replaced by a value counts as a difference, which <> would miss.
                const std::string mark = "?" + std::to_string(++n);
                if (!set.empty()) set += ", ";
                set += ident(it.key()) + " = " + mark;
                if (parts[k] == both) continue;
                if (!differs.empty()) differs += " OR ";
                differs += ident(it.key()) + " IS NOT " + mark;
            }
            std::string where = "id = ?" + std::to_string(n + 1);
            if (companyId) where += " AND company_id = ?" + std::to_string(n + 2);
            return "UPDATE " + ident(_store.tableName()) + " SET " + set + " WHERE " + where + " AND (" + differs + ")";
        });
        _signature.pop_back();
        const ResetAfterStep reset{stmt};
        int next = 1;
        size_t k = 0;
        // Same order and same mask as when the SQL was built, so each value meets its number;
        // `next` ends on the id's mark.
        for (auto it = row.begin(); it != row.end(); ++it, ++k)
            if (parts[k] & part) stmt.bind(next++, it.value());
        // Both statements aim at the same row, so the larger count is kept and not the sum: a row
        // changed by both still counts once. 0 means that the row is absent or already held the
        // values.
        changed = std::max(changed, stepById(stmt, next, id, companyId, _store.db()));
    }
    return changed;
}

void FamilyStore::markPendingDelete(int64_t id) const {
    _requireColumn("pending_action");
    Json set{{"pending_action", std::string(kPendingDeleteAction)}};
    // A store that pushes by state flag looks at is_synced alone, so without this it would not see
    // the deletion.
    if (_hasIsSynced) set["is_synced"] = 0;
    updateById(id, set);
}

// An empty `where` deletes all the rows of the table.
int FamilyStore::deleteWhere(const std::string& where, const std::vector<Json>& values) const {
    std::string sql = "DELETE FROM " + ident(_table->name);
    bool first = true;
    appendCondition(sql, first, where);
    return runCached(_service, sql, values);
}

int FamilyStore::deleteById(int64_t id, std::optional<int64_t> companyId) const {
    if (!companyId) return deleteWhere("id = ?", {id});
    _requireColumn("company_id");
    return deleteWhere("id = ? AND company_id = ?", {id, *companyId});
}

// Records the server's answer to a push. The row is read and written in one transaction, so the
// comparison with the copy sent holds for the row being marked. A row deleted in the meantime is
// no error: nothing is written and its copy is dropped.
void FamilyStore::markSynced(int64_t id, const SyncedMark& mark) const {
    checkColumns(*_table, mark.set);
    if (mark.companyId) _requireColumn("company_id");
    SQLite::Database& d = db();
    runInTransaction(d, [&] {
        const auto now = findById(id, mark.companyId);
        if (!now) return;
        const bool editedSincePush = _editedSincePush(id, now);
        std::vector<Json> values;
        std::string set;
        const auto assign = [&](std::string_view column, const Json& value) {
            if (!set.empty()) set += ", ";
            set += ident(column) + " = ?";
            values.push_back(value);
        };
        // A row edited since it was sent keeps its flag, so that unsynced returns it again with
        // its new values.
        if (_hasIsSynced && !editedSincePush) assign("is_synced", 1);
        // Written even for an edited row: the server knows it from now on, whatever remains to be
        // sent.
        if (hasColumn("sync_id")) assign("sync_id", mark.serverId);
        for (auto it = mark.set.begin(); it != mark.set.end(); ++it) assign(it.key(), it.value());
        if (_hasPendingAction) {
            if (!set.empty()) set += ", ";
            // For an edited row, 'create' becomes 'update', since the server already has the row
            // and a second creation would repeat it. Another action, such as a deletion recorded
            // during the push, stays as it is.
            set += editedSincePush ? "pending_action = CASE WHEN pending_action = 'create' THEN 'update' "
                                     "ELSE pending_action END"
                                   : "pending_action = NULL";
        }
        // A table with none of the sync columns and no extra values has nothing to write.
        if (set.empty()) return;
        std::string sql = "UPDATE " + ident(_table->name) + " SET " + set + " WHERE id = ?";
        values.emplace_back(id);
        if (mark.companyId) {
            sql += " AND company_id = ?";
            values.emplace_back(*mark.companyId);
        }
        sqlite::exec(d, sql, values);
    });
    // Only once the mark is written: a mark that failed leaves the row to be marked again.
    _service.pushedRows().forget(_table->name, id);
}

// Takes a sent amount off the pending one. With 150 pending and 100 sent, 50 stays with its
// action, to be pushed again; with 150 sent, the action, the amount and the `alsoClear` columns
// become NULL.
void FamilyStore::clearSentAmount(int64_t id, std::string_view amountColumn, double sent,
                                  const std::vector<std::string_view>& alsoClear) const {
    _requireColumn("pending_action");
    _requireColumn(amountColumn);
    runInTransaction(db(), [&] {
        const auto now = findById(id);
        if (!now) return;
        const auto it = now->find(std::string(amountColumn));
        // An amount that is missing, NULL or not a number counts as 0.
        const double pending = it != now->end() && it->is_number() ? it->get<double>() : 0;
        // Rounding to six decimals removes the residue of binary fractions: 0.3 - 0.1 gives
        // 0.19999999999999998, stored as 0.2.
        const double left = std::round((pending - sent) * 1e6) / 1e6;
        // A remainder of 0.005 or less counts as nothing left, and so does a negative one, when
        // more was sent than is pending.
        if (left > 0.005) {
            updateById(id, {{std::string(amountColumn), left}});
            return;
        }
        Json set{{"pending_action", nullptr}, {std::string(amountColumn), nullptr}};
        for (std::string_view column : alsoClear) set[std::string(column)] = nullptr;
        updateById(id, set);
    });
    // Also reached after a partial send: the remainder will be remembered anew when it is next
    // read for a push.
    _service.pushedRows().forget(_table->name, id);
}

void FamilyStore::clearPendingAction(int64_t id, const std::vector<std::string_view>& alsoClear,
                                     const Json& alsoSet) const {
    _requireColumn("pending_action");
    Json set{{"pending_action", nullptr}};
    for (std::string_view column : alsoClear) set[std::string(column)] = nullptr;
    // Applied after the clearing, so a column given in both lists ends with its value from
    // `alsoSet`.
    for (auto it = alsoSet.begin(); it != alsoSet.end(); ++it) set[it.key()] = it.value();
    // Checked ahead of the transaction, so an unknown column throws even when the row turns out to
    // be edited and nothing would be written.
    checkColumns(*_table, set);
    runInTransaction(db(), [&] {
        // A further action recorded while this one was on the way (a settlement during a payment
        // confirmation, a cancellation during a status push) keeps its action and its payload.
        if (_editedSincePush(id, findById(id))) return;
        updateById(id, set);
    });
    // The copy is dropped even when the action was kept: that action is a new one, to be
    // remembered by its own push.
    _service.pushedRows().forget(_table->name, id);
}

// The deletion and the insertions share a transaction, so a failed insert does not leave the scope
// emptied. The scope limits the deletion alone: the new rows are not checked against it.
void FamilyStore::replaceAll(const std::vector<Json>& rows, const Scope& scope, OnConflict onConflict) const {
    runInTransaction(db(), [&] {
        deleteWhere(scope.where, scope.values);
        for (const Json& row : rows) insert(row, onConflict);
    });
}

namespace {

// The local ids of a table by key, for a merge of thousands of rows: one read of the keys instead
// of one search of the table per row. It answers as `k1 = ? AND k2 = ?` would: a key column of
// TEXT affinity compares a bound integer as its decimal text, one of INTEGER affinity compares
// integers; NULL matches nothing. Values it cannot answer for exactly (reals, texts bound to an
// INTEGER column, other affinities, collations) are left to the statement.
class KeyIndex {
public:
    // Each early return leaves `_usable` false, and the merge then searches the table row by row.
    // The types come from the database itself, the collation from the schema's declaration.
    KeyIndex(SQLite::Database& db, const schema::Table& table, const std::vector<std::string_view>& keyColumns) {
        sqlite::Prepared info(db, "SELECT name, type FROM pragma_table_info(?)");
        info.bind(1, std::string(table.name));
        std::unordered_map<std::string, std::string> types;
        while (info.step())
            types[columnText(info, 0)] = columnText(info, 1);
        for (std::string_view column : keyColumns) {
            const schema::Column* declared = nullptr;
            for (const schema::Column& c : table.columns)
                if (c.name == column) declared = &c;
            const auto type = types.find(std::string(column));
            if (!declared || type == types.end() || contains(declared->decl, "COLLATE")) return;
            const Affinity affinity = affinityOf(type->second);
            if (affinity == Affinity::Other) return;
            _affinities.push_back(affinity);
        }
        std::string columns;
        for (std::string_view column : keyColumns) columns += ", " + ident(column);
        const std::string readKeys = "SELECT id" + columns + " FROM " + ident(table.name);
        // In id order, so that among rows sharing a key the lowest id is remembered first and
        // stays.
        sqlite::Prepared all(db, readKeys + " ORDER BY id");
        while (all.step()) remember(all);
        // Reads the same columns in the same order as the full read, because remember expects the
        // id at 0 and the keys from 1.
        _readBack = std::make_unique<sqlite::Prepared>(db, readKeys + " WHERE id = ?");
        _usable = true;
    }

    bool usable() const { return _usable; }

    // The key of a row about to be written, when this index can answer for it.
    std::optional<std::string> keyOf(const std::vector<const Json*>& values) const {
        std::string key;
        for (size_t i = 0; i < values.size(); ++i) {
            const Json& v = *values[i];
            std::string part;
            if (v.is_number_integer() || v.is_boolean()) {
                // A larger number does not fit SQLite's signed 64-bit integer, so its decimal text
                // could match a row that the statement would not.
                if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
                    return std::nullopt;
                // Booleans count as 1 and 0. The number 12 and, in a TEXT column, the text "12"
                // give the same key.
                part = std::to_string(v.is_boolean() ? int64_t(v.get<bool>()) : v.get<int64_t>());
            } else if (v.is_string() && _affinities[i] == Affinity::Text) {
                part = v.get_ref<const std::string&>();
            } else {
                // No answer is not the same as not found: the caller must then ask the statement.
                return std::nullopt;
            }
            append(key, part);
        }
        return key;
    }

    std::optional<int64_t> find(const std::string& key) const {
        const auto it = _ids.find(key);
        return it == _ids.end() ? std::nullopt : std::optional<int64_t>(it->second);
    }

    // A row just inserted, read back as stored so that a later row of the run finds it.
    void add(int64_t id) {
        _readBack->bind(1, id);
        // The stored form can differ from the one given: a 7 inserted into a TEXT column is kept
        // as the text "7". A key already known keeps its earlier id.
        if (_readBack->step()) remember(*_readBack);
        _readBack->reset();
    }

private:
    enum class Affinity { Text, Integer, Other };

    // The text may be in any case, but `part` must be given in capitals.
    static bool contains(std::string_view text, std::string_view part) {
        std::string upper(text);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return upper.find(part) != std::string::npos;
    }
    // SQLite's rules for a declared type, in their order.
    static Affinity affinityOf(const std::string& type) {
        // INT is looked for first, as SQLite does: BIGINT is Integer, varchar(20) is Text, REAL is
        // Other.
        if (contains(type, "INT")) return Affinity::Integer;
        if (contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT")) return Affinity::Text;
        return Affinity::Other;
    }
    static std::string columnText(sqlite::Prepared& stmt, int column) {
        // The text is asked for before its length, because that call may convert the value and so
        // change its size. NULL gives an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.handle(), column));
        return text ? std::string(text, size_t(sqlite3_column_bytes(stmt.handle(), column))) : std::string();
    }
    static void append(std::string& key, const std::string& part) {
        // The length in front keeps neighbouring parts apart: "ab", "c" gives 2:ab1:c, while "a",
        // "bc" gives 1:a2:bc.
        key += std::to_string(part.size());
        key += ':';
        key += part;
    }
    // A stored row under its key; the first (lowest id) of a key is the one the statement finds.
    void remember(sqlite::Prepared& stmt) {
        std::string key;
        for (size_t i = 0; i < _affinities.size(); ++i) {
            const int column = int(i) + 1;
            const int type = sqlite3_column_type(stmt.handle(), column);
            // Anything else stored here can only equal a value the statement answers for.
            if (_affinities[i] == Affinity::Text && type == SQLITE_TEXT) append(key, columnText(stmt, column));
            else if (_affinities[i] == Affinity::Integer && type == SQLITE_INTEGER)
                append(key, std::to_string(sqlite3_column_int64(stmt.handle(), column)));
            else return;
        }
        // emplace does not touch a key already present, which is what keeps the lowest id.
        _ids.emplace(std::move(key), sqlite3_column_int64(stmt.handle(), 0));
    }

    std::vector<Affinity> _affinities;
    std::unique_ptr<sqlite::Prepared> _readBack;
    std::unordered_map<std::string, int64_t> _ids;
    bool _usable = false;
};

} // namespace

void FamilyStore::upsertByKey(const std::vector<Json>& rows, const std::vector<std::string_view>& keyColumns) const {
    _upsertEach(rows.size(), [&](size_t i) -> const Json& { return rows[i]; }, keyColumns);
}

// Updates the row that has the same key, or inserts a new one; stored rows that the input does not
// mention stay. `rowAt` is called once per index, in order, and its reference must hold until the
// next call, since `values` points into it.
void FamilyStore::_upsertEach(size_t count, const std::function<const Json&(size_t)>& rowAt,
                              const std::vector<std::string_view>& keyColumns) const {
    // Without a key the search would have an empty condition.
    if (keyColumns.empty()) throw std::invalid_argument("upsert without key columns");
    std::string where;
    for (std::string_view column : keyColumns) {
        _requireColumn(column);
        if (!where.empty()) where += " AND ";
        where += ident(column) + " = ?";
    }
    SQLite::Database& d = db();
    runInTransaction(d, [&] {
        // A fetch merges thousands of rows: the keys are read once, and each kind of write is
        // prepared once for the run.
        std::optional<KeyIndex> index;
        // For a single row, one search costs less than reading the keys of the whole table.
        if (count > 1) index.emplace(d, *_table, keyColumns);
        sqlite::Prepared lookup(d, "SELECT id FROM " + ident(_table->name) + " WHERE " + where + " LIMIT 1");
        Writer out = writer();
        static const Json null;
        std::vector<const Json*> values(keyColumns.size());
        for (size_t n = 0; n < count; ++n) {
            const Json& row = rowAt(n);
            checkColumns(*_table, row);
            for (size_t i = 0; i < keyColumns.size(); ++i) {
                const auto it = row.find(keyColumns[i]);
                // A missing key column is treated as NULL. The shared null is static, so the
                // pointer outlives the loop.
                values[i] = it == row.end() ? &null : &*it;
            }
            // "= NULL" is never true, so a row without its key is always inserted.
            std::optional<int64_t> found;
            const bool keyed = std::none_of(values.begin(), values.end(), [](const Json* v) { return v->is_null(); });
            const std::optional<std::string> key =
                keyed && index && index->usable() ? index->keyOf(values) : std::nullopt;
            if (key) {
                // When the index can answer, its "not found" is final and leads straight to an
                // insert, without a search of the table.
                found = index->find(*key);
            } else if (keyed) {
                for (size_t i = 0; i < values.size(); ++i) lookup.bind(int(i) + 1, *values[i]);
                if (lookup.step()) found = sqlite3_column_int64(lookup.handle(), 0);
                // Reset at once, so that the next row can bind its key.
                lookup.reset();
            }
            if (found) {
                // An id in the row is not written, so the local id stays. The key columns receive
                // values equal to those just matched, so the index needs no change.
                out.updateById(*found, row);
            } else {
                const int64_t id = out.insert(row);
                // Lets a second row with the same key later in the input update this one and not
                // insert a duplicate.
                if (index && index->usable()) index->add(id);
            }
        }
    });
}

} // namespace kesoru
