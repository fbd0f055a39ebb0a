#include "services/realtime_service.h"

#include "core/app_config.h"
#include "services/push_channel_client.h"

#include <QCoro/QCoroSignal>

#include <QMetaObject>
#include <QPointer>

#include <exception>

namespace kesoru {

namespace {
std::unique_ptr<RealtimeService>& slot() {
    static std::unique_ptr<RealtimeService> instance;
    return instance;
}
} // namespace

RealtimeService::RealtimeService() : _client(std::make_unique<PushChannelClient>()) {
    connect(_client.get(), &PushChannelClient::eventReceived, this,
            [this](const QString& name, const QString&, const QString&) { _onEvent(name); });
}

RealtimeService& RealtimeService::instance() {
    auto& s = slot();
    if (!s) s.reset(new RealtimeService());
    return *s;
}

void RealtimeService::resetForTests() { slot().reset(); }

QString RealtimeService::channelName(int64_t companyId) {
    return QStringLiteral("restaurant-") + QString::number(companyId);
}

void RealtimeService::_onEvent(const QString& name) {
    // The service's own protocol events (subscription confirmations …) are no news to the screens.
    if (name.startsWith(QLatin1String("pusher:")) || name.startsWith(QLatin1String("pusher_internal:"))) return;
    QPointer<RealtimeService> self(this);
    QMetaObject::invokeMethod(
        this, [self, name] {
            if (self) emit self->eventReceived(name);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> RealtimeService::ensureConnected(int64_t companyId) {
    QPointer<RealtimeService> self(this);
    // Two screens loading together must not open two sockets or subscribe twice.
    while (self && _busy) co_await qCoro(this, &RealtimeService::_callEnded);
    if (!self) co_return;
    _busy = true;
    auto running = _ensureConnected(companyId);
    co_await running;
    if (!self) co_return;
    _busy = false;
    emit _callEnded();
}

QCoro::Task<void> RealtimeService::_ensureConnected(int64_t companyId) {
    // A socket the service closed for good (4000–4099) is connected again at the next call.
    if (_connected && _client->isStopped()) _connected = false;
    if (_connected && _channelCompanyId == companyId) co_return;
    try {
        if (!_connected) {
            const QString key = AppConfig::realtimeKey();
            if (key.isEmpty()) co_return; // realtime not configured here
            QPointer<RealtimeService> self(this);
            auto connecting = _client->connectTo(key, AppConfig::realtimeCluster());
            const bool ok = co_await connecting;
            if (!self || !ok) co_return;
            _connected = true;
            // Channels subscribed on the socket that was closed are subscribed again by the client.
            if (_channelCompanyId == companyId) co_return;
        }
        if (_channelCompanyId && !_client->unsubscribe(channelName(*_channelCompanyId))) co_return;
        if (!_client->subscribe(channelName(companyId))) co_return;
        _channelCompanyId = companyId;
    } catch (const std::exception&) {
        // Silent by design: the screens' timers keep them current.
    }
}

} // namespace kesoru
