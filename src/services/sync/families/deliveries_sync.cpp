/*
 * Sends each delivery's pending action to the server and brings the server's deliveries back into
 * the local tables. The push hands a set of callbacks to the shared push routine; the request
 * builder and the reply reader both sort a delivery by its pending action, so the copy passed to
 * the reader must still carry the action that was sent. A refused payment or deletion leads to a
 * read of that one delivery, which overwrites the local row. The fetch first settles creates left
 * without an answer, then merges the list and replaces the lines of each delivery it writes.
 */
#include "services/sync/families/deliveries_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/orders_store.h"
#include "services/database/transaction.h"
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

const QString kEndpoint = QStringLiteral("livraisons.php");

// Built at each use, so the push callbacks capture nothing and hold no store across a suspension.
OrdersStore store() { return OrdersStore(SyncService::_db()); }

// The lines travel beside the delivery because docs::serverDocument resets its `items`.
struct ServerDelivery {
    Delivery delivery;
    std::vector<DeliveryItem> lines;
};

std::vector<DeliveryItem> serverLines(const Json& item, const std::map<QString, int64_t>& products) {
    return docs::serverLines<DeliveryItem>(item, products, "product_id", &DeliveryItem::productId);
}

// A client unknown here leaves the delivery with no client id, while a line whose product is
// unknown keeps the server's id.
ServerDelivery readServerDelivery(const Json& item, const std::map<QString, int64_t>& products,
                                  const std::map<QString, int64_t>& clients) {
    return {docs::serverDocument<Delivery>(item, clients), serverLines(item, products)};
}

// Applied to the server's copy before it is written over the local row, so that the write also
// ends the pending action and its stored arguments. A new pending field on a delivery has to be
// reset here too.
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

