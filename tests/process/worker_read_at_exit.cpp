// A read still running on the workers when the application ends must end before the process's
// statics go: a read uses statics built on first use (the tables of columns), which are destroyed
// before the pool that runs it. Exits 0 when the read ended first, 3 when it outlived them, 4
// when a reader the workers kept was still open once the application was gone.

#include "services/database/kept_readers.h"
#include "services/database/worker_read.h"

#include <QTemporaryDir>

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
    // Beside the application, not in it: the writer closing would close the readers itself.
    QTemporaryDir dir;
    kesoru::DatabaseService writer(dir.filePath(QStringLiteral("kesoru.db")));
    {
        QCoreApplication app(argc, argv);
        writer.database();
        std::atomic<bool> read = false;
        kesoru::worker_read::start(
            [path = writer.path(), &read] {
                const kesoru::KeptReader reader(path);
                (*reader).database();
                read = true;
            },
            [] {});
        while (!read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (kesoru::keptReadersOpen() != 1) return 5;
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
    if (kesoru::keptReadersOpen() != 0) return 4;
    return 0;
}
