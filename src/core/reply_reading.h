#pragma once

#include "core/json.h"

#include <QString>

namespace kesoru {

// How every reply object of the server is read, by the engine and the direct clients alike.

// Only the boolean true is an acceptance: "true" as text, 1, null or a missing key are refusals.
bool acceptedReply(const Json& reply);

// Whether the reply says it failed: a "success" that is there and is not the boolean true. A list
// read without one is read as its list; one that says it failed is never merged.
bool saysFailed(const Json& reply);

// The reply's "message" as text: a text as it stands, any other value as its JSON, empty when
// absent or null (or when the reply is not an object).
QString replyMessage(const Json& reply);

} // namespace kesoru
