#include "models/pending_tax_tarif.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxTarif;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("local_batch_id", &R::localBatchId, withDefault("")),
        col("tax_type_id", &R::taxTypeId, asIs),
        col("tax_type_nom_cache", &R::taxTypeNomCache, asIs),
        col("montant", &R::montant, numberToReal),
        col("devise", &R::devise, withDefault("CDF")),
        col("periodicite", &R::periodicite, withDefault("unique")),
        col("company_id", &R::companyId, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

PendingTaxTarif PendingTaxTarif::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<PendingTaxTarif>& PendingTaxTarif::rowTable() { return rowFields(); }

Json PendingTaxTarif::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
