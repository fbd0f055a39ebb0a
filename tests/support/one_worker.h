#pragma once

#include "services/database/worker_read.h"

#include <QThreadPool>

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

} // namespace kesoru::test
