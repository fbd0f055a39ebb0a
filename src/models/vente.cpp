#include "models/vente.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {

const FieldTable<VenteDetail>& detailRowFields() {
    static const FieldTable<VenteDetail> table{
        col("id", &VenteDetail::id, asIs),
        col("vente_id", &VenteDetail::venteId, asIs),
        col("product_id", &VenteDetail::productId, asIs),
        col("quantity", &VenteDetail::quantity, toDouble),
        col("unit_price", &VenteDetail::unitPrice, numberToReal),
        col("total_price", &VenteDetail::totalPrice, numberToReal),
        col("purchase_price", &VenteDetail::purchasePrice, numberToReal),
        col("benefice", &VenteDetail::benefice, numberToReal),
        col("unit_price_usd", &VenteDetail::unitPriceUsd, numberToReal),
        col("tva_amount", &VenteDetail::tvaAmount, numberToReal),
        col("tva_rate", &VenteDetail::tvaRate, numberToReal),
        col("product_name", &VenteDetail::productName, asIs),
    };
    return table;
}

const FieldTable<VenteDetail>& detailServerFields() {
    static const FieldTable<VenteDetail> table{
        readOnly("id", &VenteDetail::id, noneWhenMissing(toInt)),
        readOnly("vente_id", &VenteDetail::venteId, toInt),
        readOnly("product_id", &VenteDetail::productId, toInt),
        readOnly("quantity", &VenteDetail::quantity, toDouble),
        readOnly("unit_price", &VenteDetail::unitPrice, toDouble),
        readOnly("total_price", &VenteDetail::totalPrice, toDouble),
        readOnly("purchase_price", &VenteDetail::purchasePrice, toDouble),
        readOnly("benefice", &VenteDetail::benefice, toDouble),
        readOnly("unit_price_usd", &VenteDetail::unitPriceUsd, toDouble),
        readOnly("tva_amount", &VenteDetail::tvaAmount, toDouble),
        readOnly("tva_rate", &VenteDetail::tvaRate, toDouble),
        readOnly("product_name", &VenteDetail::productName, asIs),
    };
    return table;
}

const FieldTable<Vente>& rowFields() {
    static const FieldTable<Vente> table{
        col("id", &Vente::id, asIs),
        col("numero_vente", &Vente::numeroVente, asIs),
        col("client_id", &Vente::clientId, asIs),
        col("date_vente", &Vente::dateVente, isoDateTime),
        col("total_ht", &Vente::totalHt, numberToReal),
        col("remise_type", &Vente::remiseType, withDefault("percentage")),
        col("remise_value", &Vente::remiseValue, numberToReal),
        col("remise_montant", &Vente::remiseMontant, numberToReal),
        col("total_apres_remise", &Vente::totalApresRemise, numberToReal),
        col("tva", &Vente::tva, numberToReal),
        col("total_ttc", &Vente::totalTtc, numberToReal),
        col("payment_method", &Vente::paymentMethod, withDefault("cash")),
        col("payment_currency", &Vente::paymentCurrency, withDefault("CDF")),
        col("payment_status", &Vente::paymentStatus, withDefault("paid")),
        col("montant_paye", &Vente::montantPaye, numberToReal),
        col("monnaie", &Vente::monnaie, numberToReal),
        col("montant_du", &Vente::montantDu, numberToReal),
        col("statut", &Vente::statut, withDefault("completed")),
        col("notes", &Vente::notes, asIs),
        col("created_by", &Vente::createdBy, asIs),
        col("company_id", &Vente::companyId, asIs),
        col("benefice_total", &Vente::beneficeTotal, numberToReal),
        col("cancelled", &Vente::cancelled, flagTrueWhen1),
        col("succursale_id", &Vente::succursaleId, asIs),
        col("fidelite_points_used", &Vente::fidelitePointsUsed, withDefault<int64_t>(0)),
        col("fidelite_points_earned", &Vente::fidelitePointsEarned, withDefault<int64_t>(0)),
        col("fidelite_discount", &Vente::fideliteDiscount, numberToReal),
        col("fidelite_points_balance", &Vente::fidelitePointsBalance, asIs),
        col("created_at", &Vente::createdAt, nowWhenAbsent),
        col("is_synced", &Vente::isSynced, withDefault<int64_t>(0)),
        col("sync_id", &Vente::syncId, asIs),
        col("conflict_reason", &Vente::conflictReason, asIs),
    };
    return table;
}

