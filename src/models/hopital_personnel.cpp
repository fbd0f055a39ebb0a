/*
 * Converts a hospital staff member between the local row, the server's JSON and the struct, and
 * builds the full name. The conversions go through one column declaration, and a server record
 * needs nothing added by the caller. The displayed name is computed from the two name fields on
 * request and isn't stored.
 */
#include "models/hopital_personnel.h"

#include "core/record_declaration.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalPersonnel;

const RecordDeclaration<R>& declaration() {
    // nom, prenom and fonction together form the key, so the same person entered under two
    // functions has two different keys. matricule is read from the server but not pushed.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("matricule", &R::matricule, asIs).server(),
        column("nom", &R::nom, withDefault("")).server().pushed().key(Key::Text).form(),
        column("prenom", &R::prenom, asIs).server().pushed().key(Key::Text).form(),
        column("fonction", &R::fonction, withDefault("medecin")).server().pushed().key(Key::Text).form(FieldKind::Choice),
        column("telephone", &R::telephone, asIs).server().pushed().form(),
        column("email", &R::email, asIs).server().pushed().form(),
        column("status", &R::status, withDefault("actif")).server().pushed().form(FieldKind::Choice),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

HopitalPersonnel HopitalPersonnel::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::RecordDeclaration<HopitalPersonnel>& HopitalPersonnel::declared() { return declaration(); }

const fields::FieldTable<HopitalPersonnel>& HopitalPersonnel::rowTable() { return declaration().row(); }

Json HopitalPersonnel::toMap() const { return declaration().row().write(*this); }

HopitalPersonnel HopitalPersonnel::fromJson(const Json& json) { return declaration().server().read(json); }

// The family name comes first: "Diallo" and "Awa" give "Diallo Awa", and a missing prenom gives
// just "Diallo". Only empty parts are skipped; one made of spaces is kept.
QString HopitalPersonnel::fullName() const {
    QStringList parts;
    // A missing prenom becomes a null QString, which isEmpty() reports as empty. The list holds
    // its own copies, so the temporary from value_or() lives through the loop.
    for (const QString& part : {nom, prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(u' ');
}

} // namespace kesoru
