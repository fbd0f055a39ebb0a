#include "models/school_option.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using O = SchoolOption;

const FieldTable<O>& rowFields() {
    static const FieldTable<O> table{
        col("id", &O::id, asIs),
        col("sync_id", &O::syncId, asIs),
        col("section_id", &O::sectionId, asIs),
        col("nom", &O::nom, withDefault("")),
        col("ordre", &O::ordre, withDefault<int64_t>(0)),
        col("company_id", &O::companyId, asIs),
        col("is_synced", &O::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &O::pendingAction, asIs),
        col("created_at", &O::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<O>& serverFields() {
    static const FieldTable<O> table{
        readOnly("id", &O::syncId, textForm),
        readOnly("nom", &O::nom, withDefault("")),
        readOnly("ordre", &O::ordre, intOrNumericText),
        readOnly("company_id", &O::companyId, intOrNumericText),
        readOnly("is_synced", &O::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &O::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolOption SchoolOption::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolOption>& SchoolOption::rowTable() { return rowFields(); }

SchoolOption SchoolOption::fromJson(const Json& json, std::optional<int64_t> sectionId) {
    SchoolOption o = serverFields().read(json);
    o.sectionId = sectionId;
    return o;
}

Json SchoolOption::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
