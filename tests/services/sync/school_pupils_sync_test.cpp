/*
 * Checks how pupils, enrolments, parents and pupil-parent links travel between the local tables
 * and a fake server. A test writes rows through the fixture, scripts the replies, runs a push or a
 * fetch of SchoolPupilsSync, then looks at the recorded requests and at the rows left behind.
 * Replies have to be scripted before the task runs. Rows point to each other by local id while the
 * server uses its own ids, kept in sync_id, so much of what is asserted is the translation between
 * the two. Two parameterised suites cover the fetch of pupils: one varies the bytes of the reply,
 * the other the stored row and the server's copy.
 */
#include "create_body.h"
#include "school_fixture.h"

#include "services/database/school_store.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/school_pupils_sync.h"

namespace kesoru::test {
namespace {

using sync::SchoolPupilsSync;
const QString kStudents = QStringLiteral("students.php");
const QString kEnrollments = QStringLiteral("student_enrollments.php");
const QString kParents = QStringLiteral("school_parents.php");

using SchoolPupilsTest = SchoolSyncTest;

// The key texts of a pupil, a parent, an enrolment and a pupil-parent link are kept with their
// lasting claims: each reads its parts in the order the stored claims hold them; a link the
// server does not know yet gives no key (such a row is never sent before it is).
TEST_F(SchoolPupilsTest, KeysReadAsTheStoredClaimsHoldThem) {
    // The ASCII unit separator stands between the parts, so ordinary text in a name cannot be
    // mistaken for a boundary. Names are folded before they enter the key: "Kabila" gives kabila
    // and "Éric" gives eric.
    const QChar sep(0x1f);
    const int64_t pupil = addStudent("Kabila", "41", {{"postnom", "Mwamba"}, {"prenom", "Éric"}, {"date_naissance", "2014-05-02"}});
    const int64_t unsentPupil = addStudent("Lumbu", std::nullopt);
    const int64_t parent = insert("school_parents", with(state("61"), {{"nom_complet", "Maman Ana"}, {"telephone", "081"}}));
    const int64_t classe = addClass("31");
    // Inserts the row at the moment the table below is built, so the pupil, class and parent must
    // exist by then. The key is made of server ids, not local ones: pupil 41 in class 31 gives
    // "0:41" and "31", and the date and branch play no part in it.
    const auto enrolment = [&](int64_t student) {
        return insert("student_enrollments", with(state(std::nullopt), {{"student_id", student}, {"school_class_id", classe},
                                                                        {"date_inscription", "2024-09-02"}, {"succursale_id", 3}}));
    };
    const auto link = [&](int64_t student) {
        return insert("student_parents", with(state(std::nullopt), {{"student_id", student}, {"parent_id", parent}}));
    };
    const struct {
        const char* what;
        const sync::Reconciler& reconciler;
        int64_t row;
        std::optional<QString> text;
    } cases[] = {
        {"pupil", SchoolPupilsSync::studentReconciler(), pupil, QStringList{"0:kabila", "mwamba", "eric", "2014-05-02"}.join(sep)},
        {"parent", SchoolPupilsSync::parentReconciler(), parent, QStringList{"0:maman ana", "081"}.join(sep)},
        {"enrolment", SchoolPupilsSync::enrollmentReconciler(), enrolment(pupil), QStringList{"0:41", "31"}.join(sep)},
        {"enrolment of an unsent pupil", SchoolPupilsSync::enrollmentReconciler(), enrolment(unsentPupil), std::nullopt},
        {"link", SchoolPupilsSync::linkReconciler(), link(pupil), QStringList{"0:41", "61"}.join(sep)},
        {"link of an unsent pupil", SchoolPupilsSync::linkReconciler(), link(unsentPupil), std::nullopt},
    };
    // The label tells which case failed, since all of them share this one line.
    for (const auto& c : cases) EXPECT_EQ(sync::rowKey(c.reconciler, c.row), c.text) << c.what;
}

TEST_F(SchoolPupilsTest, ACreateGoesWithItsBranchAndClassAndKeepsTheServersNumber) {
    const int64_t classe = addClass("31");
    const int64_t pupil = addStudent("Kabila", std::nullopt, {{"classe_actuelle_id", classe}, {"prenom", "Ruth"}});
    // The second reply answers the update and carries a different matricule, to show that the
    // number given at creation stays.
    server->replySequence(QStringLiteral("POST"), kStudents,
                          {FakeReply::json(ok({{"data", {{"id", 41}, {"matricule", "EL-0041"}}}})),
                           FakeReply::json(ok({{"data", {{"id", 41}, {"matricule", "AUTRE"}}}}))});

    runTask(SchoolPupilsSync::_syncStudentsToServer());
    // Edits the row as an offline change would and puts it back among the rows to send; the second
    // run then has an update to push.
    exec("UPDATE students SET is_synced = 0, pending_action = 'update', status = 'inactif' WHERE id = ?", {pupil});
    runTask(SchoolPupilsSync::_syncStudentsToServer());

    const auto sent = posts(kStudents);
    ASSERT_EQ(sent.size(), 2u);
    // The class travels under its server id, 31, and not under the local id stored in
    // classe_actuelle_id. Columns the test left unset go out as empty strings, apart from sexe,
    // which goes as "M".
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","nom":"Kabila","postnom":"","prenom":"Ruth",
        "sexe":"M","date_naissance":"","lieu_naissance":"","adresse":"","pere_nom":"","mere_nom":"","tuteur_nom":"",
        "telephone_contact":"","numero_id_national":"","numero_permanent":"","succursale_id":3,"school_class_id":31})"));
    EXPECT_EQ(sent[1]["action"], "update");
    EXPECT_EQ(sent[1]["student_id"], "41");
    EXPECT_EQ(sent[1]["status"], "inactif");
    // Branch and class belong to the create alone; an update that carried them could move the
    // pupil on the server.
    EXPECT_FALSE(sent[1].contains("succursale_id"));
    EXPECT_FALSE(sent[1].contains("school_class_id"));
    EXPECT_EQ(row("students", pupil)["matricule"], "EL-0041") << "a later update's number is not the pupil's";
    EXPECT_EQ(row("students", pupil)["is_synced"], 1);
}

