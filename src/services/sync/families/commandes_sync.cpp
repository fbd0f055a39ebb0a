/*
 * Pushes the pending action of each order to commandes.php and merges the server's orders, with
 * their lines, into the local tables. `actionOf` reads `pending_action`, and the request, the
 * reading of the reply and the failure text all branch on its result. A full order waits until its
 * products and client have server ids. A refused status change, settlement or cancellation makes
 * the push read that order again from the server and drop the action. The list fetch reconciles
 * unanswered creates first, then status changes, and merges last.
 */
#include "services/sync/families/commandes_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/orders_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("commandes.php");

OrdersStore store() { return OrdersStore(SyncService::_db()); }

// Asks the database and not the `Commande` in hand, which is a copy read before the request left
// and cannot show an action recorded since.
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

// Tells the shared reader that the server names a line's product under `produit_id` and that the
// local id goes into `produitId`.
std::vector<CommandeDetail> serverLines(const Json& item, const std::map<QString, int64_t>& products) {
    return docs::serverLines<CommandeDetail>(item, products, "produit_id", &CommandeDetail::produitId);
}

ServerOrder readServerOrder(const Json& item, const std::map<QString, int64_t>& products,
                            const std::map<QString, int64_t>& clients) {
    return {docs::serverDocument<Commande>(item, clients), serverLines(item, products)};
}

} // namespace

namespace {

// What one push asks of the server. `order` covers both create and update; the others each match
// one `action` of the request body.
enum class Action { order, statut, settle, cancel };

// Any other action goes as the full order: a create, or an update once it has a server id.
Action actionOf(const Commande& c) {
    // No pending action reads as empty text and so falls through to a full order.
    const QString action = c.pendingAction.value_or(QString());
    if (action == QLatin1String("cancel")) return Action::cancel;
    if (action == QLatin1String("settle_debt")) return Action::settle;
    if (action == QLatin1String("update_statut")) return Action::statut;
    return Action::order;
}

// The order is on the server as `serverId`. A status a create or an update cannot carry follows
// as a status change; the pending action keeps the fetch from overwriting it meanwhile.
void markOnServer(int64_t id, const QString& statutLivraison, const QString& serverId,
                  const std::optional<QString>& numero) {
    // The server id is stored first because a status push needs it: without one, `_request` drops
    // the action. For "en_cours" or "en_attente" nothing more happens. Any other status sets
    // `update_statut` and `is_synced` 0, so a later push sends it. The condition on
    // `pending_action` keeps an action the row already holds from being replaced.
    store().markCommandeSynced(id, serverId, numero);
    if (!sentWithOrder(statutLivraison))
        FamilyStore(SyncService::_db(), "commandes", SyncKind::PendingAction)
            .updateWhere({{"pending_action", "update_statut"}, {"is_synced", 0}}, "id = ? AND pending_action IS NULL", {id});
}

// Serves both a cancellation the server accepted and one of an order that never reached it. The
// copy still carries the cancel action and any settlement, so these are reset before it is
// written; otherwise the update would be handed the action just cleared.
void markCancelled(const Commande& c) {
    OrdersStore orders = store();
    orders.clearCommandePendingAction(*c.id);
    Commande cancelled = c;
    cancelled.statut = QStringLiteral("annulee");
    cancelled.pendingAction.reset();
    cancelled.pendingSettleAmount.reset();
    cancelled.pendingSettleMethod.reset();
    orders.updateCommande(cancelled);
}

Call postOf(Json body) { return docs::writeCall(kEndpoint, std::move(body)); }

// The two-argument `arg` fills both places in one pass, so a "%2" inside the order number is not
// taken for a marker.
QString failureText(const Commande& c, const QString& why) {
    const char* what = "  ❌ Erreur sync commande %1: %2";
    switch (actionOf(c)) {
    case Action::statut: what = "  ❌ Erreur statut commande %1: %2"; break;
    case Action::settle: what = "  ❌ Erreur règlement commande %1: %2"; break;
    case Action::cancel: what = "  ❌ Erreur annulation commande %1: %2"; break;
    case Action::order: break;
    }
    return QString::fromUtf8(what).arg(c.numeroCommande, why);
}

// Only a settlement counts as a payment; for the other actions there is no amount to follow.
std::optional<PaymentSent> paymentOf(const Commande& c) {
    if (actionOf(c) != Action::settle) return std::nullopt;
    return docs::settlementSent(c.pendingSettleAmount, c.montantPaye);
}

// Reads the paid total the server holds for this order, or gives nothing when its record could not
// be read. The order is taken by value because the coroutine may be suspended after the caller's
// copy is gone.
QCoro::Task<std::optional<PaymentRecord>> paymentRecordOf(Commande c) {
    auto reading = docs::readServerRecord(kEndpoint, QStringLiteral("get_commande"), c.syncId.value_or(QString()));
    const std::optional<Json> record = co_await reading;
    if (!record) co_return std::nullopt;
    co_return PaymentRecord{SyncService::_toDouble(*record, "montant_paye"), false};
}

// The amount sent goes along with the id, so the store can tell it from a settlement recorded
// since. `_readReply` closes an accepted settlement through the same call.
void paymentApplied(const Commande& c, double sent) { store().clearCommandeSettlementSent(*c.id, sent); }

// A status change goes as the delivery status the order holds.
const StatusRule<Commande>& statusRule() {
    static const StatusRule<Commande> rule{
        .table = "commandes",
        .label = QStringLiteral("Commande"),
        .stateField = "statut_livraison",
        .sent = [](const Commande& c) -> std::optional<QString> {
            // Gives a status only for a status change of an order the server knows; there is
            // nothing to compare for the others.
            if (actionOf(c) != Action::statut || !hasServerId(c.syncId)) return std::nullopt;
            return c.statutLivraison;
        },
        .applied =
            [](const Commande& c) {
                // The row must still hold the same action and the same status as the order that
                // was sent. If the user has chosen another status meanwhile, no row matches, false
                // is returned and the newer change stays pending.
                const auto still = sqlite::query(SyncService::_db().database(),
                                                 "SELECT 1 FROM commandes WHERE id = ? AND pending_action = 'update_statut' "
                                                 "AND statut_livraison = ?",
                                                 {*c.id, toStd(c.statutLivraison)});
                if (still.empty()) return false;
                store().clearCommandePendingAction(*c.id);
                return true;
            },
    };
    return rule;
}

} // namespace

