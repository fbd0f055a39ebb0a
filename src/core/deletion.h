#pragma once

namespace kesoru {

// What a local deletion did: the row went, the row waits for its deletion to reach the server
// (`pending_action` "delete"), or a rule kept it (rows that still depend on it wait to be pushed).
enum class Deletion { Removed, MarkedForServer, Blocked };

} // namespace kesoru
