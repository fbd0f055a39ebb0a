#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "services/database/family_store.h"

#include <string>
#include <string_view>
#include <vector>

namespace kesoru {

// The local days from `firstDay` to `lastDay` (their times ignored) as a condition on a date stored
// as text: from the first day's date, and before the date of the day after the last, which every
// time of the last day sorts before, whatever follows its date (a time, a fraction, a zone). On the
// column itself, never on an expression of it, so that an index on the column serves the read.
struct DayBounds {
    DayBounds(const DateTime& firstDay, const DateTime& lastDay)
        : from(firstDay.toLocal().toDateOnlyString()), before(lastDay.toLocal().addDays(1).toDateOnlyString()) {}

    // Adds "`column` >= ? AND `column` < ?" to `where` (after an AND when it holds a condition)
    // and its two values to `values`.
    void addTo(std::string& where, std::vector<Json>& values, std::string_view column) const {
        if (!where.empty()) where += " AND ";
        where.append(column).append(" >= ? AND ").append(column).append(" < ?");
        values.emplace_back(from);
        values.emplace_back(before);
    }
    // `filter` narrowed to these days.
    RowFilter narrow(RowFilter filter, std::string_view column) const {
        addTo(filter.where, filter.values, column);
        return filter;
    }

    std::string from;   // YYYY-MM-DD, included
    std::string before; // YYYY-MM-DD, left out
};

} // namespace kesoru
