#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "services/connectivity_service.h"
#include "services/sync/family.h"
#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

class AuthService;
class DatabaseService;
struct RestaurantOrder;

namespace sync {
// Completed once; any number of coroutines may wait for it.
class Completer : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return _done; }
    void complete();
    QCoro::Task<void> wait(); // returns at once when already done
signals:
    void completed();

private:
    bool _done = false;
};
} // namespace sync

QString toString(SyncResult result); // "SyncResult.success" …

// The synchronisation engine: static operations, state for the whole process, everything on the
// user-interface thread. Families plug in through services/sync/family.h.
class SyncService {
public:
    // --- Full synchronisation and its guard.
    static QCoro::Task<SyncResult> fullSync();
    static QCoro::Task<SyncResult> _withSyncGuard(std::function<QCoro::Task<SyncResult>()> body);
    static QCoro::Task<void> checkConnectivityAndSync();
    static void startConnectivityListener();
    static bool isSyncInProgress() { return _syncInProgress; }
    // Returns once no synchronisation holds the guard (at once when none does).
    static QCoro::Task<void> waitForRunningSync();

    // --- Family entry points: push the family's pending rows, then fetch it back.
    static QCoro::Task<SyncResult> syncCategoriesOnly();
    static QCoro::Task<SyncResult> syncProductsOnly();
    static QCoro::Task<SyncResult> syncVentesOnly();
    static QCoro::Task<SyncResult> syncVentesPushOnly();
    static QCoro::Task<SyncResult> syncDepensesOnly();
    static QCoro::Task<SyncResult> syncDeliveriesOnly();
    static QCoro::Task<SyncResult> syncCommandesOnly();
    static QCoro::Task<SyncResult> syncRetraitBonsOnly();
    static QCoro::Task<SyncResult> syncEchangesContrevaleurOnly();
    static QCoro::Task<SyncResult> syncPlanComptableOnly();
    static QCoro::Task<SyncResult> syncEmployesOnly();
    static QCoro::Task<SyncResult> syncPointagesOnly();
    static QCoro::Task<SyncResult> syncStockOnly();
    static QCoro::Task<SyncResult> syncRetoursOnly();
    static QCoro::Task<SyncResult> syncProductionOnly();
    static QCoro::Task<SyncResult> syncCompanyOnly();

    // --- Sector entry points (school, tax collection), defined with their families in sectors/.
    static QCoro::Task<SyncResult> syncSchoolYearsOnly();
    static QCoro::Task<SyncResult> syncSchoolOptionsOnly();   // sections and options
    static QCoro::Task<SyncResult> syncSchoolClassesOnly();   // years, sections, options, classes
    static QCoro::Task<SyncResult> syncStudentsOnly();
    static QCoro::Task<SyncResult> syncStudentEnrollmentsOnly();
    static QCoro::Task<SyncResult> syncSchoolParentsOnly();
    static QCoro::Task<SyncResult> syncTeachersOnly();
    static QCoro::Task<SyncResult> syncSubjectsOnly();
    static QCoro::Task<SyncResult> syncSchoolFeesOnly();
    static QCoro::Task<SyncResult> syncSchoolReceptionOnly();
    // The school's booked payment lines of a window (yyyy-MM-dd, both included); `studentId` (a
    // local pupil) narrows the fetch and the replacement to that pupil.
    static QCoro::Task<SyncResult> fetchSchoolPaymentHistory(QString dateFrom, QString dateTo,
                                                             std::optional<int64_t> studentId = {});
    static QCoro::Task<SyncResult> syncTaxCollectionOnly();
    static QCoro::Task<SyncResult> fetchTaxPaymentHistory(QString dateFrom, QString dateTo);
    // Hotel: reservations pushed, then rooms and reservations fetched (the customers' debt payment).
    static QCoro::Task<SyncResult> syncReservationsOnly();
    // Rental: categories on the current session; the others on the user's own branch (none:
    // success, nothing done).
    static QCoro::Task<SyncResult> syncLocationCategoriesOnly();
    static QCoro::Task<SyncResult> syncLocationSallesOnly();
    static QCoro::Task<SyncResult> syncLocationMaterielOnly();
    static QCoro::Task<SyncResult> syncLocationReservationsOnly();
    static QCoro::Task<SyncResult> syncLocationRetoursOnly();
    static QCoro::Task<SyncResult> syncLocationPaymentsOnly();
    // Salon, on the user's own branch (none: success, nothing done).
    static QCoro::Task<SyncResult> syncCoiffeursOnly();
    static QCoro::Task<SyncResult> syncServicesCoiffureOnly();
    static QCoro::Task<SyncResult> syncTablesCoiffeurOnly();
    static QCoro::Task<SyncResult> syncSalonServicesRealisesOnly();
    static QCoro::Task<SyncResult> syncSalonPaiementsCoiffeursOnly();
    // Restaurant: the three mirrors and the products refreshed together (the screens' poll).
    static QCoro::Task<SyncResult> syncCaisseRestaurantOnly();
    // The kitchen's orders of a period (calendar days, both included), never stored; none when
    // no list could be read. Outside the guard.
    static QCoro::Task<std::optional<std::vector<RestaurantOrder>>> fetchCuisineHistorique(DateTime firstDay,
                                                                                          DateTime lastDay);

