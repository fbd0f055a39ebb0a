#include "services/endpoint_action.h"

#include "core/http.h"
#include "core/reply_reading.h"

namespace kesoru {

EndpointActionReply readEndpointReply(const sync::Reply& response) {
    EndpointActionReply reply;
    reply.status = response.status;
    if (!response.replied()) {
        reply.message = http::redactUrls(response.error);
        return reply;
    }
    if (!response.isObject()) {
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

QCoro::Task<EndpointActionReply> sendEndpointAction(sync::Call call) {
    auto sending = sync::send(std::move(call));
    const sync::Reply reply = co_await sending;
    co_return readEndpointReply(reply);
}

QCoro::Task<EndpointActionReply> postEndpointAction(QString endpoint, QString token, Json body,
                                                    std::chrono::milliseconds timeout) {
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = std::move(endpoint);
    call.tokenValue = std::move(token);
    call.jsonContentType = true;
    call.body = std::move(body);
    call.timeout = timeout;
    return sendEndpointAction(std::move(call));
}

QCoro::Task<EndpointActionReply> getEndpointQuery(QString endpoint, http::QueryItems query,
                                                  std::chrono::milliseconds timeout) {
    sync::Call call;
    call.endpoint = std::move(endpoint);
    call.token = sync::TokenPlacement::None;
    call.query = std::move(query);
    call.timeout = timeout;
    return sendEndpointAction(std::move(call));
}

} // namespace kesoru
