/*
 * Reads school years from local rows or server payloads and writes them back as rows, all from one
 * column list. Classes and fees link to these records by local id, so a year has to be stored
 * before they can refer to it.
 */
#include "models/school_year.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using Y = SchoolYear;

// is_active is true in a row when the stored value is 1, while the server's flag may arrive as a
// number or as text. The two dates pass through as text without being parsed, and libelle alone
// forms the key.
const RecordDeclaration<Y>& declaration() {
    static const RecordDeclaration<Y> declared{
        column("id", &Y::id, asIs).role(Role::LocalId),
        column("sync_id", &Y::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("libelle", &Y::libelle, withDefault("")).server().key(Key::Text).form(),
        column("date_debut", &Y::dateDebut, asIs).server().form(),
        column("date_fin", &Y::dateFin, asIs).server().form(),
        column("is_active", &Y::isActive, flagTrueWhen1).server(flagFromNumberOrText),
        column("company_id", &Y::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &Y::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &Y::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &Y::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolYear>& SchoolYear::declared() { return declaration(); }

// A row without created_at gets the current time, so reading the same row twice can give two
// different values.
SchoolYear SchoolYear::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolYear>& SchoolYear::rowTable() { return declaration().row(); }

SchoolYear SchoolYear::fromJson(const Json& json) { return declaration().server().read(json); }

Json SchoolYear::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
