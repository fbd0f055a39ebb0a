/*
 * Reads and writes the school's payment lines, queued receipts, fees and fee assignments, all
 * through one shared DatabaseService. Most calls pass straight to a table helper, while existence
 * checks and the heavy assignment reads run their own SQL on the same database. Fetched lines
 * become column maps, then replace the cached rows of their window. The fast assignment reads hand
 * over to a slower reader when a stored value has an unexpected type: getFeeHolders falls back to
 * getStudentFeeDueBalances, which falls back to getAllStudentFeeDues. Changes that span several
 * rows share a transaction so that they cannot be left half done.
 */
#include "services/database/school_payments_store.h"

#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/database/sync_state.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace kesoru {

namespace {
// The payment day, whatever the server wrote after it.
constexpr const char* kInWindow = "substr(date_paiement, 1, 10) BETWEEN ? AND ?";

// The keys are the column names of `school_payment_lines`. The local id is left out on purpose, so
// the database gives each inserted line a new one. `company_id` comes from the line itself, so it
// must agree with the company whose window is being replaced, or the next replacement would not
// find the row.
Json lineRow(const SchoolPaymentLine& l) {
    using fields::valueOf;
    return Json{
        {"numero_recu", valueOf(l.numeroRecu)},
        {"student_id", valueOf(l.studentId)},
        {"student_nom_cache", valueOf(l.studentNomCache)},
        {"classe_id", valueOf(l.classeId)},
        {"classe_nom_cache", valueOf(l.classeNomCache)},
        {"fee_id", valueOf(l.feeId)},
        {"fee_nom_cache", valueOf(l.feeNomCache)},
        {"montant", valueOf(l.montant)},
        {"devise", valueOf(l.devise)},
        {"mode_paiement", valueOf(l.modePaiement)},
        {"date_paiement", valueOf(l.datePaiement)},
        {"caissier_nom_cache", valueOf(l.caissierNomCache)},
        {"statut", valueOf(l.statut)},
        {"company_id", valueOf(l.companyId)},
    };
}
} // namespace

// --- Payment-line windows

PaymentLineWindow::PaymentLineWindow(DatabaseService& service, std::string_view table, std::string orderBy)
    : _rows(service, table, SyncKind::NotPushed), _orderBy(std::move(orderBy)) {}

// Without `firstDay` the filter holds only the order, and `lastDay` is ignored. The comparison
// cuts the stored value to its first ten characters: a line booked at 17:20 on the last day
// compares as that day and is kept, whereas the full text would sort after the bound and be lost.
RowFilter PaymentLineWindow::_window(const std::optional<QString>& firstDay, const std::optional<QString>& lastDay) const {
    RowFilter f{.orderBy = _orderBy};
    if (firstDay) {
        f.where = kInWindow;
        // A missing last day binds NULL, which no day is between.
        f.values = {Json(*firstDay), lastDay ? Json(*lastDay) : Json(nullptr)};
    }
    return f;
}

std::vector<Json> PaymentLineWindow::lines(int64_t companyId, const std::optional<QString>& firstDay,
                                           const std::optional<QString>& lastDay) const {
    return _rows.list(companyId, _window(firstDay, lastDay));
}

// `rows` must lie in the window and meet `narrower`. The removal reaches only such rows, so a line
// from outside would be added beside its stored copy. An empty `rows` simply clears the scope.
void PaymentLineWindow::replace(int64_t companyId, const QString& firstDay, const QString& lastDay,
                                const std::vector<Json>& rows, const RowFilter& narrower) const {
    CacheScope scope{.where = std::string("company_id = ? AND ") + kInWindow, .values = {companyId, firstDay, lastDay}};
    // Placeholders are bound by position, so the narrower values go last, as their condition does.
    // For pupil 7 the values are company, first day, last day, 7. A `narrower` without a condition
    // is skipped with its values, which would have no placeholder to fill.
    if (!narrower.where.empty()) {
        // The parentheses keep an OR inside `narrower` from escaping the company and window
        // conditions. Since AND binds tighter, "window AND a OR b" would also remove rows of other
        // companies that meet b.
        scope.where += " AND (" + narrower.where + ")";
        scope.values.insert(scope.values.end(), narrower.values.begin(), narrower.values.end());
    }
    _rows.replaceAll(rows, scope);
}

