#pragma once

#include "core/json.h"
#include "models/subject.h"
#include "models/teacher.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

struct Reconciler;

// Teachers ("school_teachers.php") and subjects ("school_subjects.php") of the company: no parent
// rows, fetched for the whole company.
class SchoolStaffSync {
public:
    static QCoro::Task<void> _syncTeachersToServer();
    static QCoro::Task<void> _fetchTeachersFromServer(FetchArgs args);
    // A teacher's body after "action" and the id key.
    static Json teacherFields(const Teacher& t, bool update);

    static QCoro::Task<void> _syncSubjectsToServer();
    static QCoro::Task<void> _fetchSubjectsFromServer(FetchArgs args);

    static const Reconciler& teacherReconciler();
    static const Reconciler& subjectReconciler();
};

void registerSchoolStaffFamilies(); // teachers, subjects

} // namespace kesoru::sync
