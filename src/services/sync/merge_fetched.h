#pragma once

// The one way a fetched list is written into its table: every family's merge is this rule with
// its own reading of an item and, where it has one, its own rule for a row it keeps in step.

#include "core/json.h"
#include "core/record_declaration.h"
#include "services/database/family_store.h"
#include "services/database/sync_keys.h"
#include "services/database/transaction.h"
#include "services/sync/reconciler.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kesoru::sync {

// Whether a local row holds a change still to be pushed: its pending action, else its sync flag.
template <class Row>
bool holdsLocalChange(const Row& row) {
    if constexpr (requires { row.pendingAction; }) return bool(row.pendingAction);
    else return row.isSynced == 0;
}
// A stored row known by its reference says it itself (read by its record's rule).
inline bool holdsLocalChange(const StoredRef& row) { return row.pending; }

// A row held as its table's map, for a family with no record class (stock movements, returns):
// the merge reads its ids and state from the map and writes the map back.
struct MapRow {
    Json values = Json::object();
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t isSynced = 0;
    Json createdAt;
    std::optional<int64_t> companyId;

    static MapRow of(Json row) {
        MapRow r;
        if (const auto it = row.find("id"); it != row.end() && it->is_number_integer()) r.id = it->get<int64_t>();
        if (const auto it = row.find("sync_id"); it != row.end() && it->is_string()) r.syncId = toQString(it->get<std::string>());
        if (const auto it = row.find("is_synced"); it != row.end() && it->is_number_integer()) r.isSynced = it->get<int64_t>();
        if (const auto it = row.find("created_at"); it != row.end()) r.createdAt = *it;
        if (const auto it = row.find("company_id"); it != row.end() && it->is_number_integer()) r.companyId = it->get<int64_t>();
        r.values = std::move(row);
        return r;
    }
    Json toMap() const {
        Json row = values;
        row["id"] = id ? Json(*id) : Json();
        row["sync_id"] = syncId ? Json(toStd(*syncId)) : Json();
        row["is_synced"] = isSynced;
        row["created_at"] = createdAt;
        if (companyId) row["company_id"] = *companyId;
        return row;
    }
};

template <class Row>
struct MergeRule {
    FamilyStore store;
    // The row an item is written as (its server id and local id are set by the merge).
    std::function<Row(const Json& item)> build{};
    // A row made here that has neither a server id nor a pending action takes the item of its
    // natural key (the family's reconciler) that no claim holds and that is of its branch, and
    // claims it; none: only server ids match.
    const Reconciler* byKey = nullptr;
    // A family's own rule for a local row the item updates (stock in flight): what of `mine` the
    // written record keeps. The row's local creation date is always kept.
    std::function<void(const Row& mine, Row& record)> keep{};
    // An item that is no object fails the whole reply (throws), or is passed over.
    bool strictItems = true;
    // A row made here and not pushed yet takes the server id of the item of its natural key (a
    // barcode the server already holds), keeping its values: its push then goes as an update.
    bool unpushedTakesKey = false;
    // The reply is the family's whole list: a row bound to a server id it no longer holds (the
    // server made the record again under another id) is free for its natural key too.
    bool goneRowsTakeKey = false;
    // Columns that differ at every fetch whatever the server says (a local "updated_at"): a row
    // whose other columns are as stored is not written again.
    std::vector<std::string> ignoredInComparison{};
    // The row's map is its declaration's row columns and nothing else: a stored row is compared
    // with the record column by column, and a map is built only for a row that changed (a fetch
    // of thousands of unchanged rows builds none).
    bool comparesDeclaredColumns = false;
    // A throw keeps the rows written before it (the reply's bad item ends the merge there).
    bool keepWrittenOnFailure = false;
    // Records the server never changes once made (punches, exchanges): a row held here is not
    // written again, only given its server id.
    bool insertOnly = false;
    // What of a row is a local change still to be pushed; none: holdsLocalChange (a sale the
    // server refused waits on the user, not on a push, and takes the server's copy).
    std::function<bool(const Row&)> holdsChange{};
    // The local id a new row asks for (none: the database gives one); it must be free.
    std::function<std::optional<int64_t>(const QString& serverId)> newLocalId{};
    // Each item the merge wrote or found as stored, in reply order, inside its transaction: the
    // row's local id and whether it was made now. A family's child rows (a sale's lines) go here.
    std::function<void(const Json& item, int64_t localId, bool inserted)> afterWrite{};
    // A row held here (a change pending, or `insertOnly`) that an item names for the first time:
    // the write that gives it the server id, its values kept (none: its sync_id alone).
    std::function<void(int64_t localId, const QString& serverId)> takeServerId{};
};

