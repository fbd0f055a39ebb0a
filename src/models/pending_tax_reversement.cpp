#include "models/pending_tax_reversement.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxReversement;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("local_batch_id", &R::localBatchId, withDefault("")),
        col("agent_user_id", &R::agentUserId, asIs),
        col("agent_nom_cache", &R::agentNomCache, withDefault("")),
        col("date_debut", &R::dateDebut, withDefault("")),
        col("date_fin", &R::dateFin, withDefault("")),
        col("devise", &R::devise, withDefault("CDF")),
        col("montant_reverse", &R::montantReverse, numberToReal),
        col("note", &R::note, asIs),
        col("company_id", &R::companyId, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}
} // namespace

PendingTaxReversement PendingTaxReversement::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<PendingTaxReversement>& PendingTaxReversement::rowTable() { return rowFields(); }

Json PendingTaxReversement::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
