/*
 * Speaks the server side of the push protocol over a local WebSocket, driven by the event loop of
 * the test's thread. New sockets are refused, left ungreeted or greeted; the last two kinds are
 * kept in a list and their text goes to one handler. That handler records each message and
 * maintains the channels per socket, which publishing consults. Since replies and disconnects
 * arrive as events, tests wait with the polling helper instead of blocking.
 */
#include "support/fake_push_server.h"

#include "core/app_config.h"
#include "services/push_channel_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QWebSocket>

namespace kesoru::test {

FakePushServer::FakePushServer() : _server(QStringLiteral("fake-push"), QWebSocketServer::NonSecureMode) {
    // Port 0 lets the system pick a free port; baseUrl() reads the actual one back from the
    // server.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QWebSocketServer::newConnection, this, &FakePushServer::_onNewConnection);
}

FakePushServer::~FakePushServer() {
    PushChannelClient::setUrlOverride(std::nullopt);
    for (QWebSocket* s : std::as_const(_sockets)) {
        // Must come before abort(): the disconnected handler would otherwise remove entries from
        // _sockets while this loop walks it. With that handler cut off, the deleteLater() below
        // has to be done here.
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    _server.close();
}

QUrl FakePushServer::baseUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(_server.serverPort());
    return url;
}

void FakePushServer::install(const QString& key) const {
    PushChannelClient::setUrlOverride(baseUrl());
    AppConfig::setRealtimeOverride(key, QStringLiteral("eu"));
}

std::vector<FakePushServer::Message> FakePushServer::receivedOf(const QString& event) const {
    std::vector<Message> out;
    for (const Message& m : _received)
        if (m.event == event) out.push_back(m);
    return out;
}

// The data travels as a JSON string inside the frame, not as a nested object, and the channel key
// is left out when empty.
QString FakePushServer::frame(const QString& event, const QString& data, const QString& channel) {
    QJsonObject o;
    o.insert(QStringLiteral("event"), event);
    if (!channel.isEmpty()) o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("data"), data);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

void FakePushServer::_onNewConnection() {
    // One signal may stand for several waiting sockets, so the queue is drained until it returns
    // null.
    while (QWebSocket* socket = _server.nextPendingConnection()) {
        _lastPath = socket->requestUrl().path() + QLatin1Char('?') + socket->requestUrl().query();
        // Refusal is decided before muting, so a refused socket uses up no mute count and never
        // enters _sockets.
        if (_refuse > 0) {
            --_refuse;
            socket->sendTextMessage(frame(QStringLiteral("pusher:error"),
                                          QStringLiteral("{\"message\":\"refused\",\"code\":%1}").arg(_refuseCode)));
            socket->close(QWebSocketProtocol::CloseCode(_refuseCode), QStringLiteral("refused"));
            socket->deleteLater();
            continue;
        }
        // An ungreeted socket is still tracked: it counts as open and its messages are recorded,
        // but it does not raise _connections.
        const bool greeted = _mute == 0;
        if (greeted) ++_connections;
        else {
            --_mute;
            ++_ungreeted;
        }
        _sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { _onText(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            _sockets.removeAll(socket);
            _subscriptions.remove(socket);
            socket->deleteLater();
        });
        if (!greeted) continue;
        // The socket id comes from the greeting count: the first greeted socket gets "1.42", the
        // second "2.42".
        socket->sendTextMessage(
            frame(QStringLiteral("pusher:connection_established"),
                  QStringLiteral("{\"socket_id\":\"%1.42\",\"activity_timeout\":120}").arg(_connections)));
    }
}

void FakePushServer::_onText(QWebSocket* socket, const QString& text) {
    // Text that is not a JSON object parses to an empty one and is still recorded, with an empty
    // event name.
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    Message m;
    m.event = o.value(QStringLiteral("event")).toString();
    const QJsonValue data = o.value(QStringLiteral("data"));
    // Accepts data either as an object or as a string holding JSON, so the channel is found in
    // both forms.
    const QJsonObject d = data.isObject() ? data.toObject() : QJsonDocument::fromJson(data.toString().toUtf8()).object();
    m.channel = d.value(QStringLiteral("channel")).toString();
    _received.push_back(m);
    if (m.event == QLatin1String("pusher:subscribe")) {
        // A repeated subscription adds a duplicate entry, yet publish() sends only once per socket
        // and a single unsubscribe removes them all.
        _subscriptions[socket].append(m.channel);
        socket->sendTextMessage(frame(QStringLiteral("pusher_internal:subscription_succeeded"), QStringLiteral("{}"),
                                      m.channel));
    } else if (m.event == QLatin1String("pusher:unsubscribe")) {
        _subscriptions[socket].removeAll(m.channel);
    } else if (m.event == QLatin1String("pusher:ping") && !_silent) {
        socket->sendTextMessage(frame(QStringLiteral("pusher:pong"), QStringLiteral("{}")));
    }
}

void FakePushServer::publish(const QString& channel, const QString& event, const QString& data) {
    // value() returns an empty list for a socket without subscriptions and adds no map entry.
    for (QWebSocket* s : std::as_const(_sockets))
        if (_subscriptions.value(s).contains(channel)) s->sendTextMessage(frame(event, data, channel));
}

void FakePushServer::sendRaw(const QString& text) {
    for (QWebSocket* s : std::as_const(_sockets)) s->sendTextMessage(text);
}

void FakePushServer::dropAll(int closeCode) {
    // Iterates over a copy because abort() can emit disconnected at once, and that handler removes
    // the socket from _sockets.
    const QList<QWebSocket*> sockets = _sockets;
    for (QWebSocket* s : sockets) {
        if (closeCode == 0) s->abort();
        else s->close(QWebSocketProtocol::CloseCode(closeCode));
    }
}

void FakePushServer::refuseNext(int n, int code) {
    _refuse = n;
    _refuseCode = code;
}

// The predicate is tested before the clock, so a condition that already holds returns true without
// running any events, and one met during the last round still counts. Events must be pumped here
// because the server's own handlers run on this thread.
bool FakePushServer::waitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace kesoru::test