namespace merge_detail {
// Whether `record` would write nothing new over `stored` (the columns of `ignored` aside).
inline bool sameRow(const Json& stored, const Json& record, const std::vector<std::string>& ignored) {
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (std::find(ignored.begin(), ignored.end(), it.key()) != ignored.end()) continue;
        const auto was = stored.find(it.key());
        if (was == stored.end() || *was != it.value()) return false;
    }
    return true;
}
// The same for a record whose row map is its declaration's row columns: each column's row value
// compared in turn. A column whose value the declaration cannot give compares the whole maps.
template <class Row>
bool sameColumns(const Row& stored, const Row& record, const std::vector<std::string>& ignored) {
    if constexpr (requires { Row::declared().columns(); }) {
        for (const auto& c : Row::declared().columns()) {
            if (!c.row.write) continue;
            if (!c.value) return sameRow(stored.toMap(), record.toMap(), ignored);
            if (std::find(ignored.begin(), ignored.end(), c.name) != ignored.end()) continue;
            if (c.value(stored) != c.value(record)) return false;
        }
        return true;
    } else {
        return sameRow(stored.toMap(), record.toMap(), ignored);
    }
}
// A row's branch, none when it names none (0 is none: a record the fetch gives its own branch).
template <class B>
std::optional<int64_t> branchOf(const B& branch) {
    if constexpr (requires { branch.has_value(); }) return branch && *branch != 0 ? branch : std::nullopt;
    else return branch != 0 ? std::optional<int64_t>(branch) : std::nullopt;
}
// Whether a free row and the record an item is written as may be of one branch: not when both
// name theirs and they differ (a family without branches: always).
template <class Mine, class Row>
bool sameBranch(const Mine& mine, const Row& record) {
    if constexpr (requires { mine.succursaleId; }) {
        const std::optional<int64_t> a = branchOf(mine.succursaleId), b = branchOf(record.succursaleId);
        return !a || !b || *a == *b;
    } else {
        return true;
    }
}
// The record an item writes over the local row it matched: the server's copy with the row's
// local id and creation date, and what of the row the family keeps.
template <class Row>
void overRow(const Row& mine, Row& record, const MergeRule<Row>& rule) {
    record.id = mine.id;
    if constexpr (requires { record.createdAt; })
        record.createdAt = mine.createdAt; // the server's copy does not say when it was made here
    if (rule.keep) rule.keep(mine, record);
}
} // namespace merge_detail

// The items into `local` (the family's rows of the scope, pending deletions included), in one
// transaction through one writer: an item without id is skipped; its server id matches the first
// local row holding it, else (`byKey`) a free local row of its natural key and branch, when no
// claim holds the record, taken and claimed for good;
// a matched row with a local change keeps its local values; others are updated when a compared
// column changed, or inserted and matched by later items. Returns the local id each item's server
// id went to (written or already as stored). With `byKey`, rows whose create has an unknown
// outcome are never free and the items that could be theirs are passed over (the reconciler
// settles them). Any throw rolls it all back (`keepWrittenOnFailure`: what was written before
// it stays).
// A list held as its tree is its own whole list (a list read packed gives its own: fetched_list.h).
inline const Json& wholeList(const Json& items) { return items; }

