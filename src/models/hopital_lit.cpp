/*
 * Converts a hospital bed between the local row, the server's JSON and the struct, from a single
 * column declaration. A bed belongs to a room, whose local id fromJson() takes from its caller, so
 * the room has to be resolved before its beds.
 */
#include "models/hopital_lit.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalLit;

const RecordDeclaration<R>& declaration() {
    // The key combines numero with chambre_id, so bed "1" can exist in two rooms without their
    // keys being equal. statut is read from the server but is neither pushed nor offered in the
    // form.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("chambre_id", &R::chambreId, asIs).links("hopital_chambres").pushed().key(Key::Reference, 2).form(FieldKind::Choice),
        column("numero", &R::numero, withDefault("")).server().pushed().key(Key::Text, 1).form(),
        column("statut", &R::statut, withDefault("libre")).server(),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

HopitalLit HopitalLit::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::RecordDeclaration<HopitalLit>& HopitalLit::declared() { return declaration(); }

const fields::FieldTable<HopitalLit>& HopitalLit::rowTable() { return declaration().row(); }

Json HopitalLit::toMap() const { return declaration().row().write(*this); }

// Skipping the assignment would leave the bed without its room, since chambre_id is not read from
// the payload.
HopitalLit HopitalLit::fromJson(const Json& json, int64_t chambreId) {
    HopitalLit l = declaration().server().read(json);
    l.chambreId = chambreId;
    return l;
}

} // namespace kesoru
