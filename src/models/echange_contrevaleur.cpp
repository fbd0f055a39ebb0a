#include "models/echange_contrevaleur.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
// A server exchange always moves at least one unit: 0 or an unreadable quantity means 1.
struct ToDoubleOneWhenZero {
    template <class M>
    M read(const Json* v) const {
        const double d = _toDouble(v);
        return M(d == 0 ? 1.0 : d);
    }
};

const FieldTable<EchangeContrevaleur>& rowFields() {
    using E = EchangeContrevaleur;
    static const FieldTable<E> table{
        col("id", &E::id, asIs),
        col("sync_id", &E::syncId, asIs),
        col("numero_echange", &E::numeroEchange, withDefault("")),
        col("client_id", &E::clientId, asIs),
        col("type_client", &E::typeClient, withDefault("interne")),
        col("externe_nom", &E::externeNom, asIs),
        col("externe_telephone", &E::externeTelephone, asIs),
        col("externe_boutique", &E::externeBoutique, asIs),
        col("date_echange", &E::dateEchange, isoDateTime),
        col("ancien_produit_id", &E::ancienProduitId, asIs),
        col("ancien_produit_nom", &E::ancienProduitNom, withDefault("")),
        col("ancien_produit_currency", &E::ancienProduitCurrency, withDefault("CDF")),
        col("nouveau_produit_id", &E::nouveauProduitId, asIs),
        col("nouveau_produit_currency", &E::nouveauProduitCurrency, withDefault("CDF")),
        col("quantite_ancien", &E::quantiteAncien, numberToRealOr(1)),
        col("quantite_nouveau", &E::quantiteNouveau, numberToRealOr(1)),
        col("prix_ancien", &E::prixAncien, toDouble),
        col("prix_nouveau", &E::prixNouveau, toDouble),
        col("total_ancien", &E::totalAncien, toDouble),
        col("total_nouveau", &E::totalNouveau, toDouble),
        col("difference_a_payer", &E::differenceAPayer, toDouble),
        col("montant_paye", &E::montantPaye, toDouble),
        col("monnaie", &E::monnaie, toDouble),
        col("payment_method", &E::paymentMethod, withDefault("cash")),
        col("statut", &E::statut, withDefault("complete")),
        col("notes", &E::notes, asIs),
        col("created_by", &E::createdBy, asIs),
        col("company_id", &E::companyId, asIs),
        col("is_synced", &E::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &E::pendingAction, asIs),
        col("created_at", &E::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}

const FieldTable<EchangeContrevaleur>& serverFields() {
    using E = EchangeContrevaleur;
    static const FieldTable<E> table{
        readOnly("id", &E::syncId, textForm),
        readOnly("numero_echange", &E::numeroEchange, withDefault("")),
        readOnly("type_client", &E::typeClient, withDefault("interne")),
        readOnly("externe_nom", &E::externeNom, asIs),
        readOnly("externe_telephone", &E::externeTelephone, asIs),
        readOnly("externe_boutique", &E::externeBoutique, asIs),
        readOnly("date_echange", &E::dateEchange, nowWhenAbsent),
        readOnly("ancien_produit_nom", &E::ancienProduitNom, withDefault("")),
        readOnly("ancien_produit_currency", &E::ancienProduitCurrency, withDefault("CDF")),
        readOnly("nouveau_produit_currency", &E::nouveauProduitCurrency, withDefault("CDF")),
        readOnly("quantite_ancien", &E::quantiteAncien, ToDoubleOneWhenZero{}),
        readOnly("quantite_nouveau", &E::quantiteNouveau, ToDoubleOneWhenZero{}),
        readOnly("prix_ancien", &E::prixAncien, toDouble),
        readOnly("prix_nouveau", &E::prixNouveau, toDouble),
        readOnly("total_ancien", &E::totalAncien, toDouble),
        readOnly("total_nouveau", &E::totalNouveau, toDouble),
        readOnly("difference_a_payer", &E::differenceAPayer, toDouble),
        readOnly("montant_paye", &E::montantPaye, toDouble),
        readOnly("monnaie", &E::monnaie, toDouble),
        readOnly("payment_method", &E::paymentMethod, withDefault("cash")),
        readOnly("statut", &E::statut, withDefault("complete")),
        readOnly("notes", &E::notes, asIs),
        readOnly("created_by", &E::createdBy, noneWhenMissing(toInt)),
        readOnly("company_id", &E::companyId, toInt),
        readOnly("is_synced", &E::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &E::createdAt, notReadNow),
    };
    return table;
}
} // namespace

EchangeContrevaleur EchangeContrevaleur::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<EchangeContrevaleur>& EchangeContrevaleur::rowTable() { return rowFields(); }

EchangeContrevaleur EchangeContrevaleur::fromJson(const Json& json, std::optional<int64_t> ancienProduitId,
                                                  std::optional<int64_t> clientId, int64_t nouveauProduitId) {
    EchangeContrevaleur e = serverFields().read(json);
    e.ancienProduitId = ancienProduitId;
    e.clientId = clientId;
    e.nouveauProduitId = nouveauProduitId;
    return e;
}

Json EchangeContrevaleur::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
