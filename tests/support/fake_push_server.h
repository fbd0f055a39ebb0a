#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketServer>

#include <vector>

class QWebSocket;

namespace kesoru::test {

// A stand-in for the push service on 127.0.0.1 (port 0), on the test's thread: it greets each
// socket with the protocol's handshake, confirms subscriptions, answers pings, records every
// message received, and can publish, drop every socket or refuse the next connections.
class FakePushServer : public QObject {

public:
    struct Message {
        QString event;
        QString channel; // of pusher:subscribe and pusher:unsubscribe
    };

    FakePushServer();
    ~FakePushServer() override;

    // ws://127.0.0.1:<port>, for PushChannelClient::setUrlOverride.
    QUrl baseUrl() const;
    // Installs the URL seam and a key, so the realtime service talks to this stand-in.
    void install(const QString& key = QStringLiteral("0123456789abcdef0123")) const;

    std::vector<Message> received() const { return _received; }
    std::vector<Message> receivedOf(const QString& event) const;
    int connectionCount() const { return _connections; } // sockets greeted since the start
    int openSockets() const { return int(_sockets.size()); }
    QString lastPath() const { return _lastPath; } // "/app/<key>?protocol=7…" of the last socket

    // Sends an event on a channel to every socket that subscribed to it.
    void publish(const QString& channel, const QString& event, const QString& data = QStringLiteral("{}"));
    // Sends raw text to every socket.
    void sendRaw(const QString& text);
    // Closes every socket with this code (1006-like abort when 0).
    void dropAll(int closeCode = 0);
    // The next n sockets get pusher:error with this code and are closed with it.
    void refuseNext(int n, int code);
    // The next n sockets are accepted and never greeted (no pusher:connection_established).
    void greetNoneOfNext(int n) { _mute = n; }
    int ungreetedCount() const { return _ungreeted; }
    // Answers nothing to pings (the client should give up on the socket).
    void setSilent(bool silent) { _silent = silent; }

    // Runs the event loop until pred() or the time-out; true when pred() held.
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 3000);

private:
    void _onNewConnection();
    void _onText(QWebSocket* socket, const QString& text);
    static QString frame(const QString& event, const QString& data, const QString& channel = {});

    QWebSocketServer _server;
    QList<QWebSocket*> _sockets;
    QMap<QWebSocket*, QStringList> _subscriptions;
    std::vector<Message> _received;
    int _connections = 0;
    int _refuse = 0;
    int _mute = 0;
    int _ungreeted = 0;
    int _refuseCode = 4001;
    bool _silent = false;
    QString _lastPath;
};

} // namespace kesoru::test
