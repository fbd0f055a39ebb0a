#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"
#include "models/room_price.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// A hotel room; one that can be let by the month carries its base rent.
struct Room {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString roomNumber;
    std::optional<int64_t> categoryId;
    QString status = QStringLiteral("available");
    std::optional<int64_t> floor;
    int64_t currencyId = 1;
    double guaranteeAmount = 0;
    QString guaranteeType = QStringLiteral("none");
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();
    std::optional<DateTime> updatedAt;
    bool estLocative = false;
    std::optional<double> loyerBase;
    QString deviseLoyer = QStringLiteral("USD");
    // Not part of the row: the room listings load the room_prices rows into it.
    std::optional<std::vector<RoomPrice>> prices;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Room>& declared();
    static Room fromMap(const Json& map);
    static const fields::FieldTable<Room>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static Room fromJson(const Json& json);
};

} // namespace kesoru
