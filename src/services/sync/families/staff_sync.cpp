/*
 * Sends locally made employees and attendance punches to the server and merges the server's lists
 * back into the local tables. Each push fills a PushDeclaration with callbacks that list the
 * pending rows, build one request and read its reply, then hands it to push. Each fetch checks the
 * reply, lets a Reconciler match rows whose create had no clear answer, and only then merges.
 * Employees and punches meet through the employee's server id: a punch cannot leave before its
 * employee has one, and a fetched punch is linked only to an employee already stored here.
 */
#include "services/sync/families/staff_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/staff_store.h"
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
#include <unordered_set>

namespace kesoru::sync {

namespace {

// Built anew at each call over the service's database, so the callbacks below need not capture a
// store that must outlive them.
StaffStore store() { return StaffStore(SyncService::_db()); }
// Every employee, dismissed ones included: the staff store's lists leave those out.
FamilyStore employes() { return FamilyStore(SyncService::_db(), "employes", SyncKind::PendingAction); }

// The reply's "data" as a list of objects: absent or null is empty, anything else is an error.
Json objectList(const Reply& reply) {
    const Json data = reply.data();
    if (data.is_null()) return Json::array();
    if (!data.is_array()) throw std::runtime_error("data n'est pas une liste");
    // The whole list is checked before any caller uses it: one element that is not an object among
    // fifty raises an error, and none of the fifty is reconciled or merged.
    for (const Json& item : data)
        if (!item.is_object()) throw std::runtime_error("data: élément qui n'est pas un objet");
    return data;
}

} // namespace

// Rows without a local id or a server id are skipped, since they could not serve as either side of
// the translation. Should two rows hold the same server id, the last one listed wins.
std::map<QString, int64_t> StaffSync::_buildEmployeSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    for (const Employe& e : employes().listAs<Employe>(companyId))
        if (e.id && hasServerId(e.syncId)) map[*e.syncId] = *e.id;
    return map;
}

namespace {

// The punch's employee as the server knows it: none when it has no employee; an empty optional
// inside when the employee has no server id yet.
std::optional<std::optional<int64_t>> employeServerId(const Pointage& p) {
    // The outer optional tells whether the punch names an employee at all, the inner one whether
    // that employee can be named to the server. The caller needs both, because the first case is
    // sent and the second waits.
    if (!p.employeId) return std::nullopt;
    const std::optional<Json> employe = employes().findById(*p.employeId, p.companyId);
    const std::optional<QString> syncId = employe ? SyncService::_idText(lookup(*employe, "sync_id")) : std::nullopt;
    return serverIdOf(syncId);
}

} // namespace

// Sends new and changed employees one at a time. The presence of a server id alone decides between
// create and update, in isCreate and in the request alike, so the two tests must stay the same.
QCoro::Task<void> StaffSync::_syncEmployesToServer() {
    PushDeclaration<Employe> decl;
    decl.family = Family::employes;
    decl.table = "employes";
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedEmployes(companyId); };
    decl.rowId = [](const Employe& e) { return e.id; };
    decl.isCreate = [](const Employe& e) { return !hasServerId(e.syncId); };
    decl.name = [](const Employe& e) { return QStringLiteral("Employé ") + e.fullName(); };
    decl.request = [](const Employe& e, int64_t) {
        const bool update = hasServerId(e.syncId);
        Json body = Json::object();
        body["action"] = update ? "update" : "create";
        // An update has to name the server's row; a create has no such id yet and leaves the word
        // out.
        if (update) body["employe_id"] = *e.syncId;
        body.update(Employe::declared().pushedValues(e));
        return Prepared::send(docs::writeCall(QStringLiteral("employes.php"), std::move(body)));
    };
    decl.read = [](const Employe& e, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync employé %1: %2").arg(e.fullName(), reply.message()));
            return Outcome::refused;
        }
        std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        // An update may be answered without an id, and the one already held then stands: an
        // employee known as "57" stays "57". A create has nothing to fall back on and ends as
        // unknown below.
        if (!serverId && hasServerId(e.syncId)) serverId = *e.syncId;
        // Stored there under an id we were not told: the next fetch finds it by its name.
        if (!serverId) return Outcome::unknown;
        // The local id is dereferenced without a test, so the rows listed by pending must carry
        // one.
        store().markEmployeSynced(*e.id, *serverId);
        log(QStringLiteral("  ✅ Employé synchronisé: ") + e.fullName());
        return Outcome::accepted;
    };
    decl.failureLine = [](const Employe& e, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync employé %1: %2").arg(e.fullName(), why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

// Sends punches one at a time, and only ever as creates. Each request looks its employee up again,
// so a server id obtained earlier in the same synchronisation is used at once.
QCoro::Task<void> StaffSync::_syncPointagesToServer() {
    PushDeclaration<Pointage> decl;
    decl.family = Family::pointages;
    decl.table = "pointages";
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 pointage(s)...");
    decl.parents = {Family::employes};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedPointages(companyId); };
    decl.rowId = [](const Pointage& p) { return p.id; };
    decl.isCreate = [](const Pointage&) { return true; };
    decl.name = [](const Pointage& p) { return QStringLiteral("Pointage #%1").arg(*p.id); };
    decl.request = [](const Pointage& p, int64_t) {
        // Three cases follow: no employee, and the punch is sent as declared; an employee without
        // a server id, and it waits; an employee known as 41, and employe_id becomes 41.
        const std::optional<std::optional<int64_t>> employe = employeServerId(p);
        // Sent with the local id it would name some other employee on the server.
        if (employe && !*employe) return Prepared::wait(QStringLiteral("  ⏳ Pointage en attente (employé pas encore synchronisé)"));
        Json body = Json::object();
        body["action"] = "create";
        body.update(Pointage::declared().pushedValues(p));
        // Set after the declared values are merged in, so that the server id replaces any local
        // employee id among them.
        if (employe) body["employe_id"] = **employe;
        return Prepared::send(docs::writeCall(QStringLiteral("pointages.php"), std::move(body)));
    };
    decl.read = [](const Pointage& p, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync pointage: ") + reply.message());
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        // The punch is not marked as synced here: without the server's id there is nothing to
        // store, and pointageReconciler must find the row by its key.
        if (!serverId) return Outcome::unknown;
        store().markPointageSynced(*p.id, *serverId);
        log(QStringLiteral("  ✅ Pointage synchronisé (%1)").arg(p.type));
        return Outcome::accepted;
    };
    decl.failureLine = [](const Pointage&, const QString& why) -> QString {
        return QStringLiteral("  ❌ Erreur sync pointage: ") + why;
    };
    auto run = push(std::move(decl));
    co_await run;
}

