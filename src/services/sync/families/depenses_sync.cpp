/*
 * Pushes expenses created or deleted here and merges the server's expenses into the local table. A
 * pending row is either a deletion or a create, and the request builder, the reply reader and the
 * failure text all make that choice through the same test. The fetch works in two passes: creates
 * without an answer are first matched by one strict key, then the whole list is merged using every
 * declared key.
 */
#include "services/sync/families/depenses_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/family_store.h"
#include "services/database/transaction.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("depenses.php");

DepensesStore store() { return DepensesStore(SyncService::_db()); }

} // namespace

// The body of a create. The declared values are merged over the object that holds the action, and
// no server id is added since an expense is not updated there.
Json DepensesSync::depenseBody(const Depense& d) {
    Json body = Json::object();
    body["action"] = "create";
    body.update(Depense::declared().pushedValues(d));
    return body;
}

namespace {
// A row without a pending action compares unequal and so counts as a create.
bool isDelete(const Depense& d) { return d.pendingAction == QStringLiteral("delete"); }
} // namespace

// Wires the expense callbacks into the shared push. No parent families are named, and no payment
// hooks are set.
QCoro::Task<void> DepensesSync::_syncDepensesToServer() {
    PushDeclaration<Depense> decl;
    decl.family = Family::depenses;
    decl.table = "depenses";
    decl.noneLine = QStringLiteral("📦 Aucune dépense à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 dépense(s)...");
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedDepenses(companyId); };
    decl.rowId = [](const Depense& d) { return d.id; };
    // Any other pending value is sent as a create: an expense is never updated on the server.
    decl.isCreate = [](const Depense& d) { return !isDelete(d); };
    decl.name = [](const Depense& d) { return QStringLiteral("Dépense ") + d.numeroBon; };
    decl.isDelete = &isDelete;
    decl.deleteLocal = [](const Depense& d) { store().deleteDepenseLocal(*d.id); };
    decl.request = [](const Depense& d, int64_t) {
        // Everything that is not a deletion goes as a create, even a row that already has a server
        // id.
        if (!isDelete(d)) return Prepared::send(docs::writeCall(kEndpoint, depenseBody(d)));
        // The server never had this expense: the local row is removed and the action is finished
        // without a request.
        if (!hasServerId(d.syncId)) {
            store().deleteDepenseLocal(*d.id);
            return Prepared::done();
        }
        Json body = {{"action", "delete"}, {"depense_id", *d.syncId}};
        return Prepared::send(docs::writeCall(kEndpoint, std::move(body)));
    };
    // A plain reader is enough here, since no answer calls for a second request.
    decl.read = [](const Depense& d, const Reply& reply, int64_t) {
        if (isDelete(d)) {
            // The local row is kept until the server accepts the deletion, so a refusal can bring
            // it back.
            if (reply.success()) {
                store().deleteDepenseLocal(*d.id);
                log(QStringLiteral("  ✅ Dépense supprimée côté serveur: ") + d.numeroBon);
                return Outcome::accepted;
            }
            log(QStringLiteral("  ⚠️ Suppression dépense %1 refusée: %2").arg(d.numeroBon, reply.message()));
            // Back in the lists; the deletion is not tried again.
            store().clearDepensePendingAction(*d.id);
            return Outcome::refused;
        }
        // A refused create leaves the row as it was; only the log line and the outcome tell of it.
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync dépense %1: %2").arg(d.numeroBon, reply.message()));
            return Outcome::refused;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
        // Stored there under an id we were not told: the next fetch finds it by its key.
        if (!serverId) return Outcome::unknown;
        // The number comes from the same reply as the id, so no further read is needed; none is
        // passed when the reply lacks it.
        store().markDepenseSynced(*d.id, *serverId, SyncService::_idText(lookup(data, "numero_bon")));
        log(QStringLiteral("  ✅ Dépense synchronisée: ") + d.numeroBon);
        return Outcome::accepted;
    };
    decl.failureLine = [](const Depense& d, const QString& why) {
        // Both texts take the number and the reason in one pass, so a "%2" inside the number is
        // left alone.
        return (isDelete(d) ? QStringLiteral("  ❌ Erreur suppression dépense %1: %2")
                            : QStringLiteral("  ❌ Erreur sync dépense %1: %2"))
            .arg(d.numeroBon, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

const Reconciler& DepensesSync::reconciler() {
    // The day, the amount and the reason: what an expense made here and its server copy share.
    static const Reconciler r{
        .table = "depenses",
        .keys = {declaredKey<Depense>("depenses", 1)},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t) {
                // Gives the row the server's id and number, just as an accepted create does.
                store().markDepenseSynced(rowId, serverId, SyncService::_idText(lookup(record, "numero_bon")));
                log(QStringLiteral("  🔗 Dépense déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

namespace {
// The fetch also knows an expense made here by its voucher number, before its natural key.
const Reconciler& mergeKey() {
    // Copies the table and the adopt step from reconciler() and widens only the keys. The copy is
    // made once and stays alive, because the merge is given its address.
    static const Reconciler r = [] {
        Reconciler key = DepensesSync::reconciler();
        key.keys = declaredKeys<Depense>("depenses");
        return key;
    }();
    return r;
}
} // namespace

QCoro::Task<void> DepensesSync::_fetchDepensesFromServer(FetchArgs args) {
    try {
        // Goes back 30 days, or further when an older expense still has a create without an
        // answer.
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindowHolding("depenses", "date_depense", 30), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = reply.data();
        // Null passes as an empty list; an object or a bare value is an error, logged below.
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        // Runs before the local rows are read for the merge, so an expense adopted here is matched
        // by its new server id. It uses the strict key alone; the voucher number serves only in
        // the merge that follows.
        reconcileFetched(reconciler(), data, args.companyId);
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("💸 Aucune dépense trouvée"));
            co_return;
        }
        log(QStringLiteral("💸 %1 dépense(s) reçue(s)").arg(data.size()));

        // No lines callback is given, and each record is read directly with no reference to
        // translate.
        const auto [added, updated] = docs::mergeDocuments<Depense>(
            data, store().getAllDepenses(args.companyId, false),
            {.table = "depenses", .key = &mergeKey(), .build = [](const Json& item) { return Depense::fromJson(item); }});
        log(QStringLiteral("✅ Dépenses: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        // Ends every failure of the fetch in the log, so the caller sees no exception.
        log(QStringLiteral("❌ Erreur récupération dépenses: ") + errorText(e));
    }
}

void registerDepensesFamily() {
    registerFamily(Family::depenses, {.name = QStringLiteral("dépenses"),
                                      .push = &DepensesSync::_syncDepensesToServer,
                                      .fetch = &DepensesSync::_fetchDepensesFromServer});
}

} // namespace kesoru::sync
