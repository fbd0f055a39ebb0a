#include "models/facture_ligne.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FactureLigne;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("facture_id", &R::factureId, asIs),
        col("type", &R::type, withDefault("autre")),
        col("libelle", &R::libelle, withDefault("")),
        col("montant", &R::montant, numberToReal),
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
        readOnly("type", &R::type, withDefault("autre")),
        readOnly("libelle", &R::libelle, withDefault("")),
        readOnly("montant", &R::montant, numberOrNumericTextToReal),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

FactureLigne FactureLigne::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<FactureLigne>& FactureLigne::rowTable() { return rowFields(); }

Json FactureLigne::toMap() const { return rowFields().write(*this); }

FactureLigne FactureLigne::fromJson(const Json& json, int64_t companyId, int64_t factureId) {
    FactureLigne l = serverFields().read(json);
    l.companyId = companyId;
    l.factureId = factureId;
    return l;
}

} // namespace kesoru
