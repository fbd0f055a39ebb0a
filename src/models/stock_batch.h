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

// A lot of one product as the server keeps it: the local cache holds the server's whole list,
// replaced at each fetch that brings one, and nothing here writes a lot of its own.
struct StockBatch {
    std::optional<int64_t> id;
    int64_t productId = 0;
    std::optional<QString> batchNumber;
    double quantity = 0;          // the server's quantities are whole units
    double remainingQuantity = 0;
    double purchasePrice = 0;
    std::optional<double> sellingPrice;
    std::optional<QString> expiryDate;
    QString createdAt; // as the server wrote it
    int64_t isSynced = 0;
    std::optional<QString> syncId;

    // Every column, declared once: the row and the server's record read it.
    static const fields::RecordDeclaration<StockBatch>& declared();
    // A server record: the product left as the server's id, its date as sent (now when it sends
    // none), the server id the sync's to read.
    static StockBatch fromJson(const Json& json);
    static StockBatch fromMap(const Json& map);
    static const fields::FieldTable<StockBatch>& rowTable(); // the columns fromMap reads
    Json toMap() const;
};

} // namespace kesoru
