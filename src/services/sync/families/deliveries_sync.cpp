#include "services/sync/families/deliveries_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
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

const QString kEndpoint = QStringLiteral("livraisons.php");

OrdersStore store() { return OrdersStore(SyncService::_db()); }

struct ServerDelivery {
    Delivery delivery;
    std::vector<DeliveryItem> lines;
};

ServerDelivery readServerDelivery(const Json& item, const std::map<QString, int64_t>& products,
                                  const std::map<QString, int64_t>& clients) {
    ServerDelivery out{Delivery::fromJson(item), {}};
    out.delivery.clientId = docs::mapped(clients, lookup(item, "client_id"));
    out.delivery.items.reset();
    if (const Json* items = lookup(item, "items"); items && items->is_array()) {
        for (const Json& line : *items) {
            DeliveryItem d = DeliveryItem::fromJson(line);
            d.id.reset();
            if (const auto local = docs::mapped(products, lookup(line, "product_id"))) d.productId = *local;
            out.lines.push_back(std::move(d));
        }
    }
    return out;
}

void clearPending(Delivery& d) {
    d.isSynced = 1;
    d.pendingAction.reset();
    d.pendingConfirmPaymentMethod.reset();
    d.pendingConfirmAmountPaid.reset();
    d.pendingConfirmPaymentStatus.reset();
    d.pendingConfirmRemiseType.reset();
    d.pendingConfirmRemiseValue.reset();
    d.pendingSettleAmount.reset();
    d.pendingSettleMethod.reset();
}

} // namespace

QCoro::Task<void> DeliveriesSync::_syncDeliveriesToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<Delivery> rows = store().getUnsyncedDeliveries(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("📦 Aucune livraison à synchroniser"));
        co_return;
    }
    co_await pushFamily(Family::products);
    co_await pushFamily(Family::clients);
    log(QStringLiteral("📤 Synchronisation de %1 livraison(s)...").arg(rows.size()));
    for (Delivery& d : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        const QString action = d.pendingAction.value_or(QString());
        if (action == QLatin1String("delete")) co_await _pushDeliveryDelete(std::move(d), *token);
        else if (action == QLatin1String("confirm_payment")) co_await _pushDeliveryConfirmPayment(std::move(d), *token);
        else if (action == QLatin1String("settle_debt")) co_await _pushDeliverySettle(std::move(d), *token);
        else co_await _pushDelivery(std::move(d), *token, *companyId);
    }
}

