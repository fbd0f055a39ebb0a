#include "services/sync/families/comptes_sync.h"

#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/accounting_store.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("plan_comptable.php");

AccountingStore store() { return AccountingStore(SyncService::_db()); }

// A list of the reply: absent or null is empty; anything but a list of objects is an error.
Json objectList(const Reply& reply, std::string_view key) {
    const Json* value = reply.field(key);
    if (!value) return Json::array();
    if (!value->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    for (const Json& item : *value)
        if (!item.is_object()) throw std::runtime_error(std::string(key) + ": élément qui n'est pas un objet");
    return *value;
}

} // namespace

std::map<QString, int64_t> ComptesSync::_buildCompteSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    for (const CompteComptable& c : store().getAllComptes(companyId, false))
        if (c.id && docs::hasSyncId(c.syncId)) map[*c.syncId] = *c.id;
    return map;
}

QCoro::Task<void> ComptesSync::_syncComptesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<CompteComptable> rows = store().getUnsyncedComptes(*companyId);
    for (CompteComptable& c : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        if (c.pendingAction == QStringLiteral("delete")) co_await _pushCompteDelete(std::move(c), *token);
        else co_await _pushCompte(std::move(c), *token);
    }
}

QCoro::Task<void> ComptesSync::_pushCompte(CompteComptable c, QString token) {
    const QString numero = c.compteNumero;
    try {
        if (!c.id) co_return;
        // An account edited before it reached the server is still an addition.
        const bool update = docs::hasSyncId(c.syncId);
        Json body = Json::object();
        body["action"] = update ? "update_compte" : "add_compte";
        if (update) body["id"] = *c.syncId;
        body["compte_numero"] = c.compteNumero;
        body["compte_nom"] = c.compteNom;
        body["compte_type"] = c.compteType;
        body["solde_initial"] = http::formatReal(c.soldeInitial);
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync compte %1: %2").arg(numero, reply.message()));
            co_return;
        }
        std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        if (!serverId && update) serverId = *c.syncId;
        if (!serverId) co_return;
        store().markCompteSynced(*c.id, *serverId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync compte %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> ComptesSync::_pushCompteDelete(CompteComptable c, QString token) {
    try {
        if (!c.id) co_return;
        if (!docs::hasSyncId(c.syncId)) {
            store().deleteCompteLocal(*c.id);
            co_return;
        }
        Json body = {{"action", "delete_compte"}, {"id", *c.syncId}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) store().deleteCompteLocal(*c.id);
        else store().clearComptePendingAction(*c.id);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur suppression compte: ") + errorText(e));
    }
}

QCoro::Task<void> ComptesSync::_syncEcrituresToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<EcritureJournal> rows = store().getUnsyncedEcritures(*companyId);
    for (EcritureJournal& e : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        if (e.pendingAction == QStringLiteral("delete")) co_await _pushEcritureDelete(std::move(e), *token);
        else co_await _pushEcriture(std::move(e), *token);
    }
}

QCoro::Task<void> ComptesSync::_pushEcriture(EcritureJournal e, QString token) {
    const QString piece = e.numeroPiece;
    try {
        if (!e.id) co_return;
        AccountingStore accounting = store();
        const std::optional<CompteComptable> debit = accounting.getCompteById(e.compteDebitId, e.companyId);
        const std::optional<CompteComptable> credit = accounting.getCompteById(e.compteCreditId, e.companyId);
        if (!debit || !credit || !docs::hasSyncId(debit->syncId) || !docs::hasSyncId(credit->syncId)) {
            log(QStringLiteral("  ⏳ Écriture %1 en attente (comptes pas encore synchronisés)").arg(piece));
            co_return;
        }
        Json body = Json::object();
        body["action"] = "add_ecriture";
        body["numero_piece"] = e.numeroPiece;
        body["date_ecriture"] = e.dateEcriture.toDateOnly();
        body["libelle"] = e.libelle;
        body["compte_debit_id"] = *debit->syncId;
        body["compte_credit_id"] = *credit->syncId;
        body["montant"] = http::formatReal(e.montant);
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync écriture %1: %2").arg(piece, reply.message()));
            co_return;
        }
        const std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        if (!serverId) co_return;
        accounting.markEcritureSynced(*e.id, *serverId);
    } catch (const std::exception& ex) {
        log(QStringLiteral("  ❌ Erreur sync écriture %1: %2").arg(piece, errorText(ex)));
    }
}