// --- Store

SchoolPaymentsStore::SchoolPaymentsStore(DatabaseService& service)
    : _service(service), _lines(service, "school_payment_lines", "date_paiement DESC, numero_recu DESC"),
      _queue(service, "pending_school_payments", SyncKind::NotPushed), _fees(service, "school_fees", {.orderBy = "nom ASC"}),
      _dues(service, "student_fee_dues") {}

SchoolPaymentsStore::SchoolPaymentsStore() : SchoolPaymentsStore(DatabaseService::instance()) {}

std::vector<SchoolPaymentLine> SchoolPaymentsStore::getAllSchoolPaymentLines(int64_t companyId, const QString& dateFrom,
                                                                             const QString& dateTo) const {
    return _lines.linesAs<SchoolPaymentLine>(companyId, dateFrom, dateTo);
}

void SchoolPaymentsStore::replaceSchoolPaymentLinesForWindow(int64_t companyId, const QString& dateFrom,
                                                             const QString& dateTo,
                                                             const std::vector<SchoolPaymentLine>& lines,
                                                             std::optional<int64_t> studentId) const {
    std::vector<Json> rows;
    rows.reserve(lines.size());
    for (const SchoolPaymentLine& line : lines) rows.push_back(lineRow(line));
    // Left empty when no pupil is given, which makes the replacement cover the company's whole
    // window. With a pupil, the other pupils' lines must survive, since the fetch did not bring
    // them back.
    RowFilter narrower;
    if (studentId) narrower = {.where = "student_id = ?", .values = {*studentId}};
    _lines.replace(companyId, dateFrom, dateTo, rows, narrower);
}

int64_t SchoolPaymentsStore::insertPendingSchoolPayment(const PendingSchoolPayment& payment) const {
    return _queue.insert(payment.toMap());
}

std::vector<int64_t> SchoolPaymentsStore::insertPendingSchoolReceipt(
    const std::vector<PendingSchoolPayment>& payments) const {
    // If the third row of a receipt fails, the first two are undone with it and no ids are
    // returned. The ids come back in the order of `payments`, so the caller can pair them by
    // position.
    return _service.runInTransaction([&] {
        std::vector<int64_t> ids;
        ids.reserve(payments.size());
        for (const PendingSchoolPayment& payment : payments) ids.push_back(insertPendingSchoolPayment(payment));
        return ids;
    });
}

std::vector<PendingSchoolPayment> SchoolPaymentsStore::getAllPendingSchoolPayments(int64_t companyId) const {
    return _queue.listAs<PendingSchoolPayment>(companyId, {.orderBy = "id ASC"});
}

std::vector<PendingSchoolPayment> SchoolPaymentsStore::getPendingSchoolPaymentsOf(int64_t companyId,
                                                                                int64_t studentId) const {
    return _queue.listAs<PendingSchoolPayment>(companyId, {.where = "student_id = ?", .values = {studentId}, .orderBy = "id ASC"});
}

std::unordered_map<int64_t, QString> SchoolPaymentsStore::pendingSchoolPaymentsRefused() const {
    // The refusal texts live in the synchronisation's bookkeeping and not in the queue. The table
    // name here must stay the same as the one `_queue` is built with, or no message would be
    // found.
    return SyncKeys(_service).refusalsOf("pending_school_payments");
}

// The batch id alone identifies the receipt, with no company condition, so it must be unique
// across companies. The deletion below relies on the same rule.
bool SchoolPaymentsStore::hasPendingSchoolBatch(const QString& localBatchId) const {
    return _queue.findFirst({.where = "local_batch_id = ?", .values = {localBatchId}}).has_value();
}

