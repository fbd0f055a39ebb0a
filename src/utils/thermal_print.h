#pragma once

#include "utils/print_context.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kesoru {

// Makes the ticket once a printer is connected (a plain function returning the task, never a
// coroutine lambda: its captures would die with it).
using TicketBuilder = std::function<QCoro::Task<QByteArray>()>;

// The paired printers in a "Choisir l'imprimante" list; the one picked is saved at once as the
// default printer. None when nothing is paired (with the warning), when the dialog is dismissed,
// or when the screen closed meanwhile.
QCoro::Task<std::optional<QString>> pickThermalPrinter(std::shared_ptr<PrintContext> context);

// Writes the ticket `build` makes to the connected printer, then disconnects it on every way out;
// a failure is rethrown once disconnected. True when the printer took the bytes.
QCoro::Task<bool> writeThenDisconnect(TicketBuilder build);
// A ticket already made, as a builder's task.
QCoro::Task<QByteArray> readyTicket(QByteArray bytes);

// The ticket on the saved printer, without a word to the user: Bluetooth off, no saved printer,
// a refused connection or any failure simply ends it. One connection, one write, then the
// printer is disconnected. True when the bytes were written. Never throws.
QCoro::Task<bool> printTicketSilently(QByteArray bytes);

// Sends a ticket to the saved Bluetooth printer: Bluetooth must be on; without a saved printer,
// or when it cannot be connected, the printer choice is offered (once more after a failed
// connection, then "Connexion à l'imprimante impossible"). Once connected, disconnects on every
// way out and shows `sentText` when the printer took the ticket. Any failure shows "Erreur impression Bluetooth: " and its text. True when written.
// Never throws.
QCoro::Task<bool> printTicketOnBluetooth(std::shared_ptr<PrintContext> context, TicketBuilder build, QString sentText);

} // namespace kesoru
