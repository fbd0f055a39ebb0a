#pragma once

#include "widgets/kesoru_screen.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

namespace kesoru {

// The screen's `run` for the work of a sheet or dialog of it (not a screen itself): `done` runs
// only while `holder` (the sheet, the dialog) still exists and the screen is mounted.
template <class T, class Done>
void runFor(KesoruScreen& screen, QObject* holder, QCoro::Task<T> task, QString what, Done done,
            std::function<void()> after = {}) {
    QPointer<QObject> alive(holder);
    if constexpr (std::is_void_v<T>)
        screen.run(
            std::move(task), std::move(what),
            [alive, done = std::move(done)]() mutable {
                if (alive) done();
            },
            std::move(after));
    else
        screen.run(
            std::move(task), std::move(what),
            [alive, done = std::move(done)](T value) mutable {
                if (alive) done(std::move(value));
            },
            std::move(after));
}

} // namespace kesoru
