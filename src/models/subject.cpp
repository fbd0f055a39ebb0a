/*
 * Maps a school subject to and from its local row and reads it from a server record. Unlike a
 * record that points at other local records, a subject is complete once the payload is read, so
 * fromJson needs nothing from its caller.
 */
#include "models/subject.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<Subject>& declaration() {
    // nom and code together make the key, and both are also form fields. A missing nom reads as an
    // empty string, while a missing code stays empty. pending_action has no server reader: it is
    // local state, so a subject read by fromJson has none.
    static const RecordDeclaration<Subject> declared{
        column("id", &Subject::id, asIs).role(Role::LocalId),
        column("sync_id", &Subject::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &Subject::nom, withDefault("")).server().key(Key::Text).form(),
        column("code", &Subject::code, asIs).server().key(Key::Text).form(),
        column("company_id", &Subject::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &Subject::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &Subject::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &Subject::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Subject>& Subject::declared() { return declaration(); }

Subject Subject::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Subject>& Subject::rowTable() { return declaration().row(); }

Subject Subject::fromJson(const Json& json) { return declaration().server().read(json); }

Json Subject::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
