#pragma once

#include "core/json.h"
#include "core/readers.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace kesoru::admin {

// How the administration screens read a server map: a value's text form (a number by its JSON
// text), empty when absent or null.
QString textOf(const Json& map, std::string_view key);
// The text form parsed as a whole number: "3" and 3 give 3; 3.5, "x", true or absent give none.
std::optional<int64_t> wholeOf(const Json* value);
inline std::optional<int64_t> wholeOf(const Json& map, std::string_view key) { return wholeOf(lookup(map, key)); }

} // namespace kesoru::admin
