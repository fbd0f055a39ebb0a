/*
 * Maps a salon work station to and from its local row and reads it from a server record. Branch
 * and company both come from the payload, so fromJson takes no further arguments.
 */
#include "models/table_coiffeur.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using T = TableCoiffeur;

const RecordDeclaration<T>& declaration() {
    // numero alone makes the key, so changing nom leaves the key as it was. The server's "id" goes
    // to syncId and leaves the local id empty. Branch and company are taken as they are from a row
    // but pass through toInt from the server, which may write them in another form.
    static const RecordDeclaration<T> declared{
        column("id", &T::id, asIs).role(Role::LocalId),
        column("sync_id", &T::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero", &T::numero, withDefault("")).server().key(Key::Text).form(),
        column("nom", &T::nom, asIs).server().form(),
        column("succursale_id", &T::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &T::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &T::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &T::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &T::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TableCoiffeur>& TableCoiffeur::declared() { return declaration(); }

TableCoiffeur TableCoiffeur::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TableCoiffeur>& TableCoiffeur::rowTable() { return declaration().row(); }

TableCoiffeur TableCoiffeur::fromJson(const Json& json) { return declaration().server().read(json); }

Json TableCoiffeur::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
