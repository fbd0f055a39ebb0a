/*
 * Sends the pending change of each withdrawal voucher to retrait_client.php and merges the
 * server's list of vouchers back. A voucher's pending action (create, confirm_payment or
 * update_status) decides both the request that is built and how its reply is read, and the pending
 * columns are the state the two share. Creates are stored as finished JSON in which local product
 * ids are swapped for server ids before sending. The fetch ties lost creates to listed vouchers,
 * then settles pending statuses, then merges, and each step reads the rows as the one before left
 * them.
 */
#include "services/sync/families/retrait_bons_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/retours_store.h"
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

const QString kEndpoint = QStringLiteral("retrait_client.php");

// store() serves the operations made for vouchers, bons() the general updates on the same table.
RetoursStore store() { return RetoursStore(SyncService::_db()); }
FamilyStore bons() { return FamilyStore(SyncService::_db(), "retrait_bons", SyncKind::PendingAction); }

// A plain text test that spares parsing the payload. The quotes are part of the search, so a
// longer name that merely contains these words does not count.
bool namesLocalProducts(const QString& payload) { return payload.contains(QLatin1String("\"local_product_id\"")); }

} // namespace

// Gives the stored text itself when there is nothing to swap, a new text once each local id is
// replaced, or none while a product lacks its server id. With local product 7 known there as 31,
// {"local_product_id":7,"quantity":2} becomes {"id":31,"quantity":2}.
std::optional<QString> RetraitBonsSync::completedCreatePayload(const QString& stored, int64_t companyId) {
    if (!namesLocalProducts(stored)) return stored;
    Json payload = Json::parse(toStd(stored));
    // Points into the parsed payload, so the replaced lines are in it when it is dumped at the
    // end.
    Json* items = payload.contains("items") ? &payload["items"] : nullptr;
    if (!items || !items->is_array()) return stored;
    for (Json& item : *items) {
        // A line without a local product id goes as it was stored.
        if (!item.is_object() || !item.contains("local_product_id")) continue;
        const std::optional<int64_t> serverId = docs::productServerId(_toInt(item["local_product_id"]), companyId);
        // One missing product holds back the whole voucher; the lines already replaced were
        // changed in the parsed copy only.
        if (!serverId) return std::nullopt;
        // The key keeps its place: the server reads the line as the screen wrote it.
        Json line = Json::object();
        for (auto it = item.begin(); it != item.end(); ++it) {
            if (it.key() == "local_product_id") line["id"] = *serverId;
            else line[it.key()] = it.value();
        }
        item = std::move(line);
    }
    return toQString(payload.dump());
}

namespace {

// True for a create whose payload still holds local ids, even if those products have reached the
// server since: the swap happens only when the request is built.
bool waitsForProducts(const RetraitBon& bon) {
    return bon.pendingAction == QStringLiteral("create") && bon.pendingCreatePayload &&
           namesLocalProducts(*bon.pendingCreatePayload);
}

// Shared by the three actions so that each voucher write gets the same timeout.
Call postOf(http::Body body) {
    Call call = docs::writeCall(kEndpoint, std::move(body));
    call.timeout = timeouts().voucherWrite;
    return call;
}

bool paysNow(const RetraitBon& bon) { return bon.pendingAction == QStringLiteral("confirm_payment"); }

// Only what was sent is cleared: a payment recorded meanwhile goes next.
void clearPaymentSent(const RetraitBon& bon, double sent) {
    bons().clearSentAmount(*bon.id, "pending_payment_amount", sent, {"pending_payment_method", "pending_payment_currency"});
}

// None for other actions. A missing amount counts as 0, the same fallback _request uses for
// amount_paid, so the figure declared here and the one sent agree.
std::optional<PaymentSent> paymentOf(const RetraitBon& bon) {
    if (!paysNow(bon)) return std::nullopt;
    const double amount = bon.pendingPaymentAmount.value_or(0.0);
    return PaymentSent{amount, amount};
}

// The vouchers have no read of one: the list holds it.
QCoro::Task<std::optional<PaymentRecord>> paymentRecordOf(RetraitBon bon) {
    // The voucher is taken by value: the coroutine suspends here, and its own copy lives on
    // whatever becomes of the caller's.
    auto reading = docs::readServerRecord(kEndpoint, QString(), bon.syncId.value_or(QString()));
    const std::optional<Json> record = co_await reading;
    if (!record) co_return std::nullopt;
    // The flag is read as a number and split halfway: 0 means unpaid, 1 means paid.
    const bool unpaid = SyncService::_toDouble(*record, "paiement_effectue") < 0.5;
    co_return PaymentRecord{SyncService::_toDouble(*record, "montant_paye"), unpaid};
}

// A status change goes as the state the screen left the voucher in.
const StatusRule<RetraitBon>& statusRule() {
    static const StatusRule<RetraitBon> rule{
        .table = "retrait_bons",
        .label = QStringLiteral("Bon de retrait"),
        .stateField = "statut",
        .sent = [](const RetraitBon& bon) -> std::optional<QString> {
            // None unless a status change is what waits: a status left beside another action is
            // not reported as sent.
            if (bon.pendingAction != QStringLiteral("update_status") || !bon.pendingStatus) return std::nullopt;
            return *bon.pendingStatus;
        },
        .applied =
            [](const RetraitBon& bon) {
                // The row must still hold the status that was sent, both as pending and as shown.
                // If the user has picked another one since, no row matches, the result is false
                // and the newer change stays pending. pendingStatus is read unchecked, so this is
                // to be called only for a voucher for which .sent gave a status.
                return bons().updateWhere({{"pending_status", nullptr}, {"pending_action", nullptr}},
                                          "id = ? AND pending_action = 'update_status' AND pending_status = ? AND statut = ?",
                                          {*bon.id, toStd(*bon.pendingStatus), toStd(*bon.pendingStatus)}) > 0;
            },
    };
    return rule;
}

} // namespace

