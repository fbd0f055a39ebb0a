#pragma once

#include "core/json.h"

namespace kesoru::test {

// Stores a row map in a real SQLite file (a table whose columns take the map's keys, declared
// without types so each value keeps its stored kind) and reads it back as the database would.
Json sqliteRoundTrip(const Json& row);

} // namespace kesoru::test
