/*
 * Writes one JSON row to a throwaway SQLite database and returns what a query reads back.
 */
#include "support/sqlite_roundtrip.h"

#include "core/sqlite_helpers.h"

#include <QDir>
#include <QTemporaryDir>

namespace kesoru::test {

Json sqliteRoundTrip(const Json& row) {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kesoru-rt-XXXXXX"));
    // Declared after the temporary directory, so the database closes before the directory is
    // deleted with its file.
    SQLite::Database db((dir.path() + QStringLiteral("/rt.db")).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::string cols;
    for (auto it = row.begin(); it != row.end(); ++it) cols += (cols.empty() ? "\"" : ", \"") + it.key() + "\"";
    db.exec("CREATE TABLE t (" + cols + ")");
    sqlite::insertRow(db, "t", row);
    const auto rows = sqlite::query(db, "SELECT * FROM t");
    return rows.at(0);
}

} // namespace kesoru::test
