#include "services/server_client.h"

namespace kesoru {

namespace {
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{http::kDefaultTimeout.count()};

QString bearerToken() {
    try {
        return currentSession().token.value_or(QString());
    } catch (...) {
        return {};
    }
}

// The task is made in its own statement: no temporary may span the suspension.
QCoro::Task<ServiceResult> decoded(http::Request request) {
    auto exchange = http::send(std::move(request));
    const http::Response response = co_await exchange;
    co_return http::toServiceResult(response);
}
} // namespace

BearerEndpoint::BearerEndpoint(QString endpointFile) : _endpoint(std::move(endpointFile)) {}

std::chrono::milliseconds BearerEndpoint::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void BearerEndpoint::setTimeout(std::chrono::milliseconds t) { gTimeoutMs = t.count(); }
void BearerEndpoint::resetTimeout() { gTimeoutMs = http::kDefaultTimeout.count(); }

QCoro::Task<ServiceResult> BearerEndpoint::get() const {
    http::Request request;
    request.method = http::Method::Get;
    request.url = http::endpointUrl(_endpoint);
    request.bearer = bearerToken();
    request.timeout = timeout();
    return decoded(std::move(request));
}

QCoro::Task<ServiceResult> BearerEndpoint::postForm(http::FormFields fields) const {
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::endpointUrl(_endpoint);
    request.bearer = bearerToken();
    request.body = std::move(fields);
    request.timeout = timeout();
    return decoded(std::move(request));
}

} // namespace kesoru
