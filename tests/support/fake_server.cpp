/*
 * Runs a loopback HTTP server for tests, records what reaches it and answers from a table the test
 * fills in. The library's callbacks collect the body and pass it to Impl::handle, which stores a
 * RecordedRequest, applies a pending fault, runs the route's handler, waits out delays and gates,
 * and then writes the response. The test thread changes routes and reads records while server
 * threads work, so both sides take Impl's mutex, which is not held while a handler runs or a reply
 * waits. Shutdown raises a flag that the waits poll, then stops the listener and joins its thread.
 */
#include "support/fake_server.h"

#include "core/app_config.h"
#include "core/http.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QUrl>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kesoru::test {

// ---- RecordedRequest --------------------------------------------------------------------

namespace {
// The first match wins when a key repeats: "a=1&a=2" gives "1" for "a". No value at all means the
// key is absent, which differs from a key sent with empty text.
std::optional<QString> findIn(const QList<std::pair<QString, QString>>& pairs, const QString& key,
                              Qt::CaseSensitivity cs = Qt::CaseSensitive) {
    for (const auto& [k, v] : pairs)
        if (k.compare(key, cs) == 0) return v;
    return std::nullopt;
}

// As PHP reads a query or a form: '+' is a space, %XX a byte, the bytes UTF-8.
QString formDecode(QByteArray text) {
    // This must come before the percent decoding, or an encoded plus would turn into a space:
    // "a%2Bb+c" has to become "a+b c".
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QList<std::pair<QString, QString>> parseUrlEncoded(const QByteArray& text) {
    QList<std::pair<QString, QString>> out;
    if (text.isEmpty()) return out;
    // Empty pieces are skipped and only the first '=' splits, so "a=1&&b&c=x=y" gives a with "1",
    // b with a null string and c with "x=y". Order and duplicates are kept.
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty()) continue;
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) out.append({formDecode(piece), QString()});
        else out.append({formDecode(piece.left(eq)), formDecode(piece.mid(eq + 1))});
    }
    return out;
}

// Closes the client's connection under the handler's feet: the client gets no reply at all.
void dropConnection(int localPort, int remotePort) {
    // A handler gets the connection's ports but not its socket, so the socket is looked up among
    // the process's open descriptors. It is shut down rather than closed, because the descriptor
    // still belongs to the server library.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        // atoi gives 0 for "." and "..", so the test below skips them together with the standard
        // streams.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        sockaddr_in local{}, peer{};
        socklen_t len = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET) continue;
        // The client may live in this same process. With the server on port 40000 and the client
        // on 51000, the server's end has local 40000 and peer 51000, the client's end the reverse,
        // so this order of comparison picks the server's end.
        if (ntohs(local.sin_port) != localPort) continue;
        len = sizeof peer;
        // The listening socket has the same local port but no peer, so it fails here and is left
        // alone.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        if (ntohs(peer.sin_port) != remotePort) continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}
} // namespace

std::optional<QString> RecordedRequest::queryValue(const QString& key) const { return findIn(query, key); }
std::optional<QString> RecordedRequest::header(const QString& name) const {
    return findIn(headers, name, Qt::CaseInsensitive);
}
std::optional<QString> RecordedRequest::formValue(const QString& key) const { return findIn(form, key); }

QStringList RecordedRequest::formKeys() const {
    QStringList keys;
    for (const auto& [k, v] : form) keys.append(k);
    return keys;
}

// ---- FakeReply --------------------------------------------------------------------------

FakeReply FakeReply::json(const Json& body, int status) {
    FakeReply r;
    r.status = status;
    r.body = QByteArray::fromStdString(body.dump());
    // As the PHP endpoints declare it. Under a bare "application/json" the server library
    // brotli-compresses each reply for a client that accepts "br": seconds for thousands of rows.
    r.contentType = "application/json; charset=utf-8";
    return r;
}