TEST_F(SchoolPupilsTest, APupilWaitsForItsUnsyncedClassButNotForAClassThatIsGone) {
    const int64_t classe = addClass(std::nullopt);
    const int64_t waiting = addStudent("Mbala", std::nullopt, {{"classe_actuelle_id", classe}});
    const int64_t orphan = addStudent("Ilunga", std::nullopt, {{"classe_actuelle_id", 999}});
    // Any attempt to create the class is refused, so it stays without a server id and Mbala has no
    // school_class_id to send. Ilunga points to local class 999, which does not exist: waiting
    // would never end, so this pupil goes without a class.
    server->reply(QStringLiteral("POST"), QStringLiteral("school_classes.php"), FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), kStudents, FakeReply::json(ok({{"data", {{"id", 42}}}})));

    runTask(SchoolPupilsSync::_syncStudentsToServer());

    const auto sent = posts(kStudents);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["nom"], "Ilunga");
    EXPECT_FALSE(sent[0].contains("school_class_id"));
    // The reply holds the number 42, and the row stores it as text.
    EXPECT_EQ(row("students", orphan)["sync_id"], "42");
    EXPECT_EQ(row("students", waiting)["is_synced"], 0);
}

TEST_F(SchoolPupilsTest, DeletionsAndTheUpdateAfterARefusal) {
    // No server id and a deletion waiting: the server has nothing to delete, so the row is dropped
    // here without a request. Both posts counted further down belong to the other pupil.
    const int64_t never = addStudent("Jamais", std::nullopt, {{"pending_action", "delete"}});
    // The server knows this pupil as 43, so the deletion has to be asked for and can be refused.
    const int64_t refused = addStudent("Refus", "43", {{"pending_action", "delete"}, {"is_synced", 0}});
    server->replySequence(QStringLiteral("POST"), kStudents,
                          {FakeReply::json({{"success", false}, {"message", "Paiements"}}), FakeReply::json(ok())});

    runTask(SchoolPupilsSync::_syncStudentsToServer());
    EXPECT_TRUE(row("students", never).is_null());
    EXPECT_TRUE(row("students", refused)["pending_action"].is_null());
    // A refused deletion clears the action but leaves is_synced at 0. That pair is what the next
    // run sends as an update, so the pupil stays and its local values reach the server.
    EXPECT_EQ(row("students", refused)["is_synced"], 0);

    runTask(SchoolPupilsSync::_syncStudentsToServer());
    const auto sent = posts(kStudents);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Json::parse(R"({"action":"delete","student_id":"43"})"));
    EXPECT_EQ(sent[1]["action"], "update");
    // The second reply holds no data at all; sync_id must survive it, or the pupil would look as
    // if it had not been sent.
    EXPECT_EQ(row("students", refused)["is_synced"], 1) << "an update accepted without id keeps its own";
}

