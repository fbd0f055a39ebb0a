#include "models/tax_reversement.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxReversement;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("agent_nom_cache", &R::agentNomCache, withDefault("")),
        readOnly("date_debut", &R::dateDebut, withDefault("")),
        readOnly("date_fin", &R::dateFin, withDefault("")),
        readOnly("montant_attendu", &R::montantAttendu, numberToReal),
        readOnly("montant_reverse", &R::montantReverse, numberToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("ecart", &R::ecart, numberToReal),
        readOnly("company_id", &R::companyId, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("agent_nom", &R::agentNomCache, withDefault("")),
        readOnly("date_debut", &R::dateDebut, withDefault("")),
        readOnly("date_fin", &R::dateFin, withDefault("")),
        readOnly("montant_attendu", &R::montantAttendu, numberToReal),
        readOnly("montant_reverse", &R::montantReverse, numberToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("ecart", &R::ecart, numberToReal),
    };
    return table;
}
} // namespace

TaxReversement TaxReversement::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TaxReversement>& TaxReversement::rowTable() { return rowFields(); }

TaxReversement TaxReversement::fromJson(const Json& json, int64_t companyId) {
    TaxReversement r = serverFields().read(json);
    r.companyId = companyId;
    return r;
}

} // namespace kesoru
