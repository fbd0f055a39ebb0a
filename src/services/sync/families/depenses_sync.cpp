#include "services/sync/families/depenses_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/family_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("depenses.php");

DepensesStore store() { return DepensesStore(SyncService::_db()); }

} // namespace

QCoro::Task<void> DepensesSync::_syncDepensesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<Depense> rows = store().getUnsyncedDepenses(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("📦 Aucune dépense à synchroniser"));
        co_return;
    }
    log(QStringLiteral("📤 Synchronisation de %1 dépense(s)...").arg(rows.size()));
    for (Depense& d : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        if (d.pendingAction == QStringLiteral("delete")) co_await _pushDepenseDelete(std::move(d), *token);
        else co_await _pushDepenseCreate(std::move(d), *token);
    }
}

QCoro::Task<void> DepensesSync::_pushDepenseCreate(Depense d, QString token) {
    const QString numero = d.numeroBon;
    try {
        if (!d.id) co_return;
        Json body = Json::object();
        body["action"] = "create";
        body["motif"] = d.motif;
        body["categorie"] = d.categorie;
        body["montant"] = d.montant;
        body["devise"] = d.devise;
        body["compte_tresorerie"] = d.compteTresorerie;
        body["nature_sortie"] = d.natureSortie;
        body["date_depense"] = d.dateDepense.toDateOnly();
        body["beneficiaire"] = d.beneficiaire.value_or(QString());
        body["reference"] = d.reference.value_or(QString());
        body["description"] = d.description.value_or(QString());
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync dépense %1: %2").arg(numero, reply.message()));
            co_return;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
        if (!serverId) co_return;
        store().markDepenseSynced(*d.id, *serverId, SyncService::_idText(lookup(data, "numero_bon")));
        log(QStringLiteral("  ✅ Dépense synchronisée: ") + numero);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync dépense %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DepensesSync::_pushDepenseDelete(Depense d, QString token) {
    const QString numero = d.numeroBon;
    try {
        if (!d.id) co_return;
        if (!docs::hasSyncId(d.syncId)) {
            store().deleteDepenseLocal(*d.id);
            co_return;
        }
        Json body = {{"action", "delete"}, {"depense_id", *d.syncId}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().deleteDepenseLocal(*d.id);
            log(QStringLiteral("  ✅ Dépense supprimée côté serveur: ") + numero);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Suppression dépense %1 refusée: %2").arg(numero, reply.message()));
        store().clearDepensePendingAction(*d.id);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur suppression dépense %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DepensesSync::_fetchDepensesFromServer(FetchArgs args) {
    try {
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindow(30), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = reply.data();
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("💸 Aucune dépense trouvée"));
            co_return;
        }
        log(QStringLiteral("💸 %1 dépense(s) reçue(s)").arg(data.size()));

        std::vector<Depense> local = store().getAllDepenses(args.companyId, false);
        FamilyStore table(SyncService::_db(), "depenses", SyncKind::PendingAction);
        std::unordered_map<QString, size_t> bySyncId, byNumero;
        const auto index = [&](size_t i) {
            if (local[i].syncId && !local[i].syncId->isEmpty()) bySyncId.try_emplace(*local[i].syncId, i);
            if (!local[i].pendingAction) byNumero.try_emplace(local[i].numeroBon, i);
        };
        for (size_t i = 0; i < local.size(); ++i) index(i);

        int added = 0, updated = 0;
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : data) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            Depense d = Depense::fromJson(item);
            std::optional<size_t> match;
            if (auto it = bySyncId.find(*id); it != bySyncId.end()) {
                // Also an expense awaiting deletion: the fetch must not bring it back.
                if (local[it->second].pendingAction) continue;
                match = it->second;
            } else if (auto n = byNumero.find(d.numeroBon); n != byNumero.end()) {
                match = n->second;
            }
            if (!match) {
                d.id = table.insert(d.toMap());
                local.push_back(d);
                index(local.size() - 1);
                ++added;
            } else {
                d.id = local[*match].id;
                table.updateById(*d.id, d.toMap(), d.companyId);
                local[*match] = d;
                ++updated;
            }
        }
        transaction.commit();
        log(QStringLiteral("✅ Dépenses: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération dépenses: ") + errorText(e));
    }
}

void registerDepensesFamily() {
    registerFamily(Family::depenses, {.name = QStringLiteral("dépenses"),
                                      .push = &DepensesSync::_syncDepensesToServer,
                                      .fetch = &DepensesSync::_fetchDepensesFromServer});
}

} // namespace kesoru::sync