TEST_F(SchoolPupilsTest, FetchTranslatesTheClassAndStoresUnderTheCallersCompanyAndBranch) {
    const int64_t classe = addClass("31");
    const int64_t pending = addStudent("Local", "45", {{"pending_action", "update"}, {"is_synced", 0}});
    // Four copies for three pupils. 44 comes twice and the later name wins; 46 names a class not
    // stored here and a foreign company; 45 has a local change waiting. With the local row of 45,
    // the table ends at three rows.
    server->reply(QStringLiteral("GET"), kStudents, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 44, "nom": "Kabila", "classe_actuelle_id": 31, "classe_actuelle_nom": "6e A", "matricule": "EL-44"},
        {"id": 46, "nom": "Tshala", "classe_actuelle_id": 99, "classe_actuelle_nom": "5e B", "succursale_id": 3, "company_id": 8},
        {"id": 45, "nom": "Serveur"},
        {"id": 44, "nom": "Kabila Ruth", "classe_actuelle_id": 31}
    ])")}})));

    runTask(SchoolPupilsSync::_fetchStudentsFromServer({kSyncToken, 1, 3}));

    EXPECT_EQ(server->last(kStudents)->queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    const Json kabila = one("SELECT * FROM students WHERE sync_id = '44'");
    EXPECT_EQ(kabila["nom"], "Kabila Ruth") << "one row per server id";
    // Class 31 of the server is turned into the local id of the class synced under "31".
    EXPECT_EQ(kabila["classe_actuelle_id"], classe);
    EXPECT_EQ(kabila["succursale_id"], 3);
    EXPECT_EQ(kabila["company_id"], 1);
    const Json tshala = one("SELECT * FROM students WHERE sync_id = '46'");
    // Server class 99 has no local row, so the link stays null while the class name is kept for
    // display. The reply's company 8 is replaced by the caller's company 1.
    EXPECT_TRUE(tshala["classe_actuelle_id"].is_null());
    EXPECT_EQ(tshala["classe_actuelle_nom"], "5e B");
    EXPECT_EQ(tshala["company_id"], 1);
    EXPECT_EQ(row("students", pending)["nom"], "Local") << "a local change wins until it is pushed";
    EXPECT_EQ(count("students"), 3);

    server->clearRequests();
    // Without a branch the fetch sends no request at all, rather than asking for the pupils of
    // every branch.
    runTask(SchoolPupilsSync::_fetchStudentsFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_EQ(server->count(kStudents), 0);
}

// A long list of new pupils goes in many to a statement: each pupil is stored once, its id in the
// order of the reply, and one the reply names again after the first statement's worth is the row
// written before, with what its second copy says.
TEST_F(SchoolPupilsTest, ALongListStoresEachPupilOnceInTheOrderOfTheReply) {
    // Inserted first, so its id is the base from which the ids of the fetched pupils are counted.
    const int64_t mine = addStudent("Local", "45");
    Json list = Json::array();
    // Server ids 5000 to 5399, followed by a second copy of 5001, an update of the stored 45, and
    // one more new pupil, 9000.
    for (int i = 0; i < 400; ++i) list.push_back({{"id", 5000 + i}, {"nom", "Élève " + std::to_string(i)}});
    list.push_back({{"id", 5001}, {"nom", "Élève 1 bis"}});
    list.push_back({{"id", 45}, {"nom", "Serveur"}});
    list.push_back({{"id", 9000}, {"nom", "Dernier"}});
    server->reply(QStringLiteral("GET"), kStudents, FakeReply::json(ok({{"data", list}})));

    runTask(SchoolPupilsSync::_fetchStudentsFromServer({kSyncToken, 1, 3}));

    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur"))) << logs.lines().join('\n').toStdString();
    const auto stored = rows("SELECT id, sync_id, nom FROM students WHERE id <> ? ORDER BY id", {mine});
    // 400 pupils from the loop plus 9000; the repeated 5001 adds no row, and the query leaves out
    // the pupil stored beforehand.
    ASSERT_EQ(stored.size(), 401u);
    for (size_t k = 0; k < stored.size(); ++k) {
        SCOPED_TRACE(k);
        // Local ids run without a gap: neither the second copy of 5001 nor the update of 45 uses
        // one up. Position 400 is therefore pupil 9000, with id mine + 401.
        EXPECT_EQ(stored[k]["id"], mine + 1 + int64_t(k));
        EXPECT_EQ(stored[k]["sync_id"], k < 400 ? std::to_string(5000 + k) : "9000");
    }
    EXPECT_EQ(stored[1]["nom"], "Élève 1 bis");
    EXPECT_EQ(stored[399]["nom"], "Élève 399");
    EXPECT_EQ(row("students", mine)["nom"], "Serveur");
}

// The pupils' list is read from the reply's bytes one pupil at a time: what the read of a whole
// reply refused, it refuses, and a bad pupil still rolls the whole list back.
struct PupilsBodyCase {
    const char* name;
    QByteArray body;
    int64_t pupils;      // in the table after the fetch (one is there before)
    const char* failure; // the failure line's reason; empty: none
};

// Several bad bodies hold a valid Kabila before the fault, so a table still at one row shows that
// what was read before the fault was not kept. In MembersAroundTheList, the top-level data is the
// one that counts: 97 sits inside a pupil's own member, 98 inside meta and 99 in a later list, and
// none of them may be stored. That body has no success member and is still accepted, whereas an
// explicit false is a failure.
const PupilsBodyCase kPupilsBodies[] = {
    {"NotJson", "<html>Erreur</html>", 1, "Réponse serveur invalide"},
    {"CutShort", R"({"success":true,"data":[{"id":44,"nom":"Kabila"},{"id":)", 1, "Réponse serveur invalide"},
    {"AListAtTheTop", R"([{"id":44,"nom":"Kabila"}])", 1, "Réponse serveur invalide"},
    {"DataNotAList", R"({"success":true,"data":{"id":44,"nom":"Kabila"}})", 1, "data n'est pas une liste"},
    {"EmptyList", R"({"success":true,"data":[]})", 1, ""},
    // A reply that says it failed is a failed fetch, whatever list it carries.
    {"Refused", R"({"success":false,"message":"Accès refusé","data":[{"id":44,"nom":"Kabila"}]})", 1, "Accès refusé"},
    {"APupilThatIsNoObject", R"({"success":true,"data":[{"id":44,"nom":"Kabila"},"Tshala"]})", 1,
     "élément de la liste qui n'est pas un objet"},
    {"ANameThatIsAList", R"({"success":true,"data":[{"id":44,"nom":"Kabila"},{"id":46,"nom":["Tshala"]}]})", 1,
     "nom: texte attendu, reçu liste"},
    {"ANumberForAName", R"({"success":true,"data":[{"id":44,"nom":12}]})", 1, "nom: texte attendu, reçu entier"},
    {"MembersAroundTheList",
     R"({"meta":{"data":[{"id":98,"nom":"Autre"}]},"data":[{"id":44,"nom":"Kabila","fiche":{"data":[{"id":97}]}}],
         "suite":[{"id":99,"nom":"Autre"}]})",
     2, ""},
};