// Built on the first call and shared afterwards. The fetch uses the same object to reconcile and
// as the merge key, so both steps recognise an employee by the same rule.
const Reconciler& StaffSync::employeReconciler() {
    static const Reconciler r{
        .table = "employes",
        .keys = {declaredKey<Employe>("employes")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // Once the row holds this id, isCreate answers false and a later push sends an
                // update instead of a second create.
                store().markEmployeSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Employé déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

const Reconciler& StaffSync::pointageReconciler() {
    // The employee (server id), the kind and the moment to the second. A punch of an employee the
    // server does not know yet has no key.
    static const Reconciler r{
        .table = "pointages",
        .keys = {declaredKey<Pointage>("pointages")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // The same store call as after an accepted push, so an adopted punch ends in the
                // same state as one whose reply arrived.
                store().markPointageSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Pointage déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Nothing is written until the status, the success flag and the shape of the list have been
// checked. Errors raised on the way are logged here and do not reach the caller.
QCoro::Task<void> StaffSync::_fetchEmployesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(QStringLiteral("employes.php"), args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = objectList(reply);
        // Comes before the local rows are listed for the merge, so that the list already shows the
        // ids adopted here. It also runs when the server's list is empty.
        reconcileFetched(employeReconciler(), data, args.companyId);
        if (data.empty()) {
            log(QStringLiteral("👤 Aucun employé trouvé"));
            co_return;
        }
        // Those awaiting deletion too: the fetch must not bring them back as new rows.
        const auto [added, updated] = docs::mergeDocuments<Employe>(
            data, employes().listAs<Employe>(args.companyId, {.excludePendingDelete = false}),
            {.table = "employes", .key = &employeReconciler(), .build = [](const Json& item) { return Employe::fromJson(item); }});
        log(QStringLiteral("✅ Employés: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération employés: ") + errorText(e));
    }
}

// Follows the same steps as the employee fetch, but only adds punches and links each one to a
// local employee.
QCoro::Task<void> StaffSync::_fetchPointagesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(QStringLiteral("pointages.php"), args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = objectList(reply);
        reconcileFetched(pointageReconciler(), data, args.companyId);
        if (data.empty()) {
            log(QStringLiteral("🖐️ Aucun pointage trouvé"));
            co_return;
        }
        // Read once from the local table for the whole merge. With server employee 41 stored here
        // as row 7, a punch that arrives with employe_id 41 is kept with employeId 7.
        const std::map<QString, int64_t> employesById = _buildEmployeSyncIdMap(args.companyId);
        int added = 0;
        mergeFetched<Pointage>(
            data, store().getAllPointagesForCompany(args.companyId),
            {.store = FamilyStore(SyncService::_db(), "pointages", SyncKind::PendingAction),
             .build =
                 [&](const Json& item) {
                     Pointage p = Pointage::fromJson(item);
                     // The kiosk looks punches up by local employee; an unknown one keeps none.
                     p.employeId = docs::mapped(employesById, lookup(item, "employe_id"));
                     return p;
                 },
             .byKey = &pointageReconciler(),
             // A punch is made once: the copy held here is never written over.
             .insertOnly = true,
             .afterWrite = [&](const Json&, int64_t, bool inserted) { added += inserted; }});
        log(QStringLiteral("✅ Pointages: +%1 ajoutés").arg(added));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération pointages: ") + errorText(e));
    }
}

// Gives both families their label and their two handlers. That punches depend on employees is
// declared in the punch push, through parents, and not here.
void registerStaffFamilies() {
    registerFamily(Family::pointages, {.name = QStringLiteral("pointages"),
                                       .push = &StaffSync::_syncPointagesToServer,
                                       .fetch = &StaffSync::_fetchPointagesFromServer});
    registerFamily(Family::employes, {.name = QStringLiteral("employés"),
                                      .push = &StaffSync::_syncEmployesToServer,
                                      .fetch = &StaffSync::_fetchEmployesFromServer});
}

} // namespace kesoru::sync
