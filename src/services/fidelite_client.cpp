/*
 * Talks to one loyalty endpoint: the look-up, list and history are GETs, enrolment and point
 * adjustment are POSTs with a JSON body. Each request is built as a sync::Call with its token and
 * time limit, sent, awaited, and its reply boiled down to a small result. Methods that take a bare
 * token join it to the current session through withToken, except the list, which hands it straight
 * to tokenCall. The one shared mutable value is the atomic time limit, read as a call is built, so
 * a change reaches later calls and not those already sent.
 */
#include "services/fidelite_client.h"

#include "core/log.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {
namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{10000};
// A bare count of milliseconds; timeout() and setTimeout() turn it into a duration and back.
std::atomic<std::chrono::milliseconds::rep> timeoutMs{kDefaultTimeout.count()};

const QString kEndpoint = QStringLiteral("fidelite.php");

FideliteConsultation failure(QString error) {
    FideliteConsultation c;
    c.outcome = FideliteConsultation::Outcome::failed;
    c.error = std::move(error);
    return c;
}

// Tests go from transport to shape to status, and that order fixes the outcome: no reply or a body
// that is not an object is failed, while a readable object with status 500 or without success is
// refused. A reply with neither "regles" nor "client" is still accepted, with both optionals
// empty, so callers must test them.
FideliteConsultation readConsultation(const sync::Reply& reply) {
    if (!reply.replied()) return failure(reply.error);
    if (!reply.isObject()) return failure(http::invalidReplyMessage());
    // Both conditions count: status 403 with success true is refused, and so is status 200 with
    // success false.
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
        // The number is checked here so that an accepted account can be read without a further
        // type test. An account with "points_available": "120", a text, fails the whole
        // consultation, and rules already read are dropped because failure() starts from a fresh
        // result.
        const auto points = client->find("points_available");
        if (points == client->end() || !points->is_number())
            return failure(QStringLiteral("points_available n'est pas un nombre"));
        c.client = *client;
    }
    return c;
}

// The session of a caller that holds its token: on the configured server.
sync::CallSession withToken(QString token) {
    // The token is replaced on a local copy; everything else in the session stays as current()
    // gave it.
    sync::CallSession session = sync::CallSession::current();
    session.token = std::move(token);
    return session;
}

sync::Call postCall(const sync::CallSession& session, Json body) {
    // Starting from tokenCall keeps the token apart from the JSON body, which holds the action and
    // its values alone.
    sync::Call call = sync::tokenCall(kEndpoint, session, FideliteClient::timeout());
    call.method = http::Method::Post;
    call.body = std::move(body);
    return call;
}

// A client's transactions, none on any failure.
QCoro::Task<std::optional<Json>> readHistory(sync::Call call, int64_t clientServeurId) {
    call.addQuery(QStringLiteral("history"), QStringLiteral("1"));
    call.addQuery(QStringLiteral("client_id"), QString::number(clientServeurId));
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    // The status is not tested here: an object with success true is enough, unlike in
    // readConsultation.
    if (!reply.replied() || !reply.isObject() || !reply.success()) co_return std::nullopt;
    const Json* transactions = reply.field("transactions");
    // An empty array passes this test and comes back as a real, empty history, which is not the
    // same as none.
    if (!transactions || !transactions->is_array()) co_return std::nullopt;
    co_return *transactions;
}

} // namespace

std::chrono::milliseconds FideliteClient::timeout() { return std::chrono::milliseconds(timeoutMs.load()); }
// Multiplied before dividing, because the arithmetic is on whole numbers: 10000 * 3 / 2 gives
// 15000, whereas 3 / 2 taken first would be 1 and add nothing.
std::chrono::milliseconds FideliteClient::listTimeout() { return timeout() * 3 / 2; }
void FideliteClient::setTimeout(std::chrono::milliseconds t) { timeoutMs = t.count(); }
void FideliteClient::resetTimeout() { setTimeout(kDefaultTimeout); }

// Leaves the judgement of the reply to its caller; consulterClient and compteClient both build on
// it and apply different rules.
QCoro::Task<sync::Reply> FideliteClient::rechercherClient(sync::CallSession session, int64_t clientServeurId) {
    sync::Call call = sync::tokenCall(kEndpoint, session, timeout());
    call.addQuery(QStringLiteral("client_id"), QString::number(clientServeurId));
    auto exchange = sync::send(std::move(call));
    sync::Reply reply = co_await exchange;
    co_return reply;
}

QCoro::Task<FideliteConsultation> FideliteClient::consulterClient(QString token, int64_t clientServeurId) {
    auto lookup = rechercherClient(withToken(std::move(token)), clientServeurId);
    const sync::Reply reply = co_await lookup;
    FideliteConsultation result = readConsultation(reply);
    // A refusal is not logged: it goes back to the caller with its text in error.
    if (result.outcome == FideliteConsultation::Outcome::failed)
        log(QStringLiteral("❌ Erreur fidélité: ") + result.error);
    co_return result;
}

