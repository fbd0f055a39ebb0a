#include "models/student_fee_due.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using D = StudentFeeDue;

const FieldTable<D>& rowFields() {
    static const FieldTable<D> table{
        col("id", &D::id, asIs),
        col("sync_id", &D::syncId, asIs),
        col("student_id", &D::studentId, asIs),
        col("school_fee_id", &D::schoolFeeId, asIs),
        col("reste", &D::reste, numberToReal),
        col("devise", &D::devise, withDefault("CDF")),
        col("montant_du", &D::montantDu, numberToReal),
        col("montant_paye", &D::montantPaye, numberToReal),
        col("classe_id", &D::classeId, asIs),
        col("company_id", &D::companyId, asIs),
        col("is_synced", &D::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &D::pendingAction, asIs),
        col("created_at", &D::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

StudentFeeDue StudentFeeDue::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<StudentFeeDue>& StudentFeeDue::rowTable() { return rowFields(); }

Json StudentFeeDue::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