namespace {

enum class Action { delivery, confirm, settle, remove };

// Any other action goes as the full delivery: a create, or an update once it has a server id.
Action actionOf(const Delivery& d) {
    // A row without a pending action reads as empty text and falls through to the full delivery.
    const QString action = d.pendingAction.value_or(QString());
    if (action == QLatin1String("delete")) return Action::remove;
    if (action == QLatin1String("confirm_payment")) return Action::confirm;
    if (action == QLatin1String("settle_debt")) return Action::settle;
    return Action::delivery;
}

Call postOf(Json body) { return docs::writeCall(kEndpoint, std::move(body)); }

QString failureText(const Delivery& d, const QString& why) {
    const char* what = "  ❌ Erreur sync livraison %1: %2";
    switch (actionOf(d)) {
    case Action::confirm: what = "  ❌ Erreur confirmation paiement livraison %1: %2"; break;
    case Action::settle: what = "  ❌ Erreur règlement dette livraison %1: %2"; break;
    case Action::remove: what = "  ❌ Erreur suppression livraison %1: %2"; break;
    case Action::delivery: break;
    }
    // Both arguments are filled in one pass, so a "%1" inside the delivery number or the reason is
    // not replaced in turn.
    return QString::fromUtf8(what).arg(d.numeroLivraison, why);
}

QString sessionToken() { return SyncService::_authService().getToken().value_or(QString()); }

// The server's number of a delivery it just stored: its create's reply carries none. None when it
// cannot be read; the local number stays.
QCoro::Task<std::optional<QString>> readServerNumber(QString serverId) {
    try {
        http::QueryItems query = {{QStringLiteral("get_delivery"), serverId}};
        const Reply read = co_await docs::getJson(kEndpoint, sessionToken(), std::move(query), timeouts().short_);
        // Another status, like an exception, gives none: the delivery is already stored on the
        // server, so a failed read must not fail its push.
        if (read.status == 200) co_return SyncService::_idText(lookup(read.data(), "numero_livraison"));
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

// The amount a push is about to send, with the paid amount that would show it arrived. A
// settlement of 200 on a delivery whose local paid amount is 500 gives 200 and 500; a confirmation
// gives 0 as the second value because it is judged by the status instead. Creates, updates and
// deletions carry no payment.
std::optional<PaymentSent> paymentOf(const Delivery& d) {
    switch (actionOf(d)) {
    case Action::confirm: return PaymentSent{d.pendingConfirmAmountPaid.value_or(0.0), 0};
    case Action::settle: return docs::settlementSent(d.pendingSettleAmount, d.montantPaye);
    default: return std::nullopt;
    }
}

// Taken by value: the coroutine still needs the delivery after the read suspends it.
QCoro::Task<std::optional<PaymentRecord>> paymentRecordOf(Delivery d) {
    auto reading = docs::readServerRecord(kEndpoint, QStringLiteral("get_delivery"), d.syncId.value_or(QString()));
    const std::optional<Json> record = co_await reading;
    if (!record) co_return std::nullopt;
    // A confirmation shows in the status; a settlement in the paid amount.
    const Json* statut = lookup(*record, "statut");
    // A record without a status counts as unconfirmed. For a settlement this stays false and the
    // paid amount alone decides.
    const bool unconfirmed = actionOf(d) == Action::confirm && (!statut || *statut != "confirmed");
    co_return PaymentRecord{SyncService::_toDouble(*record, "montant_paye"), unconfirmed};
}

// Ends the action with the same store calls as an accepted reply in _readReply. What is not a
// confirmation is taken as a settlement, which holds because paymentOf gives a payment for these
// two actions only.
void paymentApplied(const Delivery& d, double sent) {
    if (actionOf(d) == Action::confirm) store().clearDeliveryConfirmationSent(*d.id, sent);
    else store().clearDeliverySettlementSent(*d.id, sent);
}

} // namespace

QCoro::Task<void> DeliveriesSync::_syncDeliveriesToServer() {
    PushDeclaration<Delivery> decl;
    decl.family = Family::deliveries;
    decl.table = "deliveries";
    decl.noneLine = QStringLiteral("📦 Aucune livraison à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 livraison(s)...");
    // A delivery names its products and its client by their server ids, which _request looks up in
    // the local rows of these families.
    decl.parents = {Family::products, Family::clients};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedDeliveries(companyId); };
    decl.rowId = [](const Delivery& d) { return d.id; };
    // A payment or a deletion is no create even when the row has no server id, and neither is a
    // delivery whose stored id cannot be read as a number.
    decl.isCreate = [](const Delivery& d) { return actionOf(d) == Action::delivery && !hasServerId(d.syncId); };
    decl.name = [](const Delivery& d) { return QStringLiteral("Livraison ") + d.numeroLivraison; };
    decl.request = [](const Delivery& d, int64_t companyId) { return _request(d, companyId); };
    // The reader is a coroutine because a reply can call for a second request: the number of a new
    // delivery, or the server's version after a refusal.
    decl.readThen = [](Delivery d, Reply reply, int64_t) { return _readReply(std::move(d), std::move(reply)); };
    decl.failureLine = [](const Delivery& d, const QString& why) { return failureText(d, why); };
    // These three work together: what is sent, what the server shows of it, and how the row is
    // closed when the payment turns out to be applied.
    decl.payment = &paymentOf;
    decl.paymentRecord = &paymentRecordOf;
    decl.paymentApplied = &paymentApplied;
    decl.isDelete = [](const Delivery& d) { return actionOf(d) == Action::remove; };
    decl.deleteLocal = [](const Delivery& d) { store().deleteDeliveryLocal(*d.id); };
    auto run = push(std::move(decl));
    co_await run;
}

Prepared DeliveriesSync::_request(const Delivery& d, int64_t companyId) {
    // The row must come from the database: its id is dereferenced here and in the other callbacks
    // without a check.
    const int64_t id = *d.id;
    switch (actionOf(d)) {
    case Action::remove:
        // The server never had this delivery, so removing the local row completes the deletion and
        // nothing is sent.
        if (!hasServerId(d.syncId)) {
            store().deleteDeliveryLocal(id);
            return Prepared::wait({});
        }
        return Prepared::send(postOf({{"action", "delete"}, {"delivery_id", *d.syncId}}));
    case Action::confirm: {
        // Without a server id there is nothing to confirm there: the pending action is dropped and
        // no request goes out.
        if (!hasServerId(d.syncId)) {
            store().clearDeliveryPendingAction(id);
            return Prepared::wait({});
        }
        Json body = Json::object();
        body["action"] = "confirm_payment";
        body["delivery_id"] = *d.syncId;
        // Values missing from the row get defaults. A confirmation stored with none of them goes
        // as "cash", 0 paid, status "paid" and a "percentage" remise of 0.
        body["payment_method"] = d.pendingConfirmPaymentMethod.value_or(QStringLiteral("cash"));
        body["amount_paid"] = d.pendingConfirmAmountPaid.value_or(0.0);
        body["payment_status"] = d.pendingConfirmPaymentStatus.value_or(QStringLiteral("paid"));
        body["remise_type"] = d.pendingConfirmRemiseType.value_or(QStringLiteral("percentage"));
        body["remise_value"] = d.pendingConfirmRemiseValue.value_or(0.0);
        return Prepared::send(postOf(std::move(body)));
    }
    case Action::settle:
        // An amount is required as well as a server id; _readReply relies on this when it
        // dereferences the amount of an accepted settlement.
        if (!hasServerId(d.syncId) || !d.pendingSettleAmount) {
            store().clearDeliveryPendingAction(id);
            return Prepared::wait({});
        }
        return Prepared::send(postOf({{"action", "settle_debt"},
                                      {"delivery_id", *d.syncId},
                                      {"payment_method", d.pendingSettleMethod.value_or(QStringLiteral("cash"))},
                                      {"amount_paid", *d.pendingSettleAmount}}));
    case Action::delivery: break;
    }
    if (auto waiting = docs::unreadableServerId(d.syncId, QStringLiteral("Livraison ") + d.numeroLivraison)) return *waiting;

    Json items = Json::array();
    for (const DeliveryItem& line : store().getDeliveryItems(id)) {
        // A line without a product is left out, and the other lines still go.
        if (!line.productId) continue;
        // One product without a server id holds back the whole delivery: with three lines and one
        // such product, none of the three is sent.
        const std::optional<int64_t> productId = docs::productServerId(*line.productId, companyId);
        // A local product id would name some other product on the server.
        if (!productId)
            return Prepared::wait(
                QStringLiteral("  ⏳ Livraison %1 en attente (produits pas encore synchronisés)").arg(d.numeroLivraison));
        Json item = DeliveryItem::declared().pushedValues(line);
        item["id"] = *productId; // as the server knows it
        items.push_back(std::move(item));
    }
    // Reached when the delivery has no lines or none of them names a product. It is not sent, and
    // the wait carries no text.
    if (items.empty()) return Prepared::wait({});
    // Two kinds of nothing: an empty optional means the client has no usable server id and the
    // delivery waits, while a JSON null inside it is sent as a delivery without a client.
    std::optional<Json> client = docs::clientRef(d.clientId, companyId);
    if (!client)
        return Prepared::wait(QStringLiteral("  ⏳ Livraison %1 en attente (client pas encore synchronisé)").arg(d.numeroLivraison));

    const std::optional<int64_t> serverId = serverIdOf(d.syncId); // none: no server id (an unreadable one waited above)
    Json body = Json::object();
    body["action"] = serverId ? "update" : "create";
    if (serverId) body["delivery_id"] = *d.syncId; // as stored: the server gave it
    body.update(Delivery::declared().pushedValues(d, {{"items", std::move(items)}}));
    // Set after update(), which would otherwise overwrite it with any "client_id" among the pushed
    // values.
    body["client_id"] = std::move(*client); // as the server knows it
    return Prepared::send(postOf(std::move(body)));
}

// Turns the server's answer into an outcome and brings the local row in line with it. A refused
// create or update returns from inside the switch with the row untouched; a refused payment or
// deletion breaks out of it to the read at the end.
QCoro::Task<Outcome> DeliveriesSync::_readReply(Delivery d, Reply reply) {
    const QString numero = d.numeroLivraison;
    const int64_t id = *d.id;
    // Stays true for payments: when the server's version cannot be stored, the refused action
    // still has to be cleared.
    bool clearOnFailure = true;
    switch (actionOf(d)) {
    case Action::delivery: {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync livraison %1: %2").arg(numero, reply.message()));
            co_return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(lookup(reply.data(), "id"));
        // Stored there under an id we were not told: the next fetch finds it by its key.
        if (!serverId) co_return Outcome::unknown;
        std::optional<QString> serverNumero;
        // Asked for a create only. An update passes no number to the store.
        if (!hasServerId(d.syncId)) serverNumero = co_await readServerNumber(*serverId);
        store().markDeliverySynced(id, *serverId, serverNumero);
        log(QStringLiteral("  ✅ Livraison synchronisée: ") + numero);
        co_return Outcome::accepted;
    }
    case Action::confirm:
        if (reply.success()) {
            // The store is given the amount that was sent, with the same default of 0 that
            // _request put in the body.
            store().clearDeliveryConfirmationSent(id, d.pendingConfirmAmountPaid.value_or(0.0));
            log(QStringLiteral("  ✅ Confirmation paiement livraison synchronisée: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Confirmation paiement livraison %1 refusée: %2").arg(numero, reply.message()));
        break;
    case Action::settle:
        if (reply.success()) {
            store().clearDeliverySettlementSent(id, *d.pendingSettleAmount);
            log(QStringLiteral("  ✅ Règlement dette livraison synchronisé: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Règlement dette livraison %1 refusé: %2").arg(numero, reply.message()));
        break;
    case Action::remove:
        // The local row goes only once the server has accepted the deletion.
        if (reply.success()) {
            store().deleteDeliveryLocal(id);
            log(QStringLiteral("  ✅ Livraison supprimée côté serveur: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Suppression livraison %1 refusée: %2").arg(numero, reply.message()));
        // Shown in the lists again, whether or not the server's version can be read.
        store().clearDeliveryPendingAction(id);
        // The action was cleared just above, so the read that follows need not clear it again when
        // it fails.
        clearOnFailure = false;
        break;
    }
    // Refused: the server's version replaces what was asked for, and the action is not sent again.
    co_await _fetchSingleDeliveryIntoLocal(std::move(d), sessionToken(), clearOnFailure);
    co_return Outcome::refused;
}

// Built once and kept for the life of the program: the fetch passes its address to the merge.
const Reconciler& DeliveriesSync::reconciler() {
    static const Reconciler r{
        .table = "deliveries",
        .keys = docs::documentKeys<Delivery>("deliveries"),
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t) {
                // The row takes the server's id and number, as after an accepted create, and is
                // not sent a second time.
                store().markDeliverySynced(rowId, serverId, SyncService::_idText(lookup(record, "numero_livraison")));
                log(QStringLiteral("  🔗 Livraison déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Replaces a local delivery and its lines with the server's version. An exception, another status,
// a reply without a record and an update that touches no row all end at the same fallback, which
// clears the pending action if the caller asked for it.
QCoro::Task<void> DeliveriesSync::_fetchSingleDeliveryIntoLocal(Delivery d, QString token, bool clearOnFailure) {
    if (!d.id) co_return;
    const int64_t localId = *d.id;
    try {
        http::QueryItems query = {{QStringLiteral("get_delivery"), d.syncId.value_or(QString())}};
        const Reply reply = co_await docs::getJson(kEndpoint, token, std::move(query), timeouts().short_);
        // The body is read only at status 200; otherwise null fails the object test below.
        const Json data = reply.status == 200 ? reply.data() : Json();
        if (reply.status == 200 && reply.success() && data.is_object()) {
            ServerDelivery server = readServerDelivery(data, SyncService::_buildProductSyncIdMap(d.companyId),
                                                       SyncService::_buildClientSyncIdMap(d.companyId));
            // The record read from the server does not decide these two: the row keeps its local
            // id and company, so the update lands on the row that was pushed.
            server.delivery.id = localId;
            server.delivery.companyId = d.companyId;
            clearPending(server.delivery);
            // Zero rows changed counts as a failure and goes on to the clearing below.
            if (store().updateDeliveryWithItems(server.delivery, std::move(server.lines)) > 0) co_return;
        }
    } catch (const std::exception&) {
        // Falls through: the refused action must not be sent again.
    }
    if (!clearOnFailure) co_return;
    // The clearing has its own trap, because an exception here would otherwise reach the push that
    // awaits this read.
    try {
        store().clearDeliveryPendingAction(localId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur sync livraison %1: %2").arg(d.numeroLivraison, errorText(e)));
    }
}

QCoro::Task<void> DeliveriesSync::_fetchDeliveriesFromServer(FetchArgs args) {
    try {
        // Covers 30 days, or more when an older delivery still has a create without an answer.
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindowHolding("deliveries", "date_livraison", 30), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = reply.data();
        // Null is let through as an empty list; any other value that is no array ends the fetch
        // with the log line below.
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        // Must come before getAllDeliveries reads the local rows: a row adopted here then already
        // carries its server id and is matched by it, not inserted again. It also runs for an
        // empty list.
        reconcileFetched(reconciler(), data, args.companyId);
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("📦 Aucune livraison trouvée"));
            co_return;
        }
        log(QStringLiteral("📦 %1 livraison(s) reçue(s)").arg(data.size()));

        // The callbacks below hold this store and both maps by reference, which works because the
        // merge finishes before this scope ends.
        OrdersStore orders = store();
        const auto products = SyncService::_buildProductSyncIdMap(args.companyId);
        const auto clients = SyncService::_buildClientSyncIdMap(args.companyId);
        const auto [added, updated] = docs::mergeDocuments<Delivery>(
            data, orders.getAllDeliveries(args.companyId, false),
            {.table = "deliveries",
             .key = &reconciler(),
             .build =
                 [&](const Json& item) {
                     Delivery d = docs::serverDocument<Delivery>(item, clients);
                     // A record that gives no company belongs to the one being fetched.
                     if (d.companyId == 0) d.companyId = args.companyId;
                     return d;
                 },
             // The server's lines replace the delivery's, an empty list too.
             .lines = [&](const Json& item, int64_t localId) { orders.replaceDeliveryItems(localId, serverLines(item, products)); }});
        log(QStringLiteral("✅ Livraisons: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération livraisons: ") + errorText(e));
    }
}

// Makes the push and the fetch known to the sync under the deliveries family.
void registerDeliveriesFamily() {
    registerFamily(Family::deliveries, {.name = QStringLiteral("livraisons"),
                                        .push = &DeliveriesSync::_syncDeliveriesToServer,
                                        .fetch = &DeliveriesSync::_fetchDeliveriesFromServer});
}

} // namespace kesoru::sync
