#pragma once

#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

namespace kesoru {

// The screen's `run` for the work of a sheet or dialog over it: `done` and `after` also need
// `owner` alive, so a sheet closed while its work waits hears nothing.
template <class T, class Done>
void runFor(KesoruScreen* screen, QObject* owner, QCoro::Task<T> task, QString what, Done done,
            std::function<void()> after = {}) {
    QPointer<QObject> alive(owner);
    std::function<void()> last = [alive, after = std::move(after)] {
        if (alive && after) after();
    };
    if constexpr (std::is_void_v<T>)
        screen->run(
            std::move(task), std::move(what),
            [alive, done = std::move(done)]() mutable {
                if (alive) done();
            },
            std::move(last));
    else
        screen->run(
            std::move(task), std::move(what),
            [alive, done = std::move(done)](T value) mutable {
                if (alive) done(std::move(value));
            },
            std::move(last));
}

} // namespace kesoru
