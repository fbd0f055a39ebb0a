#include "models/student_enrollment.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using E = StudentEnrollment;

const FieldTable<E>& rowFields() {
    static const FieldTable<E> table{
        col("id", &E::id, asIs),
        col("sync_id", &E::syncId, asIs),
        col("numero_inscription", &E::numeroInscription, asIs),
        col("student_id", &E::studentId, asIs),
        col("school_class_id", &E::schoolClassId, asIs),
        col("school_year_id", &E::schoolYearId, asIs),
        col("date_inscription", &E::dateInscription, withDefault("")),
        col("documents_fournis", &E::documentsFournis, asIs),
        col("statut", &E::statut, withDefault("en_attente")),
        col("succursale_id", &E::succursaleId, asIs),
        col("company_id", &E::companyId, asIs),
        col("is_synced", &E::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &E::pendingAction, asIs),
        col("created_at", &E::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<E>& serverFields() {
    static const FieldTable<E> table{
        readOnly("id", &E::syncId, textForm),
        readOnly("numero_inscription", &E::numeroInscription, asIs),
        readOnly("date_inscription", &E::dateInscription, withDefault("")),
        readOnly("documents_fournis", &E::documentsFournis, asIs),
        readOnly("statut", &E::statut, withDefault("en_attente")),
        readOnly("company_id", &E::companyId, intOrNumericText),
        readOnly("is_synced", &E::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &E::createdAt, notReadNow),
    };
    return table;
}
} // namespace

StudentEnrollment StudentEnrollment::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<StudentEnrollment>& StudentEnrollment::rowTable() { return rowFields(); }

StudentEnrollment StudentEnrollment::fromJson(const Json& json, int64_t schoolClassId,
                                              std::optional<int64_t> schoolYearId, int64_t studentId,
                                              int64_t succursaleId) {
    StudentEnrollment e = serverFields().read(json);
    e.schoolClassId = schoolClassId;
    e.schoolYearId = schoolYearId;
    e.studentId = studentId;
    e.succursaleId = succursaleId;
    return e;
}

Json StudentEnrollment::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
