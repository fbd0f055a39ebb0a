#include "models/room_category.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = RoomCategory;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("name", &R::name, asIs),
        col("description", &R::description, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("name", &R::name, withDefault("")),
        readOnly("description", &R::description, asIs),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

RoomCategory RoomCategory::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<RoomCategory>& RoomCategory::rowTable() { return rowFields(); }

Json RoomCategory::toMap() const { return rowFields().write(*this); }

RoomCategory RoomCategory::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
