/*
 * Prints a ticket on a Bluetooth printer, either with notices and a printer choice or silently.
 * Both paths connect first, then hand a builder to writeThenDisconnect, which makes the bytes,
 * writes them through the shared PrinterLink and closes the connection. printTicketOnBluetooth
 * wraps sendTicket and turns its exceptions into a notice, while plain refusals are reported
 * inside sendTicket. The screen can close during a co_await, so isShown is asked again before a
 * notice is shown.
 */
#include "utils/thermal_print.h"

#include "services/bluetooth_printer_service.h"

#include <exception>

namespace kesoru {

namespace {

QCoro::Task<bool> sendTicket(std::shared_ptr<PrintContext> context, TicketBuilder build, QString sentText) {
    const BluetoothPrinterService printers;
    PrinterLink& link = PrinterLink::instance();
    if (!co_await link.isBluetoothOn()) {
        if (context->isShown()) context->showNotice(QStringLiteral("Activez le Bluetooth de l'appareil"), NoticeKind::Error);
        co_return false;
    }
    std::optional<QString> address = co_await printers.getSavedPrinterMac();
    if (!address) address = co_await pickThermalPrinter(context);
    if (!address) co_return false;

    // A false result leads to one more choice, even when the first address was itself just picked
    // by hand. An exception skips that and ends in printTicketOnBluetooth.
    if (!co_await printers.connect(*address)) {
        if (!context->isShown()) co_return false;
        const std::optional<QString> other = co_await pickThermalPrinter(context);
        if (!other) co_return false;
        if (!co_await printers.connect(*other)) {
            if (context->isShown())
                context->showNotice(QStringLiteral("Connexion à l'imprimante impossible"), NoticeKind::Error);
            co_return false;
        }
    }
    // The connection is open from here on, so the rest goes through writeThenDisconnect, which
    // closes it even when the builder throws.
    QCoro::Task<bool> writing = writeThenDisconnect(std::move(build));
    if (!co_await writing) {
        if (context->isShown())
            context->showNotice(QStringLiteral("Erreur impression Bluetooth: écriture refusée par l'imprimante"),
                                NoticeKind::Error);
        co_return false;
    }
    if (context->isShown()) context->showNotice(sentText, NoticeKind::Success);
    co_return true;
}

} // namespace

QCoro::Task<QByteArray> readyTicket(QByteArray bytes) { co_return bytes; }

QCoro::Task<bool> printTicketSilently(QByteArray bytes) {
    try {
        PrinterLink& link = PrinterLink::instance();
        QCoro::Task<bool> asking = link.isBluetoothOn();
        if (!co_await asking) co_return false;
        const BluetoothPrinterService printers;
        QCoro::Task<std::optional<QString>> reading = printers.getSavedPrinterMac();
        const std::optional<QString> mac = co_await reading;
        if (!mac) co_return false;
        QCoro::Task<bool> connecting = printers.connect(*mac);
        if (!co_await connecting) co_return false;
        // The lambda is a plain function handing its copy of the bytes to readyTicket, whose
        // coroutine then holds them as its own parameter.
        QCoro::Task<bool> writing = writeThenDisconnect([bytes] { return readyTicket(bytes); });
        co_return co_await writing;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> writeThenDisconnect(TicketBuilder build) {
    // Caught and rethrown once disconnected: no co_await inside a handler.
    std::exception_ptr failure;
    bool written = false;
    try {
        // The builder runs inside the try, so a ticket that cannot be made still reaches the
        // disconnect below.
        QCoro::Task<QByteArray> building = build();
        const QByteArray ticket = co_await building;
        QCoro::Task<bool> writing = PrinterLink::instance().write(ticket);
        written = co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    const BluetoothPrinterService printers;
    QCoro::Task<void> closing = printers.disconnect();
    co_await closing;
    if (failure) std::rethrow_exception(failure);
    co_return written;
}

QCoro::Task<std::optional<QString>> pickThermalPrinter(std::shared_ptr<PrintContext> context) {
    const BluetoothPrinterService printers;
    const QList<PairedDevice> devices = co_await printers.listPairedDevices();
    // Listing suspends, so the screen may be gone by now; neither the warning nor the dialog may
    // open then.
    if (!context->isShown()) co_return std::nullopt;
    if (devices.isEmpty()) {
        context->showNotice(QStringLiteral("Aucune imprimante Bluetooth appairée : appairez-la d'abord dans les "
                                           "réglages Bluetooth du téléphone"),
                            NoticeKind::Warning);
        co_return std::nullopt;
    }
    const std::optional<PairedDevice> chosen = co_await context->choosePrinter(devices);
    if (!chosen) co_return std::nullopt;
    // Saved before any connection is tried, so the next print starts with this printer even if
    // connecting to it now fails.
    co_await printers.saveDevice(*chosen);
    co_return chosen->address;
}

QCoro::Task<bool> printTicketOnBluetooth(std::shared_ptr<PrintContext> context, TicketBuilder build, QString sentText) {
    // The failure is caught here and shown after: no co_await inside a handler.
    std::exception_ptr failure;
    bool sent = false;
    try {
        QCoro::Task<bool> sending = sendTicket(context, std::move(build), std::move(sentText));
        sent = co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only exceptions get a notice here; for a plain false, sendTicket has already shown one where
    // it was due.
    if (failure) {
        if (context->isShown())
            context->showNotice(QStringLiteral("Erreur impression Bluetooth: ") + describeError(failure), NoticeKind::Error);
        co_return false;
    }
    co_return sent;
}

} // namespace kesoru