QCoro::Task<void> CommandesSync::_syncCommandesToServer() {
    PushDeclaration<Commande> decl;
    decl.family = Family::commandes;
    decl.table = "commandes";
    decl.noneLine = QStringLiteral("🧾 Aucune commande à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 commande(s)...");
    // An order names its products and its client by their server ids, which it can have only once
    // those families are pushed.
    decl.parents = {Family::products, Family::clients};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedCommandes(companyId); };
    decl.rowId = [](const Commande& c) { return c.id; };
    // A status change, settlement or cancellation is not a create, even when the order has no
    // server id: `_request` closes those locally.
    decl.isCreate = [](const Commande& c) { return actionOf(c) == Action::order && !hasServerId(c.syncId); };
    decl.name = [](const Commande& c) { return QStringLiteral("Commande ") + c.numeroCommande; };
    decl.request = [](const Commande& c, int64_t companyId) { return _request(c, companyId); };
    // The reply is read by a coroutine because it may fetch the order again. The order and the
    // reply are moved into it so that they outlive the suspension.
    decl.readThen = [](Commande c, Reply reply, int64_t) { return _readReply(std::move(c), std::move(reply)); };
    decl.failureLine = [](const Commande& c, const QString& why) { return failureText(c, why); };
    decl.payment = &paymentOf;
    decl.paymentRecord = &paymentRecordOf;
    decl.paymentApplied = &paymentApplied;
    decl.status = &statusRule();
    auto run = push(std::move(decl));
    co_await run;
}

