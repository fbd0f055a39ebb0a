/*
 * Writes each line to stderr, then hands it to the installed sinks in handle order, which is the
 * order of installation. One mutex guards the sink table, the handle counter and the console
 * switch.
 */
#include "core/log.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace kesoru {
namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::map<int, LogSink>& sinks() {
    static std::map<int, LogSink> s;
    return s;
}
int nextHandle = 1;
bool toConsole = true;
} // namespace

void log(const QString& line) {
    std::map<int, LogSink> copy;
    {
        std::lock_guard lock(logMutex());
        if (toConsole) {
            const QByteArray utf8 = line.toUtf8();
            std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
            std::fputc('\n', stderr);
        }
        // Sinks run from this copy once the lock is released, so a sink may itself log, add or
        // remove sinks without deadlocking on the mutex.
        copy = sinks();
    }
    for (auto& [h, sink] : copy) sink(line);
}

int addLogSink(LogSink sink) {
    std::lock_guard lock(logMutex());
    const int h = nextHandle++;
    sinks()[h] = std::move(sink);
    return h;
}

void removeLogSink(int handle) {
    std::lock_guard lock(logMutex());
    sinks().erase(handle);
}

void setLogToConsole(bool enabled) {
    std::lock_guard lock(logMutex());
    toConsole = enabled;
}

// Needs a non-null pointer, since it reads the type by rethrowing.
QString describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("erreur inconnue");
    }
}

} // namespace kesoru
