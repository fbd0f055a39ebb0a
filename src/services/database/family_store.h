#pragma once

#include "core/json.h"
#include "core/sqlite_helpers.h"
#include "services/database/sync_state.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}

namespace kesoru {

class DatabaseService;
namespace schema {
struct Table;
}

// A row map named a column its table does not have. Row maps come from records and from server
// payloads; their keys never reach SQL unless the schema knows them.
class UnknownColumnError : public std::invalid_argument {
public:
    UnknownColumnError(std::string table, std::string column);
    const std::string& table() const { return _table; }
    const std::string& column() const { return _column; }

private:
    std::string _table;
    std::string _column;
};

// How an INSERT meets an existing row with the same key.
enum class OnConflict { Abort, Replace };

// The table's definition from the schema; std::invalid_argument for a name outside it.
const schema::Table& tableDefinition(std::string_view table);
// Throws UnknownColumnError unless every key of the row map is a column of the table.
void checkColumns(const schema::Table& table, const Json& row);

// Which rows a read takes. `where` and `orderBy` are fixed texts of the calling store.
struct RowFilter {
    std::string where = {};          // e.g. "category_id = ? AND stock > 0"; empty: none
    std::vector<Json> values = {};   // one per "?" of `where`
    std::string orderBy = {};        // e.g. "name ASC"; empty: table order
    std::optional<int64_t> limit = {};
    bool excludePendingDelete = true;
};

// What a fetch's merge needs of a stored row to find the server's copy of it: its ids, whether
// a change of it waits for its push, and its branch (none for a table without one). Far lighter
// than the record: a merge of tens of thousands of rows compares the rest in the database.
struct StoredRef {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    bool pending = false;
    std::optional<int64_t> succursaleId;
};

// What a successful push records in its row.
struct SyncedMark {
    Json serverId = nullptr;                // the server's id as text
    Json set = Json::object();              // further columns the mark writes (a server number, updated_at)
    std::optional<int64_t> companyId = {};  // the mark also requires company_id = ?
};

// The rows a server list replaces.
struct CacheScope {
    std::string where = {};        // the rows the server's list replaces; empty: the whole table
    std::vector<Json> values = {};
};

// The regular operations of one family's table, written once so that every store reads, writes
// and keeps the synchronisation state the same way. A store holds one per table it owns and adds
// only what is particular to its family.
//
//   FamilyStore depenses(service, "depenses", SyncKind::PendingAction);
//   auto rows = depenses.list(companyId, {.orderBy = "date_depense DESC"});    // hides "delete"
//   auto id   = depenses.insert(depense.toMap());
//   depenses.markSynced(id, {.serverId = "812", .set = {{"numero_bon", "SOR…"}}});
//
// Rules it keeps for every caller:
// - Column names come from the schema only: a row map's keys are checked against the table's
//   columns before any statement is built, and every value is bound. Conditions (`where`) and
//   orders (`orderBy`) are fixed texts of the calling store with "?" for each value, never input.
// - Every statement runs on the service's shared connection; nothing here catches an error.
// - Whole replacements and list upserts run in one transaction (a savepoint inside a caller's
//   transaction): a failure leaves the previous rows.
// - The rows handed out by `unsynced` are remembered as pushed (in the service's PushedRows);
//   `markSynced` on such a row that has been edited since records the server's id and number but
//   leaves the row queued, so the edit is pushed (as an update) at the next synchronisation
//   instead of being lost; `clearPendingAction` leaves such a row untouched.
// - `excludePendingDelete` (default true) applies to tables with a `pending_action` column and
//   adds the condition kNotPendingDelete.
class FamilyStore {
public:
    // `table` must be one of the schema's tables.
    FamilyStore(DatabaseService& service, std::string_view table, SyncKind kind);

    using Filter = RowFilter;
    using Scope = CacheScope;

    // --- Reading: raw row maps, each column with its stored kind.
    // The company's rows (company_id = ?) that meet the filter.
    std::vector<Json> list(int64_t companyId, const Filter& filter = {}) const;
    // Rows of every company (or of a table without a company column) that meet the filter.
    std::vector<Json> select(const Filter& filter = {}) const;
    // The first row found; the pending-delete rule applies as in `select`.
    std::optional<Json> findFirst(const Filter& filter) const;
    // By local id, and by company when given; rows marked for deletion are found too.
    std::optional<Json> findById(int64_t id, std::optional<int64_t> companyId = {}) const;
    int64_t count(const Filter& filter = {}) const;