FakeReply FakeReply::text(const QByteArray& body, const QByteArray& contentType, int status) {
    FakeReply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

FakeReply FakeReply::empty(int status) {
    FakeReply r;
    r.status = status;
    // The member's default is "application/json"; handle() takes an empty type as the order to
    // send no Content-Type.
    r.contentType.clear();
    return r;
}

FakeReply FakeReply::dropped() {
    FakeReply r;
    // handle() looks at this flag before the status, body and headers, so those keep their
    // defaults.
    r.dropConnection = true;
    return r;
}

FakeReply FakeReply::after(std::chrono::milliseconds wait) const {
    // Works on a copy, so one base reply can serve several routes. The wait replaces an earlier
    // delay and is not added to it.
    FakeReply r = *this;
    r.delay = wait;
    return r;
}

FakeReply FakeReply::heldBy(std::shared_ptr<const ReplyGate> held) const {
    // The copy shares the gate with every other reply given the same one, so a single release lets
    // them all go.
    FakeReply r = *this;
    r.gate = std::move(held);
    return r;
}

// ---- FakeServer -------------------------------------------------------------------------

struct FakeServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Set once by stop() and never cleared; each wait in a handler polls it so that shutdown need
    // not sit through delays or closed gates.
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    // Remembers that this object set the application's base URL, so that the destructor undoes
    // only what it did itself.
    bool installed = false;

    // Guards the routes, faults, holds, recorded requests and sequence counter, which the test's
    // thread and the server's threads share.
    mutable std::mutex mutex;
    std::map<std::pair<QString, QString>, FakeHandler> routes; // (method, endpoint)
    // The int is how many more requests the fault will meet.
    std::map<std::pair<QString, QString>, std::pair<Fault, int>> faults;
    std::optional<Fault> takeFault(const QString& method, const QString& endpoint);
    std::map<std::pair<QString, QString>, std::shared_ptr<const ReplyGate>> holds;
    std::shared_ptr<const ReplyGate> holdOf(const QString& method, const QString& endpoint) const;
    QList<RecordedRequest> recorded;
    // Goes on counting when the records are cleared, so a late answer to a removed request cannot
    // mark a newer one.
    uint64_t nextSequence = 1;
    void markAnswered(uint64_t sequence);

    void handle(const httplib::Request& req, httplib::Response& res, const QByteArray& body,
                QList<std::pair<QString, QString>> multipartFields, QList<RecordedRequest::File> files);
    FakeHandler route(const QString& method, const QString& endpoint) const;
    void sleepWatchingStop(std::chrono::milliseconds d) const;
};

// A route for the exact method beats one for the empty method. The handler is returned as a copy,
// so it runs without the lock and may itself call the server's methods that take it. An empty
// function means no route.
FakeHandler FakeServer::Impl::route(const QString& method, const QString& endpoint) const {
    std::lock_guard lock(mutex);
    if (auto it = routes.find({method, endpoint}); it != routes.end()) return it->second;
    if (auto it = routes.find({QString(), endpoint}); it != routes.end()) return it->second;
    return {};
}

// The key must match the request's method exactly; the empty-method fallback of route() does not
// apply. Checking and counting down under one lock keeps two simultaneous requests from both
// taking the last fault.
std::optional<Fault> FakeServer::Impl::takeFault(const QString& method, const QString& endpoint) {
    std::lock_guard lock(mutex);
    const auto it = faults.find({method, endpoint});
    // A used-up entry stays in the map at zero and counts as none: with times 2, the count goes 2,
    // 1, 0 and the third request passes.
    if (it == faults.end() || it->second.second <= 0) return std::nullopt;
    --it->second.second;
    return it->second.first;
}

std::shared_ptr<const ReplyGate> FakeServer::Impl::holdOf(const QString& method, const QString& endpoint) const {
    std::lock_guard lock(mutex);
    const auto it = holds.find({method, endpoint});
    return it == holds.end() ? nullptr : it->second;
}