QCoro::Task<void> DeliveriesSync::_pushDelivery(Delivery d, QString token, int64_t companyId) {
    const QString numero = d.numeroLivraison;
    try {
        if (!d.id) co_return;
        Json items = Json::array();
        bool waiting = false;
        for (const DeliveryItem& line : store().getDeliveryItems(*d.id)) {
            if (!line.productId) continue;
            const std::optional<int64_t> productId = docs::productServerId(*line.productId, companyId);
            // A local product id would name some other product on the server.
            if (!productId) {
                waiting = true;
                break;
            }
            items.push_back({{"id", *productId},
                             {"quantity", line.quantity},
                             {"type", line.itemType},
                             {"price_original", line.unitPriceOriginal},
                             {"price_fc", line.unitPriceFc},
                             {"currency", line.currencyCode}});
        }
        if (waiting) {
            log(QStringLiteral("  ⏳ Livraison %1 en attente (produits pas encore synchronisés)").arg(numero));
            co_return;
        }
        if (items.empty()) co_return;
        std::optional<Json> client = docs::clientRef(d.clientId, companyId);
        if (!client) {
            log(QStringLiteral("  ⏳ Livraison %1 en attente (client pas encore synchronisé)").arg(numero));
            co_return;
        }

        const bool update = docs::hasSyncId(d.syncId);
        Json body = Json::object();
        body["action"] = update ? "update" : "create";
        if (update) body["delivery_id"] = *d.syncId;
        body["client_id"] = std::move(*client);
        body["client_name"] = d.clientName.value_or(QString());
        body["client_phone"] = d.clientPhone.value_or(QString());
        body["livreur_nom"] = d.livreurNom.value_or(QString());
        body["items"] = std::move(items);

        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync livraison %1: %2").arg(numero, reply.message()));
            co_return;
        }
        const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        if (!serverId) co_return;
        std::optional<QString> serverNumero;
        if (!update) {
            // The create's reply carries no number: it is read back, and kept local when that fails.
            try {
                http::QueryItems query = {{QStringLiteral("get_delivery"), *serverId}};
                const Reply read = co_await docs::getJson(kEndpoint, token, std::move(query), timeouts().short_);
                if (read.status == 200) serverNumero = SyncService::_idText(lookup(read.data(), "numero_livraison"));
            } catch (const std::exception&) {
            }
        }
        store().markDeliverySynced(*d.id, *serverId, serverNumero);
        log(QStringLiteral("  ✅ Livraison synchronisée: ") + numero);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync livraison %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_pushDeliveryConfirmPayment(Delivery d, QString token) {
    const QString numero = d.numeroLivraison;
    try {
        if (!d.id) co_return;
        if (!docs::hasSyncId(d.syncId)) {
            store().clearDeliveryPendingAction(*d.id);
            co_return;
        }
        Json body = Json::object();
        body["action"] = "confirm_payment";
        body["delivery_id"] = *d.syncId;
        body["payment_method"] = d.pendingConfirmPaymentMethod.value_or(QStringLiteral("cash"));
        const double sentAmount = d.pendingConfirmAmountPaid.value_or(0.0);
        body["amount_paid"] = sentAmount;
        body["payment_status"] = d.pendingConfirmPaymentStatus.value_or(QStringLiteral("paid"));
        body["remise_type"] = d.pendingConfirmRemiseType.value_or(QStringLiteral("percentage"));
        body["remise_value"] = d.pendingConfirmRemiseValue.value_or(0.0);
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().clearDeliveryConfirmationSent(*d.id, sentAmount);
            log(QStringLiteral("  ✅ Confirmation paiement livraison synchronisée: ") + numero);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Confirmation paiement livraison %1 refusée: %2").arg(numero, reply.message()));
        co_await _fetchSingleDeliveryIntoLocal(std::move(d), std::move(token));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur confirmation paiement livraison %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_pushDeliverySettle(Delivery d, QString token) {
    const QString numero = d.numeroLivraison;
    try {
        if (!d.id) co_return;
        if (!docs::hasSyncId(d.syncId) || !d.pendingSettleAmount) {
            store().clearDeliveryPendingAction(*d.id);
            co_return;
        }
        Json body = {{"action", "settle_debt"},
                     {"delivery_id", *d.syncId},
                     {"payment_method", d.pendingSettleMethod.value_or(QStringLiteral("cash"))},
                     {"amount_paid", *d.pendingSettleAmount}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().clearDeliverySettlementSent(*d.id, *d.pendingSettleAmount);
            log(QStringLiteral("  ✅ Règlement dette livraison synchronisé: ") + numero);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Règlement dette livraison %1 refusé: %2").arg(numero, reply.message()));
        co_await _fetchSingleDeliveryIntoLocal(std::move(d), std::move(token));
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur règlement dette livraison %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_pushDeliveryDelete(Delivery d, QString token) {
    const QString numero = d.numeroLivraison;
    try {
        if (!d.id) co_return;
        if (!docs::hasSyncId(d.syncId)) {
            store().deleteDeliveryLocal(*d.id);
            co_return;
        }
        Json body = {{"action", "delete"}, {"delivery_id", *d.syncId}};
        const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().standard);
        if (reply.status != 200) co_return;
        if (reply.success()) {
            store().deleteDeliveryLocal(*d.id);
            log(QStringLiteral("  ✅ Livraison supprimée côté serveur: ") + numero);
            co_return;
        }
        log(QStringLiteral("  ⚠️ Suppression livraison %1 refusée: %2").arg(numero, reply.message()));
        store().clearDeliveryPendingAction(*d.id);
        co_await _fetchSingleDeliveryIntoLocal(std::move(d), std::move(token), false);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur suppression livraison %1: %2").arg(numero, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_fetchSingleDeliveryIntoLocal(Delivery d, QString token, bool clearOnFailure) {
    if (!d.id) co_return;
    const int64_t localId = *d.id;
    try {
        http::QueryItems query = {{QStringLiteral("get_delivery"), d.syncId.value_or(QString())}};
        const Reply reply = co_await docs::getJson(kEndpoint, token, std::move(query), timeouts().short_);
        const Json data = reply.status == 200 ? reply.data() : Json();
        if (reply.status == 200 && reply.success() && data.is_object()) {
            ServerDelivery server = readServerDelivery(data, SyncService::_buildProductSyncIdMap(d.companyId),
                                                       SyncService::_buildClientSyncIdMap(d.companyId));
            server.delivery.id = localId;
            server.delivery.companyId = d.companyId;
            clearPending(server.delivery);
            if (store().updateDeliveryWithItems(server.delivery, std::move(server.lines)) > 0) co_return;
        }
    } catch (const std::exception&) {
        // Falls through: the refused action must not be sent again.
    }
    if (!clearOnFailure) co_return;
    try {
        store().clearDeliveryPendingAction(localId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync livraison %1: %2").arg(d.numeroLivraison, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_fetchDeliveriesFromServer(FetchArgs args) {
    try {
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindow(30), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = reply.data();
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("📦 Aucune livraison trouvée"));
            co_return;
        }
        log(QStringLiteral("📦 %1 livraison(s) reçue(s)").arg(data.size()));

        OrdersStore orders = store();
        std::vector<Delivery> local = orders.getAllDeliveries(args.companyId, false);
        const auto products = SyncService::_buildProductSyncIdMap(args.companyId);
        const auto clients = SyncService::_buildClientSyncIdMap(args.companyId);
        std::unordered_map<QString, size_t> bySyncId, byNumero;
        const auto index = [&](size_t i) {
            if (local[i].syncId && !local[i].syncId->isEmpty()) bySyncId.try_emplace(*local[i].syncId, i);
            if (!local[i].pendingAction) byNumero.try_emplace(local[i].numeroLivraison, i);
        };
        for (size_t i = 0; i < local.size(); ++i) index(i);

        int added = 0, updated = 0;
        TransactionScope transaction(SyncService::_db().database());
        for (const Json& item : data) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            ServerDelivery server = readServerDelivery(item, products, clients);
            std::optional<size_t> match;
            if (auto it = bySyncId.find(*id); it != bySyncId.end()) {
                // Also a delivery awaiting deletion: the fetch must not bring it back.
                if (local[it->second].pendingAction) continue;
                match = it->second;
            } else if (auto n = byNumero.find(server.delivery.numeroLivraison); n != byNumero.end()) {
                match = n->second;
            }
            if (server.delivery.companyId == 0) server.delivery.companyId = args.companyId;
            int64_t localId = 0;
            if (!match) {
                localId = orders.insertDelivery(server.delivery);
                server.delivery.id = localId;
                local.push_back(server.delivery);
                index(local.size() - 1);
                ++added;
            } else {
                localId = *local[*match].id;
                server.delivery.id = localId;
                orders.updateDelivery(server.delivery);
                local[*match] = server.delivery;
                index(*match);
                ++updated;
            }
            orders.replaceDeliveryItems(localId, std::move(server.lines));
        }
        transaction.commit();
        log(QStringLiteral("✅ Livraisons: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération livraisons: ") + errorText(e));
    }
}

void registerDeliveriesFamily() {
    registerFamily(Family::deliveries, {.name = QStringLiteral("livraisons"),
                                        .push = &DeliveriesSync::_syncDeliveriesToServer,
                                        .fetch = &DeliveriesSync::_fetchDeliveriesFromServer});
}

} // namespace kesoru::sync
