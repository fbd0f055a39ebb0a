/*
 * Keeps settings as one JSON object in memory, backed by a file that only its owner may read or
 * write. The constructor loads the file once; getters then answer from memory, and each change to
 * the object rewrites the whole file before returning. A mutex per object covers both the values
 * and the write, while a separate one guards the shared instance. Getters give no value when the
 * key is absent or holds another type.
 */
#include "core/preferences.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace kesoru {
namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A mask to test against: one of these bits on a file is enough to have it tightened.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Touches the file only when group or others hold some right: 0644 becomes 0600, while 0600 is
// left as it is.
void restrictToOwner(const QString& path) {
    if (QFile::permissions(path) & kOthers) QFile::setPermissions(path, kOwnerOnly);
}

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<Preferences>& instanceSlot() {
    static std::unique_ptr<Preferences> p;
    return p;
}

// The pointer leads into `values`, so callers use it only while they hold the lock; a later
// insertion or erase may move the entries.
const Json* find(const Json& values, const QString& key) {
    const auto it = values.find(key.toStdString());
    return it == values.end() ? nullptr : &*it;
}

} // namespace

Preferences::Preferences(QString filePath) : _filePath(std::move(filePath)) { _load(); }

Preferences& Preferences::instance() {
    std::lock_guard lock(instanceMutex());
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<Preferences>(defaultFilePath());
    return *slot;
}

// The previous object is destroyed here, so references obtained from instance() must no longer be
// in use. Passing null makes the next instance() build the default one again.
void Preferences::setInstance(std::unique_ptr<Preferences> preferences) {
    std::lock_guard lock(instanceMutex());
    instanceSlot() = std::move(preferences);
}

QString Preferences::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

QString Preferences::filePath() const { return _filePath; }

// Takes no lock, because it runs from the constructor, before another thread can reach the object.
// A missing file is no error and logs nothing.
void Preferences::_load() {
    QFile file(_filePath);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("⚠️ Préférences illisibles: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // With exceptions off, malformed text gives a discarded value, which is not an object. An
    // empty file or a valid array such as [1] therefore also ends up set aside.
    Json parsed = Json::parse(bytes.toStdString(), nullptr, false);
    if (parsed.is_object()) {
        _values = std::move(parsed);
        // Files written before permissions were enforced get tightened on first read.
        restrictToOwner(_filePath);
        return;
    }
    // Keep the unreadable file aside rather than overwrite it with the next write.
    const QString aside = _filePath + QStringLiteral(".corrupt");
    // QFile::rename refuses to replace an existing file, so the earlier copy goes first and only
    // the latest one is kept.
    QFile::remove(aside);
    QFile::rename(_filePath, aside);
    QFile::setPermissions(aside, kOwnerOnly);
    log(QStringLiteral("⚠️ Préférences corrompues, mises de côté: ") + aside);
}

// The caller must hold _mutex. False means the file was not replaced; the change stays in memory
// and goes out with the next successful write.
bool Preferences::_persistLocked() {
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("⚠️ Préférences non enregistrées: ") + file.errorString());
        return false;
    }
    // Restrict the temporary file before any byte of a token is in it.
    file.setPermissions(kOwnerOnly);
    const std::string text = _values.dump(2);
    // The bytes go to a temporary file that commit() renames over the real one, so a failed or
    // short write leaves the previous preferences intact.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        log(QStringLiteral("⚠️ Préférences non enregistrées: ") + file.errorString());
        return false;
    }
    restrictToOwner(_filePath);
    return true;
}

std::optional<QString> Preferences::getString(const QString& key) const {
    std::lock_guard lock(_mutex);
    const Json* v = find(_values, key);
    if (!v || !v->is_string()) return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    std::lock_guard lock(_mutex);
    const Json* v = find(_values, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<int64_t> Preferences::getInt(const QString& key) const {
    std::lock_guard lock(_mutex);
    const Json* v = find(_values, key);
    // A real is refused even when whole: 5.0 gives no value, 5 gives 5.
    if (!v || !v->is_number_integer()) return std::nullopt;
    // The parser stores non-negative integers as unsigned, so 12 read from the file comes this
    // way, while 12 from setInt is signed. Above 9223372036854775807 there is no value rather than
    // a wrapped negative.
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    return v->get<int64_t>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    std::lock_guard lock(_mutex);
    const Json* v = find(_values, key);
    // Integers are accepted too: a stored 5 reads as 5.0.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    std::lock_guard lock(_mutex);
    const Json* v = find(_values, key);
    if (!v || !v->is_array()) return std::nullopt;
    QStringList out;
    out.reserve(qsizetype(v->size()));
    for (const Json& item : *v) {
        // One item of another type voids the whole list: ["a", 3] gives no value, whereas [] gives
        // an empty list.
        if (!item.is_string()) return std::nullopt;
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

bool Preferences::contains(const QString& key) const {
    std::lock_guard lock(_mutex);
    return find(_values, key) != nullptr;
}

QStringList Preferences::keys() const {
    std::lock_guard lock(_mutex);
    QStringList out;
    for (auto it = _values.begin(); it != _values.end(); ++it) out.append(QString::fromStdString(it.key()));
    return out;
}

bool Preferences::_set(const QString& key, Json value) {
    std::lock_guard lock(_mutex);
    // An existing key keeps its place in the file; a new one goes to the end.
    _values[key.toStdString()] = std::move(value);
    return _persistLocked();
}

bool Preferences::setString(const QString& key, const QString& value) { return _set(key, value.toStdString()); }
bool Preferences::setBool(const QString& key, bool value) { return _set(key, value); }
bool Preferences::setInt(const QString& key, int64_t value) { return _set(key, value); }
bool Preferences::setDouble(const QString& key, double value) { return _set(key, value); }

bool Preferences::setStringList(const QString& key, const QStringList& value) {
    Json list = Json::array();
    for (const QString& s : value) list.push_back(s.toStdString());
    return _set(key, std::move(list));
}

bool Preferences::remove(const QString& key) {
    std::lock_guard lock(_mutex);
    // An absent key counts as success and spares the write.
    if (_values.erase(key.toStdString()) == 0) return true;
    return _persistLocked();
}

bool Preferences::clear() {
    std::lock_guard lock(_mutex);
    _values = Json::object();
    return _persistLocked();
}

} // namespace kesoru
