#include "services/database/worker_read.h"

#include <QCoreApplication>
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

namespace {
void waitForTheReads() { pool().waitForDone(); }
} // namespace

QThreadPool& pool() {
    static QThreadPool readers;
    // A read still running when the process ends would go on past the statics it uses (built on
    // first use, after the pool, so gone before it): the application's end waits for it first.
    static const bool waited = (qAddPostRoutine(waitForTheReads), true);
    (void)waited;
    return readers;
}

Abandoned start(std::function<void()> job, std::function<void()> done) {
    auto abandoned = std::make_shared<bool>(false);
    // The hand-back's receiver, on the calling thread; only the hand-back deletes it, so it stands
    // whenever the worker posts to it.
    auto* home = new QObject;
    pool().start([home, abandoned, job = std::move(job), done = std::move(done)]() mutable {
        job();
        QMetaObject::invokeMethod(
            home,
            [home, abandoned, done = std::move(done)] {
                home->deleteLater();
                if (!*abandoned) done();
            },
            Qt::QueuedConnection);
    });
    return abandoned;
}

void startAlone(std::function<void()> job) { pool().start(std::move(job)); }

} // namespace worker_read

} // namespace kesoru
