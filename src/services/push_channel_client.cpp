/*
 * Keeps one WebSocket to the push service open and turns its text frames into signals. connectTo
 * opens a socket through _open and waits for _attemptEnded, which _onText emits as true at the
 * service's greeting and _onDisconnected as false when the socket ends before it. After the
 * greeting, incoming frames restart the silence timer; silence leads to a ping, and an unanswered
 * ping to an abort. A lost connection reaches _onDisconnected, which schedules _open again with
 * the same URL, and the next greeting subscribes the remembered channels anew. The URL override
 * and the timings are shared by all clients and guarded by gMutex.
 */
#include "services/push_channel_client.h"

#include "core/log.h"

#include <QCoro/QCoroSignal>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <mutex>

namespace kesoru {

namespace {
std::mutex gMutex;
std::optional<QUrl> gUrlOverride;
PushChannelClient::Timings gTimings;

// Hands out a copy, so the lock is released before a timer is started with it. A later setTimings
// does not touch timers already running.
PushChannelClient::Timings timings() {
    std::lock_guard lock(gMutex);
    return gTimings;
}
} // namespace

PushChannelClient::PushChannelClient(QObject* parent) : QObject(parent) {
    _activity.setSingleShot(true);
    _pong.setSingleShot(true);
    _reconnect.setSingleShot(true);
    _handshake.setSingleShot(true);
    connect(&_activity, &QTimer::timeout, this, [this] {
        _send(QStringLiteral("pusher:ping"), {});
        _pong.start(timings().pong);
    });
    // abort ends the socket without waiting for a closing exchange that a silent peer would not
    // answer; its disconnected signal then leads to _onDisconnected and the retry.
    connect(&_pong, &QTimer::timeout, this, [this] {
        if (_socket) _socket->abort();
    });
    connect(&_reconnect, &QTimer::timeout, this, &PushChannelClient::_open);
    // A socket the service never greets is given up like a dropped one, on every path that opens one.
    connect(&_handshake, &QTimer::timeout, this, [this] {
        _drop();
        _onDisconnected();
    });
}

PushChannelClient::~PushChannelClient() {
    _wanted = false;
    _drop();
}

// The current socket, if any, forgotten without its end being handled.
void PushChannelClient::_drop() {
    if (!_socket) return;
    QWebSocket* old = _socket.release();
    // Cuts the links to this object, the error lambda included since its context is this, so the
    // abort below cannot reach _onDisconnected. Deletion is deferred because the drop may run
    // inside one of the socket's own signals, as when a failed attempt resumes connectTo.
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

QUrl PushChannelClient::serviceUrl(const QString& key, const QString& cluster) {
    QUrl url;
    {
        std::lock_guard lock(gMutex);
        if (gUrlOverride) url = *gUrlOverride;
    }
    // An override holding an empty URL counts as none. Any other keeps its scheme, host and port,
    // while its path and query are replaced below.
    if (url.isEmpty()) {
        url.setScheme(QStringLiteral("wss"));
        url.setHost(QStringLiteral("ws-") + cluster + QStringLiteral(".pusher.com"));
        url.setPort(443);
    }
    url.setPath(QStringLiteral("/app/") + QString::fromLatin1(QUrl::toPercentEncoding(key)));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("7"));
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("kesoru-qt"));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("1.0"));
    url.setQuery(query);
    return url;
}

void PushChannelClient::setUrlOverride(std::optional<QUrl> base) {
    std::lock_guard lock(gMutex);
    gUrlOverride = std::move(base);
}
void PushChannelClient::setTimings(Timings t) {
    std::lock_guard lock(gMutex);
    gTimings = t;
}
void PushChannelClient::resetTimings() { setTimings({}); }

QCoro::Task<bool> PushChannelClient::connectTo(QString key, QString cluster) {
    // An established connection is kept as it is: the key and cluster given here are not compared
    // with those in use.
    if (_established) co_return true;
    _url = serviceUrl(key, cluster);
    _wanted = true;
    _stopped = false;
    _reconnect.stop();
    QPointer<PushChannelClient> self(this);
    // Listen before opening: a refusal can come back within the same turn of the loop.
    auto ended = qCoro(this, &PushChannelClient::_attemptEnded, timings().connect);
    _connecting = true;
    _open();
    const std::optional<bool> ok = co_await ended;
    // The client may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return false;
    _connecting = false;
    // An empty result means the wait timed out; false means the socket ended before the greeting.
    if (!ok || !*ok) {
        // Given up for now: no background retry of a first connection, the next call tries.
        _wanted = false;
        _reconnect.stop();
        _drop();
        co_return false;
    }
    co_return true;
}

void PushChannelClient::_open() {
    if (!_wanted) return;
    // A fresh socket per attempt: the previous one's late signals cannot end this attempt.
    _drop();
    _established = false;
    // Arms _onDisconnected for the new socket; while _down is true it ignores what it is told.
    _down = false;
    _socket = std::make_unique<QWebSocket>();
    QWebSocket* socket = _socket.get();
    connect(socket, &QWebSocket::textMessageReceived, this, &PushChannelClient::_onText);
    connect(socket, &QWebSocket::disconnected, this, &PushChannelClient::_onDisconnected);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                // A socket that never opened emits no disconnected.
                if (socket->state() == QAbstractSocket::UnconnectedState) _onDisconnected();
            });
    socket->open(_url);
    _handshake.start(timings().connect);
}

