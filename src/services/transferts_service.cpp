/*
 * Sends stock transfer requests to one endpoint and turns the replies into ServiceResults. Each
 * request first checks the session for a usable token, then builds a call, sends it and awaits the
 * reply. Actions and creations share post and its shorter limit, while the two reads use the list
 * limit. The list judges its reply itself, by status and shape; the other requests leave that to
 * readPost.
 */
#include "services/transferts_service.h"

#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/sync/call_session.h"

namespace kesoru {

namespace {
using namespace std::chrono_literals;

const QString kEndpoint = QStringLiteral("transferts_stock.php");
// Both limits are read when a call is built, so a change reaches later calls, not one already
// sent. resetTimeouts repeats these two values.
std::chrono::milliseconds g_listTimeout = 30s;
std::chrono::milliseconds g_actionTimeout = 20s;

// A missing, non-text or empty message gives the fallback: {"message": 5} and {"message": ""} both
// do.
QString replyMessage(const Json& reply, const QString& fallback) {
    const Json* m = lookup(reply, "message");
    if (m && m->is_string() && !m->get<std::string>().empty()) return QString::fromStdString(m->get<std::string>());
    return fallback;
}

// The reply of a post, read whatever its status.
ServiceResult readPost(const sync::Reply& response, const QString& successFallback) {
    const QString network = QStringLiteral("Erreur réseau : ");
    ServiceResult r = sync::toServiceResult(response, http::FailureWording{network, network});
    // A failed result keeps the network wording set above. An empty successFallback means a
    // success without a message shows no text, as for productsFor and create.
    if (!r.failed()) r.message = replyMessage(r.reply, r.success ? successFallback : QStringLiteral("Erreur"));
    return r;
}

ServiceResult noSession() { return ServiceResult::failure(QStringLiteral("Session invalide, reconnectez-vous.")); }

QCoro::Task<ServiceResult> post(Json body, QString successFallback, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    sync::Call call = sync::tokenCall(kEndpoint, session, g_actionTimeout);
    call.method = http::Method::Post;
    call.jsonContentType = true;
    call.body = std::move(body);
    // The task is held in a named local so that it lives across the suspension below.
    auto sending = sync::send(std::move(call));
    const sync::Reply response = co_await sending;
    co_return readPost(response, successFallback);
}
} // namespace

bool TransfertsService::hasToken() { return sync::CallSession::current().usableToken().has_value(); }

QCoro::Task<ServiceResult> TransfertsService::list(QDate from, QDate to, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    sync::Call call = sync::tokenCall(kEndpoint, session, g_listTimeout);
    call.addQuery(QStringLiteral("date_from"), from.toString(Qt::ISODate));
    call.addQuery(QStringLiteral("date_to"), to.toString(Qt::ISODate));
    auto sending = sync::send(std::move(call));
    const sync::Reply response = co_await sending;
    if (!response.replied()) co_return ServiceResult::failure(QStringLiteral("Erreur de connexion : ") + response.error);
    // The status is checked before the body, so a 500 carrying its own message still gets the
    // general server error text.
    if (response.status != 200) co_return ServiceResult::failure(http::serverErrorMessage(response.status));
    if (!response.isObject())
        co_return ServiceResult::failure(QStringLiteral("Erreur de connexion : ") + http::invalidReplyMessage());
    ServiceResult r;
    r.reply = *response.json;
    r.success = acceptedReply(r.reply);
    if (!r.success) r.message = replyMessage(r.reply, QStringLiteral("Erreur inconnue"));
    // Copied on a refusal too; without "data" in the reply, r.data keeps its default.
    if (const Json* d = lookup(r.reply, "data")) r.data = *d;
    co_return r;
}

// The id stays the Json value it was: 12 goes back as a number, "12" as text.
Json TransfertsService::actionBody(const QString& action, const Json& transfertId) {
    Json body = Json::object();
    body["action"] = toStd(action);
    body["transfert_id"] = transfertId;
    return body;
}

QCoro::Task<ServiceResult> TransfertsService::action(QString action, Json transfertId, sync::CallSession session) {
    Json body = actionBody(action, transfertId);
    auto sent = post(std::move(body), QStringLiteral("Opération réussie"), std::move(session));
    co_return co_await sent;
}

QCoro::Task<ServiceResult> TransfertsService::productsFor(int64_t succursaleId, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    sync::Call call = sync::tokenCall(kEndpoint, session, g_listTimeout);
    call.addQuery(QStringLiteral("products_for_succursale"), QString::number(succursaleId));
    auto sending = sync::send(std::move(call));
    const sync::Reply response = co_await sending;
    // A GET, yet read by the same rules as a post.
    co_return readPost(response, QString());
}

QCoro::Task<ServiceResult> TransfertsService::create(Json body, sync::CallSession session) {
    auto sent = post(std::move(body), QString(), std::move(session));
    co_return co_await sent;
}

void TransfertsService::setTimeouts(std::chrono::milliseconds list, std::chrono::milliseconds action) {
    g_listTimeout = list;
    g_actionTimeout = action;
}

void TransfertsService::resetTimeouts() { setTimeouts(30s, 20s); }

} // namespace kesoru