// Turns the pending action into one request, or into a wait that sends nothing. The three special
// actions return inside the switch; only a full order reaches the code after it. Some waits also
// write to the database, so this must not be called just to look at a request.
Prepared CommandesSync::_request(const Commande& c, int64_t companyId) {
    const int64_t id = *c.id;
    switch (actionOf(c)) {
    case Action::statut:
        if (!hasServerId(c.syncId)) {
            // The server has no order to change. With the action cleared, `actionOf` reads the row
            // as a full order, and `markOnServer` queues the status again after the create if a
            // create cannot carry it.
            store().clearCommandePendingAction(id);
            return Prepared::wait({});
        }
        return Prepared::send(
            postOf({{"action", "update_statut"}, {"commande_id", *c.syncId}, {"nouveau_statut", c.statutLivraison}}));
    case Action::settle:
        // A settlement needs both the server's order and an amount, so one lacking either is
        // dropped. `_readReply` relies on this when it dereferences the amount.
        if (!hasServerId(c.syncId) || !c.pendingSettleAmount) {
            store().clearCommandePendingAction(id);
            return Prepared::wait({});
        }
        // A settlement recorded without a payment method is sent as "cash".
        return Prepared::send(postOf({{"action", "settle_debt"},
                                      {"commande_id", *c.syncId},
                                      {"montant_regle", *c.pendingSettleAmount},
                                      {"payment_method", c.pendingSettleMethod.value_or(QStringLiteral("cash"))}}));
    case Action::cancel:
        if (!hasServerId(c.syncId)) {
            // The server never had this order, so it is cancelled here without a request.
            markCancelled(c);
            return Prepared::wait({});
        }
        return Prepared::send(postOf({{"action", "cancel"}, {"commande_id", *c.syncId}}));
    case Action::order: break;
    }
    // A server id that is present but unreadable holds the order back; taking it for no id would
    // create the order a second time.
    if (auto waiting = docs::unreadableServerId(c.syncId, QStringLiteral("Commande ") + c.numeroCommande)) return *waiting;

    Json produits = Json::array();
    for (const CommandeDetail& line : store().getCommandeDetails(id)) {
        // A line without a product is left out of the body and does not hold the order back.
        if (!line.produitId) continue;
        const std::optional<int64_t> productId = docs::productServerId(*line.produitId, companyId);
        // A local product id would name some other product on the server.
        if (!productId)
            return Prepared::wait(
                QStringLiteral("  ⏳ Commande %1 en attente (produits pas encore synchronisés)").arg(c.numeroCommande));
        Json item = CommandeDetail::declared().pushedValues(line);
        // Set after the declared values, so the server's product id replaces whatever `id` they
        // hold.
        item["id"] = *productId; // as the server knows it
        produits.push_back(std::move(item));
    }
    // An order left with no line to send waits, without a message.
    if (produits.empty()) return Prepared::wait({});
    std::optional<Json> client = docs::clientRef(c.clientId, companyId);
    if (!client)
        return Prepared::wait(QStringLiteral("  ⏳ Commande %1 en attente (client pas encore synchronisé)").arg(c.numeroCommande));

    const std::optional<int64_t> serverId = serverIdOf(c.syncId); // none: no server id (an unreadable one waited above)
    // An order whose server id is "42" goes as `update` with `commande_id` "42"; one without goes
    // as `create` and carries no `commande_id`.
    Json body = Json::object();
    body["action"] = serverId ? "update" : "create";
    if (serverId) body["commande_id"] = *c.syncId; // as stored: the server gave it
    body.update(Commande::declared().pushedValues(c, {{"produits", std::move(produits)}}));
    // Comes after the merge of the declared values, which would otherwise put their own
    // `client_id` back.
    body["client_id"] = std::move(*client); // as the server knows it
    // A client of ours needs no typed-in name: the server would make another of it.
    if (c.clientId) {
        body["new_client_name"] = "";
        body["new_client_phone"] = "";
    }
    return Prepared::send(postOf(std::move(body)));
}

