#include "models/tax_type.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxType;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("champ_extra_label", &R::champExtraLabel, asIs),
        readOnly("company_id", &R::companyId, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("champ_extra_label", &R::champExtraLabel, asIs),
    };
    return table;
}
} // namespace

TaxType TaxType::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TaxType>& TaxType::rowTable() { return rowFields(); }

TaxType TaxType::fromJson(const Json& json, int64_t companyId) {
    TaxType t = serverFields().read(json);
    t.companyId = companyId;
    return t;
}

} // namespace kesoru