// Wires the voucher's callbacks into one declaration and hands it to push(). The parents are
// settled before that, from a first reading of the waiting vouchers.
QCoro::Task<void> RetraitBonsSync::_syncRetraitBonsToServer() {
    PushDeclaration<RetraitBon> decl;
    decl.family = Family::retraitBons;
    decl.table = "retrait_bons";
    decl.noneLine = QStringLiteral("📦 Aucun bon de retrait à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 bon(s) de retrait...");
    // The stored requests carry their ids: only a voucher still waiting for its products' ids
    // needs them pushed first.
    if (const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId())
        for (const RetraitBon& bon : store().getUnsyncedRetraitBons(*companyId))
            if (waitsForProducts(bon)) {
                decl.parents = {Family::products};
                // A single such voucher is enough to need the products.
                break;
            }
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedRetraitBons(companyId); };
    decl.rowId = [](const RetraitBon& bon) { return bon.id; };
    // Only a create can leave a second voucher on the server when repeated; payments and status
    // changes name an existing one.
    decl.isCreate = [](const RetraitBon& bon) { return bon.pendingAction == QStringLiteral("create"); };
    decl.name = [](const RetraitBon& bon) { return QStringLiteral("Bon de retrait ") + bon.numeroBon; };
    // The company argument is dropped because the voucher carries its own.
    decl.request = [](const RetraitBon& bon, int64_t) { return _request(bon); };
    decl.read = [](const RetraitBon& bon, const Reply& reply, int64_t) { return _readReply(bon, reply); };
    decl.failureLine = [](const RetraitBon& bon, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync bon de retrait %1: %2").arg(bon.numeroBon, why);
    };
    decl.payment = &paymentOf;
    decl.paymentRecord = &paymentRecordOf;
    decl.paymentApplied = &clearPaymentSent;
    // The fetch uses the same rule object, so a pending status is recognised and cleared on the
    // same terms on both sides.
    decl.status = &statusRule();
    auto run = push(std::move(decl));
    co_await run;
}

