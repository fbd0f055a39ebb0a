#pragma once

// The forms a push sends a column in where that is not its row value (see `pushedAs`).

#include "core/date_time.h"
#include "core/fields.h"
#include "core/http.h"

#include <string>

namespace kesoru::fields {

// A real as the server's other clients write it: "1500.0", "12.5".
inline Json decimalText(double v) { return Json(http::formatReal(v).toStdString()); }
// A real in the fewest digits that read back as it, never with an exponent below 1e21: "3.0",
// "0.0001", "10000000000000000.0".
QString shortestDecimal(double v);
inline Json shortestDecimalText(double v) { return Json(shortestDecimal(v).toStdString()); }
// A whole number as its text: "12".
inline Json wholeText(int64_t v) { return Json(std::to_string(v)); }
// A date-time as its day: "2025-03-07".
inline Json dayOf(const DateTime& v) { return dateOnlyOf(v); }
// A flag as a JSON boolean, where the row keeps 1 or 0.
inline Json boolean(bool v) { return Json(v); }
// An optional text, "" for none.
inline Json textOrEmpty(const std::optional<QString>& v) { return Json(v.value_or(QString()).toStdString()); }
// An optional text, `fallback` for none.
inline auto textOr(const char* fallback) {
    return [fallback](const std::optional<QString>& v) { return Json(v.value_or(QString::fromUtf8(fallback)).toStdString()); };
}

} // namespace kesoru::fields
