#include "models/school_fee.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using F = SchoolFee;

const FieldTable<F>& rowFields() {
    static const FieldTable<F> table{
        col("id", &F::id, asIs),
        col("sync_id", &F::syncId, asIs),
        col("nom", &F::nom, withDefault("")),
        col("type", &F::type, withDefault("autre")),
        col("devise", &F::devise, withDefault("CDF")),
        col("montant", &F::montant, numberToReal),
        col("school_year_id", &F::schoolYearId, asIs),
        col("company_id", &F::companyId, asIs),
        col("is_synced", &F::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &F::pendingAction, asIs),
        col("created_at", &F::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<F>& serverFields() {
    static const FieldTable<F> table{
        readOnly("id", &F::syncId, textForm),
        readOnly("nom", &F::nom, withDefault("")),
        readOnly("type", &F::type, withDefault("autre")),
        readOnly("devise", &F::devise, withDefault("CDF")),
        readOnly("montant", &F::montant, numberOrNumericTextToReal),
        readOnly("company_id", &F::companyId, intOrNumericText),
        readOnly("is_synced", &F::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &F::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolFee SchoolFee::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolFee>& SchoolFee::rowTable() { return rowFields(); }

SchoolFee SchoolFee::fromJson(const Json& json, std::optional<int64_t> schoolYearId) {
    SchoolFee f = serverFields().read(json);
    f.schoolYearId = schoolYearId;
    return f;
}

Json SchoolFee::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
