/*
 * Local SQLite storage for a school's records, together with the bookkeeping that decides what
 * still has to be sent to the server. Most calls go straight to one RecordTable per entity, which
 * supplies the insert, find, list and sync-mark logic; the code written out here covers what a
 * generic table can't know. The state shared between those methods lives in the rows: is_synced
 * says whether the server is up to date, and pending_action names the operation still owed to it,
 * such as 'create', 'update', 'activate' or 'set_status'. A local change sets both columns, and a
 * later mark or clear call settles them once the push is done. Changes that touch several rows or
 * tables run inside one transaction of the DatabaseService that the tables also use.
 */
#include "services/database/school_store.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/known_to_server.h"

#include <sqlite3.h>

#include <utility>

namespace kesoru {

// Binds each record type to its SQL table and default sort. Enrolments sort on id after the date,
// so two made on the same day still come out in a fixed order, higher id first. Links between
// pupils and parents are given no sort of their own. The tables and this object are all built on
// the same service, which is held by reference and so must outlive the store.
SchoolStore::SchoolStore(DatabaseService& service)
    : _service(service), _years(service, "school_years", {.orderBy = "libelle DESC"}),
      _sections(service, "school_sections", {.orderBy = "nom ASC"}),
      _options(service, "school_options", {.orderBy = "nom ASC"}),
      _classes(service, "school_classes", {.orderBy = "nom ASC"}), _students(service, "students", {.orderBy = "nom ASC"}),
      _enrollments(service, "student_enrollments", {.orderBy = "date_inscription DESC, id DESC"}),
      _parents(service, "school_parents", {.orderBy = "nom_complet ASC"}), _studentParents(service, "student_parents"),
      _subjects(service, "subjects", {.orderBy = "nom ASC"}), _teachers(service, "teachers", {.orderBy = "nom ASC"}) {}

// Delegates to the other constructor so that the table names and sorts are written once; the
// shared service instance is the only difference.
SchoolStore::SchoolStore() : SchoolStore(DatabaseService::instance()) {}

// Each entity's operations under its own names; the logic is RecordTable's.
std::vector<SchoolYear> SchoolStore::getUnsyncedSchoolYears(int64_t companyId) const { return _years.unsynced(companyId); }
int64_t SchoolStore::insertSchoolYear(const SchoolYear& record) const { return _years.insert(record); }
void SchoolStore::markSchoolYearPendingDelete(int64_t id) const { _years.markPendingDelete(id); }
int SchoolStore::deleteSchoolYearLocal(int64_t id) const { return _years.deleteLocal(id); }
std::optional<SchoolYear> SchoolStore::getSchoolYear(int64_t id) const { return _years.find(id); }
bool SchoolStore::isSchoolYearKnownToServer(int64_t id) const { return _years.knownToServer(id); }
int SchoolStore::updateSchoolYear(const SchoolYear& record) const { return _years.update(record); }
void SchoolStore::clearSchoolYearPendingAction(int64_t id) const { _years.clearPendingAction(id); }
void SchoolStore::markSchoolYearSynced(int64_t id, const QString& serverId) const { _years.markSynced(id, serverId); }
std::vector<SchoolYear> SchoolStore::getAllSchoolYears(int64_t companyId, bool excludePendingDelete) const {
    // No branch goes into the filter, since years belong to the whole company. The lists of
    // sections, options, parents, links, subjects and teachers are built the same way; classes,
    // pupils and enrolments add a branch.
    return _years.list(companyId, {.excludePendingDelete = excludePendingDelete});
}

std::vector<SchoolSection> SchoolStore::getUnsyncedSchoolSections(int64_t companyId) const { return _sections.unsynced(companyId); }
int64_t SchoolStore::insertSchoolSection(const SchoolSection& record) const { return _sections.insert(record); }
void SchoolStore::markSchoolSectionPendingDelete(int64_t id) const { _sections.markPendingDelete(id); }
int SchoolStore::deleteSchoolSectionLocal(int64_t id) const { return _sections.deleteLocal(id); }
std::optional<SchoolSection> SchoolStore::getSchoolSection(int64_t id) const { return _sections.find(id); }
bool SchoolStore::isSchoolSectionKnownToServer(int64_t id) const { return _sections.knownToServer(id); }
int SchoolStore::updateSchoolSection(const SchoolSection& record) const { return _sections.update(record); }
void SchoolStore::clearSchoolSectionPendingAction(int64_t id) const { _sections.clearPendingAction(id); }
void SchoolStore::markSchoolSectionSynced(int64_t id, const QString& serverId) const { _sections.markSynced(id, serverId); }
std::vector<SchoolSection> SchoolStore::getAllSchoolSections(int64_t companyId, bool excludePendingDelete) const {
    return _sections.list(companyId, {.excludePendingDelete = excludePendingDelete});
}

std::vector<SchoolOption> SchoolStore::getUnsyncedSchoolOptions(int64_t companyId) const { return _options.unsynced(companyId); }
int64_t SchoolStore::insertSchoolOption(const SchoolOption& record) const { return _options.insert(record); }
void SchoolStore::markSchoolOptionPendingDelete(int64_t id) const { _options.markPendingDelete(id); }
int SchoolStore::deleteSchoolOptionLocal(int64_t id) const { return _options.deleteLocal(id); }
std::optional<SchoolOption> SchoolStore::getSchoolOption(int64_t id) const { return _options.find(id); }
bool SchoolStore::isSchoolOptionKnownToServer(int64_t id) const { return _options.knownToServer(id); }
int SchoolStore::updateSchoolOption(const SchoolOption& record) const { return _options.update(record); }
void SchoolStore::clearSchoolOptionPendingAction(int64_t id) const { _options.clearPendingAction(id); }
void SchoolStore::markSchoolOptionSynced(int64_t id, const QString& serverId) const { _options.markSynced(id, serverId); }
std::vector<SchoolOption> SchoolStore::getAllSchoolOptions(int64_t companyId, bool excludePendingDelete) const {
    return _options.list(companyId, {.excludePendingDelete = excludePendingDelete});
}

std::vector<SchoolClass> SchoolStore::getUnsyncedSchoolClasses(int64_t companyId) const { return _classes.unsynced(companyId); }
int64_t SchoolStore::insertSchoolClass(const SchoolClass& record) const { return _classes.insert(record); }
void SchoolStore::markSchoolClassPendingDelete(int64_t id) const { _classes.markPendingDelete(id); }
int SchoolStore::deleteSchoolClassLocal(int64_t id) const { return _classes.deleteLocal(id); }
std::optional<SchoolClass> SchoolStore::getSchoolClass(int64_t id) const { return _classes.find(id); }
bool SchoolStore::isSchoolClassKnownToServer(int64_t id) const { return _classes.knownToServer(id); }
int SchoolStore::updateSchoolClass(const SchoolClass& record) const { return _classes.update(record); }
void SchoolStore::clearSchoolClassPendingAction(int64_t id) const { _classes.clearPendingAction(id); }
void SchoolStore::markSchoolClassSynced(int64_t id, const QString& serverId) const { _classes.markSynced(id, serverId); }
std::vector<SchoolClass> SchoolStore::getAllSchoolClasses(int64_t succursaleId, int64_t companyId, bool excludePendingDelete) const {
    // Both ids are int64_t and the branch comes first in the parameter list, so swapped arguments
    // would still compile. Here the company is the list's main argument and the branch a filter
    // field. The pupil and enrolment lists follow the same order.
    return _classes.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<Student> SchoolStore::getUnsyncedStudents(int64_t companyId) const { return _students.unsynced(companyId); }
int64_t SchoolStore::insertStudent(const Student& record) const { return _students.insert(record); }
void SchoolStore::markStudentPendingDelete(int64_t id) const { _students.markPendingDelete(id); }
int SchoolStore::deleteStudentLocal(int64_t id) const { return _students.deleteLocal(id); }
std::optional<Student> SchoolStore::getStudent(int64_t id) const { return _students.find(id); }
bool SchoolStore::isStudentKnownToServer(int64_t id) const { return _students.knownToServer(id); }
int SchoolStore::updateStudent(const Student& record) const { return _students.update(record); }
void SchoolStore::clearStudentPendingAction(int64_t id) const { _students.clearPendingAction(id); }
void SchoolStore::markStudentSynced(int64_t id, const QString& serverId) const { _students.markSynced(id, serverId); }
std::vector<Student> SchoolStore::getAllStudents(int64_t succursaleId, int64_t companyId, bool excludePendingDelete) const {
    return _students.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<StoredRef> SchoolStore::getStudentRefs(int64_t succursaleId, int64_t companyId) const {
    // Pending deletions are asked for explicitly. A merge that didn't see such a row could take
    // the server's copy for a new pupil.
    return _students.refs(companyId, {.branch = succursaleId, .excludePendingDelete = false});
}

// Reads just two columns instead of building full Student records, and falls back to the record
// reader when a stored value isn't an integer. Both routes leave out pupils without a class, so
// the caller gets the same pairs whichever one ran.
std::vector<std::pair<int64_t, int64_t>> SchoolStore::getStudentClasses(int64_t succursaleId, int64_t companyId) const {
    std::vector<std::pair<int64_t, int64_t>> out;
    bool odd = false;
    {
        // Built from the table's own filter, so the rows chosen match those of getAllStudents. The
        // inner block ends the statement's scope before the fallback below queries the same table.
        auto stmt = _students.rows().listStatement(companyId, _students.filter({.branch = succursaleId}),
                                                   {"id", "classe_actuelle_id"});
        // The raw handle is needed for sqlite3_column_type, which tells a NULL or a text value
        // from an integer. Column 0 is the pupil id and column 1 the class, in the order requested
        // above.
        sqlite3_stmt* row = stmt->handle();
        while (stmt->step()) {
            const int klass = sqlite3_column_type(row, 1);
            // NULL is an ordinary case, a pupil with no class, and must be skipped before the type
            // check; otherwise one such pupil would send the whole read down the slow path.
            if (klass == SQLITE_NULL) continue;
            // Another kind than integers: the record's reader decides.
            if (sqlite3_column_type(row, 0) != SQLITE_INTEGER || klass != SQLITE_INTEGER) {
                // SQLite columns can hold values of another type than declared, and
                // sqlite3_column_int64 would silently convert them: the text '12abc' would read as
                // 12. One such value is enough to give up on the fast read.
                odd = true;
                break;
            }
            out.emplace_back(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1));
        }
    }
    if (!odd) return out;
    // Pairs gathered before the odd row are dropped, because the fallback starts again from the
    // first pupil and would list them twice. With pairs for pupils 1 and 2 read and an odd value
    // at pupil 3, the loop below adds 1 and 2 again itself.
    out.clear();
    for (const Student& e : getAllStudents(succursaleId, companyId))
        if (e.id && e.classeActuelleId) out.emplace_back(*e.id, *e.classeActuelleId);
    return out;
}

// Enrolments: no update, their own mark and clear (below).
std::vector<Student> SchoolStore::getStudentsWithPendingPayments(int64_t succursaleId, int64_t companyId) const {
    // The subquery is a condition on top of the branch and company, with its placeholder filled
    // from values. Using IN rather than a join keeps a pupil with three queued payments to a
    // single row in the result.
    return _students.list(companyId,
                          {.branch = succursaleId,
                           .narrower = {.where = "id IN (SELECT student_id FROM pending_school_payments WHERE company_id = ?)",
                                        .values = {companyId}}});
}

std::vector<StudentEnrollment> SchoolStore::getUnsyncedStudentEnrollments(int64_t companyId) const { return _enrollments.unsynced(companyId); }
int64_t SchoolStore::insertStudentEnrollment(const StudentEnrollment& record) const { return _enrollments.insert(record); }
void SchoolStore::markStudentEnrollmentPendingDelete(int64_t id) const { _enrollments.markPendingDelete(id); }
int SchoolStore::deleteStudentEnrollmentLocal(int64_t id) const { return _enrollments.deleteLocal(id); }
std::optional<StudentEnrollment> SchoolStore::getStudentEnrollment(int64_t id) const { return _enrollments.find(id); }
bool SchoolStore::isStudentEnrollmentKnownToServer(int64_t id) const { return _enrollments.knownToServer(id); }
std::vector<StudentEnrollment> SchoolStore::getAllStudentEnrollments(int64_t succursaleId, int64_t companyId, bool excludePendingDelete) const {
    return _enrollments.list(companyId, {.branch = succursaleId, .excludePendingDelete = excludePendingDelete});
}

std::vector<SchoolParent> SchoolStore::getUnsyncedSchoolParents(int64_t companyId) const { return _parents.unsynced(companyId); }
int64_t SchoolStore::insertSchoolParent(const SchoolParent& record) const { return _parents.insert(record); }
void SchoolStore::markSchoolParentPendingDelete(int64_t id) const { _parents.markPendingDelete(id); }
int SchoolStore::deleteSchoolParentLocal(int64_t id) const { return _parents.deleteLocal(id); }
std::optional<SchoolParent> SchoolStore::getSchoolParent(int64_t id) const { return _parents.find(id); }
bool SchoolStore::isSchoolParentKnownToServer(int64_t id) const { return _parents.knownToServer(id); }
int SchoolStore::updateSchoolParent(const SchoolParent& record) const { return _parents.update(record); }
void SchoolStore::clearSchoolParentPendingAction(int64_t id) const { _parents.clearPendingAction(id); }
void SchoolStore::markSchoolParentSynced(int64_t id, const QString& serverId) const { _parents.markSynced(id, serverId); }
std::vector<SchoolParent> SchoolStore::getAllSchoolParents(int64_t companyId, bool excludePendingDelete) const {
    return _parents.list(companyId, {.excludePendingDelete = excludePendingDelete});
}

// Links: no update.
std::vector<StudentParent> SchoolStore::getUnsyncedStudentParents(int64_t companyId) const { return _studentParents.unsynced(companyId); }
int64_t SchoolStore::insertStudentParent(const StudentParent& record) const { return _studentParents.insert(record); }
void SchoolStore::markStudentParentPendingDelete(int64_t id) const { _studentParents.markPendingDelete(id); }
int SchoolStore::deleteStudentParentLocal(int64_t id) const { return _studentParents.deleteLocal(id); }
std::optional<StudentParent> SchoolStore::getStudentParent(int64_t id) const { return _studentParents.find(id); }
bool SchoolStore::isStudentParentKnownToServer(int64_t id) const { return _studentParents.knownToServer(id); }
void SchoolStore::markStudentParentSynced(int64_t id, const QString& serverId) const { _studentParents.markSynced(id, serverId); }
std::vector<StudentParent> SchoolStore::getAllStudentParents(int64_t companyId, bool excludePendingDelete) const {
    return _studentParents.list(companyId, {.excludePendingDelete = excludePendingDelete});
}
void SchoolStore::clearStudentParentPendingAction(int64_t id) const { _studentParents.clearPendingAction(id); }

std::vector<Subject> SchoolStore::getUnsyncedSubjects(int64_t companyId) const { return _subjects.unsynced(companyId); }
int64_t SchoolStore::insertSubject(const Subject& record) const { return _subjects.insert(record); }
void SchoolStore::markSubjectPendingDelete(int64_t id) const { _subjects.markPendingDelete(id); }
int SchoolStore::deleteSubjectLocal(int64_t id) const { return _subjects.deleteLocal(id); }
std::optional<Subject> SchoolStore::getSubject(int64_t id) const { return _subjects.find(id); }
bool SchoolStore::isSubjectKnownToServer(int64_t id) const { return _subjects.knownToServer(id); }
int SchoolStore::updateSubject(const Subject& record) const { return _subjects.update(record); }
void SchoolStore::clearSubjectPendingAction(int64_t id) const { _subjects.clearPendingAction(id); }
void SchoolStore::markSubjectSynced(int64_t id, const QString& serverId) const { _subjects.markSynced(id, serverId); }
std::vector<Subject> SchoolStore::getAllSubjects(int64_t companyId, bool excludePendingDelete) const {
    return _subjects.list(companyId, {.excludePendingDelete = excludePendingDelete});
}

// Teachers: their own mark (below).
std::vector<Teacher> SchoolStore::getUnsyncedTeachers(int64_t companyId) const { return _teachers.unsynced(companyId); }
int64_t SchoolStore::insertTeacher(const Teacher& record) const { return _teachers.insert(record); }
void SchoolStore::markTeacherPendingDelete(int64_t id) const { _teachers.markPendingDelete(id); }
int SchoolStore::deleteTeacherLocal(int64_t id) const { return _teachers.deleteLocal(id); }
std::optional<Teacher> SchoolStore::getTeacher(int64_t id) const { return _teachers.find(id); }
bool SchoolStore::isTeacherKnownToServer(int64_t id) const { return _teachers.knownToServer(id); }
int SchoolStore::updateTeacher(const Teacher& record) const { return _teachers.update(record); }
void SchoolStore::clearTeacherPendingAction(int64_t id) const { _teachers.clearPendingAction(id); }
std::vector<Teacher> SchoolStore::getAllTeachers(int64_t companyId, bool excludePendingDelete) const {
    return _teachers.list(companyId, {.excludePendingDelete = excludePendingDelete});
}


std::vector<StudentParent> SchoolStore::getStudentParentsForParent(int64_t parentId, int64_t companyId) const {
    // The parent id is a bound value added to the company condition, so a parent id paired with
    // another company gives an empty list.
    return _studentParents.list(companyId, {.narrower = {.where = "parent_id = ?", .values = {parentId}}});
}

void SchoolStore::markStudentSyncedWithMatricule(int64_t id, const QString& serverId, const QString& matricule) const {
    // The matricule is handed to markSynced with the server id, so the row isn't marked first and
    // completed by a separate call here.
    _students.markSynced(id, serverId, {{"matricule", matricule}});
}

void SchoolStore::markTeacherSynced(int64_t id, const QString& serverId, const std::optional<QString>& matricule) const {
    // The object stays empty when no matricule was given, so the column isn't named at all and the
    // stored value isn't overwritten with null. A matricule that is present but empty is still
    // written.
    Json set = Json::object();
    if (matricule) set["matricule"] = *matricule;
    _teachers.markSynced(id, serverId, std::move(set));
}

// --- School years

void SchoolStore::setActiveSchoolYear(int64_t id, int64_t companyId) const {
    const FamilyStore& years = _years.rows();
    _service.runInTransaction([&] {
        // Looked up with its company: another company's id must not leave this one without a year.
        const auto year = years.findById(id, companyId);
        // Returns from the lambda before any write, so the year that was active stays active when
        // the id isn't found for this company.
        if (!year) return;
        // Clears the flag on every year of the company, the chosen one included, so it has to come
        // before the update that sets it again at the end. Only is_active is given: the years
        // switched off are not queued for a push of their own.
        years.updateWhere({{"is_active", 0}}, "company_id = ?", {companyId});
        // An activation still queued for another year is superseded: sent after this one, it would
        // make that year the active one again.
        years.updateWhere({{"pending_action", nullptr}, {"is_synced", 1}},
                          "company_id = ? AND id <> ? AND pending_action = 'activate'", {companyId, id});
        // A year the server has not created or not heard the edit of yet is activated by that push.
        const Json pending = year->value("pending_action", Json());
        // A missing or null action matches neither name, so the year gets 'activate'. Replacing
        // 'create' would lose the creation the server still needs, and replacing 'update' would
        // lose the edit.
        const bool pushCarriesIt = pending == "create" || pending == "update";
        // Written last, after the company's flags were cleared. Example: year 7 with
        // pending_action 'create' ends with is_active 1, is_synced 0 and still 'create'; the same
        // year with no action ends with 'activate'.
        years.updateById(id, {{"is_active", 1}, {"is_synced", 0}, {"pending_action", pushCarriesIt ? pending : Json("activate")}});
    });
}

void SchoolStore::markSchoolYearActivationPending(int64_t id) const {
    // Touches only the sync columns: is_active and the other years stay as setActiveSchoolYear
    // left them. Any action already on the row is replaced, so this suits a year whose creation or
    // edit has already gone through.
    _years.rows().updateById(id, {{"is_synced", 0}, {"pending_action", "activate"}});
}

// --- Enrolments

namespace {
// The status that needs no follow-up after a creation. markStudentEnrollmentSynced compares the
// stored statut with it to decide whether a second push is owed.
constexpr const char* kNewEnrollmentStatut = "en_attente";
}

// Records the server id, then decides whether the enrolment is really finished. A row that was
// waiting for its creation may have been given another status meanwhile, and that is queued as a
// separate 'set_status' step. The mark and the requeue share one transaction, so the row isn't
// left looking fully synced between them.
void SchoolStore::markStudentEnrollmentSynced(int64_t id, const QString& serverId,
                                              const std::optional<QString>& numeroInscription) const {
    const FamilyStore& enrollments = _enrollments.rows();
    _service.runInTransaction([&] {
        // Read before markSynced because the test below needs the action the row carried
        // beforehand, not what the mark leaves in its place.
        const auto before = enrollments.findById(id);
        if (!before) return;
        Json set = Json::object();
        // Added only when given, so an enrolment number already stored isn't replaced by null.
        if (numeroInscription) set["numero_inscription"] = *numeroInscription;
        _enrollments.markSynced(id, serverId, std::move(set));
        // Only a creation can owe a status afterwards. For a row that was waiting on 'set_status',
        // going further would queue the same status again after each successful push, without end.
        if (before->value("pending_action", Json()) != "create") return;
        // The server creates an enrolment without its status: a status chosen before the creation
        // reached it still has to go out, now that the enrolment has a server id.
        const auto after = enrollments.findById(id);
        // The row is read a second time because the mark has changed it; the decision rests on
        // what is stored now.
        if (!after) return;
        // Two separate signs of a late change: a statut other than 'en_attente', or an 'update'
        // action still on the row after the mark. A creation with statut 'en_attente' and no such
        // action stays synced. A null statut also counts as different.
        const bool statusChanged = after->value("statut", Json()) != kNewEnrollmentStatut ||
                                   after->value("pending_action", Json()) == "update";
        // Goes after markSynced, so that the mark can't settle the action queued here.
        if (statusChanged) enrollments.updateById(id, {{"pending_action", "set_status"}, {"is_synced", 0}});
    });
}

void SchoolStore::clearStudentEnrollmentPendingAction(int64_t id) const {
    // Queuing a status sets is_synced to 0 along with the action, so both are settled in the same
    // call. Other entities clear the action without passing is_synced.
    _enrollments.clearPendingAction(id, {{"is_synced", 1}});
}

// Decides the action inside the UPDATE itself, from the value the row has at that moment, so no
// separate read is needed. A row at 'create' keeps it, and markStudentEnrollmentSynced later
// notices the changed statut. A row with no action gets 'set_status', because in SQL NULL =
// 'create' isn't true and the ELSE branch applies.
void SchoolStore::setStudentEnrollmentStatutLocal(int64_t id, const QString& statut) const {
    // An enrolment still to be created keeps its creation; the status follows once it has a server id.
    sqlite::exec(_service.database(),
                 "UPDATE student_enrollments SET statut = ?, is_synced = 0, pending_action = CASE WHEN "
                 "pending_action = 'create' THEN 'create' ELSE 'set_status' END WHERE id = ?",
                 {statut, id});
}

} // namespace kesoru

namespace kesoru {

// --- Deletions that take what depends on the row

bool SchoolStore::hasPendingSchoolPayments(int64_t studentId) const {
    // One matching row settles the question, so LIMIT 1 stops the search there. The pupil id alone
    // is tested, with no company or branch condition.
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT 1 AS found FROM pending_school_payments WHERE student_id = ? LIMIT 1", {studentId});
    return !rows.empty();
}

// Deletes for good, without queuing anything for the server. It makes no check itself: the caller
// first establishes that the server never had the pupil, which isStudentKnownToServer can answer.
// Queued payments are not removed here, so hasPendingSchoolPayments is worth asking beforehand.
void SchoolStore::deleteNeverPushedStudent(int64_t id) const {
    _service.runInTransaction([&] {
        SQLite::Database& db = _service.database();
        // Dependent rows go before the pupil, so no statement leaves them pointing at a pupil that
        // is gone. A new table that refers to pupils by student_id needs its own line here.
        sqlite::exec(db, "DELETE FROM student_enrollments WHERE student_id = ?", {id});
        sqlite::exec(db, "DELETE FROM student_parents WHERE student_id = ?", {id});
        sqlite::exec(db, "DELETE FROM student_fee_dues WHERE student_id = ?", {id});
        _students.deleteLocal(id);
    });
}

// The counterpart for parents, with the same precondition on the caller. Only the links go with
// the parent; the pupils at their other end are kept.
void SchoolStore::deleteNeverPushedSchoolParent(int64_t id) const {
    _service.runInTransaction([&] {
        // Matches on parent_id, whereas the pupil's deletion matches the same table on student_id.
        // The two ids come from different tables and can be equal, so mixing up the columns would
        // remove another family's links.
        sqlite::exec(_service.database(), "DELETE FROM student_parents WHERE parent_id = ?", {id});
        _parents.deleteLocal(id);
    });
}

} // namespace kesoru
