#pragma once

#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

namespace kesoru {

// A server call a screen makes only online (a read, or a request the server refuses by state
// when repeated), run outside the screen so that its answer reaches the screen through `run`.
struct OnlineReply {
    bool online = false; // the connectivity probe passed
    bool sent = false;   // online and a session token was there: `reply` is the server's
    ServiceResult reply;
};

// The probe, then `call` with the session token.
QCoro::Task<OnlineReply> callOnline(std::function<QCoro::Task<ServiceResult>(QString token)> call);

} // namespace kesoru
