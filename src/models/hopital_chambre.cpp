/*
 * Converts a hospital room between the local row, the server's JSON and the struct, from a single
 * column declaration. It links to no record that the caller must resolve first, so fromJson()
 * needs only the payload.
 */
#include "models/hopital_chambre.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalChambre;

// The object is created once, on first use, and shared by reference afterwards; callers must not
// expect a copy of their own.
const RecordDeclaration<R>& declaration() {
    // numero is the only column marked as key, so changing a room's price or currency leaves its
    // key unchanged. The price may arrive from the server as a number or as numeric text.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero", &R::numero, withDefault("")).server().pushed().key(Key::Text).form(),
        column("prix_jour", &R::prixJour, numberToReal).server(numberOrNumericTextToReal).pushed().form(),
        column("devise", &R::devise, withDefault("CDF")).server().pushed().form(FieldKind::Choice),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

HopitalChambre HopitalChambre::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::RecordDeclaration<HopitalChambre>& HopitalChambre::declared() { return declaration(); }

const fields::FieldTable<HopitalChambre>& HopitalChambre::rowTable() { return declaration().row(); }

Json HopitalChambre::toMap() const { return declaration().row().write(*this); }

HopitalChambre HopitalChambre::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
