#pragma once

#include <QCoro/QCoroTask>

#include <QJsonObject>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <memory>
#include <optional>

namespace kesoru {

// Our client of the push service's protocol 7 over one WebSocket: the connection handshake,
// public channel subscriptions, ping/pong keep-alive, and reconnection with back-off that
// subscribes the same channels again. No packaged client exists for this toolkit.
class PushChannelClient : public QObject {
    Q_OBJECT
public:
    struct Timings {
        std::chrono::milliseconds connect{10000};   // socket and handshake
        std::chrono::milliseconds activity{120000}; // silence before we ping (the service may shorten it)
        std::chrono::milliseconds pong{30000};      // a ping unanswered this long drops the socket
        std::chrono::milliseconds backoffStart{1000};
        std::chrono::milliseconds backoffMax{30000};
    };

    explicit PushChannelClient(QObject* parent = nullptr);
    ~PushChannelClient() override;

    // wss://ws-<cluster>.pusher.com:443/app/<key>?protocol=7&…; tests put their stand-in's
    // ws://127.0.0.1:<port> in place of the scheme, host and port.
    static QUrl serviceUrl(const QString& key, const QString& cluster);
    static void setUrlOverride(std::optional<QUrl> base);
    static void setTimings(Timings timings);
    static void resetTimings();

    // Opens the socket and waits for the service's handshake; true once connected.
    QCoro::Task<bool> connectTo(QString key, QString cluster);
    // False, sending nothing, while not connected; the channel is kept either way only when sent.
    bool subscribe(const QString& channel);
    bool unsubscribe(const QString& channel);

    bool isConnected() const { return _established; }
    // Closed by the service with a code of 4000–4099 (refused key, over quota…): the protocol
    // says not to reconnect by ourselves; the next connectTo tries again.
    bool isStopped() const { return _stopped; }
    QString socketId() const { return _socketId; }

signals:
    // Every event of a subscribed channel, and the service's own events other than the ones the
    // protocol consumes here (handshake, ping, pong).
    void eventReceived(const QString& name, const QString& channel, const QString& data);
    void connectionEstablished();
    void _attemptEnded(bool ok);

private:
    void _open();
    void _onText(const QString& text);
    void _onDisconnected();
    void _send(const QString& event, const QJsonObject& data);
    void _scheduleReconnect(bool immediately);

    void _drop();

    std::unique_ptr<QWebSocket> _socket;
    QUrl _url;
    bool _wanted = false;      // a connectTo asked for the connection
    bool _established = false; // handshake received on the current socket
    bool _stopped = false;
    bool _connecting = false; // a connectTo waits for this attempt
    bool _down = true;        // the current socket's end was already handled
    QString _socketId;
    QSet<QString> _channels;
    QTimer _activity;
    QTimer _pong;
    QTimer _reconnect;
    QTimer _handshake; // from the socket's opening to the service's greeting
    std::chrono::milliseconds _backoff{0};
};

} // namespace kesoru
