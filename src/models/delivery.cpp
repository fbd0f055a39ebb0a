#include "models/delivery.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
// The server sends the client's name split in two; `client_name` only stands in when both are blank.
std::optional<QString> clientFullName(const Json& map) {
    const QString full = joinedNames(map, "first_name", "last_name");
    if (!full.isEmpty()) return full;
    return asIs.read<std::optional<QString>>(lookup(map, "client_name"));
}

const FieldTable<DeliveryItem>& itemRowFields() {
    static const FieldTable<DeliveryItem> table{
        col("id", &DeliveryItem::id, asIs),
        col("delivery_id", &DeliveryItem::deliveryId, asIs),
        col("product_id", &DeliveryItem::productId, asIs),
        col("product_name", &DeliveryItem::productName, asIs),
        col("quantity", &DeliveryItem::quantity, toDouble),
        col("unit_price_original", &DeliveryItem::unitPriceOriginal, numberToReal),
        col("unit_price_fc", &DeliveryItem::unitPriceFc, numberToReal),
        col("total_price_fc", &DeliveryItem::totalPriceFc, numberToReal),
        col("currency_code", &DeliveryItem::currencyCode, withDefault("CDF")),
        col("item_type", &DeliveryItem::itemType, withDefault("product")),
    };
    return table;
}

const FieldTable<DeliveryItem>& itemServerFields() {
    static const FieldTable<DeliveryItem> table{
        readOnly("id", &DeliveryItem::id, noneWhenMissing(toInt)),
        readOnly("product_id", &DeliveryItem::productId, noneWhenMissing(toInt)),
        readOnly("product_name", &DeliveryItem::productName, asIs),
        readOnly("quantity", &DeliveryItem::quantity, toDouble),
        readOnly("unit_price_original", &DeliveryItem::unitPriceOriginal, toDouble),
        readOnly("unit_price_fc", &DeliveryItem::unitPriceFc, toDouble),
        readOnly("total_price_fc", &DeliveryItem::totalPriceFc, toDouble),
        readOnly("currency_code", &DeliveryItem::currencyCode, withDefault("CDF")),
        // Kept as sent: a service line read back as a product would get stock returned on edit or delete.
        readOnly("item_type", &DeliveryItem::itemType, withDefault("product")),
    };
    return table;
}

const FieldTable<Delivery>& rowFields() {
    static const FieldTable<Delivery> table{
        col("id", &Delivery::id, asIs),
        col("sync_id", &Delivery::syncId, asIs),
        col("numero_livraison", &Delivery::numeroLivraison, asIs),
        col("client_id", &Delivery::clientId, asIs),
        col("client_name", &Delivery::clientName, asIs),
        col("client_phone", &Delivery::clientPhone, asIs),
        col("livreur_nom", &Delivery::livreurNom, asIs),
        col("date_livraison", &Delivery::dateLivraison, isoDateTime),
        col("total_ttc", &Delivery::totalTtc, numberToReal),
        col("statut", &Delivery::statut, withDefault("pending")),
        col("montant_paye", &Delivery::montantPaye, numberToReal),
        col("monnaie", &Delivery::monnaie, numberToReal),
        col("payment_method", &Delivery::paymentMethod, asIs),
        col("payment_currency", &Delivery::paymentCurrency, withDefault("CDF")),
        col("confirmed_by", &Delivery::confirmedBy, asIs),
        col("date_confirmation", &Delivery::dateConfirmation, lenientDateTime),
        col("created_by", &Delivery::createdBy, asIs),
        col("company_id", &Delivery::companyId, asIs),
        col("is_synced", &Delivery::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Delivery::pendingAction, asIs),
        col("pending_confirm_payment_method", &Delivery::pendingConfirmPaymentMethod, asIs),
        col("pending_confirm_amount_paid", &Delivery::pendingConfirmAmountPaid, noneWhenMissing(toDouble)),
        col("pending_confirm_payment_status", &Delivery::pendingConfirmPaymentStatus, asIs),
        col("pending_confirm_remise_type", &Delivery::pendingConfirmRemiseType, asIs),
        col("pending_confirm_remise_value", &Delivery::pendingConfirmRemiseValue, noneWhenMissing(toDouble)),
        col("pending_settle_amount", &Delivery::pendingSettleAmount, noneWhenMissing(toDouble)),
        col("pending_settle_method", &Delivery::pendingSettleMethod, asIs),
        col("created_at", &Delivery::createdAt, nowWhenAbsent),
        col("remise_type", &Delivery::remiseType, withDefault("percentage")),
        col("remise_value", &Delivery::remiseValue, numberToReal),
        col("remise_montant", &Delivery::remiseMontant, numberToReal),
        col("payment_status", &Delivery::paymentStatus, withDefault("pending")),
        col("montant_du", &Delivery::montantDu, numberToReal),
    };
    return table;
}

const FieldTable<Delivery>& serverFields() {
    static const FieldTable<Delivery> table{
        readOnly("id", &Delivery::syncId, textForm),
        readOnly("numero_livraison", &Delivery::numeroLivraison, withDefault("")),
        readOnly("client_id", &Delivery::clientId, noneWhenMissing(toInt)),
        Field<Delivery>{"client_name", [](Delivery& d, const Json& map) { d.clientName = clientFullName(map); }, {}},
        readOnly("client_phone", &Delivery::clientPhone, firstOf("client_phone_saved", asIs)),
        readOnly("livreur_nom", &Delivery::livreurNom, asIs),
        readOnly("date_livraison", &Delivery::dateLivraison, nowWhenAbsent),
        readOnly("total_ttc", &Delivery::totalTtc, toDouble),
        readOnly("statut", &Delivery::statut, withDefault("pending")),
        readOnly("montant_paye", &Delivery::montantPaye, toDouble),
        readOnly("monnaie", &Delivery::monnaie, toDouble),
        readOnly("payment_method", &Delivery::paymentMethod, asIs),
        readOnly("payment_currency", &Delivery::paymentCurrency, withDefault("CDF")),
        readOnly("confirmed_by", &Delivery::confirmedBy, noneWhenMissing(toInt)),
        readOnly("date_confirmation", &Delivery::dateConfirmation, lenientDateTime),
        readOnly("created_by", &Delivery::createdBy, toInt),
        readOnly("company_id", &Delivery::companyId, toInt),
        readOnly("is_synced", &Delivery::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Delivery::createdAt, notReadNow),
        readOnly("remise_type", &Delivery::remiseType, withDefault("percentage")),
        readOnly("remise_value", &Delivery::remiseValue, toDouble),
        readOnly("remise_montant", &Delivery::remiseMontant, toDouble),
        readOnly("payment_status", &Delivery::paymentStatus, firstOf("statut", withDefault("pending"))),
        readOnly("montant_du", &Delivery::montantDu, toDouble),
        readOnly("items", &Delivery::items, listOf<DeliveryItem>(&DeliveryItem::fromJson)),
    };
    return table;
}
} // namespace

DeliveryItem DeliveryItem::fromMap(const Json& map) { return itemRowFields().read(map); }

const fields::FieldTable<DeliveryItem>& DeliveryItem::rowTable() { return itemRowFields(); }

DeliveryItem DeliveryItem::fromJson(const Json& json) { return itemServerFields().read(json); }

Json DeliveryItem::toMap() const { return itemRowFields().write(*this); }

Delivery Delivery::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Delivery>& Delivery::rowTable() { return rowFields(); }

Delivery Delivery::fromJson(const Json& json) { return serverFields().read(json); }

Json Delivery::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