bool PushChannelClient::subscribe(const QString& channel) {
    if (!_established) return false;
    _channels.insert(channel);
    QJsonObject data;
    data.insert(QStringLiteral("channel"), channel);
    _send(QStringLiteral("pusher:subscribe"), data);
    return true;
}

// When this returns false the channel stays in _channels, so the next greeting subscribes it
// again.
bool PushChannelClient::unsubscribe(const QString& channel) {
    if (!_established) return false;
    _channels.remove(channel);
    QJsonObject data;
    data.insert(QStringLiteral("channel"), channel);
    _send(QStringLiteral("pusher:unsubscribe"), data);
    return true;
}

void PushChannelClient::_send(const QString& event, const QJsonObject& data) {
    QJsonObject message;
    message.insert(QStringLiteral("event"), event);
    message.insert(QStringLiteral("data"), data);
    if (_socket) _socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void PushChannelClient::_onText(const QString& text) {
    // Whatever arrives proves the peer alive, even a malformed frame, so the check for a missing
    // pong is called off before the text is parsed.
    _pong.stop();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject message = document.object();
    const QJsonValue eventValue = message.value(QStringLiteral("event"));
    if (!document.isObject() || !eventValue.isString() || eventValue.toString().isEmpty()) {
        // Not a frame of the protocol: no listener may take it for an event.
        if (_established) _activity.start();
        log(QStringLiteral("⚠️ Temps réel : trame sans événement ignorée"));
        return;
    }
    const QString event = eventValue.toString();
    // The protocol sends `data` as a JSON text; some servers send an object.
    const QJsonValue rawData = message.value(QStringLiteral("data"));
    // Listeners get text in both cases. A value that is neither a string nor an object, a missing
    // one included, becomes "{}".
    const QString data = rawData.isString()
                             ? rawData.toString()
                             : QString::fromUtf8(QJsonDocument(rawData.toObject()).toJson(QJsonDocument::Compact));
    const Timings t = timings();
    if (event == QLatin1String("pusher:connection_established")) {
        const QJsonObject d = QJsonDocument::fromJson(data.toUtf8()).object();
        _socketId = d.value(QStringLiteral("socket_id")).toString();
        std::chrono::milliseconds activity = t.activity;
        // The service can shorten the silence but not lengthen it: with the default 120000 ms, an
        // activity_timeout of 30 gives 30000 ms, while 300, 0 or none leaves 120000 ms.
        if (const int seconds = d.value(QStringLiteral("activity_timeout")).toInt(); seconds > 0)
            activity = std::min(activity, std::chrono::milliseconds(seconds * 1000LL));
        _activity.setInterval(activity);
        // Set before the signals below, so a listener or the resumed connectTo caller can
        // subscribe at once. The remembered channels are sent before those signals too; otherwise
        // a channel added by a listener would be sent twice.
        _established = true;
        _handshake.stop();
        _backoff = std::chrono::milliseconds(0);
        for (const QString& channel : std::as_const(_channels)) {
            QJsonObject sub;
            sub.insert(QStringLiteral("channel"), channel);
            _send(QStringLiteral("pusher:subscribe"), sub);
        }
        _activity.start();
        emit connectionEstablished();
        emit _attemptEnded(true);
        return;
    }
    if (_established) _activity.start();
    if (event == QLatin1String("pusher:ping")) {
        _send(QStringLiteral("pusher:pong"), {});
        return;
    }
    if (event == QLatin1String("pusher:pong")) return;
    if (event == QLatin1String("pusher:error")) {
        const QJsonObject d = rawData.isObject() ? rawData.toObject() : QJsonDocument::fromJson(data.toUtf8()).object();
        const int code = d.value(QStringLiteral("code")).toInt();
        // Marks the refusal without closing anything: when the socket then ends, _onDisconnected
        // finds the flag and does not retry. The event still goes on to the listeners.
        if (code >= 4000 && code <= 4099) _stopped = true;
    }
    emit eventReceived(event, message.value(QStringLiteral("channel")).toString(), data);
}

void PushChannelClient::_onDisconnected() {
    if (_down) return; // error and disconnected both report one failed socket
    _down = true;
    _handshake.stop();
    const bool wasEstablished = _established;
    _established = false;
    _activity.stop();
    _pong.stop();
    // After a handshake timeout the socket is already dropped, so the code is 0 and the ordinary
    // back-off applies.
    const int code = _socket ? int(_socket->closeCode()) : 0;
    if (code >= 4000 && code <= 4099) _stopped = true;
    // This may resume connectTo on the spot. The test below holds either way: _connecting is still
    // true, or connectTo has already cleared _wanted.
    if (!wasEstablished) emit _attemptEnded(false);
    // A connectTo under way decides for itself; a lost connection keeps being retried.
    if (_connecting || !_wanted || _stopped) return;
    // 4200–4299: the service asks for an immediate reconnection; anything else backs off.
    _scheduleReconnect(code >= 4200 && code <= 4299);
}

void PushChannelClient::_scheduleReconnect(bool immediately) {
    const Timings t = timings();
    if (immediately) {
        _backoff = std::chrono::milliseconds(0);
    } else {
        // With the default timings the waits are 1000, 2000, 4000, 8000, 16000, then 30000 ms, as
        // 32000 is capped. A greeting or an immediate reconnection sets the wait back to 0, so the
        // next loss starts at 1000 again.
        _backoff = _backoff.count() == 0 ? t.backoffStart : std::min(_backoff * 2, t.backoffMax);
    }
    _reconnect.start(_backoff);
}

} // namespace kesoru
