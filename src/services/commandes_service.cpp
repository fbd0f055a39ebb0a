/*
 * Posts an order's delivered status to commandes.php and turns the outcome into text the orders
 * screen can show unchanged. The time-out is shared by the whole process and read when the request
 * is built, so changing it affects later calls only.
 */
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

QCoro::Task<ServiceResult> CommandesService::marquerLivree(sync::CallSession session, QString syncId) {
    Json body{{"action", "update_statut"}, {"commande_id", syncId.toStdString()}, {"nouveau_statut", "livre"}};
    // The task is named before it is awaited, so no temporary of the request expression has to
    // live across the suspension.
    QCoro::Task<ServiceResult> sending =
        postEndpointAction(QStringLiteral("commandes.php"), session, std::move(body), timeout());
    ServiceResult outcome = co_await sending;
    // A failure is prefixed even when its message is empty; the other two outcomes get a default
    // only when the server sent no text.
    switch (outcome.kind()) {
    case ServiceResult::Kind::Failed: outcome.message = QStringLiteral("Erreur : ") + outcome.message; break;
    case ServiceResult::Kind::Accepted:
        if (outcome.message.isEmpty()) outcome.message = QStringLiteral("Commande livrée");
        break;
    case ServiceResult::Kind::Refused:
        if (outcome.message.isEmpty()) outcome.message = QStringLiteral("Erreur");
        break;
    }
    co_return outcome;
}

} // namespace kesoru
