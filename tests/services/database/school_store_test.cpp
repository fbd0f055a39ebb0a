/*
 * Exercises SchoolStore on a test database: school years, classes, pupils, parents' links,
 * teachers and enrolments. The fixture's builders insert records with just the fields a test needs
 * and return their ids, and the assertions read the lists or the raw rows. Much of it concerns the
 * marks that drive synchronisation: a row is listed for the push while it is unsynced, and its
 * pending action says what to send. The groups cover the lists and their scope, the writes and
 * marks, the single active year of a company, and the status of an enrolment around its creation
 * push.
 */
#include "services/database/school_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <functional>
#include <string>
#include <variant>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Wraps the literal in an optional because the record fields it is compared with are optional too.
std::optional<QString> text(const char* s) { return QString::fromUtf8(s); }

class SchoolStoreTest : public StoreTest {
protected:
    // By default the year is a local creation waiting for its push. Passing std::nullopt as
    // pending makes one that is already in step with the server, since isSynced follows from
    // whether an action is given.
    int64_t addYear(const char* libelle, std::optional<QString> pending = QStringLiteral("create"),
                    int64_t companyId = 1, bool active = false, std::optional<QString> syncId = {}) {
        SchoolYear y;
        y.libelle = QString::fromUtf8(libelle);
        y.companyId = companyId;
        y.isActive = active;
        y.isSynced = pending ? 0 : 1;
        y.pendingAction = std::move(pending);
        y.syncId = std::move(syncId);
        return store.insertSchoolYear(y);
    }
    int64_t addClass(const char* nom, int64_t branch, int64_t companyId = 1) {
        SchoolClass c;
        c.nom = QString::fromUtf8(nom);
        c.succursaleId = branch;
        c.companyId = companyId;
        c.pendingAction = QStringLiteral("create");
        return store.insertSchoolClass(c);
    }
    int64_t addStudent(const char* nom, int64_t branch, int64_t companyId = 1) {
        Student s;
        s.nom = QString::fromUtf8(nom);
        s.succursaleId = branch;
        s.companyId = companyId;
        s.pendingAction = QStringLiteral("create");
        return store.insertStudent(s);
    }
    // The class is fixed at 1, as none of the assertions looks at it; pupil, date and branch are
    // what the tests vary.
    int64_t addEnrollment(int64_t studentId, const char* date, int64_t branch, int64_t companyId = 1) {
        StudentEnrollment e;
        e.studentId = studentId;
        e.schoolClassId = 1;
        e.dateInscription = QString::fromUtf8(date);
        e.succursaleId = branch;
        e.companyId = companyId;
        e.pendingAction = QStringLiteral("create");
        return store.insertStudentEnrollment(e);
    }
    // The raw row shows the columns as stored, so a cleared action can be checked as a null and
    // flags as 0 or 1.
    Json yearRow(int64_t id) { return one("SELECT * FROM school_years WHERE id = ?", {id}); }
    Json enrollmentRow(int64_t id) { return one("SELECT * FROM student_enrollments WHERE id = ?", {id}); }

    SchoolStore store{service};
};

// A record without an id becomes -1, which shows up as a mismatch in the expected list instead of
// stopping the test with an exception.
template <class R>
std::vector<int64_t> idsOf(const std::vector<R>& records) {
    std::vector<int64_t> ids;
    for (const R& r : records) ids.push_back(r.id.value_or(-1));
    return ids;
}

