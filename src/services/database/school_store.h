#pragma once

#include "core/json.h"
#include "models/school_class.h"
#include "models/school_option.h"
#include "models/school_parent.h"
#include "models/school_section.h"
#include "models/school_year.h"
#include "models/student.h"
#include "models/student_enrollment.h"
#include "models/student_parent.h"
#include "models/subject.h"
#include "models/teacher.h"
#include "services/database/record_table.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kesoru {

class DatabaseService;

// The school's set-up entities: years, sections, options, classes, pupils, enrolments, parents,
// pupil–parent links, subjects and teachers. Classes, pupils and enrolments are listed per branch;
// the push reads every branch of the company.
class SchoolStore {
public:
    explicit SchoolStore(DatabaseService& service);
    SchoolStore();

    // --- School years, newest label first
    std::vector<SchoolYear> getAllSchoolYears(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<SchoolYear> getUnsyncedSchoolYears(int64_t companyId) const;
    int64_t insertSchoolYear(const SchoolYear& year) const;
    int updateSchoolYear(const SchoolYear& year) const;
    void markSchoolYearSynced(int64_t id, const QString& serverId) const;
    void clearSchoolYearPendingAction(int64_t id) const;
    void markSchoolYearPendingDelete(int64_t id) const;
    int deleteSchoolYearLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolYear> getSchoolYear(int64_t id) const;
    bool isSchoolYearKnownToServer(int64_t id) const;
    // Makes the year the company's only active one and queues the activation. Does nothing when the
    // company has no year with that id.
    void setActiveSchoolYear(int64_t id, int64_t companyId) const;
    // The server holds the year but has not taken its activation: queued again.
    void markSchoolYearActivationPending(int64_t id) const;

    // --- Sections
    std::vector<SchoolSection> getAllSchoolSections(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<SchoolSection> getUnsyncedSchoolSections(int64_t companyId) const;
    int64_t insertSchoolSection(const SchoolSection& section) const;
    int updateSchoolSection(const SchoolSection& section) const;
    void markSchoolSectionSynced(int64_t id, const QString& serverId) const;
    void clearSchoolSectionPendingAction(int64_t id) const;
    void markSchoolSectionPendingDelete(int64_t id) const;
    int deleteSchoolSectionLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolSection> getSchoolSection(int64_t id) const;
    bool isSchoolSectionKnownToServer(int64_t id) const;

    // --- Options
    std::vector<SchoolOption> getAllSchoolOptions(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<SchoolOption> getUnsyncedSchoolOptions(int64_t companyId) const;
    int64_t insertSchoolOption(const SchoolOption& option) const;
    int updateSchoolOption(const SchoolOption& option) const;
    void markSchoolOptionSynced(int64_t id, const QString& serverId) const;
    void clearSchoolOptionPendingAction(int64_t id) const;
    void markSchoolOptionPendingDelete(int64_t id) const;
    int deleteSchoolOptionLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolOption> getSchoolOption(int64_t id) const;
    bool isSchoolOptionKnownToServer(int64_t id) const;

    // --- Classes (one branch)
    std::vector<SchoolClass> getAllSchoolClasses(int64_t succursaleId, int64_t companyId,
                                                 bool excludePendingDelete = true) const;
    std::vector<SchoolClass> getUnsyncedSchoolClasses(int64_t companyId) const;
    int64_t insertSchoolClass(const SchoolClass& schoolClass) const;
    int updateSchoolClass(const SchoolClass& schoolClass) const;
    void markSchoolClassSynced(int64_t id, const QString& serverId) const;
    void clearSchoolClassPendingAction(int64_t id) const;
    void markSchoolClassPendingDelete(int64_t id) const;
    int deleteSchoolClassLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolClass> getSchoolClass(int64_t id) const;
    bool isSchoolClassKnownToServer(int64_t id) const;

    // --- Pupils (one branch)
    std::vector<Student> getAllStudents(int64_t succursaleId, int64_t companyId, bool excludePendingDelete = true) const;
    // The same rows, pending deletions included, as a fetch's merge finds them.
    std::vector<StoredRef> getStudentRefs(int64_t succursaleId, int64_t companyId) const;
    // (pupil, class) of the pupils of getAllStudents(succursaleId, companyId) that have a class, in
    // its order, nothing else read. An assignment to every pupil asks only that.
    std::vector<std::pair<int64_t, int64_t>> getStudentClasses(int64_t succursaleId, int64_t companyId) const;
    // The branch's pupils (not awaiting deletion) who have payments in the company's offline
    // queue: the provisional receipts name them without reading the whole school.
    std::vector<Student> getStudentsWithPendingPayments(int64_t succursaleId, int64_t companyId) const;
    std::vector<Student> getUnsyncedStudents(int64_t companyId) const;
    int64_t insertStudent(const Student& student) const;
    int updateStudent(const Student& student) const;
    // Leaves the matricule as it is.
    void markStudentSynced(int64_t id, const QString& serverId) const;
    void markStudentSyncedWithMatricule(int64_t id, const QString& serverId, const QString& matricule) const;
    void clearStudentPendingAction(int64_t id) const;
    void markStudentPendingDelete(int64_t id) const;
    int deleteStudentLocal(int64_t id) const;
    // Payments of the pupil still in the offline queue.
    bool hasPendingSchoolPayments(int64_t studentId) const;
    // A pupil the server never had, with its enrolments, parent links and fee assignments: none of
    // them can ever be sent without it.
    void deleteNeverPushedStudent(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<Student> getStudent(int64_t id) const;
    bool isStudentKnownToServer(int64_t id) const;

    // --- Enrolments (one branch), latest first; never edited, only their status changes
    std::vector<StudentEnrollment> getAllStudentEnrollments(int64_t succursaleId, int64_t companyId,
                                                            bool excludePendingDelete = true) const;
    std::vector<StudentEnrollment> getUnsyncedStudentEnrollments(int64_t companyId) const;
    int64_t insertStudentEnrollment(const StudentEnrollment& enrollment) const;
    // The enrolment number only when given. An enrolment whose status was changed before its
    // creation reached the server stays queued for the status.
    void markStudentEnrollmentSynced(int64_t id, const QString& serverId,
                                     const std::optional<QString>& numeroInscription = {}) const;
    // Also counts the row as pushed.
    void clearStudentEnrollmentPendingAction(int64_t id) const;
    void markStudentEnrollmentPendingDelete(int64_t id) const;
    int deleteStudentEnrollmentLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<StudentEnrollment> getStudentEnrollment(int64_t id) const;
    bool isStudentEnrollmentKnownToServer(int64_t id) const;
    void setStudentEnrollmentStatutLocal(int64_t id, const QString& statut) const;

    // --- Parents
    std::vector<SchoolParent> getAllSchoolParents(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<SchoolParent> getUnsyncedSchoolParents(int64_t companyId) const;
    int64_t insertSchoolParent(const SchoolParent& parent) const;
    int updateSchoolParent(const SchoolParent& parent) const;
    void markSchoolParentSynced(int64_t id, const QString& serverId) const;
    void clearSchoolParentPendingAction(int64_t id) const;
    void markSchoolParentPendingDelete(int64_t id) const;
    int deleteSchoolParentLocal(int64_t id) const;
    // A parent the server never had, with its links.
    void deleteNeverPushedSchoolParent(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<SchoolParent> getSchoolParent(int64_t id) const;
    bool isSchoolParentKnownToServer(int64_t id) const;

    // --- Pupil–parent links (no update: a link is removed and made again)
    std::vector<StudentParent> getAllStudentParents(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<StudentParent> getUnsyncedStudentParents(int64_t companyId) const;
    int64_t insertStudentParent(const StudentParent& link) const;
    void markStudentParentSynced(int64_t id, const QString& serverId) const;
    void clearStudentParentPendingAction(int64_t id) const;
    void markStudentParentPendingDelete(int64_t id) const;
    int deleteStudentParentLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<StudentParent> getStudentParent(int64_t id) const;
    bool isStudentParentKnownToServer(int64_t id) const;
    // A parent's children; links awaiting deletion never.
    std::vector<StudentParent> getStudentParentsForParent(int64_t parentId, int64_t companyId) const;

    // --- Subjects
    std::vector<Subject> getAllSubjects(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<Subject> getUnsyncedSubjects(int64_t companyId) const;
    int64_t insertSubject(const Subject& subject) const;
    int updateSubject(const Subject& subject) const;
    void markSubjectSynced(int64_t id, const QString& serverId) const;
    void clearSubjectPendingAction(int64_t id) const;
    void markSubjectPendingDelete(int64_t id) const;
    int deleteSubjectLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<Subject> getSubject(int64_t id) const;
    bool isSubjectKnownToServer(int64_t id) const;

    // --- Teachers
    std::vector<Teacher> getAllTeachers(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<Teacher> getUnsyncedTeachers(int64_t companyId) const;
    int64_t insertTeacher(const Teacher& teacher) const;
    int updateTeacher(const Teacher& teacher) const;
    // The matricule only when given.
    void markTeacherSynced(int64_t id, const QString& serverId, const std::optional<QString>& matricule = {}) const;
    void clearTeacherPendingAction(int64_t id) const;
    void markTeacherPendingDelete(int64_t id) const;
    int deleteTeacherLocal(int64_t id) const;
    // The row as stored now (a list's copy may predate a push).
    std::optional<Teacher> getTeacher(int64_t id) const;
    bool isTeacherKnownToServer(int64_t id) const;

private:
    DatabaseService& _service;
    RecordTable<SchoolYear> _years;
    RecordTable<SchoolSection> _sections;
    RecordTable<SchoolOption> _options;
    RecordTable<SchoolClass> _classes;
    RecordTable<Student> _students;
    RecordTable<StudentEnrollment> _enrollments;
    RecordTable<SchoolParent> _parents;
    RecordTable<StudentParent> _studentParents;
    RecordTable<Subject> _subjects;
    RecordTable<Teacher> _teachers;
};

} // namespace kesoru
