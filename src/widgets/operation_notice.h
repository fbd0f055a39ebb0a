#pragma once

#include "viewmodels/server_operation.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kesoru {

class BusyButton;
class RecordFormSheet;

// What a screen shows of an operation the server arbitrates: its buttons busy while it runs,
// the orange notice while a lost reply is checked, and the verdict.
namespace operation_notice {

// The orange "vérification…" strip in `context`'s window each time `op` reads back.
void follow(QWidget* context, ServerOperation* op);
// `button` busy and disabled while `op` runs, from now on; the link ends with either.
void bind(BusyButton* button, ServerOperation* op);

// The result's message in its colour: `accepted` green (none when empty), a refusal red (the server's message, else
// `refusedFallback`), the offline refusal red, a verdict green or orange; nothing when ignored.
// True when the server holds the operation (accepted, or found by the read-back).
bool show(QWidget* context, const OperationResult& result, const QString& accepted, const QString& refusedFallback);

// A form whose check runs the operation and keeps its end in `end` (its errors from
// `formErrors`): the verdict or the refusal shown as `show` does when the form stays open (a
// refusal of the form's own check, before anything went, in red); once
// the server holds it, the verdict when there was one, else `accepted` (none when empty), then
// `saved`.
void followForm(RecordFormSheet* form, QWidget* context, std::shared_ptr<const OperationResult> end,
                std::function<QString()> accepted, std::function<void()> saved);

// The follow-up of an operation the server holds (its receipt printed or shared): `fn`'s task while
// `screen` is mounted, else one that does nothing.
template <class Fn>
auto whileMountedTask(KesoruScreen* screen, Fn fn) {
    return [self = QPointer<KesoruScreen>(screen), fn = std::move(fn)](auto... args) -> QCoro::Task<void> {
        if (self && self->mounted()) return fn(std::move(args)...);
        return []() -> QCoro::Task<void> { co_return; }();
    };
}

} // namespace operation_notice
} // namespace kesoru
