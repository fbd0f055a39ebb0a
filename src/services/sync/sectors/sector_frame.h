#pragma once

// What every sector family shares (school, hospital, hotel, rental, salon, tax): the guarded entry
// point, the push of a family whose rows carry is_synced / pending_action / sync_id (declared to
// the one push protocol, never a loop of its own), its delete path, the fetch that merges the
// server's rows in one transaction, and the sync-id maps that translate server ids.
//
// A family file (school_structure_sync.cpp is the example) declares, per family:
//   - a SectorPush<Row>: endpoint, id key, body fields, marks, labels; SectorFrame::declaration()
//     turns it into the protocol's PushDeclaration, which the family may adjust (extra actions);
//   - a SectorFetch: endpoint, scope, failure line and a `merge` that reads the local rows (and
//     builds its maps) and calls SectorFrame::merge<Row>;
//   - its entry points through SectorFrame::runEntry.

#include "core/json.h"
#include "core/log.h"
#include "services/database/family_store.h"
#include "services/database/transaction.h"
#include "services/sync/family.h"
#include "services/sync/declared_key.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kesoru::sync {

// A table's server ids to local ids, built from the local rows at each use. A server id met twice
// keeps its first place and takes the later row's id; the way back gives, for a local id, the
// first server id (in the order set) that names it.
class SyncIdMap {
public:
    void set(const QString& syncId, int64_t localId);
    std::optional<int64_t> local(const QString& syncId) const;
    // A server item's reference (a number or a text), none when absent, null or unknown here.
    std::optional<int64_t> local(const Json* serverId) const;
    // Empty when no server id names the row.
    QString server(int64_t localId) const;
    size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }

private:
    std::vector<std::pair<QString, int64_t>> _entries;
    std::unordered_map<QString, size_t> _byServer;
    mutable std::unordered_map<int64_t, size_t> _byLocal; // built at the first look-up back
    mutable bool _reverseBuilt = false;
};

// The push of a sector family that selects its rows by is_synced = 0 (school, hospital). Rows have
// `id`, `syncId` and `pendingAction`.
template <class Row>
struct SectorPush {
    Family family;
    std::string_view table;       // one of SyncKeys::keyedTables()
    QString endpoint;             // "school_years.php"
    std::string idKey;            // "year_id": the server id of an update or a deletion
    QString label;                // "année scolaire": "  ❌ Erreur sync année scolaire <name>: …"
    QString deletePrefix;         // "  ❌ Erreur suppression année scolaire: "
    std::vector<Family> parents;  // pushed first when rows are pending
    std::function<std::vector<Row>(int64_t companyId)> pending;
    std::function<QString(const Row&)> name;
    // The body after `action` and the id key; none: the row waits, silently, for a parent's
    // server id. `update` tells which action goes.
    std::function<std::optional<Json>(const Row&, bool update)> fields;
    // An accepted create or update: the row takes the server id (the reply, for server-given columns).
    std::function<void(const Row&, const QString& serverId, const Json& data)> mark;
    std::function<void(int64_t id)> deleteLocal;
    std::function<void(int64_t id)> clearPendingAction; // a refused deletion
};

// The fetch of a sector family: GET the endpoint, read the whole reply, then merge it.
struct SectorFetch {
    QString endpoint;
    QString failurePrefix;                // "  ❌ Erreur récupération années scolaires: "
    bool branchScoped = false;            // sends succursale_id; nothing at all without a branch
    std::function<http::QueryItems()> query; // further query items, read as the fetch starts (a date window)
    const Reconciler* reconciler = nullptr;
    // Synchronous: reads the local rows and builds the maps, then merges (SectorFrame::merge).
    std::function<void(const Json& data, const FetchArgs& args)> merge;
    // A large family's merge of its list read element by element, never as one tree; `merge`
    // still takes the tree while the reconciler waits on the records (rows in doubt).
    std::function<void(const FetchedList& data, const FetchArgs& args)> mergeList{};
};

class SectorFrame {
public:
    // --- Entry points. Under the guard: offline gives noConnection, signed out success; then, in
    // one run of the protocol, the start line (empty: none), the body, the end line on success; a
    // throw gives `errorPrefix` + the error and SyncResult::error.
    struct Entry {
        QString start;
        QString end;
        QString errorPrefix;
    };
    using EntryBody = std::function<QCoro::Task<SyncResult>()>;
    // Whether the server answers; false when the probe fails.
    static QCoro::Task<bool> online();
    static QCoro::Task<SyncResult> runEntry(Entry entry, EntryBody body);
    // The usual body: the families' pushes one after another, then, with the session read anew,
    // their fetches; success.
    static QCoro::Task<SyncResult> pushThenFetch(std::vector<Family> pushes, std::vector<Family> fetches);
    // The session's token (empty when none), company (0 when none) and current branch.
    static FetchArgs sessionArgs();
    static int64_t currentBranch(); // 0 when none

