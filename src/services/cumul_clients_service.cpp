#include "services/cumul_clients_service.h"

#include "services/server_client.h"

namespace kesoru {

namespace {
const BearerEndpoint& endpoint() {
    static const BearerEndpoint e(QStringLiteral("cumul_clients.php"));
    return e;
}
} // namespace

http::FormFields CumulClientsService::payerForm(int64_t clientId, double pourcentage) {
    http::FormFields fields;
    fields.append({QStringLiteral("client_id"), QString::number(clientId)});
    fields.append({QStringLiteral("pourcentage"), http::formatReal(pourcentage)});
    return fields;
}

QCoro::Task<ServiceResult> CumulClientsService::list() { return endpoint().get(); }

QCoro::Task<ServiceResult> CumulClientsService::payer(int64_t clientId, double pourcentage) {
    return endpoint().postForm(payerForm(clientId, pourcentage));
}

} // namespace kesoru
