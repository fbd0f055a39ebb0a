/*
 * Reads a room's prices from local rows and from the server's record through one column list, and
 * builds the price entries of a room's body by hand. The columns are declared for reading, which
 * fits a type that has no toMap.
 */
#include "models/room_price.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = RoomPrice;

// The engine sets room_id to the local room before storing, so the payload's is ignored.
const RecordDeclaration<R>& declaration() {
    // A missing currency reads as 1 from either source, and a row without a price type counts as
    // "night".
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).role(Role::LocalId),
        readColumn("room_id", &R::roomId, asIs),
        readColumn("price_type", &R::priceType, withDefault("night")).server().pushed(),
        readColumn("price", &R::price, numberToReal).server(toDouble).pushed(),
        readColumn("currency_id", &R::currencyId, withDefault<int64_t>(1)).server(orWhenMissing(toInt, int64_t(1))).pushed(),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RoomPrice>& RoomPrice::declared() { return declaration(); }

RoomPrice RoomPrice::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<RoomPrice>& RoomPrice::rowTable() { return declaration().row(); }

RoomPrice RoomPrice::fromJson(const Json& json) { return declaration().server().read(json); }

// Leaves out id and room_id, which are local numbers. These keys repeat the pushed columns of the
// declaration, so a change to one list has to be made in the other.
Json RoomPrice::toJson() const {
    Json j = Json::object();
    j["price_type"] = valueOf(priceType);
    j["price"] = valueOf(price);
    j["currency_id"] = valueOf(currencyId);
    return j;
}

} // namespace kesoru