bool has(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// --- Lists and the pending-deletion rule

TEST_F(SchoolStoreTest, ARowMarkedForDeletionLeavesOnlyTheDefaultList) {
    // One row of the table gives the calls for one kind of record. They are stored as functions so
    // that nothing is inserted before the loop reaches that kind.
    struct Case {
        const char* entity;
        std::function<int64_t()> add;
        std::function<void(int64_t)> markDelete;
        std::function<std::vector<int64_t>(bool)> list;
        std::function<std::vector<int64_t>()> unsynced;
    };
    const std::vector<Case> cases{
        {"year", [&] { return addYear("2024-2025"); }, [&](int64_t id) { store.markSchoolYearPendingDelete(id); },
         [&](bool hide) { return idsOf(store.getAllSchoolYears(1, hide)); },
         [&] { return idsOf(store.getUnsyncedSchoolYears(1)); }},
        {"class", [&] { return addClass("6e A", 3); }, [&](int64_t id) { store.markSchoolClassPendingDelete(id); },
         [&](bool hide) { return idsOf(store.getAllSchoolClasses(3, 1, hide)); },
         [&] { return idsOf(store.getUnsyncedSchoolClasses(1)); }},
        {"pupil", [&] { return addStudent("Kabila", 3); }, [&](int64_t id) { store.markStudentPendingDelete(id); },
         [&](bool hide) { return idsOf(store.getAllStudents(3, 1, hide)); },
         [&] { return idsOf(store.getUnsyncedStudents(1)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        const int64_t kept = c.add();
        // The second row is added with the same values as the first, so the deletion mark is the
        // only thing that can make the lists treat them differently.
        const int64_t marked = c.add();
        c.markDelete(marked);

        EXPECT_EQ(c.list(true), std::vector<int64_t>{kept});
        EXPECT_TRUE(has(c.list(false), marked));
        // A hidden row must stay in the push list, or the server would not learn of the deletion.
        EXPECT_TRUE(has(c.unsynced(), marked));
    }
    // Only exactly "delete" hides a row.
    const int64_t activated = addYear("2023-2024", QStringLiteral("activate"));
    EXPECT_TRUE(has(idsOf(store.getAllSchoolYears(1)), activated));
}

// The pupils' classes an assignment reads are those of the whole records, in their order: a pupil
// without a class, of another branch or company, or awaiting deletion gives none.
TEST_F(SchoolStoreTest, ThePupilsClassesAreThoseOfTheWholeRecords) {
    // Writes each pair as pupil>class, for instance 2>7, so that the short read and the list of
    // whole records give comparable text, order included.
    const auto classes = [&] {
        std::vector<std::string> out;
        for (const auto& [pupil, klass] : store.getStudentClasses(3, 1)) out.push_back(std::to_string(pupil) + ">" + std::to_string(klass));
        return out;
    };
    const auto whole = [&] {
        std::vector<std::string> out;
        for (const Student& e : store.getAllStudents(3, 1))
            if (e.id && e.classeActuelleId) out.push_back(std::to_string(*e.id) + ">" + std::to_string(*e.classeActuelleId));
        return out;
    };
    // Zoé is inserted before Amani, yet Amani is expected first: the order is by name, not by id.
    const int64_t zoe = addStudent("Zoé", 3);
    const int64_t amani = addStudent("Amani", 3);
    addStudent("Sans classe", 3);
    const int64_t there = addStudent("Ailleurs", 4);
    const int64_t other = addStudent("Autre société", 3, 2);
    const int64_t going = addStudent("Partant", 3);
    // The builder leaves the class empty, so it is set by SQL. The pupils in branch 4 and company
    // 2 and the one about to be marked get a class as well; otherwise they would be missing for
    // lack of a class and prove nothing about the other filters.
    for (const auto& [pupil, klass] : {std::pair{zoe, 7}, std::pair{amani, 8}, std::pair{there, 7}, std::pair{other, 7},
                                       std::pair{going, 7}})
        sqlite::exec(db(), "UPDATE students SET classe_actuelle_id = ? WHERE id = ?", {klass, pupil});
    store.markStudentPendingDelete(going);
    EXPECT_EQ(classes(), (std::vector<std::string>{std::to_string(amani) + ">8", std::to_string(zoe) + ">7"}));
    // A class written by hand as text: the record reader decides.
    for (const char* change : {"UPDATE students SET classe_actuelle_id = '9' WHERE nom = 'Zoé'",
                               "UPDATE students SET classe_actuelle_id = 'neuf' WHERE nom = 'Zoé'"}) {
        sqlite::exec(db(), change);
        // Each side ends up holding either its list or the text of its exception, so the
        // comparison holds only when both accept the cell with the same result or both refuse it
        // with the same message.
        std::variant<std::vector<std::string>, std::string> lean, full;
        try { lean = classes(); } catch (const std::exception& e) { lean = std::string(e.what()); }
        try { full = whole(); } catch (const std::exception& e) { full = std::string(e.what()); }
        EXPECT_EQ(lean, full) << change;
    }
}

TEST_F(SchoolStoreTest, ListsKeepTheirOrderAndScope) {
    // The years go in unsorted, and the one of company 2 would come first if the company were
    // ignored.
    addYear("2024-2025");
    addYear("2025-2026");
    addYear("2023-2024");
    addYear("2030-2031", QStringLiteral("create"), 2);
    std::vector<QString> labels;
    for (const SchoolYear& y : store.getAllSchoolYears(1)) labels.push_back(y.libelle);
    EXPECT_EQ(labels, (std::vector<QString>{"2025-2026", "2024-2025", "2023-2024"}));

    const int64_t pupil = addStudent("Mbuyi", 3);
    const int64_t older = addEnrollment(pupil, "2024-09-01", 3);
    const int64_t sameDayFirst = addEnrollment(pupil, "2025-09-01", 3);
    const int64_t sameDaySecond = addEnrollment(pupil, "2025-09-01", 3);
    // The latest date comes first; on the same date the enrolment inserted later precedes the
    // earlier one.
    EXPECT_EQ(idsOf(store.getAllStudentEnrollments(3, 1)), (std::vector<int64_t>{sameDaySecond, sameDayFirst, older}));
}

TEST_F(SchoolStoreTest, BranchListsShowOneBranchWhileThePushSeesThemAll) {
    const int64_t here = addClass("CM1", 3);
    const int64_t there = addClass("CM2", 4);
    // Company 2 has a class under the same branch number 3, so filtering by branch alone would let
    // it into the list.
    addClass("Autre", 3, 2);
    const int64_t pupilHere = addStudent("A", 3);
    const int64_t pupilThere = addStudent("B", 4);
    const int64_t enrolHere = addEnrollment(pupilHere, "2025-09-01", 3);
    const int64_t enrolThere = addEnrollment(pupilThere, "2025-09-01", 4);

    EXPECT_EQ(idsOf(store.getAllSchoolClasses(3, 1)), std::vector<int64_t>{here});
    EXPECT_EQ(idsOf(store.getAllStudents(4, 1)), std::vector<int64_t>{pupilThere});
    EXPECT_EQ(idsOf(store.getAllStudentEnrollments(3, 1)), std::vector<int64_t>{enrolHere});

    // The push works for the whole company, so both branches appear, in the order of insertion.
    EXPECT_EQ(idsOf(store.getUnsyncedSchoolClasses(1)), (std::vector<int64_t>{here, there}));
    EXPECT_EQ(idsOf(store.getUnsyncedStudents(1)), (std::vector<int64_t>{pupilHere, pupilThere}));
    EXPECT_EQ(idsOf(store.getUnsyncedStudentEnrollments(1)), (std::vector<int64_t>{enrolHere, enrolThere}));
}

// The provisional receipts name their pupils: only the branch's pupils with a queued payment of
// the company are read, never one awaiting deletion.
TEST_F(SchoolStoreTest, PupilsWithQueuedPaymentsAreTheBranchsOnesThatTheQueueNames) {
    const int64_t paying = addStudent("Paie", 3);
    const int64_t twice = addStudent("Deux fois", 3);
    addStudent("Sans paiement", 3);
    const int64_t otherBranch = addStudent("Ailleurs", 4);
    const int64_t deleted = addStudent("Supprime", 3);
    store.markStudentPendingDelete(deleted);
    const int64_t otherCompany = addStudent("Autre société", 3, 2);
    // The queued row says branch 3 for each pupil, including the one of branch 4. That pupil must
    // still be left out, so it is the pupil's own branch that counts and not the branch on the
    // payment.
    const auto queue = [&](int64_t student, int64_t company) {
        sqlite::exec(db(), "INSERT INTO pending_school_payments (local_batch_id, student_id, montant, succursale_id, company_id)"
                     " VALUES ('REC-1', ?, 10, 3, ?)",
                     {student, company});
    };
    // The pupil with two queued payments is named twice here but expected once in the result, so a
    // plain join without removing duplicates would fail.
    for (int64_t student : {paying, twice, twice, otherBranch, deleted}) queue(student, 1);
    queue(otherCompany, 1); // a queued row of company 1 naming a pupil of company 2
    // The reverse of the row above: the pupil belongs to company 1 but the payment to company 2.
    // Both sides have to match the company asked for.
    queue(addStudent("Payé par l'autre", 3), 2);

    std::vector<int64_t> ids = idsOf(store.getStudentsWithPendingPayments(3, 1));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{paying, twice}));
}

TEST_F(SchoolStoreTest, AParentsChildrenNeverIncludeALinkAwaitingDeletion) {
    const auto link = [&](int64_t student, int64_t parent, int64_t companyId = 1) {
        StudentParent l;
        l.studentId = student;
        l.parentId = parent;
        l.companyId = companyId;
        return store.insertStudentParent(l);
    };
    const int64_t kept = link(10, 7);
    const int64_t removed = link(11, 7);
    link(12, 8);
    link(13, 7, 2);
    store.markStudentParentPendingDelete(removed);

    // Of the four links, 11 awaits deletion, 12 has another parent and 13 belongs to another
    // company. This read has no switch to show links awaiting deletion.
    EXPECT_EQ(idsOf(store.getStudentParentsForParent(7, 1)), std::vector<int64_t>{kept});
}

// --- Writes and synchronisation marks

TEST_F(SchoolStoreTest, UpdateWritesTheWholeRecordAndNeedsAStoredOne) {
    Teacher t;
    t.nom = QStringLiteral("Ilunga");
    t.succursaleId = 3;
    t.companyId = 1;
    t.pendingAction = QStringLiteral("create");
    // The record has no id yet, so there is no row to update; the call reports 0 rows and does not
    // insert one.
    EXPECT_EQ(store.updateTeacher(t), 0);

    // From here on the same record carries the id, and the update writes its fields as they stand,
    // including the sync id and the pending action that the caller set.
    t.id = store.insertTeacher(t);
    t.prenom = QStringLiteral("Marc");
    t.syncId = QStringLiteral("55");
    t.pendingAction = QStringLiteral("update");
    EXPECT_EQ(store.updateTeacher(t), 1);
    const Teacher stored = store.getAllTeachers(1).front();
    EXPECT_EQ(stored.prenom, text("Marc"));
    EXPECT_EQ(stored.syncId, text("55"));
    EXPECT_EQ(stored.pendingAction, text("update"));

    EXPECT_EQ(store.deleteTeacherLocal(*t.id), 1);
    // The second deletion finds no row and reports 0, so repeating it is harmless.
    EXPECT_EQ(store.deleteTeacherLocal(*t.id), 0);
}

TEST_F(SchoolStoreTest, ServerNumbersAreWrittenOnlyWhenGiven) {
    // The updates have no WHERE clause and so reach only rows that exist at that time. The call
    // must come after the inserts, which give each table exactly one row.
    const auto withNumbers = [&] {
        db().exec("UPDATE teachers SET matricule = 'ENS-1'");
        db().exec("UPDATE students SET matricule = 'ELV-1'");
        db().exec("UPDATE student_enrollments SET numero_inscription = 'INS-1'");
    };
    Teacher t;
    t.nom = QStringLiteral("Ilunga");
    t.succursaleId = 3;
    t.companyId = 1;
    const int64_t teacher = store.insertTeacher(t);
    const int64_t pupil = addStudent("Kalala", 3);
    const int64_t enrol = addEnrollment(pupil, "2025-09-01", 3);
    withNumbers();

    // Without a number in the call, the one already stored has to stay. Overwriting it with a null
    // would lose what the server assigned earlier.
    store.markTeacherSynced(teacher, QStringLiteral("T9"));
    store.markStudentSynced(pupil, QStringLiteral("S9"));
    store.markStudentEnrollmentSynced(enrol, QStringLiteral("E9"));
    EXPECT_EQ(one("SELECT matricule FROM teachers")["matricule"], "ENS-1");
    EXPECT_EQ(one("SELECT matricule FROM students")["matricule"], "ELV-1");
    EXPECT_EQ(one("SELECT numero_inscription FROM student_enrollments")["numero_inscription"], "INS-1");
    const Json marked = one("SELECT sync_id, is_synced, pending_action FROM students");
    // A successful push leaves three marks together: the server's id, the synced flag and an empty
    // action. If one were missing, the row could be sent again or not be found on the server.
    EXPECT_EQ(marked, (Json{{"sync_id", "S9"}, {"is_synced", 1}, {"pending_action", nullptr}}));

    store.markTeacherSynced(teacher, QStringLiteral("T9"), QStringLiteral("ENS-2"));
    // Pupils have a method of their own for this case, while teachers and enrolments take the
    // number as a further argument.
    store.markStudentSyncedWithMatricule(pupil, QStringLiteral("S9"), QStringLiteral("ELV-2"));
    store.markStudentEnrollmentSynced(enrol, QStringLiteral("E9"), QStringLiteral("INS-2"));
    EXPECT_EQ(one("SELECT matricule FROM teachers")["matricule"], "ENS-2");
    EXPECT_EQ(one("SELECT matricule FROM students")["matricule"], "ELV-2");
    EXPECT_EQ(one("SELECT numero_inscription FROM student_enrollments")["numero_inscription"], "INS-2");
}

TEST_F(SchoolStoreTest, ClearingAPendingActionKeepsTheRowQueuedExceptForEnrolments) {
    const int64_t year = addYear("2024-2025", QStringLiteral("delete"));
    store.clearSchoolYearPendingAction(year);
    EXPECT_EQ(yearRow(year)["pending_action"], nullptr);
    // The action is gone but the row is still unsynced, and that alone keeps it in the push list.
    EXPECT_TRUE(has(idsOf(store.getUnsyncedSchoolYears(1)), year));

    const int64_t enrol = addEnrollment(addStudent("Kalala", 3), "2025-09-01", 3);
    store.clearStudentEnrollmentPendingAction(enrol);
    // For enrolments the same call takes the row out of the push list, so code that clears actions
    // cannot treat the two kinds alike.
    EXPECT_TRUE(store.getUnsyncedStudentEnrollments(1).empty());
}

// --- The active school year

TEST_F(SchoolStoreTest, ActivatingAYearQueuesTheActivationAndLeavesItTheOnlyActiveOne) {
    // Pairs the action a year has before it is activated with the one it must have afterwards. A
    // queued creation or edit keeps its name, because replacing it with "activate" would lose the
    // change that still has to be sent.
    struct Case {
        std::optional<QString> pending;
        Json expected;
    };
    const Case cases[] = {
        {QStringLiteral("create"), "create"}, // the creation push activates it
        {std::nullopt, "activate"},
        {QStringLiteral("update"), "update"}, // the edit push sends the year, then activates it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.dump());
        // Each case starts from an empty table, so that years activated in the round before do not
        // mix with the new ones.
        db().exec("DELETE FROM school_years");
        const int64_t previous = addYear("2023-2024", std::nullopt, 1, true, QStringLiteral("1"));
        // A second active year in the same company. Two are active before the call, so it is not
        // enough to switch off just one of them.
        const int64_t other = addYear("2022-2023", QStringLiteral("create"), 1, true);
        const int64_t foreign = addYear("2024-2025", std::nullopt, 2, true, QStringLiteral("2"));
        const int64_t chosen = addYear("2024-2025", c.pending, 1, false, QStringLiteral("3"));

        store.setActiveSchoolYear(chosen, 1);

        const Json row = yearRow(chosen);
        EXPECT_EQ(row["is_active"], 1);
        // The chosen year becomes unsynced even when it was in step with the server before, as in
        // the case without a pending action; otherwise the push would not pick it up.
        EXPECT_EQ(row["is_synced"], 0);
        EXPECT_EQ(row["pending_action"], c.expected);
        for (int64_t id : {previous, other}) EXPECT_EQ(yearRow(id)["is_active"], 0) << id;
        // Deactivation is not a change to push.
        EXPECT_EQ(yearRow(previous)["pending_action"], nullptr);
        EXPECT_EQ(yearRow(previous)["is_synced"], 1);
        EXPECT_EQ(yearRow(foreign)["is_active"], 1);
    }
}

TEST_F(SchoolStoreTest, AnActivationSupersedesTheOneStillQueuedForAnotherYear) {
    // Built with a pending action, so this year starts as unsynced. After the call both its action
    // and that state must be gone, since nothing else of it was waiting to be sent.
    const int64_t older = addYear("2023-2024", QStringLiteral("activate"), 1, true, QStringLiteral("1"));
    const int64_t foreign = addYear("2023-2024", QStringLiteral("activate"), 2, true, QStringLiteral("2"));
    const int64_t edited = addYear("2022-2023", QStringLiteral("update"), 1, false, QStringLiteral("4"));
    const int64_t chosen = addYear("2024-2025", std::nullopt, 1, false, QStringLiteral("3"));

    store.setActiveSchoolYear(chosen, 1);

    EXPECT_EQ(yearRow(chosen)["pending_action"], "activate");
    EXPECT_EQ(yearRow(older)["pending_action"], nullptr) << "sent after the newer one, it would win";
    EXPECT_EQ(yearRow(older)["is_synced"], 1);
    // Only a queued activation is withdrawn. The edit of another year remains to be sent, and so
    // does the activation that belongs to company 2.
    EXPECT_EQ(yearRow(edited)["pending_action"], "update");
    EXPECT_EQ(yearRow(foreign)["pending_action"], "activate");
}

TEST_F(SchoolStoreTest, ActivatingAnUnknownOrForeignYearChangesNothing) {
    const int64_t active = addYear("2024-2025", std::nullopt, 1, true, QStringLiteral("1"));
    const int64_t foreign = addYear("2024-2025", std::nullopt, 2, false, QStringLiteral("2"));
    // The whole table is compared before and after, so a change in any column of either year would
    // show, including the sync marks.
    const auto before = rows("SELECT * FROM school_years ORDER BY id");

    // The foreign year does exist, but not in company 1. If the active years were switched off
    // before this is checked, company 1 would be left with none.
    store.setActiveSchoolYear(foreign, 1);
    store.setActiveSchoolYear(9999, 1);

    EXPECT_EQ(rows("SELECT * FROM school_years ORDER BY id"), before);
    EXPECT_EQ(yearRow(active)["is_active"], 1);
}

TEST_F(SchoolStoreTest, AFailedActivationLeavesThePreviousActiveYear) {
    const int64_t active = addYear("2024-2025", std::nullopt, 1, true, QStringLiteral("1"));
    const int64_t chosen = addYear("2025-2026", std::nullopt, 1, false, QStringLiteral("2"));
    // The trigger fires only when is_active becomes 1, so switching off the previous year passes
    // and the activation fails. RAISE(ABORT) undoes just the failing statement; the previous year
    // is active again afterwards only if both updates share a transaction that is rolled back.
    db().exec("CREATE TEMP TRIGGER fail_activate BEFORE UPDATE OF is_active ON main.school_years "
              "WHEN NEW.is_active = 1 BEGIN SELECT RAISE(ABORT, 'forced failure'); END");

    EXPECT_THROW(store.setActiveSchoolYear(chosen, 1), SQLite::Exception);
    EXPECT_EQ(yearRow(active)["is_active"], 1);
    EXPECT_EQ(yearRow(chosen)["pending_action"], nullptr);
}

// --- Enrolment status

TEST_F(SchoolStoreTest, AStatusChangeIsQueuedAndSurvivesTheCreationPush) {
    const int64_t pupil = addStudent("Kalala", 3);
    const int64_t pushed = addEnrollment(pupil, "2025-09-01", 3);
    store.markStudentEnrollmentSynced(pushed, QStringLiteral("E1"), QStringLiteral("INS-1"));
    // The creation is already pushed, so the change gets an action of its own and the row returns
    // to the push list.
    store.setStudentEnrollmentStatutLocal(pushed, QStringLiteral("validee"));
    EXPECT_EQ(enrollmentRow(pushed)["pending_action"], "set_status");
    EXPECT_EQ(enrollmentRow(pushed)["is_synced"], 0);
    EXPECT_EQ(enrollmentRow(pushed)["statut"], "validee");

    // Validated before its creation reached the server: created first, then its status goes out.
    const int64_t local = addEnrollment(pupil, "2025-09-02", 3);
    // Here the creation is still waiting, so the action stays "create": the server has no
    // enrolment yet whose status could be changed. The new status is kept in the row meanwhile.
    store.setStudentEnrollmentStatutLocal(local, QStringLiteral("annulee"));
    EXPECT_EQ(enrollmentRow(local)["pending_action"], "create");
    store.markStudentEnrollmentSynced(local, QStringLiteral("E2"));
    const Json afterCreation = enrollmentRow(local);
    EXPECT_EQ(afterCreation["sync_id"], "E2");
    EXPECT_EQ(afterCreation["statut"], "annulee");
    // Marking the creation as synced must not clear this row completely, as the status chosen
    // locally still has to be sent. The row gets its sync id and goes straight on to "set_status",
    // so the next push finds it.
    EXPECT_EQ(afterCreation["pending_action"], "set_status");
    EXPECT_TRUE(has(idsOf(store.getUnsyncedStudentEnrollments(1)), local));

    // A plain creation is done with its push.
    const int64_t plain = addEnrollment(pupil, "2025-09-03", 3);
    store.markStudentEnrollmentSynced(plain, QStringLiteral("E3"));
    // With no status change in between, the same mark leaves no action behind and the row is in
    // step with the server.
    EXPECT_EQ(enrollmentRow(plain)["pending_action"], nullptr);
    EXPECT_EQ(enrollmentRow(plain)["is_synced"], 1);
}

} // namespace
