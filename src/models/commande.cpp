#include "models/commande.h"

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

const FieldTable<CommandeDetail>& detailRowFields() {
    static const FieldTable<CommandeDetail> table{
        readOnly("id", &CommandeDetail::id, asIs),
        readOnly("commande_id", &CommandeDetail::commandeId, asIs),
        readOnly("produit_id", &CommandeDetail::produitId, asIs),
        readOnly("nom_produit", &CommandeDetail::nomProduit, asIs),
        readOnly("quantite", &CommandeDetail::quantite, toDouble),
        readOnly("prix_unitaire", &CommandeDetail::prixUnitaire, toDouble),
        readOnly("total_ligne", &CommandeDetail::totalLigne, toDouble),
    };
    return table;
}

const FieldTable<CommandeDetail>& detailServerFields() {
    static const FieldTable<CommandeDetail> table{
        readOnly("id", &CommandeDetail::id, noneWhenMissing(toInt)),
        readOnly("produit_id", &CommandeDetail::produitId, noneWhenMissing(toInt)),
        readOnly("nom_produit", &CommandeDetail::nomProduit, firstOf("product_name", asIs)),
        readOnly("quantite", &CommandeDetail::quantite, toDouble),
        readOnly("prix_unitaire", &CommandeDetail::prixUnitaire, toDouble),
        readOnly("total_ligne", &CommandeDetail::totalLigne, toDouble),
    };
    return table;
}

const FieldTable<Commande>& rowFields() {
    static const FieldTable<Commande> table{
        col("id", &Commande::id, asIs),
        col("sync_id", &Commande::syncId, asIs),
        col("numero_commande", &Commande::numeroCommande, asIs),
        col("client_id", &Commande::clientId, asIs),
        col("client_name", &Commande::clientName, asIs),
        col("client_phone", &Commande::clientPhone, asIs),
        col("date_commande", &Commande::dateCommande, isoDateTime),
        col("statut_livraison", &Commande::statutLivraison, withDefault("en_attente")),
        col("type_reglement", &Commande::typeReglement, withDefault("comptant")),
        col("payment_method", &Commande::paymentMethod, asIs),
        col("devise", &Commande::devise, withDefault("CDF")),
        col("total_ttc", &Commande::totalTtc, toDouble),
        col("remise_montant", &Commande::remiseMontant, toDouble),
        col("montant_paye", &Commande::montantPaye, toDouble),
        col("statut", &Commande::statut, withDefault("active")),
        col("notes", &Commande::notes, asIs),
        col("created_by", &Commande::createdBy, asIs),
        col("company_id", &Commande::companyId, asIs),
        col("succursale_id", &Commande::succursaleId, asIs),
        col("delivery_id", &Commande::deliveryId, asIs),
        col("vente_id", &Commande::venteId, asIs),
        col("is_synced", &Commande::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Commande::pendingAction, asIs),
        col("pending_settle_amount", &Commande::pendingSettleAmount, noneWhenMissing(toDouble)),
        col("pending_settle_method", &Commande::pendingSettleMethod, asIs),
        col("created_at", &Commande::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Commande>& serverFields() {
    static const FieldTable<Commande> table{
        readOnly("id", &Commande::syncId, textForm),
        readOnly("numero_commande", &Commande::numeroCommande, withDefault("")),
        readOnly("client_id", &Commande::clientId, noneWhenMissing(toInt)),
        Field<Commande>{"client_name", [](Commande& c, const Json& map) { c.clientName = clientFullName(map); }, {}},
        readOnly("client_phone", &Commande::clientPhone, firstOf("client_phone_saved", asIs)),
        readOnly("date_commande", &Commande::dateCommande, nowWhenAbsent),
        readOnly("statut_livraison", &Commande::statutLivraison, withDefault("en_attente")),
        readOnly("type_reglement", &Commande::typeReglement, withDefault("comptant")),
        readOnly("payment_method", &Commande::paymentMethod, asIs),
        readOnly("devise", &Commande::devise, withDefault("CDF")),
        readOnly("total_ttc", &Commande::totalTtc, toDouble),
        readOnly("remise_montant", &Commande::remiseMontant, toDouble),
        readOnly("montant_paye", &Commande::montantPaye, toDouble),
        readOnly("statut", &Commande::statut, withDefault("active")),
        readOnly("notes", &Commande::notes, asIs),
        readOnly("created_by", &Commande::createdBy, toInt),
        readOnly("company_id", &Commande::companyId, toInt),
        readOnly("succursale_id", &Commande::succursaleId, noneWhenMissing(toInt)),
        readOnly("delivery_id", &Commande::deliveryId, noneWhenMissing(toInt)),
        readOnly("vente_id", &Commande::venteId, noneWhenMissing(toInt)),
        readOnly("is_synced", &Commande::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Commande::createdAt, notReadNow),
        readOnly("items", &Commande::items, listOf<CommandeDetail>(&CommandeDetail::fromJson)),
    };
    return table;
}
} // namespace

CommandeDetail CommandeDetail::fromMap(const Json& map) { return detailRowFields().read(map); }

const fields::FieldTable<CommandeDetail>& CommandeDetail::rowTable() { return detailRowFields(); }

CommandeDetail CommandeDetail::fromJson(const Json& json) { return detailServerFields().read(json); }

Commande Commande::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Commande>& Commande::rowTable() { return rowFields(); }

Commande Commande::fromJson(const Json& json) { return serverFields().read(json); }

Json Commande::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
