/*
 * Converts halls for rent between the local row, the server's JSON record and the struct, all
 * driven by one shared column list. fromMap and toMap use the row side of that list and fromJson
 * its server side, so a column edited there changes reading and writing together. The local
 * category is the exception: the caller resolves it and hands it to fromJson.
 */
#include "models/location_salle.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<LocationSalle>& declaration() {
    // Built on the first call and kept until the program ends, so the reference from declared()
    // stays valid. sync_id is filled from the server's "id", which keeps that number apart from
    // the local id. The six-hour and evening rates use noneWhenMissing, so a hall without such a
    // rate is not mistaken for one let at 0.
    static const RecordDeclaration<LocationSalle> declared{
        column("id", &LocationSalle::id, asIs).role(Role::LocalId),
        column("sync_id", &LocationSalle::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &LocationSalle::nom, withDefault("")).server().key(Key::Text).form(),
        column("categorie_id", &LocationSalle::categorieId, asIs).form(FieldKind::Choice),
        column("categorie_nom", &LocationSalle::categorieNom, asIs).server(),
        column("capacite", &LocationSalle::capacite, asIs).server(noneWhenMissing(toInt)).form(),
        column("prix_jour", &LocationSalle::prixJour, toDouble).server().form(),
        column("prix_6h", &LocationSalle::prix6h, noneWhenMissing(toDouble)).server().form(),
        column("prix_soiree", &LocationSalle::prixSoiree, noneWhenMissing(toDouble)).server().form(),
        column("caution", &LocationSalle::caution, toDouble).server().form(),
        column("devise", &LocationSalle::devise, withDefault("CDF")).server().form(FieldKind::Choice),
        column("etat", &LocationSalle::etat, withDefault("disponible")).server().form(FieldKind::Choice),
        column("code_barre", &LocationSalle::codeBarre, asIs).server().form(),
        column("description", &LocationSalle::description, asIs).server().form(FieldKind::MultiLine),
        column("equipements_inclus", &LocationSalle::equipementsInclus, asIs).server().form(),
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

const fields::RecordDeclaration<LocationSalle>& LocationSalle::declared() { return declaration(); }

LocationSalle LocationSalle::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationSalle>& LocationSalle::rowTable() { return declaration().row(); }

LocationSalle LocationSalle::fromJson(const Json& json, std::optional<int64_t> categorieId) {
    LocationSalle s = declaration().server().read(json);
    // Set after the read because categorie_id has no server part in the list. Passing none leaves
    // the hall without a local category, even when categorie_nom was received.
    s.categorieId = categorieId;
    return s;
}

Json LocationSalle::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
