#pragma once

#include "core/conversion_error.h"
#include "core/json.h"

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

struct RestaurantOrderItem {
    std::optional<int64_t> productId;
    std::optional<QString> productName;
    int64_t quantity = 0;
    double price = 0;
    std::optional<QString> notes; // for the kitchen
    QString currencyCode = QStringLiteral("CDF");

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<RestaurantOrderItem>& declared();
    static RestaurantOrderItem fromMap(const Json& map);
    static const fields::FieldTable<RestaurantOrderItem>& rowTable(); // the columns fromMap reads
};

// Mirror of a server order; the times stay the server's text (the kitchen queue compares them as text).
struct RestaurantOrder {
    std::optional<int64_t> id;
    std::optional<int64_t> serverId;
    std::optional<int64_t> tableId; // the table's server_id
    std::optional<QString> tableNumero;
    std::optional<int64_t> serveurId;
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    double totalAmount = 0;
    QString currencyCode = QStringLiteral("CDF");
    QString status = QStringLiteral("pending"); // "pending", "paid" or "cancelled"
    std::optional<QString> kitchenStatus;       // none or empty: not sent to the kitchen
    std::optional<QString> kitchenStatusUpdatedAt;
    std::optional<QString> createdAt;
    std::optional<QString> paidAt;
    std::optional<int64_t> companyId;
    std::optional<int64_t> venteId;
    int64_t isNewNotification = 0;
    std::optional<QString> serveurPrenom;
    std::optional<QString> serveurNom;
    std::vector<RestaurantOrderItem> items;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<RestaurantOrder>& declared();
    static RestaurantOrder fromMap(const Json& map);
    static const fields::FieldTable<RestaurantOrder>& rowTable(); // the columns fromMap reads

    QString serveurFullName() const;
    bool sentToKitchen() const;
};

} // namespace kesoru
