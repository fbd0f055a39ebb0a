#include "models/commande.h"

#include "core/record_declaration.h"
#include "models/document_keys.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
// The server sends the client's name split in two; `client_name` only stands in when both are blank.
std::optional<QString> clientFullName(const Json& map) {
    const QString full = joinedNames(map, "first_name", "last_name");
    if (!full.isEmpty()) return full;
    return asIs.read<std::optional<QString>>(lookup(map, "client_name"));
}

// The server takes an order as on its way or waiting; any other state here goes as waiting.
Json onItsWayOrWaiting(const QString& state) { return state == QLatin1String("en_cours") ? "en_cours" : "en_attente"; }

using D = CommandeDetail;
using R = Commande;

// The lines are written by the order's own statements; the row only reads them back.
const RecordDeclaration<D>& detailDeclaration() {
    static const RecordDeclaration<D> declared{
        readColumn("id", &D::id, asIs).server(noneWhenMissing(toInt)),
        readColumn("commande_id", &D::commandeId, asIs),
        // A line goes as its product, by the server's id (the family's link), and its quantity.
        readColumn("produit_id", &D::produitId, asIs).server(noneWhenMissing(toInt)).links("products").pushed().pushedUnder("id"),
        readColumn("nom_produit", &D::nomProduit, asIs).server(firstOf("product_name", asIs)),
        readColumn("quantite", &D::quantite, toDouble).server().pushed(),
        readColumn("prix_unitaire", &D::prixUnitaire, toDouble).server(),
        readColumn("total_ligne", &D::totalLigne, toDouble).server(),
    };
    return declared;
}

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        documentKey::number(column("numero_commande", &R::numeroCommande, asIs).server(withDefault(""))),
        // The push's body in its own order (the places given); the client as the server knows it (the
        // family's link), the typed-in name and phone of one it does not know.
        documentKey::client(column("client_id", &R::clientId, asIs).server(noneWhenMissing(toInt)).links("clients").pushed(1)),
        documentKey::clientName(column("client_name", &R::clientName, asIs)
                                    .serverFrom(clientFullName)
                                    .pushedAs(textOrEmpty, 2)
                                    .pushedUnder("new_client_name")),
        column("client_phone", &R::clientPhone, asIs)
            .server(firstOf("client_phone_saved", asIs))
            .pushedAs(textOrEmpty, 3)
            .pushedUnder("new_client_phone"),
        pushedSlot<R>("produits", 4),
        documentKey::day(column("date_commande", &R::dateCommande, isoDateTime).server(nowWhenAbsent)),
        column("statut_livraison", &R::statutLivraison, withDefault("en_attente")).server().pushedAs(onItsWayOrWaiting, 9),
        column("type_reglement", &R::typeReglement, withDefault("comptant")).server().pushed(6),
        column("payment_method", &R::paymentMethod, asIs).server().pushedAs(textOr("cash"), 7),
        column("devise", &R::devise, withDefault("CDF")).server().pushed(8),
        documentKey::total(column("total_ttc", &R::totalTtc, toDouble).server()),
        column("remise_montant", &R::remiseMontant, toDouble).server().pushed(5),
        column("montant_paye", &R::montantPaye, toDouble).server().pushed(11),
        column("statut", &R::statut, withDefault("active")).server(),
        column("notes", &R::notes, asIs).server().pushedAs(textOrEmpty, 10),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("succursale_id", &R::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope).pushed(12),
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
const fields::RecordDeclaration<CommandeDetail>& CommandeDetail::declared() { return detailDeclaration(); }

CommandeDetail CommandeDetail::fromJson(const Json& json) { return detailDeclaration().server().read(json); }

Commande Commande::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Commande>& Commande::rowTable() { return declaration().row(); }
const fields::RecordDeclaration<Commande>& Commande::declared() { return declaration(); }

Commande Commande::fromJson(const Json& json) { return declaration().server().read(json); }

Json Commande::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
