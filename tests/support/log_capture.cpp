/*
 * Keeps a copy of each log line by registering a sink for the object's lifetime; a mutex lets one
 * thread log while another queries.
 */
#include "support/log_capture.h"

namespace kesoru::test {

LogCapture::LogCapture() {
    _handle = addLogSink([this](const QString& line) {
        std::lock_guard lock(_mutex);
        _lines.append(line);
    });
}

// The sink captures this object, so it is removed before the members it uses are destroyed.
LogCapture::~LogCapture() { removeLogSink(_handle); }

QStringList LogCapture::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

bool LogCapture::contains(const QString& needle) const { return count(needle) > 0; }

bool LogCapture::hasLine(const QString& line) const {
    std::lock_guard lock(_mutex);
    return _lines.contains(line);
}

int LogCapture::count(const QString& needle) const {
    std::lock_guard lock(_mutex);
    // Counts lines, not occurrences within a line.
    int n = 0;
    for (const QString& l : _lines)
        if (l.contains(needle)) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

} // namespace kesoru::test