void FakeServer::Impl::sleepWatchingStop(std::chrono::milliseconds d) const {
    // Sleeping in slices of 10 ms lets a stop cut even a 30 second delay short almost at once. The
    // price is precision: a wait of 25 ms ends after about 30.
    const auto until = std::chrono::steady_clock::now() + d;
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FakeServer::Impl::handle(const httplib::Request& req, httplib::Response& res, const QByteArray& body,
                              QList<std::pair<QString, QString>> multipartFields,
                              QList<RecordedRequest::File> files) {
    RecordedRequest r;
    r.receivedAt = std::chrono::steady_clock::now();
    r.method = QString::fromStdString(req.method);
    r.path = QString::fromStdString(req.path);
    // Routes are keyed by this last segment alone, so the folders before it play no part in
    // matching.
    r.endpoint = r.path.section(QLatin1Char('/'), -1);
    // The target still holds the query as it was sent; the library's own parameters are already
    // decoded and do not keep the order.
    const std::string& target = req.target;
    if (const auto q = target.find('?'); q != std::string::npos) r.rawQuery = QByteArray::fromStdString(target.substr(q + 1));
    r.query = parseUrlEncoded(r.rawQuery);
    for (const auto& [name, value] : req.headers)
        r.headers.append({QString::fromStdString(name), QString::fromStdString(value)});
    r.body = body;
    if (!body.isEmpty()) {
        // The false turns parse exceptions off, so a body that is not JSON just leaves the field
        // empty. The Content-Type is not consulted: a plain "12" parses as a number.
        Json parsed = Json::parse(body.toStdString(), nullptr, false);
        if (!parsed.is_discarded()) r.json = std::move(parsed);
    }
    // Needs the headers copied above. Only the start of the value is compared, since a charset may
    // follow it.
    const QString contentType = r.header(QStringLiteral("Content-Type")).value_or(QString());
    if (contentType.startsWith(QLatin1String("application/x-www-form-urlencoded"), Qt::CaseInsensitive))
        r.form = parseUrlEncoded(body);
    else if (!multipartFields.isEmpty() || !files.isEmpty())
        r.form = std::move(multipartFields);
    r.files = std::move(files);

    // Picked before the request is recorded, so a test that waits for the request and then changes
    // the route affects later requests only.
    const FakeHandler handler = route(r.method, r.endpoint);
    {
        // Numbering and appending under one lock keep the list in sequence order. The list holds a
        // copy, whose answer time markAnswered() fills in later.
        std::lock_guard lock(mutex);
        r.sequence = nextSequence++;
        recorded.append(r);
    }
    const uint64_t sequence = r.sequence;

    const std::optional<Fault> fault = takeFault(r.method, r.endpoint);
    FakeReply reply;
    // Without a fault the optional is empty and equals none of the enum values, so every
    // comparison here and below is false.
    if (fault == Fault::errorBeforeStore) {
        reply = FakeReply::text("Internal Server Error", "text/plain", 500);
    } else if (fault == Fault::dropBeforeStore) {
        reply = FakeReply::dropped();
    } else if (handler) {
        try {
            reply = handler(r);
        } catch (const std::exception& e) {
            // Status 599 sets a handler's own exception apart from the 500 that the error faults
            // send.
            reply = FakeReply::text(QByteArray("handler failed: ") + e.what(), "text/plain", 599);
        }
    } else {
        reply = FakeReply::json(Json{{"success", false}, {"message", "no route"}}, 404);
    }

    // The handler has already run and kept its effects; only what the client sees changes. The
    // timeout fault keeps the handler's reply but replaces its delay with 30 seconds.
    if (fault == Fault::dropAfterStore) reply = FakeReply::dropped();
    else if (fault == Fault::errorAfterStore) reply = FakeReply::text("Internal Server Error", "text/plain", 500);
    else if (fault == Fault::timeoutAfterStore) reply = reply.after(std::chrono::seconds(30));

    // A gate set on the reply itself wins over the route's hold. The delay is served before the
    // gate: with a delay of 100 ms, a gate opened at 50 ms answers at 100, one opened at 300 ms at
    // about 300.
    if (!reply.gate) reply.gate = holdOf(r.method, r.endpoint);
    if (reply.delay.count() > 0) sleepWatchingStop(reply.delay);
    while (reply.gate && !reply.gate->isReleased() && !stopping) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Marked before any byte goes out, so a client that sends its next request on getting this
    // reply is not counted as having two in flight. A body sent byte by byte is therefore outside
    // the measured time.
    markAnswered(sequence);
    // A request cut short by stop() gets a closed connection, not an early answer that the test
    // never meant to send.
    if (reply.dropConnection || stopping) {
        dropConnection(req.local_port, req.remote_port);
        res.status = 500;
        return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.toStdString(), value.toStdString());
    if (reply.byteInterval.count() > 0) {
        // Headers at once, then a body that keeps the connection busy without ever stalling.
        auto bytes = std::make_shared<std::string>(reply.body.toStdString());
        // The library calls the provider after handle() has returned and its locals are gone, so
        // the lambda shares ownership of the bytes and copies the interval.
        const auto interval = reply.byteInterval;
        const QByteArray type = reply.contentType.isEmpty() ? QByteArray("application/octet-stream") : reply.contentType;
        res.set_chunked_content_provider(type.toStdString(), [this, bytes, interval](size_t offset, httplib::DataSink& sink) {
            // Returning false makes the library abandon the transfer, which ends a slow body when
            // the server stops.
            if (stopping) return false;
            if (offset >= bytes->size()) {
                sink.done();
                return true;
            }
            sleepWatchingStop(interval);
            // Each call sends one byte and the library calls again with the offset moved on. A
            // body of 3 bytes takes three waits, and a fourth call ends it; an empty body ends on
            // the first.
            sink.write(bytes->data() + offset, 1);
            return true;
        });
    } else if (reply.contentType.isEmpty()) {
        // set_content() would add a Content-Type, so the body and its length are set directly.
        res.body = reply.body.toStdString();
        res.set_header("Content-Length", std::to_string(reply.body.size()));
    } else {
        res.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    }
}

void FakeServer::Impl::markAnswered(uint64_t sequence) {
    std::lock_guard lock(mutex);
    // Searches from the newest, where a request just handled is most likely to be. Finding nothing
    // is normal when clearRequests() ran while the request was in flight.
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
        if (it->sequence == sequence) {
            it->answeredAt = std::chrono::steady_clock::now();
            return;
        }
}

// Returns once the server accepts connections, waiting 5 seconds at most, and throws if no port
// can be bound. The signal and proxy settings below apply to the whole process and are not
// restored by the destructor.
FakeServer::FakeServer() : _impl(std::make_unique<Impl>()) {
    // A client that went away must not kill the test process when the server writes to it.
    std::signal(SIGPIPE, SIG_IGN);
    // A system proxy would swallow requests to 127.0.0.1.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // The callbacks keep this raw pointer, which stays valid because the destructor joins the
    // server's thread before Impl is freed.
    Impl* impl = _impl.get();
    auto plain = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res, QByteArray::fromStdString(req.body), {}, {});
    };
    // Reading bodies ourselves keeps multipart parts in the order they were sent.
    auto withBody = [impl](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        QByteArray body;
        QList<std::pair<QString, QString>> fields;
        QList<RecordedRequest::File> files;
        // Multipart content goes only into fields and files; the recorded raw body stays empty,
        // and so does its JSON.
        if (req.is_multipart_form_data()) {
            struct Part {
                httplib::MultipartFormData header;
                std::string content;
            };
            std::vector<Part> parts;
            // The reader announces a part's header first and then hands over its content in one or
            // more chunks, so each chunk belongs to the last part added.
            reader(
                [&](const httplib::MultipartFormData& header) {
                    parts.push_back({header, {}});
                    return true;
                },
                [&](const char* data, size_t len) {
                    if (!parts.empty()) parts.back().content.append(data, len);
                    return true;
                });
            for (const Part& p : parts) {
                // The file name alone decides: a part without one is recorded as a form field,
                // even if it carries a content type.
                if (p.header.filename.empty())
                    fields.append({QString::fromStdString(p.header.name), QString::fromStdString(p.content)});
                else
                    files.append({QString::fromStdString(p.header.name), QString::fromStdString(p.header.filename),
                                  QString::fromStdString(p.header.content_type), QByteArray::fromStdString(p.content)});
            }
        } else {
            reader([&](const char* data, size_t len) {
                body.append(data, qsizetype(len));
                return true;
            });
        }
        impl->handle(req, res, body, std::move(fields), std::move(files));
    };
    // The patterns match every path, so requests without a route also reach handle() and are
    // recorded before their 404.
    impl->server.Get(".*", plain);
    impl->server.Delete(".*", plain);
    impl->server.Options(".*", plain);
    impl->server.Post(".*", withBody);
    impl->server.Put(".*", withBody);
    impl->server.Patch(".*", withBody);

    // A reply goes out in two writes (headers, body): without this, each waits for the client's
    // delayed acknowledgement, some 40 ms a request.
    impl->server.set_tcp_nodelay(true);
    // Binding here, before the thread starts, means the port is known and baseUrl() is valid when
    // the constructor returns.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("FakeServer: no free port on 127.0.0.1");
    impl->running = true;
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs: wait for it, or an early stop would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!impl->server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeServer::~FakeServer() {
    // Must come before the members go: handlers still running would otherwise use a destroyed
    // Impl.
    stop();
    if (_impl->installed) AppConfig::setServerBaseUrlOverride(std::nullopt);
}

