#pragma once

// The forms a push sends a column in where that is not its row value (see `pushedAs`).

#include "core/date_time.h"
#include "core/fields.h"
#include "core/http.h"

namespace kesoru::fields {

// A real as the server's other clients write it: "1500.0", "12.5".
inline Json decimalText(double v) { return Json(http::formatReal(v).toStdString()); }
// A date-time as its day: "2025-03-07".
inline Json dayOf(const DateTime& v) { return dateOnlyOf(v); }
// An optional text, "" for none.
inline Json textOrEmpty(const std::optional<QString>& v) { return Json(v.value_or(QString()).toStdString()); }

} // namespace kesoru::fields
