#pragma once

#include "services/database/worker_read.h"

#include <QFile>
#include <QString>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

namespace kesoru::test {

// One worker thread for the scope, so that jobs one after another meet the same kept connection.
class OneWorker {
public:
    OneWorker() : _threads(worker_read::pool().maxThreadCount()) {
        worker_read::pool().waitForDone();
        worker_read::pool().setMaxThreadCount(1);
    }
    ~OneWorker() {
        worker_read::pool().waitForDone();
        worker_read::pool().setMaxThreadCount(_threads);
    }
    OneWorker(const OneWorker&) = delete;
    OneWorker& operator=(const OneWorker&) = delete;

private:
    int _threads;
};

// Another database file at `path`, as a kept connection may meet one: the file and its log deleted,
// then made again there by `make`.
inline void remakeAt(const QString& path, const std::function<void(const QString&)>& make) {
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    make(path);
}
// The same, made by `make` at `other` and put in place by a rename: no writer of `path` closes.
inline void renameOver(const QString& path, const QString& other, const std::function<void(const QString&)>& make) {
    make(other);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
}

} // namespace kesoru::test
