#pragma once

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>

namespace kesoru::sync {

// Tax collection ("tax_collection.php"): the three offline queues (payments, tariffs,
// remittances), one request per row, a row's batch deleted once the server accepts it; the four
// server-owned tables replaced whole; the booked payment lines of a window
// ("tax_payments_history.php").
class TaxSync {
public:
    static QCoro::Task<void> _syncPendingTaxPaymentsToServer();
    static QCoro::Task<void> _syncPendingTaxTarifsToServer();
    static QCoro::Task<void> _syncPendingTaxReversementsToServer(); // nothing without a current branch
    // True when all four tables were replaced; never throws.
    static QCoro::Task<bool> _fetchTaxCollectionFromServer(QString token, int64_t companyId, int64_t succursaleId);

    // A payment sent without an answer is looked for among the server's booked lines, from the
    // day it was taken to today, before it is ever sent again.
    static const Reconciler& paymentsReconciler();
    static QCoro::Task<void> _lookForUncertainPayments(FetchArgs args);
    // Tariffs and remittances likewise, among the tax fetch's lists (by key when the server lists
    // it, else by what the record shows); the tables are not written.
    static const Reconciler& tarifsReconciler();
    static const Reconciler& reversementsReconciler();
    static QCoro::Task<void> _lookForUncertainQueueRows(FetchArgs args);
};

} // namespace kesoru::sync
