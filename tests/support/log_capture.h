#pragma once

#include "core/log.h"

#include <QStringList>

#include <mutex>

namespace kesoru::test {

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    bool contains(const QString& needle) const; // some line contains the text
    bool hasLine(const QString& line) const;    // some line equals the text
    int count(const QString& needle) const;
    void clear();

private:
    int _handle;
    mutable std::mutex _mutex;
    QStringList _lines;
};

} // namespace kesoru::test
