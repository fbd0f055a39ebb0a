#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;

namespace kesoru {

// What every server client returns, never an exception: accepted (`success` true), refused (a
// reply object with any other `success`, or a refusal the client read from the status alone) or
// failed (no verdict could be read: no answer, the time limit, a body that is not a JSON object,
// or a check of ours before anything went). `message` and `data` are the reply's; `reply` keeps
// the whole reply object for the endpoints that put more beside `data` (lists, flags), null when
// none was read; `status` is the HTTP status, 0 when no answer came.
struct ServiceResult {
    enum class Kind { Accepted, Refused, Failed };

    bool success = false;
    QString message;
    Json data;
    Json reply;
    int status = 0;
    bool refusedByStatus = false; // a status that says no (403 …) without a reply object

    Kind kind() const;
    bool refused() const { return kind() == Kind::Refused; }
    bool failed() const { return kind() == Kind::Failed; }

    static ServiceResult failure(const QString& message);
    // The result as one map: the reply's keys, with `success`, `message` and `data` set.
    Json toMap() const;
};

// Who is signed in, as the server clients need it. The session facade installs the provider;
// without one the token and company are read from the preferences.
struct SessionInfo {
    std::optional<QString> token;
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    std::optional<int64_t> userId;
};
using SessionProvider = std::function<SessionInfo()>;
void setSessionProvider(SessionProvider provider); // empty restores the default
SessionInfo currentSession();

namespace http {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDefaultTimeout = 30s;

// Failure texts shown to the user as they stand.
QString networkErrorMessage(const QString& detail); // "Erreur réseau: " + detail
QString invalidReplyMessage();                      // "Réponse serveur invalide"
QString serverErrorMessage(int status);             // "Erreur serveur (N)"

// Ordered pairs: servers read fields in the order they are sent, and a key may repeat.
using QueryItems = QList<std::pair<QString, QString>>;
using FormFields = QList<std::pair<QString, QString>>;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Every byte but RFC 3986's unreserved ones is %XX of its UTF-8: a '+' stays a '+' on a PHP
// server, which reads a bare '+' as a space.
QByteArray percentEncode(const QString& value);
QByteArray encodeQuery(const QueryItems& items); // k=v&k2=v2, no leading '?'
QByteArray encodeForm(const FormFields& fields);

// The configured endpoints address (server base URL + "kesoru_api/endpoints/"), with its slash.
QString endpointsBaseUrl();
QUrl endpointUrl(const QString& endpointFile, const QueryItems& query = {});
QUrl withQuery(const QUrl& url, const QueryItems& query); // appends to any query already there

// A real written as the shortest text that reads back the same, whole numbers with ".0".
QString formatReal(double value);

// Text of a reply body: the charset the content type declares; without one (or an unknown
// one) UTF-8 when the bytes are valid UTF-8, Latin-1 otherwise.
QString decodeBody(const QByteArray& body, const QByteArray& contentType);

// Removes every URL query (and so any token=) from a text meant for a log or a message.
QString redactUrls(const QString& text);

enum class Method { Get, Post, Put, Delete };

struct RawBody {
    QByteArray bytes;
    QByteArray contentType;
};

struct FilePart {
    QString fieldName;
    QString filePath;   // read before anything is sent: a missing file fails without a request
    QString fileName;   // empty: the file's own name
    QByteArray contentType = "application/octet-stream";
};

struct Multipart {
    FormFields fields; // text parts, in order, before the files
    QList<FilePart> files;
};

using Body = std::variant<std::monostate, Json, FormFields, Multipart, RawBody>;

struct Request {
    Method method = Method::Get;
    QUrl url;
    Headers headers;                 // given headers win over the body's own Content-Type
    std::optional<QString> bearer;   // "Authorization: Bearer " + token, sent even when empty
    Body body;                       // Json: application/json; FormFields: urlencoded form
    std::chrono::milliseconds timeout = kDefaultTimeout; // the whole exchange, not inactivity
};

struct Response {
    int status = 0;            // HTTP status; 0 when no reply arrived
    Headers headers;           // as received
    QByteArray body;           // raw bytes
    QString text;              // body decoded by its declared charset
    std::optional<Json> json;  // the parsed body, none when it is not JSON
    QString error;             // why no reply arrived (never with a query); empty when one did
    bool timedOut = false;

    bool replied() const { return error.isEmpty(); }
    bool isJsonObject() const { return json && json->is_object(); }
    QByteArray header(const QByteArray& name) const; // case-insensitive, empty when absent
};

// Sends one request and waits for it; never throws, every failure lands in Response::error.
QCoro::Task<Response> send(Request request);
// Requests sent whose exchange has not ended (their coroutines still wait on the event loop).
int requestsInFlight();

QCoro::Task<Response> get(QUrl url, std::chrono::milliseconds timeout = kDefaultTimeout,
                          std::optional<QString> bearer = std::nullopt, Headers headers = {});
QCoro::Task<Response> postJson(QUrl url, Json body, std::chrono::milliseconds timeout = kDefaultTimeout,
                               std::optional<QString> bearer = std::nullopt, Headers headers = {});
QCoro::Task<Response> postForm(QUrl url, FormFields fields, std::chrono::milliseconds timeout = kDefaultTimeout,
                               std::optional<QString> bearer = std::nullopt, Headers headers = {});
QCoro::Task<Response> postMultipart(QUrl url, Multipart body, std::chrono::milliseconds timeout = 60s,
                                    std::optional<QString> bearer = std::nullopt, Headers headers = {});

// How a failure reads, as each client shows it: `noReply` goes before the transport error,
// `invalidReply` before "Réponse serveur invalide".
struct FailureWording {
    QString noReply;
    QString invalidReply;
};
FailureWording networkWording(); // "Erreur réseau: …" and the bare "Réponse serveur invalide"
FailureWording bareWording();    // the transport error as it stands

// The one reading of a reply, whatever its status: a JSON object is accepted on `success` true
// and refused otherwise; no reply or any other body fails, worded by `wording`.
ServiceResult readResult(int status, const QString& error, const std::optional<Json>& json,
                         const FailureWording& wording);
ServiceResult toServiceResult(const Response& response);
ServiceResult toServiceResult(const Response& response, const FailureWording& wording);

// The manager of the calling thread (the application's on its thread).
QNetworkAccessManager& networkManager();
// Drops kept-alive connections, so that a server can be stopped without waiting for them.
void clearConnectionCache();

} // namespace http
} // namespace kesoru
