#pragma once

#include "core/json.h"
#include "models/pending_school_payment.h"
#include "models/school_fee.h"
#include "models/school_payment_line.h"
#include "models/student_fee_due.h"
#include "services/database/day_bounds.h"
#include "services/database/family_store.h"
#include "services/database/school_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// A server's booked payment lines, cached one window of days at a time (the school and the tax
// histories). The server writes the payment date with or without a time part; the window compares
// its day only, so a line late on the last day belongs to the window like any other.
class PaymentLineWindow {
public:
    // `orderBy` is the fixed order of the reads.
    PaymentLineWindow(DatabaseService& service, std::string_view table, std::string orderBy);

    // The company's lines; with `firstDay`, those whose day lies from it to `lastDay` (none without
    // a last day). Days are YYYY-MM-DD.
    std::vector<Json> lines(int64_t companyId, const std::optional<QString>& firstDay,
                            const std::optional<QString>& lastDay) const;
    // In one transaction: removes the company's lines of the window (only those that meet
    // `narrower` as well, when it holds a condition) and inserts `rows`, each with a new local id.
    // A failure keeps the previous lines.
    void replace(int64_t companyId, const QString& firstDay, const QString& lastDay, const std::vector<Json>& rows,
                 const RowFilter& narrower = {}) const;

    template <class R>
    std::vector<R> linesAs(int64_t companyId, const std::optional<QString>& firstDay,
                           const std::optional<QString>& lastDay) const {
        return _rows.listAs<R>(companyId, _window(firstDay, lastDay));
    }
    // The lines of `days`, on the payment date itself (which an index serves).
    template <class R>
    std::vector<R> linesAs(int64_t companyId, const DayBounds& days) const {
        return _rows.listAs<R>(companyId, days.narrow({.orderBy = _orderBy}, "date_paiement"));
    }

private:
    RowFilter _window(const std::optional<QString>& firstDay, const std::optional<QString>& lastDay) const;

    FamilyStore _rows;
    std::string _orderBy;
};

// The school's money: fees and their assignment to pupils (pushed like the set-up entities), the
// offline queue of receipts taken at the collection desk, and the cache of the payment lines the
// server booked.
class SchoolPaymentsStore {
public:
    explicit SchoolPaymentsStore(DatabaseService& service);
    SchoolPaymentsStore();

    // --- Payment lines (dates YYYY-MM-DD, both days included), latest first
    std::vector<SchoolPaymentLine> getAllSchoolPaymentLines(int64_t companyId, const QString& dateFrom,
                                                            const QString& dateTo) const;
    // Replaces the company's lines of the window with `lines` (each keeps the company id it
    // carries). A fetch narrowed to one pupil passes the pupil's local id: only that pupil's lines
    // of the window are replaced.
    void replaceSchoolPaymentLinesForWindow(int64_t companyId, const QString& dateFrom, const QString& dateTo,
                                            const std::vector<SchoolPaymentLine>& lines,
                                            std::optional<int64_t> studentId = {}) const;

    // --- Offline receipts: one row per amount, the rows of a receipt sharing local_batch_id
    int64_t insertPendingSchoolPayment(const PendingSchoolPayment& payment) const;
    // The rows of one receipt, in order, in one transaction: the push sends a batch as soon as it
    // sees it, so a receipt is queued whole or not at all. The new local ids.
    std::vector<int64_t> insertPendingSchoolReceipt(const std::vector<PendingSchoolPayment>& payments) const;
    // Every branch and batch of the company, in the order they were taken.
    std::vector<PendingSchoolPayment> getAllPendingSchoolPayments(int64_t companyId) const;
    // One pupil's queued rows, in the order they were taken.
    std::vector<PendingSchoolPayment> getPendingSchoolPaymentsOf(int64_t companyId, int64_t studentId) const;
    // The server's messages of the queued rows it refused, by local id.
    std::unordered_map<int64_t, QString> pendingSchoolPaymentsRefused() const;
    bool hasPendingSchoolBatch(const QString& localBatchId) const;
    void deletePendingSchoolPaymentsByBatch(const QString& localBatchId) const;

    // --- Fees, by name; `schoolYearId` narrows to one year
    std::vector<SchoolFee> getAllSchoolFees(int64_t companyId, std::optional<int64_t> schoolYearId = {},
                                            bool excludePendingDelete = true) const;
    std::vector<SchoolFee> getUnsyncedSchoolFees(int64_t companyId) const;
    int64_t insertSchoolFee(const SchoolFee& fee) const;
    int updateSchoolFee(const SchoolFee& fee) const;
    void markSchoolFeeSynced(int64_t id, const QString& serverId) const;
    void clearSchoolFeePendingAction(int64_t id) const;
    void markSchoolFeePendingDelete(int64_t id) const;
    int deleteSchoolFeeLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolFee> getSchoolFee(int64_t id) const;
    bool isSchoolFeeKnownToServer(int64_t id) const;
    // Any assignment of the fee, those awaiting deletion included.
    bool schoolFeeHasAssignments(int64_t feeId) const;
    // Queued payments on the fee (of that pupil only, when given).
    bool hasPendingSchoolPaymentsForFee(int64_t feeId, std::optional<int64_t> studentId = {}) const;
    // A fee the server never had, with its assignments: none of them can ever be sent without it.
    void deleteNeverPushedSchoolFee(int64_t id) const;

    // --- Fees assigned to pupils (every branch)
    std::vector<StudentFeeDue> getAllStudentFeeDues(int64_t companyId, bool excludePendingDelete = true) const;
    // The rows of getAllStudentFeeDues(companyId) with only what a balance needs read: id, pupil,
    // fee, currency, due, paid and remaining; the other fields keep their defaults. The desk and
    // the history add up every assignment on each open.
    std::vector<StudentFeeDue> getStudentFeeDueBalances(int64_t companyId) const;
    // Who holds one of `feeIds`: (pupil, fee) of those rows of getStudentFeeDueBalances(companyId),
    // nothing else read. An assignment to every pupil asks only that.
    std::vector<std::pair<int64_t, int64_t>> getFeeHolders(int64_t companyId, const std::vector<int64_t>& feeIds) const;
    std::vector<StudentFeeDue> getUnsyncedStudentFeeDues(int64_t companyId) const;
    // One pupil's assignments (those awaiting deletion left out).
    std::vector<StudentFeeDue> getStudentFeeDuesOf(int64_t companyId, int64_t studentId) const;
    int64_t insertStudentFeeDue(const StudentFeeDue& due) const;
    int updateStudentFeeDue(const StudentFeeDue& due) const;
    void markStudentFeeDueSynced(int64_t id, const QString& serverId) const;
    void clearStudentFeeDuePendingAction(int64_t id) const;
    void markStudentFeeDuePendingDelete(int64_t id) const;
    int deleteStudentFeeDueLocal(int64_t id) const;
    // All or none, in one transaction; the new local ids.
    std::vector<int64_t> insertStudentFeeDues(const std::vector<StudentFeeDue>& dues) const;
    std::optional<StudentFeeDue> getStudentFeeDue(int64_t id) const;
    bool isStudentFeeDueKnownToServer(int64_t id) const;

private:
    DatabaseService& _service;
    PaymentLineWindow _lines;
    FamilyStore _queue;
    RecordTable<SchoolFee> _fees;
    RecordTable<StudentFeeDue> _dues;
};

} // namespace kesoru
