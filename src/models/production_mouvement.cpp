#include "models/production_mouvement.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<ProductionMouvement>& rowFields() {
    using P = ProductionMouvement;
    static const FieldTable<P> table{
        col("id", &P::id, asIs),
        col("sync_id", &P::syncId, asIs),
        col("numero_production", &P::numeroProduction, asIs),
        col("recette_id", &P::recetteId, asIs),
        col("recette_nom", &P::recetteNom, asIs),
        col("unite_produit", &P::uniteProduit, asIs),
        col("quantite_reference_saisie", &P::quantiteReferenceSaisie, toDouble),
        col("multiplicateur", &P::multiplicateur, toDouble),
        col("quantite_produite_reelle", &P::quantiteProduiteReelle, toDouble),
        col("cout_total_matieres", &P::coutTotalMatieres, toDouble),
        col("notes", &P::notes, asIs),
        col("created_by", &P::createdBy, asIs),
        col("company_id", &P::companyId, asIs),
        col("succursale_id", &P::succursaleId, asIs),
        col("is_synced", &P::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &P::pendingAction, asIs),
        col("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<ProductionMouvement>& serverFields() {
    using P = ProductionMouvement;
    static const FieldTable<P> table{
        readOnly("id", &P::syncId, textForm),
        readOnly("numero_production", &P::numeroProduction, withDefault("")),
        readOnly("recette_id", &P::recetteId, noneWhenMissing(toInt)),
        readOnly("recette_nom", &P::recetteNom, asIs),
        readOnly("unite_produit", &P::uniteProduit, asIs),
        readOnly("quantite_reference_saisie", &P::quantiteReferenceSaisie, toDouble),
        readOnly("multiplicateur", &P::multiplicateur, toDouble),
        readOnly("quantite_produite_reelle", &P::quantiteProduiteReelle, toDouble),
        readOnly("cout_total_matieres", &P::coutTotalMatieres, toDouble),
        readOnly("notes", &P::notes, asIs),
        readOnly("created_by", &P::createdBy, noneWhenMissing(toInt)),
        readOnly("company_id", &P::companyId, toInt),
        readOnly("succursale_id", &P::succursaleId, noneWhenMissing(toInt)),
        readOnly("is_synced", &P::isSynced, notRead<int64_t>(1)),
        // A run keeps the server's time: it is when the batch was made, not when it was fetched.
        readOnly("created_at", &P::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

ProductionMouvement ProductionMouvement::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<ProductionMouvement>& ProductionMouvement::rowTable() { return rowFields(); }

ProductionMouvement ProductionMouvement::fromJson(const Json& json) { return serverFields().read(json); }

Json ProductionMouvement::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