    // The company's rows one at a time, for long lists: `each` sees a map that is reused for the
    // next row, so it keeps a copy of what it needs. Far lighter than `list` when each row is
    // turned into a record at once.
    void forEach(int64_t companyId, const Filter& filter, const std::function<void(const Json&)>& each) const;
    // `list` read straight into records: only the columns the record reads, from the statement.
    template <class R>
    std::vector<R> listAs(int64_t companyId, const Filter& filter = {}) const {
        if constexpr (requires { R::rowTable(); }) {
            const auto& table = R::rowTable();
            // A field that reads other keys than its own sees the whole row.
            // Records are large: the list is sized once rather than grown by doubling, which would
            // touch twice the memory and move every record several times.
            const int64_t n = _countListed(companyId, filter);
            auto stmt = listStatement(companyId, filter, table.readsOwnKeysOnly() ? table.readKeys()
                                                                                  : std::vector<std::string>{});
            return sqlite::readRecords<R>(*stmt, table, size_t(n));
        } else {
            std::vector<R> out;
            forEach(companyId, filter, [&](const Json& row) { out.push_back(R::fromMap(row)); });
            return out;
        }
    }
    // The statement of `list` with its values bound, selecting the listed keys that are columns
    // of the table (the others read as absent, as from a row map that lacks them); every column
    // when none are listed.
    sqlite::StatementCache::Lease listStatement(int64_t companyId, const Filter& filter,
                                                const std::vector<std::string>& keys) const;
    // "a", "b", … for the keys that are columns of the table, each after `alias` and a dot when given.
    std::string columnList(const std::vector<std::string>& keys, std::string_view alias = {}) const;

    // The company's rows to push: is_synced = 0 (state-flag families) or pending_action IS NOT NULL
    // (pending-action families), with `extraCondition` added (sales leave conflicts out). Remembers
    // them as pushed (see the class comment).
    std::vector<Json> unsynced(int64_t companyId, std::string orderBy = {}, std::string extraCondition = {}) const;
    // For a push that read its row some other way.
    void rememberPushed(const Json& row) const;

    // --- Writing from row maps (keys checked, values bound).
    // INSERT of every key of the map; the new local id.
    int64_t insert(const Json& row, OnConflict onConflict = OnConflict::Abort) const;
    // UPDATE of every key of the map but `id` WHERE id = ? (AND company_id = ? when given); rows changed.
    int updateById(int64_t id, const Json& row, std::optional<int64_t> companyId = {}) const;
    // UPDATE of every key of the map but `id` on the rows that meet the condition; rows changed.
    int updateWhere(const Json& row, const std::string& where, const std::vector<Json>& values) const;

    // --- Synchronisation state.
    // pending_action = 'delete', is_synced = 0: the lists hide the row until the server deleted it.
    void markPendingDelete(int64_t id) const;
    // DELETE WHERE id = ? (AND company_id = ? when given); rows deleted.
    int deleteById(int64_t id, std::optional<int64_t> companyId = {}) const;
    int deleteWhere(const std::string& where, const std::vector<Json>& values) const;

    // is_synced = 1, sync_id, pending_action = NULL (where the table has these columns) and the
    // columns of `set`. A row edited since its push keeps its queued state ("create" becomes
    // "update": the server now holds it) and gets only sync_id and `set`.
    void markSynced(int64_t id, const SyncedMark& mark) const;
    // pending_action = NULL, NULL in the listed payload columns of the pending action, and the
    // columns of `alsoSet` (is_synced 1 where the clear settles the row). A row edited since its
    // push is left as it stands, its newer action and payload still queued.
    // An accepted push of an amount: what was sent comes off the pending amount, and the action
    // (with `alsoClear`) ends only when nothing is left. A payment recorded while the push was on
    // its way stays queued, and only it.
    void clearSentAmount(int64_t id, std::string_view amountColumn, double sent,
                         const std::vector<std::string_view>& alsoClear = {}) const;
    void clearPendingAction(int64_t id, const std::vector<std::string_view>& alsoClear = {},
                            const Json& alsoSet = Json::object()) const;

    // --- Server caches.
    // In one transaction: DELETE the scope's rows, then INSERT each row in order.
    void replaceAll(const std::vector<Json>& rows, const Scope& scope = {},
                    OnConflict onConflict = OnConflict::Abort) const;
    // In one transaction, for each row: the local row whose key columns equal the row's values
    // (at most one) is updated in place, keeping its local id; otherwise the row is inserted. A
    // key value that is null or absent matches nothing. Rows absent from the list stay.
    void upsertByKey(const std::vector<Json>& rows,
                     const std::vector<std::string_view>& keyColumns = {"sync_id", "company_id"}) const;
    // `upsertByKey` of the records' row maps, with the columns of `stored` written over each: a
    // mirror keeps the branch and company the fetch ran for, whatever the payload named.
    template <class R>
    void upsertRecords(const std::vector<R>& records, const Json& stored = Json::object(),
                       const std::vector<std::string_view>& keyColumns = {"sync_id", "company_id"}) const {
        // Each row map is made as its turn comes: a fetch of 50,000 records never holds them all twice.
        Json row;
        _upsertEach(records.size(), [&](size_t i) -> const Json& {
            row = records[i].toMap();
            for (auto it = stored.begin(); it != stored.end(); ++it) row[it.key()] = it.value();
            return row;
        }, keyColumns);
    }
    // Many writes of one run, with the rules of `insert` and `updateById` (below the class).
    class Writer;
    Writer writer() const;

