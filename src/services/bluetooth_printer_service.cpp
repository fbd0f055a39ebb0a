/*
 * Finds paired Bluetooth devices, keeps one serial connection to a thermal printer and remembers
 * the chosen printer in the preferences. The service methods go through PrinterLink::instance(),
 * so they share one link whichever service object is used. In the RFCOMM link, discovery,
 * connection and writing wait the same way: a single-shot timer is started with the time limit,
 * Qt's signals restart it at zero, and the coroutine awaits only that timer. What happened is then
 * read from state, not from which event ended the wait.
 */
#include "services/bluetooth_printer_service.h"

#include "core/preferences.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QTimer>

#include <chrono>

namespace kesoru {

using namespace std::chrono_literals;

// ---- the process's link -------------------------------------------------------------------

namespace {
// A function-local static is built on first use, so instance() and setInstance() share one slot
// whatever the order of static initialisation.
std::unique_ptr<PrinterLink>& linkSlot() {
    static std::unique_ptr<PrinterLink> s;
    return s;
}

// saveDevice() writes under these keys and getSavedPrinterMac() reads the first; changing one
// loses the printer already saved on a computer.
const QString kMacKey = QStringLiteral("thermal_printer_mac");
const QString kNameKey = QStringLiteral("thermal_printer_name");
} // namespace

PrinterLink& PrinterLink::instance() {
    auto& s = linkSlot();
    if (!s) s = std::make_unique<RfcommPrinterLink>();
    return *s;
}

// Destroys the previous link, so a reference taken earlier from instance() must not be used after
// this call.
void PrinterLink::setInstance(std::unique_ptr<PrinterLink> link) { linkSlot() = std::move(link); }

// ---- RFCOMM -------------------------------------------------------------------------------

namespace {
constexpr auto kDiscoveryTime = 4s;  // BlueZ reports the devices it knows at once; newcomers later
constexpr auto kConnectLimit = 10s;
constexpr auto kWriteLimit = 15s;
} // namespace

struct RfcommPrinterLink::Impl {
    std::unique_ptr<QBluetoothSocket> socket;
};

RfcommPrinterLink::RfcommPrinterLink() : _impl(std::make_unique<Impl>()) {}
RfcommPrinterLink::~RfcommPrinterLink() = default;

QCoro::Task<QList<PermissionStatus>> RfcommPrinterLink::requestPermissions(QList<BluetoothPermission> permissions) {
    // The desktop has no runtime permissions: access to the adapter is the system's own matter.
    co_return QList<PermissionStatus>(permissions.size(), PermissionStatus::Granted);
}

// A computer without an adapter gives an invalid local device and answers false, the same as one
// powered off.
QCoro::Task<bool> RfcommPrinterLink::isBluetoothOn() {
    QBluetoothLocalDevice local;
    co_return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

// Collects what discovery reports within the limit, then keeps the devices the adapter does not
// call unpaired. Without an adapter the list is empty.
QCoro::Task<QList<PairedDevice>> RfcommPrinterLink::pairedDevices() {
    QList<PairedDevice> out;
    QBluetoothLocalDevice local;
    if (!local.isValid()) co_return out;
    QBluetoothDeviceDiscoveryAgent agent;
    QList<QBluetoothDeviceInfo> seen;
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &agent,
                     [&seen](const QBluetoothDeviceInfo& info) { seen.append(info); });
    QTimer gate;
    gate.setSingleShot(true);
    // start(0) replaces the time left on the limit, so the wait ends on the next turn of the event
    // loop, outside the agent's own signal.
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, &gate, [&gate] { gate.start(0); });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, &gate, [&gate] { gate.start(0); });
    // The limit is set before discovery starts: an error raised inside start() sets the timer to
    // zero, and setting the limit afterwards would overwrite that and wait the full 4 seconds.
    gate.start(kDiscoveryTime);
    agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    co_await qCoro(&gate, &QTimer::timeout);
    // The limit may have ended the wait with discovery still running; the devices seen so far are
    // used all the same.
    agent.stop();
    for (const QBluetoothDeviceInfo& info : seen) {
        if (local.pairingStatus(info.address()) == QBluetoothLocalDevice::Unpaired) continue;
        const PairedDevice device{info.name(), info.address().toString()};
        // Equality covers name and address, so an entry is dropped only when both match one
        // already listed.
        if (!out.contains(device)) out.append(device);
    }
    co_return out;
}

