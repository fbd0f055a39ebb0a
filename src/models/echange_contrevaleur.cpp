/*
 * Converts a product exchange between its struct, its local row and the server's JSON, using one
 * table of columns. fromMap and toMap work on the row side alone. fromJson needs more: the client
 * and the two products have no server form in the table, so the caller looks up their local ids
 * first and passes them in. The table also fixes the order in which fields are pushed and the
 * columns that identify an exchange.
 */
#include "models/echange_contrevaleur.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
// A server exchange always moves at least one unit: 0 or an unreadable quantity means 1.
struct ToDoubleOneWhenZero {
    // M is the type of the member being filled, so the same converter would serve a double or an
    // optional double.
    template <class M>
    M read(const Json* v) const {
        const double d = _toDouble(v);
        // Only an exact zero is replaced: 0 gives 1, while 0.5 stays 0.5 and a negative quantity
        // passes through unchanged.
        return M(d == 0 ? 1.0 : d);
    }
};

// The numbers given to pushed() and pushedAs() are places in the sent record, not positions in
// this list: type_client goes first although client_id is declared before it, and payment_method
// (10) goes before montant_paye (11), which is sent as "amount_paid". Columns may share a place,
// as the two quantities do at 8 and the two prices at 9. The key requires the day and the new
// product, and adds both prices and the amount paid.
const RecordDeclaration<EchangeContrevaleur>& declaration() {
    using E = EchangeContrevaleur;
    static const RecordDeclaration<E> declared{
        column("id", &E::id, asIs).role(Role::LocalId),
        column("sync_id", &E::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_echange", &E::numeroEchange, withDefault("")).server(),
        column("client_id", &E::clientId, asIs).links("clients").pushed(2),
        column("type_client", &E::typeClient, withDefault("interne")).server().pushed(1),
        column("externe_nom", &E::externeNom, asIs).server().pushedAs(textOrEmpty, 3),
        column("externe_telephone", &E::externeTelephone, asIs).server().pushedAs(textOrEmpty, 3),
        column("externe_boutique", &E::externeBoutique, asIs).server().pushedAs(textOrEmpty, 3),
        column("date_echange", &E::dateEchange, isoDateTime).server(nowWhenAbsent).requiredKey(Key::Day),
        column("ancien_produit_id", &E::ancienProduitId, asIs).links("products").pushed(5),
        column("ancien_produit_nom", &E::ancienProduitNom, withDefault("")).server().pushed(4),
        column("ancien_produit_currency", &E::ancienProduitCurrency, withDefault("CDF")).server().pushed(6),
        column("nouveau_produit_id", &E::nouveauProduitId, asIs)
            .links("products")
            .pushed(7)
            .requiredKey(Key::Reference),
        column("nouveau_produit_currency", &E::nouveauProduitCurrency, withDefault("CDF")).server(),
        column("quantite_ancien", &E::quantiteAncien, numberToRealOr(1))
            .server(ToDoubleOneWhenZero{})
            .pushedAs(shortestDecimalText, 8),
        column("quantite_nouveau", &E::quantiteNouveau, numberToRealOr(1))
            .server(ToDoubleOneWhenZero{})
            .pushedAs(shortestDecimalText, 8),
        column("prix_ancien", &E::prixAncien, toDouble).server().pushedAs(shortestDecimalText, 9).key(Key::Money),
        column("prix_nouveau", &E::prixNouveau, toDouble).server().pushedAs(shortestDecimalText, 9).key(Key::Money),
        column("total_ancien", &E::totalAncien, toDouble).server(),
        column("total_nouveau", &E::totalNouveau, toDouble).server(),
        column("difference_a_payer", &E::differenceAPayer, toDouble).server(),
        column("montant_paye", &E::montantPaye, toDouble)
            .server()
            .pushedAs(shortestDecimalText, 11)
            .pushedUnder("amount_paid")
            .key(Key::Money),
        column("monnaie", &E::monnaie, toDouble).server(),
        column("payment_method", &E::paymentMethod, withDefault("cash")).server().pushed(10),
        column("statut", &E::statut, withDefault("complete")).server(),
        column("notes", &E::notes, asIs).server().pushedAs(textOrEmpty, 12),
        column("created_by", &E::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("company_id", &E::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &E::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &E::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &E::createdAt, nowWhenMissingOrMalformed).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<EchangeContrevaleur>& EchangeContrevaleur::declared() { return declaration(); }

EchangeContrevaleur EchangeContrevaleur::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<EchangeContrevaleur>& EchangeContrevaleur::rowTable() { return declaration().row(); }

// ancienProduitId and clientId have the same type, so swapping them compiles without a warning and
// links the exchange to the wrong records. Either may be none, but nouveauProduitId must be a real
// id, since the new product is a required part of the key.
EchangeContrevaleur EchangeContrevaleur::fromJson(const Json& json, std::optional<int64_t> ancienProduitId,
                                                  std::optional<int64_t> clientId, int64_t nouveauProduitId) {
    // The three ids are still at their defaults after this read (none, none and 0), so the
    // assignments below must follow it; set earlier, they would be overwritten by the whole
    // struct.
    EchangeContrevaleur e = declaration().server().read(json);
    e.ancienProduitId = ancienProduitId;
    e.clientId = clientId;
    e.nouveauProduitId = nouveauProduitId;
    return e;
}

Json EchangeContrevaleur::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
