/*
 * Stores and reloads tariffs waiting to be sent, using one shared column list for both directions.
 * That list also holds the push, key and form parts, which other code obtains through declared().
 */
#include "models/pending_tax_tarif.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxTarif;

const RecordDeclaration<R>& declaration() {
    // The four columns that are pushed, tax type, amount, currency and periodicity, are also the
    // key and the form fields, so a tariff is recognised by exactly what was sent.
    // tax_type_nom_cache has none of these parts and stays in the row.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("local_batch_id", &R::localBatchId, withDefault("")),
        column("tax_type_id", &R::taxTypeId, asIs).pushed().key(Key::Reference).form(FieldKind::Choice),
        column("tax_type_nom_cache", &R::taxTypeNomCache, asIs),
        column("montant", &R::montant, numberToReal).pushed().key(Key::Money).form(),
        column("devise", &R::devise, withDefault("CDF")).pushed().key(Key::Text).form(FieldKind::Choice),
        column("periodicite", &R::periodicite, withDefault("unique")).pushed().key(Key::Text).form(FieldKind::Choice),
        column("company_id", &R::companyId, asIs).role(Role::Scope),
        column("created_at", &R::createdAt, nowWhenAbsent),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<PendingTaxTarif>& PendingTaxTarif::declared() { return declaration(); }

PendingTaxTarif PendingTaxTarif::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<PendingTaxTarif>& PendingTaxTarif::rowTable() { return declaration().row(); }

Json PendingTaxTarif::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
