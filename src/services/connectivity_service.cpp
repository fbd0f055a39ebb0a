/*
 * Finds out whether the server answers by probing ping.php, and turns repeated probes into a
 * stream of changes. hasInternet() makes the probe and records its answer in a state shared by the
 * process behind one mutex. In a listening ConnectivityMonitor, platform notices and the periodic
 * tick both restart a debounce timer; when it runs out, _check() starts _probe(), which awaits
 * hasInternet() and passes the answer to _deliver(). Probes may overlap, so each carries a number,
 * and a flag silences those that end after cancel().
 */
#include "services/connectivity_service.h"

#include "core/http.h"
#include "services/sync/server_call.h"

#include <QNetworkInformation>

#include <mutex>

namespace kesoru {
namespace {

// The mutex guards all the other members. It is not recursive, so it must not be held while
// calling back into ConnectivityService, nor across a co_await.
struct ServiceState {
    std::mutex mutex;
    ConnectivityService::Timings timings;
    ConnectivityService::PlatformFactory factory;
    std::optional<bool> lastKnown;
};

ServiceState& state() {
    static ServiceState s;
    return s;
}

void setLastKnown(bool online) {
    std::lock_guard lock(state().mutex);
    state().lastKnown = online;
}

// Loaded once for the process: the glib backend loads where NetworkManager is missing.
QNetworkInformation* systemInformation() {
    // The search runs once and its result is kept, a null one included: a backend that becomes
    // available later is not looked for again.
    static QNetworkInformation* info = [] {
        if (QNetworkInformation::loadDefaultBackend()) return QNetworkInformation::instance();
        for (const QString& name : QNetworkInformation::availableBackends())
            if (QNetworkInformation::loadBackendByName(name)) return QNetworkInformation::instance();
        return static_cast<QNetworkInformation*>(nullptr);
    }();
    return info;
}

} // namespace

std::unique_ptr<PlatformConnectivity> makeSystemPlatformConnectivity() {
    auto notifier = std::make_unique<PlatformConnectivity>();
    if (QNetworkInformation* info = systemInformation()) {
        PlatformConnectivity* p = notifier.get();
        // With the notifier as receiver, Qt drops both connections when it is destroyed, although
        // `info` lives on. The raw pointer stays valid after the return, since moving a unique_ptr
        // does not move its object.
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, p, &PlatformConnectivity::changed);
        QObject::connect(info, &QNetworkInformation::transportMediumChanged, p, &PlatformConnectivity::changed);
    }
    return notifier;
}

// ---- ConnectivityService ----------------------------------------------------------------

QCoro::Task<bool> ConnectivityService::hasInternet() {
    // A copy, so both attempts use the same limit even if setTimings() runs meanwhile. With the
    // default 8 s each, an unreachable server can take about 16 s to be declared offline.
    const Timings t = timings();
    sync::Call ping;
    ping.endpoint = QStringLiteral("ping.php");
    ping.token = sync::TokenPlacement::None;
    ping.timeout = t.probeTimeout;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The task is made in its own statement: no temporary may span the suspension.
        auto probe = sync::send(ping);
        const sync::Reply reply = co_await probe;
        // Any answer below 500, a 404 included, proves the server is there.
        if (reply.replied() && reply.status < 500) {
            setLastKnown(true);
            co_return true;
        }
    }
    // Reached only after both attempts failed; a first failure alone is not recorded.
    setLastKnown(false);
    co_return false;
}

std::unique_ptr<ConnectivityMonitor> ConnectivityService::onStatusChange() {
    return std::make_unique<ConnectivityMonitor>();
}

std::optional<bool> ConnectivityService::lastKnownStatus() {
    std::lock_guard lock(state().mutex);
    return state().lastKnown;
}

ConnectivityService::Timings ConnectivityService::timings() {
    std::lock_guard lock(state().mutex);
    return state().timings;
}

void ConnectivityService::setTimings(Timings timings) {
    std::lock_guard lock(state().mutex);
    state().timings = timings;
}