class PupilsBodyTest : public SchoolSyncTest, public ::testing::WithParamInterface<PupilsBodyCase> {};

TEST_P(PupilsBodyTest, TheListIsStoredWholeOrNotAtAll) {
    const PupilsBodyCase& c = GetParam();
    // No reply in the table names 45, so this pupil has to come through each case untouched.
    const int64_t mine = addStudent("Local", "45");
    // Sent as raw text, because a broken body could not be built from a Json value.
    server->reply(QStringLiteral("GET"), kStudents, FakeReply::text(c.body, "application/json"));

    runTask(SchoolPupilsSync::_fetchStudentsFromServer({kSyncToken, 1, 3}));

    EXPECT_EQ(count("students"), c.pupils);
    EXPECT_EQ(row("students", mine)["nom"], "Local");
    // The first byte of an empty reason is zero, which selects the branch that expects no failure
    // line.
    if (*c.failure) EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur récupération élèves: ") + QString::fromUtf8(c.failure)))
        << logs.lines().join('\n').toStdString();
    else EXPECT_FALSE(logs.contains(QStringLiteral("Erreur récupération élèves"))) << logs.lines().join('\n').toStdString();
    // Two rows mean one new pupil; its server id shows that it came from the right list and not
    // from 97, 98 or 99.
    if (c.pupils == 2) EXPECT_EQ(one("SELECT sync_id FROM students WHERE id <> ?", {mine})["sync_id"], "44");
}

