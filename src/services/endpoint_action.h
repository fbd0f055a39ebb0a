#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>

namespace kesoru {

// How the server answered an action posted to one of its endpoints.
struct EndpointActionReply {
    enum class Kind { Accepted, Refused, Failed };
    Kind kind = Kind::Failed;
    QString message; // the reply's `message` (empty when none); for Failed, why no reply was read
    Json data;       // the reply's `data`, null when absent
    int status = 0;  // the HTTP status, 0 when no reply came
    Json body;       // the reply's whole object, null when none was read
};

// Reads a reply as the actions below do.
EndpointActionReply readEndpointReply(const sync::Reply& response);

// Sends the call and reads its reply as the actions below do.
QCoro::Task<EndpointActionReply> sendEndpointAction(sync::Call call);

// POSTs `body` as JSON to the endpoint file with the session token in the query, and reads the
// reply whatever its status: `success` true is Accepted, any other JSON object Refused; no
// reply, the time limit or a body that is not a JSON object is Failed.
QCoro::Task<EndpointActionReply> postEndpointAction(QString endpoint, QString token, Json body,
                                                    std::chrono::milliseconds timeout);
// GETs the endpoint file with `query` (the token among it) and reads the reply the same way.
QCoro::Task<EndpointActionReply> getEndpointQuery(QString endpoint, http::QueryItems query,
                                                  std::chrono::milliseconds timeout);

} // namespace kesoru
