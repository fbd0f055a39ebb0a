#pragma once

// A read too long for the user-interface thread runs on a worker thread, on a read-only
// connection of its own to the same file (WAL lets it read beside the writer, which stays on the
// user-interface thread), kept from one read to the next (services/database/kept_readers.h). The awaiting coroutine resumes on its own thread with the result: that
// thread only receives the rows.
//
//   auto rows = co_await readOnWorker<std::vector<SalonServiceRealise>>(
//       DatabaseService::instance().path(),
//       [branch, company](DatabaseService& db) { return SalonStore(db).getAllSalonServicesRealises(branch, company); });
//
// The read must reach the database only through the service it is given, and take its values by
// copy: it runs while the user-interface thread goes on. A computation that reads nothing (a
// document's layout) runs on the same threads through runOnWorker.

#include "core/worker_run.h"
#include "services/database/database_service.h"
#include "services/database/kept_readers.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace kesoru {

// A new reader's connection to the file at `path` (see DatabaseConnectionSettings::readOnly),
// for the thread that first uses it.
std::unique_ptr<DatabaseService> readerConnection(const QString& path);

// A read: the job takes its worker thread's kept connection to the file, reads and hands it back,
// all on the worker (a connection belongs to one thread).
template <class T>
class WorkerRead : public WorkerRun<T> {
public:
    WorkerRead(QString path, std::function<T(DatabaseService&)> read)
        : WorkerRun<T>([path = std::move(path), read = std::move(read)] {
              const KeptReader reader(path);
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