void SchoolPaymentsStore::deletePendingSchoolPaymentsByBatch(const QString& localBatchId) const {
    _queue.deleteWhere("local_batch_id = ?", {localBatchId});
}

// --- Fees

std::vector<SchoolFee> SchoolPaymentsStore::getAllSchoolFees(int64_t companyId, std::optional<int64_t> schoolYearId,
                                                             bool excludePendingDelete) const {
    // An empty filter adds no condition, so without a year the fees of all years are listed.
    RowFilter narrower;
    if (schoolYearId) narrower = {.where = "school_year_id = ?", .values = {*schoolYearId}};
    return _fees.list(companyId, {.excludePendingDelete = excludePendingDelete, .narrower = narrower});
}
std::vector<SchoolFee> SchoolPaymentsStore::getUnsyncedSchoolFees(int64_t companyId) const {
    return _fees.unsynced(companyId);
}
int64_t SchoolPaymentsStore::insertSchoolFee(const SchoolFee& fee) const { return _fees.insert(fee); }
int SchoolPaymentsStore::updateSchoolFee(const SchoolFee& fee) const { return _fees.update(fee); }
void SchoolPaymentsStore::markSchoolFeeSynced(int64_t id, const QString& serverId) const {
    _fees.markSynced(id, serverId);
}
void SchoolPaymentsStore::clearSchoolFeePendingAction(int64_t id) const { _fees.clearPendingAction(id); }
void SchoolPaymentsStore::markSchoolFeePendingDelete(int64_t id) const { _fees.markPendingDelete(id); }
int SchoolPaymentsStore::deleteSchoolFeeLocal(int64_t id) const { return _fees.deleteLocal(id); }

std::optional<SchoolFee> SchoolPaymentsStore::getSchoolFee(int64_t id) const { return _fees.find(id); }

bool SchoolPaymentsStore::isSchoolFeeKnownToServer(int64_t id) const { return _fees.knownToServer(id); }

// Has no pending-deletion condition, so it can answer true for a fee whose assignments no longer
// appear in getAllStudentFeeDues with its default arguments. LIMIT 1 stops at the first match, as
// the answer needs no count.
bool SchoolPaymentsStore::schoolFeeHasAssignments(int64_t feeId) const {
    return !sqlite::query(_service.database(), "SELECT 1 AS found FROM student_fee_dues WHERE school_fee_id = ? LIMIT 1",
                          {feeId})
                .empty();
}

bool SchoolPaymentsStore::hasPendingSchoolPaymentsForFee(int64_t feeId, std::optional<int64_t> studentId) const {
    if (studentId)
        return !sqlite::query(_service.database(),
                              "SELECT 1 AS found FROM pending_school_payments WHERE school_fee_id = ? AND student_id = ? LIMIT 1",
                              {feeId, *studentId})
                    .empty();
    return !sqlite::query(_service.database(), "SELECT 1 AS found FROM pending_school_payments WHERE school_fee_id = ? LIMIT 1",
                          {feeId})
                .empty();
}

// Does not check that the fee is unknown to the server: the caller must have made sure, for
// instance with isSchoolFeeKnownToServer. The rows are removed outright, not marked for deletion,
// so nothing would remain here to tell the server about a fee it does have.
void SchoolPaymentsStore::deleteNeverPushedSchoolFee(int64_t id) const {
    // One transaction covers both deletions. Otherwise a failure on the fee would leave it in
    // place with its assignments already gone.
    _service.runInTransaction([&] {
        sqlite::exec(_service.database(), "DELETE FROM student_fee_dues WHERE school_fee_id = ?", {id});
        _fees.deleteLocal(id);
    });
}

// --- Dues

