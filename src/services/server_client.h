#pragma once

#include "services/sync/call_session.h"

#include <chrono>

namespace kesoru {

// A call to an endpoint file that reads the session token only in the bearer header (sent even
// without a token, with nothing after "Bearer "), under the bearer endpoints' whole-request limit,
// on the server and with the token of `session` (a press's own, whatever the session is by now).
sync::Call bearerCall(const QString& endpointFile, const sync::CallSession& session,
                      http::Method method = http::Method::Get);

// Tests shorten the 30 s limit of every bearer call.
std::chrono::milliseconds bearerTimeout();
void setBearerTimeout(std::chrono::milliseconds timeout);
void resetBearerTimeout();

} // namespace kesoru
