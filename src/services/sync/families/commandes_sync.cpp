#include "services/sync/families/commandes_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/orders_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("commandes.php");

OrdersStore store() { return OrdersStore(SyncService::_db()); }

bool stillPending(int64_t id) {
    const auto rows = sqlite::query(SyncService::_db().database(),
                                    "SELECT 1 FROM commandes WHERE id = ? AND pending_action IS NOT NULL", {id});
    return !rows.empty();
}

// The delivery statuses a create or an update can carry; any other one goes by a status change.
bool sentWithOrder(const QString& statut) {
    return statut == QLatin1String("en_cours") || statut == QLatin1String("en_attente");
}

// The server's version of an order, with its client and its lines' products named by local ids.
struct ServerOrder {
    Commande commande;
    std::vector<CommandeDetail> lines;
};

ServerOrder readServerOrder(const Json& item, const std::map<QString, int64_t>& products,
                            const std::map<QString, int64_t>& clients) {
    ServerOrder out{Commande::fromJson(item), {}};
    out.commande.clientId = docs::mapped(clients, lookup(item, "client_id"));
    out.commande.items.reset();
    if (const Json* items = lookup(item, "items"); items && items->is_array()) {
        for (const Json& line : *items) {
            CommandeDetail d = CommandeDetail::fromJson(line);
            d.id.reset();
            if (const auto local = docs::mapped(products, lookup(line, "produit_id"))) d.produitId = *local;
            out.lines.push_back(std::move(d));
        }
    }
    return out;
}

} // namespace

QCoro::Task<void> CommandesSync::_syncCommandesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<Commande> rows = store().getUnsyncedCommandes(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("🧾 Aucune commande à synchroniser"));
        co_return;
    }
    co_await pushFamily(Family::products);
    co_await pushFamily(Family::clients);
    log(QStringLiteral("📤 Synchronisation de %1 commande(s)...").arg(rows.size()));
    for (Commande& c : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        const QString action = c.pendingAction.value_or(QString());
        if (action == QLatin1String("cancel")) co_await _pushCommandeCancel(std::move(c), *token);
        else if (action == QLatin1String("settle_debt")) co_await _pushCommandeSettle(std::move(c), *token);
        else if (action == QLatin1String("update_statut")) co_await _pushCommandeStatut(std::move(c), *token);
        else co_await _pushCommande(std::move(c), *token, *companyId);
    }
}

