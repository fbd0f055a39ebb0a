/*
 * Probes for a connection before running the given synchronisation, and turns an exception from
 * either step into an error result instead of passing it on.
 */
#include "services/sync/quiet_sync.h"

#include "services/auth_service.h"

namespace kesoru {

QCoro::Task<SyncResult> quietSyncIfOnline(QCoro::Task<SyncResult> (*sync)()) {
    try {
        QCoro::Task<bool> probing = AuthService::instance().hasInternet();
        if (!co_await probing) co_return SyncResult::noConnection;
        QCoro::Task<SyncResult> syncing = sync();
        co_return co_await syncing;
    } catch (...) {
        co_return SyncResult::error;
    }
}

} // namespace kesoru
