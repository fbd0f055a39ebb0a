#include "models/commande.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
// The server sends the client's name split in two; `client_name` only stands in when both are blank.
std::optional<QString> clientFullName(const Json& map) {
    const QString full = joinedNames(map, "first_name", "last_name");
    if (!full.isEmpty()) return full;
    return asIs.read<std::optional<QString>>(lookup(map, "client_name"));
}

using D = CommandeDetail;
using R = Commande;

// The lines are written by the order's own statements; the row only reads them back.
const RecordDeclaration<D>& detailDeclaration() {
    static const RecordDeclaration<D> declared{
        readColumn("id", &D::id, asIs).server(noneWhenMissing(toInt)),
        readColumn("commande_id", &D::commandeId, asIs),
        readColumn("produit_id", &D::produitId, asIs).server(noneWhenMissing(toInt)),
        readColumn("nom_produit", &D::nomProduit, asIs).server(firstOf("product_name", asIs)),
        readColumn("quantite", &D::quantite, toDouble).server(),
        readColumn("prix_unitaire", &D::prixUnitaire, toDouble).server(),
        readColumn("total_ligne", &D::totalLigne, toDouble).server(),
    };
    return declared;
}

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_commande", &R::numeroCommande, asIs).server(withDefault("")),
        column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)),
        column("client_name", &R::clientName, asIs).serverFrom(clientFullName),
        column("client_phone", &R::clientPhone, asIs).server(firstOf("client_phone_saved", asIs)),
        column("date_commande", &R::dateCommande, isoDateTime).server(nowWhenAbsent),
        column("statut_livraison", &R::statutLivraison, withDefault("en_attente")).server(),
        column("type_reglement", &R::typeReglement, withDefault("comptant")).server(),
        column("payment_method", &R::paymentMethod, asIs).server(),
        column("devise", &R::devise, withDefault("CDF")).server(),
        column("total_ttc", &R::totalTtc, toDouble).server(),
        column("remise_montant", &R::remiseMontant, toDouble).server(),
        column("montant_paye", &R::montantPaye, toDouble).server(),
        column("statut", &R::statut, withDefault("active")).server(),
        column("notes", &R::notes, asIs).server(),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("succursale_id", &R::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope),
        column("delivery_id", &R::deliveryId, asIs).server(noneWhenMissing(toInt)),
        column("vente_id", &R::venteId, asIs).server(noneWhenMissing(toInt)),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("pending_settle_amount", &R::pendingSettleAmount, noneWhenMissing(toDouble)).role(Role::SyncState),
        column("pending_settle_method", &R::pendingSettleMethod, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        serverField(readOnly("items", &R::items, listOf<D>(&D::fromJson))),
    };
    return declared;
}
} // namespace

CommandeDetail CommandeDetail::fromMap(const Json& map) { return detailDeclaration().row().read(map); }

const fields::FieldTable<CommandeDetail>& CommandeDetail::rowTable() { return detailDeclaration().row(); }

CommandeDetail CommandeDetail::fromJson(const Json& json) { return detailDeclaration().server().read(json); }

Commande Commande::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Commande>& Commande::rowTable() { return declaration().row(); }

Commande Commande::fromJson(const Json& json) { return declaration().server().read(json); }

Json Commande::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
