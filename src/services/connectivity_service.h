#pragma once

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kesoru {

// The platform's "something changed in the network links" notification. Only the fact of a
// change is used: whether the server answers is decided by probing it.
class PlatformConnectivity : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// QNetworkInformation's notifications when a backend loads; otherwise none (a notifier that
// never fires, leaving the periodic probe alone).
std::unique_ptr<PlatformConnectivity> makeSystemPlatformConnectivity();

// One stream of reachability changes. listen() subscribes to the platform, starts the
// periodic probe and checks at once; statusChanged then reports the first answer and
// afterwards only changes. cancel() (or destruction) stops everything.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityMonitor(QObject* parent = nullptr);
    ~ConnectivityMonitor() override;

    void listen();
    void cancel();
    bool isListening() const { return _listening; }
    std::optional<bool> lastEmitted() const { return _last; }

signals:
    void statusChanged(bool online);

private:
    void _schedule();
    void _check();
    void _deliver(bool online, uint64_t probe);
    static QCoro::Task<void> _probe(QPointer<ConnectivityMonitor> self, std::shared_ptr<bool> alive, uint64_t probe);

    bool _listening = false;
    std::optional<bool> _last;
    uint64_t _probesStarted = 0;
    uint64_t _lastAnswered = 0; // the probe whose answer _last is
    std::unique_ptr<PlatformConnectivity> _platform;
    QTimer _periodic;
    QTimer _debounce;
    std::shared_ptr<bool> _alive; // lets a probe that ends after cancel() know it must stay quiet
};

// Does the application's server answer? ping.php, up to two attempts; any status below 500
// counts as online.
class ConnectivityService {
public:
    struct Timings {
        std::chrono::milliseconds probeTimeout{8000};
        std::chrono::milliseconds period{20000};
        std::chrono::milliseconds debounce{800};
    };

    static QCoro::Task<bool> hasInternet();
    static std::unique_ptr<ConnectivityMonitor> onStatusChange(); // not yet listening

    // None until a probe has completed, then the latest answer, whoever asked.
    static std::optional<bool> lastKnownStatus();

    // Tests shorten the waits and replace the platform notifier; the defaults come back with
    // resetForTests().
    static Timings timings();
    static void setTimings(Timings timings);
    using PlatformFactory = std::function<std::unique_ptr<PlatformConnectivity>()>;
    static void setPlatformFactory(PlatformFactory factory); // empty restores the system one
    static void resetForTests();
};

} // namespace kesoru
