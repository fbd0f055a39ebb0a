#pragma once

#include "core/conversion_error.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// One price of a room. Its rows are written by the room-price writer itself, so it has no toMap.
struct RoomPrice {
    std::optional<int64_t> id;
    std::optional<int64_t> roomId;
    QString priceType = QStringLiteral("night");
    double price = 0;
    int64_t currencyId = 1;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<RoomPrice>& declared();
    static RoomPrice fromMap(const Json& map);
    static const fields::FieldTable<RoomPrice>& rowTable(); // the columns fromMap reads
    static RoomPrice fromJson(const Json& json);
    // The entry of a room body sent to the server.
    Json toJson() const;
};

} // namespace kesoru
