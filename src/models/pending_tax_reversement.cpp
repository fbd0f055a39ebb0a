/*
 * Stores and reloads remittances waiting to be sent. fromMap and toMap work from the row side of
 * one shared column list, so what one writes the other can read, and declared() gives access to
 * its push, key and form parts.
 */
#include "models/pending_tax_reversement.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PendingTaxReversement;

const RecordDeclaration<R>& declaration() {
    // The agent appears twice for different uses: agent_user_id is pushed and chosen in the form,
    // while the key compares agent_nom_cache, since the server's statements carry the name. The
    // period's two ends are kept as text and compared as days, and together with name, currency
    // and amount they complete the key.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("local_batch_id", &R::localBatchId, withDefault("")),
        column("agent_user_id", &R::agentUserId, asIs).pushed().form(FieldKind::Choice),
        // The server's statements call the agent "agent_nom".
        column("agent_nom_cache", &R::agentNomCache, withDefault("")).server("agent_nom", withDefault("")).key(Key::Text),
        column("date_debut", &R::dateDebut, withDefault("")).pushed().key(Key::Day).form(FieldKind::Date),
        column("date_fin", &R::dateFin, withDefault("")).pushed().key(Key::Day).form(FieldKind::Date),
        column("devise", &R::devise, withDefault("CDF")).pushed().key(Key::Text).form(FieldKind::Choice),
        column("montant_reverse", &R::montantReverse, numberToReal).pushed().key(Key::Money).form(),
        column("note", &R::note, asIs).pushed().form(),
        column("company_id", &R::companyId, asIs).role(Role::Scope),
        column("created_at", &R::createdAt, nowWhenAbsent),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<PendingTaxReversement>& PendingTaxReversement::declared() { return declaration(); }

PendingTaxReversement PendingTaxReversement::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<PendingTaxReversement>& PendingTaxReversement::rowTable() { return declaration().row(); }

Json PendingTaxReversement::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
