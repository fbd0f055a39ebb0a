// A read still running on the workers when the application ends must end before the process's
// statics go: a read uses statics built on first use (the tables of columns), which are destroyed
// before the pool that runs it. Exits 0 when the read ended first, 3 when it outlived them.

#include "services/database/worker_read.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> started = false;
std::atomic<bool> gone = false;

struct BuiltOnFirstUse {
    ~BuiltOnFirstUse() { gone = true; }
};

} // namespace

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        kesoru::worker_read::start(
            [] {
                static BuiltOnFirstUse table;
                (void)table;
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (gone) std::_Exit(3);
            },
            [] {});
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
