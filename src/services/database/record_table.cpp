/*
 * Carries the operations on one family's table to FamilyStore as JSON row maps. Lists pass through
 * filter(), whose RowFilter feeds both the record lists and the lighter refs() used for merging. A
 * local edit goes through editQueued, which puts the row back in the push queue. Once the server
 * has answered, markSynced, recordCreation or clearPendingAction settles the row. upsertFromServer
 * is the way in, and gives way to a row whose pending_action is still set.
 */
#include "services/database/record_table.h"

#include "core/sqlite_helpers.h"
#include "services/database/known_to_server.h"
#include "services/database/transaction.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace kesoru {

// Builds one UPDATE from the caller's columns and the state the table has. With {"nom": "X"} and
// all three state columns, the SET list is "nom" = ?, is_synced = 0, pending_action = CASE..., and
// the bound values are "X", then the id. Column names are concatenated, since SQLite binds values
// and not identifiers, so they are checked before any text is built.
int editQueued(const FamilyStore& rows, int64_t id, const Json& columns) {
    checkColumns(rows.table(), columns); // names from the schema only
    std::string sql = "UPDATE " + std::string(rows.tableName()) + " SET ";
    std::vector<Json> values;
    std::string sets;
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        if (it.key() == "is_synced" || it.key() == "pending_action") continue; // the state is the rule's
        sets += '"' + it.key() + "\" = ?, ";
        values.push_back(it.value());
    }
    if (rows.hasColumn("is_synced")) sets += "is_synced = 0, ";
    // SQLite evaluates the right-hand sides against the row as it was before the UPDATE, so the
    // CASE sees the stored sync_id even if `columns` also sets one. The expression names sync_id,
    // hence the test for both columns.
    if (rows.hasColumn("pending_action") && rows.hasColumn("sync_id"))
        sets += "pending_action = CASE WHEN sync_id IS NOT NULL AND sync_id != '' THEN 'update' ELSE 'create' END, ";
    // Reached with no text only when no column was given and the table has no state to reset. The
    // resize below would underflow on it.
    if (sets.empty()) return 0;
    sets.resize(sets.size() - 2);
    sql += sets + " WHERE id = ?";
    values.emplace_back(id);
    return sqlite::exec(rows.db(), sql, values);
}

// `_rows` is declared before `_rules`, so `rules.kind` is read before `rules` is moved from.
RecordRows::RecordRows(DatabaseService& service, std::string_view table, TableRules rules)
    : _service(service), _rows(service, table, rules.kind), _rules(std::move(rules)) {}

// The branch condition and its value both go in front, which keeps the placeholders aligned:
// branch 3 with the narrower "statut = ?" and "x" gives "succursale_id = ? AND statut = ?" with 3,
// "x". A narrower containing OR brings its own parentheses, because AND binds tighter. The
// listing's pending-deletion flag replaces the narrower's.
RowFilter RecordRows::filter(const Listing& listing) const {
    RowFilter f = listing.narrower;
    if (listing.branch) {
        f.where = f.where.empty() ? std::string("succursale_id = ?") : "succursale_id = ? AND " + f.where;
        f.values.insert(f.values.begin(), *listing.branch);
    }
    if (f.orderBy.empty()) f.orderBy = _rules.orderBy;
    f.excludePendingDelete = listing.excludePendingDelete;
    return f;
}

std::vector<StoredRef> RecordRows::refs(int64_t companyId, const Listing& listing, bool pendingByAction) const {
    const std::vector<std::string> keys{"id", "sync_id", pendingByAction ? "pending_action" : "is_synced", "succursale_id"};
    auto stmt = _rows.listStatement(companyId, filter(listing), keys);
    // The statement selects those of the keys the table has, in their order.
    int at[4] = {-1, -1, -1, -1};
    // Positions are found by name because a missing column shifts those after it: without sync_id,
    // `at` becomes {0, -1, 1, 2}.
    const std::vector<std::string> names = stmt->columnNames();
    for (int c = 0; c < int(names.size()); ++c)
        for (int k = 0; k < 4; ++k)
            if (names[size_t(c)] == keys[size_t(k)]) at[k] = c;
    sqlite3_stmt* h = stmt->handle();
    // A column the table lacks reads as NULL, so -1 does not reach SQLite.
    const auto isNull = [h](int c) { return c < 0 || sqlite3_column_type(h, c) == SQLITE_NULL; };
    std::vector<StoredRef> out;
    while (stmt->step()) {
        StoredRef r;
        if (!isNull(at[0])) r.id = sqlite3_column_int64(h, at[0]);
        if (!isNull(at[1]))
            r.syncId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(h, at[1])),
                                         sqlite3_column_bytes(h, at[1]));
        // By action, whatever value is set counts as waiting, a deletion included. By flag, a
        // missing or NULL is_synced counts as waiting too.
        if (pendingByAction) r.pending = !isNull(at[2]);
        else r.pending = isNull(at[2]) || sqlite3_column_int64(h, at[2]) == 0;
        if (!isNull(at[3])) r.succursaleId = sqlite3_column_int64(h, at[3]);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Json> RecordRows::unsyncedRows(int64_t companyId) const {
    if (_rules.push == PushMode::CreateOrUpdate) return _rows.unsynced(companyId);
    return _rows.list(companyId, {.where = "is_synced = 0", .excludePendingDelete = false});
}

