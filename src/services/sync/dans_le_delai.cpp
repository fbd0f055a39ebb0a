/*
 * Races a synchronisation against a timer: whichever ends first completes the shared Course, whose
 * flags then give the result.
 */
#include "services/sync/dans_le_delai.h"

#include "services/sync/sync_service.h"

#include <QTimer>

#include <memory>

namespace kesoru {
namespace {

struct Course {
    sync::Completer done;
    bool finished = false;
    bool failed = false;
};

QCoro::Task<void> mener(QCoro::Task<SyncResult> task, std::shared_ptr<Course> course) {
    try {
        co_await task;
    } catch (...) {
        course->failed = true;
    }
    // Set before the wake-up: the waiter reads it to tell an end from a timeout.
    course->finished = true;
    course->done.complete();
}

} // namespace

QCoro::Task<bool> dansLeDelai(QCoro::Task<SyncResult> task, std::chrono::milliseconds limit) {
    auto course = std::make_shared<Course>();
    (void)mener(std::move(task), course);
    // The task starts at once and may already have ended without suspending.
    if (!course->finished) {
        // Weak, so a pending timer does not keep the Course alive.
        std::weak_ptr<Course> weak = course;
        QTimer::singleShot(limit, [weak] {
            if (auto c = weak.lock()) c->done.complete();
        });
        auto waiting = course->done.wait();
        co_await waiting;
    }
    co_return course->finished && !course->failed;
}

} // namespace kesoru
