/*
 * Converts teachers between the local row, the server's record and the struct, driven by one
 * column declaration. The two ids stay apart: the server's id is taken as text into syncId, while
 * the local id has no server() mark and is empty after fromJson. toMap writes through the same
 * table that fromMap reads.
 */
#include "models/teacher.h"

#include "core/record_declaration.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using T = Teacher;

// is_synced defaults to 0 in a row, but a server record yields 1 without the key being read, since
// what the server sent is already in step with it. created_at is likewise set to the current time
// there rather than read.
const RecordDeclaration<T>& declaration() {
    static const RecordDeclaration<T> declared{
        column("id", &T::id, asIs).role(Role::LocalId),
        column("sync_id", &T::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("matricule", &T::matricule, asIs).server(),
        column("nom", &T::nom, withDefault("")).server().key(Key::Text).form(),
        column("prenom", &T::prenom, asIs).server().key(Key::Text).form(),
        column("telephone", &T::telephone, asIs).server().key(Key::Text).form(),
        column("email", &T::email, asIs).server().form(),
        column("qualification", &T::qualification, asIs).server().form(),
        column("date_embauche", &T::dateEmbauche, asIs).server().form(),
        column("status", &T::status, withDefault("actif")).server().form(FieldKind::Choice),
        column("succursale_id", &T::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &T::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &T::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &T::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &T::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Teacher>& Teacher::declared() { return declaration(); }

Teacher Teacher::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Teacher>& Teacher::rowTable() { return declaration().row(); }

Teacher Teacher::fromJson(const Json& json) { return declaration().server().read(json); }

Json Teacher::toMap() const { return declaration().row().write(*this); }

// Empty parts are left out; parts are not trimmed.
QString Teacher::fullName() const {
    QStringList parts;
    // An absent prenom becomes an empty string and is dropped, so nom "Ilunga" alone gives
    // "Ilunga" with no trailing space.
    for (const QString& part : {nom, prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
