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

struct Product {
    std::optional<int64_t> id;
    QString name;
    std::optional<int64_t> categoryId;
    double price = 0;
    double stock = 0;
    double minStockAlert = 5;
    std::optional<QString> description;
    DateTime createdAt = Clock::now();
    DateTime updatedAt = createdAt;
    int64_t currencyId = 1; // 1 US dollar, 2 Congolese franc
    int64_t companyId = 0;
    double purchasePrice = 0;
    double sellingPrice = 0;
    double tvaRate = 0;
    double stockValue = 0;
    std::optional<QString> barcode;
    QString nature = QStringLiteral("product");
    int64_t loyaltyPoints = 0;
    double profit = 0;
    double profitMargin = 0;
    std::optional<int64_t> succursaleId;
    std::optional<DateTime> expiryDate;
    int64_t isSynced = 0;
    std::optional<QString> syncId;
    double wholesalePrice = 0;
    std::optional<QString> emplacement;
    std::optional<QString> imageUrl;

    Product() = default;
    // For the readers, which set every member themselves: skips reading the clock for the defaults.
    struct Unread {};
    explicit Product(Unread) : createdAt() {}

    static Product fromMap(const Json& map);
    static const fields::FieldTable<Product>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<Product>& declared();
    Json toMap() const;
    Json toJson() const;

    // Display text of a quantity: whole numbers bare, otherwise up to four decimals.
    static QString formatQuantity(double quantity);

    QString formattedStock() const { return formatQuantity(stock); }
    QString formattedPrice() const;
    bool isConsommable() const { return nature == QStringLiteral("consommable"); }
    bool isProduct() const { return nature == QStringLiteral("product"); }
    bool isExpired() const;
    bool isExpiringSoon() const;
};

} // namespace kesoru
