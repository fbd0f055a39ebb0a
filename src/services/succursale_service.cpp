#include "services/succursale_service.h"

#include "core/http.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/sync/server_call.h"

#include <atomic>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout = 15s;
std::atomic<int64_t> gTimeoutMs{kDefaultTimeout.count()};

// Below the address the sign-in used: the choice comes right after it.
sync::Call succursalesCall(const QString& endpointsBaseUrl, const QString& token) {
    sync::Call call;
    call.base = endpointsBaseUrl;
    call.endpoint = QStringLiteral("succursales.php");
    call.tokenValue = token;
    call.timeout = SuccursaleService::timeout();
    return call;
}

Json changeBody(int64_t succursaleId) {
    Json body = Json::object();
    body["succursale_id"] = succursaleId;
    return body;
}

SuccursaleCallResult failed(const sync::Reply& response) {
    SuccursaleCallResult r;
    r.outcome = SuccursaleCallResult::Outcome::Failed;
    r.message = response.replied() ? http::serverErrorMessage(response.status) : http::networkErrorMessage(response.error);
    return r;
}

} // namespace

std::chrono::milliseconds SuccursaleService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void SuccursaleService::setTimeout(std::chrono::milliseconds t) { gTimeoutMs = t.count(); }
void SuccursaleService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

QCoro::Task<SuccursaleCallResult> SuccursaleService::fetchSuccursales(QString endpointsBaseUrl, QString token,
                                                                      int64_t companyId) {
    sync::Call call = succursalesCall(endpointsBaseUrl, token);
    call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
    auto request = sync::send(std::move(call));
    const sync::Reply response = co_await request;
    if (!response.replied()) co_return failed(response);
    SuccursaleCallResult r;
    if (response.isObject()) {
        r.reply = *response.json;
        r.message = replyMessage(r.reply);
    }
    if (response.status != 200 || !response.isObject() || !acceptedReply(r.reply)) {
        r.outcome = SuccursaleCallResult::Outcome::Refused;
        if (r.message.isEmpty()) r.message = http::serverErrorMessage(response.status);
        co_return r;
    }
    r.outcome = SuccursaleCallResult::Outcome::Accepted;
    co_return r;
}

QCoro::Task<SuccursaleCallResult> SuccursaleService::changeSuccursale(QString endpointsBaseUrl, QString token,
                                                                      int64_t succursaleId) {
    sync::Call call = succursalesCall(endpointsBaseUrl, token);
    call.method = http::Method::Post;
    call.body = changeBody(succursaleId);
    auto request = sync::send(std::move(call));
    const sync::Reply response = co_await request;
    if (!response.replied()) co_return failed(response);

    SuccursaleCallResult r;
    if (response.isObject()) {
        r.reply = *response.json;
        r.message = replyMessage(r.reply);
    }
    const Json* success = response.isObject() ? lookup(r.reply, "success") : nullptr;
    const bool saidNo = success && success->is_boolean() && !success->get<bool>();
    if (response.status == 403 || saidNo) {
        r.outcome = SuccursaleCallResult::Outcome::Refused;
        if (r.message.isEmpty()) r.message = response.status == 403 ? http::serverErrorMessage(403)
                                                                      : QStringLiteral("Changement refusé par le serveur");
        co_return r;
    }
    if (response.status >= 400) co_return failed(response);
    r.outcome = SuccursaleCallResult::Outcome::Accepted;
    co_return r;
}

} // namespace kesoru
