#include "models/location_materiel.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<LocationMateriel>& rowFields() {
    static const FieldTable<LocationMateriel> table{
        col("id", &LocationMateriel::id, asIs),
        col("sync_id", &LocationMateriel::syncId, asIs),
        col("nom", &LocationMateriel::nom, withDefault("")),
        col("categorie_id", &LocationMateriel::categorieId, asIs),
        col("categorie_nom", &LocationMateriel::categorieNom, asIs),
        col("quantite_totale", &LocationMateriel::quantiteTotale, toDouble),
        col("prix_jour", &LocationMateriel::prixJour, toDouble),
        col("caution", &LocationMateriel::caution, toDouble),
        col("devise", &LocationMateriel::devise, withDefault("CDF")),
        col("etat", &LocationMateriel::etat, withDefault("disponible")),
        col("code_barre", &LocationMateriel::codeBarre, asIs),
        col("description", &LocationMateriel::description, asIs),
        col("succursale_id", &LocationMateriel::succursaleId, asIs),
        col("company_id", &LocationMateriel::companyId, asIs),
        col("created_by", &LocationMateriel::createdBy, asIs),
        col("is_synced", &LocationMateriel::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &LocationMateriel::pendingAction, asIs),
        col("created_at", &LocationMateriel::createdAt, nowWhenAbsent),
    };
    return table;
}

// The payload's own categorie_id is a server id: the caller passes the local one.
const FieldTable<LocationMateriel>& serverFields() {
    static const FieldTable<LocationMateriel> table{
        readOnly("id", &LocationMateriel::syncId, textForm),
        readOnly("nom", &LocationMateriel::nom, withDefault("")),
        readOnly("categorie_nom", &LocationMateriel::categorieNom, asIs),
        readOnly("quantite_totale", &LocationMateriel::quantiteTotale, toDouble),
        readOnly("prix_jour", &LocationMateriel::prixJour, toDouble),
        readOnly("caution", &LocationMateriel::caution, toDouble),
        readOnly("devise", &LocationMateriel::devise, withDefault("CDF")),
        readOnly("etat", &LocationMateriel::etat, withDefault("disponible")),
        readOnly("code_barre", &LocationMateriel::codeBarre, asIs),
        readOnly("description", &LocationMateriel::description, asIs),
        readOnly("succursale_id", &LocationMateriel::succursaleId, toInt),
        readOnly("company_id", &LocationMateriel::companyId, toInt),
        readOnly("created_by", &LocationMateriel::createdBy, noneWhenMissing(toInt)),
        readOnly("is_synced", &LocationMateriel::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &LocationMateriel::createdAt, notReadNow),
    };
    return table;
}
} // namespace

LocationMateriel LocationMateriel::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationMateriel>& LocationMateriel::rowTable() { return rowFields(); }

LocationMateriel LocationMateriel::fromJson(const Json& json, std::optional<int64_t> categorieId) {
    LocationMateriel m = serverFields().read(json);
    m.categorieId = categorieId;
    return m;
}

Json LocationMateriel::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
