#include "models/location_salle.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<LocationSalle>& rowFields() {
    static const FieldTable<LocationSalle> table{
        col("id", &LocationSalle::id, asIs),
        col("sync_id", &LocationSalle::syncId, asIs),
        col("nom", &LocationSalle::nom, withDefault("")),
        col("categorie_id", &LocationSalle::categorieId, asIs),
        col("categorie_nom", &LocationSalle::categorieNom, asIs),
        col("capacite", &LocationSalle::capacite, asIs),
        col("prix_jour", &LocationSalle::prixJour, toDouble),
        col("prix_6h", &LocationSalle::prix6h, noneWhenMissing(toDouble)),
        col("prix_soiree", &LocationSalle::prixSoiree, noneWhenMissing(toDouble)),
        col("caution", &LocationSalle::caution, toDouble),
        col("devise", &LocationSalle::devise, withDefault("CDF")),
        col("etat", &LocationSalle::etat, withDefault("disponible")),
        col("code_barre", &LocationSalle::codeBarre, asIs),
        col("description", &LocationSalle::description, asIs),
        col("equipements_inclus", &LocationSalle::equipementsInclus, asIs),
        col("succursale_id", &LocationSalle::succursaleId, asIs),
        col("company_id", &LocationSalle::companyId, asIs),
        col("created_by", &LocationSalle::createdBy, asIs),
        col("is_synced", &LocationSalle::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &LocationSalle::pendingAction, asIs),
        col("created_at", &LocationSalle::createdAt, nowWhenAbsent),
    };
    return table;
}

// The payload's own categorie_id is a server id: the caller passes the local one.
const FieldTable<LocationSalle>& serverFields() {
    static const FieldTable<LocationSalle> table{
        readOnly("id", &LocationSalle::syncId, textForm),
        readOnly("nom", &LocationSalle::nom, withDefault("")),
        readOnly("categorie_nom", &LocationSalle::categorieNom, asIs),
        readOnly("capacite", &LocationSalle::capacite, noneWhenMissing(toInt)),
        readOnly("prix_jour", &LocationSalle::prixJour, toDouble),
        readOnly("prix_6h", &LocationSalle::prix6h, noneWhenMissing(toDouble)),
        readOnly("prix_soiree", &LocationSalle::prixSoiree, noneWhenMissing(toDouble)),
        readOnly("caution", &LocationSalle::caution, toDouble),
        readOnly("devise", &LocationSalle::devise, withDefault("CDF")),
        readOnly("etat", &LocationSalle::etat, withDefault("disponible")),
        readOnly("code_barre", &LocationSalle::codeBarre, asIs),
        readOnly("description", &LocationSalle::description, asIs),
        readOnly("equipements_inclus", &LocationSalle::equipementsInclus, asIs),
        readOnly("succursale_id", &LocationSalle::succursaleId, toInt),
        readOnly("company_id", &LocationSalle::companyId, toInt),
        readOnly("created_by", &LocationSalle::createdBy, noneWhenMissing(toInt)),
        readOnly("is_synced", &LocationSalle::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &LocationSalle::createdAt, notReadNow),
    };
    return table;
}
} // namespace

LocationSalle LocationSalle::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<LocationSalle>& LocationSalle::rowTable() { return rowFields(); }

LocationSalle LocationSalle::fromJson(const Json& json, std::optional<int64_t> categorieId) {
    LocationSalle s = serverFields().read(json);
    s.categorieId = categorieId;
    return s;
}

Json LocationSalle::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
