/*
 * Reads the kinds of tax through a single column declaration, by row() for the cache and by
 * server() for a sync. champ_extra_label has no default text on either path, so a tax without a
 * label stays distinct from one with an empty label.
 */
#include "models/tax_type.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxType;

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).server().role(Role::ServerId),
        readColumn("nom", &R::nom, withDefault("")).server(),
        readColumn("champ_extra_label", &R::champExtraLabel, asIs).server(),
        readColumn("company_id", &R::companyId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TaxType>& TaxType::declared() { return declaration(); }

TaxType TaxType::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TaxType>& TaxType::rowTable() { return declaration().row(); }

TaxType TaxType::fromJson(const Json& json, int64_t companyId) {
    TaxType t = declaration().server().read(json);
    // company_id has no server() mark, so without this line the tax type would belong to company
    // 0.
    t.companyId = companyId;
    return t;
}

} // namespace kesoru