// The case name becomes part of the test name, so it must be unique and hold letters, digits or
// underscores only, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Bodies, PupilsBodyTest, ::testing::ValuesIn(kPupilsBodies),
                         [](const auto& info) { return std::string(info.param.name); });

// What a fetch leaves of one stored pupil and of the server's copy of it: the row as it was, with
// what the copy changed and nothing else, written only when something changed.
struct PupilMergeCase {
    const char* name;
    Json stored;      // the pupil as stored (with state()), null: none
    Json item;        // the server's copy, null: the reply does not hold it
    Json changes;     // over the stored row; for a new pupil, what its row holds
    bool written;     // the stored row was written again
    int64_t pupils;   // rows after the fetch
};

// A pupil as a full server copy gives it, and as it lies stored after that copy was merged.
const Json kKabila{{"nom", "Kabila"}, {"postnom", "Mwamba"}, {"prenom", nullptr}, {"sexe", "F"},
                   {"date_naissance", "2014-05-01"}, {"matricule", "EL-44"}, {"status", "actif"},
                   {"telephone_contact", "0810000001"}, {"classe_actuelle_nom", "6e A"}};

// Does the same as the fixture's with(), which is a protected member and so out of reach for the
// tables built outside the class.
Json withFields(Json a, const Json& b) {
    for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
    return a;
}
Json synced(const char* syncId) {
    return withFields(kKabila, {{"sync_id", syncId}, {"is_synced", 1}, {"pending_action", nullptr}});
}
// The server's form of the pupil: it names the class by server id 31, where the stored row holds a
// local id. The values in over are laid on last and can replace even the id, as IdGivenAsText does
// with "44".
Json copy(int64_t id, const Json& over = Json::object()) {
    Json item = withFields(kKabila, {{"id", id}, {"classe_actuelle_id", 31}, {"succursale_id", 3}, {"company_id", 1}});
    return withFields(item, over);
}

// Built from kKabila during static initialisation, which follows the order of definition within a
// file, so kKabila has to stay above this table. In MadeHereNeverSent the two pupils have the same
// name and birth date, but the local one has no server id; the fetch does not join them, and 49
// becomes a second row. NewOnTheServer expects no write, because an insert is not an update of a
// stored row.
const PupilMergeCase kPupilMerges[] = {
    {"Unchanged", synced("44"), copy(44), Json::object(), false, 1},
    {"NameChanged", synced("44"), copy(44, {{"nom", "Kabila Ruth"}}), {{"nom", "Kabila Ruth"}}, true, 1},
    {"OneLateColumnChanged", synced("44"), copy(44, {{"classe_actuelle_nom", "5e B"}}),
     {{"classe_actuelle_nom", "5e B"}}, true, 1},
    {"ClearedByTheServer", synced("44"), copy(44, {{"postnom", nullptr}, {"telephone_contact", nullptr}}),
     {{"postnom", nullptr}, {"telephone_contact", nullptr}}, true, 1},
    {"IdGivenAsText", synced("44"), copy(44, {{"id", "44"}, {"nom", "Kabila Ruth"}}), {{"nom", "Kabila Ruth"}}, true, 1},
    {"AnotherBranchNamed", synced("44"), copy(44, {{"succursale_id", 4}}), {{"succursale_id", 4}}, true, 1},
    {"GoneFromTheServer", synced("48"), Json(), Json::object(), false, 1},
    {"NewOnTheServer", Json(), copy(47),
     withFields(kKabila, {{"sync_id", "47"}, {"is_synced", 1}, {"pending_action", nullptr}, {"succursale_id", 3},
                          {"company_id", 1}}),
     false, 1},
    {"EditedHereNotPushed",
     withFields(synced("45"), {{"nom", "Local"}, {"is_synced", 0}, {"pending_action", "update"}}),
     copy(45, {{"nom", "Serveur"}}), Json::object(), false, 1},
    {"DeletedHereNotPushed",
     withFields(synced("45"), {{"is_synced", 0}, {"pending_action", "delete"}}), copy(45, {{"nom", "Serveur"}}),
     Json::object(), false, 1},
    {"MadeHereNeverSent", withFields(kKabila, {{"sync_id", nullptr}, {"is_synced", 0}, {"pending_action", "create"}}),
     copy(49), Json::object(), false, 2},
};

class PupilMergeTest : public SchoolSyncTest, public ::testing::WithParamInterface<PupilMergeCase> {};

