/*
 * Moves values between Json and SQLite along two paths. The free functions go through SQLiteCpp
 * and build a map per row. Prepared drives the C interface directly, RowCells reads its current
 * row column by column, and StatementCache keeps idle statements by their text. On that second
 * path the order is bind, step, then RowCells::next before any cell is read, because the cells are
 * cached by a row number that only next advances.
 */
#include "core/sqlite_helpers.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <sys/mman.h>

#include <cstdint>

namespace kesoru::sqlite {

void bind(SQLite::Statement& stmt, int index, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        stmt.bind(index);
        break;
    case Json::value_t::boolean:
        stmt.bind(index, int64_t(value.get<bool>() ? 1 : 0));
        break;
    case Json::value_t::number_integer:
        stmt.bind(index, value.get<int64_t>());
        break;
    // The JSON parser yields this kind for non-negative integers, so a plain 5 lands here.
    // SQLite's integer is signed 64-bit, hence the cast.
    case Json::value_t::number_unsigned:
        stmt.bind(index, int64_t(value.get<uint64_t>()));
        break;
    case Json::value_t::number_float:
        stmt.bind(index, value.get<double>());
        break;
    case Json::value_t::string:
        stmt.bind(index, value.get_ref<const std::string&>());
        break;
    default:
        stmt.bind(index, value.dump());
        break;
    }
}

void bindAll(SQLite::Statement& stmt, const std::vector<Json>& values) {
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    for (size_t i = 0; i < values.size(); ++i) bind(stmt, int(i + 1), values[i]);
}

Json currentRow(SQLite::Statement& stmt) {
    Json row = Json::object();
    const int n = stmt.getColumnCount();
    for (int i = 0; i < n; ++i) {
        const SQLite::Column c = stmt.getColumn(i);
        // Columns of the same name share one key and the later one wins: SELECT 1 AS id, 2 AS id
        // gives {"id": 2}.
        const std::string name = stmt.getColumnName(i);
        if (c.isNull()) row[name] = nullptr;
        else if (c.isInteger()) row[name] = c.getInt64();
        else if (c.isFloat()) row[name] = c.getDouble();
        else if (c.isText()) row[name] = c.getString();
        else row[name] = c.getString(); // blob: its bytes as text
    }
    return row;
}

std::vector<Json> query(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values) {
    SQLite::Statement stmt(db, sql);
    bindAll(stmt, values);
    std::vector<Json> rows;
    while (stmt.executeStep()) rows.push_back(currentRow(stmt));
    return rows;
}

int exec(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values) {
    SQLite::Statement stmt(db, sql);
    bindAll(stmt, values);
    // SQLiteCpp throws here if the statement yields a row, so SQL that returns rows belongs in
    // query.
    return stmt.exec();
}

int64_t insertRow(SQLite::Database& db, const std::string& table, const Json& row, const char* verb) {
    std::string cols, marks;
    std::vector<Json> values;
    // One pass fills names, marks and values together, so the nth mark always meets the nth value:
    // {"a": 1, "b": "x"} into t becomes INSERT INTO "t" ("a", "b") VALUES (?, ?).
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!cols.empty()) {
            cols += ", ";
            marks += ", ";
        }
        cols += "\"" + it.key() + "\"";
        marks += "?";
        values.push_back(it.value());
    }
    exec(db, std::string(verb) + " INTO \"" + table + "\" (" + cols + ") VALUES (" + marks + ")", values);
    // The id belongs to the connection, not to this statement: with a verb that may skip the row,
    // such as INSERT OR IGNORE, it can be that of an earlier insert.
    return db.getLastInsertRowid();
}

Prepared::Prepared(SQLite::Database& db, const std::string& sql) : _db(db), _sql(sql) {
    const int rc = sqlite3_prepare_v3(db.getHandle(), sql.c_str(), int(sql.size() + 1), SQLITE_PREPARE_PERSISTENT,
                                      &_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released here;
        // finalizing a null one does nothing.
        sqlite3_finalize(_stmt);
        throw SQLite::Exception(db.getHandle(), rc);
    }
}

Prepared::~Prepared() { sqlite3_finalize(_stmt); }

