/*
 * Maps a rental category between its local row, the server's payload and a record through one
 * shared column list. fromMap and toMap go through the same row table, so a renamed column changes
 * for both at once, while fromJson uses the list's server side.
 */
#include "models/location_categorie.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<LocationCategorie>& declaration() {
    // No entry carries pushed(), not even nom, which is the key and the one form field. nb_items
    // is taken from the server and has no form() clause, in keeping with a count made there. Scope
    // is the company alone; there is no branch column.
    static const RecordDeclaration<LocationCategorie> declared{
        column("id", &LocationCategorie::id, asIs).role(Role::LocalId),
        column("sync_id", &LocationCategorie::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &LocationCategorie::nom, withDefault("")).server().key(Key::Text).form(),
        column("nb_items", &LocationCategorie::nbItems, withDefault<int64_t>(0)).server(intOrNumericText),
        column("company_id", &LocationCategorie::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &LocationCategorie::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &LocationCategorie::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &LocationCategorie::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<LocationCategorie>& LocationCategorie::declared() { return declaration(); }

// Reads a stored row, where a missing sync flag defaults to 0; fromJson gives the flag 1 instead,
// so the two readers are not interchangeable.
LocationCategorie LocationCategorie::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<LocationCategorie>& LocationCategorie::rowTable() { return declaration().row(); }

LocationCategorie LocationCategorie::fromJson(const Json& json) { return declaration().server().read(json); }

Json LocationCategorie::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
