/*
 * Converts sales and their lines between local rows, server records and a JSON form, using one
 * declaration for the sale and one for the line. Row and server readings apply different rules to
 * many of the same columns, so fromMap and fromJson are not interchangeable. A server record
 * brings its lines along, read with VenteDetail::fromJson, whereas a sale's row has no column for
 * them. toJson starts from toMap, picks a fixed set of keys and adds the lines.
 */
#include "models/vente.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {

using D = VenteDetail;
using R = Vente;

const RecordDeclaration<D>& detailDeclaration() {
    static const RecordDeclaration<D> declared{
        column("id", &D::id, asIs).server(noneWhenMissing(toInt)).pushed(),
        column("vente_id", &D::venteId, asIs).server(toInt).pushed(),
        column("product_id", &D::productId, asIs).server(toInt).links("products").pushed(),
        column("quantity", &D::quantity, toDouble).server().pushed(),
        column("unit_price", &D::unitPrice, numberToReal).server(toDouble).pushed(),
        column("total_price", &D::totalPrice, numberToReal).server(toDouble).pushed(),
        column("purchase_price", &D::purchasePrice, numberToReal).server(toDouble).pushed(),
        column("benefice", &D::benefice, numberToReal).server(toDouble).pushed(),
        column("unit_price_usd", &D::unitPriceUsd, numberToReal).server(toDouble).pushed(),
        column("tva_amount", &D::tvaAmount, numberToReal).server(toDouble).pushed(),
        column("tva_rate", &D::tvaRate, numberToReal).server(toDouble).pushed(),
        column("product_name", &D::productName, asIs).server().pushed(),
    };
    return declared;
}

// The server's id is the sale's sync_id; a payload without one may still carry sync_id itself.
std::optional<QString> serverSyncId(const Json& map) {
    // The id wins when both keys are present: {"id": 42, "sync_id": "7"} gives "42". The same key
    // also fills Vente::id as a number, so after fromJson that member holds the server's id, not a
    // local one.
    if (const Json* id = lookup(map, "id")) return textFormOf(*id);
    return asIs.read<std::optional<QString>>(lookup(map, "sync_id"));
}

// A missing is_synced means 0 in a row but 1 in a server record, as a sale the server holds has
// already reached it. conflict_reason is local, so the server reading leaves it empty. Columns
// without pushed(), such as cancelled and created_at, are not marked for sending. The sale's
// identity rests on the key marks of date_vente, total_ttc, created_by and succursale_id;
// date_vente is the one marked as required.
const RecordDeclaration<R>& declaration() {
    // The server numbers its sales itself: a sale is known by its time to the second, its total,
    // its cashier and its branch.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).server(noneWhenMissing(toInt)),
        column("numero_vente", &R::numeroVente, asIs).server(withDefault("")).pushed(),
        column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)).links("clients").pushed(),
        column("date_vente", &R::dateVente, isoDateTime).server(nowWhenAbsent).pushed().requiredKey(Key::DateTime),
        column("total_ht", &R::totalHt, numberToReal).server(toDouble).pushed(),
        column("remise_type", &R::remiseType, withDefault("percentage")).server().pushed(),
        column("remise_value", &R::remiseValue, numberToReal).server(toDouble).pushed(),
        column("remise_montant", &R::remiseMontant, numberToReal).server(toDouble).pushed(),
        column("total_apres_remise", &R::totalApresRemise, numberToReal).server(toDouble).pushed(),
        column("tva", &R::tva, numberToReal).server(toDouble).pushed(),
        column("total_ttc", &R::totalTtc, numberToReal).server(toDouble).pushed().key(Key::Money),
        column("payment_method", &R::paymentMethod, withDefault("cash")).server().pushed(),
        column("payment_currency", &R::paymentCurrency, withDefault("CDF")).server().pushed(),
        column("payment_status", &R::paymentStatus, withDefault("paid")).server().pushed(),
        column("montant_paye", &R::montantPaye, numberToReal).server(toDouble).pushed(),
        column("monnaie", &R::monnaie, numberToReal).server(toDouble).pushed(),
        column("montant_du", &R::montantDu, numberToReal).server(toDouble).pushed(),
        column("statut", &R::statut, withDefault("completed")).server().pushed(),
        column("notes", &R::notes, asIs).server().pushed(),
        column("created_by", &R::createdBy, asIs).server(toInt).pushed().key(Key::Reference),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope).pushed(),
        column("benefice_total", &R::beneficeTotal, numberToReal).server(toDouble).pushed(),
        column("cancelled", &R::cancelled, flagTrueWhen1).server(toIntIsOne),
        column("succursale_id", &R::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope).pushed().key(Key::Reference),
        column("fidelite_points_used", &R::fidelitePointsUsed, withDefault<int64_t>(0)).server(toInt).pushed(),
        column("fidelite_points_earned", &R::fidelitePointsEarned, withDefault<int64_t>(0)).server(toInt),
        column("fidelite_discount", &R::fideliteDiscount, numberToReal).server(toDouble).pushed(),
        column("fidelite_points_balance", &R::fidelitePointsBalance, asIs).server(noneWhenMissing(toInt)),
        column("created_at", &R::createdAt, nowWhenAbsent).server(),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(orWhenMissing(toInt, int64_t(1))).role(Role::SyncState),
        column("sync_id", &R::syncId, asIs).serverFrom(serverSyncId).role(Role::ServerId),
        column("conflict_reason", &R::conflictReason, asIs).server(notRead(std::optional<QString>())),
        serverField(readOnly("details", &R::details, listOf<D>(&D::fromJson))),
    };
    return declared;
}