    // --- Push
    template <class Row>
    static PushDeclaration<Row> declaration(const SectorPush<Row>& p);
    static Call writeCall(const QString& endpoint, Json body);
    // The row of `table` another row links to by its local id: whether it is here (pending deletion
    // too) and its server id as the row holds it (none: not on the server yet).
    struct LinkedRow {
        bool found = false;
        std::optional<QString> serverId;
    };
    static LinkedRow linkedRow(std::string_view table, std::optional<int64_t> localId, int64_t companyId);
    // What a row's reference to a parent row gives a body: whether the parent exists here
    // (pending deletion too) and its server id as a number.
    struct ParentRef {
        bool found = false;
        std::optional<int64_t> serverId;
        // The reference waits: the parent is here but the server does not know it yet, or keeps
        // an id no body can send as one (hospital::Link reads it so too).
        bool waits() const { return found && !serverId; }
    };
    static ParentRef parentRef(std::string_view table, std::optional<int64_t> localId, int64_t companyId);
    // The family's natural key, the one its record `R` declares (`declaredKey<R>`). Records are
    // dated by their `created_at`. `adopt` gives the row the record's server id.
    using Adopt = std::function<void(int64_t rowId, const QString& serverId)>;
    template <class R>
    static Reconciler keyReconciler(std::string_view table, Adopt adopt) {
        return keyReconciler(table, declaredKey<R>(table), std::move(adopt));
    }
    // The key part of who took a payment, under the record's `field` (its cashier, its agent): the
    // server names the user whose session sent it, so a row is the user's who was signed in when it
    // went out. A record that names nobody is not told apart by it.
    static KeyPart senderPart(std::string field);
    // The reply's message, "null" when it has none.
    static QString messageOf(const Reply& reply);

    // --- Fetch
    static QCoro::Task<void> fetch(SectorFetch f, FetchArgs args);
    // The read a fetch starts with: the reply when it is a 200 holding an object, none for another
    // status; a transport failure, a body that is no object or a reply that says it failed
    // (saysFailed: its message) throws. `query` goes after the token,
    // before the branch.
    static QCoro::Task<std::optional<Reply>> readList(QString endpoint, FetchArgs args, bool branchScoped,
                                                      http::QueryItems query = {});
    // The same read, its list under "data" read element by element (FetchedList::read), refused alike.
    static QCoro::Task<std::optional<FetchedList>> readPacked(QString endpoint, FetchArgs args, bool branchScoped,
                                                              http::QueryItems query = {});
    // A list of the reply (empty when absent); anything else there throws.
    static Json listOf(const Reply& reply, const char* key);
    // The same, taken out of the reply rather than copied.
    static Json listOf(Reply&& reply, const char* key);
    // The server's items into `local` (the rows of `key.table` in the scope, pending deletions
    // included), in one transaction: an item without id is skipped, the first local row with its id
    // is its match, a match with a pending action is left as it is; others are updated (id and
    // company) or inserted, and an inserted row is matched by later items. The family's key holds
    // the items a row whose create had no answer may be: they wait for the reconciler, never stored
    // beside the row. Any throw rolls it all back.
    // `items`: the list's tree or the list read element by element (FetchedList); `local`: the
    // rows as records, or as references (StoredRef) for a large family.
    template <class Row, class Items, class Local = Row>
    static void merge(const Items& items, std::vector<Local> local, const Reconciler& key,
                      const std::function<Row(const Json& item)>& build);
    // A server item's reference turned into text, none when absent or null.
    static std::optional<QString> idOf(const Json& item, std::string_view key = "id");

