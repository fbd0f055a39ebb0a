#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

namespace kesoru {

// The workstation's typed key-value store (session, current branch, printer, caches).
// Values live in memory and every change is written through at once to one JSON file,
// atomically (QSaveFile) and readable by the owner only: the file holds session tokens.
//
// A read of a key holding another type gives none (an int is also readable as a double).
// Writes return false when the file could not be written; the in-memory value is kept.
class Preferences {
public:
    explicit Preferences(QString filePath);
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The process-wide store, made on first use at defaultFilePath() unless one was installed.
    static Preferences& instance();
    // main or a test installs its own store; the previous one is destroyed.
    static void setInstance(std::unique_ptr<Preferences> preferences);
    static QString defaultFilePath(); // AppDataLocation + "/preferences.json"

    QString filePath() const;

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<int64_t> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool contains(const QString& key) const;
    QStringList keys() const;

    bool setString(const QString& key, const QString& value);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, int64_t value);
    bool setDouble(const QString& key, double value);
    bool setStringList(const QString& key, const QStringList& value);

    bool remove(const QString& key);
    bool clear();

private:
    bool _set(const QString& key, Json value);
    bool _persistLocked();
    void _load();

    QString _filePath;
    mutable std::mutex _mutex;
    Json _values = Json::object();
};

} // namespace kesoru
