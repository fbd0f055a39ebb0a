#pragma once

#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <type_traits>
#include <utility>

namespace kesoru {

// The screen's `run` for the work of a sheet or dialog over it (not a screen itself): `done` runs
// only while the screen is mounted and `still()` holds; `after` as with `run`. Failures are the
// screen's red snack bar `what` + the text, as with `run`.
template <class T, class Done>
void runWhile(KesoruScreen& screen, std::function<bool()> still, QCoro::Task<T> task, QString what, Done done,
              std::function<void()> after = {}) {
    if constexpr (std::is_void_v<T>)
        screen.run(
            std::move(task), std::move(what),
            [still = std::move(still), done = std::move(done)]() mutable {
                if (still()) done();
            },
            std::move(after));
    else
        screen.run(
            std::move(task), std::move(what),
            [still = std::move(still), done = std::move(done)](T value) mutable {
                if (still()) done(std::move(value));
            },
            std::move(after));
}

// While `holder` (the sheet, the dialog) still exists; `after` is the holder's too.
template <class T, class Done>
void runFor(KesoruScreen& screen, QObject* holder, QCoro::Task<T> task, QString what, Done done,
            std::function<void()> after = {}) {
    const QPointer<QObject> alive(holder);
    std::function<void()> last = [alive, after = std::move(after)] {
        if (alive && after) after();
    };
    runWhile(screen, [alive] { return !alive.isNull(); }, std::move(task), std::move(what), std::move(done),
             std::move(last));
}

// While `dialog` is still open: closed meanwhile ("Annuler", the screen leaving), nobody waits for
// the answer any more and it is dropped; `after` is the screen's and runs whatever became of it.
template <class T, class Done>
void runWhileOpen(KesoruScreen& screen, QWidget* dialog, QCoro::Task<T> task, QString what, Done done,
                  std::function<void()> after = {}) {
    const QPointer<QWidget> open(dialog);
    runWhile(screen, [open] { return open && open->isVisible(); }, std::move(task), std::move(what),
             std::move(done), std::move(after));
}

} // namespace kesoru
