/*
 * Sends pupils, enrolments, parents and pupil-parent links waiting in the local store to the
 * server, and merges the server's lists back into that store. Pupils and parents are described by
 * a SectorPush that SectorFrame turns into a declaration, enrolments replace parts of such a
 * declaration, and links fill in theirs by hand. A child row can only be sent with its parents'
 * server ids, so the order of families matters: a row whose parent has none yet waits. On the way
 * back the server's ids are translated into local ones before the rows are merged. The same
 * marking calls serve a normal reply and a reconciler that finds a row already on the server.
 */
#include "services/sync/sectors/school_pupils_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/database/database_service.h"
#include "services/database/school_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/school_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <memory>
#include <stdexcept>

namespace kesoru::sync {

using school::isDelete;

namespace {

const QString kStudents = QStringLiteral("students.php");
const QString kEnrollments = QStringLiteral("student_enrollments.php");
// Serves both parents and their links to pupils: the link requests differ by their action, and one
// read returns both lists.
const QString kParents = QStringLiteral("school_parents.php");

// Builds a store around the service's database at each call, so the callbacks below capture no
// store, even those kept in static reconcilers.
SchoolStore store() { return SchoolStore(SyncService::_db()); }

// An absent value is sent as an empty string, so the key is still in the body instead of being
// left out or null.
Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }

// The declaration is taken by value so that the coroutine's frame owns it. Callers pass a
// temporary that is gone before they await the task, so a reference would dangle after the first
// suspension.
template <class Row>
QCoro::Task<void> pushDeclared(PushDeclaration<Row> decl) {
    auto run = push(std::move(decl));
    co_await run;
}

// ---- pupils -----------------------------------------------------------------------------------

SectorPush<Student> studentsPush() {
    SectorPush<Student> p;
    p.family = Family::students;
    p.table = "students";
    p.endpoint = kStudents;
    p.idKey = "student_id";
    p.label = QStringLiteral("élève");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression élève: ");
    p.parents = {Family::schoolClasses};
    // The queue is the company's, not the branch's. That is why the class search below uses the
    // pupil's own succursaleId rather than the current branch.
    p.pending = [](int64_t companyId) { return store().getUnsyncedStudents(companyId); };
    p.name = [](const Student& s) { return s.nom; };
    p.fields = [](const Student& s, bool update) -> std::optional<Json> {
        std::optional<QString> classSyncId;
        // Only a creation looks for the class, since studentFields leaves it out of an update. Say
        // the pupil is in class 7: if 7 is stored without a server id, known is true, classSyncId
        // stays empty and the pupil waits; if 7 is not in the list, known stays false and the
        // pupil is sent with no class.
        if (!update && s.classeActuelleId) {
            bool known = false;
            for (const SchoolClass& c : store().getAllSchoolClasses(s.succursaleId, s.companyId, false)) {
                if (c.id != s.classeActuelleId) continue;
                known = true;
                if (hasServerId(c.syncId)) classSyncId = c.syncId;
            }
            // The server enrols a new pupil in the class it is sent with: a class of ours it does
            // not know yet holds the pupil back; a class we no longer have does not.
            if (known && !classSyncId) return std::nullopt;
        }
        return SchoolPupilsSync::studentFields(s, update, classSyncId);
    };
    p.mark = [](const Student& s, const QString& serverId, const Json& data) {
        // The number the server gives a new pupil is kept; one in the reply to an update is not.
        const Json* matricule = lookup(data, "matricule");
        // s is the row as it was read before the push, so a missing syncId here means the reply
        // answers a creation. Reading the row again after marking it would lose that distinction.
        if (!hasServerId(s.syncId) && matricule)
            store().markStudentSyncedWithMatricule(*s.id, serverId, fields::textFormOf(*matricule));
        else store().markStudentSynced(*s.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { store().deleteStudentLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearStudentPendingAction(id); };
    return p;
}

SectorFetch studentsFetch() {
    SectorFetch f;
    f.endpoint = kStudents;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération élèves: ");
    // Both merges dereference args.succursaleId, so this fetch needs a branch to be present in its
    // arguments.
    f.branchScoped = true;
    f.reconciler = &SchoolPupilsSync::studentReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) { SchoolPupilsSync::mergeStudents(data, args); };
    // Tens of thousands of pupils: read one at a time, never held as one tree.
    f.mergeList = [](const FetchedList& data, const FetchArgs& args) { SchoolPupilsSync::mergeStudentList(data, args); };
    return f;
}

// ---- enrolments -------------------------------------------------------------------------------

bool isStatus(const StudentEnrollment& e) { return e.pendingAction == QStringLiteral("set_status"); }

// The enrollment_id is the server's, not the local one. Callers check hasServerId first, as a row
// without it would send an empty id.
Json statusBody(const StudentEnrollment& e) {
    Json body = Json::object();
    body["action"] = "set_status";
    body["enrollment_id"] = toStd(e.syncId.value_or(QString()));
    body["statut"] = toStd(e.statut);
    return body;
}

// A status chosen before the creation reached the server goes right after it.
QCoro::Task<void> followingStatus(int64_t id, int64_t companyId) {
    // The queue is read again because the caller's row is a copy from before the creation's reply:
    // it has neither the server id just stored nor a status chosen while the request was under
    // way.
    std::optional<StudentEnrollment> now;
    for (StudentEnrollment& e : store().getUnsyncedStudentEnrollments(companyId))
        if (e.id == id && isStatus(e)) now = std::move(e);
    if (!now || !hasServerId(now->syncId)) co_return;
    Call call = SectorFrame::writeCall(kEnrollments, statusBody(*now));
    auto sent = send(std::move(call));
    const Reply reply = co_await sent;
    // The pending action is cleared only on a readable, successful reply. Otherwise the row keeps
    // its set_status, now with a server id, and a later push can send it through the ordinary
    // status branch.
    if (reply.ok() && reply.isObject() && reply.success()) store().clearStudentEnrollmentPendingAction(id);
}

PushDeclaration<StudentEnrollment> enrollmentsDeclaration(int64_t branch) {
    // The holder is shared because the callbacks are copied along with the declaration: all the
    // copies then see one set of ids instead of loading their own.
    auto refs = std::make_shared<std::optional<SchoolPupilsSync::EnrollmentRefs>>();
    // Read after the parents' pushes, once for the whole run.
    const auto lookups = [refs, branch](int64_t companyId) -> const SchoolPupilsSync::EnrollmentRefs& {
        // Filled by the first creation that asks, so a run of deletions and status changes loads
        // nothing. The ids are a snapshot: one stored after this point is not seen by the later
        // rows of the same run, which is why the parents' pushes must be over by then.
        if (!*refs) *refs = SchoolPupilsSync::EnrollmentRefs::load(branch, companyId);
        return **refs;
    };
    SectorPush<StudentEnrollment> p;
    p.family = Family::studentEnrollments;
    p.table = "student_enrollments";
    p.endpoint = kEnrollments;
    p.idKey = "enrollment_id";
    p.label = QStringLiteral("inscription");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression inscription: ");
    p.parents = {Family::schoolClasses, Family::students};
    p.pending = [](int64_t companyId) { return store().getUnsyncedStudentEnrollments(companyId); };
    p.name = [](const StudentEnrollment& e) { return QStringLiteral("#%1").arg(*e.id); };
    p.deleteLocal = [](int64_t id) { store().deleteStudentEnrollmentLocal(id); };
    // Refused: the enrolment stays, as the server still has it.
    p.clearPendingAction = [](int64_t id) { store().clearStudentEnrollmentPendingAction(id); };
    // No fields or mark callback is given to p, because the generic request and reading are kept
    // for deletions only; status changes and creations are handled by the replacements below.
    PushDeclaration<StudentEnrollment> decl = SectorFrame::declaration(p);
    decl.isCreate = [](const StudentEnrollment& e) { return !isDelete(e) && !isStatus(e); };
    // No update: a row is a deletion, a status change of a row the server has, or a creation.
    decl.request = [base = decl.request, lookups](const StudentEnrollment& e, int64_t companyId) {
        // base is a copy of the generic handler, taken in the capture before the assignment
        // replaces it, so this call does not come back to the same lambda.
        if (isDelete(e)) return base(e, companyId);
        if (isStatus(e)) {
            if (!hasServerId(e.syncId)) return Prepared::wait(QString());
            return Prepared::send(SectorFrame::writeCall(kEnrollments, statusBody(e)));
        }
        // No body means that the pupil or the class has no server id yet: the enrolment waits
        // instead of being sent with a missing reference.
        std::optional<Json> body = SchoolPupilsSync::enrollmentCreateBody(e, lookups(companyId));
        if (!body) return Prepared::wait(QString());
        return Prepared::send(SectorFrame::writeCall(kEnrollments, std::move(*body)));
    };
    // The row and the reply are taken by value, as they must live in the coroutine's frame across
    // the suspension on the status call. base belongs to the closure and is used only before that
    // suspension.
    decl.readThen = [base = decl.read](StudentEnrollment e, Reply reply, int64_t companyId) -> QCoro::Task<Outcome> {
        if (isDelete(e)) co_return base(e, reply, companyId);
        if (isStatus(e)) {
            if (!reply.success()) co_return Outcome::refused;
            store().clearStudentEnrollmentPendingAction(*e.id);
            co_return Outcome::accepted;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync inscription: ") + SectorFrame::messageOf(reply));
            co_return Outcome::refused;
        }
        const Json data = reply.data();
        // Null data passes this test and goes on to the search for an id; a list, a text or a
        // number stops the reading with an exception.
        if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
        const std::optional<QString> serverId = SectorFrame::idOf(data);
        // The server reported success but gave no id to store. The row is left unmarked and the
        // outcome is unknown, neither accepted nor refused.
        if (!serverId) co_return Outcome::unknown;
        // Must come before followingStatus, which reads the row again and gives up if it has no
        // server id.
        store().markStudentEnrollmentSynced(*e.id, *serverId, SectorFrame::idOf(data, "numero_inscription"));
        auto status = followingStatus(*e.id, companyId);
        // The result of the status call does not change the outcome: the creation is accepted in
        // any case, and a status that failed stays pending on the row.
        co_await status;
        co_return Outcome::accepted;
    };
    // Must stay after readThen is set, since that lambda copies the generic reader from this
    // field. Cleared earlier, it would leave deletions with an empty handler.
    decl.read = nullptr;
    decl.failureLine = [](const StudentEnrollment& e, const QString& why) {
        return (isDelete(e) ? QStringLiteral("  ❌ Erreur suppression inscription: ")
                            : QStringLiteral("  ❌ Erreur sync inscription: ")) +
               why;
    };
    return decl;
}

SectorFetch enrollmentsFetch() {
    SectorFetch f;
    f.endpoint = kEnrollments;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération inscriptions: ");
    f.branchScoped = true;
    f.reconciler = &SchoolPupilsSync::enrollmentReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        const int64_t branch = *args.succursaleId;
        const SyncIdMap students = SectorFrame::_buildStudentSyncIdMap(branch, args.companyId);
        const SyncIdMap classes = SectorFrame::_buildSchoolClassSyncIdMap(branch, args.companyId);
        const SyncIdMap years = SectorFrame::_buildSchoolYearSyncIdMap(args.companyId);
        // An enrolment of a pupil or class not stored here waits for them.
        const Json known = school::itemsWhere(data, [&](const Json& item) {
            // This filter is also what allows the pupil and class ids to be dereferenced in the
            // conversion below. Relaxing it means handling empty ids there.
            return students.local(lookup(item, "student_id")) && classes.local(lookup(item, "school_class_id"));
        });
        SectorFrame::merge<StudentEnrollment>(
            known, store().getAllStudentEnrollments(branch, args.companyId, false), SchoolPupilsSync::enrollmentReconciler(),
            [&](const Json& item) {
                // The year is passed on as the map gives it, so an enrolment whose year is not
                // found here is still merged, unlike one whose pupil or class is missing.
                StudentEnrollment e = StudentEnrollment::fromJson(
                    item, *classes.local(lookup(item, "school_class_id")), years.local(lookup(item, "school_year_id")),
                    *students.local(lookup(item, "student_id")), branch);
                e.companyId = args.companyId;
                return e;
            });
    };
    return f;
}

// ---- parents and links ------------------------------------------------------------------------

SectorPush<SchoolParent> parentsPush() {
    SectorPush<SchoolParent> p;
    p.family = Family::schoolParents;
    p.table = "school_parents";
    p.endpoint = kParents;
    p.idKey = "parent_id";
    p.label = QStringLiteral("parent");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression parent: ");
    // Parents are queued by company and name no parent family, so they depend neither on a branch
    // nor on another family's server ids.
    p.pending = [](int64_t companyId) { return store().getUnsyncedSchoolParents(companyId); };
    p.name = [](const SchoolParent& parent) { return parent.nomComplet; };
    // The same fields go out for a creation and an update, and the result always holds a value, so
    // a parent is not held back here.
    p.fields = [](const SchoolParent& parent, bool) {
        Json f = Json::object();
        f["nom_complet"] = toStd(parent.nomComplet);
        f["telephone"] = textOrEmpty(parent.telephone);
        f["telephone2"] = textOrEmpty(parent.telephone2);
        f["adresse"] = textOrEmpty(parent.adresse);
        f["profession"] = textOrEmpty(parent.profession);
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const SchoolParent& parent, const QString& serverId, const Json&) {
        store().markSchoolParentSynced(*parent.id, serverId);
    };
    p.deleteLocal = [](int64_t id) { store().deleteSchoolParentLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSchoolParentPendingAction(id); };
    return p;
}

PushDeclaration<StudentParent> linksDeclaration(int64_t branch) {
    using Ids = std::pair<std::unordered_map<int64_t, QString>, std::unordered_map<int64_t, QString>>;
    // Shared by the copies of the callbacks and filled at the first link to be made, as for
    // enrolments.
    auto refs = std::make_shared<std::optional<Ids>>();
    const auto lookups = [refs, branch](int64_t companyId) -> const Ids& {
        // Pupils come first in the pair and parents second. Both maps have the same type, so
        // swapping them would compile and send one's ids as the other's.
        if (!*refs)
            *refs = Ids{school::serverIds(store().getAllStudents(branch, companyId, false)),
                        school::serverIds(store().getAllSchoolParents(companyId, false))};
        return **refs;
    };
    const auto deleteLocal = [](int64_t id) { store().deleteStudentParentLocal(id); };
    PushDeclaration<StudentParent> decl;
    decl.family = Family::studentParents;
    decl.table = "student_parents";
    decl.parents = {Family::students, Family::schoolParents};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) { return store().getUnsyncedStudentParents(companyId); };
    decl.rowId = [](const StudentParent& l) { return l.id; };
    // No update: every row but a deletion is a link to make.
    decl.isCreate = [](const StudentParent& l) { return !isDelete(l); };
    decl.name = [](const StudentParent& l) { return QStringLiteral("Lien élève-parent #%1").arg(*l.id); };
    decl.isDelete = &isDelete<StudentParent>;
    decl.deleteLocal = [deleteLocal](const StudentParent& l) { deleteLocal(*l.id); };
    decl.request = [lookups, deleteLocal](const StudentParent& l, int64_t companyId) {
        if (isDelete(l)) return school::deleteRequest(l, kParents, "unlink_child", "link_id", deleteLocal);
        const Ids& ids = lookups(companyId);
        const auto student = serverIdOf(school::found(ids.first, l.studentId));
        const auto parent = serverIdOf(school::found(ids.second, l.parentId));
        // Either end without a usable server id makes the link wait. With pupil 12 known as 340
        // but parent 5 not yet on the server, nothing is sent for this link.
        if (!student || !parent) return Prepared::wait(QString());
        Json body = Json::object();
        body["action"] = "link_child";
        body["student_id"] = *student;
        body["parent_id"] = *parent;
        body["relation"] = toStd(l.relation);
        return Prepared::send(SectorFrame::writeCall(kParents, std::move(body)));
    };
    // A plain reader is enough here, as nothing has to be awaited once the reply is in.
    decl.read = [deleteLocal](const StudentParent& l, const Reply& reply, int64_t) {
        if (isDelete(l)) {
            if (reply.success()) deleteLocal(*l.id);
            // Back in the lists, still to be linked.
            else store().clearStudentParentPendingAction(*l.id);
            return reply.success() ? Outcome::accepted : Outcome::refused;
        }
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur lien élève-parent: ") + SectorFrame::messageOf(reply));
            return Outcome::refused;
        }
        const Json data = reply.data();
        if (!data.is_null() && !data.is_object()) throw std::runtime_error("data n'est pas un objet");
        const std::optional<QString> serverId = SectorFrame::idOf(data);
        // Success without an id: the link is not marked as synced, since no server id could be
        // stored for a later unlink.
        if (!serverId) return Outcome::unknown;
        store().markStudentParentSynced(*l.id, *serverId);
        return Outcome::accepted;
    };
    decl.failureLine = [](const StudentParent& l, const QString& why) {
        return (isDelete(l) ? QStringLiteral("  ❌ Erreur suppression lien élève-parent: ")
                            : QStringLiteral("  ❌ Erreur lien élève-parent: ")) +
               why;
    };
    return decl;
}

} // namespace

