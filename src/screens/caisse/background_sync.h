#pragma once

#include "services/sync/sync_service.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace kesoru::caisse {

using SyncEntry = QCoro::Task<SyncResult> (*)();

// Runs the entries one after the other once the server answers; true when at least one answered
// `success`. Offline none runs. Failures stay silent: the local figures remain.
QCoro::Task<bool> syncAnySucceeded(std::vector<SyncEntry> entries);

} // namespace kesoru::caisse
