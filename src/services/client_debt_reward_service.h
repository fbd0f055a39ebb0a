#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace kesoru {

// The debt-and-reward endpoint "client_debt_reward.php": a client's debt payment and a reward on
// its purchases. POST, JSON body, the token in the query.
class ClientDebtRewardService {
public:
    // The reply object as it came, whatever its status; never throws. Without a token, nothing is
    // sent and {"success": false, "message": "Session invalide"} comes back; no reply, a time-out
    // or a body that is not a JSON object give "Connexion Internet requise pour cette action".
    static QCoro::Task<Json> call(Json body);
    // The same request with `token`, read as an action: the server operations need to tell a
    // refusal from a reply that never came.
    static QCoro::Task<ServiceResult> post(QString token, Json body);

    static std::chrono::milliseconds timeout();               // 20 s
    static void setTimeout(std::chrono::milliseconds timeout); // tests
    static void resetTimeout();
};

} // namespace kesoru
