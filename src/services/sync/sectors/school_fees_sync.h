#pragma once

#include "core/json.h"
#include "models/pending_school_payment.h"
#include "models/school_fee.h"
#include "models/student_fee_due.h"
#include "services/sync/family.h"
#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::sync {

struct Reconciler;

// The school's money: fees ("school_fees.php", fetched through "school_reception.php"), their
// assignment to pupils ("school_fee_students.php"), the receipts queued at the collection desk
// (one "pay" per receipt on "school_reception.php") and the server's payment lines of a window
// ("school_payments_history.php").
class SchoolFeesSync {
public:
    static QCoro::Task<void> _syncSchoolFeesToServer();
    static QCoro::Task<void> _fetchSchoolFeesAndDuesFromServer(FetchArgs args);

    static QCoro::Task<void> _syncStudentFeeDuesToServer();
    static QCoro::Task<void> _fetchStudentFeeDuesFromServer(FetchArgs args);
    // In one transaction: the assignments of pupils and fees stored here, then the removal of those
    // that never reached the server and wait for nothing.
    static void mergeFeeDues(const Json& data, const FetchArgs& args);

    // One receipt of the queue: the rows sharing its batch id, in queue order.
    struct Receipt {
        QString batchId;
        std::vector<PendingSchoolPayment> rows;
        double total() const;
    };
    static std::vector<Receipt> receiptsOf(const std::vector<PendingSchoolPayment>& queue);
    // The "pay" body, given the server ids of the receipt's pupil and fees.
    static Json payBody(const Receipt& r, const QString& studentSyncId,
                        const std::vector<std::optional<QString>>& feeSyncIds);
    static QCoro::Task<void> _syncPendingSchoolPaymentsToServer();
    // The pupils' booked receipts where a "pay" had no answer: the queue's fetch.
    static QCoro::Task<void> _lookForUncertainReceipts(FetchArgs args);
    static const Reconciler& receiptReconciler();

    // The window's lines, replaced in the local cache (only the pupil's when one is given and
    // known to the server).
    static QCoro::Task<SyncResult> fetchHistory(QString dateFrom, QString dateTo, std::optional<int64_t> studentId);

    static const Reconciler& feeReconciler();
    static const Reconciler& dueReconciler();
};

void registerSchoolFeesFamilies(); // fees, fee assignments, the receipts queue

} // namespace kesoru::sync
