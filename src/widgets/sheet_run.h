#pragma once

#include "widgets/bottom_sheet.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace kesoru {

// For the callback of a dialog or sheet that is not a screen: `fn` runs with its arguments only
// while `screen` is mounted (the dialog may answer after the screen closed or went).
template <class Fn>
auto whileMounted(KesoruScreen* screen, Fn fn) {
    return [self = QPointer<KesoruScreen>(screen), fn = std::move(fn)](auto&&... args) {
        if (self && self->mounted()) fn(std::forward<decltype(args)>(args)...);
    };
}

namespace detail {
void sheetTaskFailed(const QPointer<BottomSheet>& sheet, const QString& what, std::exception_ptr error);

template <class T, class Fn>
QCoro::Task<void> driveInSheet(QPointer<BottomSheet> sheet, QCoro::Task<T> task, QString what, Fn done) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (sheet && sheet->isOpen()) done();
        } else {
            T value = co_await task;
            if (sheet && sheet->isOpen()) done(std::move(value));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) sheetTaskFailed(sheet, what, error);
}
} // namespace detail

// The screen frame's `run` for a sheet: awaits `task`; `done` gets its result only while the sheet
// is open (a reply after it closed changes nothing). A failure is logged and, while the sheet is
// open, shown in the red snack bar as `what` followed by its text. Never throws.
template <class T, class Done>
void runInSheet(BottomSheet* sheet, QCoro::Task<T> task, QString what, Done done) {
    using Fn = std::conditional_t<std::is_void_v<T>, std::function<void()>, std::function<void(T)>>;
    (void)detail::driveInSheet<T>(QPointer<BottomSheet>(sheet), std::move(task), std::move(what), Fn(std::move(done)));
}

} // namespace kesoru
