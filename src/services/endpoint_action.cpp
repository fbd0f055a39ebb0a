#include "services/endpoint_action.h"

#include "core/http.h"
#include "core/reply_reading.h"

namespace kesoru {

EndpointActionReply readEndpointReply(const http::Response& response) {
    EndpointActionReply reply;
    reply.status = response.status;
    if (!response.replied()) {
        reply.message = http::redactUrls(response.error);
        return reply;
    }
    if (!response.isJsonObject()) {
        reply.message = http::invalidReplyMessage();
        return reply;
    }
    const Json& json = *response.json;
    reply.body = json;
    reply.kind = acceptedReply(json) ? EndpointActionReply::Kind::Accepted : EndpointActionReply::Kind::Refused;
    reply.message = replyMessage(json);
    if (const auto d = json.find("data"); d != json.end()) reply.data = *d;
    return reply;
}

Json replyObjectOrFailure(const http::Response& response) {
    const auto failure = [](const QString& message) { return Json{{"success", false}, {"message", message.toStdString()}}; };
    if (!response.replied()) return failure(http::networkErrorMessage(response.error));
    if (response.isJsonObject()) return *response.json;
    return failure(http::invalidReplyMessage());
}

QCoro::Task<EndpointActionReply> postEndpointAction(QString endpoint, QString token, Json body,
                                                    std::chrono::milliseconds timeout) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::endpointUrl(endpoint, {{QStringLiteral("token"), token}});
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.timeout = timeout;
    QCoro::Task<http::Response> sending = http::send(std::move(request));
    co_return readEndpointReply(co_await sending);
}

QCoro::Task<EndpointActionReply> getEndpointQuery(QString endpoint, http::QueryItems query,
                                                  std::chrono::milliseconds timeout) {
    http::Request request;
    request.url = http::endpointUrl(endpoint, query);
    request.timeout = timeout;
    QCoro::Task<http::Response> sending = http::send(std::move(request));
    co_return readEndpointReply(co_await sending);
}

} // namespace kesoru
