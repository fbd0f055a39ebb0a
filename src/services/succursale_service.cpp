/*
 * Fetches a company's branches and announces a branch change, both against the base address the
 * caller passes in. Each method builds its call with succursalesCall, sends it, then judges the
 * reply by its own rule: the list needs a clear yes, the change is accepted unless there is a
 * clear no or an error status. The helpers shape the result: failed() for no usable answer,
 * readAnswer() for the reply as it came, refusal() for a no.
 */
#include "services/succursale_service.h"

#include "core/http.h"
#include "core/readers.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout = 15s;
std::atomic<int64_t> gTimeoutMs{kDefaultTimeout.count()};

// Below the address the sign-in used: the choice comes right after it.
sync::Call succursalesCall(const QString& endpointsBaseUrl, const QString& token) {
    sync::Call call = sync::tokenCall(QStringLiteral("succursales.php"), token, SuccursaleService::timeout());
    call.base = endpointsBaseUrl;
    return call;
}

Json changeBody(int64_t succursaleId) {
    Json body = Json::object();
    body["succursale_id"] = succursaleId;
    return body;
}

ServiceResult failed(const sync::Reply& response) {
    // A reply with status 502 is worded as a server error with that number; without a reply the
    // text comes from the transport error.
    ServiceResult r = ServiceResult::failure(response.replied() ? http::serverErrorMessage(response.status)
                                                                : http::networkErrorMessage(response.error));
    r.status = response.status;
    return r;
}

// The reply object when there is one; the verdict is each call's own.
ServiceResult readAnswer(const sync::Reply& response) {
    ServiceResult r;
    if (response.isObject()) r = sync::toServiceResult(response);
    // Set last, because the assignment above replaces the whole result.
    r.status = response.status;
    return r;
}

// A refusal, worded `fallback` when the server gave no reason.
ServiceResult refusal(ServiceResult r, const QString& fallback) {
    // Forced, since a list reply with status 404 may still hold "success":true.
    r.success = false;
    // Without a reply object, the status is all the refusal rests on.
    r.refusedByStatus = !r.reply.is_object();
    if (r.message.isEmpty()) r.message = fallback;
    return r;
}

} // namespace

std::chrono::milliseconds SuccursaleService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void SuccursaleService::setTimeout(std::chrono::milliseconds t) { gTimeoutMs = t.count(); }
void SuccursaleService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

QCoro::Task<ServiceResult> SuccursaleService::fetchSuccursales(QString endpointsBaseUrl, QString token,
                                                               int64_t companyId) {
    sync::Call call = succursalesCall(endpointsBaseUrl, token);
    call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
    auto request = sync::send(std::move(call));
    const sync::Reply response = co_await request;
    if (!response.replied()) co_return failed(response);
    ServiceResult r = readAnswer(response);
    if (response.status != 200 || !r.success) co_return refusal(std::move(r), http::serverErrorMessage(response.status));
    co_return r;
}

QCoro::Task<ServiceResult> SuccursaleService::changeSuccursale(QString endpointsBaseUrl, QString token,
                                                               int64_t succursaleId) {
    sync::Call call = succursalesCall(endpointsBaseUrl, token);
    call.method = http::Method::Post;
    call.body = changeBody(succursaleId);
    auto request = sync::send(std::move(call));
    const sync::Reply response = co_await request;
    if (!response.replied()) co_return failed(response);

    ServiceResult r = readAnswer(response);
    const Json* success = response.isObject() ? lookup(r.reply, "success") : nullptr;
    // Only a boolean false counts as a no. A missing success, a 0 or the text "false" does not
    // refuse the change.
    const bool saidNo = success && success->is_boolean() && !success->get<bool>();
    if (response.status == 403 || saidNo)
        co_return refusal(std::move(r), response.status == 403 ? http::serverErrorMessage(403)
                                                               : QStringLiteral("Changement refusé par le serveur"));
    // Tested after the explicit no: a 500 with "success":false is a refusal that keeps the
    // server's message, while a 500 without it is a failure.
    if (response.status >= 400) co_return failed(response);
    // Overrides the verdict from readAnswer, so a 200 without any success key counts as accepted.
    r.success = true;
    co_return r;
}

} // namespace kesoru
