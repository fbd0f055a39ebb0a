#pragma once

#include <QCoro/QCoroTask>

#include <memory>

namespace kesoru {

// What start-up asks of the synchronisation engine. Until the engine is built, the engine in
// place probes the server once and synchronises nothing.
class SyncEngine {
public:
    virtual ~SyncEngine() = default;

    // Returns at once; the listener then lives for the whole process.
    virtual void startConnectivityListener() = 0;
    // One reachability check and, when the server answers, a full synchronisation to its end.
    // Never throws.
    virtual QCoro::Task<void> checkConnectivityAndSync() = 0;

    static SyncEngine& instance();
    // main installs the engine, tests a fake; null puts the probe-only engine back.
    static void setInstance(std::unique_ptr<SyncEngine> engine);
};

// Listens to nothing and pushes nothing; its check is the probe alone.
class ProbeOnlySyncEngine : public SyncEngine {
public:
    void startConnectivityListener() override;
    QCoro::Task<void> checkConnectivityAndSync() override;
};

} // namespace kesoru
