/*
 * Probes the connection, then looks for a session token, and only then awaits the call. The flags
 * tell where it stopped: offline leaves both false, a missing token leaves only `online` true.
 */
#include "viewmodels/online_call.h"

#include "services/auth_service.h"
#include "services/connectivity_service.h"

namespace kesoru {

QCoro::Task<OnlineReply> callOnline(std::function<QCoro::Task<ServiceResult>(QString token)> call) {
    OnlineReply out;
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    out.online = co_await probing;
    if (!out.online) co_return out;
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return out;
    QCoro::Task<ServiceResult> asking = call(*token);
    out.reply = co_await asking;
    out.sent = true;
    co_return out;
}

} // namespace kesoru
