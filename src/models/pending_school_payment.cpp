#include "models/pending_school_payment.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using P = PendingSchoolPayment;

const FieldTable<P>& rowFields() {
    static const FieldTable<P> table{
        col("id", &P::id, asIs),
        col("local_batch_id", &P::localBatchId, withDefault("")),
        col("student_id", &P::studentId, asIs),
        col("school_fee_id", &P::schoolFeeId, asIs),
        col("fee_nom_cache", &P::feeNomCache, asIs),
        col("montant", &P::montant, numberToReal),
        col("devise", &P::devise, withDefault("CDF")),
        col("mode_paiement", &P::modePaiement, withDefault("cash")),
        col("succursale_id", &P::succursaleId, asIs),
        col("company_id", &P::companyId, asIs),
        col("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

PendingSchoolPayment PendingSchoolPayment::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<PendingSchoolPayment>& PendingSchoolPayment::rowTable() { return rowFields(); }

Json PendingSchoolPayment::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
