/*
 * Converts deliveries and their lines between structs, local rows and the server's JSON. Two
 * column tables drive it, one for the delivery and one for its lines, each with a row side used by
 * fromMap and toMap and a server side used by fromJson. The tables meet in the server read, where
 * the delivery's "items" list is read through DeliveryItem::fromJson. On the row side they stay
 * apart: a delivery's row holds no lines, and a line refers to its delivery by deliveryId.
 */
#include "models/delivery.h"

#include "core/record_declaration.h"
#include "models/document_keys.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
// The server sends the client's name split in two; `client_name` only stands in when both are blank.
std::optional<QString> clientFullName(const Json& map) {
    // One filled part is enough: with only last_name present the join is not empty, and
    // client_name is not looked at.
    const QString full = joinedNames(map, "first_name", "last_name");
    if (!full.isEmpty()) return full;
    // The result is optional because the payload may hold no name under any of the three keys.
    return asIs.read<std::optional<QString>>(lookup(map, "client_name"));
}

using I = DeliveryItem;
using R = Delivery;

// The places given to pushed() set the order of a sent line, whatever the order here: id 1,
// quantity 2, type 3, price_original 4, price_fc 5, currency 6. So item_type, declared last, goes
// third. Moving a column in this list leaves that order alone; changing a place does not.
// product_name and total_price_fc are read from the server but not pushed.
const RecordDeclaration<I>& itemDeclaration() {
    static const RecordDeclaration<I> declared{
        column("id", &I::id, asIs).server(noneWhenMissing(toInt)),
        column("delivery_id", &I::deliveryId, asIs),
        // A line goes in its own order (the places given), its product by the server's id (the family's
        // link).
        column("product_id", &I::productId, asIs).server(noneWhenMissing(toInt)).links("products").pushed(1).pushedUnder("id"),
        column("product_name", &I::productName, asIs).server(),
        column("quantity", &I::quantity, toDouble).server().pushed(2),
        column("unit_price_original", &I::unitPriceOriginal, numberToReal)
            .server(toDouble)
            .pushed(4)
            .pushedUnder("price_original"),
        column("unit_price_fc", &I::unitPriceFc, numberToReal).server(toDouble).pushed(5).pushedUnder("price_fc"),
        column("total_price_fc", &I::totalPriceFc, numberToReal).server(toDouble),
        column("currency_code", &I::currencyCode, withDefault("CDF")).server().pushed(6).pushedUnder("currency"),
        // Kept as sent: a service line read back as a product would get stock returned on edit or delete.
        column("item_type", &I::itemType, withDefault("product")).server().pushed(3).pushedUnder("type"),
    };
    return declared;
}

// The documentKey wrappers add key uses to a column and leave its conversions as they are. Set 1
// is made of date_livraison (place 1), total_ttc (2) and client_id (3); set 2 puts client_name
// third instead; set 3 takes client_id third and client_name fourth, neither of them required.
// These pushed columns carry no places, so keep client_id, client_name, client_phone, livreur_nom
// and the items slot in this order.
const RecordDeclaration<R>& declaration() {
    // Built once, on the first call. The "items" entry only stores the address of
    // DeliveryItem::fromJson, so the line table need not exist yet at this point; it is built when
    // a line is first read.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        documentKey::number(column("numero_livraison", &R::numeroLivraison, asIs).server(withDefault(""))),
        // The client as the server knows it (the family's link), then the lines after the courier.
        documentKey::client(column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)).links("clients").pushed()),
        documentKey::clientName(column("client_name", &R::clientName, asIs).serverFrom(clientFullName).pushedAs(textOrEmpty)),
        column("client_phone", &R::clientPhone, asIs).server(firstOf("client_phone_saved", asIs)).pushedAs(textOrEmpty),
        column("livreur_nom", &R::livreurNom, asIs).server().pushedAs(textOrEmpty),
        pushedSlot<R>("items"),
        documentKey::day(column("date_livraison", &R::dateLivraison, isoDateTime).server(nowWhenAbsent)),
        documentKey::total(column("total_ttc", &R::totalTtc, numberToReal).server(toDouble)),
        column("statut", &R::statut, withDefault("pending")).server(),
        column("montant_paye", &R::montantPaye, numberToReal).server(toDouble),
        column("monnaie", &R::monnaie, numberToReal).server(toDouble),
        column("payment_method", &R::paymentMethod, asIs).server(),
        column("payment_currency", &R::paymentCurrency, withDefault("CDF")).server(),
        column("confirmed_by", &R::confirmedBy, asIs).server(noneWhenMissing(toInt)),
        column("date_confirmation", &R::dateConfirmation, lenientDateTime).server(),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("pending_confirm_payment_method", &R::pendingConfirmPaymentMethod, asIs).role(Role::SyncState),
        column("pending_confirm_amount_paid", &R::pendingConfirmAmountPaid, noneWhenMissing(toDouble)).role(Role::SyncState),
        column("pending_confirm_payment_status", &R::pendingConfirmPaymentStatus, asIs).role(Role::SyncState),
        column("pending_confirm_remise_type", &R::pendingConfirmRemiseType, asIs).role(Role::SyncState),
        column("pending_confirm_remise_value", &R::pendingConfirmRemiseValue, noneWhenMissing(toDouble)).role(Role::SyncState),
        column("pending_settle_amount", &R::pendingSettleAmount, noneWhenMissing(toDouble)).role(Role::SyncState),
        column("pending_settle_method", &R::pendingSettleMethod, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        column("remise_type", &R::remiseType, withDefault("percentage")).server(),
        column("remise_value", &R::remiseValue, numberToReal).server(toDouble),
        column("remise_montant", &R::remiseMontant, numberToReal).server(toDouble),
        column("payment_status", &R::paymentStatus, withDefault("pending")).server(firstOf("statut", withDefault("pending"))),
        column("montant_du", &R::montantDu, numberToReal).server(toDouble),
        serverField(readOnly("items", &R::items, listOf<I>(&I::fromJson))),
    };
    return declared;
}
} // namespace

DeliveryItem DeliveryItem::fromMap(const Json& map) { return itemDeclaration().row().read(map); }

const fields::FieldTable<DeliveryItem>& DeliveryItem::rowTable() { return itemDeclaration().row(); }
const fields::RecordDeclaration<DeliveryItem>& DeliveryItem::declared() { return itemDeclaration(); }

// deliveryId has no server form and stays none, so it must be filled in before the line is stored
// under a local delivery. productId is the number the server sent, not a local product id.
DeliveryItem DeliveryItem::fromJson(const Json& json) { return itemDeclaration().server().read(json); }

Json DeliveryItem::toMap() const { return itemDeclaration().row().write(*this); }

// items stays none here, since it is not a column; the lines have to be loaded from their own
// rows.
Delivery Delivery::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Delivery>& Delivery::rowTable() { return declaration().row(); }
const fields::RecordDeclaration<Delivery>& Delivery::declared() { return declaration(); }

// Leaves the local id and the pending members at none, because those columns have no server form.
// is_synced is set to 1 and created_at to the current time, neither being taken from the payload.
Delivery Delivery::fromJson(const Json& json) { return declaration().server().read(json); }

// Leaves items out, so saving this map alone loses the lines the server sent; each has to be
// stored through DeliveryItem::toMap.
Json Delivery::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
