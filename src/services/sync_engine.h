#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace kesoru {

// The outcome of a synchronisation request.
enum class SyncResult { success, error, noConnection };

// What start-up and the home screen ask of the synchronisation engine. main installs
// SyncService's engine; without one installed, the probe-only engine stands in.
class SyncEngine {
public:
    virtual ~SyncEngine() = default;

    // Returns at once; the listener then lives for the whole process.
    virtual void startConnectivityListener() = 0;
    // One reachability check and, when the server answers, a full synchronisation to its end.
    // Never throws.
    virtual QCoro::Task<void> checkConnectivityAndSync() = 0;

    // Pushes local changes, then fetches the company's data. Never throws: failures come back
    // as the result. This one only probes: noConnection when the server does not answer.
    virtual QCoro::Task<SyncResult> fullSync();
    // The day-window replacements of the local school and tax payment lines ("YYYY-MM-DD"
    // bounds). Never throw. Not fetched yet here: the local lines stay as they are.
    virtual QCoro::Task<SyncResult> fetchSchoolPaymentHistory(QString dateFrom, QString dateTo,
                                                              std::optional<int64_t> studentId = {});
    virtual QCoro::Task<SyncResult> fetchTaxPaymentHistory(QString dateFrom, QString dateTo);

    static SyncEngine& instance();
    // main installs the engine, tests a fake; null puts the probe-only engine back.
    static void setInstance(std::unique_ptr<SyncEngine> engine);
};

// Listens to nothing and pushes nothing; its check is the probe alone.
class ProbeOnlySyncEngine : public SyncEngine {
public:
    // What a check that found the server did: nothing was pushed or fetched.
    static QString probeOnlyOutcome();

    void startConnectivityListener() override;
    QCoro::Task<void> checkConnectivityAndSync() override;
};

} // namespace kesoru
