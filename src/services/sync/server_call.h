#pragma once

#include "core/http.h"
#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <optional>

namespace kesoru::sync {

// Where the session token travels. The server reads it where each endpoint expects it: most in
// the query, a few only in the bearer header, a few in both.
enum class TokenPlacement { Query, Bearer, Both, None };

// The time limits of the engine's requests. Tests shorten them so that time-outs take milliseconds.
struct Timeouts {
    std::chrono::milliseconds standard{30000};  // every push and fetch not listed below
    std::chrono::milliseconds short_{15000};    // branch list, single-record refetch
    std::chrono::milliseconds voucherWrite{20000};
};
Timeouts timeouts();
void setTimeouts(Timeouts t);
void resetTimeouts();

// One request to an endpoint file of the server.
struct Call {
    http::Method method = http::Method::Get;
    QString endpoint;                   // "products.php"
    std::optional<QString> base;        // the endpoints address; none: the configured one
    http::QueryItems query;             // after "token" when the token goes in the query
    TokenPlacement token = TokenPlacement::Query;
    std::optional<QString> tokenValue;  // none: the session's token (empty text when none)
    http::Body body;                    // Json: a JSON write; FormFields: a form write
    bool jsonContentType = false;       // reads that announce "Content-Type: application/json"
    http::Headers headers;              // further headers, after Content-Type
    std::optional<std::chrono::milliseconds> timeout; // none: the standard limit

    // Plain calls for coroutine bodies, where braced temporaries are not safe with this compiler.
    void addQuery(const QString& key, const QString& value);
    void addHeader(const QByteArray& name, const QByteArray& value);
};

// What came back. Only status 200 is a reply a family reads; `error` is why nothing usable came
// (never carries a URL query, so never a token).
struct Reply {
    int status = 0;
    QString error;             // transport failure or time-out; empty when the server answered
    bool timedOut = false;
    QString text;              // the body decoded by its declared charset
    std::optional<Json> json;  // the body parsed, none when it is not JSON
    http::Response raw;

    bool replied() const { return error.isEmpty(); }
    bool ok() const { return replied() && status == 200; }
    bool isObject() const { return json && json->is_object(); }
    // Only the boolean true is an acceptance: "true" as text, 1 or a missing key are refusals.
    bool success() const;
    QString message() const;   // the reply's "message" as text, empty when none
    const Json* field(std::string_view key) const; // a top-level field, null when absent or null
    Json data() const;         // "data", null when absent
    // The reply's "data" as a list: absent or null counts as empty; anything else but a list too.
    Json dataList() const;
    // The same, moved out of the reply (a large list is not copied).
    Json takeDataList();
    // Why the call failed, for a log line: the transport error, "HTTP <status>", or the body text.
    QString failureText() const;
};

// The address of an endpoint file with its query (the configured endpoints address).
QUrl endpointUrl(const QString& endpoint, const http::QueryItems& query = {});
// The same below another endpoints address (sign-in and registration name the server typed in).
QUrl endpointUrl(const QString& base, const QString& endpoint, const http::QueryItems& query);
// The address as a log line may show it: the query without its token.
QString loggableUrl(const QString& endpoint, const http::QueryItems& query);

// Sends the call; never throws.
QCoro::Task<Reply> send(Call call);

// The one reading of a reply into a client's result, whatever its status (http::readResult):
// "Erreur réseau: …" when no reply came, "Réponse serveur invalide" when it is not a JSON object,
// unless the client words its failures otherwise.
ServiceResult toServiceResult(const Reply& reply);
ServiceResult toServiceResult(const Reply& reply, const http::FailureWording& wording);
// Sends the call and reads its reply so.
QCoro::Task<ServiceResult> sendForResult(Call call);
QCoro::Task<ServiceResult> sendForResult(Call call, http::FailureWording wording);

// An exception's text, safe for a log line.
QString errorText(const std::exception& e);

} // namespace kesoru::sync
