/*
 * Maps school sections between local rows, server payloads and C++ records with a single column
 * list. Sections refer to no other local record, so both reading methods work from their input
 * alone. Options point to a section by its local id, so a section needs its row before an option
 * can be tied to it.
 */
#include "models/school_section.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using S = SchoolSection;

// nom is the only key column; ordre is left out, so a section given another position keeps its
// identity. The server may send ordre as a number or as numeric text, for example "3".
const RecordDeclaration<S>& declaration() {
    static const RecordDeclaration<S> declared{
        column("id", &S::id, asIs).role(Role::LocalId),
        column("sync_id", &S::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &S::nom, withDefault("")).server().key(Key::Text).form(),
        column("ordre", &S::ordre, withDefault<int64_t>(0)).server(intOrNumericText),
        column("company_id", &S::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &S::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &S::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &S::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolSection>& SchoolSection::declared() { return declaration(); }

SchoolSection SchoolSection::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolSection>& SchoolSection::rowTable() { return declaration().row(); }

// The record comes back with is_synced at 1, since it mirrors what the server holds.
SchoolSection SchoolSection::fromJson(const Json& json) { return declaration().server().read(json); }

Json SchoolSection::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
