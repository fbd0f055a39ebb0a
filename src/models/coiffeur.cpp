/*
 * Declares the columns of a Coiffeur record once and routes its conversions through that table:
 * fromMap and toMap use the row side, fromJson the server side. The two sides differ in where the
 * ids come from, since the server's "id" lands in syncId and the local id is left for the
 * database.
 */
#include "models/coiffeur.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<Coiffeur>& declaration() {
    // A row without is_synced counts as 0, whereas a server record is marked 1 without looking at
    // the payload. Its created_at is likewise the moment of reading, not a date the server sent.
    // No column here is declared as pushed.
    static const RecordDeclaration<Coiffeur> declared{
        column("id", &Coiffeur::id, asIs).role(Role::LocalId),
        column("sync_id", &Coiffeur::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &Coiffeur::nom, withDefault("")).server().key(Key::Text).form(),
        column("telephone", &Coiffeur::telephone, asIs).server().form(),
        column("pourcentage_defaut", &Coiffeur::pourcentageDefaut, toDouble).server().form(),
        column("status", &Coiffeur::status, withDefault("actif")).server().form(FieldKind::Choice),
        column("succursale_id", &Coiffeur::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &Coiffeur::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &Coiffeur::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("is_synced", &Coiffeur::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &Coiffeur::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &Coiffeur::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Coiffeur>& Coiffeur::declared() { return declaration(); }

Coiffeur Coiffeur::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Coiffeur>& Coiffeur::rowTable() { return declaration().row(); }

// Complete without further ids from the caller, because the branch and company are read from the
// payload itself. The local id and the pending action have no server reader and keep their
// defaults.
Coiffeur Coiffeur::fromJson(const Json& json) { return declaration().server().read(json); }

Json Coiffeur::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