// Takes effect at the next listen(); a monitor already listening keeps its notifier.
void ConnectivityService::setPlatformFactory(PlatformFactory factory) {
    std::lock_guard lock(state().mutex);
    state().factory = std::move(factory);
}

void ConnectivityService::resetForTests() {
    std::lock_guard lock(state().mutex);
    state().timings = Timings{};
    state().factory = {};
    state().lastKnown.reset();
}

// ---- ConnectivityMonitor ----------------------------------------------------------------

ConnectivityMonitor::ConnectivityMonitor(QObject* parent) : QObject(parent) {
    // Each start() begins the wait again: with 800 ms, changes at 0, 300 and 600 ms give one probe
    // at 1400 ms.
    _debounce.setSingleShot(true);
    connect(&_periodic, &QTimer::timeout, this, &ConnectivityMonitor::_schedule);
    connect(&_debounce, &QTimer::timeout, this, &ConnectivityMonitor::_check);
}

ConnectivityMonitor::~ConnectivityMonitor() { cancel(); }

void ConnectivityMonitor::listen() {
    if (_listening) return;
    _listening = true;
    // A new flag for each listening period: probes left from an earlier one hold the old flag,
    // already false, and cannot report into this one.
    _alive = std::make_shared<bool>(true);

    ConnectivityService::PlatformFactory factory;
    {
        // The factory is copied under the lock but called outside it, since it may itself use the
        // service and would then block on the same mutex.
        std::lock_guard lock(state().mutex);
        factory = state().factory;
    }
    _platform = factory ? factory() : makeSystemPlatformConnectivity();
    if (_platform) connect(_platform.get(), &PlatformConnectivity::changed, this, &ConnectivityMonitor::_schedule);

    const auto t = ConnectivityService::timings();
    _debounce.setInterval(t.debounce);
    _periodic.start(t.period);
    // The first check skips the debounce, so the first answer is not delayed by it.
    _check();
}

void ConnectivityMonitor::cancel() {
    if (!_listening) return;
    _listening = false;
    // Set to false before this share is dropped: running probes hold their own shares and read the
    // flag when they end.
    if (_alive) *_alive = false;
    _alive.reset();
    _platform.reset();
    _periodic.stop();
    _debounce.stop();
}

// A burst of changes (or a tick inside one) gives a single probe, a debounce after the last.
void ConnectivityMonitor::_schedule() {
    if (_listening) _debounce.start();
}

void ConnectivityMonitor::_check() {
    if (!_listening) return;
    // Eager: runs to its end on its own; a monitor gone or cancelled by then stays quiet.
    _probe(QPointer<ConnectivityMonitor>(this), _alive, ++_probesStarted);
}

// Static and with arguments by value, so the coroutine never relies on `this`, which may be gone
// when the probe ends.
QCoro::Task<void> ConnectivityMonitor::_probe(QPointer<ConnectivityMonitor> self, std::shared_ptr<bool> alive,
                                              uint64_t probe) {
    bool online = false;
    try {
        auto check = ConnectivityService::hasInternet();
        online = co_await check;
    } catch (...) {
        // An exception counts as offline for this monitor, but it skips hasInternet()'s recording,
        // so lastKnownStatus() keeps its former value.
        online = false;
    }
    // `self` turns null if the monitor was destroyed; the flag covers one that still exists but
    // was cancelled.
    if (!self || !alive || !*alive) co_return;
    self->_deliver(online, probe);
}

void ConnectivityMonitor::_deliver(bool online, uint64_t probe) {
    // Probes overlap (a platform change during a slow one): an answer older than the one shown
    // says nothing of now.
    if (probe < _lastAnswered) return;
    // Noted even when the answer repeats the last one, so older probes stay rejected: once probe 3
    // has answered, a late probe 2 is dropped.
    _lastAnswered = probe;
    // An empty `_last` equals neither true nor false, so the very first answer is always emitted.
    if (_last == online) return;
    _last = online;
    emit statusChanged(online);
}

} // namespace kesoru
