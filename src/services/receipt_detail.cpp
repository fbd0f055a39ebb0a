/*
 * Fetches the detail object of one receipt from a given endpoint with the current session's token.
 * Each obstacle, from a missing token to a reply of the wrong shape, ends in an empty optional, so
 * callers cannot tell the causes apart. The online variant probes the connection first and then
 * runs the same fetch.
 */
#include "services/receipt_detail.h"

#include "core/http.h"
#include "core/reply_reading.h"
#include "services/connectivity_service.h"
#include "services/sync/call_session.h"

namespace kesoru {

namespace {

constexpr std::chrono::milliseconds kDetailTimeout{15000};

// One limit shared by the getter, setter and reset below; a fetch reads it when it builds its
// call.
std::chrono::milliseconds& detailLimit() {
    static std::chrono::milliseconds limit = kDetailTimeout;
    return limit;
}

} // namespace

std::chrono::milliseconds receiptDetailTimeout() { return detailLimit(); }
void setReceiptDetailTimeout(std::chrono::milliseconds timeout) { detailLimit() = timeout; }
void resetReceiptDetailTimeout() { detailLimit() = kDetailTimeout; }

QCoro::Task<std::optional<Json>> fetchReceiptDetail(QString endpoint, QString queryKey, QString id) {
    const std::optional<QString> token = currentSession().token;
    if (!token || token->isEmpty()) co_return std::nullopt;
    sync::Call call = sync::tokenCall(endpoint, *token, receiptDetailTimeout());
    call.addQuery(queryKey, id);
    QCoro::Task<sync::Reply> asking = sync::send(std::move(call));
    const sync::Reply reply = co_await asking;
    if (!reply.isObject()) co_return std::nullopt;
    const Json& body = *reply.json;
    if (!acceptedReply(body)) co_return std::nullopt;
    const auto data = body.find("data");
    // An accepted reply is not enough: a list or null under "data" also gives none.
    if (data == body.end() || !data->is_object()) co_return std::nullopt;
    co_return *data;
}

QCoro::Task<std::optional<Json>> fetchReceiptDetailWhenOnline(QString endpoint, QString queryKey, QString id) {
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    if (!co_await probing) co_return std::nullopt;
    QCoro::Task<std::optional<Json>> asking = fetchReceiptDetail(std::move(endpoint), std::move(queryKey), std::move(id));
    co_return co_await asking;
}

} // namespace kesoru
