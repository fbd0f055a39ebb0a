#include "services/retrait_client_service.h"

#include "core/http.h"
#include "core/reply_reading.h"
#include "services/endpoint_action.h"
#include "services/sync/server_call.h"

#include <atomic>

namespace kesoru {

namespace {
const QString kEndpoint = QStringLiteral("retrait_client.php");

std::atomic<std::chrono::milliseconds::rep> gStatusMs{15000};
std::atomic<std::chrono::milliseconds::rep> gWriteMs{20000};

QCoro::Task<RetraitServerOutcome> post(QString token, http::Body body, std::chrono::milliseconds timeout) {
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = kEndpoint;
    call.tokenValue = std::move(token);
    call.jsonContentType = true;
    call.body = std::move(body);
    call.timeout = timeout;
    QCoro::Task<sync::Reply> sending = sync::send(std::move(call));
    const sync::Reply response = co_await sending;

    RetraitServerOutcome outcome;
    outcome.status = response.status;
    // Read whatever the status: a refusal comes with its reason.
    if (!response.replied() || !response.isObject()) co_return outcome;
    const Json& reply = *response.json;
    if (acceptedReply(reply)) {
        outcome.kind = RetraitServerOutcome::Kind::Accepted;
        if (const auto data = reply.find("data"); data != reply.end()) outcome.data = *data;
        co_return outcome;
    }
    outcome.kind = RetraitServerOutcome::Kind::Refused;
    const auto message = reply.find("message");
    if (message != reply.end() && !message->is_null())
        outcome.message = message->is_string() ? QString::fromStdString(message->get<std::string>())
                                               : QString::fromStdString(message->dump());
    outcome.reasoned = !outcome.message.isEmpty();
    if (outcome.message.isEmpty()) outcome.message = QStringLiteral("Erreur");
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

QCoro::Task<RetraitServerOutcome> RetraitClientService::updateStatus(QString token, QString bonId, QString status) {
    Json body = Json::object();
    body["action"] = "update_status";
    body["bon_id"] = bonId.toStdString();
    body["status"] = status.toStdString();
    QCoro::Task<RetraitServerOutcome> sending = post(std::move(token), http::Body(std::move(body)), timeouts().status);
    co_return co_await sending;
}

QCoro::Task<RetraitServerOutcome> RetraitClientService::createBon(QString token, QByteArray body) {
    http::RawBody raw{std::move(body), "application/json"};
    QCoro::Task<RetraitServerOutcome> sending = post(std::move(token), http::Body(std::move(raw)), timeouts().write);
    co_return co_await sending;
}

QCoro::Task<EndpointActionReply> RetraitClientService::confirmPayment(QString token, Json body) {
    return postEndpointAction(kEndpoint, std::move(token), std::move(body), timeouts().write);
}

} // namespace kesoru
