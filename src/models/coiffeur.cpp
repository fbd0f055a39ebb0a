#include "models/coiffeur.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Coiffeur>& rowFields() {
    static const FieldTable<Coiffeur> table{
        col("id", &Coiffeur::id, asIs),
        col("sync_id", &Coiffeur::syncId, asIs),
        col("nom", &Coiffeur::nom, withDefault("")),
        col("telephone", &Coiffeur::telephone, asIs),
        col("pourcentage_defaut", &Coiffeur::pourcentageDefaut, toDouble),
        col("status", &Coiffeur::status, withDefault("actif")),
        col("succursale_id", &Coiffeur::succursaleId, asIs),
        col("company_id", &Coiffeur::companyId, asIs),
        col("created_by", &Coiffeur::createdBy, asIs),
        col("is_synced", &Coiffeur::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Coiffeur::pendingAction, asIs),
        col("created_at", &Coiffeur::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Coiffeur>& serverFields() {
    static const FieldTable<Coiffeur> table{
        readOnly("id", &Coiffeur::syncId, textForm),
        readOnly("nom", &Coiffeur::nom, withDefault("")),
        readOnly("telephone", &Coiffeur::telephone, asIs),
        readOnly("pourcentage_defaut", &Coiffeur::pourcentageDefaut, toDouble),
        readOnly("status", &Coiffeur::status, withDefault("actif")),
        readOnly("succursale_id", &Coiffeur::succursaleId, toInt),
        readOnly("company_id", &Coiffeur::companyId, toInt),
        readOnly("created_by", &Coiffeur::createdBy, noneWhenMissing(toInt)),
        readOnly("is_synced", &Coiffeur::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Coiffeur::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Coiffeur Coiffeur::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Coiffeur>& Coiffeur::rowTable() { return rowFields(); }

Coiffeur Coiffeur::fromJson(const Json& json) { return serverFields().read(json); }

Json Coiffeur::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
