#pragma once

#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

namespace kesoru {

// Work a dialog or a sheet of a screen waits for, run through the screen's `run`: `done` gets the
// result only while the screen is mounted and `dialog` is still open. Closed meanwhile (its
// "Annuler", the screen leaving), nobody waits for the answer any more: it is dropped. Failures are
// the screen's red snack bar `what` + the text, as with `run`.
template <class T, class Done>
void runWhileOpen(KesoruScreen& screen, QWidget* dialog, QCoro::Task<T> task, QString what, Done done,
                  std::function<void()> after = {}) {
    const QPointer<QWidget> open(dialog);
    const auto stillOpen = [open] { return open && open->isVisible(); };
    if constexpr (std::is_void_v<T>) {
        screen.run(std::move(task), std::move(what),
                   [stillOpen, done = std::move(done)]() mutable {
                       if (stillOpen()) done();
                   },
                   std::move(after));
    } else {
        screen.run(std::move(task), std::move(what),
                   [stillOpen, done = std::move(done)](T value) mutable {
                       if (stillOpen()) done(std::move(value));
                   },
                   std::move(after));
    }
}

} // namespace kesoru
