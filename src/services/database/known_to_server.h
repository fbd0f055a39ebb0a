#pragma once

#include <cstdint>

namespace kesoru {

class DatabaseService;
class FamilyStore;

// The server holds the row, or may: it has a server id now, a push is carrying it, or its create
// went out without an answer (the next run looks for it there first). Deleting such a row must
// reach the server, so it is marked "delete" rather than removed.
bool isKnownToServer(DatabaseService& service, const FamilyStore& rows, int64_t id);

} // namespace kesoru
