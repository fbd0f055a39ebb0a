#pragma once

#include <QCoro/QCoroTask>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <memory>
#include <utility>

class QDialog;
class QWidget;

namespace kesoru {

// What a dialog or a sheet answers, shared between it and the coroutine awaiting it, which may
// outlive it. The first answer counts: the owner answers its "cancelled" from its destructor, so a
// window closed or taken away with its parent still ends the wait.
template <typename T>
class DialogAnswer {
public:
    bool done() const { return _done; }
    const T& value() const { return _value; }

    void complete(T value) {
        if (_done) return;
        _done = true;
        _value = std::move(value);
        if (auto h = std::exchange(_waiter, {}))
            // Resumed from the event loop: the dialog (or its parent) may be in the middle of
            // being destroyed now.
            QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    }

    // Ends with the answer, holding `answer` while it waits.
    static QCoro::Task<T> wait(std::shared_ptr<DialogAnswer> answer) {
        Awaiter waiting{answer.get()};
        co_return co_await waiting;
    }

private:
    struct Awaiter {
        DialogAnswer* answer;
        bool await_ready() const noexcept { return answer->_done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { answer->_waiter = h; }
        T await_resume() const { return answer->_value; }
    };

    bool _done = false;
    T _value{};
    std::coroutine_handle<> _waiter;
};

// Opens `dialog` (window-modal, the event loop running) and ends when it is finished or
// destroyed (with its parent): the dialog's result, or rejected when it went away.
QCoro::Task<int> openAndWait(QPointer<QDialog> dialog);

// The platform's dialog for one existing file, opened as `openAndWait` does: the file chosen, or
// empty when cancelled or gone with its parent.
QCoro::Task<QString> askFileToOpen(QWidget* parent, QString caption, QString folder, QString filter);

} // namespace kesoru
