#pragma once

#include "core/fields.h"
#include "core/json.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesoru::sqlite {

// Binds a row-map value: integer, real, text or null (true/false as 1/0; lists and maps as JSON text).
void bind(SQLite::Statement& stmt, int index, const Json& value);
void bindAll(SQLite::Statement& stmt, const std::vector<Json>& values);

// The current row as a row map, with each column's stored kind (INTEGER, REAL, TEXT, NULL).
Json currentRow(SQLite::Statement& stmt);

// Every row of a query with bound values.
std::vector<Json> query(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values = {});
// Runs a statement with bound values; returns the number of rows changed.
int exec(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values = {});

// INSERT of a row map into `table`; the table name and the keys must come from our own fixed lists.
int64_t insertRow(SQLite::Database& db, const std::string& table, const Json& row, const char* verb = "INSERT");

// --- The read path: records straight from a statement's columns, through their field tables.

// A statement stepped through SQLite's C interface: the wrapper's column objects each copy a
// shared pointer, which long reads feel. Errors throw SQLite::Exception.
class Prepared {
public:
    Prepared(SQLite::Database& db, const std::string& sql);
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    void bind(int index, const Json& value);
    void bindAll(const std::vector<Json>& values);
    // The next row; false once the rows are done.
    bool step();
    // Ready for another run: rows dropped, values unbound.
    void reset();

    int columnCount() const;
    std::vector<std::string> columnNames() const;
    sqlite3_stmt* handle() const { return _stmt; }
    const std::string& sql() const { return _sql; }

private:
    SQLite::Database& _db;
    std::string _sql;
    sqlite3_stmt* _stmt = nullptr;
};

// The current row's columns as values for the field tables' readings, with no map: each column
// keeps one value from row to row, so a text column reuses its buffer. A column is read only when
// asked for, once per row.
class RowCells {
public:
    explicit RowCells(Prepared& stmt);
    // After each step.
    void next();
    // Column `column`'s value; null for SQL NULL and for -1.
    const Json* at(int column);
    // The same value as it lies in the row, with no copy of its text; a null cell for -1.
    fields::Cell cell(int column) {
        fields::Cell c;
        if (column < 0) return c;
        // The column found once and its value read as it lies: each sqlite3_column_* call would
        // find it again and settle the connection's error state. Reading the value itself is
        // safe on a connection used from one thread at a time, as each of ours is.
        sqlite3_value* v = sqlite3_column_value(_stmt.handle(), column);
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
            c.kind = fields::Cell::Kind::Integer;
            c.integer = sqlite3_value_int64(v);
            break;
        case SQLITE_FLOAT:
            c.kind = fields::Cell::Kind::Real;
            c.real = sqlite3_value_double(v);
            break;
        default: { // text, or a blob's bytes as text, as `at` reads them
            const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
            c.kind = fields::Cell::Kind::Text;
            c.text = std::string_view(text ? text : "", size_t(sqlite3_value_bytes(v)));
            c.memo = &_memos[size_t(column)];
            break;
        }
        }
        return c;
    }
    // The whole row as a row map, for the rare field that reads several keys.
    const Json& asMap();
    const std::vector<std::string>& names() const { return _names; }

private:
    Prepared& _stmt;
    std::vector<std::string> _names;
    std::vector<Json> _values;
    std::vector<unsigned> _readAt; // the row number each value was read for
    std::vector<fields::TextMemo> _memos;
    unsigned _row = 1;
    Json _map;
    unsigned _mapRow = 0;
};

// The statements of one connection, prepared once and reused. A statement is taken out while it
// runs, so a read nested in another read of the same text prepares its own. The cache must go
// before its connection closes.
class StatementCache {
public:
    explicit StatementCache(SQLite::Database& db) : _db(db) {}

    class Lease {
    public:
        Lease(StatementCache& cache, std::unique_ptr<Prepared> stmt) : _cache(&cache), _stmt(std::move(stmt)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Prepared& operator*() const { return *_stmt; }
        Prepared* operator->() const { return _stmt.get(); }

    private:
        StatementCache* _cache;
        std::unique_ptr<Prepared> _stmt;
    };

    // The statement of `sql`, its values unbound; handed back to the cache when the lease ends.
    Lease take(const std::string& sql);
    size_t size() const { return _idle.size(); }

private:
    static constexpr size_t kMaxIdle = 256;
    SQLite::Database& _db;
    std::unordered_map<std::string, std::unique_ptr<Prepared>> _idle;
};

// Asks the system to back a long list's storage, about to be filled, with large pages: a list of
// many large records otherwise takes a page fault every few records.
void adviseLongList(void* data, size_t bytes);

// Every row of the statement read into a record by its table (a row it cannot read throws
// ConversionError naming the key, as fromMap does). `expected` sizes the list when known.
template <class R>
std::vector<R> readRecords(Prepared& stmt, const fields::FieldTable<R>& table, size_t expected = 0) {
    RowCells cells(stmt);
    const auto plan = table.columnPlan(cells.names());
    const fields::BlankRecords<R> blank;
    std::vector<R> out;
    out.reserve(expected);
    adviseLongList(out.data(), out.capacity() * sizeof(R));
    while (stmt.step()) {
        cells.next();
        // Filled in place: a record of forty members is not built a second time to be moved in.
        table.readCells(plan, cells, blank.appendTo(out));
    }
    return out;
}
template <class R>
std::vector<R> readRecords(Prepared& stmt) {
    return readRecords<R>(stmt, R::rowTable());
}

} // namespace kesoru::sqlite