TEST_P(PupilMergeTest, TheRowIsTheStoredOneWithWhatTheServerChanged) {
    const PupilMergeCase& c = GetParam();
    const int64_t classe = addClass("31");
    std::optional<int64_t> mine;
    Json before;
    if (!c.stored.is_null()) {
        // The sync columns set by addStudent are replaced by those in c.stored, so the case
        // decides whether the pupil is synced, waiting or new.
        mine = addStudent(c.stored["nom"].get<std::string>(), std::nullopt,
                          withFields(c.stored, {{"classe_actuelle_id", classe}, {"created_at", "2024-09-02T08:00:00.000"}}));
        // Read back after the insert so that the snapshot also holds the columns filled by
        // default.
        before = row("students", *mine);
    }
    // Every write of a pupil's row is seen, changed or not.
    db().exec("CREATE TEMP TABLE pupil_writes (id INTEGER)");
    // Temporary objects belong to one SQLite connection, so a write is seen here if the fetch goes
    // through the connection that db() gives. The trigger fires on an UPDATE even when it stores
    // the same values, which is how a needless write gets caught.
    db().exec("CREATE TEMP TRIGGER pupil_written AFTER UPDATE ON students BEGIN INSERT INTO pupil_writes VALUES (NEW.id); END");
    Json list = Json::array();
    if (!c.item.is_null()) list.push_back(c.item);
    // Another pupil of the reply, new here, so that the list is never empty.
    list.push_back(copy(90, {{"nom", "Tshala"}}));
    server->reply(QStringLiteral("GET"), kStudents, FakeReply::json(ok({{"data", list}})));

    runTask(SchoolPupilsSync::_fetchStudentsFromServer({kSyncToken, 1, 3}));

    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur"))) << logs.lines().join('\n').toStdString();
    // The one added to the expected number is Tshala, pupil 90, who is in each reply.
    EXPECT_EQ(count("students"), c.pupils + 1);
    EXPECT_EQ(one("SELECT nom FROM students WHERE sync_id = '90'")["nom"], "Tshala");
    // IS NOT also keeps rows whose sync_id is null, where <> would drop them; without it, a write
    // to the pupil made here and not yet sent would go unnoticed.
    const int64_t writes = one("SELECT COUNT(*) AS n FROM pupil_writes WHERE id IN (SELECT id FROM students WHERE sync_id IS NOT '90')")["n"].get<int64_t>();
    EXPECT_EQ(writes, c.written ? 1 : 0);
    if (mine) {
        // Whole rows are compared, so a column that the fetch resets by mistake, such as
        // created_at or the local class, fails the case along with a wrong name.
        EXPECT_EQ(row("students", *mine), withFields(before, c.changes));
    } else {
        // dump() turns the number 47 into the text 47, as sync_id holds it. An id given as text
        // would come out in quotes and match no row, so a new pupil's case needs a numeric id.
        const Json made = one("SELECT * FROM students WHERE sync_id = ?", {c.item["id"].dump()});
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it) EXPECT_EQ(made[it.key()], it.value()) << it.key();
        EXPECT_EQ(made["classe_actuelle_id"], classe);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PupilMergeTest, ::testing::ValuesIn(kPupilMerges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- enrolments ---------------------------------------------------------------------------------

class SchoolEnrollmentsTest : public SchoolSyncTest {
protected:
    // The values in extra are laid on last and can replace the waiting action, the server id or
    // the year.
    int64_t addEnrollment(int64_t student, int64_t classe, std::optional<std::string> syncId, Json extra = Json::object()) {
        return insert("student_enrollments",
                      with(with(state(syncId), {{"student_id", student}, {"school_class_id", classe},
                                                {"date_inscription", "2024-09-02"}, {"succursale_id", 3}}),
                           extra));
    }
};

TEST_F(SchoolEnrollmentsTest, AnEnrolmentValidatedBeforeItsCreationSendsTheCreateThenTheStatus) {
    const int64_t year = addYear(std::nullopt);
    exec("UPDATE school_years SET is_synced = 1, pending_action = NULL WHERE id = ?", {year}); // never on the server
    const int64_t e = addEnrollment(addStudent("Kabila", "41"), addClass("31"), std::nullopt, {{"school_year_id", year}});
    // The status changes while the create is still waiting. The create must not be lost to it, and
    // its body has no place for a status, so one row ends up needing two requests.
    SchoolStore(service).setStudentEnrollmentStatutLocal(e, QStringLiteral("valide"));
    server->replySequence(QStringLiteral("POST"), kEnrollments,
                          {FakeReply::json(ok({{"data", {{"id", 61}, {"numero_inscription", "INS-61"}}}})),
                           FakeReply::json(ok())});

    runTask(SchoolPupilsSync::_syncStudentEnrollmentsToServer());

    const auto sent = posts(kEnrollments);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","student_id":"41","school_class_id":"31",
        "date_inscription":"2024-09-02","documents_fournis":""})")) << "a year the server lacks is left out";
    // The enrollment_id comes from the reply to the create just before it, in the same run. Were
    // the order reversed, there would be no 61 to name.
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"set_status","enrollment_id":"61","statut":"valide"})"));
    const Json stored = row("student_enrollments", e);
    EXPECT_EQ(stored["numero_inscription"], "INS-61");
    EXPECT_EQ(stored["is_synced"], 1);
    EXPECT_TRUE(stored["pending_action"].is_null());
}

