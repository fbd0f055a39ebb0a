#pragma once

#include "core/json.h"
#include "models/school_parent.h"
#include "models/student.h"
#include "models/student_enrollment.h"
#include "models/student_parent.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru::sync {

struct Reconciler;
class FetchedList;

// Pupils ("students.php") and their enrolments ("student_enrollments.php"), parents and the links
// between pupils and parents (both on "school_parents.php"). Pupils and enrolments are fetched for
// the current branch; parents and links for the company.
class SchoolPupilsSync {
public:
    static QCoro::Task<void> _syncStudentsToServer();
    static QCoro::Task<void> _fetchStudentsFromServer(FetchArgs args);
    // A pupil's body after "action" and the id key; the class goes with a creation only.
    static Json studentFields(const Student& s, bool update, const std::optional<QString>& classSyncId);
    static void mergeStudents(const Json& data, const FetchArgs& args);
    static void mergeStudentList(const FetchedList& data, const FetchArgs& args); // the list read packed

    static QCoro::Task<void> _syncStudentEnrollmentsToServer();
    static QCoro::Task<void> _fetchStudentEnrollmentsFromServer(FetchArgs args);

    static QCoro::Task<void> _syncSchoolParentsToServer();
    static QCoro::Task<void> _syncStudentParentsToServer();
    // Parents, then the links, in two transactions.
    static QCoro::Task<void> _fetchSchoolParentsFromServer(FetchArgs args);

    static const Reconciler& studentReconciler();
    static const Reconciler& enrollmentReconciler();
    static const Reconciler& parentReconciler();
    static const Reconciler& linkReconciler();

    // The server ids of the rows an enrolment names, read once per push: pupils and classes of
    // the current branch, the company's years.
    struct EnrollmentRefs {
        std::unordered_map<int64_t, QString> students, classes, years;
        static EnrollmentRefs load(int64_t branchId, int64_t companyId);
        std::optional<QString> studentSyncId(int64_t id) const;
        std::optional<QString> classSyncId(int64_t id) const;
        std::optional<QString> yearSyncId(std::optional<int64_t> id) const;
    };
    // The "create" body of an enrolment, none while its pupil or class has no server id.
    static std::optional<Json> enrollmentCreateBody(const StudentEnrollment& e, const EnrollmentRefs& refs);
};

void registerSchoolPupilsFamilies(); // pupils, enrolments, parents, parent links

} // namespace kesoru::sync