int FakeServer::port() const { return _impl->port; }
QString FakeServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(_impl->port); }
QString FakeServer::endpointsUrl() const { return baseUrl() + QStringLiteral("kesoru_api/endpoints/"); }

void FakeServer::installAsAppServer() {
    AppConfig::setServerBaseUrlOverride(baseUrl());
    _impl->installed = true;
}

void FakeServer::on(const QString& method, const QString& endpoint, FakeHandler handler) {
    std::lock_guard lock(_impl->mutex);
    // Methods are compared case-sensitively with what the client sent, so "post" is stored as
    // "POST". The endpoint is kept as given and its case matters.
    _impl->routes[{method.toUpper(), endpoint}] = std::move(handler);
}

void FakeServer::reply(const QString& method, const QString& endpoint, FakeReply reply) {
    on(method, endpoint, [reply](const RecordedRequest&) { return reply; });
}

void FakeServer::replySequence(const QString& method, const QString& endpoint, QList<FakeReply> replies) {
    if (replies.isEmpty()) throw std::invalid_argument("replySequence: no reply");
    // The counter lives behind a shared pointer because route() copies the handler for each
    // request: all copies must advance the same position, and a mutex cannot be copied.
    auto state = std::make_shared<std::pair<std::mutex, qsizetype>>();
    state->second = 0;
    on(method, endpoint, [state, replies = std::move(replies)](const RecordedRequest&) {
        std::lock_guard lock(state->first);
        // Three replies are used as 0, 1, 2, 2, 2 and so on. The check for an empty list above
        // keeps this index from becoming -1.
        const qsizetype i = std::min(state->second, replies.size() - 1);
        ++state->second;
        return replies[i];
    });
}

