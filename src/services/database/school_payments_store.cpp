#include "services/database/school_payments_store.h"

#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/sync_state.h"

#include <QHash>

#include <sqlite3.h>

#include <string>
#include <utility>

namespace kesoru {

namespace {
// The payment day, whatever the server wrote after it.
constexpr const char* kInWindow = "substr(date_paiement, 1, 10) BETWEEN ? AND ?";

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

void PaymentLineWindow::replace(int64_t companyId, const QString& firstDay, const QString& lastDay,
                                const std::vector<Json>& rows, const RowFilter& narrower) const {
    CacheScope scope{.where = std::string("company_id = ? AND ") + kInWindow, .values = {companyId, firstDay, lastDay}};
    if (!narrower.where.empty()) {
        scope.where += " AND (" + narrower.where + ")";
        scope.values.insert(scope.values.end(), narrower.values.begin(), narrower.values.end());
    }
    _rows.replaceAll(rows, scope);
}

// --- Store

SchoolPaymentsStore::SchoolPaymentsStore(DatabaseService& service)
    : _service(service), _lines(service, "school_payment_lines", "date_paiement DESC, numero_recu DESC"),
      _queue(service, "pending_school_payments", SyncKind::NotPushed), _fees(service, "school_fees", "nom ASC"),
      _dues(service, "student_fee_dues", "") {}

SchoolPaymentsStore::SchoolPaymentsStore() : SchoolPaymentsStore(DatabaseService::instance()) {}

std::vector<SchoolPaymentLine> SchoolPaymentsStore::getAllSchoolPaymentLines(int64_t companyId, const QString& dateFrom,
                                                                             const QString& dateTo) const {
    // The history and the cash report read thousands of lines on each open: straight from the
    // columns, with SQLite checking their kinds in one value.
    auto stmt = boundStatement(
        _service,
        std::string("SELECT typeof(id) IN ('integer', 'null') AND typeof(student_id) IN ('integer', 'null') "
                    "AND typeof(classe_id) IN ('integer', 'null') AND typeof(fee_id) IN ('integer', 'null') "
                    "AND typeof(montant) IN ('real', 'integer', 'null') AND typeof(company_id) = 'integer' "
                    "AND typeof(numero_recu) IN ('text', 'null') AND typeof(student_nom_cache) IN ('text', 'null') "
                    "AND typeof(classe_nom_cache) IN ('text', 'null') AND typeof(fee_nom_cache) IN ('text', 'null') "
                    "AND typeof(devise) IN ('text', 'null') AND typeof(mode_paiement) IN ('text', 'null') "
                    "AND typeof(date_paiement) IN ('text', 'null') AND typeof(caissier_nom_cache) IN ('text', 'null') "
                    "AND typeof(statut) IN ('text', 'null'), "
                    "id, numero_recu, student_id, student_nom_cache, classe_id, classe_nom_cache, fee_id, fee_nom_cache, "
                    "montant, devise, mode_paiement, date_paiement, caissier_nom_cache, statut, company_id "
                    "FROM school_payment_lines WHERE company_id = ? AND ") +
            kInWindow + " ORDER BY date_paiement DESC, numero_recu DESC",
        {companyId, dateFrom, dateTo});
    sqlite3_stmt* row = stmt->handle();
    // Names, days and codes come back line after line: one string each.
    QHash<QByteArray, QString> seen;
    const auto text = [&](int column, bool shared) -> std::optional<QString> {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        if (!chars) return std::nullopt;
        const int n = sqlite3_column_bytes(row, column);
        if (!shared) return QString::fromUtf8(chars, n);
        const QByteArray key = QByteArray::fromRawData(chars, n);
        if (const auto it = seen.constFind(key); it != seen.cend()) return *it;
        return *seen.insert(QByteArray(chars, n), QString::fromUtf8(chars, n));
    };
    const auto integer = [&](int column) -> std::optional<int64_t> {
        if (sqlite3_column_type(row, column) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(row, column);
    };
    std::vector<SchoolPaymentLine> out;
    while (stmt->step()) {
        // A value the record reader would refuse or convert: that reader decides, error included.
        if (sqlite3_column_int(row, 0) == 0) return _lines.linesAs<SchoolPaymentLine>(companyId, dateFrom, dateTo);
        SchoolPaymentLine& l = out.emplace_back();
        l.id = integer(1);
        l.numeroRecu = text(2, false).value_or(QString());
        l.studentId = integer(3);
        l.studentNomCache = text(4, true).value_or(QString());
        l.classeId = integer(5);
        l.classeNomCache = text(6, true);
        l.feeId = integer(7);
        l.feeNomCache = text(8, true);
        l.montant = sqlite3_column_double(row, 9);
        l.devise = text(10, true).value_or(QStringLiteral("CDF"));
        l.modePaiement = text(11, true).value_or(QStringLiteral("cash"));
        l.datePaiement = text(12, true).value_or(QString());
        l.caissierNomCache = text(13, true);
        l.statut = text(14, true).value_or(QStringLiteral("actif"));
        l.companyId = sqlite3_column_int64(row, 15);
    }
    return out;
}

void SchoolPaymentsStore::replaceSchoolPaymentLinesForWindow(int64_t companyId, const QString& dateFrom,
                                                             const QString& dateTo,
                                                             const std::vector<SchoolPaymentLine>& lines,
                                                             std::optional<int64_t> studentId) const {
    std::vector<Json> rows;
    rows.reserve(lines.size());
    for (const SchoolPaymentLine& line : lines) rows.push_back(lineRow(line));
    RowFilter narrower;
    if (studentId) narrower = {.where = "student_id = ?", .values = {*studentId}};
    _lines.replace(companyId, dateFrom, dateTo, rows, narrower);
}

int64_t SchoolPaymentsStore::insertPendingSchoolPayment(const PendingSchoolPayment& payment) const {
    return _queue.insert(payment.toMap());
}

std::vector<int64_t> SchoolPaymentsStore::insertPendingSchoolReceipt(
    const std::vector<PendingSchoolPayment>& payments) const {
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

bool SchoolPaymentsStore::hasPendingSchoolBatch(const QString& localBatchId) const {
    return _queue.findFirst({.where = "local_batch_id = ?", .values = {localBatchId}}).has_value();
}

void SchoolPaymentsStore::deletePendingSchoolPaymentsByBatch(const QString& localBatchId) const {
    _queue.deleteWhere("local_batch_id = ?", {localBatchId});
}

// --- Fees

std::vector<SchoolFee> SchoolPaymentsStore::getAllSchoolFees(int64_t companyId, std::optional<int64_t> schoolYearId,
                                                             bool excludePendingDelete) const {
    RowFilter narrower;
    if (schoolYearId) narrower = {.where = "school_year_id = ?", .values = {*schoolYearId}};
    return _fees.list(companyId, excludePendingDelete, {}, narrower);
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

void SchoolPaymentsStore::deleteNeverPushedSchoolFee(int64_t id) const {
    _service.runInTransaction([&] {
        sqlite::exec(_service.database(), "DELETE FROM student_fee_dues WHERE school_fee_id = ?", {id});
        _fees.deleteLocal(id);
    });
}

// --- Dues

std::vector<StudentFeeDue> SchoolPaymentsStore::getAllStudentFeeDues(int64_t companyId,
                                                                     bool excludePendingDelete) const {
    return _dues.list(companyId, excludePendingDelete);
}
std::vector<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDueBalances(int64_t companyId) const {
    // One pass in table order: the company's rows are nearly all of them, and its index would add
    // a row lookup for each. SQLite checks the kinds and names the common codes, so that each row
    // costs few calls: every call takes the connection's lock.
    auto stmt = boundStatement(_service,
                               "SELECT typeof(id) = 'integer' AND typeof(student_id) = 'integer' "
                               "AND typeof(school_fee_id) = 'integer' AND typeof(reste) IN ('real', 'integer', 'null') "
                               "AND typeof(montant_du) IN ('real', 'integer', 'null') "
                               "AND typeof(montant_paye) IN ('real', 'integer', 'null') "
                               "AND typeof(devise) IN ('text', 'null'), "
                               "CASE WHEN devise IS NULL OR devise = 'CDF' THEN 1 WHEN devise = 'USD' THEN 2 ELSE 0 END, "
                               "id, student_id, school_fee_id, reste, montant_du, montant_paye, devise "
                               "FROM student_fee_dues WHERE +company_id = ? AND " +
                                   std::string(kNotPendingDelete) + " ORDER BY id",
                               {companyId});
    sqlite3_stmt* row = stmt->handle();
    struct Read {
        int64_t id, studentId, feeId;
        double reste, du, paye;
        QString devise;
    };
    const QString usd = QStringLiteral("USD");
    const QString cdf = QStringLiteral("CDF");
    std::vector<Read> read;
    while (stmt->step()) {
        // A value the record reader would refuse or convert: that reader decides, error included.
        if (sqlite3_column_int(row, 0) == 0) return getAllStudentFeeDues(companyId);
        const int code = sqlite3_column_int(row, 1);
        read.push_back({sqlite3_column_int64(row, 2), sqlite3_column_int64(row, 3), sqlite3_column_int64(row, 4),
                        sqlite3_column_double(row, 5), sqlite3_column_double(row, 6), sqlite3_column_double(row, 7),
                        code == 1   ? cdf
                        : code == 2 ? usd
                                    : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 8)),
                                                        sqlite3_column_bytes(row, 8))});
    }
    // Copied from one blank record, which reads the clock once.
    const StudentFeeDue blank;
    std::vector<StudentFeeDue> out(read.size(), blank);
    for (size_t i = 0; i < read.size(); ++i) {
        StudentFeeDue& d = out[i];
        d.id = read[i].id;
        d.studentId = read[i].studentId;
        d.schoolFeeId = read[i].feeId;
        d.reste = read[i].reste;
        d.devise = std::move(read[i].devise);
        d.montantDu = read[i].du;
        d.montantPaye = read[i].paye;
    }
    return out;
}
std::vector<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDuesOf(int64_t companyId, int64_t studentId) const {
    return _dues.list(companyId, true, {}, {.where = "student_id = ?", .values = {studentId}});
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

std::vector<int64_t> SchoolPaymentsStore::insertStudentFeeDues(const std::vector<StudentFeeDue>& dues) const {
    return _service.runInTransaction([&] {
        std::vector<int64_t> ids;
        ids.reserve(dues.size());
        for (const StudentFeeDue& due : dues) ids.push_back(_dues.insert(due));
        return ids;
    });
}

std::optional<StudentFeeDue> SchoolPaymentsStore::getStudentFeeDue(int64_t id) const { return _dues.find(id); }

bool SchoolPaymentsStore::isStudentFeeDueKnownToServer(int64_t id) const { return _dues.knownToServer(id); }

} // namespace kesoru
