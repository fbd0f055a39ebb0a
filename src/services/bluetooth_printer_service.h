#pragma once

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kesoru {

struct PairedDevice {
    QString name; // may be empty
    QString address;

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

enum class BluetoothPermission { Connect, Scan };
enum class PermissionStatus { Granted, Limited, Denied, PermanentlyDenied };

// The one connection of the process to a thermal printer. The real link speaks RFCOMM (serial
// port profile) to devices paired with the computer; tests install a fake.
class PrinterLink {
public:
    virtual ~PrinterLink() = default;

    // One status per permission asked, in order.
    virtual QCoro::Task<QList<PermissionStatus>> requestPermissions(QList<BluetoothPermission> permissions) = 0;
    virtual QCoro::Task<bool> isBluetoothOn() = 0;
    virtual QCoro::Task<QList<PairedDevice>> pairedDevices() = 0;
    virtual QCoro::Task<bool> isConnected() = 0;
    virtual QCoro::Task<bool> connect(QString address) = 0;
    virtual QCoro::Task<bool> write(QByteArray bytes) = 0;
    virtual QCoro::Task<bool> disconnect() = 0;

    // The installed link, else the RFCOMM link made on first use.
    static PrinterLink& instance();
    static void setInstance(std::unique_ptr<PrinterLink> link); // null: back to RFCOMM
};

// QtBluetooth: the local adapter, devices BlueZ knows as paired, an RFCOMM socket to the
// printer's serial port service.
class RfcommPrinterLink : public PrinterLink {
public:
    RfcommPrinterLink();
    ~RfcommPrinterLink() override;

    QCoro::Task<QList<PermissionStatus>> requestPermissions(QList<BluetoothPermission> permissions) override;
    QCoro::Task<bool> isBluetoothOn() override;
    QCoro::Task<QList<PairedDevice>> pairedDevices() override;
    QCoro::Task<bool> isConnected() override;
    QCoro::Task<bool> connect(QString address) override;
    QCoro::Task<bool> write(QByteArray bytes) override;
    QCoro::Task<bool> disconnect() override;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Permissions, paired printers, the one connection and the saved printer ("thermal_printer_mac",
// "thermal_printer_name"). Holds nothing itself: every instance works on the process's link.
class BluetoothPrinterService {
public:
    BluetoothPrinterService() = default;

    QCoro::Task<bool> requestPermissions() const;
    QCoro::Task<QList<PairedDevice>> listPairedDevices() const;
    // Closes any open connection first.
    QCoro::Task<bool> connect(QString address) const;
    QCoro::Task<void> disconnect() const;
    QCoro::Task<void> saveDevice(PairedDevice device) const;
    QCoro::Task<std::optional<QString>> getSavedPrinterMac() const;
};

} // namespace kesoru
