/*
 * Builds a per-module output folder path from an environment variable or the binary's directory,
 * creating missing parent folders along the way.
 */
#include "support/shots.h"

#include <QCoreApplication>
#include <QDir>

namespace kesoru::test {

QString shotsFolder(const QString& module) {
    QString root = qEnvironmentVariable("KESORU_SHOTS_DIR");
    if (root.isEmpty()) root = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    const QString folder = root + QLatin1Char('/') + module;
    QDir().mkpath(folder);
    return folder;
}

} // namespace kesoru::test