// Must run before the first step or after reset: SQLite refuses to bind in the middle of a run,
// and that refusal, like an index out of range, throws below.
void Prepared::bind(int index, const Json& value) {
    int rc = SQLITE_OK;
    switch (value.type()) {
    case Json::value_t::null: rc = sqlite3_bind_null(_stmt, index); break;
    case Json::value_t::boolean: rc = sqlite3_bind_int64(_stmt, index, value.get<bool>() ? 1 : 0); break;
    case Json::value_t::number_integer: rc = sqlite3_bind_int64(_stmt, index, value.get<int64_t>()); break;
    case Json::value_t::number_unsigned:
        rc = sqlite3_bind_int64(_stmt, index, sqlite3_int64(value.get<uint64_t>()));
        break;
    case Json::value_t::number_float: rc = sqlite3_bind_double(_stmt, index, value.get<double>()); break;
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        rc = sqlite3_bind_text(_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const std::string text = value.dump();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because text dies at
        // the end of this case, before any step.
        rc = sqlite3_bind_text(_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK) throw SQLite::Exception(_db.getHandle(), rc);
}

void Prepared::bindAll(const std::vector<Json>& values) {
    for (size_t i = 0; i < values.size(); ++i) bind(int(i + 1), values[i]);
}

bool Prepared::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SQLite::Exception(_db.getHandle(), rc);
}

void Prepared::reset() {
    // The returned code only repeats a failure of the last step, which step has already thrown.
    // Bindings survive a reset in SQLite, so they are cleared separately.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

int Prepared::columnCount() const { return sqlite3_column_count(_stmt); }

std::vector<std::string> Prepared::columnNames() const {
    std::vector<std::string> names;
    const int n = columnCount();
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(_stmt, i));
    return names;
}

// Row numbers start at 1 and the read marks at 0, so no column counts as read yet. The vectors
// keep this size, which keeps the memo pointers given out by cell valid.
RowCells::RowCells(Prepared& stmt)
    : _stmt(stmt), _names(stmt.columnNames()), _values(_names.size()), _readAt(_names.size(), 0),
      _memos(_names.size()) {}

void RowCells::next() { ++_row; }

// The pointer leads into _values, so what it shows changes once the same column is read for a
// later row. With _row at 4 and a mark of 3 the cell is read again; a second call finds 4 and
// returns the kept value.
const Json* RowCells::at(int column) {
    if (column < 0) return nullptr;
    Json& value = _values[size_t(column)];
    if (_readAt[size_t(column)] != _row) {
        _readAt[size_t(column)] = _row;
        const fields::Cell c = cell(column);
        switch (c.kind) {
        case fields::Cell::Kind::Null: value = nullptr; break;
        case fields::Cell::Kind::Integer: value = c.integer; break;
        case fields::Cell::Kind::Real: value = c.real; break;
        case fields::Cell::Kind::Text:
            // Assigning into the existing string keeps its buffer; a NULL or a number in between
            // replaces the string and gives that buffer up.
            if (value.is_string()) value.get_ref<std::string&>().assign(c.text);
            else value = std::string(c.text);
            break;
        }
    }
    return value.is_null() ? nullptr : &value;
}

// Built at most once per row and overwritten by the next row's call. NULL columns keep their key,
// with a null value.
const Json& RowCells::asMap() {
    if (_mapRow != _row) {
        _mapRow = _row;
        _map = Json::object();
        for (size_t i = 0; i < _names.size(); ++i) {
            const Json* v = at(int(i));
            _map[_names[i]] = v ? *v : Json(nullptr);
        }
    }
    return _map;
}

void adviseLongList(void* data, size_t bytes) {
    constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
    // Under 8 MiB nothing is asked, which also covers an empty list whose storage may be null.
    if (bytes < 4 * kLargePage) return;
    // Only the whole large pages inside the list; the system aligns nothing for us.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
    // The start rounds up and the end down: 10 MiB of data starting at 1 MiB spans 1 to 11, so 2
    // to 10 is advised.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
#ifdef MADV_HUGEPAGE
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

StatementCache::Lease::~Lease() {
    // A lease that was moved from holds no statement and hands nothing back.
    if (!_stmt) return;
    // Done before storing, so an idle statement holds no read open and take can give it out as it
    // is.
    _stmt->reset();
    // A statement of the same text handed back first stays, and so does this one only while the
    // cache is small (texts with lists of varying length would make it grow without end).
    if (_cache->_idle.size() < kMaxIdle) _cache->_idle.try_emplace(_stmt->sql(), std::move(_stmt));
}

// The lease keeps a pointer to this cache, so the cache must outlive it.
StatementCache::Lease StatementCache::take(const std::string& sql) {
    const auto it = _idle.find(sql);
    if (it != _idle.end()) {
        // Taken out before the erase, which would otherwise destroy the statement with its entry.
        std::unique_ptr<Prepared> stmt = std::move(it->second);
        _idle.erase(it);
        return Lease(*this, std::move(stmt));
    }
    return Lease(*this, std::make_unique<Prepared>(_db, sql));
}

} // namespace kesoru::sqlite
