/*
 * Turns local rows and server payloads into parent records, and records back into rows, from one
 * column list. A parent refers to no other local record, so fromJson can return what the server
 * side read without any completion by the caller.
 */
#include "models/school_parent.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using P = SchoolParent;

// nom_complet and telephone together form the key, so two parents with the same name and different
// telephones stay distinct. telephone2 is not part of it. The optional contact columns are taken
// as they are and can be none, whereas a missing name becomes empty text.
const RecordDeclaration<P>& declaration() {
    static const RecordDeclaration<P> declared{
        column("id", &P::id, asIs).role(Role::LocalId),
        column("sync_id", &P::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom_complet", &P::nomComplet, withDefault("")).server().key(Key::Text).form(),
        column("telephone", &P::telephone, asIs).server().key(Key::Text).form(),
        column("telephone2", &P::telephone2, asIs).server().form(),
        column("adresse", &P::adresse, asIs).server().form(),
        column("profession", &P::profession, asIs).server().form(),
        column("company_id", &P::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &P::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &P::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &P::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolParent>& SchoolParent::declared() { return declaration(); }

SchoolParent SchoolParent::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolParent>& SchoolParent::rowTable() { return declaration().row(); }

// No pending_action is taken from the payload, and created_at is the moment of reading, not a time
// sent by the server.
SchoolParent SchoolParent::fromJson(const Json& json) { return declaration().server().read(json); }

Json SchoolParent::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
