#include "models/school_class.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using C = SchoolClass;

const FieldTable<C>& rowFields() {
    static const FieldTable<C> table{
        col("id", &C::id, asIs),
        col("sync_id", &C::syncId, asIs),
        col("nom", &C::nom, withDefault("")),
        col("school_year_id", &C::schoolYearId, asIs),
        col("section_id", &C::sectionId, asIs),
        col("option_id", &C::optionId, asIs),
        col("capacite", &C::capacite, asIs),
        col("succursale_id", &C::succursaleId, asIs),
        col("company_id", &C::companyId, asIs),
        col("is_synced", &C::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &C::pendingAction, asIs),
        col("created_at", &C::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<C>& serverFields() {
    static const FieldTable<C> table{
        readOnly("id", &C::syncId, textForm),
        readOnly("nom", &C::nom, withDefault("")),
        readOnly("capacite", &C::capacite, intOrNumericTextElseNone),
        readOnly("company_id", &C::companyId, intOrNumericText),
        readOnly("is_synced", &C::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &C::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolClass SchoolClass::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolClass>& SchoolClass::rowTable() { return rowFields(); }

SchoolClass SchoolClass::fromJson(const Json& json, std::optional<int64_t> schoolYearId,
                                  std::optional<int64_t> sectionId, std::optional<int64_t> optionId,
                                  int64_t succursaleId) {
    SchoolClass c = serverFields().read(json);
    c.schoolYearId = schoolYearId;
    c.sectionId = sectionId;
    c.optionId = optionId;
    c.succursaleId = succursaleId;
    return c;
}

Json SchoolClass::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
