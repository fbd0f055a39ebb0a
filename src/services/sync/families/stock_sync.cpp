#include "services/sync/families/families.h"

#include "services/sync/family.h"

namespace kesoru::sync {

// Registered by name only until its push and fetch are written: the engine runs it as a step
// that does nothing.
void registerStockFamily() {
    registerFamily(Family::stockMovements, {.name = QStringLiteral("mouvements de stock"), .push = {}, .fetch = {}});
}

} // namespace kesoru::sync
