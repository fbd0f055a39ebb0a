/*
 * Binds the columns of a hospital service to its members in one list and derives the conversions
 * from it. The row side backs fromMap, rowTable and toMap, so a record is written under the same
 * column names it is read by. The server side backs fromJson alone.
 */
#include "models/hopital_service.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalService;

const RecordDeclaration<R>& declaration() {
    // Built on the first call and shared afterwards; C++ makes this initialisation thread-safe,
    // and the reference handed out stays valid until program exit. The "CDF" default repeats the
    // member initialiser in the header, so change both together.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text).form(),
        column("description", &R::description, asIs).server().pushed().form(FieldKind::MultiLine),
        column("prix", &R::prix, numberToReal).server(numberOrNumericTextToReal).pushed().form(),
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

HopitalService HopitalService::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::RecordDeclaration<HopitalService>& HopitalService::declared() { return declaration(); }

const fields::FieldTable<HopitalService>& HopitalService::rowTable() { return declaration().row(); }

Json HopitalService::toMap() const { return declaration().row().write(*this); }

// The payload's "id" is bound to sync_id, while the local id column has no server clause, so the
// two identifiers stay apart.
HopitalService HopitalService::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
