#include "services/sync/families/families.h"

#include "services/sync/family.h"

namespace kesoru::sync {

// The sector families register their push chains and fetch tasks here (registerSector); until
// they do, every sector chain and fetch list is empty.
void registerSectorFamilies() {}

} // namespace kesoru::sync