std::vector<StudentFeeDue> SchoolPaymentsStore::getAllStudentFeeDues(int64_t companyId,
                                                                     bool excludePendingDelete) const {
    return _dues.list(companyId, {.excludePendingDelete = excludePendingDelete});
}
// Columns are read by position, 0 to 6, so the SELECT list, the type checks and the assignments
// below must change together. The unary plus before `company_id` is what keeps SQLite from using
// an index on it.
std::vector<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDueBalances(int64_t companyId) const {
    // One pass in table order: the company's rows are nearly all of them, and its index would add
    // a row lookup for each.
    auto stmt = boundStatement(_service,
                               "SELECT id, student_id, school_fee_id, reste, devise, montant_du, montant_paye "
                               "FROM student_fee_dues WHERE +company_id = ? AND " +
                                   std::string(kNotPendingDelete) + " ORDER BY id",
                               {companyId});
    sqlite3_stmt* row = stmt->handle();
    // NULL passes as a number because sqlite3_column_double returns 0.0 for it, so a missing
    // amount counts as zero in a balance.
    const auto isNumber = [&](int column) {
        const int type = sqlite3_column_type(row, column);
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT || type == SQLITE_NULL;
    };
    // The common codes share one string; a record is copied from a blank one, which reads the clock once.
    const QString usd = QStringLiteral("USD");
    const QString cdf = QStringLiteral("CDF");
    const StudentFeeDue blank;
    std::vector<StudentFeeDue> out;
    // One unsuitable value gives up the fast read altogether. If row 501 holds an amount stored as
    // the text "12,5", the 500 records already built are dropped and the full reader starts again,
    // so the result never mixes records from the two readers.
    while (stmt->step()) {
        // A value the record reader would refuse or convert: that reader decides, error included.
        if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || sqlite3_column_type(row, 1) != SQLITE_INTEGER ||
            sqlite3_column_type(row, 2) != SQLITE_INTEGER || !isNumber(3) || !isNumber(5) || !isNumber(6) ||
            (sqlite3_column_type(row, 4) != SQLITE_TEXT && sqlite3_column_type(row, 4) != SQLITE_NULL))
            return getAllStudentFeeDues(companyId);
        StudentFeeDue& d = out.emplace_back(blank);
        d.id = sqlite3_column_int64(row, 0);
        d.studentId = sqlite3_column_int64(row, 1);
        d.schoolFeeId = sqlite3_column_int64(row, 2);
        d.reste = sqlite3_column_double(row, 3);
        // A NULL currency leaves the default that came with the blank record.
        if (sqlite3_column_type(row, 4) == SQLITE_TEXT) {
            // This is only a view of SQLite's buffer, which is valid until the next step. The
            // record therefore has to receive a QString of its own, not a reference to these
            // bytes.
            const std::string_view code(reinterpret_cast<const char*>(sqlite3_column_text(row, 4)),
                                        size_t(sqlite3_column_bytes(row, 4)));
            d.devise = code == "USD" ? usd : code == "CDF" ? cdf : QString::fromUtf8(code.data(), qsizetype(code.size()));
        }
        d.montantDu = sqlite3_column_double(row, 5);
        d.montantPaye = sqlite3_column_double(row, 6);
    }
    return out;
}
// A pupil who holds two of the fees appears twice, once for each, while an id repeated in `feeIds`
// adds no extra pair. Each id takes one bound parameter besides the company's, and SQLite limits
// how many a statement may have, so the list must stay under that limit.
std::vector<std::pair<int64_t, int64_t>> SchoolPaymentsStore::getFeeHolders(int64_t companyId,
                                                                          const std::vector<int64_t>& feeIds) const {
    std::vector<std::pair<int64_t, int64_t>> out;
    // No fee asked for means no holder, so the database is not read.
    if (feeIds.empty()) return out;
    std::string marks;
    std::vector<Json> values{companyId};
    for (int64_t id : feeIds) {
        // Builds one placeholder per fee: for fees 4 and 9 the text is "?, ?" and the values are
        // company, 4, 9. The company comes first because its placeholder precedes the IN list.
        marks.append(marks.empty() ? "?" : ", ?");
        values.emplace_back(id);
    }
    bool odd = false;
    {
        // The rows of another kind than integers come too: the balances' reader decides for them.
        auto stmt = boundStatement(_service,
                                   "SELECT student_id, school_fee_id FROM student_fee_dues WHERE +company_id = ? AND " +
                                       std::string(kNotPendingDelete) + " AND (school_fee_id IN (" + marks +
                                       ") OR typeof(school_fee_id) <> 'integer' OR typeof(student_id) <> 'integer') ORDER BY id",
                                   values);
        sqlite3_stmt* row = stmt->handle();
        while (stmt->step()) {
            if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || sqlite3_column_type(row, 1) != SQLITE_INTEGER) {
                // One such row is enough to abandon this read, even if its fee is not among
                // `feeIds`, because the query lets through rows with a non-integer id whatever the
                // fee.
                odd = true;
                break;
            }
            out.emplace_back(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1));
        }
    }
    if (!odd) return out;
    // Pairs gathered before the odd row must go, as the slower path finds them again and they
    // would be listed twice.
    out.clear();
    // The balances cover every fee of the company, so the restriction to `feeIds` that the SQL
    // made is repeated here on the ids as that reader delivers them.
    for (const StudentFeeDue& d : getStudentFeeDueBalances(companyId))
        if (std::find(feeIds.begin(), feeIds.end(), d.schoolFeeId) != feeIds.end()) out.emplace_back(d.studentId, d.schoolFeeId);
    return out;
}

