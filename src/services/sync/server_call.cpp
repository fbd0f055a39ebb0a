/*
 * Turns a Call into an HTTP request, sends it and wraps the answer in a Reply, which callers read
 * field by field or as a ServiceResult. Both ways of sending go through requestOf, which settles
 * the token, the address and the time limit, so they treat a call alike. What the call leaves out
 * is filled in at that moment from the session, the configured address and the standard limit. A
 * call made from a CallSession already carries its token and address and no longer depends on the
 * session at sending time. The limits are shared by all calls and sit behind a mutex.
 */
#include "services/sync/server_call.h"
#include "services/sync/call_session.h"
#include "core/reply_reading.h"
#include "core/http_bytes.h"
#include "services/sync/fetched_list.h"

#include "services/auth_service.h"

#include <atomic>
#include <mutex>

namespace kesoru::sync {

namespace {
// A static inside a function is made at its first use, so the limits can be read even while other
// statics are still being initialised.
std::mutex& timeoutMutex() {
    static std::mutex m;
    return m;
}
Timeouts& timeoutSlot() {
    static Timeouts t;
    return t;
}

QString sessionToken() {
    try {
        return currentSession().token.value_or(QString());
    } catch (...) {
        return {};
    }
}

QString endpointsBase() {
    // The session facade holds the address; without one installed, the configured one.
    return http::endpointsBaseUrl();
}
} // namespace

Timeouts timeouts() {
    std::lock_guard lock(timeoutMutex());
    return timeoutSlot();
}
void setTimeouts(Timeouts t) {
    std::lock_guard lock(timeoutMutex());
    timeoutSlot() = t;
}
void resetTimeouts() { setTimeouts(Timeouts{}); }

// The address is read first and kept even when the session cannot be read; the token then simply
// stays unset.
CallSession CallSession::current() {
    CallSession s;
    s.endpointsBase = http::endpointsBaseUrl();
    try {
        s.token = currentSession().token;
    } catch (...) {
    }
    return s;
}

Call tokenCall(const QString& endpoint, const QString& token, std::chrono::milliseconds timeout) {
    Call call;
    call.endpoint = endpoint;
    call.tokenValue = token;
    call.timeout = timeout;
    return call;
}

// An unset token becomes an empty text rather than a missing tokenValue, so requestOf keeps to the
// captured session and does not read the current one.
Call tokenCall(const QString& endpoint, const CallSession& session, std::chrono::milliseconds timeout) {
    Call call = tokenCall(endpoint, session.token.value_or(QString()), timeout);
    call.base = session.endpointsBase;
    return call;
}

void Call::addQuery(const QString& key, const QString& value) { query.append(std::make_pair(key, value)); }
void Call::addHeader(const QByteArray& name, const QByteArray& value) { headers.append(std::make_pair(name, value)); }

bool Reply::success() const { return isObject() && acceptedReply(*json); }

QString Reply::message() const { return isObject() ? replyMessage(*json) : QString(); }

// The pointer leads into this reply's own tree: it must not outlive the reply, nor be used once
// takeDataList has moved the list out.
const Json* Reply::field(std::string_view key) const {
    if (!isObject()) return nullptr;
    const auto it = json->find(key);
    if (it == json->end() || it->is_null()) return nullptr;
    return &*it;
}

Json Reply::data() const {
    const Json* d = field("data");
    return d ? *d : Json();
}

Json Reply::dataList() const {
    const Json* d = field("data");
    return d && d->is_array() ? *d : Json::array();
}

// Moving leaves a null behind, so a second call gives an empty list and field("data") then finds
// nothing.
Json Reply::takeDataList() {
    if (isObject())
        if (const auto it = json->find("data"); it != json->end() && it->is_array()) return std::move(*it);
    return Json::array();
}

// The first failing layer decides: a status 500 reads "HTTP 500" even when its body holds a
// message, and the message is used only for an object that came with status 200.
QString Reply::failureText() const {
    if (!replied()) return error;
    if (status != 200) return QStringLiteral("HTTP %1").arg(status);
    if (!isObject()) return http::redactUrls(text);
    return message();
}

QUrl endpointUrl(const QString& endpoint, const http::QueryItems& query) {
    return endpointUrl(endpointsBase(), endpoint, query);
}

// Trailing slashes are cut so that exactly one joins the parts: "base//" and "products.php" give
// "base/products.php".
QUrl endpointUrl(const QString& base, const QString& endpoint, const http::QueryItems& query) {
    QString root = base;
    while (root.endsWith(QLatin1Char('/'))) root.chop(1);
    return http::withQuery(QUrl(root + QLatin1Char('/') + endpoint), query);
}

QString loggableUrl(const QString& endpoint, const http::QueryItems& query) {
    http::QueryItems shown;
    for (const auto& item : query)
        if (item.first != QLatin1String("token")) shown.append(item);
    return endpointUrl(endpoint, shown).toString(QUrl::FullyEncoded);
}

namespace {
// The one way a call becomes a request: its token where the endpoint reads it, its limit.
http::Request requestOf(Call call) {
    // The session is read only for a call that carries its token.
    QString token;
    // An empty tokenValue still counts as given; only an absent one makes the session be read.
    if (call.token != TokenPlacement::None) token = call.tokenValue ? *call.tokenValue : sessionToken();
    http::QueryItems query;
    if (call.token == TokenPlacement::Query || call.token == TokenPlacement::Both)
        query.append({QStringLiteral("token"), token});
    query.append(call.query);

    http::Request request;
    request.method = call.method;
    request.url = call.base ? endpointUrl(*call.base, call.endpoint, query) : endpointUrl(call.endpoint, query);
    if (call.jsonContentType) request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    request.headers.append(call.headers);
    if (call.token == TokenPlacement::Bearer || call.token == TokenPlacement::Both) request.bearer = token;
    request.body = std::move(call.body);
    request.timeout = call.timeout.value_or(timeouts().standard);
    return request;
}
} // namespace

QCoro::Task<Reply> send(Call call) {
    auto exchange = http::send(requestOf(std::move(call)));
    http::Response response = co_await exchange;

    Reply reply;
    reply.status = response.status;
    reply.error = response.error;
    reply.timedOut = response.timedOut;
    reply.text = response.text;
    // One tree, the reply's: a list of tens of thousands of records is not held twice.
    reply.json = std::move(response.json);
    // A moved-from optional still counts as holding a value; emptied here, raw says plainly that
    // it has no tree.
    response.json.reset();
    reply.raw = std::move(response);
    co_return reply;
}

QCoro::Task<http::Response> sendForBytes(Call call) { return http::sendForBytes(requestOf(std::move(call))); }

ServiceResult toServiceResult(const Reply& reply) { return toServiceResult(reply, http::networkWording()); }

ServiceResult toServiceResult(const Reply& reply, const http::FailureWording& wording) {
    return http::readResult(reply.status, reply.error, reply.json, wording);
}

QCoro::Task<ServiceResult> sendForResult(Call call) { return sendForResult(std::move(call), http::networkWording()); }

QCoro::Task<ServiceResult> sendForResult(Call call, http::FailureWording wording) {
    // The task is made in its own statement: no temporary may span the suspension.
    auto exchange = send(std::move(call));
    const Reply reply = co_await exchange;
    co_return toServiceResult(reply, wording);
}

QString errorText(const std::exception& e) { return http::redactUrls(QString::fromUtf8(e.what())); }

} // namespace kesoru::sync