void FakeServer::clearRoutes() {
    // Recorded requests are kept. A request that already has its handler or gate goes on with it.
    std::lock_guard lock(_impl->mutex);
    _impl->routes.clear();
    _impl->faults.clear();
    _impl->holds.clear();
}

void FakeServer::fault(const QString& method, const QString& endpoint, Fault fault, int times) {
    std::lock_guard lock(_impl->mutex);
    // Replaces what was left of an earlier fault on the same key; the counts do not add up.
    _impl->faults[{method.toUpper(), endpoint}] = {fault, times};
}

void FakeServer::hold(const QString& method, const QString& endpoint, std::shared_ptr<const ReplyGate> gate) {
    std::lock_guard lock(_impl->mutex);
    // A null gate lifts the hold for later requests. Those already waiting keep the old gate and
    // need its release.
    _impl->holds[{method.toUpper(), endpoint}] = std::move(gate);
}

QList<RecordedRequest> FakeServer::requests() const {
    std::lock_guard lock(_impl->mutex);
    // A snapshot: requests answered later do not get their answer time in the copy.
    return _impl->recorded;
}

QList<RecordedRequest> FakeServer::requests(const QString& endpoint) const {
    std::lock_guard lock(_impl->mutex);
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : _impl->recorded)
        if (endpoint.isEmpty() || r.endpoint == endpoint) out.append(r);
    return out;
}

