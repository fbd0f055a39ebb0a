#include "models/room.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Room;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("room_number", &R::roomNumber, asIs),
        col("category_id", &R::categoryId, asIs),
        col("status", &R::status, withDefault("available")),
        col("floor", &R::floor, asIs),
        col("currency_id", &R::currencyId, withDefault<int64_t>(1)),
        col("guarantee_amount", &R::guaranteeAmount, numberToReal),
        col("guarantee_type", &R::guaranteeType, withDefault("none")),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
        col("updated_at", &R::updatedAt, lenientDateTime),
        col("est_locative", &R::estLocative, flagTrueWhen1),
        col("loyer_base", &R::loyerBase, noneWhenMissing(numberToReal)),
        col("devise_loyer", &R::deviseLoyer, withDefault("USD")),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("room_number", &R::roomNumber, withDefault("")),
        readOnly("category_id", &R::categoryId, noneWhenMissing(toInt)),
        readOnly("status", &R::status, withDefault("available")),
        readOnly("floor", &R::floor, noneWhenMissing(toInt)),
        readOnly("currency_id", &R::currencyId, orWhenMissing(toInt, int64_t(1))),
        readOnly("guarantee_amount", &R::guaranteeAmount, toDouble),
        readOnly("guarantee_type", &R::guaranteeType, withDefault("none")),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
        readOnly("est_locative", &R::estLocative, toIntIsOne),
        readOnly("loyer_base", &R::loyerBase, noneWhenMissing(toDouble)),
        readOnly("devise_loyer", &R::deviseLoyer, withDefault("USD")),
        readOnly("prices", &R::prices, listOf<RoomPrice>(&RoomPrice::fromJson)),
    };
    return table;
}
} // namespace

Room Room::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Room>& Room::rowTable() { return rowFields(); }

Json Room::toMap() const { return rowFields().write(*this); }

Room Room::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
