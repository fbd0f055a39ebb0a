#pragma once

#include "core/json.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kesoru::test {

// What a stand-in server keeps, as a server written apart from ours keeps it: each table numbers
// its records itself, stores whole amounts as integers (5000, never 5000.0) and date-times in its
// own form ("2025-03-07 10:00:00"), stamps `created_at` with its own clock, and lists records back
// from what it stored — with their `client_uuid` only when it honours keys.
class ServerRecords {
public:
    explicit ServerRecords(bool honoursKeys) : _honours(honoursKeys) {}

    // The value as the server writes it back: whole reals as integers, ISO date-times in its form.
    static Json serverForm(const Json& value);
    // Its clock, in its form.
    static std::string now();

    // Stores `fields` in the server's form under its next id; `uuid` kept beside it. The record as
    // stored (with "id" and "created_at") is given back.
    Json store(const std::string& table, const Json& fields, const std::string& uuid = {});
    // The record stored first under `uuid`, when keys are honoured (null otherwise).
    Json known(const std::string& table, const std::string& uuid) const;
    Json list(const std::string& table) const;
    size_t count(const std::string& table) const;
    // The server's own document number of a table's next record: "VTE-2025-00003".
    std::string nextNumber(const std::string& table, const std::string& prefix) const;
    // Changes a stored record in place (a payment applied); false when there is none.
    bool update(const std::string& table, int64_t id, const Json& fields);
    Json byId(const std::string& table, int64_t id) const;

private:
    const bool _honours;
    mutable std::mutex _mutex;
    std::map<std::string, std::vector<Json>> _tables;
};

} // namespace kesoru::test
