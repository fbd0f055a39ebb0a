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
#include <QObject>
#include <QString>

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
// Runs `job` on the process's worker pool, then `done` on the thread `home` lives in.
void start(QObject* home, std::function<void()> job, std::function<void()> done);
} // namespace worker_read

// The awaitable behind readOnWorker: a read's failure is thrown where it is awaited.
template <class T>
class WorkerRead {
public:
    WorkerRead(QString path, std::function<T(DatabaseService&)> read) : _path(std::move(path)), _read(std::move(read)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        _home = std::make_unique<QObject>();
        worker_read::start(
            _home.get(),
            [this] {
                try {
                    // Opened, read and closed on the worker: a connection belongs to one thread.
                    std::unique_ptr<DatabaseService> reader = readerConnection(_path);
                    _result.emplace(_read(*reader));
                } catch (...) {
                    _error = std::current_exception();
                }
            },
            [awaiting] { awaiting.resume(); });
    }
    T await_resume() {
        _home.reset();
        if (_error) std::rethrow_exception(_error);
        return std::move(*_result);
    }

private:
    QString _path;
    std::function<T(DatabaseService&)> _read;
    std::unique_ptr<QObject> _home;
    std::optional<T> _result;
    std::exception_ptr _error;
};

template <class T>
QCoro::Task<T> readOnWorker(QString path, std::function<T(DatabaseService&)> read) {
    co_return co_await WorkerRead<T>(std::move(path), std::move(read));
}

} // namespace kesoru
