#include "core/worker_run.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>
#include <vector>

namespace kesoru::worker_read {

namespace {
std::mutex& exitMutex() {
    static std::mutex m;
    return m;
}
// Never destroyed: a worker may still name it while the process's statics go.
std::vector<void (*)()>& exitRoutines() {
    static auto* routines = new std::vector<void (*)()>;
    return *routines;
}

void waitForTheJobs() {
    pool().waitForDone();
    std::vector<void (*)()> routines;
    {
        std::lock_guard lock(exitMutex());
        routines = exitRoutines();
    }
    for (auto routine : routines) routine();
}
} // namespace

QThreadPool& pool() {
    static QThreadPool workers;
    // A job still running when the process ends would go on past the statics it uses (built on
    // first use, after the pool, so gone before it): the application's end waits for it first.
    static const bool waited = (qAddPostRoutine(waitForTheJobs), true);
    (void)waited;
    return workers;
}

void atExitAfterTheJobs(void (*routine)()) {
    pool();
    std::lock_guard lock(exitMutex());
    for (auto known : exitRoutines())
        if (known == routine) return;
    exitRoutines().push_back(routine);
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

} // namespace kesoru::worker_read
