#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/call_session.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// Sends the call and reads its reply as every client does (sync::toServiceResult), a failure
// worded with the transport error as it stands: the screens and operations that show it add
// their own words.
QCoro::Task<ServiceResult> sendEndpointAction(sync::Call call);

// POSTs `body` as JSON to the endpoint file with the session token in the query, and reads the
// reply whatever its status: `success` true is accepted, any other JSON object refused; no
// reply, the time limit or a body that is not a JSON object failed.
QCoro::Task<ServiceResult> postEndpointAction(QString endpoint, QString token, Json body,
                                              std::chrono::milliseconds timeout);
// The same on the server and with the token of `session` (a press's own, whatever the session is by
// the time it leaves).
QCoro::Task<ServiceResult> postEndpointAction(QString endpoint, const sync::CallSession& session, Json body,
                                              std::chrono::milliseconds timeout);
// GETs the endpoint file with `query` (the token among it) and reads the reply the same way, or
// with the client's own words before a failure.
QCoro::Task<ServiceResult> getEndpointQuery(QString endpoint, http::QueryItems query,
                                            std::chrono::milliseconds timeout,
                                            http::FailureWording wording = http::bareWording());

} // namespace kesoru
