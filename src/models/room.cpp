/*
 * Converts hotel rooms between the local row, the server's record and the struct, using one shared
 * column list. The row and server tables differ on purpose: the server's id is read into sync_id,
 * and nested prices come in with the server's record through RoomPrice but are neither read from
 * nor written to the room's row.
 */
#include "models/room.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Room;

// Several columns carry two readers, the first for the row and the one in server() for the
// payload. A missing currency becomes 1 on both sides, while a missing category, floor or base
// rent stays none, so it can't be mistaken for a real 0. A fetched room is marked synced with 1
// and takes the current time as created_at, neither being read from the payload. Prices use
// serverField, so saving a room with toMap leaves them out and they have to be stored apart.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("room_number", &R::roomNumber, asIs).server(withDefault("")).pushed().key(Key::Text),
        column("category_id", &R::categoryId, asIs).server(noneWhenMissing(toInt)).pushed(),
        column("status", &R::status, withDefault("available")).server(),
        column("floor", &R::floor, asIs).server(noneWhenMissing(toInt)).pushed(),
        column("currency_id", &R::currencyId, withDefault<int64_t>(1)).server(orWhenMissing(toInt, int64_t(1))).pushed(),
        column("guarantee_amount", &R::guaranteeAmount, numberToReal).server(toDouble).pushed(),
        column("guarantee_type", &R::guaranteeType, withDefault("none")).server().pushed(),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        column("updated_at", &R::updatedAt, lenientDateTime),
        column("est_locative", &R::estLocative, flagTrueWhen1).server(toIntIsOne),
        column("loyer_base", &R::loyerBase, noneWhenMissing(numberToReal)).server(noneWhenMissing(toDouble)),
        column("devise_loyer", &R::deviseLoyer, withDefault("USD")).server(),
        serverField(readOnly("prices", &R::prices, listOf<RoomPrice>(&RoomPrice::fromJson))),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Room>& Room::declared() { return declaration(); }

Room Room::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Room>& Room::rowTable() { return declaration().row(); }

Json Room::toMap() const { return declaration().row().write(*this); }

Room Room::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
