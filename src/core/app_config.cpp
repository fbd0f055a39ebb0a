/*
 * Supplies the server address and the realtime settings from a JSON file, with built-in defaults
 * and overrides set by code. The getters share one ConfigState behind a mutex: an override wins,
 * otherwise the first read loads the file and later reads reuse its values until reload(). A
 * missing file is written with the defaults, while an unreadable or invalid one is logged and the
 * defaults apply.
 */
#include "core/app_config.h"

#include "core/json.h"
#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace kesoru {
namespace {

// The overrides are kept apart from the loaded values, so reloading the file does not lose them
// and clearing them brings the file's values back.
struct ConfigState {
    std::mutex mutex;
    bool loaded = false;
    QString serverBaseUrl;
    QString realtimeKey;
    QString realtimeCluster;
    std::optional<QString> serverOverride;
    std::optional<QString> keyOverride;
    std::optional<QString> clusterOverride;
};

ConfigState& state() {
    static ConfigState s;
    return s;
}

QString withTrailingSlash(QString url) {
    url = url.trimmed();
    if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
    return url;
}

// The fallback serves only for a missing key or a value that is not a string. A blank string comes
// back empty, which is why the address and cluster are tested again by the caller.
QString textOr(const Json& obj, const char* key, const QString& fallback) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return fallback;
    const QString v = QString::fromStdString(it->get<std::string>()).trimmed();
    return v;
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so an interrupted write
// leaves no half-written configuration. If the file cannot be opened, the defaults still apply in
// memory.
void writeDefaults(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    const Json defaults = {{"server_base_url", toStd(AppConfig::defaultServerBaseUrl())},
                           {"realtime_key", toStd(AppConfig::defaultRealtimeKey())},
                           {"realtime_cluster", toStd(AppConfig::defaultRealtimeCluster())}};
    file.write(QByteArray::fromStdString(defaults.dump(2)) + '\n');
    file.commit();
}

// The caller must hold the state's mutex. It is not recursive, so nothing called from here may use
// a getter that locks it.
void loadLocked(ConfigState& s) {
    if (s.loaded) return;
    // Set before the file is read, so a missing or broken file is tried once and not at every
    // call.
    s.loaded = true;
    s.serverBaseUrl = AppConfig::defaultServerBaseUrl();
    s.realtimeKey = AppConfig::defaultRealtimeKey();
    s.realtimeCluster = AppConfig::defaultRealtimeCluster();

    const QString path = AppConfig::filePath();
    QFile file(path);
    if (!file.exists()) {
        writeDefaults(path);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("⚠️ Configuration illisible, valeurs par défaut: ") + path);
        return;
    }
    // With exceptions turned off, a syntax error gives a discarded value, which the object test
    // below rejects along with arrays and plain values.
    const Json obj = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!obj.is_object()) {
        log(QStringLiteral("⚠️ Configuration invalide, valeurs par défaut: ") + path);
        return;
    }
    const QString url = textOr(obj, "server_base_url", {});
    if (!url.isEmpty()) s.serverBaseUrl = withTrailingSlash(url);
    s.realtimeKey = textOr(obj, "realtime_key", s.realtimeKey);
    const QString cluster = textOr(obj, "realtime_cluster", {});
    if (!cluster.isEmpty()) s.realtimeCluster = cluster;
}

} // namespace

// No guessed production address: credentials must never go to a host nobody configured.
QString AppConfig::defaultServerBaseUrl() { return QStringLiteral("http://localhost/"); }
QString AppConfig::defaultRealtimeKey() { return {}; }
QString AppConfig::defaultRealtimeCluster() { return QStringLiteral("eu"); }

QString AppConfig::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/config.json");
}

QString AppConfig::serverBaseUrl() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.serverOverride) return withTrailingSlash(*s.serverOverride);
    loadLocked(s);
    return s.serverBaseUrl;
}

QString AppConfig::endpointsBaseUrl() { return serverBaseUrl() + QStringLiteral("kesoru_api/endpoints/"); }

QString AppConfig::realtimeKey() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.keyOverride) return *s.keyOverride;
    loadLocked(s);
    return s.realtimeKey;
}

QString AppConfig::realtimeCluster() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.clusterOverride) return *s.clusterOverride;
    loadLocked(s);
    return s.realtimeCluster;
}

// Reads nothing by itself: the next getter that finds no override loads the file again.
void AppConfig::reload() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
}

void AppConfig::setServerBaseUrlOverride(std::optional<QString> url) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.serverOverride = std::move(url);
}

// Replaces both overrides at once, so passing nullopt for one removes it.
void AppConfig::setRealtimeOverride(std::optional<QString> key, std::optional<QString> cluster) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.keyOverride = std::move(key);
    s.clusterOverride = std::move(cluster);
}

void AppConfig::clearOverrides() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.serverOverride.reset();
    s.keyOverride.reset();
    s.clusterOverride.reset();
}

} // namespace kesoru
