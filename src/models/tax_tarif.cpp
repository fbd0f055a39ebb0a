/*
 * Reads tax amounts from cached rows and from server records, with one column declaration serving
 * both. montant has its own server rule, numberOrNumericTextToReal, while the row uses
 * numberToReal, so changing one leaves the other as it was.
 */
#include "models/tax_tarif.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxTarif;

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).server().role(Role::ServerId),
        readColumn("tax_type_id", &R::taxTypeId, asIs).server(),
        readColumn("tax_type_nom_cache", &R::taxTypeNomCache, asIs).server("tax_type_nom", asIs),
        readColumn("montant", &R::montant, numberToReal).server(numberOrNumericTextToReal),
        readColumn("devise", &R::devise, withDefault("CDF")).server(),
        readColumn("periodicite", &R::periodicite, withDefault("unique")).server(),
        readColumn("company_id", &R::companyId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TaxTarif>& TaxTarif::declared() { return declaration(); }

TaxTarif TaxTarif::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TaxTarif>& TaxTarif::rowTable() { return declaration().row(); }

TaxTarif TaxTarif::fromJson(const Json& json, int64_t companyId) {
    TaxTarif t = declaration().server().read(json);
    // The server reading does not cover company_id, so the caller's value is stamped on here: for
    // company 7, the initial 0 becomes 7.
    t.companyId = companyId;
    return t;
}

} // namespace kesoru
