#pragma once

#include "core/log.h"
#include "services/bluetooth_printer_service.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include <exception>

class QObject;

namespace kesoru {

enum class NoticeKind { Success, Warning, Error }; // green, orange, red

// The screen a document is printed from, as the printing code sees it: whether it is still
// shown, its messages and its printer choice. The widgets provide the real one.
class PrintContext {
public:
    virtual ~PrintContext() = default;

    virtual bool isShown() const = 0;
    virtual void showNotice(const QString& text, NoticeKind kind,
                            std::chrono::milliseconds duration = std::chrono::milliseconds(4000)) = 0;
    // "Choisir l'imprimante": the device picked, none when the dialog is closed otherwise.
    virtual QCoro::Task<std::optional<PairedDevice>> choosePrinter(QList<PairedDevice> devices) = 0;
    // What dialogs open over; may be null.
    virtual QObject* object() const = 0;
};

} // namespace kesoru
