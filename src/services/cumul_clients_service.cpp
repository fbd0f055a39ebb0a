/*
 * Sends the two requests of cumul_clients.php with a bearer token: a bare one for the list and a
 * form post for a payment. Both return the task of sendForResult(), which reads the reply.
 */
#include "services/cumul_clients_service.h"

#include "services/server_client.h"

namespace kesoru {

namespace {
const QString kEndpoint = QStringLiteral("cumul_clients.php");
} // namespace

// The values go out as given, without a range check: client 7 at 12.5 gives "7" and "12.5".
http::FormFields CumulClientsService::payerForm(int64_t clientId, double pourcentage) {
    http::FormFields fields;
    fields.append({QStringLiteral("client_id"), QString::number(clientId)});
    fields.append({QStringLiteral("pourcentage"), http::formatReal(pourcentage)});
    return fields;
}

QCoro::Task<ServiceResult> CumulClientsService::list(sync::CallSession session) {
    return sync::sendForResult(bearerCall(kEndpoint, session));
}

QCoro::Task<ServiceResult> CumulClientsService::payer(int64_t clientId, double pourcentage, sync::CallSession session) {
    sync::Call call = bearerCall(kEndpoint, session, http::Method::Post);
    call.body = payerForm(clientId, pourcentage);
    return sync::sendForResult(std::move(call));
}

} // namespace kesoru
