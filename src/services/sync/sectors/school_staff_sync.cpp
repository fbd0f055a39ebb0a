/*
 * Sends the company's locally changed teachers and subjects to the server and brings the server's
 * lists back into the local store. Each family is described by data: a push declaration made of
 * small callbacks, and a fetch declaration with a merge callback, both run by SectorFrame. The two
 * directions share the endpoint, and the reconciler takes part in the fetch and its merge.
 * Registration ties each Family value to its push and fetch functions, and the entry points then
 * name families by that value alone.
 */
#include "services/sync/sectors/school_staff_sync.h"

#include "core/log.h"
#include "services/database/database_service.h"
#include "services/database/school_store.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

namespace kesoru::sync {

namespace {

const QString kTeachers = QStringLiteral("school_teachers.php");
const QString kSubjects = QStringLiteral("school_subjects.php");

// A new store is made for each call, so the callbacks below need no captures and keep no store
// alive while a coroutine is suspended.
SchoolStore store() { return SchoolStore(SyncService::_db()); }

// An absent value becomes an empty string, so the key is present in the body either way.
Json textOrEmpty(const std::optional<QString>& v) { return toStd(v.value_or(QString())); }

// The declaration is taken by value and so lives in the coroutine frame until the awaited push has
// finished.
template <class Row>
QCoro::Task<void> pushDeclared(SectorPush<Row> p) {
    auto run = push(SectorFrame::declaration(p));
    co_await run;
}

// The company's rows of a family fetched with the token alone, stored under the company of the call.
template <class Row>
SectorFetch companyFetch(QString endpoint, QString failurePrefix, const Reconciler& reconciler,
                         std::vector<Row> (*local)(int64_t companyId), Row (*fromJson)(const Json&)) {
    // The address of the reconciler is kept here and again in the merge callback, so it must
    // outlive the fetch. Callers pass the function-local statics returned by teacherReconciler and
    // subjectReconciler.
    SectorFetch f;
    f.endpoint = std::move(endpoint);
    f.failurePrefix = std::move(failurePrefix);
    f.reconciler = &reconciler;
    f.merge = [&reconciler, local, fromJson](const Json& data, const FetchArgs& args) {
        // The local rows are read when the merge runs, not when the fetch is declared, so they
        // include whatever was stored in the meantime.
        SectorFrame::merge<Row>(data, local(args.companyId), reconciler, [&](const Json& item) {
            Row r = fromJson(item);
            // Set after parsing, so the company of the call replaces whatever fromJson put there.
            r.companyId = args.companyId;
            return r;
        });
    };
    return f;
}

// These wrappers fix the second argument and give the one-parameter shape that companyFetch takes
// as a plain function pointer.
std::vector<Teacher> allTeachers(int64_t companyId) { return store().getAllTeachers(companyId, false); }
std::vector<Subject> allSubjects(int64_t companyId) { return store().getAllSubjects(companyId, false); }

SectorPush<Teacher> teachersPush() {
    SectorPush<Teacher> p;
    p.family = Family::teachers;
    p.table = "teachers";
    p.endpoint = kTeachers;
    p.idKey = "teacher_id";
    p.label = QStringLiteral("enseignant");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression enseignant: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedTeachers(companyId); };
    p.name = [](const Teacher& t) { return t.nom; };
    // The optional is filled for every teacher; the update flag decides between status and branch
    // in teacherFields.
    p.fields = [](const Teacher& t, bool update) { return std::optional<Json>(SchoolStaffSync::teacherFields(t, update)); };
    // A reply without a number keeps the one stored.
    p.mark = [](const Teacher& t, const QString& serverId, const Json& data) {
        // The row must already have a local id, since it is dereferenced unchecked.
        store().markTeacherSynced(*t.id, serverId, SectorFrame::idOf(data, "matricule"));
    };
    // This callback and the next take the local row id, not the server's.
    p.deleteLocal = [](int64_t id) { store().deleteTeacherLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearTeacherPendingAction(id); };
    return p;
}

SectorPush<Subject> subjectsPush() {
    SectorPush<Subject> p;
    p.family = Family::subjects;
    p.table = "subjects";
    p.endpoint = kSubjects;
    p.idKey = "subject_id";
    p.label = QStringLiteral("matière");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression matière: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedSubjects(companyId); };
    p.name = [](const Subject& s) { return s.nom; };
    // The update flag is ignored: a creation and an update carry the same two fields.
    p.fields = [](const Subject& s, bool) {
        Json f = Json::object();
        f["nom"] = toStd(s.nom);
        f["code"] = textOrEmpty(s.code);
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const Subject& s, const QString& serverId, const Json&) { store().markSubjectSynced(*s.id, serverId); };
    p.deleteLocal = [](int64_t id) { store().deleteSubjectLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearSubjectPendingAction(id); };
    return p;
}

} // namespace

