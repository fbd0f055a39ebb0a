#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// The enrolment of one pupil in one class; the pupil, class and year are local ids.
struct StudentEnrollment {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroInscription; // assigned by the server
    int64_t studentId = 0;
    int64_t schoolClassId = 0;
    std::optional<int64_t> schoolYearId;
    QString dateInscription; // yyyy-MM-dd, kept as entered
    std::optional<QString> documentsFournis;
    QString statut = QStringLiteral("en_attente"); // "en_attente", "validee", "annulee", "transferee"
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction; // "create", "set_status" or "delete"
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<StudentEnrollment>& declared();
    static StudentEnrollment fromMap(const Json& map);
    static const fields::FieldTable<StudentEnrollment>& rowTable(); // the columns fromMap reads
    // The caller resolves the payload's server ids and gives the branch it fetched.
    static StudentEnrollment fromJson(const Json& json, int64_t schoolClassId, std::optional<int64_t> schoolYearId,
                                      int64_t studentId, int64_t succursaleId);
    Json toMap() const;
};

} // namespace kesoru
