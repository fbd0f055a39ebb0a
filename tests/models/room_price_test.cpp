/*
 * Checks the three conversions of RoomPrice: strict rows through fromMap, lenient server entries
 * through fromJson, and the body entry written by toJson.
 */
#include "models/room_price.h"

#include <gtest/gtest.h>

using namespace kesoru;

TEST(RoomPrice, RowDefaultsAndFailures) {
    const RoomPrice p = RoomPrice::fromMap(Json::parse(R"({"id":3,"room_id":8})"));
    EXPECT_EQ(p.id, 3);
    EXPECT_EQ(p.roomId, 8);
    EXPECT_EQ(p.priceType, QStringLiteral("night"));
    EXPECT_EQ(p.price, 0.0);
    EXPECT_EQ(p.currencyId, 1);

    // Numeric text that fromJson would convert is refused in a row, and so is a real where an id
    // is expected.
    for (const char* row : {R"({"price":"45"})", R"({"currency_id":"2"})", R"({"price_type":1})", R"({"room_id":8.0})"}) {
        SCOPED_TRACE(row);
        EXPECT_THROW(RoomPrice::fromMap(Json::parse(row)), ConversionError);
    }
}

TEST(RoomPrice, ServerReadIsLenientAndLeavesTheRoomToTheEngine) {
    const RoomPrice p =
        RoomPrice::fromJson(Json::parse(R"({"id":90,"room_id":12,"price_type":"day","price":"12.5","currency_id":"2"})"));
    // Both ids in the payload are dropped, so the caller has to set the room itself.
    EXPECT_FALSE(p.id.has_value());
    EXPECT_FALSE(p.roomId.has_value());
    EXPECT_EQ(p.priceType, QStringLiteral("day"));
    EXPECT_EQ(p.price, 12.5);
    EXPECT_EQ(p.currencyId, 2);

    const RoomPrice bare = RoomPrice::fromJson(Json::parse(R"({"price":"abc"})"));
    EXPECT_EQ(bare.price, 0.0);
    EXPECT_EQ(bare.currencyId, 1);
    // Missing and unreadable differ: no currency_id gives the default 1, but the text "x" gives 0.
    EXPECT_EQ(RoomPrice::fromJson(Json::parse(R"({"currency_id":"x"})")).currencyId, 0);
    EXPECT_THROW(RoomPrice::fromJson(Json::parse(R"({"price_type":5})")), ConversionError);
}

TEST(RoomPrice, BodyEntryWritesTheRealPrice) {
    const RoomPrice p = RoomPrice::fromMap(Json::parse(R"({"id":1,"room_id":2,"price":45})"));
    // The whole price 45 is written as 45.0, and neither the id nor the room id goes into the
    // entry.
    EXPECT_EQ(p.toJson().dump(), R"({"price_type":"night","price":45.0,"currency_id":1})");
}