TEST_F(SchoolEnrollmentsTest, RowsWaitSilentlyAndARefusedDeletionEndsSynced) {
    const int64_t classe = addClass("31");
    // Waits because its pupil has no server id and the scripted server refuses to create that
    // pupil.
    const int64_t newPupil = addEnrollment(addStudent("Nouveau", std::nullopt), classe, std::nullopt);
    // The enrolment is in branch 3 but its pupil is in branch 4; it stays waiting even though the
    // pupil has server id 47.
    const int64_t otherBranch = addEnrollment(insert("students", with(state("47"), {{"nom", "Ailleurs"}, {"succursale_id", 4}})),
                                              classe, std::nullopt);
    // A status change without a server id cannot say which enrolment it is about, so it is held
    // back.
    const int64_t statusOnly = addEnrollment(addStudent("Statut", "48"), classe, std::nullopt, {{"pending_action", "set_status"}});
    const int64_t deleting = addEnrollment(addStudent("Parti", "49"), classe, "62", {{"pending_action", "delete"}, {"is_synced", 0}});
    server->reply(QStringLiteral("POST"), kStudents, FakeReply::json({{"success", false}, {"message", "Doublon"}}));
    server->reply(QStringLiteral("POST"), kEnrollments, FakeReply::json({{"success", false}, {"message", "Payée"}}));

    runTask(SchoolPupilsSync::_syncStudentEnrollmentsToServer());

    const auto sent = posts(kEnrollments);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Json::parse(R"({"action":"delete","enrollment_id":"62"})"));
    // A pupil whose deletion is refused keeps is_synced at 0 and goes out again as an update; an
    // enrolment simply returns to synced, with nothing more to send.
    EXPECT_EQ(row("student_enrollments", deleting)["is_synced"], 1);
    EXPECT_TRUE(row("student_enrollments", deleting)["pending_action"].is_null());
    for (int64_t id : {newPupil, otherBranch}) EXPECT_EQ(row("student_enrollments", id)["pending_action"], "create");
    EXPECT_EQ(row("student_enrollments", statusOnly)["pending_action"], "set_status");
    EXPECT_FALSE(logs.hasLine(QStringLiteral("  ❌ Erreur sync inscription: Payée")));
}

TEST_F(SchoolEnrollmentsTest, FetchSkipsAPupilNotStoredHereUntilItIs) {
    addClass("31");
    addYear("21");
    // Stays in force for both fetches, so the pupil's arrival is the one thing that differs
    // between them.
    server->reply(QStringLiteral("GET"), kEnrollments, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 63, "student_id": 50, "school_class_id": 31, "school_year_id": 21, "statut": "valide",
         "date_inscription": "2024-09-02", "numero_inscription": "INS-63", "company_id": 1}
    ])")}})));

    runTask(SchoolPupilsSync::_fetchStudentEnrollmentsFromServer({kSyncToken, 1, 3}));
    // A row here would need a local pupil to point to, and server pupil 50 has none yet; the
    // enrolment is passed over and picked up by a later fetch.
    EXPECT_EQ(count("student_enrollments"), 0);

    const int64_t pupil = addStudent("Arrivé", "50");
    runTask(SchoolPupilsSync::_fetchStudentEnrollmentsFromServer({kSyncToken, 1, 3}));
    const Json e = one("SELECT * FROM student_enrollments WHERE sync_id = '63'");
    EXPECT_EQ(e["student_id"], pupil);
    // The reply names no branch, so the one given by the caller is stored.
    EXPECT_EQ(e["succursale_id"], 3);
    EXPECT_EQ(e["statut"], "valide");
    EXPECT_FALSE(e["school_year_id"].is_null());
}

