#include "services/commandes_service.h"

#include "core/json.h"
#include "services/endpoint_action.h"

#include <atomic>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kDefaultTimeout{30000};
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kDefaultTimeout.count()};

} // namespace

std::chrono::milliseconds CommandesService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void CommandesService::setTimeout(std::chrono::milliseconds timeout) { gTimeoutMs = timeout.count(); }
void CommandesService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

QCoro::Task<CommandeServerOutcome> CommandesService::marquerLivree(QString token, QString syncId) {
    Json body{{"action", "update_statut"}, {"commande_id", syncId.toStdString()}, {"nouveau_statut", "livre"}};
    QCoro::Task<EndpointActionReply> sending =
        postEndpointAction(QStringLiteral("commandes.php"), std::move(token), std::move(body), timeout());
    const EndpointActionReply reply = co_await sending;
    CommandeServerOutcome outcome;
    switch (reply.kind) {
    case EndpointActionReply::Kind::Failed:
        outcome.message = QStringLiteral("Erreur : ") + reply.message;
        break;
    case EndpointActionReply::Kind::Accepted:
        outcome.kind = CommandeServerOutcome::Kind::Accepted;
        outcome.message = reply.message.isEmpty() ? QStringLiteral("Commande livrée") : reply.message;
        break;
    case EndpointActionReply::Kind::Refused:
        outcome.kind = CommandeServerOutcome::Kind::Refused;
        outcome.message = reply.message.isEmpty() ? QStringLiteral("Erreur") : reply.message;
        break;
    }
    co_return outcome;
}

} // namespace kesoru
