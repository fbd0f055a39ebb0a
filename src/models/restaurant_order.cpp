/*
 * Reads restaurant orders and their lines from maps; nothing here writes them back. The order's
 * declaration reads "items" through RestaurantOrderItem::fromMap, so one call to
 * RestaurantOrder::fromMap builds the order with its lines. Both declarations are built on first
 * use and shared by fromMap, rowTable and declared. Two small helpers then answer from the members
 * read.
 */
#include "models/restaurant_order.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using I = RestaurantOrderItem;
using O = RestaurantOrder;

// A line's id and order_id are not read: a line belongs to the order whose items hold it.
const RecordDeclaration<I>& itemDeclaration() {
    // The fallback currency repeats the default of the struct, so a line read without a currency
    // equals one built in code; change both together.
    static const RecordDeclaration<I> declared{
        readColumn("product_id", &I::productId, asIs),
        readColumn("product_name", &I::productName, asIs),
        readColumn("quantity", &I::quantity, toInt),
        readColumn("price", &I::price, toDouble),
        readColumn("notes", &I::notes, asIs),
        readColumn("currency_code", &I::currencyCode, orWhenMissing(textForm, "CDF")),
    };
    return declared;
}

const RecordDeclaration<O>& orderDeclaration() {
    // The local id and the server's id are separate columns here, both integers. The times are
    // taken as they come, with no date conversion. The fallbacks "CDF" and "pending" match the
    // defaults in the struct and must stay in step with them.
    static const RecordDeclaration<O> declared{
        readColumn("id", &O::id, asIs).role(Role::LocalId),
        readColumn("server_id", &O::serverId, asIs).role(Role::ServerId),
        readColumn("table_id", &O::tableId, asIs),
        readColumn("table_numero", &O::tableNumero, asIs),
        readColumn("serveur_id", &O::serveurId, asIs),
        readColumn("client_name", &O::clientName, asIs),
        readColumn("client_phone", &O::clientPhone, asIs),
        readColumn("total_amount", &O::totalAmount, toDouble),
        readColumn("currency_code", &O::currencyCode, orWhenMissing(textForm, "CDF")),
        readColumn("status", &O::status, orWhenMissing(textForm, "pending")),
        readColumn("kitchen_status", &O::kitchenStatus, asIs),
        readColumn("kitchen_status_updated_at", &O::kitchenStatusUpdatedAt, asIs),
        readColumn("created_at", &O::createdAt, asIs),
        readColumn("paid_at", &O::paidAt, asIs),
        readColumn("company_id", &O::companyId, asIs).role(Role::Scope),
        readColumn("vente_id", &O::venteId, asIs),
        readColumn("is_new_notification", &O::isNewNotification, toInt),
        readColumn("serveur_prenom", &O::serveurPrenom, asIs),
        readColumn("serveur_nom", &O::serveurNom, asIs),
        rowField(readOnly("items", &O::items, listOf<I>(&RestaurantOrderItem::fromMap))),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<RestaurantOrderItem>& RestaurantOrderItem::declared() { return itemDeclaration(); }

const fields::RecordDeclaration<RestaurantOrder>& RestaurantOrder::declared() { return orderDeclaration(); }

RestaurantOrderItem RestaurantOrderItem::fromMap(const Json& map) { return itemDeclaration().row().read(map); }

const fields::FieldTable<RestaurantOrderItem>& RestaurantOrderItem::rowTable() { return itemDeclaration().row(); }

RestaurantOrder RestaurantOrder::fromMap(const Json& map) { return orderDeclaration().row().read(map); }

const fields::FieldTable<RestaurantOrder>& RestaurantOrder::rowTable() { return orderDeclaration().row(); }

QString RestaurantOrder::serveurFullName() const {
    // Trimming removes the joining space when a part is missing: a first name "Awa" alone gives
    // "Awa " and then "Awa", and with neither name the lone space becomes an empty text.
    return (serveurPrenom.value_or(QString()) + QLatin1Char(' ') + serveurNom.value_or(QString())).trimmed();
}

// Any non-empty status counts, even one of blanks.
bool RestaurantOrder::sentToKitchen() const { return kitchenStatus && !kitchenStatus->isEmpty(); }

} // namespace kesoru
