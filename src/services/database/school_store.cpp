#include "services/database/school_store.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/known_to_server.h"

#include <utility>

namespace kesoru {

SchoolFamilyRows::SchoolFamilyRows(DatabaseService& service, std::string_view table, std::string orderBy)
    : _service(service), _rows(service, table, SyncKind::StateFlag), _orderBy(std::move(orderBy)) {}

RowFilter SchoolFamilyRows::filter(std::optional<int64_t> branchId, bool excludePendingDelete,
                                   RowFilter narrower) const {
    RowFilter f = std::move(narrower);
    if (branchId) {
        f.where = f.where.empty() ? std::string("succursale_id = ?") : "succursale_id = ? AND " + f.where;
        f.values.insert(f.values.begin(), *branchId);
    }
    if (f.orderBy.empty()) f.orderBy = _orderBy;
    f.excludePendingDelete = excludePendingDelete;
    return f;
}

std::vector<Json> SchoolFamilyRows::unsyncedRows(int64_t companyId) const { return _rows.unsynced(companyId); }

int64_t SchoolFamilyRows::insertRow(const Json& row) const { return _rows.insert(row); }

int SchoolFamilyRows::updateRow(std::optional<int64_t> id, const Json& row) const {
    return id ? _rows.updateById(*id, row) : 0;
}

void SchoolFamilyRows::markSynced(int64_t id, const QString& serverId, Json set) const {
    _rows.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

void SchoolFamilyRows::clearPendingAction(int64_t id) const { _rows.clearPendingAction(id); }

void SchoolFamilyRows::markPendingDelete(int64_t id) const { _rows.markPendingDelete(id); }

int SchoolFamilyRows::deleteLocal(int64_t id) const { return _rows.deleteById(id); }

bool SchoolFamilyRows::knownToServer(int64_t id) const { return isKnownToServer(_service, _rows, id); }

SchoolStore::SchoolStore(DatabaseService& service)
    : _service(service), _years(service, "school_years", "libelle DESC"),
      _sections(service, "school_sections", "nom ASC"), _options(service, "school_options", "nom ASC"),
      _classes(service, "school_classes", "nom ASC"), _students(service, "students", "nom ASC"),
      _enrollments(service, "student_enrollments", "date_inscription DESC, id DESC"),
      _parents(service, "school_parents", "nom_complet ASC"), _studentParents(service, "student_parents", ""),
      _subjects(service, "subjects", "nom ASC"), _teachers(service, "teachers", "nom ASC") {}

SchoolStore::SchoolStore() : SchoolStore(DatabaseService::instance()) {}

// Which operations each entity has, under its own names; the logic is SchoolFamily's.
#define KESORU_SCHOOL_COMMON(Entity, Plural, member)                                                              \
    std::vector<Entity> SchoolStore::getUnsynced##Plural(int64_t companyId) const {                             \
        return member.unsynced(companyId);                                                                      \
    }                                                                                                           \
    int64_t SchoolStore::insert##Entity(const Entity& record) const { return member.insert(record); }          \
    void SchoolStore::mark##Entity##PendingDelete(int64_t id) const { member.markPendingDelete(id); }          \
    int SchoolStore::delete##Entity##Local(int64_t id) const { return member.deleteLocal(id); }             \
    std::optional<Entity> SchoolStore::get##Entity(int64_t id) const { return member.find(id); }            \
    bool SchoolStore::is##Entity##KnownToServer(int64_t id) const { return member.knownToServer(id); }
#define KESORU_SCHOOL_EDITS(Entity, member)                                                                       \
    int SchoolStore::update##Entity(const Entity& record) const { return member.update(record); }              \
    void SchoolStore::clear##Entity##PendingAction(int64_t id) const { member.clearPendingAction(id); }
#define KESORU_SCHOOL_MARK(Entity, member)                                                                        \
    void SchoolStore::mark##Entity##Synced(int64_t id, const QString& serverId) const {                        \
        member.markSynced(id, serverId);                                                                        \
    }
