#include "services/commandes_service.h"

#include "core/http.h"
#include "core/json.h"

#include <atomic>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kDefaultTimeout{30000};
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kDefaultTimeout.count()};

QString replyText(const Json& reply, const char* key) {
    const auto it = reply.find(key);
    if (it == reply.end() || it->is_null()) return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}
} // namespace

std::chrono::milliseconds CommandesService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void CommandesService::setTimeout(std::chrono::milliseconds timeout) { gTimeoutMs = timeout.count(); }
void CommandesService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

QCoro::Task<CommandeServerOutcome> CommandesService::marquerLivree(QString token, QString syncId) {
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::endpointUrl(QStringLiteral("commandes.php"), {{QStringLiteral("token"), token}});
    request.headers = {{"Content-Type", "application/json"}};
    request.body = Json{{"action", "update_statut"}, {"commande_id", syncId.toStdString()}, {"nouveau_statut", "livre"}};
    request.timeout = timeout();
    QCoro::Task<http::Response> sending = http::send(std::move(request));
    const http::Response response = co_await sending;

    CommandeServerOutcome outcome;
    if (!response.replied()) {
        outcome.message = QStringLiteral("Erreur : ") + http::redactUrls(response.error);
        co_return outcome;
    }
    // The body is read whatever the status: a refusal comes with its reason.
    if (!response.isJsonObject()) {
        outcome.message = QStringLiteral("Erreur : ") + http::invalidReplyMessage();
        co_return outcome;
    }
    const Json& reply = *response.json;
    const auto success = reply.find("success");
    const bool accepted = success != reply.end() && success->is_boolean() && success->get<bool>();
    const QString message = replyText(reply, "message");
    outcome.kind = accepted ? CommandeServerOutcome::Kind::Accepted : CommandeServerOutcome::Kind::Refused;
    outcome.message = !message.isEmpty() ? message : (accepted ? QStringLiteral("Commande livrée") : QStringLiteral("Erreur"));
    co_return outcome;
}

} // namespace kesoru
