#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kesoru::test {

// One request as the server received it.
struct RecordedRequest {
    struct File {
        QString fieldName;
        QString fileName;
        QString contentType;
        QByteArray content;
    };

    QString method;                                 // "GET", "POST" …
    QString path;                                   // "/kesoru_api/endpoints/users.php"
    QString endpoint;                               // last path segment: "users.php"
    QByteArray rawQuery;                            // as sent, still percent-encoded
    QList<std::pair<QString, QString>> query;       // decoded, in order
    QList<std::pair<QString, QString>> headers;     // names as sent
    QByteArray body;                                // raw
    std::optional<Json> json;                       // the body parsed, when it is JSON
    QList<std::pair<QString, QString>> form;        // urlencoded fields or multipart text parts, in order
    QList<File> files;                              // multipart file parts
    std::chrono::steady_clock::time_point receivedAt;
    std::optional<std::chrono::steady_clock::time_point> answeredAt; // none while in flight
    uint64_t sequence = 0;

    std::optional<QString> queryValue(const QString& key) const;
    std::optional<QString> header(const QString& name) const; // case-insensitive
    std::optional<QString> formValue(const QString& key) const;
    QStringList formKeys() const;
};

// Holds the replies given it until the test lets them go; a stopping server lets them go too.
class ReplyGate {
public:
    void release() { _released = true; }
    bool isReleased() const { return _released; }

private:
    std::atomic<bool> _released{false};
};

// What a route answers.
struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json"; // empty: no Content-Type header at all
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};           // before answering (cut short by stop())
    bool dropConnection = false;                  // close the socket without any reply
    std::chrono::milliseconds byteInterval{0};    // > 0: the body goes out one byte at a time, this far apart
    std::shared_ptr<const ReplyGate> gate;        // set: the answer waits until the gate is released

    static FakeReply json(const Json& body, int status = 200);
    static FakeReply text(const QByteArray& body, const QByteArray& contentType, int status = 200);
    static FakeReply empty(int status); // no body, no Content-Type
    static FakeReply dropped();
    FakeReply after(std::chrono::milliseconds wait) const; // the same reply, delayed
    FakeReply heldBy(std::shared_ptr<const ReplyGate> gate) const; // the same reply, held until released
};

// Handlers run on the server's threads: keep them to building a reply.
using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

// A failure put on a route's next requests. The "after store" ones let the route's handler run
// (and so store what it stores) before the client is let down.
enum class Fault {
    dropAfterStore,    // the connection closes without a reply
    timeoutAfterStore, // the reply waits longer than any client does
    errorAfterStore,   // a 500
    errorBeforeStore,  // a 500, the handler never runs
    dropBeforeStore,   // the connection closes before the handler runs
};

// An HTTP server on 127.0.0.1 (a free port) on its own thread, standing in for the
// application's server. Routes are keyed by method and endpoint file; a request nobody
// routes gets 404. Every request is recorded before it is answered.
class FakeServer {
public:
    FakeServer();
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const;
    QString baseUrl() const;      // "http://127.0.0.1:PORT/", the server's web root
    QString endpointsUrl() const; // baseUrl() + "kesoru_api/endpoints/"

    // Points the application's configuration at this server until destruction (a stopped
    // server then refuses connections, as an unreachable one would).
    void installAsAppServer();

    // method "" matches any method; a later route for the same key replaces the earlier one.
    void on(const QString& method, const QString& endpoint, FakeHandler handler);
    void reply(const QString& method, const QString& endpoint, FakeReply reply);
    // One reply per request in turn; the last one repeats.
    void replySequence(const QString& method, const QString& endpoint, QList<FakeReply> replies);
    void clearRoutes();
    // The next `times` requests to the route meet `fault`; the others reach it as usual.
    void fault(const QString& method, const QString& endpoint, Fault fault, int times = 1);
    // The route's answers, once its handler has run, wait until `gate` is released.
    void hold(const QString& method, const QString& endpoint, std::shared_ptr<const ReplyGate> gate);

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& endpoint) const;
    int count(const QString& endpoint = {}) const;
    std::optional<RecordedRequest> last(const QString& endpoint = {}) const;
    void clearRequests();
    // The most requests (to `endpoint`, or to any) that were in the server's hands at once, between
    // arrival and answer.
    int maxInFlight(const QString& endpoint = {}) const;
    int maxInFlight(const QStringList& endpoints) const;
    // Runs the Qt event loop until `n` requests (to `endpoint`, or any) have been recorded.
    bool waitForRequests(int n, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                         const QString& endpoint = {}) const;

    // Fast: drops the client's kept-alive connections first, cuts delays short. Idempotent.
    void stop();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace kesoru::test
