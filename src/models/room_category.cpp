/*
 * Converts room categories between the local row, the server's record and the struct through one
 * column list. Every conversion takes its table from that list, which also marks the name and
 * description as the pushed columns and the name as the key.
 */
#include "models/room_category.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = RoomCategory;

// The server's id is kept as text in sync_id, apart from the local id. A fetched category gets
// is_synced 1 and the current time as created_at without reading either from the payload;
// pending_action has no server reader, so it comes from the row.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("name", &R::name, asIs).server(withDefault("")).pushed().key(Key::Text),
        column("description", &R::description, asIs).server().pushed(),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RoomCategory>& RoomCategory::declared() { return declaration(); }

RoomCategory RoomCategory::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RoomCategory>& RoomCategory::rowTable() { return declaration().row(); }

Json RoomCategory::toMap() const { return declaration().row().write(*this); }

RoomCategory RoomCategory::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
