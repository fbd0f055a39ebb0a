/*
 * Sends the application's HTTP requests and turns the answers into results a caller can show. A
 * Request given to send(), directly or through helpers such as postJson, goes to sendHop, which
 * encodes the body, waits for the reply under a timer, follows a write's redirects by calling
 * itself, then decodes and parses what came back into a Response. Failures met on the way travel
 * as text in Response::error, and toServiceResult turns either outcome into a ServiceResult. The
 * session provider is shared by the whole process behind a mutex, while each network manager
 * belongs to one thread.
 */
#include "core/http.h"
#include "core/http_bytes.h"

#include "core/app_config.h"
#include "core/preferences.h"
#include "core/random.h"
#include "core/reply_reading.h"
#include "core/worker_run.h"

#include <QCoro/QCoroNetworkReply>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace kesoru {

// ---- ServiceResult ----------------------------------------------------------------------

ServiceResult ServiceResult::failure(const QString& message) {
    ServiceResult r;
    r.success = false;
    r.message = message;
    return r;
}

// Refused means the server answered and said no, Failed that no usable answer came. readResult
// fills `reply` only once the body has proved to be a JSON object, so an object that acceptedReply
// turns down counts as Refused; refusedByStatus gives the same kind without such an object.
ServiceResult::Kind ServiceResult::kind() const {
    if (success) return Kind::Accepted;
    return reply.is_object() || refusedByStatus ? Kind::Refused : Kind::Failed;
}

// Starts from the server's own object so that its extra keys survive, then overwrites the three
// common ones. A reply that is not an object is replaced by an empty one, since string keys cannot
// be set on an array or a scalar.
Json ServiceResult::toMap() const {
    Json map = reply.is_object() ? reply : Json::object();
    map["success"] = success;
    map["message"] = message.toStdString();
    map["data"] = data;
    return map;
}

// ---- session ----------------------------------------------------------------------------

namespace {
// A local static is built on first use, so a provider may be installed from another file's static
// initialiser whatever the order of initialisation.
std::mutex& sessionMutex() {
    static std::mutex m;
    return m;
}
SessionProvider& sessionProvider() {
    static SessionProvider p;
    return p;
}

SessionInfo sessionFromPreferences() {
    SessionInfo info;
    auto& prefs = Preferences::instance();
    // An empty stored token is treated like a missing one: info.token keeps its default.
    if (auto token = prefs.getString(QStringLiteral("token")); token && !token->isEmpty()) info.token = *token;
    info.companyId = prefs.getInt(QStringLiteral("company_id"));
    info.userId = prefs.getInt(QStringLiteral("user_id"));
    return info;
}
} // namespace

void setSessionProvider(SessionProvider provider) {
    std::lock_guard lock(sessionMutex());
    sessionProvider() = std::move(provider);
}

// The provider is copied under the lock and called after it is released. The mutex is not
// recursive, so a provider that itself called currentSession() or setSessionProvider() would
// otherwise block for ever.
SessionInfo currentSession() {
    SessionProvider provider;
    {
        std::lock_guard lock(sessionMutex());
        provider = sessionProvider();
    }
    return provider ? provider() : sessionFromPreferences();
}

