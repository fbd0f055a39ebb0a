#include "services/fidelite_client.h"

#include "core/log.h"
#include "services/sync/server_call.h"

#include <atomic>

namespace kesoru {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{10000};
std::atomic<std::chrono::milliseconds::rep> timeoutMs{kDefaultTimeout.count()};

const QString kEndpoint = QStringLiteral("fidelite.php");

FideliteConsultation failure(QString error) {
    FideliteConsultation c;
    c.outcome = FideliteConsultation::Outcome::failed;
    c.error = std::move(error);
    return c;
}

FideliteConsultation readConsultation(const sync::Reply& reply) {
    if (!reply.replied()) return failure(reply.error);
    if (!reply.isObject()) return failure(http::invalidReplyMessage());
    if (reply.status != 200 || !reply.success()) {
        FideliteConsultation c;
        c.outcome = FideliteConsultation::Outcome::refused;
        c.error = reply.failureText();
        return c;
    }
    FideliteConsultation c;
    c.outcome = FideliteConsultation::Outcome::accepted;
    if (const Json* regles = reply.field("regles")) {
        if (!regles->is_object()) return failure(QStringLiteral("regles n'est pas un objet"));
        c.regles = *regles;
    }
    if (const Json* client = reply.field("client")) {
        if (!client->is_object()) return failure(QStringLiteral("client n'est pas un objet"));
        const auto points = client->find("points_available");
        if (points == client->end() || !points->is_number())
            return failure(QStringLiteral("points_available n'est pas un nombre"));
        c.client = *client;
    }
    return c;
}

} // namespace

std::chrono::milliseconds FideliteClient::timeout() { return std::chrono::milliseconds(timeoutMs.load()); }
void FideliteClient::setTimeout(std::chrono::milliseconds t) { timeoutMs = t.count(); }
void FideliteClient::resetTimeout() { setTimeout(kDefaultTimeout); }

QCoro::Task<FideliteConsultation> FideliteClient::consulterClient(QString token, int64_t clientServeurId) {
    sync::Call call;
    call.endpoint = kEndpoint;
    call.tokenValue = token;
    call.addQuery(QStringLiteral("client_id"), QString::number(clientServeurId));
    call.timeout = timeout();
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    FideliteConsultation result = readConsultation(reply);
    if (result.outcome == FideliteConsultation::Outcome::failed)
        log(QStringLiteral("❌ Erreur fidélité: ") + result.error);
    co_return result;
}

QCoro::Task<bool> FideliteClient::inscrireClient(QString token, int64_t clientServeurId) {
    Json body = Json::object();
    body["action"] = "enroll";
    body["client_id"] = clientServeurId;
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = kEndpoint;
    call.tokenValue = token;
    call.body = std::move(body);
    call.timeout = timeout();
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    if (!reply.replied() || !reply.isObject()) {
        log(QStringLiteral("❌ Erreur inscription fidélité: ") + reply.failureText());
        co_return false;
    }
    co_return reply.success();
}

} // namespace kesoru
