/*
 * Stores and reloads tax payments waiting to be sent, through one column list shared by fromMap
 * and toMap. The same list, reached through declared(), also describes what is pushed, what
 * identifies a payment and what the form edits.
 */
#include "models/pending_tax_payment.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxPayment;

const RecordDeclaration<R>& declaration() {
    // Push and key carry separate numbers, so changing one order leaves the other alone. The push
    // goes branch, tax type, name, extra field, then amount, currency and mode, which share 5. The
    // key goes name, amount, currency, extra field, branch. For example, champ_extra_valeur is 4
    // in both, while montant is 5 in the push and 2 in the key.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("local_batch_id", &R::localBatchId, withDefault("")),
        // The server's payment lines call the taxpayer "contribuable_nom".
        column("nom", &R::nom, withDefault("")).server("contribuable_nom", withDefault("")).pushed(3).key(Key::Text, 1).form(),
        column("tax_type_id", &R::taxTypeId, asIs).pushed(2),
        column("tax_type_nom_cache", &R::taxTypeNomCache, asIs),
        column("champ_extra_valeur", &R::champExtraValeur, asIs).pushed(4).key(Key::Text, 4).form(),
        column("montant", &R::montant, numberToReal).pushed(5).key(Key::Money, 2).form(),
        column("devise", &R::devise, withDefault("CDF")).pushed(5).key(Key::Text, 3).form(FieldKind::Choice),
        column("mode_paiement", &R::modePaiement, withDefault("cash")).pushed(5).form(FieldKind::Choice),
        column("succursale_id", &R::succursaleId, asIs).pushed(1).key(Key::Reference, 5).role(Role::Scope),
        column("company_id", &R::companyId, asIs).role(Role::Scope),
        column("created_at", &R::createdAt, nowWhenAbsent),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<PendingTaxPayment>& PendingTaxPayment::declared() { return declaration(); }

PendingTaxPayment PendingTaxPayment::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<PendingTaxPayment>& PendingTaxPayment::rowTable() { return declaration().row(); }

Json PendingTaxPayment::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
