#include "models/school_section.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using S = SchoolSection;

const FieldTable<S>& rowFields() {
    static const FieldTable<S> table{
        col("id", &S::id, asIs),
        col("sync_id", &S::syncId, asIs),
        col("nom", &S::nom, withDefault("")),
        col("ordre", &S::ordre, withDefault<int64_t>(0)),
        col("company_id", &S::companyId, asIs),
        col("is_synced", &S::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &S::pendingAction, asIs),
        col("created_at", &S::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<S>& serverFields() {
    static const FieldTable<S> table{
        readOnly("id", &S::syncId, textForm),
        readOnly("nom", &S::nom, withDefault("")),
        readOnly("ordre", &S::ordre, intOrNumericText),
        readOnly("company_id", &S::companyId, intOrNumericText),
        readOnly("is_synced", &S::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &S::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolSection SchoolSection::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolSection>& SchoolSection::rowTable() { return rowFields(); }

SchoolSection SchoolSection::fromJson(const Json& json) { return serverFields().read(json); }

Json SchoolSection::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
