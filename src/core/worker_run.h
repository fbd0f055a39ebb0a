#pragma once

// Work too long for the user-interface thread (a read, a document's layout, the parse of a large
// reply) runs on a worker thread; the awaiting coroutine resumes on its own thread with the
// result: that thread only receives it.
//
//   QByteArray pdf = co_await runOnWorker<QByteArray>([theme, rows] { return layout(theme, rows); });
//
// The job takes its values by copy and touches nothing the awaiting thread owns: it runs while
// that thread goes on.

#include <QCoro/QCoroTask>

class QThreadPool;

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kesoru {

namespace worker_read {
// The workers' own threads: not the process's shared pool, which Qt's painting also draws on, so
// long work never holds a paint back.
QThreadPool& pool();
// Set on the awaiting thread by an awaiter that went away before its job ended: its coroutine is
// not resumed then.
using Abandoned = std::shared_ptr<bool>;
// Runs `job` on the workers' pool, then `done` on the calling thread unless abandoned by
// then. The job and the hand-back own what they run: nothing of the caller is left to them.
Abandoned start(std::function<void()> job, std::function<void()> done);
// Runs `job` on the workers' pool, and nothing after it.
void startAlone(std::function<void()> job);
// Runs `routine` when the application ends, once the jobs still running have ended and before
// the application object goes (what the jobs keep from one to the next, closed in time).
void atExitAfterTheJobs(void (*routine)());
// Frees `value` on the workers' pool: a list of tens of thousands of records the user-interface
// thread lets go of (a superseded answer, the rows a new load replaces) costs it nothing. Nothing
// comes back: no receiver is left on the calling thread, so it may run after the application is
// gone. `T` holds values only (no widget, no pixmap).
template <class T>
void dispose(T value) {
    if constexpr (requires { value.empty(); }) {
        if (value.empty()) return;
    } else if constexpr (std::is_constructible_v<bool, const T&>) {
        if (!value) return;
    }
    // Wrapped so that a move-only value fits the pool's copyable job.
    auto held = std::make_shared<T>(std::move(value));
    startAlone([held = std::move(held)]() mutable { held.reset(); });
}
} // namespace worker_read

// The awaitable behind runOnWorker (and the reads of services/database/worker_read.h): a job's
// failure is thrown where it is awaited. What the worker writes is shared with it, so a frame
// destroyed while the job runs (its screen gone) leaves the worker writing into its own state,
// which dies with the last of the two.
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
