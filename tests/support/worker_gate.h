#pragma once

#include "services/database/worker_read.h"
#include "support/ui_helpers.h"
#include "widgets/kesoru_screen.h"

#include <QSize>
#include <QString>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kesoru::test {

// Holds the reads' worker pool: one thread, taken by jobs that wait until released, so a read
// handed to the worker meanwhile waits its turn behind them and the screen stays on its loading
// state as long as the test wants. Holds are queued in order with the reads started between them.
class WorkerGate {
public:
    WorkerGate() : _pool(&worker_read::pool()), _threads(_pool->maxThreadCount()) {
        _pool->waitForDone();
        _pool->setMaxThreadCount(1);
        hold();
    }
    ~WorkerGate() {
        for (const auto& h : _holds) h->released = true;
        _pool->waitForDone();
        _pool->setMaxThreadCount(_threads);
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // One more hold, behind every job queued now.
    void hold() {
        auto h = std::make_shared<Hold>();
        _holds.push_back(h);
        _pool->start([h] {
            h->started = true;
            while (!h->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    // Lets the oldest hold go: the jobs queued behind it run, up to the next hold.
    void release() { _holds.at(_released++)->released = true; }
    // Whether hold `i` (0 the first) took the thread: every job queued before it ended.
    bool reached(size_t i) const { return _holds.at(i)->started; }

private:
    struct Hold {
        std::atomic<bool> started = false;
        std::atomic<bool> released = false;
    };
    QThreadPool* _pool;
    int _threads;
    std::vector<std::shared_ptr<Hold>> _holds;
    size_t _released = 0;
};

// The route's page as a screen test opens it, its load left to wait behind a gate.
template <class S, class Fixture>
S* openHeld(Fixture& test, const QString& route) {
    test.openRoute(route, QSize(1200, 800));
    return qobject_cast<S*>(test.navigator()->currentPage());
}

// The same, checked to wait on its loading page with no row yet.
template <class S, class Fixture>
S* openHeldLoading(Fixture& test, const QString& route) {
    S* s = openHeld<S>(test, route);
    if (!s) {
        ADD_FAILURE() << "no page at " << route.toStdString();
        return nullptr;
    }
    QTest::qWait(50);
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->rowCount(), 0);
    return s;
}

// Reloads the screen with its read held and closes the window meanwhile, then lets the read end
// and waits for the worker: what it read reaches no screen, and nothing is raised.
template <class Fixture>
void closeDuringItsRead(Fixture& test, WorkerGate& gate, KesoruScreen& s) {
    gate.hold();
    s.reload();
    QTest::qWait(50);
    test.closeWindow();
    gate.release();
    EXPECT_TRUE(waitUntil([] { return worker_read::pool().activeThreadCount() == 0; }));
    QTest::qWait(50);
}

// Starts `work` with the worker held and runs `meanwhile` while it waits there (an export asked
// again, the window closed), then lets it go and waits until the worker is idle.
inline void whileWorkerHeld(const std::function<void()>& work, const std::function<void()>& meanwhile) {
    WorkerGate gate;
    work();
    QTest::qWait(50);
    meanwhile();
    gate.release();
    EXPECT_TRUE(waitUntil([] { return worker_read::pool().activeThreadCount() == 0; }));
}

} // namespace kesoru::test