#define KESORU_SCHOOL_COMPANY_LIST(Entity, Plural, member)                                                        \
    std::vector<Entity> SchoolStore::getAll##Plural(int64_t companyId, bool excludePendingDelete) const {       \
        return member.list(companyId, excludePendingDelete);                                                    \
    }
#define KESORU_SCHOOL_BRANCH_LIST(Entity, Plural, member)                                                         \
    std::vector<Entity> SchoolStore::getAll##Plural(int64_t succursaleId, int64_t companyId,                    \
                                                    bool excludePendingDelete) const {                          \
        return member.list(companyId, excludePendingDelete, succursaleId);                                      \
    }

KESORU_SCHOOL_COMMON(SchoolYear, SchoolYears, _years)
KESORU_SCHOOL_EDITS(SchoolYear, _years)
KESORU_SCHOOL_MARK(SchoolYear, _years)
KESORU_SCHOOL_COMPANY_LIST(SchoolYear, SchoolYears, _years)

KESORU_SCHOOL_COMMON(SchoolSection, SchoolSections, _sections)
KESORU_SCHOOL_EDITS(SchoolSection, _sections)
KESORU_SCHOOL_MARK(SchoolSection, _sections)
KESORU_SCHOOL_COMPANY_LIST(SchoolSection, SchoolSections, _sections)

KESORU_SCHOOL_COMMON(SchoolOption, SchoolOptions, _options)
KESORU_SCHOOL_EDITS(SchoolOption, _options)
KESORU_SCHOOL_MARK(SchoolOption, _options)
KESORU_SCHOOL_COMPANY_LIST(SchoolOption, SchoolOptions, _options)

KESORU_SCHOOL_COMMON(SchoolClass, SchoolClasses, _classes)
KESORU_SCHOOL_EDITS(SchoolClass, _classes)
KESORU_SCHOOL_MARK(SchoolClass, _classes)
KESORU_SCHOOL_BRANCH_LIST(SchoolClass, SchoolClasses, _classes)

KESORU_SCHOOL_COMMON(Student, Students, _students)
KESORU_SCHOOL_EDITS(Student, _students)
KESORU_SCHOOL_MARK(Student, _students)
KESORU_SCHOOL_BRANCH_LIST(Student, Students, _students)

// Enrolments: no update, their own mark and clear (below).
std::vector<Student> SchoolStore::getStudentsWithPendingPayments(int64_t succursaleId, int64_t companyId) const {
    return _students.list(companyId, true, succursaleId,
                          {.where = "id IN (SELECT student_id FROM pending_school_payments WHERE company_id = ?)",
                           .values = {companyId}});
}

KESORU_SCHOOL_COMMON(StudentEnrollment, StudentEnrollments, _enrollments)
KESORU_SCHOOL_BRANCH_LIST(StudentEnrollment, StudentEnrollments, _enrollments)

KESORU_SCHOOL_COMMON(SchoolParent, SchoolParents, _parents)
KESORU_SCHOOL_EDITS(SchoolParent, _parents)
KESORU_SCHOOL_MARK(SchoolParent, _parents)
KESORU_SCHOOL_COMPANY_LIST(SchoolParent, SchoolParents, _parents)

// Links: no update.
KESORU_SCHOOL_COMMON(StudentParent, StudentParents, _studentParents)
KESORU_SCHOOL_MARK(StudentParent, _studentParents)
KESORU_SCHOOL_COMPANY_LIST(StudentParent, StudentParents, _studentParents)
void SchoolStore::clearStudentParentPendingAction(int64_t id) const { _studentParents.clearPendingAction(id); }

KESORU_SCHOOL_COMMON(Subject, Subjects, _subjects)
KESORU_SCHOOL_EDITS(Subject, _subjects)
KESORU_SCHOOL_MARK(Subject, _subjects)
KESORU_SCHOOL_COMPANY_LIST(Subject, Subjects, _subjects)

// Teachers: their own mark (below).
KESORU_SCHOOL_COMMON(Teacher, Teachers, _teachers)
KESORU_SCHOOL_EDITS(Teacher, _teachers)
KESORU_SCHOOL_COMPANY_LIST(Teacher, Teachers, _teachers)

