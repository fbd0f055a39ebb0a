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
// copy: it runs while the user-interface thread goes on.

#include "services/database/database_service.h"

#include <QCoro/QCoroTask>
#include <QString>

class QThreadPool;

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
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
} // namespace worker_read

// The awaitable behind readOnWorker: a read's failure is thrown where it is awaited. What the
// worker reads and writes is shared with it, so a frame destroyed while the read runs (its screen
// gone) leaves the worker writing into its own state, which dies with the last of the two.
template <class T>
class WorkerRead {
public:
    WorkerRead(QString path, std::function<T(DatabaseService&)> read)
        : _state(std::make_shared<State>(std::move(path), std::move(read))) {}
    // Moved into the awaiting frame before it suspends; never copied.
    WorkerRead(WorkerRead&&) noexcept = default;
    WorkerRead& operator=(WorkerRead&&) = delete;
    ~WorkerRead() {
        if (_abandoned) *_abandoned = true;
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        _abandoned = worker_read::start(
            [state = _state] {
                try {
                    // Opened, read and closed on the worker: a connection belongs to one thread.
                    std::unique_ptr<DatabaseService> reader = readerConnection(state->path);
                    state->result.emplace(state->read(*reader));
                } catch (...) {
                    state->error = std::current_exception();
                }
                // The read's captures go here, on the worker, whoever outlives whom.
                state->read = nullptr;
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
        State(QString p, std::function<T(DatabaseService&)> r) : path(std::move(p)), read(std::move(r)) {}
        QString path;
        std::function<T(DatabaseService&)> read;
        std::optional<T> result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> _state;
    worker_read::Abandoned _abandoned;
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
