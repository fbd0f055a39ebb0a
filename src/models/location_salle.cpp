#include "models/location_salle.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<LocationSalle>& declaration() {
    static const RecordDeclaration<LocationSalle> declared{
        column("id", &LocationSalle::id, asIs).role(Role::LocalId),
        column("sync_id", &LocationSalle::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &LocationSalle::nom, withDefault("")).server(),
        column("categorie_id", &LocationSalle::categorieId, asIs),
        column("categorie_nom", &LocationSalle::categorieNom, asIs).server(),
        column("capacite", &LocationSalle::capacite, asIs).server(noneWhenMissing(toInt)),
        column("prix_jour", &LocationSalle::prixJour, toDouble).server(),
        column("prix_6h", &LocationSalle::prix6h, noneWhenMissing(toDouble)).server(),
        column("prix_soiree", &LocationSalle::prixSoiree, noneWhenMissing(toDouble)).server(),
        column("caution", &LocationSalle::caution, toDouble).server(),
        column("devise", &LocationSalle::devise, withDefault("CDF")).server(),
        column("etat", &LocationSalle::etat, withDefault("disponible")).server(),
        column("code_barre", &LocationSalle::codeBarre, asIs).server(),
        column("description", &LocationSalle::description, asIs).server(),
        column("equipements_inclus", &LocationSalle::equipementsInclus, asIs).server(),
        column("succursale_id", &LocationSalle::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &LocationSalle::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &LocationSalle::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("is_synced", &LocationSalle::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &LocationSalle::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &LocationSalle::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

LocationSalle LocationSalle::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationSalle>& LocationSalle::rowTable() { return declaration().row(); }

LocationSalle LocationSalle::fromJson(const Json& json, std::optional<int64_t> categorieId) {
    LocationSalle s = declaration().server().read(json);
    s.categorieId = categorieId;
    return s;
}

Json LocationSalle::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