    // --- The sync-id maps (the rows pending deletion are left out unless told).
    static SyncIdMap _buildSchoolYearSyncIdMap(int64_t companyId);
    static SyncIdMap _buildSchoolSectionSyncIdMap(int64_t companyId);
    static SyncIdMap _buildSchoolOptionSyncIdMap(int64_t companyId);
    static SyncIdMap _buildSchoolClassSyncIdMap(int64_t succursaleId, int64_t companyId);
    static SyncIdMap _buildStudentSyncIdMap(int64_t succursaleId, int64_t companyId);
    static SyncIdMap _buildSchoolParentSyncIdMap(int64_t companyId);
    static SyncIdMap _buildSchoolFeeSyncIdMap(int64_t companyId);          // pending deletions included
    static SyncIdMap _buildLocationCategorieSyncIdMap(int64_t companyId);
    static SyncIdMap _buildPatientSyncIdMap(int64_t succursaleId, int64_t companyId);        // included
    static SyncIdMap _buildHopitalPersonnelSyncIdMap(int64_t succursaleId, int64_t companyId); // included
    static SyncIdMap _buildHopitalChambreSyncIdMap(int64_t succursaleId, int64_t companyId);  // included
    static SyncIdMap _buildFicheSyncIdMap(int64_t succursaleId, int64_t companyId);           // included
    static SyncIdMap _buildFactureSyncIdMap(int64_t succursaleId, int64_t companyId);         // included

private:
    static Reconciler keyReconciler(std::string_view table, NaturalKey key, Adopt adopt);
    struct MapSource {
        std::string_view table;
        std::string_view orderBy;
        bool branchScoped = false;
        bool withPendingDeletes = false;
    };
    static SyncIdMap buildMap(const MapSource& source, int64_t companyId, std::optional<int64_t> succursaleId = {});
    static FamilyStore table(std::string_view name);
    static Call listCall(QString endpoint, const FetchArgs& args, bool branchScoped, http::QueryItems query);
    [[noreturn]] static void notAnObject();
};

template <class Row>
PushDeclaration<Row> SectorFrame::declaration(const SectorPush<Row>& p) {
    const auto isDelete = [](const Row& r) { return r.pendingAction == QStringLiteral("delete"); };
    PushDeclaration<Row> decl;
    decl.family = p.family;
    decl.table = p.table;
    decl.parents = p.parents;
    decl.oneAtATime = true;
    decl.pending = p.pending;
    decl.rowId = [](const Row& r) { return r.id; };
    decl.isCreate = [isDelete](const Row& r) { return !isDelete(r) && !hasServerId(r.syncId); };
    decl.name = p.name;
    decl.isDelete = isDelete;
    decl.deleteLocal = [p](const Row& r) { p.deleteLocal(*r.id); };
    decl.request = [p, isDelete](const Row& r, int64_t) {
        if (isDelete(r)) {
            // The server never had it.
            if (!hasServerId(r.syncId)) {
                p.deleteLocal(*r.id);
                return Prepared::done();
            }
            Json body = Json::object();
            body["action"] = "delete";
            body[p.idKey] = toStd(*r.syncId);
            return Prepared::send(writeCall(p.endpoint, std::move(body)));
        }
        const bool update = hasServerId(r.syncId);
        std::optional<Json> fields = p.fields(r, update);
        if (!fields) return Prepared::wait(QString());
        Json body = Json::object();
        body["action"] = update ? "update" : "create";
        if (update) body[p.idKey] = toStd(*r.syncId);
        for (auto it = fields->begin(); it != fields->end(); ++it) body[it.key()] = it.value();
        return Prepared::send(writeCall(p.endpoint, std::move(body)));
    };
    decl.read = [p, isDelete](const Row& r, const Reply& reply, int64_t) {
        if (isDelete(r)) {
            if (reply.success()) {
                p.deleteLocal(*r.id);
                return Outcome::accepted;
            }
            // Back in the lists; a fetch sets it in step, a push before that sends an update.
            p.clearPendingAction(*r.id);
            return Outcome::refused;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync %1 %2: %3").arg(p.label, p.name(r), messageOf(reply)));
            return Outcome::refused;
        }
        const Json data = reply.data();
        if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
        std::optional<QString> serverId = idOf(data);
        if (!serverId && hasServerId(r.syncId)) serverId = r.syncId;
        // Stored there under an id we were not told: the fetch finds it by its key before it goes again.
        if (!serverId) return Outcome::unknown;
        p.mark(r, *serverId, data);
        return Outcome::accepted;
    };
    decl.failureLine = [p, isDelete](const Row& r, const QString& why) {
        if (isDelete(r)) return p.deletePrefix + why;
        return QStringLiteral("  ❌ Erreur sync %1 %2: %3").arg(p.label, p.name(r), why);
    };
    return decl;
}

template <class Row, class Items, class Local>
void SectorFrame::merge(const Items& items, std::vector<Local> local, const Reconciler& key,
                        const std::function<Row(const Json& item)>& build) {
    // The key holds only: a row here without a server id takes none by its key (a row that never
    // went out and waits for nothing is the server's to give back, not the server's copy). A list
    // none of whose items is held is merged as it is, not copied.
    const MergeRule<Row> rule{.store = table(key.table), .build = build};
    if (!waitsOnRecords(key)) {
        mergeFetched<Row>(items, std::move(local), rule);
        return;
    }
    const Json& all = wholeList(items);
    const std::vector<bool> held = heldInDoubt(key, all);
    if (std::find(held.begin(), held.end(), true) == held.end()) mergeFetched<Row>(all, std::move(local), rule);
    else mergeFetched<Row>(withoutHeld(key, all), std::move(local), rule);
}

} // namespace kesoru::sync
