#pragma once

#include "core/json.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kesoru {

class DatabaseService;

// How a family's push treats a row the user edited while its push was on the way.
enum class PushMode {
    CreateOrUpdate, // the push sends creations and updates: the edit stays queued and goes as an update
    CreateOnly,     // the push always creates: queuing the row again would create it twice on the server
};

// What a server copy does to the local row that carries its server id.
enum class ServerCopy {
    Overwrites, // the row takes the server's values, unless a local change of it waits for its push
    KeepsLocal, // rows the server never changes once sent (invoice lines, payments): the copy is dropped
};

// What sets one table apart: its kind of synchronisation state, its list's fixed order (a text of
// the store; empty: table order) and how its push meets an edit made meanwhile.
struct TableRules {
    SyncKind kind = SyncKind::StateFlag;
    std::string orderBy = {};
    PushMode push = PushMode::CreateOrUpdate;
};

// Which rows a list takes: the branch when given, `narrower` (a fixed condition of the store and
// its values; its order, when given, over the table's) and the pending-deletion rule.
struct Listing {
    std::optional<int64_t> branch = {};
    bool excludePendingDelete = true;
    RowFilter narrower = {};
};

// A form's edit of a stored row: only the given columns, is_synced 0 and, in the same statement,
// pending_action "update" when the stored row has a server id, else "create" (a push may have
// given it one since the form read it, and a row the server never had cannot be updated there).
// A table without these columns is simply updated.
// Rows changed.
int editQueued(const FamilyStore& rows, int64_t id, const Json& columns);

// The regular operations of one family's table over FamilyStore, on row maps: what RecordTable<R>
// does for a record, and what a store needs when it writes a few columns itself.
class RecordRows {
public:
    RecordRows(DatabaseService& service, std::string_view table, TableRules rules = {});

    RowFilter filter(const Listing& listing) const;
    // The company's rows to push, every branch, no order. A create-only table's rows are not
    // remembered as pushed: its mark must settle the row whatever happened to it meanwhile.
    std::vector<Json> unsyncedRows(int64_t companyId) const;
    int64_t insertRow(const Json& row) const;
    // Every column of the row map WHERE id = ?; 0 for a record never stored.
    int updateRow(const std::optional<int64_t>& id, const Json& row) const;
    // See editQueued.
    int edit(int64_t id, const Json& columns) const;

    // sync_id, is_synced 1, pending_action NULL, with the server-given columns of `set`.
    void markSynced(int64_t id, const QString& serverId, Json set = Json::object()) const;
    // The same with the server number in `numberColumn` as given, none included.
    void markSynced(int64_t id, const QString& serverId, std::string_view numberColumn,
                    const std::optional<QString>& number) const;
    // A creation the server took while the status step that follows it did not go: the server id
    // and number are stored and the row stays queued as an "update" (is_synced 0), together.
    void recordCreation(int64_t id, const QString& serverId, std::string_view numberColumn,
                        const std::optional<QString>& number) const;
    // See FamilyStore::clearPendingAction.
    void clearPendingAction(int64_t id, const Json& alsoSet = Json::object()) const;
    void markPendingDelete(int64_t id) const;
    int deleteLocal(int64_t id) const;
    // The server holds the row, or may: it has a server id now, a push carries it, or a create
    // went out without an answer.
    bool knownToServer(int64_t id) const;
    // Server copies (rows carrying their sync_id), in one transaction: the local row with that
    // sync_id and company_id keeps its local id; without one the copy is inserted. The local id of
    // each copy, in order. A copy without its server id fails the whole list.
    std::vector<int64_t> upsertFromServer(const std::vector<Json>& rows, ServerCopy copy) const;

    // The listing's rows as merge references, in the listing's order; `pendingByAction`: a change
    // waits while pending_action is set, else while is_synced is 0.
    std::vector<StoredRef> refs(int64_t companyId, const Listing& listing, bool pendingByAction) const;

    const FamilyStore& rows() const { return _rows; }

private:
    DatabaseService& _service;
    FamilyStore _rows;
    TableRules _rules;
};

// One family's table read and written as records of R, each row by the record's own table.
//
//   RecordTable<Patient> patients(service, "patients", {.orderBy = "nom ASC"});
//   auto shown = patients.list(companyId, {.branch = succursaleId});
//   patients.edit(patient, Patient::declared().formColumns());   // "update" or "create", by its sync_id
template <class R>
class RecordTable : public RecordRows {
public:
    using RecordRows::RecordRows;
    using RecordRows::edit;

    std::vector<R> list(int64_t companyId, const Listing& listing = {}) const {
        return rows().template listAs<R>(companyId, filter(listing));
    }
    std::vector<R> unsynced(int64_t companyId) const { return recordsOf<R>(unsyncedRows(companyId)); }
    // What a merge needs of each listed row, by the record's own rule of a waiting change.
    std::vector<StoredRef> refs(int64_t companyId, const Listing& listing = {}) const {
        return RecordRows::refs(companyId, listing, requires(const R& r) { r.pendingAction; });
    }
    // The row as stored now, pending deletions included.
    std::optional<R> find(int64_t id) const { return recordOf<R>(rows().findById(id)); }
    int64_t insert(const R& record) const { return insertRow(record.toMap()); }
    int update(const R& record) const { return updateRow(record.id, record.toMap()); }
    // The named columns of the record (see editQueued); 0 for a record never stored.
    int edit(const R& record, const std::vector<std::string>& columns) const {
        if (!record.id) return 0;
        const Json map = record.toMap();
        Json values = Json::object();
        for (const std::string& c : columns) {
            if (!map.contains(c)) throw std::invalid_argument("the record writes no column " + c);
            values[c] = map.at(c);
        }
        return edit(*record.id, values);
    }
    std::vector<int64_t> upsert(const std::vector<R>& records, ServerCopy copy) const {
        std::vector<Json> maps;
        maps.reserve(records.size());
        for (const R& r : records) maps.push_back(r.toMap());
        return upsertFromServer(maps, copy);
    }
};

} // namespace kesoru
