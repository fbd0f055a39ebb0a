/*
 * Turns a pupil's local row or server record into a Student, and a Student back into a row, from
 * one shared column list. fromMap and toMap go through the row side of that list, while fromJson
 * goes through its server side, which covers the columns marked with server(). The current class
 * is not among those, so fromJson takes it from its caller.
 */
#include "models/student.h"

#include "core/record_declaration.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using S = Student;

const RecordDeclaration<S>& declaration() {
    // The server's "id" is read into syncId, so a record fresh from the server has no local id
    // yet. Such a record gets isSynced 1 without the payload being asked, whereas a row that lacks
    // is_synced reads as 0. The list is a function static: it is built at the first call, and the
    // returned reference stays valid afterwards.
    static const RecordDeclaration<S> declared{
        column("id", &S::id, asIs).role(Role::LocalId),
        column("sync_id", &S::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("matricule", &S::matricule, asIs).server(),
        column("nom", &S::nom, withDefault("")).server().key(Key::Text).form(),
        column("postnom", &S::postnom, asIs).server().key(Key::Text).form(),
        column("prenom", &S::prenom, asIs).server().key(Key::Text).form(),
        column("sexe", &S::sexe, withDefault("M")).server().form(FieldKind::Choice),
        column("date_naissance", &S::dateNaissance, asIs).server().key(Key::Day).form(),
        column("lieu_naissance", &S::lieuNaissance, asIs).server().form(),
        column("adresse", &S::adresse, asIs).server().form(),
        column("pere_nom", &S::pereNom, asIs).server().form(),
        column("mere_nom", &S::mereNom, asIs).server().form(),
        column("tuteur_nom", &S::tuteurNom, asIs).server().form(),
        column("telephone_contact", &S::telephoneContact, asIs).server().form(),
        column("numero_id_national", &S::numeroIdNational, asIs).server().form(),
        column("numero_permanent", &S::numeroPermanent, asIs).server().form(),
        column("status", &S::status, withDefault("actif")).server(),
        column("classe_actuelle_id", &S::classeActuelleId, asIs).form(FieldKind::Choice), // a new pupil's class
        column("classe_actuelle_nom", &S::classeActuelleNom, asIs),
        column("succursale_id", &S::succursaleId, asIs).server(intOrNumericText).role(Role::Scope),
        column("company_id", &S::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &S::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &S::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &S::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Student>& Student::declared() { return declaration(); }

Student Student::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Student>& Student::rowTable() { return declaration().row(); }

Student Student::fromJson(const Json& json, std::optional<int64_t> classeActuelleId,
                          std::optional<QString> classeActuelleNom) {
    // The two class columns have no server() reader, so the caller's values must be set after this
    // read. Empty arguments give a pupil without a class, whatever the payload holds.
    Student s = declaration().server().read(json);
    s.classeActuelleId = classeActuelleId;
    s.classeActuelleNom = std::move(classeActuelleNom);
    return s;
}

Json Student::toMap() const { return declaration().row().write(*this); }

// Empty parts are left out (no double space for a pupil without post-name); parts are not trimmed.
QString Student::fullName() const {
    QStringList parts;
    // A missing postnom or prenom becomes an empty string here, so one test drops both missing and
    // empty parts. With nom "A", no postnom and prenom "B", the result is "A B"; with all three
    // empty it is an empty string.
    for (const QString& part : {nom, postnom.value_or(QString()), prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
