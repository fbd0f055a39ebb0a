#pragma once

#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace kesoru {

// Lets a coroutine wait for a synchronisation no longer than `limit` without cancelling it: the
// task goes on in the background and keeps the synchronisation guard until its own requests end.
// True when the task ended in time without raising.
QCoro::Task<bool> dansLeDelai(QCoro::Task<SyncResult> task, std::chrono::milliseconds limit);

} // namespace kesoru
