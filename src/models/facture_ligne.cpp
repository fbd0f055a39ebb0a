/*
 * Converts an invoice line between the local row, the server's JSON and the struct, from a single
 * column declaration. Reading or writing a row needs nothing else, but a line read from the server
 * is complete only once fromJson() has added the company and the local invoice given by its
 * caller.
 */
#include "models/facture_ligne.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FactureLigne;

const RecordDeclaration<R>& declaration() {
    // facture_id and company_id have no server() call, which is why fromJson() must set both.
    // facture_id is also the one column marked with requiredKey; type, libelle and montant use the
    // ordinary key().
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("facture_id", &R::factureId, asIs).links("factures_patient").requiredKey(Key::Reference),
        column("type", &R::type, withDefault("autre")).server().pushed().key(Key::Text),
        column("libelle", &R::libelle, withDefault("")).server().pushed().key(Key::Text),
        column("montant", &R::montant, numberToReal).server(numberOrNumericTextToReal).pushed().key(Key::Money),
        column("company_id", &R::companyId, asIs).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<FactureLigne>& FactureLigne::declared() { return declaration(); }

FactureLigne FactureLigne::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<FactureLigne>& FactureLigne::rowTable() { return declaration().row(); }

Json FactureLigne::toMap() const { return declaration().row().write(*this); }

// Both ids are plain int64_t values, so the compiler won't notice them being swapped: the company
// comes first, then the invoice. They are assigned after the read because it produces a whole new
// record.
FactureLigne FactureLigne::fromJson(const Json& json, int64_t companyId, int64_t factureId) {
    FactureLigne l = declaration().server().read(json);
    l.companyId = companyId;
    l.factureId = factureId;
    return l;
}

} // namespace kesoru
