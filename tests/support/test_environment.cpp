#include "support/test_environment.h"

#include "core/log.h"
#include "services/database/worker_read.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QThreadPool>

namespace kesoru::test {

namespace {
void setEnv(const char* name, const QString& value) { qputenv(name, value.toUtf8()); }
} // namespace

TestHome::TestHome() : _dir(QDir::tempPath() + QStringLiteral("/kesoru-test-XXXXXX")) {
    if (!_dir.isValid()) return;
    const QString root = _dir.path();
    for (const char* sub : {"config", "data", "cache", "runtime", "Documents", "tmp"}) QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    setEnv("XDG_DOCUMENTS_DIR", root + QStringLiteral("/Documents"));
    // Test binaries run side by side: a file one writes under a fixed name in the shared temporary
    // folder would be read half-written by another.
    setEnv("TMPDIR", root + QStringLiteral("/tmp"));
}

void configureTestApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Kesoru Mobile"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kesoru"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // Test output stays readable; tests read the log through LogCapture.
    if (qEnvironmentVariableIsEmpty("KESORU_TEST_LOG")) kesoru::setLogToConsole(false);
}

void waitForWorkToEnd(std::chrono::milliseconds limit) {
    const auto idle = [] { return http::requestsInFlight() == 0 && worker_read::pool().activeThreadCount() == 0; };
    const QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        if (idle()) {
            // A request's or a job's end may start the next one only from a posted event: none
            // must be left.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (idle()) return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace kesoru::test
