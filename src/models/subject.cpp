#include "models/subject.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Subject>& rowFields() {
    static const FieldTable<Subject> table{
        col("id", &Subject::id, asIs),
        col("sync_id", &Subject::syncId, asIs),
        col("nom", &Subject::nom, withDefault("")),
        col("code", &Subject::code, asIs),
        col("company_id", &Subject::companyId, asIs),
        col("is_synced", &Subject::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Subject::pendingAction, asIs),
        col("created_at", &Subject::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Subject>& serverFields() {
    static const FieldTable<Subject> table{
        readOnly("id", &Subject::syncId, textForm),
        readOnly("nom", &Subject::nom, withDefault("")),
        readOnly("code", &Subject::code, asIs),
        readOnly("company_id", &Subject::companyId, intOrNumericText),
        readOnly("is_synced", &Subject::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Subject::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Subject Subject::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Subject>& Subject::rowTable() { return rowFields(); }

Subject Subject::fromJson(const Json& json) { return serverFields().read(json); }

Json Subject::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