// ---- members ----------------------------------------------------------------------------------

Json SchoolPupilsSync::studentFields(const Student& s, bool update, const std::optional<QString>& classSyncId) {
    // The status goes only with an update, the branch and class only with a creation. An edited
    // pupil's change of branch or class is therefore not carried by this body, even if the caller
    // passes a class id.
    Json f = Json::object();
    if (update) f["status"] = toStd(s.status);
    f["nom"] = toStd(s.nom);
    f["postnom"] = textOrEmpty(s.postnom);
    f["prenom"] = textOrEmpty(s.prenom);
    f["sexe"] = toStd(s.sexe);
    f["date_naissance"] = textOrEmpty(s.dateNaissance);
    f["lieu_naissance"] = textOrEmpty(s.lieuNaissance);
    f["adresse"] = textOrEmpty(s.adresse);
    f["pere_nom"] = textOrEmpty(s.pereNom);
    f["mere_nom"] = textOrEmpty(s.mereNom);
    f["tuteur_nom"] = textOrEmpty(s.tuteurNom);
    f["telephone_contact"] = textOrEmpty(s.telephoneContact);
    f["numero_id_national"] = textOrEmpty(s.numeroIdNational);
    f["numero_permanent"] = textOrEmpty(s.numeroPermanent);
    if (!update) {
        f["succursale_id"] = s.succursaleId;
        if (classSyncId) {
            const auto whole = serverIdOf(classSyncId);
            // Three cases reach the server: no key when the pupil has no class to send, null when
            // serverIdOf gets no number from the stored id, and the number otherwise.
            f["school_class_id"] = whole ? Json(*whole) : Json();
        }
    }
    return f;
}

