/*
 * Builds a sync::Call for an endpoint and hands it to sync::sendForResult, whose task is returned
 * as it is. Both POST overloads differ in the source of the token, then meet in postJson and go
 * through sendEndpointAction, which fixes the bare wording; the GET goes straight to sendForResult
 * because its caller may choose the wording.
 */
#include "services/endpoint_action.h"
#include "services/sync/call_session.h"

#include "core/http.h"

namespace kesoru {

QCoro::Task<ServiceResult> sendEndpointAction(sync::Call call) {
    return sync::sendForResult(std::move(call), http::bareWording());
}

namespace {
QCoro::Task<ServiceResult> postJson(sync::Call call, Json body) {
    call.method = http::Method::Post;
    call.jsonContentType = true;
    call.body = std::move(body);
    return sendEndpointAction(std::move(call));
}
} // namespace

QCoro::Task<ServiceResult> postEndpointAction(QString endpoint, QString token, Json body,
                                              std::chrono::milliseconds timeout) {
    return postJson(sync::tokenCall(endpoint, token, timeout), std::move(body));
}

QCoro::Task<ServiceResult> postEndpointAction(QString endpoint, const sync::CallSession& session, Json body,
                                              std::chrono::milliseconds timeout) {
    return postJson(sync::tokenCall(endpoint, session, timeout), std::move(body));
}

QCoro::Task<ServiceResult> getEndpointQuery(QString endpoint, http::QueryItems query,
                                            std::chrono::milliseconds timeout, http::FailureWording wording) {
    sync::Call call;
    call.endpoint = std::move(endpoint);
    // The caller has already put the token in `query`, so the call must not place one itself.
    call.token = sync::TokenPlacement::None;
    call.query = std::move(query);
    call.timeout = timeout;
    return sync::sendForResult(std::move(call), std::move(wording));
}

} // namespace kesoru