QCoro::Task<void> CommandesSync::_pushCommande(Commande c, QString token, int64_t companyId) {
    try {
        if (!c.id) co_return;
        Json produits = Json::array();
        bool waiting = false;
        for (const CommandeDetail& line : store().getCommandeDetails(*c.id)) {
            if (!line.produitId) continue;
            const std::optional<int64_t> productId = docs::productServerId(*line.produitId, companyId);
            // A local product id would name some other product on the server.
            if (!productId) {
                waiting = true;
                break;
            }
            produits.push_back({{"id", *productId}, {"quantite", line.quantite}});
        }
        if (waiting) {
            log(QStringLiteral("  ⏳ Commande %1 en attente (produits pas encore synchronisés)").arg(c.numeroCommande));
            co_return;
        }
        if (produits.empty()) co_return;
        std::optional<Json> client = docs::clientRef(c.clientId, companyId);
        if (!client) {
            log(QStringLiteral("  ⏳ Commande %1 en attente (client pas encore synchronisé)").arg(c.numeroCommande));
            co_return;
        }

        const bool update = docs::hasSyncId(c.syncId);
        Json body = Json::object();
        body["action"] = update ? "update" : "create";
        if (update) body["commande_id"] = *c.syncId;
        body["client_id"] = std::move(*client);
        body["new_client_name"] = c.clientId ? QString() : c.clientName.value_or(QString());
        body["new_client_phone"] = c.clientId ? QString() : c.clientPhone.value_or(QString());
        body["produits"] = std::move(produits);
        body["remise_montant"] = c.remiseMontant;
        body["type_reglement"] = c.typeReglement;
        body["payment_method"] = c.paymentMethod.value_or(QStringLiteral("cash"));
        body["devise"] = c.devise;
        body["statut_livraison"] = c.statutLivraison == QLatin1String("en_cours") ? "en_cours" : "en_attente";
        body["notes"] = c.notes.value_or(QString());
        body["montant_paye"] = c.montantPaye;
        body["succursale_id"] = c.succursaleId ? Json(*c.succursaleId) : Json();

        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync commande %1: %2").arg(c.numeroCommande, reply.message()));
            co_return;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
        if (!serverId) co_return;
        std::optional<QString> numero;
        if (!update) numero = SyncService::_idText(lookup(data, "numero_commande"));
        store().markCommandeSynced(*c.id, *serverId, numero);
        if (!sentWithOrder(c.statutLivraison)) {
            // The server now holds "en_attente": the real status follows as a status change, and
            // the pending action keeps the fetch from overwriting it meanwhile.
            FamilyStore(SyncService::_db(), "commandes", SyncKind::PendingAction)
                .updateWhere({{"pending_action", "update_statut"}, {"is_synced", 0}},
                             "id = ? AND pending_action IS NULL", {*c.id});
        }
        log(QStringLiteral("  ✅ Commande synchronisée: ") + c.numeroCommande);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync commande %1: %2").arg(c.numeroCommande, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_pushCommandeStatut(Commande c, QString token) {
    const QString numero = c.numeroCommande;
    try {
        if (!c.id) co_return;
        if (!docs::hasSyncId(c.syncId)) {
            store().clearCommandePendingAction(*c.id);
            co_return;
        }
        Json body = {{"action", "update_statut"}, {"commande_id", *c.syncId}, {"nouveau_statut", c.statutLivraison}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().clearCommandePendingAction(*c.id);
            log(QStringLiteral("  ✅ Statut commande synchronisé: ") + c.numeroCommande);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Changement de statut %1 refusé: %2").arg(c.numeroCommande, reply.message()));
        co_await _fetchSingleCommandeIntoLocal(std::move(c), std::move(token));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur statut commande %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_pushCommandeSettle(Commande c, QString token) {
    const QString numero = c.numeroCommande;
    try {
        if (!c.id) co_return;
        if (!docs::hasSyncId(c.syncId) || !c.pendingSettleAmount) {
            store().clearCommandePendingAction(*c.id);
            co_return;
        }
        Json body = {{"action", "settle_debt"},
                     {"commande_id", *c.syncId},
                     {"montant_regle", *c.pendingSettleAmount},
                     {"payment_method", c.pendingSettleMethod.value_or(QStringLiteral("cash"))}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().clearCommandeSettlementSent(*c.id, *c.pendingSettleAmount);
            // A settlement recorded while this one was on its way goes next; the server's copy
            // would write over it.
            if (!stillPending(*c.id)) co_await _fetchSingleCommandeIntoLocal(std::move(c), std::move(token));
            log(QStringLiteral("  ✅ Règlement commande synchronisé: ") + numero);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Règlement commande %1 refusé: %2").arg(numero, reply.message()));
        co_await _fetchSingleCommandeIntoLocal(std::move(c), std::move(token));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur règlement commande %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_pushCommandeCancel(Commande c, QString token) {
    const QString numero = c.numeroCommande;
    try {
        if (!c.id) co_return;
        const auto markCancelled = [&c] {
            OrdersStore orders = store();
            orders.clearCommandePendingAction(*c.id);
            Commande cancelled = c;
            cancelled.statut = QStringLiteral("annulee");
            cancelled.pendingAction.reset();
            cancelled.pendingSettleAmount.reset();
            cancelled.pendingSettleMethod.reset();
            orders.updateCommande(cancelled);
        };
        if (!docs::hasSyncId(c.syncId)) {
            markCancelled();
            co_return;
        }
        Json body = {{"action", "cancel"}, {"commande_id", *c.syncId}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            markCancelled();
            log(QStringLiteral("  ✅ Commande annulée côté serveur: ") + c.numeroCommande);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Annulation commande %1 refusée: %2").arg(c.numeroCommande, reply.message()));
        co_await _fetchSingleCommandeIntoLocal(std::move(c), std::move(token));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur annulation commande %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_fetchSingleCommandeIntoLocal(Commande c, QString token) {
    if (!c.id) co_return;
    const int64_t localId = *c.id;
    try {
        http::QueryItems query = {{QStringLiteral("get_commande"), c.syncId.value_or(QString())}};
        const Reply reply = co_await docs::getJson(kEndpoint, token, std::move(query), timeouts().short_);
        const Json data = reply.status == 200 ? reply.data() : Json();
        if (reply.status == 200 && reply.success() && data.is_object()) {
            ServerOrder server = readServerOrder(data, SyncService::_buildProductSyncIdMap(c.companyId),
                                                 SyncService::_buildClientSyncIdMap(c.companyId));
            server.commande.id = localId;
            server.commande.companyId = c.companyId;
            server.commande.isSynced = 1;
            server.commande.pendingAction.reset();
            server.commande.pendingSettleAmount.reset();
            server.commande.pendingSettleMethod.reset();
            if (store().updateCommandeWithDetails(server.commande, std::move(server.lines)) > 0) co_return;
        }
    } catch (const std::exception&) {
        // Falls through: the refused action must not be sent again.
    }
    try {
        store().clearCommandePendingAction(localId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur statut commande %1: %2").arg(c.numeroCommande, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_fetchCommandesFromServer(FetchArgs args) {
    try {
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindow(60), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = reply.data();
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("🧾 Aucune commande trouvée"));
            co_return;
        }
        log(QStringLiteral("🧾 %1 commande(s) reçue(s)").arg(data.size()));

        OrdersStore orders = store();
        std::vector<Commande> local = orders.getAllCommandes(args.companyId);
        const auto products = SyncService::_buildProductSyncIdMap(args.companyId);
        const auto clients = SyncService::_buildClientSyncIdMap(args.companyId);
        std::unordered_map<QString, size_t> bySyncId, byNumero;
        const auto index = [&](size_t i) {
            if (local[i].syncId && !local[i].syncId->isEmpty()) bySyncId.try_emplace(*local[i].syncId, i);
            if (!local[i].pendingAction) byNumero.try_emplace(local[i].numeroCommande, i);
        };
        for (size_t i = 0; i < local.size(); ++i) index(i);

        int added = 0, updated = 0, ignored = 0;
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : data) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            ServerOrder server = readServerOrder(item, products, clients);
            std::optional<size_t> match;
            if (auto it = bySyncId.find(*id); it != bySyncId.end()) {
                if (local[it->second].pendingAction) {
                    ++ignored;
                    continue;
                }
                match = it->second;
            } else if (auto n = byNumero.find(server.commande.numeroCommande); n != byNumero.end()) {
                match = n->second;
            }
            if (server.commande.companyId == 0) server.commande.companyId = args.companyId;
            int64_t localId = 0;
            if (!match) {
                localId = orders.insertCommande(server.commande);
                server.commande.id = localId;
                local.push_back(server.commande);
                index(local.size() - 1);
                ++added;
            } else {
                localId = *local[*match].id;
                server.commande.id = localId;
                orders.updateCommande(server.commande);
                local[*match] = server.commande;
                index(*match);
                ++updated;
            }
            orders.replaceCommandeDetails(localId, std::move(server.lines));
        }
        transaction.commit();
        log(QStringLiteral("✅ Commandes: +%1 ajoutées, %2 mises à jour, %3 ignorées (modif. locale en attente)")
                .arg(added)
                .arg(updated)
                .arg(ignored));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération commandes: ") + errorText(e));
    }
}

void registerCommandesFamily() {
    registerFamily(Family::commandes, {.name = QStringLiteral("commandes"),
                                       .push = &CommandesSync::_syncCommandesToServer,
                                       .fetch = &CommandesSync::_fetchCommandesFromServer});
}

} // namespace kesoru::sync