    // `updateById` of the record's whole row map; 0 for a record never stored.
    template <class R>
    int updateRecord(const R& record) const {
        return record.id ? updateById(*record.id, record.toMap()) : 0;
    }

    const schema::Table& table() const { return *_table; }
    std::string_view tableName() const;
    SyncKind kind() const { return _kind; }
    bool hasColumn(std::string_view column) const;
    SQLite::Database& db() const;
    DatabaseService& service() const { return _service; }

private:
    // `upsertByKey` of `count` rows, row i given by `rowAt(i)` (valid until the next call).
    void _upsertEach(size_t count, const std::function<const Json&(size_t)>& rowAt,
                     const std::vector<std::string_view>& keyColumns) const;
    std::string _selectSql(std::string condition, const Filter& filter, std::string_view what = "*") const;
    int64_t _countListed(int64_t companyId, const Filter& filter) const;
    std::string _pendingDeleteClause(const Filter& filter) const;
    // The row as it stands (`now`) differs from the one a push took.
    bool _editedSincePush(int64_t id, const std::optional<Json>& now) const;
    void _requireColumn(std::string_view column) const;

    DatabaseService& _service;
    const schema::Table* _table;
    SyncKind _kind;
    bool _hasPendingAction;
    bool _hasIsSynced;
};

// Many writes of one run (a fetch's merge of thousands of rows), with the rules of `insert`
// and `updateById`: the statement of each set of keys is prepared, and its keys checked, at
// its first use, then only bound and stepped while the writer lives. It must not outlive the
// store's connection.
class FamilyStore::Writer {
public:
    int64_t insert(const Json& row);
    int updateById(int64_t id, const Json& row, std::optional<int64_t> companyId = {});
    // The same, written only when a column of the map (those of `ignored` aside) differs from the
    // stored one, as SQL compares them: the comparison is the statement's, no row is read. Rows
    // changed.
    int updateIfChanged(int64_t id, const Json& row, std::optional<int64_t> companyId = {},
                        const std::vector<std::string>& ignored = {});
    // New rows held and inserted many to a statement: one step, and one statement journal for
    // them all (the table's triggers make SQLite keep one per statement). `hold` binds the row
    // at once (every row held has the keys of the first); true when the rows held fill a
    // statement. `release` writes them and gives the id of the first: the others follow in the
    // order they were held (none held: none). A row held is not in the table until released.
    bool hold(const Json& row);
    std::optional<int64_t> release();

private:
    friend class FamilyStore;
    explicit Writer(const FamilyStore& store) : _store(store) {}
    // The statement of `signature` (the verb and the keys), built by `sql` the first time.
    sqlite::Prepared& _statement(const std::string& signature, const Json& row,
                                 const std::function<std::string()>& sql);
    // Binds the row's values (`id` aside when told) from 1 on; the next index.
    static int _bindValues(sqlite::Prepared& stmt, const Json& row, bool skipId);

    FamilyStore _store;
    std::string _signature; // reused from row to row
    std::unordered_map<std::string, std::unique_ptr<sqlite::Prepared>> _statements;
    // The rows held: the statement of their keys, how many it takes, how many are bound.
    std::string _heldSignature;
    sqlite::Prepared* _heldStatement = nullptr;
    size_t _heldColumns = 0, _heldCapacity = 0, _held = 0;
};

inline FamilyStore::Writer FamilyStore::writer() const { return Writer(*this); }

// A fixed query of the calling store on the service's connection, its values bound; the
// statement is prepared once per connection.
sqlite::StatementCache::Lease boundStatement(DatabaseService& service, const std::string& sql,
                                             const std::vector<Json>& values = {});
// Its rows read straight into records by their tables.
template <class R>
std::vector<R> queryRecords(DatabaseService& service, const std::string& sql, const std::vector<Json>& values = {}) {
    auto stmt = boundStatement(service, sql, values);
    return sqlite::readRecords<R>(*stmt);
}
template <class R>
std::optional<R> queryRecord(DatabaseService& service, const std::string& sql, const std::vector<Json>& values = {}) {
    auto stmt = boundStatement(service, sql, values);
    sqlite::RowCells cells(*stmt);
    if (!stmt->step()) return std::nullopt;
    cells.next();
    return R::rowTable().readCells(R::rowTable().columnPlan(cells.names()), cells);
}

// Rows read back into records with their own row reading (a row it cannot read throws).
template <class R>
std::vector<R> recordsOf(const std::vector<Json>& rows) {
    std::vector<R> out;
    out.reserve(rows.size());
    for (const Json& row : rows) out.push_back(R::fromMap(row));
    return out;
}
template <class R>
std::optional<R> recordOf(const std::optional<Json>& row) {
    if (!row) return std::nullopt;
    return R::fromMap(*row);
}

} // namespace kesoru