// Counts arrivals, so requests still waiting for their answer are included.
int FakeServer::count(const QString& endpoint) const { return int(requests(endpoint).size()); }

std::optional<RecordedRequest> FakeServer::last(const QString& endpoint) const {
    const auto list = requests(endpoint);
    if (list.isEmpty()) return std::nullopt;
    return list.last();
}

void FakeServer::clearRequests() {
    std::lock_guard lock(_impl->mutex);
    _impl->recorded.clear();
}

int FakeServer::maxInFlight(const QString& endpoint) const {
    // An empty name has to become an empty list, which means every endpoint; a list holding ""
    // would match only requests whose last path segment is empty.
    return endpoint.isEmpty() ? maxInFlight(QStringList{}) : maxInFlight(QStringList{endpoint});
}

int FakeServer::maxInFlight(const QStringList& endpoints) const {
    // Arrivals count +1 and answers -1, an answer before an arrival at the same instant.
    std::vector<std::pair<std::chrono::steady_clock::time_point, int>> events;
    for (const RecordedRequest& r : requests()) {
        if (!endpoints.isEmpty() && !endpoints.contains(r.endpoint)) continue;
        events.push_back({r.receivedAt, +1});
        // A request not yet answered adds no -1 and so counts as in flight to the end.
        if (r.answeredAt) events.push_back({*r.answeredAt, -1});
    }
    std::sort(events.begin(), events.end());
    int now = 0, most = 0;
    // Arrivals at 0 and 5 with answers at 5 and 9 run 1, 0, 1, 0 and give 1; had the second
    // arrived at 4, the sum would reach 2.
    for (const auto& e : events) most = std::max(most, now += e.second);
    return most;
}

bool FakeServer::waitForRequests(int n, std::chrono::milliseconds timeout, const QString& endpoint) const {
    QDeadlineTimer deadline(timeout);
    // The count is tested before the deadline, so requests already recorded satisfy even a zero
    // timeout. Earlier requests count too unless they were cleared.
    while (count(endpoint) < n) {
        if (deadline.hasExpired()) return false;
        // A client living on this thread's event loop can send nothing while the thread blocks, so
        // events are processed between checks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void FakeServer::stop() {
    // The exchange lets only the first call through; later ones, the destructor's included, return
    // at once.
    if (!_impl->running.exchange(false)) return;
    // Raised before the listener stops, because handlers waiting on a delay or a closed gate would
    // otherwise hold up the join below.
    _impl->stopping = true;
    // The server's stop() waits for every open connection: close the client's idle ones first.
    if (QCoreApplication::instance()) http::clearConnectionCache();
    _impl->server.stop();
    if (_impl->thread.joinable()) _impl->thread.join();
}

bool FakeServer::isRunning() const { return _impl->running; }

} // namespace kesoru::test
