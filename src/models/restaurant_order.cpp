#include "models/restaurant_order.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using I = RestaurantOrderItem;
using O = RestaurantOrder;

// A line's id and order_id are not read: a line belongs to the order whose items hold it.
const FieldTable<I>& itemFields() {
    static const FieldTable<I> table{
        readOnly("product_id", &I::productId, asIs),
        readOnly("product_name", &I::productName, asIs),
        readOnly("quantity", &I::quantity, toInt),
        readOnly("price", &I::price, toDouble),
        readOnly("notes", &I::notes, asIs),
        readOnly("currency_code", &I::currencyCode, orWhenMissing(textForm, "CDF")),
    };
    return table;
}

const FieldTable<O>& orderFields() {
    static const FieldTable<O> table{
        readOnly("id", &O::id, asIs),
        readOnly("server_id", &O::serverId, asIs),
        readOnly("table_id", &O::tableId, asIs),
        readOnly("table_numero", &O::tableNumero, asIs),
        readOnly("serveur_id", &O::serveurId, asIs),
        readOnly("client_name", &O::clientName, asIs),
        readOnly("client_phone", &O::clientPhone, asIs),
        readOnly("total_amount", &O::totalAmount, toDouble),
        readOnly("currency_code", &O::currencyCode, orWhenMissing(textForm, "CDF")),
        readOnly("status", &O::status, orWhenMissing(textForm, "pending")),
        readOnly("kitchen_status", &O::kitchenStatus, asIs),
        readOnly("kitchen_status_updated_at", &O::kitchenStatusUpdatedAt, asIs),
        readOnly("created_at", &O::createdAt, asIs),
        readOnly("paid_at", &O::paidAt, asIs),
        readOnly("company_id", &O::companyId, asIs),
        readOnly("vente_id", &O::venteId, asIs),
        readOnly("is_new_notification", &O::isNewNotification, toInt),
        readOnly("serveur_prenom", &O::serveurPrenom, asIs),
        readOnly("serveur_nom", &O::serveurNom, asIs),
        readOnly("items", &O::items, listOf<I>(&RestaurantOrderItem::fromMap)),
    };
    return table;
}
} // namespace

RestaurantOrderItem RestaurantOrderItem::fromMap(const Json& map) { return itemFields().read(map); }

const fields::FieldTable<RestaurantOrderItem>& RestaurantOrderItem::rowTable() { return itemFields(); }

RestaurantOrder RestaurantOrder::fromMap(const Json& map) { return orderFields().read(map); }

const fields::FieldTable<RestaurantOrder>& RestaurantOrder::rowTable() { return orderFields(); }

QString RestaurantOrder::serveurFullName() const {
    return (serveurPrenom.value_or(QString()) + QLatin1Char(' ') + serveurNom.value_or(QString())).trimmed();
}

// Any non-empty status counts, even one of blanks.
bool RestaurantOrder::sentToKitchen() const { return kitchenStatus && !kitchenStatus->isEmpty(); }

} // namespace kesoru
