#include <QApplication>
#include <QDir>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/log.h"

namespace {
void setEnv(const char* name, const QString& value) { qputenv(name, value.toUtf8()); }
} // namespace

int main(int argc, char** argv) {
    // Discovery runs this binary too, and a QApplication without a display aborts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // A fresh home for every run of the binary: preferences, documents and the database land there.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kesoru-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QString root = home.path();
    for (const char* sub : {"config", "data", "cache", "runtime", "Documents"}) QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnv("HOME", root);
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/data"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", root + QStringLiteral("/runtime"));
    setEnv("XDG_DOCUMENTS_DIR", root + QStringLiteral("/Documents"));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kesoru Mobile"));
    QApplication::setOrganizationName(QStringLiteral("Kesoru"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    // Test output stays readable; tests read the log through LogCapture.
    if (qEnvironmentVariableIsEmpty("KESORU_TEST_LOG")) kesoru::setLogToConsole(false);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
