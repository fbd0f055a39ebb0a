#include "services/ventes_service.h"

#include "core/http.h"
#include "core/readers.h"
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

SuppressionLigne halfReply() {
    SuppressionLigne out;
    out.outcome = ServiceResult::failure(http::networkErrorMessage(http::invalidReplyMessage()));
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
    SuppressionLigne out;
    // Every failure reads as the network's, the unreadable reply too.
    const http::FailureWording wording{http::networkErrorMessage(QString()), http::networkErrorMessage(QString())};
    out.outcome = sync::toServiceResult(response, wording);
    if (out.outcome.failed()) co_return out;
    const Json& reply = out.outcome.reply;
    if (out.outcome.refused()) {
        // Only a text is a reason to show; the screen words the rest.
        const Json* message = lookup(reply, "message");
        if (!message || !message->is_string()) out.outcome.message.clear();
        co_return out;
    }
    out.venteCancelled = isTrue(reply, "vente_cancelled");
    if (!out.venteCancelled) {
        const auto ht = number(reply, "new_total_ht"), tva = number(reply, "new_tva"), ttc = number(reply, "new_total_ttc");
        if (!(ht && tva && ttc)) co_return halfReply();
        out.newTotalHt = *ht;
        out.newTva = *tva;
        out.newTotalTtc = *ttc;
    }
    co_return out;
}

} // namespace kesoru::ventes_service