std::vector<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDuesOf(int64_t companyId, int64_t studentId) const {
    return _dues.list(companyId, {.narrower = {.where = "student_id = ?", .values = {studentId}}});
}
std::vector<StudentFeeDue> SchoolPaymentsStore::getUnsyncedStudentFeeDues(int64_t companyId) const {
    return _dues.unsynced(companyId);
}
int64_t SchoolPaymentsStore::insertStudentFeeDue(const StudentFeeDue& due) const { return _dues.insert(due); }
int SchoolPaymentsStore::updateStudentFeeDue(const StudentFeeDue& due) const { return _dues.update(due); }
void SchoolPaymentsStore::markStudentFeeDueSynced(int64_t id, const QString& serverId) const {
    _dues.markSynced(id, serverId);
}
void SchoolPaymentsStore::clearStudentFeeDuePendingAction(int64_t id) const { _dues.clearPendingAction(id); }
void SchoolPaymentsStore::markStudentFeeDuePendingDelete(int64_t id) const { _dues.markPendingDelete(id); }
int SchoolPaymentsStore::deleteStudentFeeDueLocal(int64_t id) const { return _dues.deleteLocal(id); }

// Inside a caller's transaction, a failure must be allowed to reach that caller and end in a
// rollback. If the third of five rows fails and the caller catches the error and commits, the
// first two stay stored.
std::vector<int64_t> SchoolPaymentsStore::insertStudentFeeDues(const std::vector<StudentFeeDue>& dues) const {
    const auto insertAll = [&] {
        // One statement prepared for the run, only bound and stepped for each row.
        FamilyStore::Writer writer = _dues.rows().writer();
        std::vector<int64_t> ids;
        ids.reserve(dues.size());
        for (const StudentFeeDue& due : dues) ids.push_back(writer.insert(due.toMap()));
        return ids;
    };
    // Inside the caller's transaction (a mass assignment reads who holds the fee in it) the rows
    // go straight in: a savepoint would journal each page again, and a failure undoes the
    // caller's whole transaction anyway.
    if (sqlite3_get_autocommit(_service.database().getHandle()) == 0) return insertAll();
    // With no transaction open, the run gets its own: a failure removes the rows already inserted,
    // and SQLite commits once for the whole list instead of once per row.
    return _service.runInTransaction(insertAll);
}

std::optional<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDue(int64_t id) const { return _dues.find(id); }

bool SchoolPaymentsStore::isStudentFeeDueKnownToServer(int64_t id) const { return _dues.knownToServer(id); }

} // namespace kesoru
