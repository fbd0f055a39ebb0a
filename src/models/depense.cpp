#include "models/depense.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Depense>& rowFields() {
    static const FieldTable<Depense> table{
        col("id", &Depense::id, asIs),
        col("sync_id", &Depense::syncId, asIs),
        col("numero_bon", &Depense::numeroBon, asIs),
        col("motif", &Depense::motif, asIs),
        col("categorie", &Depense::categorie, asIs),
        col("montant", &Depense::montant, numberToReal),
        col("devise", &Depense::devise, withDefault("FC")),
        col("compte_tresorerie", &Depense::compteTresorerie, withDefault("cash")),
        col("nature_sortie", &Depense::natureSortie, withDefault("charge")),
        col("date_depense", &Depense::dateDepense, isoDateTime),
        col("beneficiaire", &Depense::beneficiaire, asIs),
        col("reference", &Depense::reference, asIs),
        col("description", &Depense::description, asIs),
        col("created_by", &Depense::createdBy, asIs),
        col("company_id", &Depense::companyId, asIs),
        col("is_synced", &Depense::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Depense::pendingAction, asIs),
        col("created_at", &Depense::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Depense>& serverFields() {
    static const FieldTable<Depense> table{
        readOnly("id", &Depense::syncId, textForm),
        readOnly("numero_bon", &Depense::numeroBon, withDefault("")),
        readOnly("motif", &Depense::motif, withDefault("")),
        readOnly("categorie", &Depense::categorie, withDefault("autre")),
        readOnly("montant", &Depense::montant, toDouble),
        readOnly("devise", &Depense::devise, withDefault("FC")),
        readOnly("compte_tresorerie", &Depense::compteTresorerie, withDefault("cash")),
        readOnly("nature_sortie", &Depense::natureSortie, withDefault("charge")),
        readOnly("date_depense", &Depense::dateDepense, nowWhenAbsent),
        readOnly("beneficiaire", &Depense::beneficiaire, asIs),
        readOnly("reference", &Depense::reference, asIs),
        readOnly("description", &Depense::description, asIs),
        readOnly("created_by", &Depense::createdBy, toInt),
        readOnly("company_id", &Depense::companyId, toInt),
        readOnly("is_synced", &Depense::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Depense::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Depense Depense::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Depense>& Depense::rowTable() { return rowFields(); }

Depense Depense::fromJson(const Json& json) { return serverFields().read(json); }

Json Depense::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