QCoro::Task<void> SchoolPupilsSync::_syncStudentsToServer() {
    // Branch 0 ends the push before the queue is read, leaving the waiting pupils as they are.
    if (SectorFrame::currentBranch() == 0) co_return;
    auto run = pushDeclared(SectorFrame::declaration(studentsPush()));
    co_await run;
}

QCoro::Task<void> SchoolPupilsSync::_fetchStudentsFromServer(FetchArgs args) {
    return SectorFrame::fetch(studentsFetch(), std::move(args));
}

namespace {
// One body for the two forms of the list, the whole tree and the one read item by item, so that
// both follow the same rules.
template <class Items>
void mergePupils(const Items& data, const FetchArgs& args) {
    const int64_t branch = *args.succursaleId;
    const SyncIdMap classes = SectorFrame::_buildSchoolClassSyncIdMap(branch, args.companyId);
    // Tens of thousands of pupils: the stored rows are known by reference, and compared in the database.
    SectorFrame::merge<Student>(data, store().getStudentRefs(branch, args.companyId),
                                SchoolPupilsSync::studentReconciler(), [&](const Json& item) {
                                    const Json* className = lookup(item, "classe_actuelle_nom");
                                    Student s = Student::fromJson(
                                        item, classes.local(lookup(item, "classe_actuelle_id")),
                                        className ? std::optional<QString>(fields::textFormOf(*className))
                                                  : std::nullopt);
                                    s.companyId = args.companyId;
                                    // An item that does not name its branch gets the one that was
                                    // fetched; one that does keeps its own.
                                    if (!lookup(item, "succursale_id")) s.succursaleId = branch;
                                    return s;
                                });
}
} // namespace