QCoro::Task<bool> RfcommPrinterLink::isConnected() {
    co_return _impl->socket && _impl->socket->state() == QBluetoothSocket::SocketState::ConnectedState;
}

QCoro::Task<bool> RfcommPrinterLink::connect(QString address) {
    // Assigning the new socket destroys any earlier one, so the link holds at most one.
    _impl->socket = std::make_unique<QBluetoothSocket>(QBluetoothServiceInfo::RfcommProtocol);
    QBluetoothSocket* socket = _impl->socket.get();
    bool connected = false;
    QTimer gate;
    gate.setSingleShot(true);
    QObject::connect(socket, &QBluetoothSocket::connected, &gate, [&] {
        connected = true;
        gate.start(0);
    });
    QObject::connect(socket, &QBluetoothSocket::errorOccurred, &gate, [&gate] { gate.start(0); });
    // Armed before connecting for the same reason as in pairedDevices(): an immediate error must
    // be able to shorten it.
    gate.start(kConnectLimit);
    socket->connectToService(QBluetoothAddress(address), QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
    co_await qCoro(&gate, &QTimer::timeout);
    // An error and an expired limit both end here. Dropping the socket makes isConnected() and
    // write() answer false until the next connect().
    if (!connected) {
        socket->abort();
        _impl->socket.reset();
    }
    co_return connected;
}

// Succeeds only once the socket's buffer is empty, not as soon as it has accepted the bytes.
QCoro::Task<bool> RfcommPrinterLink::write(QByteArray bytes) {
    QBluetoothSocket* socket = _impl->socket.get();
    if (!socket || socket->state() != QBluetoothSocket::SocketState::ConnectedState) co_return false;
    if (socket->write(bytes) != bytes.size()) co_return false;
    QTimer gate;
    gate.setSingleShot(true);
    // The signal may report only part of the data: with 2000 bytes queued and 1200 sent, 800
    // remain and the wait goes on. Progress does not restart the limit, which covers the whole
    // write.
    QObject::connect(socket, &QBluetoothSocket::bytesWritten, &gate, [&gate, socket] {
        if (socket->bytesToWrite() == 0) gate.start(0);
    });
    QObject::connect(socket, &QBluetoothSocket::errorOccurred, &gate, [&gate] { gate.start(0); });
    // With nothing left to send no further signal would come, and waiting would last the full
    // limit.
    if (socket->bytesToWrite() > 0) {
        gate.start(kWriteLimit);
        co_await qCoro(&gate, &QTimer::timeout);
    }
    co_return socket->bytesToWrite() == 0;
}

QCoro::Task<bool> RfcommPrinterLink::disconnect() {
    if (_impl->socket) {
        _impl->socket->disconnectFromService();
        _impl->socket.reset();
    }
    co_return true;
}

// ---- service ------------------------------------------------------------------------------

QCoro::Task<bool> BluetoothPrinterService::requestPermissions() const {
    QList<BluetoothPermission> asked{BluetoothPermission::Connect, BluetoothPermission::Scan};
    const QList<PermissionStatus> statuses = co_await PrinterLink::instance().requestPermissions(asked);
    // Limited counts as enough; one denied permission makes the whole answer false.
    for (PermissionStatus s : statuses)
        if (s != PermissionStatus::Granted && s != PermissionStatus::Limited) co_return false;
    co_return true;
}

QCoro::Task<QList<PairedDevice>> BluetoothPrinterService::listPairedDevices() const {
    // A refusal is not looked at: the link's own answer tells the caller.
    co_await requestPermissions();
    co_return co_await PrinterLink::instance().pairedDevices();
}

QCoro::Task<bool> BluetoothPrinterService::connect(QString address) const {
    // The answer is ignored here too: a refusal shows as the link's failure to connect.
    co_await requestPermissions();
    PrinterLink& link = PrinterLink::instance();
    if (co_await link.isConnected()) co_await link.disconnect();
    co_return co_await link.connect(address);
}

QCoro::Task<void> BluetoothPrinterService::disconnect() const { co_await PrinterLink::instance().disconnect(); }

QCoro::Task<void> BluetoothPrinterService::saveDevice(PairedDevice device) const {
    auto& prefs = Preferences::instance();
    prefs.setString(kMacKey, device.address);
    prefs.setString(kNameKey, device.name);
    co_return;
}

QCoro::Task<std::optional<QString>> BluetoothPrinterService::getSavedPrinterMac() const {
    co_return Preferences::instance().getString(kMacKey);
}

} // namespace kesoru
