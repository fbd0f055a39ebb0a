#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace kesoru {

// The one console output of the application. Lines are written to stderr and handed to every
// installed sink (tests capture through one).
void log(const QString& line);

using LogSink = std::function<void(const QString&)>;
int addLogSink(LogSink sink);
void removeLogSink(int handle);
void setLogToConsole(bool enabled);

// The text of a caught failure, for "Erreur …: " messages and log lines.
QString describeError(const std::exception_ptr& error);

} // namespace kesoru