// `Items`: a tree of the list, or a list read element by element (FetchedList), whose `items[n]`
// gives each element in turn; what needs every record at once reads its wholeList.
// `Local`: the stored rows as records, or as references (StoredRef) for a large family: a matched
// row is then compared with its item in the database, and the record made of an item is dropped
// once written. A family's own `keep` and `holdsChange` need the records.
template <class Row, class Items = Json, class Local = Row>
std::unordered_map<QString, int64_t> mergeFetched(const Items& items, std::vector<Local> local, const MergeRule<Row>& rule) {
    constexpr bool byRef = std::is_same_v<Local, StoredRef>;
    if constexpr (byRef)
        if (rule.keep || rule.holdsChange) throw std::logic_error("a merge by reference has no record to keep from");
    const auto hasId = [](const std::optional<QString>& id) { return id && !id->isEmpty(); };
    const auto pending = [&rule](const Local& row) {
        if constexpr (!byRef)
            if (rule.holdsChange) return rule.holdsChange(row);
        return holdsLocalChange(row);
    };
    // Sized for every row the merge can add: a large list is not rehashed as it goes.
    std::unordered_map<QString, size_t> byServerId;
    byServerId.reserve(local.size() + items.size());
    for (size_t i = 0; i < local.size(); ++i)
        if (hasId(local[i].syncId)) byServerId.try_emplace(*local[i].syncId, i);
    // The free rows by natural key, in list order: read at the first item no server id matches (a
    // list of rows all known reads none).
    std::unordered_map<QString, std::vector<size_t>> free;
    bool freeRead = false;
    // The table's records claimed for good: read at the first item a free row could take.
    std::optional<std::unordered_set<QString>> claimed;
    const size_t localBefore = local.size();
    // A row whose create may be on the server, and the items that could be it, are the
    // reconciler's: its claims and its refusal to guess between two hold here too.
    std::unordered_map<int64_t, QString> inDoubt;
    std::vector<bool> held;
    const auto& keyed = SyncKeys::keyedTables();
    // A table whose rows go out only inside their parent's create (invoice lines) has none in doubt,
    // nor keys of its own.
    const bool keyedTable = std::find(keyed.begin(), keyed.end(), rule.store.tableName()) != keyed.end();
    if (rule.byKey && keyedTable) {
        inDoubt = SyncKeys(rule.store.service()).unknownOutcomes(rule.store.tableName());
        if (!inDoubt.empty()) held = heldInDoubt(*rule.byKey, wholeList(items));
    }
    const auto readFree = [&] {
        freeRead = true;
        std::unordered_set<QString> inReply;
        if (rule.goneRowsTakeKey)
            for (size_t n = 0; n < items.size(); ++n) {
                const Json& item = items[n];
                if (const std::optional<QString> id = item.is_object() ? recordId(item) : std::nullopt) inReply.insert(*id);
            }
        const auto unbound = [&](const Local& row) {
            return !hasId(row.syncId) || (rule.goneRowsTakeKey && !inReply.count(*row.syncId));
        };
        for (size_t i = 0; i < localBefore; ++i)
            if (unbound(local[i]) && local[i].id && !inDoubt.count(*local[i].id) &&
                (rule.unpushedTakesKey || !pending(local[i])))
                if (const std::optional<QString> key = rowKey(*rule.byKey, *local[i].id)) free[*key].push_back(i);
    };

    // Rows inserted are kept apart, after the local ones by index: the local list (tens of
    // thousands of wide records) is never grown, so never held twice while it moves.
    std::deque<Local> added;
    const auto rowAt = [&](size_t i) -> Local& { return i < localBefore ? local[i] : added[i - localBefore]; };
    // What is kept of a record written: itself, or its reference.
    const auto kept = [](Row&& record) -> Local {
        if constexpr (byRef) {
            StoredRef ref{.id = record.id, .syncId = record.syncId, .pending = false, .succursaleId = std::nullopt};
            if constexpr (requires { record.succursaleId; }) ref.succursaleId = merge_detail::branchOf(record.succursaleId);
            return ref;
        } else {
            return std::move(record);
        }
    };
    std::unordered_map<QString, int64_t> written;
    written.reserve(items.size());
    // By reference, a record's row map is written over the one of the record before it: each map
    // keeps its keys from row to row (every column writes its own), and only their values change.
    Json insertValues = Json::object(), updateValues = Json::object();
    const auto rowOf = [](const Row& record, Json& values) -> const Json& {
        if constexpr (requires { Row::declared().columns(); }) {
            for (const auto& c : Row::declared().columns())
                if (c.row.write) c.row.write(record, values);
        } else {
            values = record.toMap();
        }
        return values;
    };
    FamilyStore::Writer rows = rule.store.writer();
    // By reference, new rows with nothing to do as each is written are held and inserted many to
    // a statement; an item that names a row held has them written first, so it finds the row's id.
    const bool holdsNew = byRef && !rule.afterWrite && !rule.newLocalId && !rule.keepWrittenOnFailure;
    std::vector<size_t> unwritten; // in `added`, in the order held
    const auto release = [&] {
        const std::optional<int64_t> first = rows.release();
        for (size_t k = 0; k < unwritten.size(); ++k) {
            Local& row = added[unwritten[k]];
            row.id = *first + int64_t(k);
            written[*row.syncId] = *row.id;
        }
        unwritten.clear();
    };
    TransactionScope transaction(rule.store.db());
    const auto mergeItem = [&](const Json& item) {
        if (!item.is_object()) {
            if (rule.strictItems) throw std::runtime_error("élément de la liste qui n'est pas un objet");
            return;
        }
        const std::optional<QString> id = recordId(item);
        if (!id) return;
        auto found = byServerId.find(*id);
        if (found == byServerId.end() && rule.byKey && !freeRead) readFree();
        if (found == byServerId.end() && !free.empty()) {
            for (const QString& key : recordKeys(*rule.byKey, item)) {
                const auto mine = free.find(key);
                if (mine == free.end() || mine->second.empty()) continue;
                // A record claimed for good is another row's, whatever its key says.
                if (!claimed) claimed = claims::claimedIn(rule.store.tableName());
                if (claimed->count(*id)) break;
                const Row record = rule.build(item);
                const auto taker = std::find_if(mine->second.begin(), mine->second.end(),
                                                [&](size_t i) { return merge_detail::sameBranch(local[i], record); });
                if (taker == mine->second.end()) continue;
                found = byServerId.emplace(*id, *taker).first;
                // Taken for good, as the reconciler's matches are: no other row may take it again.
                const Local& row = local[*taker];
                const std::optional<QString> uuid =
                    keyedTable ? SyncKeys(rule.store.service()).keyOf(rule.store.tableName(), *row.id) : std::nullopt;
                claims::claim(rule.store.tableName(), *id, key, uuid.value_or(QString()));
                claimed->insert(*id);
                mine->second.erase(taker);
                break;
            }
        }
        if (found != byServerId.end() && found->second >= localBefore && !unwritten.empty()) release();
        if (found != byServerId.end() && (rule.insertOnly || pending(rowAt(found->second)))) {
            Local& mine = rowAt(found->second);
            if (!hasId(mine.syncId)) {
                if (rule.takeServerId) rule.takeServerId(*mine.id, *id);
                else rows.updateById(*mine.id, Json{{"sync_id", toStd(*id)}});
                mine.syncId = *id;
            }
            return;
        }
        Row record = rule.build(item);
        record.syncId = *id;
        if (found == byServerId.end()) {
            if (rule.newLocalId) record.id = rule.newLocalId(*id);
            if constexpr (byRef) {
                if (holdsNew) {
                    const bool full = rows.hold(rowOf(record, insertValues));
                    added.push_back(kept(std::move(record)));
                    unwritten.push_back(added.size() - 1);
                    byServerId.emplace(*id, localBefore + added.size() - 1);
                    if (full) release();
                    return;
                }
                record.id = rows.insert(rowOf(record, insertValues));
            } else {
                record.id = rows.insert(record.toMap());
            }
            written[*id] = *record.id;
            if (rule.afterWrite) rule.afterWrite(item, *record.id, true);
            added.push_back(kept(std::move(record)));
            byServerId.emplace(*id, localBefore + added.size() - 1);
            return;
        }
        Local& mine = rowAt(found->second);
        if constexpr (byRef) {
            record.id = mine.id;
            rowOf(record, updateValues);
            updateValues.erase("created_at"); // the server's copy does not say when it was made here
            rows.updateIfChanged(*record.id, updateValues, record.companyId, rule.ignoredInComparison);
            written[*id] = *record.id;
            if (rule.afterWrite) rule.afterWrite(item, *record.id, false);
            mine = kept(std::move(record));
            return;
        } else {
            merge_detail::overRow(mine, record, rule);
            if (rule.comparesDeclaredColumns) {
                if (!merge_detail::sameColumns(mine, record, rule.ignoredInComparison))
                    rows.updateById(*record.id, record.toMap(), record.companyId);
            } else {
                Json values = record.toMap();
                if (!merge_detail::sameRow(mine.toMap(), values, rule.ignoredInComparison))
                    rows.updateById(*record.id, values, record.companyId);
            }
            written[*id] = *record.id;
            if (rule.afterWrite) rule.afterWrite(item, *record.id, false);
            mine = std::move(record);
        }
    };
    try {
        for (size_t n = 0; n < items.size(); ++n)
            if (n >= held.size() || !held[n]) mergeItem(items[n]);
    } catch (...) {
        if (rule.keepWrittenOnFailure) transaction.commit();
        throw;
    }
    if (!unwritten.empty()) release();
    transaction.commit();
    return written;
}

} // namespace kesoru::sync