int64_t RecordRows::insertRow(const Json& row) const { return _rows.insert(row); }

int RecordRows::updateRow(const std::optional<int64_t>& id, const Json& row) const {
    return id ? _rows.updateById(*id, row) : 0;
}

int RecordRows::edit(int64_t id, const Json& columns) const { return editQueued(_rows, id, columns); }

void RecordRows::markSynced(int64_t id, const QString& serverId, Json set) const {
    _rows.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

// An empty `numberColumn` leaves the numbers alone, whereas an absent `number` writes NULL over
// the stored one.
void RecordRows::markSynced(int64_t id, const QString& serverId, std::string_view numberColumn,
                            const std::optional<QString>& number) const {
    Json set = Json::object();
    if (!numberColumn.empty()) set[std::string(numberColumn)] = number ? Json(*number) : Json(nullptr);
    markSynced(id, serverId, std::move(set));
}

// Uses a plain update because markSynced would take the row out of the queue before its status
// step was sent. `numberColumn` must name a column here.
void RecordRows::recordCreation(int64_t id, const QString& serverId, std::string_view numberColumn,
                                const std::optional<QString>& number) const {
    Json set = {{"sync_id", serverId}, {"is_synced", 0}, {"pending_action", "update"}};
    set[std::string(numberColumn)] = number ? Json(*number) : Json(nullptr);
    runInTransaction(_rows.db(), [&] { _rows.updateById(id, set); });
}

void RecordRows::clearPendingAction(int64_t id, const Json& alsoSet) const { _rows.clearPendingAction(id, {}, alsoSet); }

void RecordRows::markPendingDelete(int64_t id) const { _rows.markPendingDelete(id); }

int RecordRows::deleteLocal(int64_t id) const { return _rows.deleteById(id); }

bool RecordRows::knownToServer(int64_t id) const { return isKnownToServer(_service, _rows, id); }

std::vector<int64_t> RecordRows::upsertFromServer(const std::vector<Json>& rows, ServerCopy copy) const {
    return runInTransaction(_rows.db(), [&] {
        std::vector<int64_t> ids;
        ids.reserve(rows.size());
        for (const Json& row : rows) {
            const Json* serverId = lookup(row, "sync_id");
            // A numeric id is accepted; the string test comes first because get_ref throws on
            // another type.
            if (!serverId || serverId->is_null() || (serverId->is_string() && serverId->get_ref<const std::string&>().empty()))
                throw std::invalid_argument("server copy of " + std::string(_rows.tableName()) + " without its server id");
            // The local id is the database's own, whatever the copy carries.
            Json values = row;
            values.erase("id");
            const Json* company = lookup(row, "company_id");
            // Rows waiting for deletion are searched too, otherwise their copy would be inserted
            // as a second row. The copy needs its company_id to match, since SQL equality with
            // NULL is not true.
            const auto found = _rows.findFirst({.where = "sync_id = ? AND company_id = ?",
                                                .values = {*serverId, company ? *company : Json(nullptr)},
                                                .excludePendingDelete = false});
            if (!found) {
                ids.push_back(_rows.insert(values));
                continue;
            }
            const int64_t id = found->at("id").get<int64_t>();
            // Recorded before deciding whether to overwrite, so the result stays aligned with
            // `rows` even when a copy is dropped.
            ids.push_back(id);
            // A local change waiting for its push would be lost under the server's older values.
            const Json* pending = lookup(*found, "pending_action");
            if (copy == ServerCopy::Overwrites && (!pending || pending->is_null())) _rows.updateById(id, values);
        }
        return ids;
    });
}

} // namespace kesoru
