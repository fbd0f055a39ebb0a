#include "services/ventes_service.h"

#include "core/http.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/sync/server_call.h"

namespace kesoru::ventes_service {

namespace {

bool isTrue(const Json& reply, const char* key) {
    const Json* v = lookup(reply, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<double> number(const Json& reply, const char* key) {
    const Json* v = lookup(reply, key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

SuppressionLigne failed(const QString& message) {
    SuppressionLigne out;
    out.message = message;
    return out;
}

// Built outside the coroutine: braced lists of literals do not compile inside one.
sync::Call deleteLineCall(const QString& token, int64_t venteId, int64_t productId) {
    Json body = Json::object();
    body["action"] = "delete_line";
    body["token"] = token.toStdString();
    body["vente_id"] = venteId;
    body["product_id"] = productId;
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = QStringLiteral("ventes.php");
    // The token travels in the body here, never in the address.
    call.token = sync::TokenPlacement::None;
    call.jsonContentType = true;
    call.body = std::move(body);
    call.timeout = http::kDefaultTimeout;
    return call;
}

} // namespace

QCoro::Task<SuppressionLigne> supprimerLigne(QString token, int64_t venteServerId, int64_t productServerId) {
    sync::Call call = deleteLineCall(token, venteServerId, productServerId);
    auto exchange = sync::send(std::move(call));
    const sync::Reply response = co_await exchange;
    if (!response.replied()) co_return failed(http::networkErrorMessage(response.error));
    if (!response.isObject()) co_return failed(http::networkErrorMessage(http::invalidReplyMessage()));
    const Json& reply = *response.json;
    SuppressionLigne out;
    if (!acceptedReply(reply)) {
        out.kind = SuppressionLigne::Kind::Refused;
        const Json* message = lookup(reply, "message");
        if (message && message->is_string()) out.message = QString::fromStdString(message->get<std::string>());
        co_return out;
    }
    out.venteCancelled = isTrue(reply, "vente_cancelled");
    if (!out.venteCancelled) {
        const auto ht = number(reply, "new_total_ht"), tva = number(reply, "new_tva"), ttc = number(reply, "new_total_ttc");
        if (!(ht && tva && ttc)) co_return failed(http::networkErrorMessage(http::invalidReplyMessage()));
        out.newTotalHt = *ht;
        out.newTva = *tva;
        out.newTotalTtc = *ttc;
    }
    out.kind = SuppressionLigne::Kind::Deleted;
    co_return out;
}

} // namespace kesoru::ventes_service