// Applies the server's answer to the local row. A full order returns from its own case whether
// accepted or refused, so a refused one keeps its local content. The other three return when
// accepted and, when refused, break out to the common ending, which reads the order again.
QCoro::Task<Outcome> CommandesSync::_readReply(Commande c, Reply reply) {
    // Copied now because `c` may be moved into the second read before the last log line uses the
    // number.
    const QString numero = c.numeroCommande;
    const int64_t id = *c.id;
    switch (actionOf(c)) {
    case Action::order: {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync commande %1: %2").arg(numero, reply.message()));
            co_return Outcome::refused;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = SyncService::_idText(lookup(data, "id"));
        // Stored there under an id we were not told: the next fetch finds it by its key.
        if (!serverId) co_return Outcome::unknown;
        std::optional<QString> serverNumero;
        // The server's number is taken only when the order had no server id yet, which is after a
        // create. For an update it stays empty.
        if (!hasServerId(c.syncId)) serverNumero = SyncService::_idText(lookup(data, "numero_commande"));
        markOnServer(id, c.statutLivraison, *serverId, serverNumero);
        log(QStringLiteral("  ✅ Commande synchronisée: ") + numero);
        co_return Outcome::accepted;
    }
    case Action::statut:
        if (reply.success()) {
            store().clearCommandePendingAction(id);
            log(QStringLiteral("  ✅ Statut commande synchronisé: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Changement de statut %1 refusé: %2").arg(numero, reply.message()));
        break;
    case Action::settle:
        if (reply.success()) {
            store().clearCommandeSettlementSent(id, *c.pendingSettleAmount);
            // A settlement recorded while this one was on its way goes next; the server's copy
            // would write over it.
            if (!stillPending(id)) {
                const QString token = SyncService::_authService().getToken().value_or(QString());
                co_await _fetchSingleCommandeIntoLocal(std::move(c), token);
            }
            log(QStringLiteral("  ✅ Règlement commande synchronisé: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Règlement commande %1 refusé: %2").arg(numero, reply.message()));
        break;
    case Action::cancel:
        if (reply.success()) {
            markCancelled(c);
            log(QStringLiteral("  ✅ Commande annulée côté serveur: ") + numero);
            co_return Outcome::accepted;
        }
        log(QStringLiteral("  ⚠️ Annulation commande %1 refusée: %2").arg(numero, reply.message()));
        break;
    }
    // Refused: the server's version replaces what was asked for, and the action is not sent again.
    const QString token = SyncService::_authService().getToken().value_or(QString());
    co_await _fetchSingleCommandeIntoLocal(std::move(c), token);
    co_return Outcome::refused;
}

// The adopted record supplies the order number as well as the id. If the local row is no longer
// found, "en_attente" stands in for its status; a create can carry that one, so no status change
// is queued.
const Reconciler& CommandesSync::reconciler() {
    static const Reconciler r{
        .table = "commandes",
        .keys = docs::documentKeys<Commande>("commandes"),
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t companyId) {
                const std::optional<Commande> c = store().getCommandeById(rowId, companyId);
                markOnServer(rowId, c ? c->statutLivraison : QStringLiteral("en_attente"), serverId,
                             SyncService::_idText(lookup(record, "numero_commande")));
                log(QStringLiteral("  🔗 Commande déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Replaces one local order and its lines with the server's version and drops its pending action.
// When the version cannot be read or written, the local content stays and only the action is
// cleared. The order and token are taken by value, since they are used across a suspension.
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
            // The server's record does not decide the local identity: the row id and company stay
            // those of the order being replaced. The resets make sure the old action and
            // settlement are not written back with it.
            server.commande.id = localId;
            server.commande.companyId = c.companyId;
            server.commande.isSynced = 1;
            server.commande.pendingAction.reset();
            server.commande.pendingSettleAmount.reset();
            server.commande.pendingSettleMethod.reset();
            // Returns only when a row was really written. Zero rows falls through to the clearing
            // below, like a bad status, a reply without an object or an exception.
            if (store().updateCommandeWithDetails(server.commande, std::move(server.lines)) > 0) co_return;
        }
    } catch (const std::exception&) {
        // Falls through: the refused action must not be sent again.
    }
    // Has its own guard, so a failure to clear the action is logged and does not break the push
    // that is waiting on this call.
    try {
        store().clearCommandePendingAction(localId);
    } catch (const std::exception& e) {
        log(QStringLiteral("  ❌ Erreur statut commande %1: %2").arg(c.numeroCommande, errorText(e)));
    }
}

QCoro::Task<void> CommandesSync::_fetchCommandesFromServer(FetchArgs args) {
    try {
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, docs::dateWindowHolding("commandes", "date_commande", 60), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = reply.data();
        // Null data is treated as an empty list; any other kind that is not a list ends the fetch
        // before a local row is touched.
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        reconcileFetched(reconciler(), data, args.companyId);
        // Read after the reconciliation, which may just have given a row its server id or queued a
        // status change. It must also precede the merge, so that a status the server already shows
        // is closed first.
        std::vector<Commande> waiting = store().getUnsyncedCommandes(args.companyId);
        settleStatusesShown(statusRule(), data, waiting);
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("🧾 Aucune commande trouvée"));
            co_return;
        }
        log(QStringLiteral("🧾 %1 commande(s) reçue(s)").arg(data.size()));

        OrdersStore orders = store();
        // Both maps are built once for the whole list, then shared by the callbacks that read each
        // order and its lines.
        const auto products = SyncService::_buildProductSyncIdMap(args.companyId);
        const auto clients = SyncService::_buildClientSyncIdMap(args.companyId);
        int withId = 0;
        // Counts the entries that are objects with an id, the base for the ignored count below.
        // Other entries would otherwise be reported as held back by a local change.
        for (const Json& item : data) withId += item.is_object() && recordId(item).has_value();
        const auto [added, updated] = docs::mergeDocuments<Commande>(
            data, orders.getAllCommandes(args.companyId),
            {.table = "commandes",
             .key = &reconciler(),
             .build =
                 [&](const Json& item) {
                     Commande c = docs::serverDocument<Commande>(item, clients);
                     // A company of 0 means the record gave none that can be used, so the order
                     // goes to the company of the request.
                     if (c.companyId == 0) c.companyId = args.companyId;
                     return c;
                 },
             .lines = [&](const Json& item, int64_t localId) { orders.replaceCommandeDetails(localId, serverLines(item, products)); }});
        // Those left as they stand here: a local change waits to be pushed, or a create in doubt.
        const int ignored = withId - added - updated;
        log(QStringLiteral("✅ Commandes: +%1 ajoutées, %2 mises à jour, %3 ignorées (modif. locale en attente)")
                .arg(added)
                .arg(updated)
                .arg(ignored));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération commandes: ") + errorText(e));
    }
}

// Ties the push and the fetch to `Family::commandes`, the same family the push declaration names.
void registerCommandesFamily() {
    registerFamily(Family::commandes, {.name = QStringLiteral("commandes"),
                                       .push = &CommandesSync::_syncCommandesToServer,
                                       .fetch = &CommandesSync::_fetchCommandesFromServer});
}

} // namespace kesoru::sync
