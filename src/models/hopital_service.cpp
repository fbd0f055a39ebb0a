#include "models/hopital_service.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalService;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("nom", &R::nom, withDefault("")),
        col("description", &R::description, asIs),
        col("prix", &R::prix, numberToReal),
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
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("description", &R::description, asIs),
        readOnly("prix", &R::prix, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

HopitalService HopitalService::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<HopitalService>& HopitalService::rowTable() { return rowFields(); }

Json HopitalService::toMap() const { return rowFields().write(*this); }

HopitalService HopitalService::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