    // --- Fetch plan and the sector and access tests.
    static QCoro::Task<void> _fetchServerData();
    static bool _isHotelSector();
    static bool _isRestaurantSector();
    static bool _isBoulangerieSector();
    static bool _isLocationMaterielSector();
    static bool _isSalonBeauteSector();
    static bool _isEcoleSector();
    static bool _isHopitalSector();
    static bool _isTaxesSector();
    static bool _isSector(sync::Sector sector);
    static bool _hasPlanComptableAccess();
    static bool _hasContreValeurAccess();

    // --- Envelope helpers shared by the families.
    static int64_t _toInt(const Json& value);
    static double _toDouble(const Json& value);
    // A value read leniently from a map; a missing key is 0.
    static int64_t _toInt(const Json& map, std::string_view key);
    static double _toDouble(const Json& map, std::string_view key);
    // The server id of a written record as text, none when the reply has none.
    static std::optional<QString> _idText(const Json* value);
    // A local calendar date as yyyy-MM-dd, for the date windows.
    static QString _formatDate(const DateTime& date);
    static std::map<QString, int64_t> _buildProductSyncIdMap(int64_t companyId);
    static std::map<QString, int64_t> _buildClientSyncIdMap(int64_t companyId);

    // One sale the server created (the restaurant cash desk), stored outside the guard in its own
    // transaction; the local id, none when the record has no id. Failures reach the caller.
    static std::optional<int64_t> insertVenteFromServerData(const Json& record, int64_t companyId);

    // Five at a time in list order, each batch ended before the next starts. An error lets the rest
    // of its batch end, then reaches the caller; later batches do not start.
    template <class Row, class PushOne>
    static QCoro::Task<void> _pushConcurrent(std::vector<Row> rows, PushOne pushOne);
    static QCoro::Task<void> _runConcurrent(std::vector<sync::Task> tasks);
    static constexpr size_t kBatchSize = 5;

    static AuthService& _authService();
    static DatabaseService& _db();

    // The SyncEngine that start-up and the home screen call.
    static std::unique_ptr<SyncEngine> engine();
    // Tests: the guard back to idle and the listener dropped.
    static void resetForTests();

private:
    // Waits for every task, then rethrows the first error.
    static QCoro::Task<void> _awaitAll(std::vector<QCoro::Task<void>> tasks);
    static QCoro::Task<SyncResult> _fullSyncBody();
    static QCoro::Task<void> _pushChain(std::function<bool()> test, std::vector<sync::Family> families,
                                        sync::PushOp sectorChain);
    static std::vector<sync::Task> _buildFetchTasks(const sync::FetchArgs& args);
    static std::vector<QCoro::Task<void>> _startPushChains();
    static std::vector<QCoro::Task<void>> _startFinalFetches(const QString& token, int64_t companyId);
    // Takes the flag for a run: the holding it lets go of at its end.
    static uint64_t _take(std::shared_ptr<sync::Completer>& holder);
    // Lets go of the flag and completes `holder`, unless `holding` is no longer the flag's (a
    // reset took it meanwhile, and a later run may hold it now).
    static void _release(std::shared_ptr<sync::Completer>& holder, uint64_t holding);

    struct EntryPoint;
    static QCoro::Task<SyncResult> _runEntry(const EntryPoint* entry);
    static QCoro::Task<SyncResult> _entryBody(const EntryPoint* entry);
    static QCoro::Task<SyncResult> _categoriesOnlyBody();

    static inline bool _syncInProgress = false;
    static inline uint64_t _holding = 0; // bumped at each take and each reset
    // Whichever holds the flag has its completer here, completed as it lets go.
    static inline std::shared_ptr<sync::Completer> _runningFullSync;
    static inline std::shared_ptr<sync::Completer> _runningGuarded;
    static inline std::unique_ptr<ConnectivityMonitor> _connectivitySubscription;
};

template <class Row, class PushOne>
QCoro::Task<void> SyncService::_pushConcurrent(std::vector<Row> rows, PushOne pushOne) {
    for (size_t start = 0; start < rows.size(); start += kBatchSize) {
        std::vector<QCoro::Task<void>> batch;
        const size_t end = std::min(rows.size(), start + kBatchSize);
        for (size_t i = start; i < end; ++i) batch.push_back(pushOne(rows[i]));
        auto all = _awaitAll(std::move(batch));
        co_await all;
    }
}

} // namespace kesoru
