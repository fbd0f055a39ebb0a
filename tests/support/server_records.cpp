/*
 * Keeps JSON records in memory per table, behind one mutex. Values pass through serverForm on
 * their way in from store and update, so known, list and byId hand back what was already
 * converted. Each row keeps its uuid whatever the setting; _honours only decides whether readers
 * get to see or search it.
 */
#include "support/server_records.h"

#include "core/clock.h"
#include "core/date_time.h"

#include <cmath>
#include <cstdio>
#include <regex>

namespace kesoru::test {

namespace {
// "2025-03-07T10:00:00", with or without fractions or a zone: a date-time the server re-writes.
bool isoDateTime(const std::string& text) {
    static const std::regex form(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$)");
    return std::regex_match(text, form);
}
} // namespace

Json ServerRecords::serverForm(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = serverForm(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& v : value) out.push_back(serverForm(v));
        return out;
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound stays below 2^53, where a double still holds whole numbers exactly, so the
        // cast loses nothing: 5000.0 becomes 5000, while 12.5 falls through unchanged.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15) return Json(int64_t(d));
        return value;
    }
    if (value.is_string() && isoDateTime(value.get<std::string>())) {
        // The first 19 characters end at the seconds, so a fraction or zone is dropped without
        // shifting the hour: "2025-03-07T10:00:00+02:00" becomes "2025-03-07 10:00:00".
        std::string text = value.get<std::string>().substr(0, 19);
        text[10] = ' ';
        return text;
    }
    return value;
}

std::string ServerRecords::now() {
    std::string text = Clock::now().toIsoString().substr(0, 19);
    text[10] = ' ';
    return text;
}

Json ServerRecords::store(const std::string& table, const Json& fields, const std::string& uuid) {
    std::lock_guard lock(_mutex);
    auto& rows = _tables[table];
    Json record = serverForm(fields);
    // A key inside the fields is discarded; only the uuid argument is recorded.
    record.erase("client_uuid");
    // Ids run 1, 2, 3 per table and stay unique because rows are never removed.
    record["id"] = int64_t(rows.size()) + 1;
    if (!record.contains("created_at")) record["created_at"] = now();
    record["client_uuid"] = uuid;
    rows.push_back(record);
    // The row is already stored with its key, so this strips only the returned copy.
    if (!_honours) record.erase("client_uuid");
    return record;
}

Json ServerRecords::known(const std::string& table, const std::string& uuid) const {
    std::lock_guard lock(_mutex);
    if (!_honours || uuid.empty()) return Json();
    const auto it = _tables.find(table);
    if (it == _tables.end()) return Json();
    for (const Json& r : it->second)
        if (r.value("client_uuid", "") == uuid) return r;
    return Json();
}

Json ServerRecords::list(const std::string& table) const {
    std::lock_guard lock(_mutex);
    Json out = Json::array();
    const auto it = _tables.find(table);
    if (it == _tables.end()) return out;
    // Iterates by copy, so the erase leaves the stored row intact.
    for (Json r : it->second) {
        if (!_honours) r.erase("client_uuid");
        out.push_back(std::move(r));
    }
    return out;
}

size_t ServerRecords::count(const std::string& table) const {
    std::lock_guard lock(_mutex);
    const auto it = _tables.find(table);
    return it == _tables.end() ? 0 : it->second.size();
}

std::string ServerRecords::nextNumber(const std::string& table, const std::string& prefix) const {
    char text[48];
    // The mutex is not recursive and count() takes it, so it must not be held here. With two rows
    // stored, the number ends in 00003.
    std::snprintf(text, sizeof text, "%s-%s-%05zu", prefix.c_str(), Clock::now().toIsoString().substr(0, 4).c_str(),
                  count(table) + 1);
    return text;
}

bool ServerRecords::update(const std::string& table, int64_t id, const Json& fields) {
    std::lock_guard lock(_mutex);
    for (Json& r : _tables[table])
        if (r["id"] == id) {
            // Merges: keys absent from the fields keep their stored values.
            for (auto it = fields.begin(); it != fields.end(); ++it) r[it.key()] = serverForm(it.value());
            return true;
        }
    return false;
}

Json ServerRecords::byId(const std::string& table, int64_t id) const {
    std::lock_guard lock(_mutex);
    const auto it = _tables.find(table);
    if (it == _tables.end()) return Json();
    for (Json r : it->second)
        if (r["id"] == id) {
            if (!_honours) r.erase("client_uuid");
            return r;
        }
    return Json();
}

} // namespace kesoru::test
