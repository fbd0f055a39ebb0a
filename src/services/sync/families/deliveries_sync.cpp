#include "services/sync/families/families.h"

#include "services/sync/family.h"

namespace kesoru::sync {

// Registered by name only until its push and fetch are written: the engine runs it as a step
// that does nothing.
void registerDeliveriesFamily() {
    registerFamily(Family::deliveries, {.name = QStringLiteral("livraisons"), .push = {}, .fetch = {}});
}

} // namespace kesoru::sync
