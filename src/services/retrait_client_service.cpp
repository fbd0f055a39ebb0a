/*
 * Sends the status change, the creation and the payment of a voucher, each under a limit read from
 * process-wide atomics when the call is made. The first two share post(), which turns the GET that
 * tokenCall builds into a JSON POST and words an unexplained refusal. The payment bypasses post()
 * and goes through postEndpointAction.
 */
#include "services/retrait_client_service.h"

#include "core/http.h"
#include "services/endpoint_action.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {

namespace {
const QString kEndpoint = QStringLiteral("retrait_client.php");

// These starting values repeat the defaults of Timeouts, which resetTimeouts() restores, so change
// both together. Each limit is atomic but the pair is not: a reader during setTimeouts() can get
// one new and one old.
std::atomic<std::chrono::milliseconds::rep> gStatusMs{15000};
std::atomic<std::chrono::milliseconds::rep> gWriteMs{20000};

QCoro::Task<ServiceResult> post(QString token, http::Body body, std::chrono::milliseconds timeout) {
    sync::Call call = sync::tokenCall(kEndpoint, token, timeout);
    call.method = http::Method::Post;
    call.jsonContentType = true;
    call.body = std::move(body);
    // Read whatever the status: a refusal comes with its reason.
    QCoro::Task<ServiceResult> sending = sendEndpointAction(std::move(call));
    ServiceResult outcome = co_await sending;
    // Fills in an empty text only; the server's own reason is kept.
    if (outcome.refused() && outcome.message.isEmpty()) outcome.message = QStringLiteral("Erreur");
    co_return outcome;
}
} // namespace

RetraitClientService::Timeouts RetraitClientService::timeouts() {
    return {std::chrono::milliseconds(gStatusMs.load()), std::chrono::milliseconds(gWriteMs.load())};
}
void RetraitClientService::setTimeouts(Timeouts t) {
    gStatusMs = t.status.count();
    gWriteMs = t.write.count();
}
void RetraitClientService::resetTimeouts() { setTimeouts(Timeouts{}); }

QCoro::Task<ServiceResult> RetraitClientService::updateStatus(QString token, QString bonId, QString status) {
    Json body = Json::object();
    body["action"] = "update_status";
    body["bon_id"] = bonId.toStdString();
    body["status"] = status.toStdString();
    QCoro::Task<ServiceResult> sending = post(std::move(token), http::Body(std::move(body)), timeouts().status);
    co_return co_await sending;
}

QCoro::Task<ServiceResult> RetraitClientService::createBon(QString token, QByteArray body) {
    // Wrapped as raw bytes rather than parsed: writing parsed JSON out again could alter them.
    http::RawBody raw{std::move(body), "application/json"};
    QCoro::Task<ServiceResult> sending = post(std::move(token), http::Body(std::move(raw)), timeouts().write);
    co_return co_await sending;
}

QCoro::Task<ServiceResult> RetraitClientService::confirmPayment(QString token, Json body) {
    return postEndpointAction(kEndpoint, std::move(token), std::move(body), timeouts().write);
}

} // namespace kesoru
