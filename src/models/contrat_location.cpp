/*
 * Converts a lease between its struct, its local row and the server's JSON, all from one table of
 * columns. fromMap and toMap use the row side of that table and fromJson the server side, so a
 * column's name and conversions are changed in one place. The same table also marks which columns
 * are pushed, which link to other tables and which make up the key that identifies a lease.
 */
#include "models/contrat_location.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = ContratLocation;

// The pending members stay none, so merging a server contract clears a local conflict.
const RecordDeclaration<R>& declaration() {
    // Built on the first call and shared by later ones; C++ makes this initialisation happen once
    // even if several threads arrive together. References returned by declared() therefore stay
    // valid after the call.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("locataire_id", &R::locataireId, asIs).server(toInt).links("locataires").pushed().key(Key::Reference),
        column("room_id", &R::roomId, asIs).server(toInt).links("rooms").pushed().key(Key::Reference),
        column("numero_contrat", &R::numeroContrat, withDefault("")).server(),
        column("date_debut", &R::dateDebut, isoDateTime).server(nowWhenAbsent).pushed().key(Key::Day),
        column("date_fin", &R::dateFin, isoDateTime).server(nowWhenAbsent).pushed(),
        column("loyer_mensuel", &R::loyerMensuel, numberToReal).server(toDouble).pushed(),
        column("caution", &R::caution, numberToReal).server(toDouble).pushed(),
        column("devise", &R::devise, withDefault("USD")).server().pushed(),
        column("type_contrat", &R::typeContrat, withDefault("chambre")).server().pushed(),
        column("conditions", &R::conditions, asIs).server().pushed(),
        column("statut", &R::statut, withDefault("actif")).server(),
        column("date_resiliation", &R::dateResiliation, lenientDateTime).server(),
        column("motif_resiliation", &R::motifResiliation, asIs).server(),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("pending_operation", &R::pendingOperation, asIs),
        column("conflict_reason", &R::conflictReason, asIs),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
        serverField(readOnly("room_number", &R::roomNumber, asIs)),
        column("date_resiliation_pending", &R::dateResiliationPending, lenientDateTime),
        column("motif_resiliation_pending", &R::motifResiliationPending, asIs),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<ContratLocation>& ContratLocation::declared() { return declaration(); }

ContratLocation ContratLocation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<ContratLocation>& ContratLocation::rowTable() { return declaration().row(); }

// roomNumber is declared read-only, so a room number received from the server does not survive a
// trip through toMap and fromMap.
Json ContratLocation::toMap() const { return declaration().row().write(*this); }

// The server's "id" goes into syncId as text (42 becomes "42"), while the local id has no server
// form and stays none. Only the JSON is at hand here, so locataireId and roomId hold the ids as
// sent, not ones looked up in local tables.
ContratLocation ContratLocation::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
