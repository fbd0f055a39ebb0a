#include "models/table_coiffeur.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using T = TableCoiffeur;

const FieldTable<T>& rowFields() {
    static const FieldTable<T> table{
        col("id", &T::id, asIs),
        col("sync_id", &T::syncId, asIs),
        col("numero", &T::numero, withDefault("")),
        col("nom", &T::nom, asIs),
        col("succursale_id", &T::succursaleId, asIs),
        col("company_id", &T::companyId, asIs),
        col("is_synced", &T::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &T::pendingAction, asIs),
        col("created_at", &T::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<T>& serverFields() {
    static const FieldTable<T> table{
        readOnly("id", &T::syncId, textForm),
        readOnly("numero", &T::numero, withDefault("")),
        readOnly("nom", &T::nom, asIs),
        readOnly("succursale_id", &T::succursaleId, toInt),
        readOnly("company_id", &T::companyId, toInt),
        readOnly("is_synced", &T::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &T::createdAt, notReadNow),
    };
    return table;
}
} // namespace

TableCoiffeur TableCoiffeur::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TableCoiffeur>& TableCoiffeur::rowTable() { return rowFields(); }

TableCoiffeur TableCoiffeur::fromJson(const Json& json) { return serverFields().read(json); }

Json TableCoiffeur::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
