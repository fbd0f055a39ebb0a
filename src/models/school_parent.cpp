#include "models/school_parent.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using P = SchoolParent;

const FieldTable<P>& rowFields() {
    static const FieldTable<P> table{
        col("id", &P::id, asIs),
        col("sync_id", &P::syncId, asIs),
        col("nom_complet", &P::nomComplet, withDefault("")),
        col("telephone", &P::telephone, asIs),
        col("telephone2", &P::telephone2, asIs),
        col("adresse", &P::adresse, asIs),
        col("profession", &P::profession, asIs),
        col("company_id", &P::companyId, asIs),
        col("is_synced", &P::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &P::pendingAction, asIs),
        col("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<P>& serverFields() {
    static const FieldTable<P> table{
        readOnly("id", &P::syncId, textForm),
        readOnly("nom_complet", &P::nomComplet, withDefault("")),
        readOnly("telephone", &P::telephone, asIs),
        readOnly("telephone2", &P::telephone2, asIs),
        readOnly("adresse", &P::adresse, asIs),
        readOnly("profession", &P::profession, asIs),
        readOnly("company_id", &P::companyId, intOrNumericText),
        readOnly("is_synced", &P::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &P::createdAt, notReadNow),
    };
    return table;
}
} // namespace

SchoolParent SchoolParent::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolParent>& SchoolParent::rowTable() { return rowFields(); }

SchoolParent SchoolParent::fromJson(const Json& json) { return serverFields().read(json); }

Json SchoolParent::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
