#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace kesoru {

// How the bookkeeping keeps a row's conflict: the text its screen shows, alone, or with the server
// records the row could be (as the reconciler found them) for the user to point at its own, as
// the JSON object {"message", "candidates"}.
QString conflictMark(const QString& message, const Json& candidates);
// The text of a kept conflict.
QString conflictMessageOf(const QString& stored);
// The candidates kept with it, none when they were not kept.
std::optional<Json> conflictMarkCandidates(const QString& stored);

} // namespace kesoru
