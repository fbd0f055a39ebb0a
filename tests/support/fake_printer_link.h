/*
 * Lets printing code run without a radio or a dialog. The link's coroutines never suspend on
 * anything: each one notes its name in a shared call list and answers from public fields the test
 * sets beforehand. Connecting and disconnecting change the connected address, which the connection
 * query then reports, while written bytes pile up in one buffer. The context plays the screen,
 * keeping notices and answering the printer choice by index.
 */
#pragma once

#include "services/bluetooth_printer_service.h"
#include "utils/print_context.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace kesoru::test {

// A printer link without Bluetooth: the bytes written land in a buffer, every call is noted.
class FakePrinterLink : public PrinterLink {
public:
    // The buffer is opened once and stays open, so successive writes append, and a disconnect or
    // reconnect does not clear it.
    FakePrinterLink() { written.open(QIODevice::WriteOnly); }

    QCoro::Task<QList<PermissionStatus>> requestPermissions(QList<BluetoothPermission> asked) override {
        calls << QStringLiteral("permissions");
        askedPermissions = asked;
        // Gives one status per permission asked, all of them the same; an empty request yields an
        // empty list.
        co_return QList<PermissionStatus>(asked.size(), permission);
    }
    QCoro::Task<bool> isBluetoothOn() override {
        calls << QStringLiteral("isOn");
        co_return bluetoothOn;
    }
    QCoro::Task<QList<PairedDevice>> pairedDevices() override {
        calls << QStringLiteral("paired");
        co_return QList<PairedDevice>(paired); // a copy: QCoro moves what it is given
    }
    QCoro::Task<bool> isConnected() override {
        calls << QStringLiteral("isConnected");
        co_return connectedTo.has_value();
    }
    QCoro::Task<bool> connect(QString address) override {
        calls << QStringLiteral("connect:") + address;
        // Runs before the result is taken, so the hook can still change connectResults for this
        // very attempt.
        if (onConnect) onConnect();
        // With {false, true} queued, the first attempt fails, the second succeeds, and later ones
        // succeed because the list is empty. A failed attempt leaves connectedTo as it was.
        const bool ok = !connectResults.isEmpty() ? connectResults.takeFirst() : true;
        if (ok) connectedTo = address;
        co_return ok;
    }
    QCoro::Task<bool> write(QByteArray bytes) override {
        calls << QStringLiteral("write");
        // The error wins over writeAccepted. In both failing cases the call is already noted but
        // no byte reaches the buffer.
        if (!writeError.isEmpty()) throw std::runtime_error(writeError.toStdString());
        if (!writeAccepted) co_return false;
        written.write(bytes);
        co_return true;
    }
    QCoro::Task<bool> disconnect() override {
        calls << QStringLiteral("disconnect");
        connectedTo.reset();
        co_return true;
    }

    QByteArray bytes() const { return written.data(); }

    bool bluetoothOn = true;
    PermissionStatus permission = PermissionStatus::Granted;
    QList<BluetoothPermission> askedPermissions;
    QList<PairedDevice> paired;
    QList<bool> connectResults; // in turn; true once exhausted
    std::optional<QString> connectedTo;
    QString writeError;
    bool writeAccepted = true; // false: the link refuses the bytes without throwing
    std::function<void()> onConnect;
    QStringList calls;
    QBuffer written;
};

// A calling screen for the printing code: records its messages and answers the printer choice.
class FakePrintContext : public PrintContext {
public:
    struct Notice {
        QString text;
        NoticeKind kind;
    };

    bool isShown() const override { return shown; }
    void showNotice(const QString& text, NoticeKind kind, std::chrono::milliseconds) override {
        notices.append({text, kind});
    }
    QCoro::Task<std::optional<PairedDevice>> choosePrinter(QList<PairedDevice> devices) override {
        offered.append(devices);
        ++choices;
        // The screen goes away before the answer is given, so a caller can receive a chosen device
        // while isShown() is already false.
        if (closeWhenAsked) shown = false;
        // Also covers an empty list: the default index 0 is out of range for 0 devices and counts
        // as no choice.
        if (choiceIndex < 0 || choiceIndex >= devices.size()) co_return std::nullopt;
        co_return devices.at(choiceIndex);
    }
    QObject* object() const override { return nullptr; }

    bool shown = true;
    bool closeWhenAsked = false;
    int choiceIndex = 0; // -1: the dialog is closed without a choice
    int choices = 0;
    QList<QList<PairedDevice>> offered;
    QList<Notice> notices;
};

} // namespace kesoru::test
