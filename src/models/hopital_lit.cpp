#include "models/hopital_lit.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalLit;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("chambre_id", &R::chambreId, asIs),
        col("numero", &R::numero, withDefault("")),
        col("statut", &R::statut, withDefault("libre")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("numero", &R::numero, withDefault("")),
        readOnly("statut", &R::statut, withDefault("libre")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

HopitalLit HopitalLit::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<HopitalLit>& HopitalLit::rowTable() { return rowFields(); }

Json HopitalLit::toMap() const { return rowFields().write(*this); }

HopitalLit HopitalLit::fromJson(const Json& json, int64_t chambreId) {
    HopitalLit l = serverFields().read(json);
    l.chambreId = chambreId;
    return l;
}

} // namespace kesoru