// Builds the call for the pending action. What cannot be sent yet waits, with an empty text where
// there is nothing to tell the user.
Prepared RetraitBonsSync::_request(const RetraitBon& bon) {
    const QString action = bon.pendingAction.value_or(QString());
    if (action == QLatin1String("create")) {
        if (!bon.pendingCreatePayload) return Prepared::wait({});
        std::optional<QString> payload = completedCreatePayload(*bon.pendingCreatePayload, bon.companyId);
        if (!payload)
            return Prepared::wait(
                QStringLiteral("  ⏳ Bon de retrait %1 en attente (produits pas encore synchronisés)").arg(bon.numeroBon));
        // The completed text is saved before it is sent: a later attempt repeats the same body,
        // and waitsForProducts no longer holds for this voucher. An unchanged payload costs no
        // write.
        if (*payload != *bon.pendingCreatePayload)
            bons().updateWhere({{"pending_create_payload", *payload}}, "id = ?", {*bon.id});
        // Sent as raw bytes, so the body is exactly the saved text and is not built anew.
        return Prepared::send(postOf(http::RawBody{payload->toUtf8(), "application/json"}));
    }
    // Payments and status changes name the voucher by its server id, so they wait until its create
    // has brought one.
    if (!bon.syncId) return Prepared::wait({});
    if (action == QLatin1String("confirm_payment")) {
        Json body = Json::object();
        body["action"] = "confirm_payment";
        body["bon_id"] = *bon.syncId;
        // The branch is left out altogether when the voucher has none, rather than sent as null.
        if (bon.succursaleId) body["succursale_id"] = *bon.succursaleId;
        body["payment_method"] = bon.pendingPaymentMethod.value_or(QStringLiteral("cash"));
        body["payment_currency"] = bon.pendingPaymentCurrency.value_or(QStringLiteral("CDF"));
        body["amount_paid"] = bon.pendingPaymentAmount.value_or(0.0);
        return Prepared::send(postOf(std::move(body)));
    }
    if (action == QLatin1String("update_status") && bon.pendingStatus)
        return Prepared::send(postOf(Json{{"action", "update_status"}, {"bon_id", *bon.syncId}, {"status", *bon.pendingStatus}}));
    // Reached with no action, an unknown one, or a status change without a status.
    return Prepared::wait({});
}

// Applies the reply to the row. A refused create keeps its payload and action, whereas a payment
// or status is cleared whatever the answer.
Outcome RetraitBonsSync::_readReply(const RetraitBon& bon, const Reply& reply) {
    const QString action = bon.pendingAction.value_or(QString());
    if (action == QLatin1String("create")) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync bon de retrait %1: %2").arg(bon.numeroBon, reply.message()));
            return Outcome::refused;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = SyncService::_idText(lookup(data, "retrait_id"));
        if (!serverId) {
            // Stored there under an id we were not told: the next fetch finds it by its key.
            log(QStringLiteral("  ⚠️ Bon de retrait %1 accepté sans identifiant, recherché au prochain passage").arg(bon.numeroBon));
            return Outcome::unknown;
        }
        // Sent again, it would be a second voucher: without the server's number the local one stays
        // until the fetch brings it.
        const QString numero = SyncService::_idText(lookup(data, "numero_bon")).value_or(bon.numeroBon);
        // The number stored is the server's when the reply gives one, otherwise the local one is
        // written back.
        store().markRetraitBonSynced(*bon.id, *serverId, numero);
        log(QStringLiteral("  ✅ Bon de retrait synchronisé: ") + numero);
        return Outcome::accepted;
    }
    const bool payment = paysNow(bon);
    if (reply.success()) log((payment ? QStringLiteral("  ✅ Paiement synchronisé: ") : QStringLiteral("  ✅ Statut synchronisé: ")) + bon.numeroBon);
    else if (payment) log(QStringLiteral("  ⚠️ Paiement en attente %1 rejeté: %2").arg(bon.numeroBon, reply.message()));
    else log(QStringLiteral("  ⚠️ Statut en attente %1 rejeté: %2").arg(bon.numeroBon, reply.message()));
    // Answered either way: a refused payment or status is not sent again.
    if (payment) {
        // The same amount as was sent, with the same fallback to 0, so that clearing can tell it
        // from what was added since.
        clearPaymentSent(bon, bon.pendingPaymentAmount.value_or(0.0));
    } else {
        // The columns this push owns, and only for the status it sent: the row read before the
        // request would wipe a payment recorded meanwhile.
        bons().updateWhere({{"pending_status", nullptr}, {"pending_action", nullptr}},
                           "id = ? AND pending_action = 'update_status' AND pending_status = ?",
                           {*bon.id, toStd(*bon.pendingStatus)});
        // Covers a row whose action changed while the request was out, say to confirm_payment: the
        // status already answered goes and the new action stays. IS NOT also matches a NULL
        // action, which <> would pass over. If the update above took effect, pending_status is
        // already NULL and nothing matches here.
        bons().updateWhere({{"pending_status", nullptr}},
                           "id = ? AND pending_action IS NOT 'update_status' AND pending_status = ?",
                           {*bon.id, toStd(*bon.pendingStatus)});
    }
    return reply.success() ? Outcome::accepted : Outcome::refused;
}

