#pragma once

// A write too long for the user-interface thread (a merge of thousands of fetched rows, a fee given
// to a whole school) runs on a worker thread, on a read-write connection of its own to the same
// file. WAL lets the user-interface thread read meanwhile; its own writes wait on the file's lock
// (both connections have a busy timeout) rather than fail, so a job keeps each transaction short:
// the user-interface thread never waits longer than the longest one.
//
//   auto n = co_await writeOnWorker<int>([fee](DatabaseService& db) { return assign(SchoolPaymentsStore(db), fee); });
//
// As for reads (worker_read.h): the job reaches the database only through the service it is
// given, takes its values by copy, and its failure is thrown where it is awaited. A job once
// started runs to its end even when its awaiter goes away (its screen closed): its transactions
// are whole or absent, never half written, and the process's end waits for it.

#include "services/database/worker_read.h"

namespace kesoru {

// A new writer's connection to the file at `path`, for the thread that first uses it. The file is
// brought to this version first if it is not there yet, as the main connection would.
std::unique_ptr<DatabaseService> writerConnection(const QString& path);

// A write: the job takes its worker thread's kept writer of the file (kept_readers.h), writes and
// hands it back, all on the worker (a connection belongs to one thread). The job's transactions
// are its own: what it leaves open when it ends is rolled back, never carried into the next job.
template <class T>
class WorkerWrite : public WorkerRun<T> {
public:
    WorkerWrite(QString path, std::function<T(DatabaseService&)> write)
        : WorkerRun<T>([path = std::move(path), write = std::move(write)] {
              const KeptWriter writer(path);
              return write(*writer);
          }) {}
};

template <class T>
QCoro::Task<T> writeOnWorker(QString path, std::function<T(DatabaseService&)> write) {
    co_return co_await WorkerWrite<T>(std::move(path), std::move(write));
}

// The same on the file of the process's database (opened here first, so created and up to date).
template <class T>
QCoro::Task<T> writeOnWorker(std::function<T(DatabaseService&)> write) {
    DatabaseService& main = DatabaseService::instance();
    main.database();
    co_return co_await writeOnWorker<T>(main.path(), std::move(write));
}

} // namespace kesoru
