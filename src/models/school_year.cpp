#include "models/school_year.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using Y = SchoolYear;

const FieldTable<Y>& rowFields() {
    static const FieldTable<Y> table{
        col("id", &Y::id, asIs),
        col("sync_id", &Y::syncId, asIs),
        col("libelle", &Y::libelle, withDefault("")),
        col("date_debut", &Y::dateDebut, asIs),
        col("date_fin", &Y::dateFin, asIs),
        col("is_active", &Y::isActive, flagTrueWhen1),
        col("company_id", &Y::companyId, asIs),
        col("is_synced", &Y::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Y::pendingAction, asIs),
        col("created_at", &Y::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Y>& serverFields() {
    static const FieldTable<Y> table{
        readOnly("id", &Y::syncId, textForm),
        readOnly("libelle", &Y::libelle, withDefault("")),
        readOnly("date_debut", &Y::dateDebut, asIs),
        readOnly("date_fin", &Y::dateFin, asIs),
        readOnly("is_active", &Y::isActive, flagFromNumberOrText),
        readOnly("company_id", &Y::companyId, intOrNumericText),
        readOnly("is_synced", &Y::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Y::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolYear SchoolYear::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolYear>& SchoolYear::rowTable() { return rowFields(); }

SchoolYear SchoolYear::fromJson(const Json& json) { return serverFields().read(json); }

Json SchoolYear::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
