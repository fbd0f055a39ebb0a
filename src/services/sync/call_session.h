#pragma once

#include "services/sync/server_call.h"

#include <QString>

#include <chrono>
#include <optional>

namespace kesoru::sync {

// The server and session token a request goes with: the session of now, unless the caller holds
// an earlier one (a read-back asks with its press's, even after a sign-out and another sign-in).
struct CallSession {
    QString endpointsBase;
    std::optional<QString> token;

    static CallSession current(); // the configured address and the session token now
    // The token a request may go with: none when there is none or it is empty.
    std::optional<QString> usableToken() const {
        if (token && token->isEmpty()) return std::nullopt;
        return token;
    }
};

// A client's request to an endpoint file: a GET on the configured server with `token` in the
// query, under `timeout`.
Call tokenCall(const QString& endpoint, const QString& token, std::chrono::milliseconds timeout);
// The same on the server of `session`, with its token (empty text without one).
Call tokenCall(const QString& endpoint, const CallSession& session, std::chrono::milliseconds timeout);

} // namespace kesoru::sync
