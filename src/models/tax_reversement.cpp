/*
 * Reads agent remittances from cached rows or from the server's records through one column
 * declaration, built on first use. company_id is a row column with no server() mark, so fromJson
 * takes the company from its caller. ecart is read as sent and is not recomputed from
 * montant_reverse and montant_attendu.
 */
#include "models/tax_reversement.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxReversement;

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).server().role(Role::ServerId),
        readColumn("agent_nom_cache", &R::agentNomCache, withDefault("")).server("agent_nom", withDefault("")),
        readColumn("date_debut", &R::dateDebut, withDefault("")).server(),
        readColumn("date_fin", &R::dateFin, withDefault("")).server(),
        readColumn("montant_attendu", &R::montantAttendu, numberToReal).server(),
        readColumn("montant_reverse", &R::montantReverse, numberToReal).server(),
        readColumn("devise", &R::devise, withDefault("CDF")).server(),
        readColumn("ecart", &R::ecart, numberToReal).server(),
        readColumn("company_id", &R::companyId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TaxReversement>& TaxReversement::declared() { return declaration(); }

TaxReversement TaxReversement::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TaxReversement>& TaxReversement::rowTable() { return declaration().row(); }

TaxReversement TaxReversement::fromJson(const Json& json, int64_t companyId) {
    TaxReversement r = declaration().server().read(json);
    // Set after the read, which returns a whole new object; without this line the remittance would
    // keep company 0.
    r.companyId = companyId;
    return r;
}

} // namespace kesoru
