/*
 * Reads a taxpayer from a local row or from a server record. It is built with readColumn and
 * offers no toMap, so this record is not written back to a row here.
 */
#include "models/tax_contribuable.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxContribuable;

const RecordDeclaration<R>& declaration() {
    // The id is the server's own and there is no separate local one. The balances in CDF and USD
    // are two independent columns, neither converted nor summed.
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).server().role(Role::ServerId),
        readColumn("nom", &R::nom, withDefault("")).server(),
        readColumn("numero_identification", &R::numeroIdentification, asIs).server(),
        readColumn("telephone", &R::telephone, asIs).server(),
        readColumn("activite", &R::activite, asIs).server(),
        readColumn("solde_cdf", &R::soldeCdf, numberToReal).server(),
        readColumn("solde_usd", &R::soldeUsd, numberToReal).server(),
        readColumn("succursale_id", &R::succursaleId, asIs).role(Role::Scope),
        readColumn("company_id", &R::companyId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TaxContribuable>& TaxContribuable::declared() { return declaration(); }

TaxContribuable TaxContribuable::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TaxContribuable>& TaxContribuable::rowTable() { return declaration().row(); }

TaxContribuable TaxContribuable::fromJson(const Json& json, int64_t succursaleId, int64_t companyId) {
    // The payload is not asked for the branch or the company, so both must be set after the read
    // or they would keep their defaults. Both arguments are integers, branch first, and a swapped
    // call would compile.
    TaxContribuable c = declaration().server().read(json);
    c.succursaleId = succursaleId;
    c.companyId = companyId;
    return c;
}

} // namespace kesoru
