/*
 * Lists, saves, deletes and activates branches through one endpoint, using the session the caller
 * passes. Each operation first checks for a usable token and otherwise answers without sending.
 * The writes build a call with request() or jsonPost(), then share sendWrite() and readWrite(),
 * which read the reply whatever its status. The list has its own, stricter reading. The time limit
 * is a process-wide atomic, read when a call is built.
 */
#include "services/succursale_admin_service.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/sync/call_session.h"

#include <atomic>

namespace kesoru {

namespace {
using namespace std::chrono_literals;

const QString kEndpoint = QStringLiteral("succursales.php");
constexpr std::chrono::milliseconds kDefaultTimeout = 15s;
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kDefaultTimeout.count()};

std::chrono::milliseconds limit() { return std::chrono::milliseconds(gTimeoutMs.load()); }

// The fallback serves when lookup finds no message. One that is not text is shown as its JSON, so
// a number 12 reads "12".
QString replyMessage(const Json& reply, const QString& fallback) {
    const Json* m = lookup(reply, "message");
    if (!m) return fallback;
    return m->is_string() ? toQString(m->get<std::string>()) : toQString(m->dump());
}

// The call is built here, outside the coroutines: a braced list inside one is not safe.
sync::Call request(http::Method method, const sync::CallSession& session, const std::optional<QString>& id = std::nullopt) {
    sync::Call r = sync::tokenCall(kEndpoint, session, limit());
    r.method = method;
    // The id travels in the query, and the delete is what passes one; the posts carry theirs in
    // the body.
    if (id) r.addQuery(QStringLiteral("id"), *id);
    return r;
}

sync::Call jsonPost(const sync::CallSession& session, Json body) {
    sync::Call r = request(http::Method::Post, session);
    r.jsonContentType = true;
    r.body = std::move(body);
    return r;
}

// A write's reply, read whatever its status.
ServiceResult readWrite(const sync::Reply& response, const QString& what) {
    const QString network = QStringLiteral("Erreur réseau : ");
    // The same prefix is given for both kinds of failure, so the user reads one wording whether
    // the reply was missing or unreadable.
    ServiceResult r = sync::toServiceResult(response, http::FailureWording{network, network});
    if (r.failed()) {
        // A failure despite a reply means the body could not be read, so there is no transport
        // error to log.
        const QString why = response.replied() ? http::invalidReplyMessage() : response.error;
        // The session token is part of the request's query, so a URL quoted in the error text
        // would carry it into the log.
        log(QStringLiteral("❌ succursales.php (%1): %2").arg(what, http::redactUrls(why)));
        return r;
    }
    // Replaces the message set by toServiceResult: an accepted write without a message ends with
    // an empty one, a refused write with "Erreur".
    r.message = replyMessage(r.reply, r.success ? QString() : QStringLiteral("Erreur"));
    return r;
}

QCoro::Task<ServiceResult> sendWrite(sync::Call call, QString what) {
    auto exchange = sync::send(std::move(call));
    const sync::Reply response = co_await exchange;
    co_return readWrite(response, what);
}

ServiceResult noSession() { return ServiceResult::failure(SuccursaleAdminService::noSessionMessage()); }
} // namespace

QString SuccursaleAdminService::noSessionMessage() { return QStringLiteral("Session invalide, reconnectez-vous."); }
bool SuccursaleAdminService::hasToken() { return sync::CallSession::current().usableToken().has_value(); }

void SuccursaleAdminService::setTimeout(std::chrono::milliseconds timeout) { gTimeoutMs = timeout.count(); }
void SuccursaleAdminService::resetTimeout() { gTimeoutMs = kDefaultTimeout.count(); }

// The order of the tests decides the wording: a 500 with an HTML page gives the server error with
// its number, while a 200 with that same page gets the offline text, as does no reply at all.
QCoro::Task<ServiceResult> SuccursaleAdminService::list(sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    auto exchange = sync::send(sync::tokenCall(kEndpoint, session, limit()));
    const sync::Reply response = co_await exchange;
    const QString offline = QStringLiteral("Connexion internet requise pour gérer les succursales.");
    if (!response.replied()) {
        log(QStringLiteral("❌ succursales.php (list): ") + response.error);
        co_return ServiceResult::failure(offline);
    }
    if (response.status != 200) co_return ServiceResult::failure(http::serverErrorMessage(response.status));
    if (!response.isObject()) co_return ServiceResult::failure(offline);
    ServiceResult r;
    r.reply = *response.json;
    // The verdict comes from the reply object itself; status 200 alone does not make the list
    // accepted.
    r.success = acceptedReply(r.reply);
    if (!r.success) r.message = replyMessage(r.reply, QStringLiteral("Erreur inconnue"));
    co_return r;
}

// The id decides both the action and whether the key is present: id 7 gives "update" with "id":7,
// no id gives "add" and no id key.
Json SuccursaleAdminService::saveBody(const SuccursaleInput& input) {
    Json body = Json::object();
    body["action"] = input.id ? "update" : "add";
    if (input.id) body["id"] = *input.id;
    body["secteur_id"] = input.secteurId;
    body["nom"] = toStd(input.nom);
    body["code"] = toStd(input.code);
    body["adresse"] = toStd(input.adresse);
    body["telephone"] = toStd(input.telephone);
    body["email"] = toStd(input.email);
    body["responsable"] = toStd(input.responsable);
    body["status"] = toStd(input.status);
    return body;
}

QCoro::Task<ServiceResult> SuccursaleAdminService::save(SuccursaleInput input, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    // The second argument just names the operation in the log. saveBody takes the input by
    // reference and moves nothing out, so input.id can still be read here.
    auto sent = sendWrite(jsonPost(session, saveBody(input)), input.id ? QStringLiteral("update") : QStringLiteral("add"));
    co_return co_await sent;
}

QCoro::Task<ServiceResult> SuccursaleAdminService::remove(QString id, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    auto sent = sendWrite(request(http::Method::Delete, session, id), QStringLiteral("delete"));
    co_return co_await sent;
}

QCoro::Task<ServiceResult> SuccursaleAdminService::makeCurrent(int64_t succursaleId, sync::CallSession session) {
    if (!session.usableToken()) co_return noSession();
    // No action key here: the body holds the branch id alone, unlike a save.
    Json body = Json::object();
    body["succursale_id"] = succursaleId;
    auto sent = sendWrite(jsonPost(session, std::move(body)), QStringLiteral("activate"));
    co_return co_await sent;
}

} // namespace kesoru
