#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kesoru {

class PushChannelClient;

// The process's one client of the realtime push service: keeps the restaurant channel of the
// session's company subscribed and hands every event name on to the restaurant screens, which
// refresh at once instead of waiting for their next tick. Failures are silent: the screens'
// timers keep them current anyway.
class RealtimeService : public QObject {
    Q_OBJECT
public:
    static RealtimeService& instance();
    // Tests start each case on a fresh instance; none drops it.
    static void resetForTests();

    // Connects once, then keeps exactly the channel "restaurant-<companyId>" subscribed. Never
    // fails; callers start it without waiting. Calls run one at a time, in the order made.
    QCoro::Task<void> ensureConnected(int64_t companyId);

    static QString channelName(int64_t companyId);

    bool isConnected() const { return _connected; }
    std::optional<int64_t> channelCompanyId() const { return _channelCompanyId; }

signals:
    // The event's name alone, delivered from the event loop after the socket's callback returned.
    void eventReceived(const QString& name);
    void _callEnded();

private:
    RealtimeService();
    QCoro::Task<void> _ensureConnected(int64_t companyId);
    void _onEvent(const QString& name);

    std::unique_ptr<PushChannelClient> _client;
    bool _connected = false;
    std::optional<int64_t> _channelCompanyId;
    bool _busy = false;
};

} // namespace kesoru