// ---- parents --------------------------------------------------------------------------------------

TEST_F(SchoolPupilsTest, APupilParentAndLinkMadeOfflineGoInOneRun) {
    const int64_t pupil = addStudent("Kabila", std::nullopt);
    const int64_t parent = addParent("Marie Kabila", std::nullopt);
    const int64_t link = insert("student_parents", with(state(std::nullopt), {{"student_id", pupil}, {"parent_id", parent},
                                                                              {"relation", "mere"}}));
    server->reply(QStringLiteral("POST"), kStudents, FakeReply::json(ok({{"data", {{"id", 41}}}})));
    // Parent and link share an endpoint, so the handler tells them apart by action: 81 for the
    // link, 71 for the parent. Equal ids would hide a mix-up between the two.
    server->on(QStringLiteral("POST"), kParents, [](const RecordedRequest& r) {
        return FakeReply::json({{"success", true}, {"data", {{"id", r.json->value("action", "") == "link_child" ? 81 : 71}}}});
    });
    // The run also fetches after or around its pushes, and the empty lists give it nothing to
    // merge.
    server->reply(QStringLiteral("GET"), kStudents, FakeReply::json(ok({{"data", Json::array()}})));
    server->reply(QStringLiteral("GET"), kParents, FakeReply::json(ok({{"data", Json::array()}})));

    EXPECT_EQ(runTask(SyncService::syncSchoolParentsOnly()), SyncResult::success);

    const auto sent = posts(kParents);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","nom_complet":"Marie Kabila","telephone":"",
        "telephone2":"","adresse":"","profession":""})"));
    // Ids 41 and 71 were both handed out during this same run. They go as numbers here, whereas an
    // enrolment sends its student_id as text, and the comparison keeps the two apart.
    EXPECT_EQ(withoutKey(sent[1]), Json::parse(R"({"action":"link_child","student_id":41,"parent_id":71,"relation":"mere"})"));
    EXPECT_EQ(row("student_parents", link)["sync_id"], "81");
    // The link needs the pupil's server id, so the first request about pupils has to come before
    // the first about parents.
    EXPECT_LT(server->requests(kStudents).front().sequence, server->requests(kParents).front().sequence);
}

TEST_F(SchoolPupilsTest, ParentsReadMergesLinksWithoutParentsAndKeepsParentsWhenLinksFail) {
    const int64_t pupil = addStudent("Kabila", "41");
    const int64_t parent = addParent("Marie", "71");
    // The first reply has links but no parents, and link 82 names a pupil not stored here. The
    // second brings parent 72 and then a links list whose last element, 7, is not an object.
    server->replySequence(QStringLiteral("GET"), kParents,
                          {FakeReply::json(ok({{"data", Json::array()},
                                               {"links", Json::parse(R"([{"id": 81, "student_id": 41, "parent_id": 71, "company_id": 9},
                                                                         {"id": 82, "student_id": 99, "parent_id": 71}])")}})),
                           FakeReply::json(ok({{"data", Json::parse(R"([{"id": 72, "nom_complet": "Paul"}])")},
                                               {"links", Json::parse(R"([{"id": 83, "student_id": 41, "parent_id": 72}, 7])")}}))});

    runTask(SchoolPupilsSync::_fetchSchoolParentsFromServer({kSyncToken, 1, 3}));
    const Json link = one("SELECT * FROM student_parents WHERE sync_id = '81'");
    // The reply gives no relation, and "tuteur" is what gets stored in its place. Company 9 from
    // the reply gives way to the caller's.
    EXPECT_EQ(link["relation"], "tuteur");
    EXPECT_EQ(link["company_id"], 1);
    EXPECT_EQ(link["student_id"], pupil);
    EXPECT_EQ(link["parent_id"], parent);
    EXPECT_EQ(count("student_parents"), 1) << "a pupil not stored here";

    runTask(SchoolPupilsSync::_fetchSchoolParentsFromServer({kSyncToken, 1, 3}));
    // Parents are kept when their links fail, unlike the pupils' list, which is undone as a whole
    // by one bad element. Link 83 was valid but came in the same list as the 7, so it is not
    // stored and the table stays at one link.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_parents WHERE sync_id = '72'")["n"], 1);
    EXPECT_EQ(count("student_parents"), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération parents: ")));
}

} // namespace
} // namespace kesoru::test