QCoro::Task<void> ComptesSync::_pushEcritureDelete(EcritureJournal e, QString token) {
    try {
        if (!e.id) co_return;
        if (!docs::hasSyncId(e.syncId)) {
            store().deleteEcritureLocal(*e.id);
            co_return;
        }
        Json body = {{"action", "delete_ecriture"}, {"id", *e.syncId}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) store().deleteEcritureLocal(*e.id);
        else store().clearEcriturePendingAction(*e.id);
    } catch (const std::exception& ex) {
        log(QStringLiteral("  ❌ Erreur suppression écriture: ") + errorText(ex));
    }
}

QCoro::Task<void> ComptesSync::_fetchComptesFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, std::move(none), timeouts().standard);
        if (reply.status != 200 || !reply.isObject() || !reply.success()) co_return;
        const Json comptes = objectList(reply, "comptes");
        AccountingStore accounting = store();

        {
            std::vector<CompteComptable> local = accounting.getAllComptes(args.companyId, false);
            std::unordered_map<QString, size_t> bySyncId;
            for (size_t i = 0; i < local.size(); ++i)
                if (docs::hasSyncId(local[i].syncId)) bySyncId.try_emplace(*local[i].syncId, i);
            TransactionScope transaction(SyncService::_db().database());
            for (const Json& item : comptes) {
                const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
                if (!id) continue;
                const auto it = bySyncId.find(*id);
                if (it != bySyncId.end() && local[it->second].pendingAction) continue;
                CompteComptable c = CompteComptable::fromJson(item);
                c.companyId = args.companyId;
                if (it == bySyncId.end()) {
                    c.id = accounting.insertCompte(c);
                    local.push_back(c);
                    bySyncId.emplace(*id, local.size() - 1);
                } else {
                    c.id = local[it->second].id;
                    accounting.updateCompte(c);
                    local[it->second] = c;
                }
            }
            transaction.commit();
        }
        log(QStringLiteral("✅ Comptes: %1 synchronisés").arg(comptes.size()));
        const Json ecritures = objectList(reply, "ecritures");
        if (ecritures.empty()) co_return;

        const std::map<QString, int64_t> accounts = _buildCompteSyncIdMap(args.companyId);
        std::vector<EcritureJournal> local = accounting.getAllEcritures(args.companyId, false);
        std::unordered_map<QString, size_t> bySyncId;
        for (size_t i = 0; i < local.size(); ++i)
            if (docs::hasSyncId(local[i].syncId)) bySyncId.try_emplace(*local[i].syncId, i);
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : ecritures) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            const auto it = bySyncId.find(*id);
            if (it != bySyncId.end() && local[it->second].pendingAction) continue;
            const std::optional<int64_t> debit = docs::mapped(accounts, lookup(item, "compte_debit_id"));
            const std::optional<int64_t> credit = docs::mapped(accounts, lookup(item, "compte_credit_id"));
            // An entry on account 0 would vanish from every ledger; the next fetch brings it again.
            if (!debit || !credit) {
                const Json* piece = lookup(item, "numero_piece");
                log(QStringLiteral("  ⚠️ Écriture %1 ignorée (comptes inconnus localement)")
                        .arg(SyncService::_idText(piece).value_or(QString())));
                continue;
            }
            EcritureJournal e = EcritureJournal::fromJson(item, *debit, *credit);
            e.companyId = args.companyId;
            if (it == bySyncId.end()) {
                e.id = accounting.insertEcriture(e);
                local.push_back(e);
                bySyncId.emplace(*id, local.size() - 1);
            } else {
                e.id = local[it->second].id;
                accounting.updateEcriture(e);
                local[it->second] = e;
            }
        }
        transaction.commit();
        log(QStringLiteral("✅ Écritures: %1 synchronisées").arg(ecritures.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération plan comptable: ") + errorText(e));
    }
}

void registerComptesFamilies() {
    registerFamily(Family::comptes, {.name = QStringLiteral("plan comptable"),
                                     .push = &ComptesSync::_syncComptesToServer,
                                     .fetch = &ComptesSync::_fetchComptesFromServer});
    registerFamily(Family::ecritures, {.name = QStringLiteral("écritures"),
                                       .push = &ComptesSync::_syncEcrituresToServer,
                                       .fetch = {}});
}

} // namespace kesoru::sync
