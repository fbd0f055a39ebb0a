/*
 * Turns JSON values and text into numbers, falling back to 0 where no usable number is found. The
 * map readers go through lookup, which folds absent and null into a null pointer, then switch on
 * the stored JSON type. Strings pass on to the text parsers, whose empty result keeps "not a
 * number" distinct from a real zero until the reader replaces it with 0.
 */
#include "core/readers.h"

#include <charconv>
#include <cmath>

namespace kesoru {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::optional<double> parseDecimalText(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    // Grammar check first: from_chars alone would accept "inf", "nan" and hexadecimal forms.
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const bool negative = s.front() == '-';
    // from_chars refuses a leading plus, so the sign is taken off here and a minus is applied
    // again on return.
    if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ptr != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives infinity, underflow zero, as a plain decimal parse does.
        const size_t e = s.find_first_of("eE");
        const bool underflow = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        value = underflow ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<int64_t> parseWholeText(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') {
        s.remove_prefix(1);
        // The digit test stops "+-5", which would otherwise be read as -5 once the plus is gone.
        if (s.empty() || !isDigit(s.front())) return std::nullopt;
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Parsing stops at the first character that is not a digit, so "12.5" leaves text over and
    // gives none rather than 12.
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

int64_t truncateToInt(double value) {
    // 2^63 is exactly representable; anything at or past it (or NaN) has no 64-bit value.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return 0;
    // The range test must come first, since casting a double that does not fit is undefined
    // behaviour.
    return static_cast<int64_t>(value);
}

const Json* lookup(const Json& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

double _toDouble(const Json* value) {
    if (!value) return 0;
    switch (value->type()) {
    case Json::value_t::number_float:
        return value->get<double>();
    case Json::value_t::number_integer:
        return double(value->get<int64_t>());
    case Json::value_t::number_unsigned:
        // Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return double(value->get<uint64_t>());
    case Json::value_t::string:
        return parseDecimalText(value->get_ref<const std::string&>()).value_or(0.0);
    // Booleans, arrays and objects end here, so true reads as 0, not 1.
    default:
        return 0;
    }
}

int64_t _toInt(const Json* value) {
    if (!value) return 0;
    switch (value->type()) {
    case Json::value_t::number_integer:
        return value->get<int64_t>();
    // The JSON parser stores non-negative whole numbers as unsigned, so ordinary parsed ids take
    // this branch.
    case Json::value_t::number_unsigned: {
        const uint64_t u = value->get<uint64_t>();
        return u > uint64_t(INT64_MAX) ? 0 : int64_t(u);
    }
    case Json::value_t::number_float:
        return truncateToInt(value->get<double>());
    case Json::value_t::string:
        // Text must be whole: the string "12.5" gives 0, while the number 12.5 gives 12.
        return parseWholeText(value->get_ref<const std::string&>()).value_or(0);
    default:
        return 0;
    }
}

double _toDouble(const Json& map, std::string_view key) { return _toDouble(lookup(map, key)); }
int64_t _toInt(const Json& map, std::string_view key) { return _toInt(lookup(map, key)); }

} // namespace kesoru
