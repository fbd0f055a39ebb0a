#include "services/sync/families/staff_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/staff_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

namespace {

StaffStore store() { return StaffStore(SyncService::_db()); }
// Every employee, dismissed ones included: the staff store's lists leave those out.
FamilyStore employes() { return FamilyStore(SyncService::_db(), "employes", SyncKind::PendingAction); }

// The reply's "data" as a list of objects: absent or null is empty, anything else is an error.
Json objectList(const Reply& reply) {
    const Json data = reply.data();
    if (data.is_null()) return Json::array();
    if (!data.is_array()) throw std::runtime_error("data n'est pas une liste");
    for (const Json& item : data)
        if (!item.is_object()) throw std::runtime_error("data: élément qui n'est pas un objet");
    return data;
}

} // namespace

std::map<QString, int64_t> StaffSync::_buildEmployeSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    for (const Employe& e : employes().listAs<Employe>(companyId))
        if (e.id && docs::hasSyncId(e.syncId)) map[*e.syncId] = *e.id;
    return map;
}

QCoro::Task<void> StaffSync::_syncEmployesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<Employe> rows = store().getUnsyncedEmployes(*companyId);
    if (rows.empty()) co_return;
    const std::optional<QString> token = SyncService::_authService().getToken();
    if (!token) co_return;
    for (Employe& e : rows) co_await _pushEmploye(std::move(e), *token);
}

QCoro::Task<void> StaffSync::_pushEmploye(Employe e, QString token) {
    const QString name = e.fullName();
    try {
        if (!e.id) co_return;
        const bool update = docs::hasSyncId(e.syncId);
        Json body = Json::object();
        body["action"] = update ? "update" : "create";
        if (update) body["employe_id"] = *e.syncId;
        body["first_name"] = e.firstName;
        body["last_name"] = e.lastName;
        body["sexe"] = e.sexe;
        body["telephone"] = e.telephone.value_or(QString());
        body["email"] = e.email.value_or(QString());
        body["adresse"] = e.adresse.value_or(QString());
        body["num_piece"] = e.numPiece.value_or(QString());
        body["poste"] = e.poste;
        body["departement"] = e.departement.value_or(QString());
        body["type_contrat"] = e.typeContrat;
        body["date_embauche"] = e.dateEmbauche.toDateOnly();
        body["salaire_base"] = e.salaireBase;
        body["devise_salaire"] = e.deviseSalaire;
        body["periodicite"] = e.periodicite;
        body["statut"] = e.statut;
        body["notes"] = e.notes.value_or(QString());
        const Reply reply =
            co_await docs::postJson(QStringLiteral("employes.php"), token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync employé %1: %2").arg(name, reply.message()));
            co_return;
        }
        std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        if (!serverId && update) serverId = *e.syncId;
        if (!serverId) co_return;
        store().markEmployeSynced(*e.id, *serverId);
        log(QStringLiteral("  ✅ Employé synchronisé: ") + name);
    } catch (const std::exception& ex) {
        log(QStringLiteral("  ❌ Erreur sync employé %1: %2").arg(name, errorText(ex)));
    }
}

QCoro::Task<void> StaffSync::_syncPointagesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<Pointage> rows = store().getUnsyncedPointages(*companyId);
    if (rows.empty()) co_return;
    log(QStringLiteral("📤 Synchronisation de %1 pointage(s)...").arg(rows.size()));
    for (Pointage& p : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        co_await _pushPointage(std::move(p), *token);
    }
}

QCoro::Task<void> StaffSync::_pushPointage(Pointage p, QString token) {
    try {
        if (!p.id) co_return;
        std::optional<int64_t> employeServerId;
        if (p.employeId) {
            const std::optional<Json> employe = employes().findById(*p.employeId, p.companyId);
            const std::optional<QString> syncId =
                employe ? SyncService::_idText(lookup(*employe, "sync_id")) : std::nullopt;
            employeServerId = docs::serverIdOf(syncId);
            // Sent with the local id it would name some other employee on the server.
            if (!employeServerId) {
                log(QStringLiteral("  ⏳ Pointage en attente (employé pas encore synchronisé)"));
                co_return;
            }
        }
        Json body = Json::object();
        body["action"] = "create";
        body["type"] = p.type;
        body["methode"] = p.methode;
        body["date_pointage"] = p.datePointage.toIso();
        body["succursale_id"] = p.succursaleId;
        if (employeServerId) body["employe_id"] = *employeServerId;
        const Reply reply =
            co_await docs::postJson(QStringLiteral("pointages.php"), token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync pointage: ") + reply.message());
            co_return;
        }
        const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        if (!serverId) co_return;
        store().markPointageSynced(*p.id, *serverId);
        log(QStringLiteral("  ✅ Pointage synchronisé (%1)").arg(p.type));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync pointage: ") + errorText(e));
    }
}

QCoro::Task<void> StaffSync::_fetchEmployesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(QStringLiteral("employes.php"), args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = objectList(reply);
        if (data.empty()) {
            log(QStringLiteral("👤 Aucun employé trouvé"));
            co_return;
        }
        FamilyStore table = employes();
        std::vector<Employe> local = table.listAs<Employe>(args.companyId);
        std::unordered_map<QString, size_t> bySyncId;
        for (size_t i = 0; i < local.size(); ++i)
            if (docs::hasSyncId(local[i].syncId)) bySyncId.try_emplace(*local[i].syncId, i);

        int added = 0, updated = 0;
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : data) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            const auto it = bySyncId.find(*id);
            if (it != bySyncId.end() && local[it->second].pendingAction) continue;
            Employe e = Employe::fromJson(item);
            if (it == bySyncId.end()) {
                e.id = table.insert(e.toMap());
                local.push_back(e);
                bySyncId.emplace(*id, local.size() - 1);
                ++added;
            } else {
                e.id = local[it->second].id;
                table.updateById(*e.id, e.toMap(), e.companyId);
                local[it->second] = e;
                ++updated;
            }
        }
        transaction.commit();
        log(QStringLiteral("✅ Employés: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération employés: ") + errorText(e));
    }
}

QCoro::Task<void> StaffSync::_fetchPointagesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(QStringLiteral("pointages.php"), args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = objectList(reply);
        if (data.empty()) {
            log(QStringLiteral("🖐️ Aucun pointage trouvé"));
            co_return;
        }
        StaffStore staff = store();
        std::unordered_set<QString> known;
        for (const Pointage& p : staff.getAllPointagesForCompany(args.companyId))
            if (docs::hasSyncId(p.syncId)) known.insert(*p.syncId);
        const std::map<QString, int64_t> employesById = _buildEmployeSyncIdMap(args.companyId);

        int added = 0;
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : data) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id || known.contains(*id)) continue;
            Pointage p = Pointage::fromJson(item);
            // The kiosk looks punches up by local employee; an unknown one keeps none.
            p.employeId = docs::mapped(employesById, lookup(item, "employe_id"));
            staff.insertPointage(p);
            known.insert(*id);
            ++added;
        }
        transaction.commit();
        log(QStringLiteral("✅ Pointages: +%1 ajoutés").arg(added));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération pointages: ") + errorText(e));
    }
}

void registerStaffFamilies() {
    registerFamily(Family::pointages, {.name = QStringLiteral("pointages"),
                                       .push = &StaffSync::_syncPointagesToServer,
                                       .fetch = &StaffSync::_fetchPointagesFromServer});
    registerFamily(Family::employes, {.name = QStringLiteral("employés"),
                                      .push = &StaffSync::_syncEmployesToServer,
                                      .fetch = &StaffSync::_fetchEmployesFromServer});
}

} // namespace kesoru::sync
