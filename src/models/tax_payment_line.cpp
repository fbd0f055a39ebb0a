#include "models/tax_payment_line.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using R = TaxPaymentLine;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::id, asIs),
        readOnly("numero_recu", &R::numeroRecu, withDefault("")),
        readOnly("qr_token", &R::qrToken, withDefault("")),
        readOnly("contribuable_nom_cache", &R::contribuableNomCache, withDefault("")),
        readOnly("tax_type_nom_cache", &R::taxTypeNomCache, withDefault("")),
        readOnly("champ_extra_valeur", &R::champExtraValeur, asIs),
        readOnly("montant", &R::montant, numberToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("mode_paiement", &R::modePaiement, withDefault("cash")),
        readOnly("date_paiement", &R::datePaiement, withDefault("")),
        readOnly("agent_nom_cache", &R::agentNomCache, asIs),
        readOnly("statut", &R::statut, withDefault("actif")),
        readOnly("company_id", &R::companyId, asIs),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("numero_recu", &R::numeroRecu, withDefault("")),
        readOnly("qr_token", &R::qrToken, withDefault("")),
        readOnly("contribuable_nom", &R::contribuableNomCache, withDefault("")),
        readOnly("tax_type_nom", &R::taxTypeNomCache, withDefault("")),
        readOnly("champ_extra_valeur", &R::champExtraValeur, asIs),
        readOnly("montant", &R::montant, numberOrNumericTextToReal),
        readOnly("devise", &R::devise, withDefault("CDF")),
        readOnly("mode_paiement", &R::modePaiement, withDefault("cash")),
        readOnly("date_paiement", &R::datePaiement, withDefault("")),
        readOnly("agent_nom", &R::agentNomCache, asIs),
        readOnly("statut", &R::statut, withDefault("actif")),
        readOnly("company_id", &R::companyId, intOrNumericText),
    };
    return table;
}
} // namespace

TaxPaymentLine TaxPaymentLine::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<TaxPaymentLine>& TaxPaymentLine::rowTable() { return rowFields(); }

TaxPaymentLine TaxPaymentLine::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
