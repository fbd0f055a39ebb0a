#include "models/tax_contribuable.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxContribuable;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("numero_identification", &R::numeroIdentification, asIs),
        readOnly("telephone", &R::telephone, asIs),
        readOnly("activite", &R::activite, asIs),
        readOnly("solde_cdf", &R::soldeCdf, numberToReal),
        readOnly("solde_usd", &R::soldeUsd, numberToReal),
        readOnly("succursale_id", &R::succursaleId, asIs),
        readOnly("company_id", &R::companyId, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("numero_identification", &R::numeroIdentification, asIs),
        readOnly("telephone", &R::telephone, asIs),
        readOnly("activite", &R::activite, asIs),
        readOnly("solde_cdf", &R::soldeCdf, numberToReal),
        readOnly("solde_usd", &R::soldeUsd, numberToReal),
    };
    return table;
}
} // namespace

TaxContribuable TaxContribuable::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TaxContribuable>& TaxContribuable::rowTable() { return rowFields(); }

TaxContribuable TaxContribuable::fromJson(const Json& json, int64_t succursaleId, int64_t companyId) {
    TaxContribuable c = serverFields().read(json);
    c.succursaleId = succursaleId;
    c.companyId = companyId;
    return c;
}

} // namespace kesoru
