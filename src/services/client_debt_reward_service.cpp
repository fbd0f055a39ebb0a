/*
 * Posts client debt and reward actions to a single server endpoint, both ways under the same
 * adjustable time limit. call() takes the token from the session and returns the server's JSON,
 * while post() is given a token and leaves the exchange to postEndpointAction().
 */
#include "services/client_debt_reward_service.h"

#include "services/auth_service.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kDefaultTimeout{20000};
// Held as an atomic count of milliseconds, so it can be changed while another thread reads it.
std::atomic<std::chrono::milliseconds::rep> timeoutMs{kDefaultTimeout.count()};

Json failure(const char* message) { return Json{{"success", false}, {"message", message}}; }
} // namespace

std::chrono::milliseconds ClientDebtRewardService::timeout() { return std::chrono::milliseconds(timeoutMs.load()); }
void ClientDebtRewardService::setTimeout(std::chrono::milliseconds t) { timeoutMs = t.count(); }
void ClientDebtRewardService::resetTimeout() { setTimeout(kDefaultTimeout); }

QCoro::Task<Json> ClientDebtRewardService::call(Json body) {
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return failure("Session invalide");
    sync::Call request = sync::tokenCall(QStringLiteral("client_debt_reward.php"), *token, timeout());
    request.method = http::Method::Post;
    request.body = std::move(body);
    auto exchange = sync::send(std::move(request));
    const sync::Reply reply = co_await exchange;
    // A missing reply and one that is not a JSON object get the same message; an object is passed
    // on unchanged, even one reporting a refusal.
    if (!reply.replied() || !reply.isObject()) co_return failure("Connexion Internet requise pour cette action");
    co_return *reply.json;
}

QCoro::Task<ServiceResult> ClientDebtRewardService::post(QString token, Json body) {
    return postEndpointAction(QStringLiteral("client_debt_reward.php"), std::move(token), std::move(body), timeout());
}

} // namespace kesoru