#undef KESORU_SCHOOL_BRANCH_LIST
#undef KESORU_SCHOOL_COMPANY_LIST
#undef KESORU_SCHOOL_MARK
#undef KESORU_SCHOOL_EDITS
#undef KESORU_SCHOOL_COMMON

std::vector<StudentParent> SchoolStore::getStudentParentsForParent(int64_t parentId, int64_t companyId) const {
    return _studentParents.list(companyId, true, {}, {.where = "parent_id = ?", .values = {parentId}});
}

void SchoolStore::markStudentSyncedWithMatricule(int64_t id, const QString& serverId, const QString& matricule) const {
    _students.markSynced(id, serverId, {{"matricule", matricule}});
}

void SchoolStore::markTeacherSynced(int64_t id, const QString& serverId, const std::optional<QString>& matricule) const {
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
        if (!year) return;
        years.updateWhere({{"is_active", 0}}, "company_id = ?", {companyId});
        // An activation still queued for another year is superseded: sent after this one, it would
        // make that year the active one again.
        years.updateWhere({{"pending_action", nullptr}, {"is_synced", 1}},
                          "company_id = ? AND id <> ? AND pending_action = 'activate'", {companyId, id});
        // A year the server has not created or not heard the edit of yet is activated by that push.
        const Json pending = year->value("pending_action", Json());
        const bool pushCarriesIt = pending == "create" || pending == "update";
        years.updateById(id, {{"is_active", 1}, {"is_synced", 0}, {"pending_action", pushCarriesIt ? pending : Json("activate")}});
    });
}

void SchoolStore::markSchoolYearActivationPending(int64_t id) const {
    _years.rows().updateById(id, {{"is_synced", 0}, {"pending_action", "activate"}});
}

// --- Enrolments

namespace {
constexpr const char* kNewEnrollmentStatut = "en_attente";
}

void SchoolStore::markStudentEnrollmentSynced(int64_t id, const QString& serverId,
                                              const std::optional<QString>& numeroInscription) const {
    const FamilyStore& enrollments = _enrollments.rows();
    _service.runInTransaction([&] {
        const auto before = enrollments.findById(id);
        if (!before) return;
        Json set = Json::object();
        if (numeroInscription) set["numero_inscription"] = *numeroInscription;
        _enrollments.markSynced(id, serverId, std::move(set));
        if (before->value("pending_action", Json()) != "create") return;
        // The server creates an enrolment without its status: a status chosen before the creation
        // reached it still has to go out, now that the enrolment has a server id.
        const auto after = enrollments.findById(id);
        if (!after) return;
        const bool statusChanged = after->value("statut", Json()) != kNewEnrollmentStatut ||
                                   after->value("pending_action", Json()) == "update";
        if (statusChanged) enrollments.updateById(id, {{"pending_action", "set_status"}, {"is_synced", 0}});
    });
}

void SchoolStore::clearStudentEnrollmentPendingAction(int64_t id) const {
    _enrollments.rows().clearPendingAction(id, {}, {{"is_synced", 1}});
}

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
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT 1 AS found FROM pending_school_payments WHERE student_id = ? LIMIT 1", {studentId});
    return !rows.empty();
}

void SchoolStore::deleteNeverPushedStudent(int64_t id) const {
    _service.runInTransaction([&] {
        SQLite::Database& db = _service.database();
        sqlite::exec(db, "DELETE FROM student_enrollments WHERE student_id = ?", {id});
        sqlite::exec(db, "DELETE FROM student_parents WHERE student_id = ?", {id});
        sqlite::exec(db, "DELETE FROM student_fee_dues WHERE student_id = ?", {id});
        _students.deleteLocal(id);
    });
}

void SchoolStore::deleteNeverPushedSchoolParent(int64_t id) const {
    _service.runInTransaction([&] {
        sqlite::exec(_service.database(), "DELETE FROM student_parents WHERE parent_id = ?", {id});
        _parents.deleteLocal(id);
    });
}

} // namespace kesoru