QCoro::Task<std::optional<Json>> FideliteClient::compteClient(QString token, int64_t clientServeurId) {
    auto lookup = rechercherClient(withToken(std::move(token)), clientServeurId);
    const sync::Reply reply = co_await lookup;
    // Looser than consulterClient: neither the status nor the type of "points_available" is
    // checked, so a caller must test that field before reading it as a number.
    if (!reply.replied() || !reply.isObject() || !reply.success()) co_return std::nullopt;
    const Json* client = reply.field("client");
    if (!client || !client->is_object()) co_return std::nullopt;
    co_return *client;
}

QCoro::Task<FideliteInscription> FideliteClient::inscrireClient(sync::CallSession session, int64_t clientServeurId) {
    Json body = Json::object();
    body["action"] = "enroll";
    body["client_id"] = clientServeurId;
    auto exchange = sync::send(postCall(session, std::move(body)));
    const sync::Reply reply = co_await exchange;
    FideliteInscription out;
    // Leaves out at its defaults, with answered false and status 0, so the caller can tell an
    // unknown result from a refusal.
    if (!reply.replied() || !reply.isObject()) {
        log(QStringLiteral("❌ Erreur inscription fidélité: ") + reply.failureText());
        co_return out;
    }
    // From here on the server has answered, though success may still be false; the status is
    // passed on without being judged.
    out.answered = true;
    out.status = reply.status;
    out.success = reply.success();
    if (const Json* m = reply.field("message"); m && m->is_string()) out.message = toQString(m->get<std::string>());
    // The number may come as text or as a JSON number. Text is taken as it is, so "0042" keeps its
    // zeros and gains no quotes; a number such as 1234 is written out by dump().
    if (const Json* card = reply.field("card_number"))
        out.cardNumber = card->is_string() ? toQString(card->get<std::string>()) : toQString(card->dump());
    co_return out;
}

QCoro::Task<FideliteListe> FideliteClient::liste(QString token) {
    sync::Call call = sync::tokenCall(kEndpoint, token, listTimeout());
    call.addQuery(QStringLiteral("list"), QStringLiteral("1"));
    auto exchange = sync::send(std::move(call));
    const sync::Reply reply = co_await exchange;
    FideliteListe out;
    // The outcome starts as failed, so an early return needs no assignment. The same holds below
    // when success is true but "clients" is missing or not an array.
    if (!reply.replied() || !reply.isObject()) co_return out;
    if (!reply.success()) {
        out.outcome = FideliteListe::Outcome::refused;
        out.message = reply.message();
        co_return out;
    }
    const Json* clients = reply.field("clients");
    if (!clients || !clients->is_array()) co_return out;
    out.outcome = FideliteListe::Outcome::accepted;
    out.clients = *clients;
    co_return out;
}

QCoro::Task<std::optional<Json>> FideliteClient::lireHistorique(sync::CallSession session, int64_t clientServeurId) {
    // Not a coroutine itself: it builds the call at once and returns the task of readHistory,
    // which owns the call from then on.
    return readHistory(sync::tokenCall(kEndpoint, session, timeout()), clientServeurId);
}

QCoro::Task<Json> FideliteClient::historique(QString token, int64_t clientServeurId) {
    auto reading = lireHistorique(withToken(std::move(token)), clientServeurId);
    std::optional<Json> transactions = co_await reading;
    // Folds a failed read into an empty array; a caller that must tell them apart uses
    // lireHistorique.
    co_return transactions ? std::move(*transactions) : Json::array();
}

QCoro::Task<sync::Reply> FideliteClient::envoyerAjustement(sync::CallSession session, int64_t clientServeurId, int64_t points,
                                                           QString description) {
    Json body = Json::object();
    body["action"] = "adjust_points";
    body["client_id"] = clientServeurId;
    // The points go out as given, with no sign or range check on this side.
    body["points"] = points;
    body["description"] = description.toStdString();
    auto exchange = sync::send(postCall(session, std::move(body)));
    sync::Reply reply = co_await exchange;
    co_return reply;
}

QCoro::Task<bool> FideliteClient::ajusterPoints(QString token, int64_t clientServeurId, int64_t points,
                                                QString description) {
    auto sending = envoyerAjustement(withToken(std::move(token)), clientServeurId, points, std::move(description));
    const sync::Reply reply = co_await sending;
    // False covers both a refusal and a missing reply, so it does not prove that the points were
    // left unchanged. A caller that needs the difference uses envoyerAjustement.
    co_return reply.replied() && reply.isObject() && reply.success();
}

} // namespace kesoru
