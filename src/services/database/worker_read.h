#pragma once

// A read too long for the user-interface thread runs on a worker thread, on a read-only
// connection of its own to the same file (WAL lets it read beside the writer, which stays on the
// user-interface thread). The awaiting coroutine resumes on its own thread with the result: that
// thread only receives the rows.
//
//   auto rows = co_await readOnWorker<std::vector<SalonServiceRealise>>(
//       DatabaseService::instance().path(),
//       [branch, company](DatabaseService& db) { return SalonStore(db).getAllSalonServicesRealises(branch, company); });
//
// The read must reach the database only through the service it is given, and take its values by
// copy: it runs while the user-interface thread goes on. A computation that reads nothing (a
// document's layout) runs on the same threads through runOnWorker.

#include "services/database/database_service.h"

#include <QCoro/QCoroTask>
#include <QString>

class QThreadPool;

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kesoru {

// A reader's connection to the file at `path` (see DatabaseConnectionSettings::readOnly), for
// the thread that first uses it.
std::unique_ptr<DatabaseService> readerConnection(const QString& path);

namespace worker_read {
// The reads' own threads: not the process's shared pool, which Qt's painting also draws on, so
// long reads never hold a paint back.
QThreadPool& pool();
// Set on the awaiting thread by an awaiter that went away before its read ended: its coroutine is
// not resumed then.
using Abandoned = std::shared_ptr<bool>;
// Runs `job` on the reads' pool, then `done` on the calling thread unless abandoned by
// then. The job and the hand-back own what they run: nothing of the caller is left to them.
Abandoned start(std::function<void()> job, std::function<void()> done);
// Runs `job` on the reads' pool, and nothing after it.
void startAlone(std::function<void()> job);
// Frees `value` on the reads' pool: a list of tens of thousands of records the user-interface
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

// The awaitable behind runOnWorker and readOnWorker: a job's failure is thrown where it is
// awaited. What the worker writes is shared with it, so a frame destroyed while the job runs (its
// screen gone) leaves the worker writing into its own state, which dies with the last of the two.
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

// A computation too long for the user-interface thread (a document's layout), on the reads'
// threads. The job takes its values by copy and touches nothing the user-interface thread owns.
//
//   QByteArray pdf = co_await runOnWorker<QByteArray>([theme, rows] { return layout(theme, rows); });
template <class T>
QCoro::Task<T> runOnWorker(std::function<T()> job) {
    co_return co_await WorkerRun<T>(std::move(job));
}

// A read: the job opens its own connection, reads and closes it, all on the worker (a connection
// belongs to one thread).
template <class T>
class WorkerRead : public WorkerRun<T> {
public:
    WorkerRead(QString path, std::function<T(DatabaseService&)> read)
        : WorkerRun<T>([path = std::move(path), read = std::move(read)] {
              std::unique_ptr<DatabaseService> reader = readerConnection(path);
              return read(*reader);
          }) {}
};

template <class T>
QCoro::Task<T> readOnWorker(QString path, std::function<T(DatabaseService&)> read) {
    co_return co_await WorkerRead<T>(std::move(path), std::move(read));
}

// The same on the file of the process's database. Its writer opens the file first: on a first use
// it creates the file and brings its schema up to date, which a read-only connection cannot do (a
// failure there is the read's).
template <class T>
QCoro::Task<T> readOnWorker(std::function<T(DatabaseService&)> read) {
    DatabaseService& writer = DatabaseService::instance();
    writer.database();
    co_return co_await readOnWorker<T>(writer.path(), std::move(read));
}

} // namespace kesoru