// Both forms have seven keys: six shared ones plus status for an update or succursale_id for a
// creation. A new teacher with only a name gives nom, five empty strings and succursale_id. The
// action and the teacher id are not added here.
Json SchoolStaffSync::teacherFields(const Teacher& t, bool update) {
    Json f = Json::object();
    // The status is the server record's once it exists; the branch is given when it is made.
    if (update) f["status"] = toStd(t.status);
    f["nom"] = toStd(t.nom);
    f["prenom"] = textOrEmpty(t.prenom);
    f["telephone"] = textOrEmpty(t.telephone);
    f["email"] = textOrEmpty(t.email);
    f["qualification"] = textOrEmpty(t.qualification);
    f["date_embauche"] = textOrEmpty(t.dateEmbauche);
    if (!update) f["succursale_id"] = t.succursaleId;
    return f;
}

QCoro::Task<void> SchoolStaffSync::_syncTeachersToServer() { return pushDeclared(teachersPush()); }
QCoro::Task<void> SchoolStaffSync::_syncSubjectsToServer() { return pushDeclared(subjectsPush()); }

const Reconciler& SchoolStaffSync::teacherReconciler() {
    // Built on the first call and kept until the program ends, which lets companyFetch hold its
    // address.
    static const Reconciler r = SectorFrame::keyReconciler<Teacher>(
        "teachers", [](int64_t rowId, const QString& serverId) {
            // Links an existing local row to its server id; unlike the push's mark, no matricule
            // is passed.
            store().markTeacherSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Enseignant déjà enregistré sur le serveur: #%1").arg(serverId));
        });
    return r;
}

const Reconciler& SchoolStaffSync::subjectReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<Subject>(
        "subjects", [](int64_t rowId, const QString& serverId) {
            store().markSubjectSynced(rowId, serverId);
            log(QStringLiteral("  🔗 Matière déjà enregistrée sur le serveur: #%1").arg(serverId));
        });
    return r;
}

QCoro::Task<void> SchoolStaffSync::_fetchTeachersFromServer(FetchArgs args) {
    return SectorFrame::fetch(companyFetch<Teacher>(kTeachers, QStringLiteral("  ❌ Erreur récupération enseignants: "),
                                                    teacherReconciler(), &allTeachers, &Teacher::fromJson),
                              std::move(args));
}

QCoro::Task<void> SchoolStaffSync::_fetchSubjectsFromServer(FetchArgs args) {
    return SectorFrame::fetch(companyFetch<Subject>(kSubjects, QStringLiteral("  ❌ Erreur récupération matières: "),
                                                    subjectReconciler(), &allSubjects, &Subject::fromJson),
                              std::move(args));
}

} // namespace kesoru::sync

// ---- entry points and registration ------------------------------------------------------------

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

QCoro::Task<SyncResult> SyncService::syncTeachersOnly() {
    // The same single family is given for the push and for the fetch, so subjects are not named in
    // this run.
    return SectorFrame::runEntry({.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync enseignants: ")},
                                 [] { return SectorFrame::pushThenFetch({Family::teachers}, {Family::teachers}); });
}

QCoro::Task<SyncResult> SyncService::syncSubjectsOnly() {
    return SectorFrame::runEntry({.start = {}, .end = {}, .errorPrefix = QStringLiteral("  ❌ Erreur sync matières: ")},
                                 [] { return SectorFrame::pushThenFetch({Family::subjects}, {Family::subjects}); });
}

} // namespace kesoru

namespace kesoru::sync {

// Must run before a sync that looks these families up by their Family value, as this is where the
// values receive their functions.
void registerSchoolStaffFamilies() {
    registerFamily(Family::teachers, {.name = QStringLiteral("enseignants"),
                                      .push = &SchoolStaffSync::_syncTeachersToServer,
                                      .fetch = &SchoolStaffSync::_fetchTeachersFromServer});
    registerFamily(Family::subjects, {.name = QStringLiteral("matières"),
                                      .push = &SchoolStaffSync::_syncSubjectsToServer,
                                      .fetch = &SchoolStaffSync::_fetchSubjectsFromServer});
}

} // namespace kesoru::sync
