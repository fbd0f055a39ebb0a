#include "services/succursale_service.h"

#include "core/http.h"
#include "core/readers.h"
#include "core/reply_reading.h"

#include <atomic>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout = 15s;
std::atomic<int64_t> gTimeoutMs{kDefaultTimeout.count()};

// Built outside the coroutines: braced lists of literals inside one do not compile with GCC 12.
QUrl succursalesUrl(const QString& endpointsBaseUrl, const http::QueryItems& query) {
    return http::withQuery(QUrl(endpointsBaseUrl + QStringLiteral("succursales.php")), query);
}

QUrl listUrl(const QString& endpointsBaseUrl, const QString& token, int64_t companyId) {
    return succursalesUrl(endpointsBaseUrl,
                          {{QStringLiteral("token"), token}, {QStringLiteral("company_id"), QString::number(companyId)}});
}

QUrl changeUrl(const QString& endpointsBaseUrl, const QString& token) {
    return succursalesUrl(endpointsBaseUrl, {{QStringLiteral("token"), token}});
}

Json changeBody(int64_t succursaleId) {
    Json body = Json::object();
    body["succursale_id"] = succursaleId;
    return body;
}

SuccursaleCallResult failed(const http::Response& response) {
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
    auto request = http::get(listUrl(endpointsBaseUrl, token, companyId), timeout());
    const http::Response response = co_await request;
    if (!response.replied()) co_return failed(response);
    SuccursaleCallResult r;
    if (response.isJsonObject()) {
        r.reply = *response.json;
        r.message = replyMessage(r.reply);
    }
    if (response.status != 200 || !response.isJsonObject() || !acceptedReply(r.reply)) {
        r.outcome = SuccursaleCallResult::Outcome::Refused;
        if (r.message.isEmpty()) r.message = http::serverErrorMessage(response.status);
        co_return r;
    }
    r.outcome = SuccursaleCallResult::Outcome::Accepted;
    co_return r;
}

QCoro::Task<SuccursaleCallResult> SuccursaleService::changeSuccursale(QString endpointsBaseUrl, QString token,
                                                                      int64_t succursaleId) {
    auto request = http::postJson(changeUrl(endpointsBaseUrl, token), changeBody(succursaleId), timeout());
    const http::Response response = co_await request;
    if (!response.replied()) co_return failed(response);

    SuccursaleCallResult r;
    if (response.isJsonObject()) {
        r.reply = *response.json;
        r.message = replyMessage(r.reply);
    }
    const Json* success = response.isJsonObject() ? lookup(r.reply, "success") : nullptr;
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
