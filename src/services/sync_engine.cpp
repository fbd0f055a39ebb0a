/*
 * Keeps the process-wide synchronisation engine and the behaviour used when none is installed.
 * Callers reach it through one static slot, filled on first use with a probe-only engine. The base
 * class's own requests move no data: the full one reports reachability, the two history ones
 * report success at once.
 */
#include "services/sync_engine.h"

#include "core/log.h"
#include "services/connectivity_service.h"

namespace kesoru {

namespace {
std::unique_ptr<SyncEngine>& slot() {
    static std::unique_ptr<SyncEngine> engine;
    return engine;
}
} // namespace

SyncEngine& SyncEngine::instance() {
    auto& engine = slot();
    if (!engine) engine = std::make_unique<ProbeOnlySyncEngine>();
    return *engine;
}

// The previous engine is destroyed here, so a reference kept from instance() must not be used
// afterwards.
void SyncEngine::setInstance(std::unique_ptr<SyncEngine> engine) { slot() = std::move(engine); }

QCoro::Task<SyncResult> SyncEngine::fullSync() {
    bool online = false;
    try {
        online = co_await ConnectivityService::hasInternet();
    } catch (const std::exception&) {
    }
    // A std::exception from the probe leaves online false and ends as noConnection, not error.
    co_return online ? SyncResult::success : SyncResult::noConnection;
}

QCoro::Task<SyncResult> SyncEngine::fetchSchoolPaymentHistory(QString, QString, std::optional<int64_t>) {
    co_return SyncResult::success;
}

QCoro::Task<SyncResult> SyncEngine::fetchTaxPaymentHistory(QString, QString) { co_return SyncResult::success; }

QString ProbeOnlySyncEngine::probeOnlyOutcome() {
    return QStringLiteral("🔎 Serveur joignable - aucune donnée synchronisée (synchronisation pas encore disponible)");
}

void ProbeOnlySyncEngine::startConnectivityListener() {}

QCoro::Task<void> ProbeOnlySyncEngine::checkConnectivityAndSync() {
    bool online = false;
    try {
        online = co_await ConnectivityService::hasInternet();
    } catch (const std::exception&) {
    }
    // Says what was done: a probe, no data exchanged.
    log(online ? probeOnlyOutcome() : QStringLiteral("📱 Mode hors ligne - Pas de synchronisation"));
}

} // namespace kesoru
