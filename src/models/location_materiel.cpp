/*
 * Converts rentable equipment between stored rows, server payloads and records from a single
 * column list. Reading a row needs nothing else, but reading a payload also needs the local
 * category, which the caller looks up beforehand and passes to fromJson.
 */
#include "models/location_materiel.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<LocationMateriel>& declaration() {
    // categorie_id has a form clause but no server clause, whereas categorie_nom is the reverse:
    // the server supplies the name and the user chooses the id. created_by goes through
    // noneWhenMissing into an optional, which keeps an absent creator distinct from id 0. The
    // defaults "CDF" and "disponible" also stand in the header and must agree with it.
    static const RecordDeclaration<LocationMateriel> declared{
        column("id", &LocationMateriel::id, asIs).role(Role::LocalId),
        column("sync_id", &LocationMateriel::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &LocationMateriel::nom, withDefault("")).server().key(Key::Text).form(),
        column("categorie_id", &LocationMateriel::categorieId, asIs).form(FieldKind::Choice),
        column("categorie_nom", &LocationMateriel::categorieNom, asIs).server(),
        column("quantite_totale", &LocationMateriel::quantiteTotale, toDouble).server().form(),
        column("prix_jour", &LocationMateriel::prixJour, toDouble).server().form(),
        column("caution", &LocationMateriel::caution, toDouble).server().form(),
        column("devise", &LocationMateriel::devise, withDefault("CDF")).server().form(FieldKind::Choice),
        column("etat", &LocationMateriel::etat, withDefault("disponible")).server().form(FieldKind::Choice),
        column("code_barre", &LocationMateriel::codeBarre, asIs).server().form(),
        column("description", &LocationMateriel::description, asIs).server().form(FieldKind::MultiLine),
        column("succursale_id", &LocationMateriel::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &LocationMateriel::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &LocationMateriel::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("is_synced", &LocationMateriel::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &LocationMateriel::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &LocationMateriel::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<LocationMateriel>& LocationMateriel::declared() { return declaration(); }

LocationMateriel LocationMateriel::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationMateriel>& LocationMateriel::rowTable() { return declaration().row(); }

LocationMateriel LocationMateriel::fromJson(const Json& json, std::optional<int64_t> categorieId) {
    LocationMateriel m = declaration().server().read(json);
    // Assigned even when empty, so a server category with no local match yields a record without
    // categorieId. Such a record can still carry a categorieNom from the payload; do not infer one
    // from the other.
    m.categorieId = categorieId;
    return m;
}

Json LocationMateriel::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
