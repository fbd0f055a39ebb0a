/*
 * Describes a tenant's columns once and uses that list to read rows, write rows and read server
 * payloads. Row and server conversions can differ for one column, so both sit side by side in its
 * entry. The full name is computed on demand from the two stored names and has no column.
 */
#include "models/locataire.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Locataire;

const RecordDeclaration<R>& declaration() {
    // Three columns, nom, prenom and telephone, are marked Key::Text, so altering one of these
    // entries affects the record's key as well as its storage. The sync flag has a different value
    // on each side: 0 as the row default, 1 for a record read from the server.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text),
        column("prenom", &R::prenom, withDefault("")).server().pushed().key(Key::Text),
        column("telephone", &R::telephone, withDefault("")).server().pushed().key(Key::Text),
        column("email", &R::email, asIs).server().pushed(),
        column("piece_identite", &R::pieceIdentite, asIs).server().pushed(),
        column("num_piece", &R::numPiece, asIs).server().pushed(),
        column("adresse", &R::adresse, asIs).server().pushed(),
        column("photo", &R::photo, asIs).server().pushed(),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Locataire>& Locataire::declared() { return declaration(); }

Locataire Locataire::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Locataire>& Locataire::rowTable() { return declaration().row(); }

Json Locataire::toMap() const { return declaration().row().write(*this); }

Locataire Locataire::fromJson(const Json& json) { return declaration().server().read(json); }

// Trimming removes the separator when one name is empty: "" and "Mbo" give " Mbo", then "Mbo". Two
// empty names give an empty string.
QString Locataire::nomComplet() const { return (prenom + u' ' + nom).trimmed(); }

} // namespace kesoru
