/*
 * Converts school options to and from local rows, and builds them from the server's payload, using
 * one column list for both. An option belongs to a section known here by its local id, so the
 * caller resolves that section first and fromJson adds it to what the payload gave.
 */
#include "models/school_option.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using O = SchoolOption;

// nom carries 1 and section_id carries 2 in the key although section_id is declared first, so
// moving a column does not change these numbers. ordre falls back to 0 in a row without a value.
const RecordDeclaration<O>& declaration() {
    static const RecordDeclaration<O> declared{
        column("id", &O::id, asIs).role(Role::LocalId),
        column("sync_id", &O::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("section_id", &O::sectionId, asIs).links("school_sections").key(Key::Reference, 2).form(FieldKind::Choice),
        column("nom", &O::nom, withDefault("")).server().key(Key::Text, 1).form(),
        column("ordre", &O::ordre, withDefault<int64_t>(0)).server(intOrNumericText),
        column("company_id", &O::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &O::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &O::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &O::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolOption>& SchoolOption::declared() { return declaration(); }

SchoolOption SchoolOption::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolOption>& SchoolOption::rowTable() { return declaration().row(); }

SchoolOption SchoolOption::fromJson(const Json& json, std::optional<int64_t> sectionId) {
    SchoolOption o = declaration().server().read(json);
    // section_id has no server source in the declaration, so this argument alone decides the
    // section, and none leaves the option without one.
    o.sectionId = sectionId;
    return o;
}

Json SchoolOption::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
