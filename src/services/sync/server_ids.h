#pragma once

#include "core/json.h"
#include "core/readers.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::sync {

// How every family reads the server id a row keeps in its `sync_id`, wherever the row is sent.

// Whether the row holds one: an empty text is a row the server does not know yet.
inline bool hasServerId(const std::optional<QString>& syncId) { return syncId && !syncId->isEmpty(); }

// The id as the whole number a body sends; none without one or when the text reads as no number.
// Blanks around it are read through, as for any id the server sends as text.
inline std::optional<int64_t> serverIdOf(const std::optional<QString>& syncId) {
    if (!hasServerId(syncId)) return std::nullopt;
    return parseWholeText(toStd(*syncId));
}

} // namespace kesoru::sync
