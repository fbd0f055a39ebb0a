#include "models/service_coiffure.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using S = ServiceCoiffure;

const FieldTable<S>& rowFields() {
    static const FieldTable<S> table{
        col("id", &S::id, asIs),
        col("sync_id", &S::syncId, asIs),
        col("nom", &S::nom, withDefault("")),
        col("categorie", &S::categorie, asIs),
        col("prix", &S::prix, toDouble),
        col("devise", &S::devise, withDefault("CDF")),
        col("pourcentage_coiffeur", &S::pourcentageCoiffeur, toDouble),
        col("pourcentage_proprietaire", &S::pourcentageProprietaire, toDouble),
        col("status", &S::status, withDefault("actif")),
        col("succursale_id", &S::succursaleId, asIs),
        col("company_id", &S::companyId, asIs),
        col("created_by", &S::createdBy, asIs),
        col("is_synced", &S::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &S::pendingAction, asIs),
        col("created_at", &S::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<S>& serverFields() {
    static const FieldTable<S> table{
        readOnly("id", &S::syncId, textForm),
        readOnly("nom", &S::nom, withDefault("")),
        readOnly("categorie", &S::categorie, asIs),
        readOnly("prix", &S::prix, toDouble),
        readOnly("devise", &S::devise, withDefault("CDF")),
        readOnly("pourcentage_coiffeur", &S::pourcentageCoiffeur, toDouble),
        readOnly("pourcentage_proprietaire", &S::pourcentageProprietaire, toDouble),
        readOnly("status", &S::status, withDefault("actif")),
        readOnly("succursale_id", &S::succursaleId, toInt),
        readOnly("company_id", &S::companyId, toInt),
        readOnly("created_by", &S::createdBy, noneWhenMissing(toInt)),
        readOnly("is_synced", &S::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &S::createdAt, notReadNow),
    };
    return table;
}
} // namespace

ServiceCoiffure ServiceCoiffure::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<ServiceCoiffure>& ServiceCoiffure::rowTable() { return rowFields(); }

ServiceCoiffure ServiceCoiffure::fromJson(const Json& json) { return serverFields().read(json); }

Json ServiceCoiffure::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
