#include "services/database/worker_read.h"

#include <QMetaObject>
#include <QThreadPool>

namespace kesoru {

std::unique_ptr<DatabaseService> readerConnection(const QString& path) {
    DatabaseService::ConnectionSettings settings;
    settings.readOnly = true;
    // One read at a time, not the writer's whole working set.
    settings.pageCacheKiB = 8 * 1024;
    return std::make_unique<DatabaseService>(path, DatabaseService::MigrationSteps{}, settings);
}

namespace worker_read {

void start(QObject* home, std::function<void()> job, std::function<void()> done) {
    QThreadPool::globalInstance()->start([home, job = std::move(job), done = std::move(done)] {
        job();
        QMetaObject::invokeMethod(home, done, Qt::QueuedConnection);
    });
}

} // namespace worker_read

} // namespace kesoru
