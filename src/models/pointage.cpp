#include "models/pointage.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Pointage>& rowFields() {
    static const FieldTable<Pointage> table{
        col("id", &Pointage::id, asIs),
        col("sync_id", &Pointage::syncId, asIs),
        col("user_id", &Pointage::userId, withDefault<int64_t>(0)),
        col("employe_id", &Pointage::employeId, asIs),
        col("company_id", &Pointage::companyId, asIs),
        col("succursale_id", &Pointage::succursaleId, asIs),
        col("type", &Pointage::type, asIs),
        col("methode", &Pointage::methode, withDefault("empreinte")),
        col("date_pointage", &Pointage::datePointage, isoDateTime),
        col("is_synced", &Pointage::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Pointage::pendingAction, asIs),
        col("created_at", &Pointage::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Pointage>& serverFields() {
    static const FieldTable<Pointage> table{
        readOnly("id", &Pointage::syncId, textForm),
        readOnly("user_id", &Pointage::userId, toInt),
        readOnly("employe_id", &Pointage::employeId, noneWhenMissing(toInt)),
        readOnly("company_id", &Pointage::companyId, toInt),
        readOnly("succursale_id", &Pointage::succursaleId, toInt),
        readOnly("type", &Pointage::type, withDefault("entree")),
        readOnly("methode", &Pointage::methode, withDefault("empreinte")),
        readOnly("date_pointage", &Pointage::datePointage, nowWhenAbsent),
        readOnly("is_synced", &Pointage::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Pointage::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Pointage Pointage::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Pointage>& Pointage::rowTable() { return rowFields(); }

Pointage Pointage::fromJson(const Json& json) { return serverFields().read(json); }

Json Pointage::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
