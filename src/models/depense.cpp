#include "models/depense.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Depense;

const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_bon", &R::numeroBon, asIs).server(withDefault("")),
        column("motif", &R::motif, asIs).server(withDefault("")),
        column("categorie", &R::categorie, asIs).server(withDefault("autre")),
        column("montant", &R::montant, numberToReal).server(toDouble),
        column("devise", &R::devise, withDefault("FC")).server(),
        column("compte_tresorerie", &R::compteTresorerie, withDefault("cash")).server(),
        column("nature_sortie", &R::natureSortie, withDefault("charge")).server(),
        column("date_depense", &R::dateDepense, isoDateTime).server(nowWhenAbsent),
        column("beneficiaire", &R::beneficiaire, asIs).server(),
        column("reference", &R::reference, asIs).server(),
        column("description", &R::description, asIs).server(),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

Depense Depense::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Depense>& Depense::rowTable() { return declaration().row(); }

Depense Depense::fromJson(const Json& json) { return declaration().server().read(json); }

Json Depense::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
