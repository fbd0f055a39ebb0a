#include "models/tax_tarif.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxTarif;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("tax_type_id", &R::taxTypeId, asIs),
        readOnly("tax_type_nom_cache", &R::taxTypeNomCache, asIs),
        readOnly("montant", &R::montant, numberToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("periodicite", &R::periodicite, withDefault("unique")),
        readOnly("company_id", &R::companyId, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("tax_type_id", &R::taxTypeId, asIs),
        readOnly("tax_type_nom", &R::taxTypeNomCache, asIs),
        readOnly("montant", &R::montant, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("periodicite", &R::periodicite, withDefault("unique")),
    };
    return table;
}
} // namespace

TaxTarif TaxTarif::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TaxTarif>& TaxTarif::rowTable() { return rowFields(); }

TaxTarif TaxTarif::fromJson(const Json& json, int64_t companyId) {
    TaxTarif t = serverFields().read(json);
    t.companyId = companyId;
    return t;
}

} // namespace kesoru
