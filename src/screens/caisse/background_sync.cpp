/*
 * Probes for a connection, then awaits each entry in turn and folds the outcomes into one flag.
 */
#include "screens/caisse/background_sync.h"

#include "services/auth_service.h"

namespace kesoru::caisse {

QCoro::Task<bool> syncAnySucceeded(std::vector<SyncEntry> entries) {
    try {
        QCoro::Task<bool> probing = AuthService::instance().hasInternet();
        if (!co_await probing) co_return false;
    } catch (...) {
        co_return false;
    }
    bool any = false;
    for (SyncEntry entry : entries) {
        try {
            QCoro::Task<SyncResult> syncing = entry();
            // The await stands left of `||`, so an earlier success cannot skip it.
            any = (co_await syncing == SyncResult::success) || any;
        } catch (...) {
        }
    }
    co_return any;
}

} // namespace kesoru::caisse
