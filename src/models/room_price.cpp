#include "models/room_price.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = RoomPrice;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("room_id", &R::roomId, asIs),
        readOnly("price_type", &R::priceType, withDefault("night")),
        readOnly("price", &R::price, numberToReal),
        readOnly("currency_id", &R::currencyId, withDefault<int64_t>(1)),
    };
    return table;
}

// The engine sets room_id to the local room before storing, so the payload's is ignored.
const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("price_type", &R::priceType, withDefault("night")),
        readOnly("price", &R::price, toDouble),
        readOnly("currency_id", &R::currencyId, orWhenMissing(toInt, int64_t(1))),
    };
    return table;
}
} // namespace

RoomPrice RoomPrice::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<RoomPrice>& RoomPrice::rowTable() { return rowFields(); }

RoomPrice RoomPrice::fromJson(const Json& json) { return serverFields().read(json); }

Json RoomPrice::toJson() const {
    Json j = Json::object();
    j["price_type"] = valueOf(priceType);
    j["price"] = valueOf(price);
    j["currency_id"] = valueOf(currencyId);
    return j;
}

} // namespace kesoru