namespace http {

// ---- texts ------------------------------------------------------------------------------

QString networkErrorMessage(const QString& detail) { return QStringLiteral("Erreur réseau: ") + detail; }
QString invalidReplyMessage() { return QStringLiteral("Réponse serveur invalide"); }
QString serverErrorMessage(int status) { return QStringLiteral("Erreur serveur (%1)").arg(status); }

QString redactUrls(const QString& text) {
    static const QRegularExpression urlQuery(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.\-]*://[^\s?#]*)\?[^\s#]*)"));
    static const QRegularExpression looseToken(QStringLiteral(R"([?&]?\btoken=[^\s&]*)"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(urlQuery, QStringLiteral("\\1"));
    out.replace(looseToken, QString());
    return out;
}

// ---- encoding ---------------------------------------------------------------------------

QByteArray percentEncode(const QString& value) { return QUrl::toPercentEncoding(value); }

namespace {
// Serves queries and form bodies alike, in list order and with duplicate keys kept. A space
// becomes %20, not a plus sign: {"q", "a b&c"} gives "q=a%20b%26c".
QByteArray encodePairs(const QList<std::pair<QString, QString>>& items) {
    QByteArray out;
    for (const auto& [key, value] : items) {
        // Testing the output is enough to spot the first pair, because a pair with empty key and
        // value still writes its "=".
        if (!out.isEmpty()) out += '&';
        out += percentEncode(key);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}
} // namespace

QByteArray encodeQuery(const QueryItems& items) { return encodePairs(items); }
QByteArray encodeForm(const FormFields& fields) { return encodePairs(fields); }

QString endpointsBaseUrl() { return AppConfig::endpointsBaseUrl(); }

// Appends to a query already in the URL instead of replacing it: "?a=1" with {"b", "x y"} gives
// "?a=1&b=x%20y". An empty list returns the URL as it is, with no bare question mark added.
QUrl withQuery(const QUrl& url, const QueryItems& query) {
    if (query.isEmpty()) return url;
    QUrl out = url;
    QByteArray encoded = url.query(QUrl::FullyEncoded).toLatin1();
    if (!encoded.isEmpty()) encoded += '&';
    encoded += encodeQuery(query);
    // Strict: the text is already encoded and must reach the wire as it stands.
    out.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return out;
}

QUrl endpointUrl(const QString& endpointFile, const QueryItems& query) {
    // The two parts are joined as plain text, so the slash between them has to come from one of
    // them.
    return withQuery(QUrl(endpointsBaseUrl() + endpointFile), query);
}

QString formatReal(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is settled here because the code below would take it for a magnitude under 1e-6 and
    // write "0e+0". signbit is needed since -0.0 compares equal to 0.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // The shortest digits that read back the same, laid out as the server's other clients write
    // reals: plain decimals from 1e-6 up to 1e21, an exponent outside ("1e-7", "1e+21").
    char buf[64];
    // Without a precision to_chars gives the shortest form that reads back equal, whatever the
    // locale. It writes no terminating null, hence the string built up to res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    const bool negative = sci[0] == '-';
    // From here on the number is a run of digits with the point implied after the first, times ten
    // to the exponent: 1234.5 arrives as "1.2345e+03" and becomes "12345" with exponent 3.
    std::string digits = sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string out = negative ? "-" : "";
    const double magnitude = std::abs(value);
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        // The exponent is written anew because to_chars pads it to two digits: "1.5e-07" has to
        // come out as "1.5e-7".
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        // 0.00025 has digits "25" and exponent -4, so three zeros go between the point and the
        // digits.
        out += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
        // All digits lie left of the point: 1500 has digits "15" and exponent 3, gets two zeros
        // and ends in ".0", which keeps it recognisable as a real.
        out += digits + std::string(size_t(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
        // The point falls inside the digits, after exponent + 1 of them: "12345" with exponent 3
        // gives "1234.5".
        out += digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
    }
    return QString::fromLatin1(out.data(), int(out.size()));
}

namespace {
// decodeBody, and whether its text is the body's bytes read as UTF-8 (no declared charset or a
// UTF-8 one, no malformed sequence, no byte order mark dropped): the bytes then parse as the text.
// The charset a Content-Type declares, lower case; empty when none.
QByteArray declaredCharset(const QByteArray& contentType) {
    // The value may be quoted and ends at a quote, a semicolon or a space, so `text/html;
    // charset="UTF-8"` yields "utf-8".
    static const QRegularExpression charsetRe(QStringLiteral(R"(charset\s*=\s*"?([^";\s]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto match = charsetRe.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

// A declared charset comes first, then strict UTF-8, then Latin-1, which cannot fail because each
// byte maps to one character. A charset name Qt does not know falls through to the guesses.
// sameBytes starts false and is raised only on the UTF-8 paths, so the Latin-1 returns leave it
// false.
QString decodeBodyText(const QByteArray& body, const QByteArray& contentType, bool& sameBytes) {
    sameBytes = false;
    if (const QByteArray name = declaredCharset(contentType); !name.isEmpty()) {
        if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "us-ascii")
            return QString::fromLatin1(body);
        QStringDecoder declared(name.constData());
        if (declared.isValid()) {
            QString text = declared.decode(body);
            sameBytes = (name == "utf-8" || name == "utf8") && !declared.hasError() && !body.startsWith("\xEF\xBB\xBF");
            return text;
        }
    }
    // Stateless makes a sequence cut off at the end of the body count as an error. A body ending
    // in the lone byte E9 therefore falls back to Latin-1 and reads as "é".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) {
        sameBytes = !body.startsWith("\xEF\xBB\xBF");
        return text;
    }
    return QString::fromLatin1(body);
}
} // namespace

QString decodeBody(const QByteArray& body, const QByteArray& contentType) {
    bool sameBytes = false;
    return decodeBodyText(body, contentType, sameBytes);
}

// A cheaper test than the one in decodeBodyText: it looks at the header and the byte order mark
// but does not search the body for malformed UTF-8, so true means "may" and no more.
bool bytesMayBeText(const Response& response) {
    const QByteArray name = declaredCharset(response.header("Content-Type"));
    return (name.isEmpty() || name == "utf-8" || name == "utf8") && !response.body.startsWith("\xEF\xBB\xBF");
}

// ---- transport --------------------------------------------------------------------------

QNetworkAccessManager& networkManager() {
    // A QNetworkAccessManager may be used only from the thread it lives in, so the application's
    // thread shares one and every other thread gets its own, destroyed when that thread ends. The
    // returned reference must not be handed to another thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Owned by the application so it goes before the event machinery does.
        static QPointer<QNetworkAccessManager> appManager;
        // The QPointer turns null when the application deletes its manager, so a later application
        // object gets a fresh one instead of a dangling pointer.
        if (!appManager) appManager = new QNetworkAccessManager(app);
        return *appManager;
    }
    thread_local std::unique_ptr<QNetworkAccessManager> threadManager;
    if (!threadManager) threadManager = std::make_unique<QNetworkAccessManager>();
    return *threadManager;
}

// Reaches only the manager of the calling thread; connections held by other threads stay open.
void clearConnectionCache() { networkManager().clearConnectionCache(); }

// Returns the first match, names being compared without case as HTTP requires. A missing header
// and an empty one both come back empty.
QByteArray Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

namespace {

// A request body that can be read once only. Qt re-sends a request by itself when its
// connection closes before the reply, and rewinds the body to do so: a payment or a create the
// server already applied would be applied twice. A body that refuses to rewind turns that re-send
// into a failure of this attempt, which the caller handles like any lost reply.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes, QObject* parent = nullptr) : QIODevice(parent), _bytes(std::move(bytes)) {
        // Opened at once, because Qt expects an upload device that is already readable.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    // _read counts the bytes handed to QIODevice, which may still hold some in its own read
    // buffer. Those are added here and checked in atEnd(), or the end of the body would be
    // announced too early.
    qint64 bytesAvailable() const override { return (_bytes.size() - _read) + QIODevice::bytesAvailable(); }
    qint64 size() const override { return _bytes.size(); }
    bool atEnd() const override { return _read >= _bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>(maxSize, _bytes.size() - _read);
        // -1 tells the reader that the data has ended; 0 would mean only that nothing is there for
        // the moment. An empty body answers -1 on the first read.
        if (n <= 0) return -1;
        std::memcpy(data, _bytes.constData() + _read, size_t(n));
        _read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _read = 0;
};

// A multipart form written out by hand, so that it too goes out through a body read once.
QByteArray multipartBytes(const Multipart& mp, const QByteArray& boundary, QString* error) {
    // Builds the whole form in memory, fields first and then files. `error` must not be null; when
    // a file cannot be opened it is set and the bytes come back empty, so the caller has to test
    // the error and not the size.
    QByteArray out;
    const auto quoted = [](const QString& text) {
        QByteArray b = text.toUtf8();
        // Backslashes go first: done second, this would also double the ones just added in front
        // of the quotes.
        b.replace('\\', "\\\\");
        b.replace('"', "\\\"");
        return b;
    };
    for (const auto& [name, value] : mp.fields) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quoted(name) + "\"\r\n\r\n";
        out += value.toUtf8() + "\r\n";
    }
    for (const FilePart& file : mp.files) {
        QFile f(file.filePath);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("fichier illisible (%1): %2").arg(QFileInfo(file.filePath).fileName(), f.errorString());
            return {};
        }
        const QString fileName = file.fileName.isEmpty() ? QFileInfo(file.filePath).fileName() : file.fileName;
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + quoted(file.fieldName) + "\"; filename=\"" + quoted(fileName) +
               "\"\r\n";
        out += "Content-Type: " + file.contentType + "\r\n\r\n";
        out += f.readAll() + "\r\n";
    }
    // The two trailing dashes mark the end of the form; without them a server would go on waiting
    // for another part.
    out += "--" + boundary + "--\r\n";
    return out;
}

// The coroutine can resume from within the reply's own finished signal, where deleting the reply
// directly would pull it from under Qt. deleteLater() waits until control is back in the event
// loop.
struct DeleteLater {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};

bool hasHeader(const Headers& headers, const QByteArray& name) {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// Whole seconds are written without decimals, others with three significant digits: 30000 ms gives
// "30", 1500 ms "1.5" and 12345 ms "12.3".
QString seconds(std::chrono::milliseconds d) {
    const double s = double(d.count()) / 1000.0;
    return s == std::floor(s) ? QString::number(qint64(s)) : QString::number(s, 'g', 3);
}

QString hostOf(const QUrl& url) {
    // QUrl::port() is -1 when the address names no port, so a default port is not shown.
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

// Our own words for the usual failures; anything else is Qt's text with every URL query cut
// (Qt embeds the whole address, token included).
QString describeFailure(const QNetworkReply& reply, const QUrl& url) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connexion refusée (%1)").arg(hostOf(url));
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError: // the connection closed and the body may not go again
        return QStringLiteral("connexion fermée par le serveur (%1)").arg(hostOf(url));
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("serveur introuvable (%1)").arg(url.host());
    case QNetworkReply::TimeoutError:
        return QStringLiteral("délai de connexion dépassé (%1)").arg(hostOf(url));
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("requête annulée");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("échec de la connexion sécurisée (%1)").arg(hostOf(url));
    case QNetworkReply::InsecureRedirectError: // the server named is the one that redirected
        return QStringLiteral("redirection vers un autre serveur refusée (%1)").arg(hostOf(url));
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("trop de redirections (%1)").arg(hostOf(url));
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("réseau indisponible");
    default: break;
    }
    QString text = reply.errorString();
    const QString bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
    // Qt's text may hold the address in any of these spellings, so each is replaced by the bare
    // one. redactUrls then handles other addresses in the text, such as a redirect's target.
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toString(QUrl::FullyDecoded),
                                url.toDisplayString()})
        if (!form.isEmpty()) text.replace(form, bare);
    return redactUrls(text);
}

bool isTransportError(QNetworkReply::NetworkError e) {
    // Below 200: connection and proxy failures. From 200 on Qt maps HTTP statuses, which are
    // replies like any other here.
    return e != QNetworkReply::NoError && int(e) < 200;
}

QByteArray verbOf(Method m) {
    switch (m) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Delete: return "DELETE";
    }
    return "GET";
}

} // namespace

namespace {
// `parse`: the body decoded and parsed; else left as its bytes.
QCoro::Task<Response> sendHop(Request request, int hops, bool parse);

// Carries both results of readBody back from the worker in one value.
struct ReadBody {
    QString text;
    std::optional<Json> json;
};

// The text of a body and its tree, none when it is no JSON (the bytes stay as they came).
void readBody(const QByteArray& body, const QByteArray& contentType, QString& text, std::optional<Json>& json) {
    // Parsing runs with exceptions off, so bad JSON yields a discarded value and `json` stays
    // unset while `text` is still filled. A body of "null" is valid JSON: `json` then holds a null
    // value, which is not the same as no tree.
    bool sameBytes = false;
    text = decodeBodyText(body, contentType, sameBytes);
    // A large list is parsed from the bytes as they came, not from a third copy of the body.
    Json parsed = sameBytes ? Json::parse(body.cbegin(), body.cend(), nullptr, false)
                            : Json::parse(text.toStdString(), nullptr, false);
    if (!parsed.is_discarded()) json = std::move(parsed);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
                                                                  b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

QCoro::Task<Response> send(Request request) { return sendHop(std::move(request), 0, true); }
QCoro::Task<Response> sendForBytes(Request request) { return sendHop(std::move(request), 0, false); }

namespace {
// Atomic because requests may run on several threads at once.
std::atomic<int> inFlight{0};

// Counts by lifetime, so every way out of sendHop, exceptions included, takes the request off
// again. A copy would subtract twice, hence the deleted copies.
struct InFlight {
    InFlight() { ++inFlight; }
    ~InFlight() { --inFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};
} // namespace

int requestsInFlight() { return inFlight.load(); }

namespace {
QCoro::Task<Response> sendHop(Request request, int hops, bool parse) {
    // Lives as long as the coroutine, so a write whose redirect is followed counts once for each
    // hop still waiting.
    const InFlight counted;
    Response out;
    try {
        QNetworkRequest req(request.url);
        // The whole-exchange timer below is the limit. Qt's default follows a redirect to any
        // host, re-sending the bearer header, the query token and a posted body there: only the
        // same origin is followed, anything else ends the request as a failure.
        const bool write = !(request.method == Method::Get && std::holds_alternative<std::monostate>(request.body));
        // A write's body is read once (see OneShotBody), so its redirects are followed here.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         write ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::SameOriginRedirectPolicy);
        for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
        // Set after the caller's headers because setRawHeader replaces: the bearer wins over an
        // Authorization header given in the list.
        if (request.bearer) req.setRawHeader("Authorization", "Bearer " + request.bearer->toUtf8());

        QByteArray payload;
        QByteArray contentType;
        if (const Json* json = std::get_if<Json>(&request.body)) {
            payload = QByteArray::fromStdString(json->dump());
            contentType = "application/json";
        } else if (const FormFields* form = std::get_if<FormFields>(&request.body)) {
            payload = encodeForm(*form);
            contentType = "application/x-www-form-urlencoded; charset=utf-8";
        } else if (const RawBody* raw = std::get_if<RawBody>(&request.body)) {
            payload = raw->bytes;
            contentType = raw->contentType;
        } else if (const Multipart* mp = std::get_if<Multipart>(&request.body)) {
            // Random because the form's contents are not searched for the boundary: a fixed one
            // could turn up inside an uploaded file and cut that part short.
            const QByteArray boundary = "----KesoruBoundary" + QByteArray::number(quint64(Random::nextU64()), 16);
            QString error;
            payload = multipartBytes(*mp, boundary, &error);
            if (!error.isEmpty()) {
                out.error = error;
                co_return out;
            }
            contentType = "multipart/form-data; boundary=" + boundary;
        }
        // A Content-Type given by the caller wins. With a Multipart body the caller must leave it
        // out, since only the value built here names the boundary.
        if (!contentType.isEmpty() && !hasHeader(request.headers, "Content-Type"))
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

        QNetworkAccessManager& manager = networkManager();
        QNetworkReply* raw = nullptr;
        // The test below is the exact opposite of `write`, so redirects are handled by hand just
        // when the body is a OneShotBody. The two conditions have to change together.
        const bool hasBody = !std::holds_alternative<std::monostate>(request.body);
        if (request.method == Method::Get && !hasBody) {
            // A read may go out again: the transport's own retry is harmless there.
            raw = manager.get(req);
        } else {
            // Everything else goes out once per attempt, through a body that cannot be rewound.
            req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            // With buffering off Qt needs the length stated, as a sequential body offers none it
            // can rely on. With buffering on Qt would copy the body into a buffer of its own that
            // can be rewound, and OneShotBody would protect nothing.
            req.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());
            // Has no parent until the reply exists, then belongs to it: Qt reads from the body
            // during the upload, so the two must live equally long.
            auto* body = new OneShotBody(payload);
            const QByteArray verb = verbOf(request.method);
            if (request.method == Method::Post) raw = manager.post(req, body);
            else if (request.method == Method::Put) raw = manager.put(req, body);
            else raw = manager.sendCustomRequest(req, verb, body);
            body->setParent(raw);
        }
        std::unique_ptr<QNetworkReply, DeleteLater> reply(raw);

        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
            // Set before abort(), which emits finished and may resume the coroutine on the spot;
            // the test after the wait has to find the flag already up.
            timedOut = true;
            raw->abort();
        });
        // Covers the exchange from connecting to the last byte. For a read that includes the
        // redirects Qt follows; for a write each hop starts a timer of its own.
        timer.start(request.timeout);
        if (!reply->isFinished()) co_await reply.get();
        timer.stop();

        // Comes before the error checks, because abort() leaves OperationCanceledError and
        // describeFailure would report a cancelled request instead of a timeout.
        if (timedOut) {
            out.timedOut = true;
            out.error = QStringLiteral("délai de %1 s dépassé (%2)").arg(seconds(request.timeout), hostOf(request.url));
            co_return out;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A status alone proves nothing: a refused redirect or a connection lost midway through
        // the body has one too, and counts as a failure. Conversely ContentReSendError is 205,
        // which isTransportError lets through, so there the missing status is what catches it.
        if (!status.isValid() || status.toInt() <= 0 || isTransportError(reply->error())) {
            out.error = describeFailure(*reply, request.url);
            if (out.error.isEmpty()) out.error = QStringLiteral("aucune réponse du serveur");
            co_return out;
        }
        out.status = status.toInt();
        const QByteArray location = reply->rawHeader("Location");
        if (write && !location.isEmpty() && (out.status == 301 || out.status == 302 || out.status == 303 ||
                                             out.status == 307 || out.status == 308)) {
            const QUrl target = request.url.resolved(QUrl::fromEncoded(location));
            if (!sameOrigin(target, request.url)) {
                // Clears the status already stored, so that a refused redirect looks like any
                // other request without a usable reply.
                out = Response{};
                out.error = QStringLiteral("redirection vers un autre serveur refusée (%1)").arg(hostOf(request.url));
                co_return out;
            }
            // `hops` is the number of redirects already followed: five are, the sixth ends the
            // request.
            if (hops >= 5) {
                out = Response{};
                out.error = QStringLiteral("trop de redirections (%1)").arg(hostOf(request.url));
                co_return out;
            }
            // The copy keeps the headers and the bearer, which is acceptable only because the
            // origin was checked above.
            Request next = request;
            next.url = target;
            // 307 and 308 repeat method and body, which the next hop encodes anew into its own
            // OneShotBody. After the others the next hop is a plain read, and Qt follows any
            // further redirects itself.
            if (out.status != 307 && out.status != 308) {
                // As browsers do: the other redirects turn the write into a read.
                next.method = Method::Get;
                next.body = std::monostate{};
            }
            reply.reset();
            auto followed = sendHop(std::move(next), hops + 1, parse);
            co_return co_await followed;
        }
        for (const auto& [name, value] : reply->rawHeaderPairs()) out.headers.append({name, value});
        out.body = reply->readAll();
        if (parse) {
            // Copied out before the reply is released, since both branches below still need it.
            const QByteArray contentType = reply->rawHeader("Content-Type");
            reply.reset();
            if (out.body.size() < kReadOnWorkerFrom) {
                readBody(out.body, contentType, out.text, out.json);
            } else {
                // The coroutine resumes here with the text and the tree; the bytes are shared.
                WorkerRun<ReadBody> reading([body = out.body, contentType] {
                    ReadBody read;
                    readBody(body, contentType, read.text, read.json);
                    return read;
                });
                ReadBody read = co_await std::move(reading);
                out.text = std::move(read.text);
                out.json = std::move(read.json);
            }
        }
    } catch (const std::exception& e) {
        // Drops whatever was filled in before the throw, so an error never comes with a stale
        // status or body. One source is Json::dump, which throws on strings that are not valid
        // UTF-8.
        out = Response{};
        out.error = redactUrls(QString::fromUtf8(e.what()));
    } catch (...) {
        out = Response{};
        out.error = QStringLiteral("erreur inattendue");
    }
    co_return out;
}
} // namespace

// Plain functions, not coroutines: temporaries inside a co_await expression are not safe with
// this compiler, so the request is built here and handed to send() whole.
QCoro::Task<Response> get(QUrl url, std::chrono::milliseconds timeout, std::optional<QString> bearer, Headers headers) {
    // The arguments are taken by value and moved into the Request, which sendHop keeps in its own
    // frame; nothing refers back to the caller while the request is under way.
    Request r;
    r.method = Method::Get;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.bearer = std::move(bearer);
    r.timeout = timeout;
    return send(std::move(r));
}

QCoro::Task<Response> postJson(QUrl url, Json body, std::chrono::milliseconds timeout, std::optional<QString> bearer,
                               Headers headers) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.bearer = std::move(bearer);
    // The type stored in `body` selects the encoding and the default Content-Type in sendHop, so
    // none is set here.
    r.body = std::move(body);
    r.timeout = timeout;
    return send(std::move(r));
}

QCoro::Task<Response> postForm(QUrl url, FormFields fields, std::chrono::milliseconds timeout,
                               std::optional<QString> bearer, Headers headers) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.bearer = std::move(bearer);
    r.body = std::move(fields);
    r.timeout = timeout;
    return send(std::move(r));
}

QCoro::Task<Response> postMultipart(QUrl url, Multipart body, std::chrono::milliseconds timeout,
                                    std::optional<QString> bearer, Headers headers) {
    Request r;
    r.method = Method::Post;
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.bearer = std::move(bearer);
    // Only paths travel in the Request; sendHop reads the files, and one that cannot be opened
    // comes back as Response::error with nothing sent.
    r.body = std::move(body);
    r.timeout = timeout;
    return send(std::move(r));
}

// An empty detail leaves just the "Erreur réseau: " prefix, to which readResult appends the cause.
FailureWording networkWording() { return {networkErrorMessage(QString()), QString()}; }
FailureWording bareWording() { return {}; }

// Tries the cases in order: a transport error, then a body that is no JSON object, then the
// server's own verdict. The status is recorded but decides nothing, so a 500 carrying a JSON
// object is read just like a 200.
ServiceResult readResult(int status, const QString& error, const std::optional<Json>& json,
                         const FailureWording& wording) {
    ServiceResult r;
    r.status = status;
    if (!error.isEmpty()) {
        r.message = wording.noReply + redactUrls(error);
        return r;
    }
    // Valid JSON is not enough: an array or a scalar is turned down too, and `reply` is left
    // unfilled.
    if (!json || !json->is_object()) {
        r.message = wording.invalidReply + invalidReplyMessage();
        return r;
    }
    r.reply = *json;
    r.success = acceptedReply(r.reply);
    r.message = replyMessage(r.reply);
    // Without a "data" key r.data keeps its default; the full object remains available in r.reply.
    if (const auto data = r.reply.find("data"); data != r.reply.end()) r.data = *data;
    return r;
}

ServiceResult toServiceResult(const Response& response) { return toServiceResult(response, networkWording()); }

ServiceResult toServiceResult(const Response& response, const FailureWording& wording) {
    return readResult(response.status, response.error, response.json, wording);
}

} // namespace http
} // namespace kesoru
