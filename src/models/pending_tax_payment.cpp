#include "models/pending_tax_payment.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxPayment;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("local_batch_id", &R::localBatchId, withDefault("")),
        col("nom", &R::nom, withDefault("")),
        col("tax_type_id", &R::taxTypeId, asIs),
        col("tax_type_nom_cache", &R::taxTypeNomCache, asIs),
        col("champ_extra_valeur", &R::champExtraValeur, asIs),
        col("montant", &R::montant, numberToReal),
        col("devise", &R::devise, withDefault("CDF")),
        col("mode_paiement", &R::modePaiement, withDefault("cash")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

PendingTaxPayment PendingTaxPayment::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<PendingTaxPayment>& PendingTaxPayment::rowTable() { return rowFields(); }

Json PendingTaxPayment::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
