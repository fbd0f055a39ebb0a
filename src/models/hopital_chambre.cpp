#include "models/hopital_chambre.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalChambre;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero", &R::numero, withDefault("")),
        col("prix_jour", &R::prixJour, numberToReal),
        col("devise", &R::devise, withDefault("CDF")),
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
        readOnly("prix_jour", &R::prixJour, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

HopitalChambre HopitalChambre::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<HopitalChambre>& HopitalChambre::rowTable() { return rowFields(); }

Json HopitalChambre::toMap() const { return rowFields().write(*this); }

HopitalChambre HopitalChambre::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