// The server's id is the sale's sync_id; a payload without one may still carry sync_id itself.
Field<Vente> serverSyncId() {
    return {"sync_id",
            [](Vente& v, const Json& map) {
                if (const Json* id = lookup(map, "id")) v.syncId = textFormOf(*id);
                else v.syncId = asIs.read<std::optional<QString>>(lookup(map, "sync_id"));
            },
            {}};
}

const FieldTable<Vente>& serverFields() {
    static const FieldTable<Vente> table{
        readOnly("id", &Vente::id, noneWhenMissing(toInt)),
        readOnly("numero_vente", &Vente::numeroVente, withDefault("")),
        readOnly("client_id", &Vente::clientId, noneWhenMissing(toInt)),
        readOnly("date_vente", &Vente::dateVente, nowWhenAbsent),
        readOnly("total_ht", &Vente::totalHt, toDouble),
        readOnly("remise_type", &Vente::remiseType, withDefault("percentage")),
        readOnly("remise_value", &Vente::remiseValue, toDouble),
        readOnly("remise_montant", &Vente::remiseMontant, toDouble),
        readOnly("total_apres_remise", &Vente::totalApresRemise, toDouble),
        readOnly("tva", &Vente::tva, toDouble),
        readOnly("total_ttc", &Vente::totalTtc, toDouble),
        readOnly("payment_method", &Vente::paymentMethod, withDefault("cash")),
        readOnly("payment_currency", &Vente::paymentCurrency, withDefault("CDF")),
        readOnly("payment_status", &Vente::paymentStatus, withDefault("paid")),
        readOnly("montant_paye", &Vente::montantPaye, toDouble),
        readOnly("monnaie", &Vente::monnaie, toDouble),
        readOnly("montant_du", &Vente::montantDu, toDouble),
        readOnly("statut", &Vente::statut, withDefault("completed")),
        readOnly("notes", &Vente::notes, asIs),
        readOnly("created_by", &Vente::createdBy, toInt),
        readOnly("company_id", &Vente::companyId, toInt),
        readOnly("benefice_total", &Vente::beneficeTotal, toDouble),
        readOnly("cancelled", &Vente::cancelled, toIntIsOne),
        readOnly("succursale_id", &Vente::succursaleId, noneWhenMissing(toInt)),
        readOnly("fidelite_points_used", &Vente::fidelitePointsUsed, toInt),
        readOnly("fidelite_points_earned", &Vente::fidelitePointsEarned, toInt),
        readOnly("fidelite_discount", &Vente::fideliteDiscount, toDouble),
        readOnly("fidelite_points_balance", &Vente::fidelitePointsBalance, noneWhenMissing(toInt)),
        readOnly("created_at", &Vente::createdAt, nowWhenAbsent),
        readOnly("is_synced", &Vente::isSynced, orWhenMissing(toInt, int64_t(1))),
        serverSyncId(),
        readOnly("conflict_reason", &Vente::conflictReason, notRead(std::optional<QString>())),
        readOnly("details", &Vente::details, listOf<VenteDetail>(&VenteDetail::fromJson)),
    };
    return table;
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

VenteDetail VenteDetail::fromMap(const Json& map) { return detailRowFields().read(map); }

const fields::FieldTable<VenteDetail>& VenteDetail::rowTable() { return detailRowFields(); }

VenteDetail VenteDetail::fromJson(const Json& json) { return detailServerFields().read(json); }

Json VenteDetail::toMap() const { return detailRowFields().write(*this); }

Vente Vente::fromMap(const Json& map) {
    Vente v{Unread{}};
    rowFields().read(map, v);
    return v;
}

const fields::FieldTable<Vente>& Vente::rowTable() { return rowFields(); }

Vente Vente::fromJson(const Json& json) {
    Vente v{Unread{}};
    serverFields().read(json, v);
    return v;
}

Json Vente::toMap() const { return rowFields().write(*this); }

Json Vente::toJson() const {
    const Json row = toMap();
    Json j = Json::object();
    for (const char* key : kJsonKeys) j[key] = row.at(key);
    if (details) {
        Json lines = Json::array();
        for (const VenteDetail& d : *details) lines.push_back(d.toMap());
        j["details"] = std::move(lines);
    } else {
        j["details"] = nullptr;
    }
    return j;
}

} // namespace kesoru
