/*
 * Turns cached rows and server records into tax payment lines from one column declaration: fromMap
 * reads through its row() side and fromJson through its server() side. The three cached names are
 * stored with a _cache suffix but arrive without it, so the server's agent_nom lands in
 * agentNomCache. company_id is read from the server's record, which is why fromJson takes no
 * company argument.
 */
#include "models/tax_payment_line.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxPaymentLine;

// Built on the first call and then shared, so the references returned by declared() and rowTable()
// stay valid.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        readColumn("id", &R::id, asIs).role(Role::LocalId),
        readColumn("numero_recu", &R::numeroRecu, withDefault("")).server(),
        readColumn("qr_token", &R::qrToken, withDefault("")).server(),
        readColumn("contribuable_nom_cache", &R::contribuableNomCache, withDefault("")).server("contribuable_nom", withDefault("")),
        readColumn("tax_type_nom_cache", &R::taxTypeNomCache, withDefault("")).server("tax_type_nom", withDefault("")),
        readColumn("champ_extra_valeur", &R::champExtraValeur, asIs).server(),
        readColumn("montant", &R::montant, numberToReal).server(numberOrNumericTextToReal),
        readColumn("devise", &R::devise, withDefault("CDF")).server(),
        readColumn("mode_paiement", &R::modePaiement, withDefault("cash")).server(),
        readColumn("date_paiement", &R::datePaiement, withDefault("")).server(),
        readColumn("agent_nom_cache", &R::agentNomCache, asIs).server("agent_nom", asIs),
        readColumn("statut", &R::statut, withDefault("actif")).server(),
        readColumn("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<TaxPaymentLine>& TaxPaymentLine::declared() { return declaration(); }

TaxPaymentLine TaxPaymentLine::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<TaxPaymentLine>& TaxPaymentLine::rowTable() { return declaration().row(); }

// id has no server() mark, so a payment read here carries no local id.
TaxPaymentLine TaxPaymentLine::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
