#pragma once

// A computation too long for the user-interface thread (a document's layout) runs on the reads'
// worker threads (worker_read::pool()); the awaiting coroutine resumes on its own thread with the
// result, or with the failure thrown where it is awaited.
//
//   QByteArray pdf = co_await runOnWorker<QByteArray>([theme, rows] { return layout(theme, rows); });
//
// The job takes its values by copy and touches nothing the user-interface thread owns: it runs
// while that thread goes on.

#include "services/database/worker_read.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace kesoru {

// The awaitable behind runOnWorker. What the worker writes is shared with it, so a frame destroyed
// while the job runs (its screen gone) leaves the worker writing into its own state, which dies
// with the last of the two.
template <class T>
class WorkerRun {
public:
    explicit WorkerRun(std::function<T()> job) : _state(std::make_shared<State>(std::move(job))) {}
    // Moved into the awaiting frame before it suspends; never copied.
    WorkerRun(WorkerRun&&) noexcept = default;
    WorkerRun& operator=(WorkerRun&&) = delete;
    ~WorkerRun() {
        if (_abandoned) *_abandoned = true;
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        _abandoned = worker_read::start(
            [state = _state] {
                try {
                    state->result.emplace(state->job());
                } catch (...) {
                    state->error = std::current_exception();
                }
                // The job's captures go here, on the worker, whoever outlives whom.
                state->job = nullptr;
            },
            [awaiting] { awaiting.resume(); });
    }
    T await_resume() {
        _abandoned.reset();
        if (_state->error) std::rethrow_exception(_state->error);
        return std::move(*_state->result);
    }

private:
    struct State {
        explicit State(std::function<T()> j) : job(std::move(j)) {}
        std::function<T()> job;
        std::optional<T> result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> _state;
    worker_read::Abandoned _abandoned;
};

template <class T>
QCoro::Task<T> runOnWorker(std::function<T()> job) {
    co_return co_await WorkerRun<T>(std::move(job));
}

} // namespace kesoru
