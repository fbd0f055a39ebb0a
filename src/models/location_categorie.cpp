#include "models/location_categorie.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<LocationCategorie>& rowFields() {
    static const FieldTable<LocationCategorie> table{
        col("id", &LocationCategorie::id, asIs),
        col("sync_id", &LocationCategorie::syncId, asIs),
        col("nom", &LocationCategorie::nom, withDefault("")),
        col("nb_items", &LocationCategorie::nbItems, withDefault<int64_t>(0)),
        col("company_id", &LocationCategorie::companyId, asIs),
        col("is_synced", &LocationCategorie::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &LocationCategorie::pendingAction, asIs),
        col("created_at", &LocationCategorie::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<LocationCategorie>& serverFields() {
    static const FieldTable<LocationCategorie> table{
        readOnly("id", &LocationCategorie::syncId, textForm),
        readOnly("nom", &LocationCategorie::nom, withDefault("")),
        readOnly("nb_items", &LocationCategorie::nbItems, intOrNumericText),
        readOnly("company_id", &LocationCategorie::companyId, intOrNumericText),
        readOnly("is_synced", &LocationCategorie::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &LocationCategorie::createdAt, notReadNow),
    };
    return table;
}
} // namespace

LocationCategorie LocationCategorie::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationCategorie>& LocationCategorie::rowTable() { return rowFields(); }

LocationCategorie LocationCategorie::fromJson(const Json& json) { return serverFields().read(json); }

Json LocationCategorie::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