namespace {
// The record's side of the total in the key: lines of 10 and 2.5 give 12.5. Anything but a list
// gives 0, as TOTAL does over no rows in the query, so a voucher without lines compares equal on
// both sides.
double totalOf(const Json& items) {
    double sum = 0;
    if (items.is_array())
        for (const Json& line : items) sum += SyncService::_toDouble(line, "total_price");
    return sum;
}
} // namespace

const Reconciler& RetraitBonsSync::reconciler() {
    // The server numbers its vouchers itself: a voucher is known by its day, the total of its lines
    // and its client.
    static const Reconciler r{
        .table = "retrait_bons",
        .keys = docs::documentKeys<RetraitBon>(
            "retrait_bons",
            {{"items",
              WorkedOutPart{"(SELECT TOTAL(json_extract(value, '$.total_price')) FROM json_each(CASE WHEN json_valid(items) THEN items "
               "ELSE '[]' END))",
               [](const Json& record) {
                   // A record without items must still yield a number, 0.0, to compare with the
                   // query's result.
                   const Json* items = lookup(record, "items");
                   return Json(items ? totalOf(*items) : 0.0);
               }}},
             // Not the date_creation the voucher's reading prefers.
             {"created_at", WorkedOutPart{.rowSql = "created_at", .field = "created_at"}}}),
        .storedAt = "created_at",
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t companyId) {
                // The row is read only for its local number, the fallback when the record brings
                // none; marking the voucher synced always writes a number.
                const std::optional<Json> row = bons().findById(rowId, companyId);
                const QString local = row ? fields::textFormOf((*row)["numero_bon"]) : QString();
                store().markRetraitBonSynced(rowId, serverId, SyncService::_idText(lookup(record, "numero_bon")).value_or(local));
                log(QStringLiteral("  🔗 Bon de retrait déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Reads the whole list in one call. A status other than 200 ends the fetch without a log line,
// while what is thrown on the way is logged by the catch at the end.
QCoro::Task<void> RetraitBonsSync::_fetchRetraitBonsFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        refuseFailed(reply);
        const Json data = reply.data();
        // Null passes as an empty list; any other shape is stopped here, before the steps below
        // walk it as a list of vouchers.
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        reconcileFetched(reconciler(), data, args.companyId);
        // Read after the reconciliation, so the vouchers it has just adopted are seen in their new
        // state.
        std::vector<RetraitBon> waiting = store().getUnsyncedRetraitBons(args.companyId);
        // Comes before the merge lists the local rows, so a status settled here no longer counts
        // as a waiting local change there.
        settleStatusesShown(statusRule(), data, waiting);
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("📦 Aucun bon de retrait trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 bon(s) de retrait reçu(s)").arg(data.size()));

        int withId = 0;
        // Adds 1 for each object with an id. Other entries are left out, as they would otherwise
        // swell the ignored count.
        for (const Json& item : data) withId += item.is_object() && recordId(item).has_value();
        // Every voucher, not the screen's latest 500: an older one must still match.
        const auto [added, updated] = docs::mergeDocuments<RetraitBon>(
            data, bons().listAs<RetraitBon>(args.companyId, {.excludePendingDelete = false}),
            {.table = "retrait_bons",
             .key = &reconciler(),
             .build =
                 [&](const Json& item) {
                     RetraitBon bon = RetraitBon::fromJson(item);
                     // A company named by the record is kept; 0 means it named none, and the
                     // fetch's own is used.
                     if (bon.companyId == 0) bon.companyId = args.companyId;
                     return bon;
                 },
             // The vouchers merged before a failure stay.
             .keepWrittenOnFailure = true});
        // Those left as they stand here: a local change waits to be pushed, or a create in doubt.
        const int ignored = withId - added - updated;
        log(QStringLiteral("✅ Bons de retrait: +%1 ajoutés, %2 mis à jour, %3 ignorés (modif. locale en attente)")
                .arg(added)
                .arg(updated)
                .arg(ignored));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération bons de retrait: ") + errorText(e));
    }
}

// Makes the push and the fetch above reachable through the family registry under one name.
void registerRetraitBonsFamily() {
    registerFamily(Family::retraitBons, {.name = QStringLiteral("bons de retrait"),
                                         .push = &RetraitBonsSync::_syncRetraitBonsToServer,
                                         .fetch = &RetraitBonsSync::_fetchRetraitBonsFromServer});
}

} // namespace kesoru::sync
