#pragma once

#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

namespace kesoru {

// One family's synchronisation when the server answers; whatever it says, a failure shows nothing.
QCoro::Task<SyncResult> quietSyncIfOnline(QCoro::Task<SyncResult> (*sync)());

} // namespace kesoru