void SchoolPupilsSync::mergeStudents(const Json& data, const FetchArgs& args) { mergePupils(data, args); }
void SchoolPupilsSync::mergeStudentList(const FetchedList& data, const FetchArgs& args) { mergePupils(data, args); }

// The reconciler is built once, at the first call, and lives until the program ends, so
// studentsFetch can keep its address. Its callback stores only the server id: a pupil recognised
// this way does not get a matricule from here, unlike one created through mark.
const Reconciler& SchoolPupilsSync::studentReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<Student>(
        "students", [](int64_t rowId, const QString& serverId) {
            store().markStudentSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Élève déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

// Pupils and classes are read for one branch, years for the whole company. An enrolment whose
// pupil lies outside this branch's list finds no server id and waits.
SchoolPupilsSync::EnrollmentRefs SchoolPupilsSync::EnrollmentRefs::load(int64_t branchId, int64_t companyId) {
    const SchoolStore s = store();
    EnrollmentRefs refs;
    refs.students = school::serverIds(s.getAllStudents(branchId, companyId, false));
    refs.classes = school::serverIds(s.getAllSchoolClasses(branchId, companyId, false));
    refs.years = school::serverIds(s.getAllSchoolYears(companyId, false));
    return refs;
}

std::optional<QString> SchoolPupilsSync::EnrollmentRefs::studentSyncId(int64_t id) const {
    return school::found(students, id);
}
std::optional<QString> SchoolPupilsSync::EnrollmentRefs::classSyncId(int64_t id) const {
    return school::found(classes, id);
}
// The id is optional because an enrolment may have no year; a year that is not found is simply
// left out of the body.
std::optional<QString> SchoolPupilsSync::EnrollmentRefs::yearSyncId(std::optional<int64_t> id) const {
    return school::found(years, id);
}

// The pupil and class are required, the year is not. With pupil 12 known as "340" and class 5
// without a server id the result is empty; with class 5 known as "18" the body carries "340" and
// "18", with or without a year. The statut is not part of the creation and travels separately
// through statusBody.
std::optional<Json> SchoolPupilsSync::enrollmentCreateBody(const StudentEnrollment& e, const EnrollmentRefs& refs) {
    const std::optional<QString> student = refs.studentSyncId(e.studentId);
    const std::optional<QString> schoolClass = refs.classSyncId(e.schoolClassId);
    if (!student || !schoolClass) return std::nullopt;
    Json body = Json::object();
    body["action"] = "create";
    body["student_id"] = toStd(*student);
    body["school_class_id"] = toStd(*schoolClass);
    if (const std::optional<QString> year = refs.yearSyncId(e.schoolYearId)) body["school_year_id"] = toStd(*year);
    body["date_inscription"] = toStd(e.dateInscription);
    body["documents_fournis"] = textOrEmpty(e.documentsFournis);
    return body;
}

QCoro::Task<void> SchoolPupilsSync::_syncStudentEnrollmentsToServer() {
    // Read once and handed to the declaration, so the whole run looks up ids in the same branch
    // even if the current one changes while a request is awaited.
    const int64_t branch = SectorFrame::currentBranch();
    if (branch == 0) co_return;
    auto run = pushDeclared(enrollmentsDeclaration(branch));
    co_await run;
}

QCoro::Task<void> SchoolPupilsSync::_fetchStudentEnrollmentsFromServer(FetchArgs args) {
    return SectorFrame::fetch(enrollmentsFetch(), std::move(args));
}

const Reconciler& SchoolPupilsSync::enrollmentReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<StudentEnrollment>(
        "student_enrollments", [](int64_t rowId, const QString& serverId) {
            store().markStudentEnrollmentSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Inscription déjà enregistrée sur le serveur: #%1").arg(serverId));
        });
    return r;
}

QCoro::Task<void> SchoolPupilsSync::_syncSchoolParentsToServer() {
    // No branch test here: parents belong to the company, so they are pushed even when the current
    // branch is 0.
    auto run = pushDeclared(SectorFrame::declaration(parentsPush()));
    co_await run;
}

QCoro::Task<void> SchoolPupilsSync::_syncStudentParentsToServer() {
    const int64_t branch = SectorFrame::currentBranch();
    if (branch == 0) co_return;
    auto run = pushDeclared(linksDeclaration(branch));
    co_await run;
}

const Reconciler& SchoolPupilsSync::parentReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<SchoolParent>(
        "school_parents", [](int64_t rowId, const QString& serverId) {
            store().markSchoolParentSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Parent déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

const Reconciler& SchoolPupilsSync::linkReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<StudentParent>(
        "student_parents", [](int64_t rowId, const QString& serverId) {
            store().markStudentParentSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Lien élève-parent déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

QCoro::Task<void> SchoolPupilsSync::_fetchSchoolParentsFromServer(FetchArgs args) {
    try {
        auto read = SectorFrame::readList(kParents, args, false);
        const std::optional<Reply> reply = co_await read;
        // Without a reply, both parents and links stay as they are stored.
        if (!reply) co_return;
        const Json parents = SectorFrame::listOf(*reply, "data");
        // Runs before the stored parents are read for the merge, so that a server id it gives to a
        // local row is already there when the lists are compared. It also runs on an empty list,
        // which the merge does not.
        reconcileFetched(parentReconciler(), parents, args.companyId);
        if (!parents.empty())
            SectorFrame::merge<SchoolParent>(parents, store().getAllSchoolParents(args.companyId, false), parentReconciler(),
                                             [&](const Json& item) {
                                                 SchoolParent p = SchoolParent::fromJson(item);
                                                 p.companyId = args.companyId;
                                                 return p;
                                             });
        // A reply without the field says nothing about links, so they are left alone. An empty
        // list is different: it is still reconciled before the method returns.
        if (!reply->field("links")) co_return;
        const Json links = SectorFrame::listOf(*reply, "links");
        reconcileFetched(linkReconciler(), links, args.companyId);
        if (links.empty()) co_return;
        // After the parents' merge, so that the parents it inserted are found.
        const SyncIdMap parentIds = SectorFrame::_buildSchoolParentSyncIdMap(args.companyId);
        // Pupils are looked up in the current branch only, so a link to a pupil missing from that
        // map is dropped by the filter below, which also makes the later dereferences valid.
        const SyncIdMap students = SectorFrame::_buildStudentSyncIdMap(SectorFrame::currentBranch(), args.companyId);
        const Json known = school::itemsWhere(links, [&](const Json& item) {
            return students.local(lookup(item, "student_id")) && parentIds.local(lookup(item, "parent_id"));
        });
        SectorFrame::merge<StudentParent>(known, store().getAllStudentParents(args.companyId, false), linkReconciler(),
                                          [&](const Json& item) {
                                              StudentParent l = StudentParent::fromJson(
                                                  item, *parentIds.local(lookup(item, "parent_id")),
                                                  *students.local(lookup(item, "student_id")));
                                              l.companyId = args.companyId;
                                              return l;
                                          });
    } catch (const std::exception& e) {
        // The error ends here in the log and the task finishes normally. If the links fail, this
        // handler does not undo the parents merged before them.
        log(QStringLiteral("  ❌ Erreur récupération parents: ") + errorText(e));
    }
}

} // namespace kesoru::sync

// ---- entry points and registration ------------------------------------------------------------

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

QCoro::Task<SyncResult> SyncService::syncStudentsOnly() {
    return SectorFrame::runEntry({.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync élèves: ")}, [] {
        // Classes go first both ways: a new pupil waits until their class has a server id, and a
        // fetched pupil's class is translated through the classes stored here.
        return SectorFrame::pushThenFetch({Family::schoolClasses, Family::students},
                                          {Family::schoolClasses, Family::students});
    });
}

QCoro::Task<SyncResult> SyncService::syncStudentEnrollmentsOnly() {
    return SectorFrame::runEntry(
        {.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync inscriptions: ")}, [] {
            // An enrolment needs the server ids of both its class and its pupil, so it comes last
            // in the push, and last in the fetch, where items lacking either one locally are
            // filtered out.
            return SectorFrame::pushThenFetch({Family::schoolClasses, Family::students, Family::studentEnrollments},
                                              {Family::schoolClasses, Family::students, Family::studentEnrollments});
        });
}

QCoro::Task<SyncResult> SyncService::syncSchoolParentsOnly() {
    return SectorFrame::runEntry({.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync parents: ")}, [] {
        // Links are pushed last because they need the server ids of both ends. They are absent
        // from the fetch list because the parents' fetch already brings them; naming both families
        // would ask for the same function twice.
        return SectorFrame::pushThenFetch({Family::students, Family::schoolParents, Family::studentParents},
                                          {Family::students, Family::schoolParents});
    });
}

} // namespace kesoru

namespace kesoru::sync {

// Ties the four families to the functions that push and fetch them, which is how the entry points
// above can name families instead of calling these methods.
void registerSchoolPupilsFamilies() {
    registerFamily(Family::students, {.name = QStringLiteral("élèves"),
                                      .push = &SchoolPupilsSync::_syncStudentsToServer,
                                      .fetch = &SchoolPupilsSync::_fetchStudentsFromServer});
    registerFamily(Family::studentEnrollments, {.name = QStringLiteral("inscriptions"),
                                                .push = &SchoolPupilsSync::_syncStudentEnrollmentsToServer,
                                                .fetch = &SchoolPupilsSync::_fetchStudentEnrollmentsFromServer});
    registerFamily(Family::schoolParents, {.name = QStringLiteral("parents"),
                                           .push = &SchoolPupilsSync::_syncSchoolParentsToServer,
                                           .fetch = &SchoolPupilsSync::_fetchSchoolParentsFromServer});
    // The links come with the parents' read.
    registerFamily(Family::studentParents, {.name = QStringLiteral("liens élève-parent"),
                                            .push = &SchoolPupilsSync::_syncStudentParentsToServer,
                                            .fetch = &SchoolPupilsSync::_fetchSchoolParentsFromServer});
}

} // namespace kesoru::sync
