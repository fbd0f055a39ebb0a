#pragma once

#include "core/json.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kesoru {

// Lenient number readers for values that must never make a conversion fail.
// A null pointer or a JSON null counts as missing.
double _toDouble(const Json* value);
inline double _toDouble(const Json& value) { return _toDouble(&value); }
int64_t _toInt(const Json* value);
inline int64_t _toInt(const Json& value) { return _toInt(&value); }

// Reads map[key] leniently (missing key gives 0).
double _toDouble(const Json& map, std::string_view key);
int64_t _toInt(const Json& map, std::string_view key);

// Text parsers shared by the readers: surrounding blanks ignored, the whole text must be a number.
std::optional<double> parseDecimalText(std::string_view text);
std::optional<int64_t> parseWholeText(std::string_view text); // none also beyond the 64-bit range

// A real truncated toward zero, or 0 when it is not finite or beyond the 64-bit range.
int64_t truncateToInt(double value);

// The value under key, or null when the key is absent or null (`map` may be any JSON value).
const Json* lookup(const Json& map, std::string_view key);

} // namespace kesoru
