#include "services/sync/families/retrait_bons_sync.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/retours_store.h"
#include "services/database/transaction.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kEndpoint = QStringLiteral("retrait_client.php");

RetoursStore store() { return RetoursStore(SyncService::_db()); }
FamilyStore bons() { return FamilyStore(SyncService::_db(), "retrait_bons", SyncKind::PendingAction); }

bool namesLocalProducts(const QString& payload) { return payload.contains(QLatin1String("\"local_product_id\"")); }

} // namespace

std::optional<QString> RetraitBonsSync::completedCreatePayload(const QString& stored, int64_t companyId) {
    if (!namesLocalProducts(stored)) return stored;
    Json payload = Json::parse(toStd(stored));
    Json* items = payload.contains("items") ? &payload["items"] : nullptr;
    if (!items || !items->is_array()) return stored;
    for (Json& item : *items) {
        if (!item.is_object() || !item.contains("local_product_id")) continue;
        const std::optional<int64_t> serverId = docs::productServerId(_toInt(item["local_product_id"]), companyId);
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

QCoro::Task<void> RetraitBonsSync::_syncRetraitBonsToServer() {
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    std::vector<RetraitBon> rows = store().getUnsyncedRetraitBons(*companyId);
    if (rows.empty()) {
        log(QStringLiteral("📦 Aucun bon de retrait à synchroniser"));
        co_return;
    }
    log(QStringLiteral("📤 Synchronisation de %1 bon(s) de retrait...").arg(rows.size()));
    // Only a voucher still waiting for its products' ids needs them pushed first.
    for (const RetraitBon& bon : rows)
        if (bon.pendingAction == QStringLiteral("create") && bon.pendingCreatePayload &&
            namesLocalProducts(*bon.pendingCreatePayload)) {
            co_await pushFamily(Family::products);
            break;
        }
    for (RetraitBon& bon : rows) {
        const std::optional<QString> token = SyncService::_authService().getToken();
        if (!token) continue;
        const QString numero = bon.numeroBon;
        const QString action = bon.pendingAction.value_or(QString());
        try {
            if (action == QLatin1String("create")) co_await _pushRetraitCreate(std::move(bon), *token);
            else if (action == QLatin1String("confirm_payment"))
                co_await _pushRetraitConfirmPayment(std::move(bon), *token);
            else if (action == QLatin1String("update_status"))
                co_await _pushRetraitUpdateStatus(std::move(bon), *token);
        } catch (const std::exception& e) {
            log(QStringLiteral("  ❌ Erreur sync bon de retrait %1: %2").arg(numero, errorText(e)));
        }
    }
}

QCoro::Task<void> RetraitBonsSync::_pushRetraitCreate(RetraitBon bon, QString token) {
    if (!bon.id || !bon.pendingCreatePayload) co_return;
    std::optional<QString> payload = completedCreatePayload(*bon.pendingCreatePayload, bon.companyId);
    if (!payload) {
        log(QStringLiteral("  ⏳ Bon de retrait %1 en attente (produits pas encore synchronisés)").arg(bon.numeroBon));
        co_return;
    }
    if (*payload != *bon.pendingCreatePayload)
        bons().updateWhere({{"pending_create_payload", *payload}}, "id = ?", {*bon.id});

    Call call;
    call.method = http::Method::Post;
    call.endpoint = kEndpoint;
    call.tokenValue = token;
    call.body = http::RawBody{payload->toUtf8(), "application/json"};
    call.timeout = timeouts().voucherWrite;
    auto sent = send(std::move(call));
    const Reply reply = co_await sent;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    if (reply.status != 200) co_return;
    if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    if (!reply.success()) {
        log(QStringLiteral("  ❌ Erreur sync bon de retrait %1: %2").arg(bon.numeroBon, reply.message()));
        co_return;
    }
    const Json data = reply.data();
    const std::optional<QString> serverId = SyncService::_idText(lookup(data, "retrait_id"));
    const std::optional<QString> numero = SyncService::_idText(lookup(data, "numero_bon"));
    if (!serverId || !numero) co_return;
    store().markRetraitBonSynced(*bon.id, *serverId, *numero);
    log(QStringLiteral("  ✅ Bon de retrait synchronisé: ") + *numero);
}

QCoro::Task<void> RetraitBonsSync::_pushRetraitConfirmPayment(RetraitBon bon, QString token) {
    if (!bon.id || !bon.syncId) co_return;
    Json body = Json::object();
    body["action"] = "confirm_payment";
    body["bon_id"] = *bon.syncId;
    if (bon.succursaleId) body["succursale_id"] = *bon.succursaleId;
    body["payment_method"] = bon.pendingPaymentMethod.value_or(QStringLiteral("cash"));
    body["payment_currency"] = bon.pendingPaymentCurrency.value_or(QStringLiteral("CDF"));
    const double sent = bon.pendingPaymentAmount.value_or(0.0);
    body["amount_paid"] = sent;
    const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().voucherWrite);
    if (reply.status != 200) co_return;
    if (reply.success()) log(QStringLiteral("  ✅ Paiement synchronisé: ") + bon.numeroBon);
    else log(QStringLiteral("  ⚠️ Paiement en attente %1 rejeté: %2").arg(bon.numeroBon, reply.message()));
    // Answered either way: a refused payment is not sent again. Only what was sent is cleared: a
    // payment recorded meanwhile goes next.
    bons().clearSentAmount(*bon.id, "pending_payment_amount", sent, {"pending_payment_method", "pending_payment_currency"});
}

QCoro::Task<void> RetraitBonsSync::_pushRetraitUpdateStatus(RetraitBon bon, QString token) {
    if (!bon.id || !bon.syncId || !bon.pendingStatus) co_return;
    Json body = {{"action", "update_status"}, {"bon_id", *bon.syncId}, {"status", *bon.pendingStatus}};
    const Reply reply = co_await docs::postJson(kEndpoint, token, std::move(body), timeouts().voucherWrite);
    if (reply.status != 200) co_return;
    if (reply.success()) log(QStringLiteral("  ✅ Statut synchronisé: ") + bon.numeroBon);
    else log(QStringLiteral("  ⚠️ Statut en attente %1 rejeté: %2").arg(bon.numeroBon, reply.message()));
    // The columns this push owns, and only for the status it sent: the row read before the
    // request would wipe a payment recorded meanwhile.
    bons().updateWhere({{"pending_status", nullptr}, {"pending_action", nullptr}},
                       "id = ? AND pending_action = 'update_status' AND pending_status = ?", {*bon.id, toStd(*bon.pendingStatus)});
    bons().updateWhere({{"pending_status", nullptr}}, "id = ? AND pending_action IS NOT 'update_status' AND pending_status = ?",
                       {*bon.id, toStd(*bon.pendingStatus)});
}

QCoro::Task<void> RetraitBonsSync::_fetchRetraitBonsFromServer(FetchArgs args) {
    try {
        http::QueryItems none;
        const Reply reply = co_await docs::getJson(kEndpoint, args.token, std::move(none), timeouts().standard);
        if (reply.status != 200) co_return;
        const Json data = reply.data();
        if (!data.is_null() && !data.is_array()) throw std::runtime_error("data n'est pas une liste");
        if (data.is_null() || data.empty()) {
            log(QStringLiteral("📦 Aucun bon de retrait trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 bon(s) de retrait reçu(s)").arg(data.size()));

        RetoursStore vouchers = store();
        // Every voucher, not the screen's latest 500: an older one must still match.
        std::vector<RetraitBon> local = bons().listAs<RetraitBon>(args.companyId, {.excludePendingDelete = false});
        std::unordered_map<QString, size_t> bySyncId;
        for (size_t i = 0; i < local.size(); ++i)
            if (local[i].syncId && !local[i].syncId->isEmpty()) bySyncId.try_emplace(*local[i].syncId, i);

        int added = 0, updated = 0, ignored = 0;
        TransactionScope transaction(SyncService::_db().database());
        try {
            for (const Json& item : data) {
                const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
                if (!id) continue;
                const auto it = bySyncId.find(*id);
                if (it != bySyncId.end() && local[it->second].pendingAction) {
                    ++ignored;
                    continue;
                }
                RetraitBon bon = RetraitBon::fromJson(item);
                if (bon.companyId == 0) bon.companyId = args.companyId;
                if (it == bySyncId.end()) {
                    bon.id = vouchers.insertRetraitBon(bon);
                    local.push_back(bon);
                    bySyncId.emplace(*id, local.size() - 1);
                    ++added;
                } else {
                    bon.id = local[it->second].id;
                    vouchers.updateRetraitBon(bon);
                    local[it->second] = bon;
                    ++updated;
                }
            }
        } catch (...) {
            // The vouchers merged before the failure stay.
            transaction.commit();
            throw;
        }
        transaction.commit();
        log(QStringLiteral("✅ Bons de retrait: +%1 ajoutés, %2 mis à jour, %3 ignorés (modif. locale en attente)")
                .arg(added)
                .arg(updated)
                .arg(ignored));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération bons de retrait: ") + errorText(e));
    }
}

void registerRetraitBonsFamily() {
    registerFamily(Family::retraitBons, {.name = QStringLiteral("bons de retrait"),
                                         .push = &RetraitBonsSync::_syncRetraitBonsToServer,
                                         .fetch = &RetraitBonsSync::_fetchRetraitBonsFromServer});
}

} // namespace kesoru::sync
