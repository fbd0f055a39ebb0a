#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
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

// A stock entry or exit of one product, sent once as a form while it is not synced.
struct StockMovement {
    std::optional<int64_t> id;
    int64_t productId = 0;
    std::optional<QString> movementType; // "in" an arrival (also when none), any other an exit
    int64_t quantity = 0;                // whole units
    double unitPrice = 0;
    std::optional<double> sellingPrice;
    double totalPrice = 0;
    std::optional<double> totalRevenue;
    std::optional<double> marge;
    std::optional<QString> method;
    std::optional<QString> reason;
    std::optional<QString> reference;
    std::optional<QString> notes;
    std::optional<QString> destination;
    std::optional<QString> expiryDate;
    std::optional<int64_t> createdBy;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();
    int64_t isSynced = 0;
    std::optional<QString> syncId;

    bool incoming() const { return !movementType || *movementType == QStringLiteral("in"); }

    // Every column, declared once: the row, the push and the key read it.
    static const fields::RecordDeclaration<StockMovement>& declared();
    // A server record: the product left as the server's id.
    static StockMovement fromJson(const Json& json);
    static StockMovement fromMap(const Json& map);
    static const fields::FieldTable<StockMovement>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