// The JSON form: the row's values minus the local bookkeeping, with the lines in place.
const char* const kJsonKeys[] = {
    "id", "numero_vente", "client_id", "date_vente", "total_ht", "remise_type", "remise_value",
    "remise_montant", "total_apres_remise", "tva", "total_ttc", "payment_method", "payment_currency",
    "payment_status", "montant_paye", "monnaie", "montant_du", "statut", "notes", "created_by", "company_id",
    "benefice_total", "succursale_id", "fidelite_points_used", "fidelite_points_earned", "fidelite_discount",
    "fidelite_points_balance",
};

} // namespace

const fields::RecordDeclaration<VenteDetail>& VenteDetail::declared() { return detailDeclaration(); }

VenteDetail VenteDetail::fromMap(const Json& map) { return detailDeclaration().row().read(map); }

const fields::FieldTable<VenteDetail>& VenteDetail::rowTable() { return detailDeclaration().row(); }

VenteDetail VenteDetail::fromJson(const Json& json) { return detailDeclaration().server().read(json); }

Json VenteDetail::toMap() const { return detailDeclaration().row().write(*this); }

const fields::RecordDeclaration<Vente>& Vente::declared() { return declaration(); }

Vente Vente::fromMap(const Json& map) {
    // v is made with the Unread tag and then filled in place by the two-argument read, so nothing
    // should use it between the two steps.
    Vente v{Unread{}};
    declaration().row().read(map, v);
    return v;
}

const fields::FieldTable<Vente>& Vente::rowTable() { return declaration().row(); }

Vente Vente::fromJson(const Json& json) {
    Vente v{Unread{}};
    // This one read also brings in the lines, through details, and takes syncId from serverSyncId
    // rather than from a fixed key.
    declaration().server().read(json, v);
    return v;
}

// details is readOnly and declared for the server side, so the lines are not part of this row;
// they are written through VenteDetail::toMap.
Json Vente::toMap() const { return declaration().row().write(*this); }

Json Vente::toJson() const {
    // Going through toMap gives the JSON form the same value formats as the row, for instance for
    // date_vente.
    const Json row = toMap();
    Json j = Json::object();
    // at throws on a missing key, so a name in kJsonKeys that is not a row column fails here. A
    // new column stays out of the JSON form until it is listed, as cancelled, created_at,
    // is_synced, sync_id and conflict_reason do.
    for (const char* key : kJsonKeys) j[key] = row.at(key);
    // No list and an empty list are kept apart: the first gives null, the second [].
    if (details) {
        Json lines = Json::array();
        // Lines are written in their row form and in list order, with id and vente_id included.
        for (const VenteDetail& d : *details) lines.push_back(d.toMap());
        j["details"] = std::move(lines);
    } else {
        j["details"] = nullptr;
    }
    return j;
}

} // namespace kesoru
