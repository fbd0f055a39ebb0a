/*
 * Reads and writes an enrolment as a local row, and reads it from a server record, with one column
 * list behind both. The pupil, class, year and branch have no server reader: fromJson fills in the
 * rest from the payload, then puts the caller's local values on top.
 */
#include "models/student_enrollment.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using E = StudentEnrollment;

const RecordDeclaration<E>& declaration() {
    // A column with a bare server() is read from the payload by the same rule as from the row, so
    // a missing statut becomes "en_attente" in both. company_id has its own server reader because
    // it may arrive as a number or as numeric text.
    static const RecordDeclaration<E> declared{
        column("id", &E::id, asIs).role(Role::LocalId),
        column("sync_id", &E::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_inscription", &E::numeroInscription, asIs).server(),
        column("student_id", &E::studentId, asIs).links("students").key(Key::Reference).form(),
        column("school_class_id", &E::schoolClassId, asIs).links("school_classes").key(Key::Reference).form(FieldKind::Choice),
        column("school_year_id", &E::schoolYearId, asIs),
        column("date_inscription", &E::dateInscription, withDefault("")).server().form(),
        column("documents_fournis", &E::documentsFournis, asIs).server().form(),
        column("statut", &E::statut, withDefault("en_attente")).server(),
        column("succursale_id", &E::succursaleId, asIs).role(Role::Scope),
        column("company_id", &E::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &E::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &E::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &E::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<StudentEnrollment>& StudentEnrollment::declared() { return declaration(); }

StudentEnrollment StudentEnrollment::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<StudentEnrollment>& StudentEnrollment::rowTable() { return declaration().row(); }

// Mind the argument order, class, year, pupil, branch: all four are integers or accept one, so
// swapped arguments still compile and would tie the enrolment to the wrong records. An empty
// schoolYearId is kept as no year.
StudentEnrollment StudentEnrollment::fromJson(const Json& json, int64_t schoolClassId,
                                              std::optional<int64_t> schoolYearId, int64_t studentId,
                                              int64_t succursaleId) {
    StudentEnrollment e = declaration().server().read(json);
    e.schoolClassId = schoolClassId;
    e.schoolYearId = schoolYearId;
    e.studentId = studentId;
    e.succursaleId = succursaleId;
    return e;
}

Json StudentEnrollment::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
