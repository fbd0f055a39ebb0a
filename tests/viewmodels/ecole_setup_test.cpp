/*
 * Drives the load, save and delete functions behind the school setup screens and checks what they
 * leave in the database. A parameterised suite runs four scenarios on eight record types through a
 * table of callables; the other tests cover rules particular to a record type, such as messages,
 * session needs, labels, searches and cascades. Rows are made through the save functions or
 * inserted directly with a chosen sync state, then read back as raw columns. The columns
 * is_synced, pending_action and sync_id carry a local change to the next sync. Where the sync
 * matters, a test runs the sync task and inspects the POST bodies the fake server recorded,
 * queuing a reply beforehand if the answer counts.
 */
#include "viewmodels/ecole_setup.h"

#include "services/database/school_store.h"
#include "services/sync/school_fixture.h"
#include "services/sync/sync_service.h"
#include "support/run_task.h"

#include <functional>

namespace kesoru::test {
namespace {

using namespace ecole;
const QString kPost = QStringLiteral("POST");

// Company 1, branch 3, an administrator; a real database file and the fake server.
class EcoleSetupTest : public SchoolSyncTest {
protected:
    // Each call builds a new store over the fixture's one service. Tests can pass store() inline
    // because what one store writes is read back through the next.
    SchoolStore store() { return SchoolStore(service); }
    // The company comes first, then the branch: {1, std::nullopt} is a session without a branch,
    // {std::nullopt, 3} one without a company.
    Session session() const { return {1, 3}; }
    // Without a sync id, state() gives a row the server has not had, with pending_action "create";
    // with one, a row that has no pending action.
    int64_t addSection(const std::string& nom, std::optional<std::string> syncId = {}) {
        return insert("school_sections", with(state(syncId), {{"nom", nom}}));
    }
    // Makes a never-pushed enrolment in branch 3. The values in extra are merged last, so they win
    // over the defaults: passing a date_inscription of 2025-03-01 replaces 2025-03-07.
    int64_t addEnrollment(int64_t student, int64_t classe, Json extra = Json::object()) {
        return insert("student_enrollments", with(with(state(std::nullopt), {{"student_id", student},
                                                                               {"school_class_id", classe},
                                                                               {"date_inscription", "2025-03-07"},
                                                                               {"succursale_id", 3}}),
                                                   extra));
    }
    // The ids need no row behind them; ParentCountsAndLinks links pupil 777, who is in no table.
    int64_t addLink(int64_t student, int64_t parent, std::optional<std::string> syncId = {}) {
        return insert("student_parents", with(state(syncId), {{"student_id", student}, {"parent_id", parent}}));
    }
};

// ---- the marks, over the eight record types --------------------------------------------------

struct Family {
    // Becomes the last part of the generated test name, so GoogleTest needs it unique and made of
    // ASCII letters, digits or underscores.
    const char* name;
    // Joined straight into SQL text, since a table name cannot be a bound parameter; keep it a
    // literal.
    const char* table;
    // The file name under which the fake server takes replies and records posts. It tells sections
    // from options, which share one sync task.
    const char* endpoint;
    // A plain function pointer fits because the SyncService functions are static members and need
    // no object.
    QCoro::Task<SyncResult> (*sync)();
    // A valid save: a new row without id, else an edit of that row.
    std::function<FormErrors(std::optional<int64_t>, const Session&, const SchoolStore&)> save;
    // Tells by its result whether the row went at once (Removed) or stays, hidden, until the
    // server has answered (MarkedForServer).
    std::function<Deletion(int64_t, const SchoolStore&)> remove;
    // How many rows the screen's list shows. A row marked for deletion is still in the table but
    // must not be counted here.
    std::function<size_t(const Session&, const SchoolStore&)> listed;
};

// Entries are positional and must follow the member order of Family. Options and classes point at
// section 1 and year 1 although no such rows exist: the save asks for an id to be chosen, and the
// list still shows the row when the id leads nowhere.
const Family kFamilies[] = {
    {"Years", "school_years", "school_years.php", &SyncService::syncSchoolYearsOnly,
     [](auto id, auto& s, auto& st) { return enregistrerAnnee(id, {.libelle = QStringLiteral("2024-2025"), .dateDebut = kNonDefinie, .dateFin = kNonDefinie}, s, st); },
     supprimerAnnee, [](auto& s, auto& st) { return chargerAnnees(s, st).size(); }},
    {"Sections", "school_sections", "school_sections.php", &SyncService::syncSchoolOptionsOnly,
     [](auto id, auto& s, auto& st) { return enregistrerSection(id, {.nom = QStringLiteral("Primaire")}, s, st); }, supprimerSection,
     [](auto& s, auto& st) { return chargerSectionsOptions(s, st).sections.size(); }},
    {"Options", "school_options", "school_options.php", &SyncService::syncSchoolOptionsOnly,
     [](auto id, auto& s, auto& st) { return enregistrerOption(id, {.sectionId = 1, .nom = QStringLiteral("Latin")}, s, st); }, supprimerOption,
     [](auto& s, auto& st) { return chargerSectionsOptions(s, st).options.size(); }},
    {"Classes", "school_classes", "school_classes.php", &SyncService::syncSchoolClassesOnly,
     [](auto id, auto& s, auto& st) {
         return enregistrerClasse(id, {.nom = QStringLiteral("6e A"), .schoolYearId = 1, .sectionId = 1, .capacite = 30}, s, st);
     },
     supprimerClasse, [](auto& s, auto& st) { return chargerClasses(s, st).classes.size(); }},
    {"Pupils", "students", "students.php", &SyncService::syncStudentsOnly,
     [](auto id, auto& s, auto& st) {
         // The pupil has no class, so the list of classes handed to the save can be empty.
         Student e;
         e.nom = QStringLiteral("Kabila");
         e.dateNaissance = kNonDefinie;
         return enregistrerEleve(id, e, {}, s, st);
     },
     supprimerEleve, [](auto& s, auto& st) { return chargerEleves(s, st).eleves.size(); }},
    {"Parents", "school_parents", "school_parents.php", &SyncService::syncSchoolParentsOnly,
     [](auto id, auto& s, auto& st) { return enregistrerParent(id, {.nomComplet = QStringLiteral("Mbuyi")}, s, st); }, supprimerParent,
     [](auto& s, auto& st) { return chargerParents(s, st).rows.size(); }},
    {"Teachers", "teachers", "school_teachers.php", &SyncService::syncTeachersOnly,
     [](auto id, auto& s, auto& st) {
         return enregistrerEnseignant(id, {.nom = QStringLiteral("Ilunga"), .dateEmbauche = kNonDefinie, .status = QStringLiteral("actif")}, s, st);
     },
     supprimerEnseignant, [](auto& s, auto& st) { return chargerEnseignants(s, st).size(); }},
    {"Subjects", "subjects", "school_subjects.php", &SyncService::syncSubjectsOnly,
     [](auto id, auto& s, auto& st) { return enregistrerMatiere(id, {.nom = QStringLiteral("Maths")}, s, st); },
     supprimerMatiere, [](auto& s, auto& st) { return chargerMatieres(s, st).size(); }},
};

// Runs each scenario once per Family entry. created() makes the row through the real save,
// serverHas() moves it to the pushed state, and get() reads the raw columns that the assertions
// compare.
class MarksTest : public EcoleSetupTest, public ::testing::WithParamInterface<Family> {
protected:
    // The save returns form errors and no id, so the new row is found as the highest id; nothing
    // else may be inserted in that table in between. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    int64_t created() {
        EXPECT_TRUE(GetParam().save(std::nullopt, session(), store()).empty());
        return one(std::string("SELECT MAX(id) AS id FROM ") + GetParam().table)["id"].get<int64_t>();
    }
    // Leaves the row as a successful push would: a server id, synced, nothing pending. It writes
    // by SQL, past the view model, so a copy read earlier is now stale.
    void serverHas(int64_t id) {
        sqlite::exec(db(), std::string("UPDATE ") + GetParam().table + " SET sync_id = '77', is_synced = 1, pending_action = NULL WHERE id = ?",
                     {id});
    }
    // Gives a null Json once the row is gone, which is how the tests see a real removal.
    Json get(int64_t id) { return row(GetParam().table, id); }
};

// Follows one row through its marks: "create" after the first save, still "create" after an edit
// made before the push, then "update" once it has a server id. An "update" sent too early would
// name a record the server does not have.
TEST_P(MarksTest, NewAndEditedRowsCarryTheirMark) {
    const int64_t id = created();
    EXPECT_EQ(get(id)["is_synced"], 0);
    EXPECT_EQ(get(id)["pending_action"], "create");
    EXPECT_EQ(get(id)["company_id"], 1);

    ASSERT_TRUE(GetParam().save(id, session(), store()).empty());
    EXPECT_EQ(get(id)["pending_action"], "create") << "the server has not had it yet";

    // The list's copy was read before the push gave it its server id: the edit reads the row anew.
    serverHas(id);
    ASSERT_TRUE(GetParam().save(id, session(), store()).empty());
    EXPECT_EQ(get(id)["pending_action"], "update");
    EXPECT_EQ(get(id)["is_synced"], 0);
    // The edit must keep the server id, or the update could no longer say which record it
    // concerns.
    EXPECT_EQ(get(id)["sync_id"], "77");
}

// With no server copy there is nothing to tell the server. The sync is run after the deletion to
// show that no create or delete for the row was left behind.
TEST_P(MarksTest, DeletingANeverPushedRowRemovesItAndSendsNothing) {
    const int64_t id = created();
    EXPECT_EQ(GetParam().remove(id, store()), Deletion::Removed);
    EXPECT_TRUE(get(id).is_null());
    runTask(GetParam().sync());
    EXPECT_TRUE(posts(QString::fromLatin1(GetParam().endpoint)).empty());
}

TEST_P(MarksTest, ACreateOnItsWayIsMarkedNotDropped) {
    const int64_t id = created();
    // Puts the row in the state of a push without an answer: it has no sync_id yet, but the store
    // knows it was sent. Dropping it now could leave a record on the server with no local row to
    // ask for its deletion.
    FamilyStore(service, GetParam().table, SyncKind::StateFlag).rememberPushed(get(id));
    EXPECT_EQ(GetParam().remove(id, store()), Deletion::MarkedForServer);
    EXPECT_EQ(get(id)["pending_action"], "delete");
}

TEST_P(MarksTest, ARefusedDeletionComesBackAtTheNextLoad) {
    const int64_t id = created();
    serverHas(id);
    // Counting 1 before the deletion shows that the 0 below comes from the mark and not from a row
    // the list would have missed anyway.
    EXPECT_EQ(GetParam().listed(session(), store()), 1u);
    EXPECT_EQ(GetParam().remove(id, store()), Deletion::MarkedForServer);
    EXPECT_EQ(get(id)["pending_action"], "delete");
    EXPECT_EQ(get(id)["is_synced"], 0);
    EXPECT_EQ(GetParam().listed(session(), store()), 0u) << "hidden at once";

    // The refusal lies in the body, success being false; the reply must be queued before the sync
    // runs.
    server->reply(kPost, QString::fromLatin1(GetParam().endpoint),
                  FakeReply::json({{"success", false}, {"message", "Encore rattaché"}}));
    runTask(GetParam().sync());
    // Proves the deletion was really sent, so the row's return below follows the server's refusal
    // and not a sync that did nothing.
    EXPECT_FALSE(posts(QString::fromLatin1(GetParam().endpoint)).empty());
    EXPECT_EQ(GetParam().listed(session(), store()), 1u);
}

// The last argument names each instance after its record type, so a failure reads Years or Pupils
// instead of an index.
INSTANTIATE_TEST_SUITE_P(EightTypes, MarksTest, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- session, access and required values ------------------------------------------------------

TEST_F(EcoleSetupTest, WhoMayWrite) {
    // level is the access level, absent when nobody is signed in, and eleves the pupil permission;
    // both are inputs. admin and pupils are the answers expected from the two checks.
    struct Case {
        std::optional<QString> level;
        bool eleves;
        bool admin;
        bool pupils;
    };
    // The two manager cases differ in the permission alone: it opens the pupils without making an
    // administrator. The last two cases show that administrators manage pupils even without it.
    for (const Case& c : {Case{std::nullopt, false, false, false}, Case{QStringLiteral("viewer"), false, false, false},
                          Case{QStringLiteral("manager"), false, false, false}, Case{QStringLiteral("manager"), true, false, true},
                          Case{QStringLiteral("company_admin"), false, true, true}, Case{QStringLiteral("super_admin"), false, true, true}}) {
        std::optional<User> user;
        if (c.level) {
            user = User{};
            user->accessLevel = *c.level;
            user->role = QStringLiteral("admin"); // the role plays no part
            user->manageEcoleEleves = c.eleves;
        }
        EXPECT_EQ(estAdministrateur(user), c.admin) << c.level.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(peutGererEleves(user), c.pupils) << c.level.value_or(QStringLiteral("none")).toStdString();
    }
}

// Classes, pupils, enrolments and parents need both company and branch. Teachers, subjects and
// years load with the company alone, so a session without a branch must not stop them.
TEST_F(EcoleSetupTest, ListsThatNeedTheBranchRefuseASessionWithoutOne) {
    const Session noBranch{1, std::nullopt};
    const Session noCompany{std::nullopt, 3};
    // The lambdas drop the differing return types, so one loop can run the four loaders.
    const std::vector<std::pair<const char*, std::function<void(const Session&)>>> branchLists = {
        {"classes", [&](const Session& s) { chargerClasses(s, store()); }},
        {"pupils", [&](const Session& s) { chargerEleves(s, store()); }},
        {"enrolments", [&](const Session& s) { chargerInscriptions(s, store()); }},
        {"parents", [&](const Session& s) { chargerParents(s, store()); }}};
    for (const auto& [name, load] : branchLists) {
        EXPECT_THROW(load(noBranch), SessionInvalide) << name;
        EXPECT_THROW(load(noCompany), SessionInvalide) << name;
    }
    EXPECT_NO_THROW(chargerEnseignants(noBranch, store()));
    EXPECT_NO_THROW(chargerMatieres(noBranch, store()));
    EXPECT_NO_THROW(chargerAnnees(noBranch, store()));
    EXPECT_THROW(chargerMatieres(noCompany, store()), SessionInvalide);
    // The text is shown to the user, and what() returns bytes, hence the UTF-8 decoding before the
    // comparison.
    EXPECT_EQ(QString::fromUtf8(SessionInvalide().what()), QStringLiteral("Session invalide, reconnectez-vous."));
}

// A text made of spaces counts as blank. Where several fields share one message, as for options
// and classes, the key alone tells which of them is missing.
TEST_F(EcoleSetupTest, BlankRequiredValuesAreRefusedUnderTheFieldAtFault) {
    const Session s = session();
    // "field: message": the form shows each message under the field of that key.
    const auto msg = [](const FormErrors& e) {
        // Any number of errors other than one gives a text such as "0 messages", which matches
        // none of the expectations. It also keeps begin() from being read on an empty result.
        return e.size() != 1 ? QStringLiteral("%1 messages").arg(e.size()) : e.begin()->first + QStringLiteral(": ") + e.begin()->second;
    };
    EXPECT_EQ(msg(enregistrerAnnee(std::nullopt, {.libelle = QStringLiteral("   "), .dateDebut = kNonDefinie, .dateFin = kNonDefinie}, s, store())),
              QStringLiteral("libelle: Le libellé est requis (ex: 2026-2027)"));
    EXPECT_EQ(msg(enregistrerSection(std::nullopt, {.nom = QStringLiteral("  ")}, s, store())), QStringLiteral("nom: Le nom est requis"));
    // Here the name is filled and the section is missing; the next check has it the other way
    // round. The message is the same and the key moves from section_id to nom.
    EXPECT_EQ(msg(enregistrerOption(std::nullopt, {.nom = QStringLiteral("Latin")}, s, store())),
              QStringLiteral("section_id: Le nom et la section sont requis"));
    EXPECT_EQ(msg(enregistrerOption(std::nullopt, {.sectionId = 1, .nom = QStringLiteral(" ")}, s, store())),
              QStringLiteral("nom: Le nom et la section sont requis"));
    EXPECT_EQ(msg(enregistrerClasse(std::nullopt, {.nom = QStringLiteral("6e"), .schoolYearId = std::nullopt, .sectionId = 1}, s, store())),
              QStringLiteral("school_year_id: Nom, année scolaire et section sont requis"));
    EXPECT_EQ(msg(enregistrerClasse(std::nullopt, {.nom = QStringLiteral("6e"), .schoolYearId = 1, .sectionId = std::nullopt}, s, store())),
              QStringLiteral("section_id: Nom, année scolaire et section sont requis"));
    EXPECT_EQ(msg(enregistrerClasse(std::nullopt, {.nom = QStringLiteral(" "), .schoolYearId = 1, .sectionId = 1}, s, store())),
              QStringLiteral("nom: Nom, année scolaire et section sont requis"));
    EXPECT_EQ(msg(enregistrerEleve(std::nullopt, Student{.nom = QStringLiteral(" ")}, {}, s, store())),
              QStringLiteral("nom: Le nom de l'élève est requis"));
    EXPECT_EQ(msg(enregistrerParent(std::nullopt, {.nomComplet = QStringLiteral(" ")}, s, store())),
              QStringLiteral("nom_complet: Le nom du parent est requis"));
    EXPECT_EQ(msg(enregistrerEnseignant(std::nullopt, {.nom = QStringLiteral("")}, s, store())), QStringLiteral("nom: Le nom est requis"));
    EXPECT_EQ(msg(enregistrerMatiere(std::nullopt, {.nom = QStringLiteral(" "), .code = QStringLiteral("M")}, s, store())),
              QStringLiteral("nom: Le nom est requis"));
    EXPECT_EQ(msg(enregistrerInscription({.dateInscription = QStringLiteral("2025-03-07")}, {}, 1, 3, store())),
              QStringLiteral("eleve: Sélectionnez un élève et une classe"));
    // A class the screen did not list is no class chosen.
    EXPECT_EQ(msg(enregistrerInscription({.studentId = 5, .schoolClassId = 99, .dateInscription = QStringLiteral("2025-03-07")},
                                         {}, 1, 3, store())),
              QStringLiteral("classe_id: Sélectionnez un élève et une classe"));
    // None of the refusals above may leave a row behind. The zeros also rest on the fixture
    // starting with these tables empty.
    for (const char* table : {"school_years", "school_sections", "school_options", "school_classes", "students",
                              "school_parents", "teachers", "subjects", "student_enrollments"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(EcoleSetupTest, SavesWithoutTheSessionTheyNeedWriteNothing) {
    const Session noBranch{1, std::nullopt};
    const Session noCompany{std::nullopt, 3};
    // Looks for the session error under its own key, with the exact text, since it belongs to no
    // field of the form.
    const auto isSession = [](const FormErrors& e) { return e.count(kSessionKey) == 1 && e.at(kSessionKey) == kSessionInvalide; };
    EXPECT_TRUE(isSession(enregistrerMatiere(std::nullopt, {.nom = QStringLiteral("Maths")}, noCompany, store())));
    EXPECT_TRUE(isSession(enregistrerClasse(std::nullopt, {.nom = QStringLiteral("6e"), .schoolYearId = 1, .sectionId = 1}, noBranch, store())));
    EXPECT_TRUE(isSession(enregistrerEleve(std::nullopt, Student{.nom = QStringLiteral("Kabila")}, {}, noBranch, store())));
    // A new teacher records its branch; an edit does not need one.
    EXPECT_TRUE(isSession(enregistrerEnseignant(std::nullopt, {.nom = QStringLiteral("Ilunga")}, noBranch, store())));
    // The teacher belongs to branch 5 and the session has none. The edit must pass and leave 5 in
    // place; writing the session's branch on every save would wipe it.
    const int64_t teacher = insert("teachers", with(state("9"), {{"nom", "Ilunga"}, {"succursale_id", 5}}));
    EXPECT_TRUE(enregistrerEnseignant(teacher, {.nom = QStringLiteral("Ilunga B"), .dateEmbauche = kNonDefinie, .status = QStringLiteral("actif")},
                                      noBranch, store())
                    .empty());
    EXPECT_EQ(row("teachers", teacher)["succursale_id"], 5);
    // The enrolment form without the screen's company or branch.
    const int64_t classe = addClass("31");
    const StudentEnrollment i{.studentId = addStudent("Kabila", "44"), .schoolClassId = classe,
                              .dateInscription = QStringLiteral("2025-03-07")};
    // The enrolment form accepts only a class from the list it is given. Passing the real one
    // leaves the missing branch or company as the sole ground for refusal.
    const std::vector<SchoolClass> classes = {*store().getSchoolClass(classe)};
    EXPECT_TRUE(isSession(enregistrerInscription(i, classes, 1, std::nullopt, store())));
    EXPECT_TRUE(isSession(enregistrerInscription(i, classes, std::nullopt, 3, store())));
    // addClass made one class for this test, hence the -1: 0 subjects + 1 class - 1 + 0 enrolments
    // = 0.
    EXPECT_EQ(count("subjects") + count("school_classes") - 1 + count("student_enrollments"), 0);
}

// ---- years ------------------------------------------------------------------------------------

TEST_F(EcoleSetupTest, YearsListNewestFirstWithTheirRange) {
    // The years go in out of order, so neither ascending nor descending ids would give the order
    // expected below.
    const auto add = [&](const char* libelle, Json dates) {
        return insert("school_years", with(with(state("1"), {{"libelle", libelle}}), dates));
    };
    add("2023-2024", {{"date_debut", "2023-09-04"}});
    add("2024-2025", {{"date_debut", "2024-09-02"}, {"date_fin", "2025-07-01"}});
    add("2022-2023", {{"date_fin", "2023-07-01"}});
    add("2021-2022", Json::object());
    const auto years = chargerAnnees(session(), store());
    ASSERT_EQ(years.size(), 4u);
    EXPECT_EQ(years[0].libelle, QStringLiteral("2024-2025"));
    // A missing bound shows as "?", but when both are missing the text is empty instead of "? →
    // ?".
    EXPECT_EQ(plageAnnee(years[0]), QStringLiteral("2024-09-02 → 2025-07-01"));
    EXPECT_EQ(plageAnnee(years[1]), QStringLiteral("2023-09-04 → ?"));
    EXPECT_EQ(plageAnnee(years[2]), QStringLiteral("? → 2023-07-01"));
    EXPECT_EQ(plageAnnee(years[3]), QString());
}

// Years A and B are known to the server, the third is still to be created. Activating A then B
// must move the "activate" mark from A to B, put A back to synced and inactive, and leave the
// third year's "create" alone.
TEST_F(EcoleSetupTest, ActivatingBAfterALeavesOneActivation) {
    const int64_t a = insert("school_years", with(state("5"), {{"libelle", "2023-2024"}}));
    const int64_t b = insert("school_years", with(state("6"), {{"libelle", "2024-2025"}}));
    const int64_t offline = insert("school_years", with(state(std::nullopt), {{"libelle", "2025-2026"}}));
    // A must carry the mark first, otherwise the activation of B would have nothing to take back.
    ASSERT_TRUE(activerAnnee(a, session(), store()));
    EXPECT_EQ(row("school_years", a)["pending_action"], "activate");
    ASSERT_TRUE(activerAnnee(b, session(), store()));

    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_years WHERE pending_action = 'activate'")["n"], 1);
    EXPECT_EQ(row("school_years", b)["pending_action"], "activate");
    EXPECT_EQ(row("school_years", b)["is_active"], 1);
    // With two activations queued, the year left active on the server would depend on the order of
    // sending.
    EXPECT_TRUE(row("school_years", a)["pending_action"].is_null());
    EXPECT_EQ(row("school_years", a)["is_synced"], 1);
    EXPECT_EQ(row("school_years", a)["is_active"], 0);
    EXPECT_EQ(row("school_years", offline)["pending_action"], "create") << "other marks stay";

    // Online, only B's activation is sent.
    server->reply(kPost, QStringLiteral("school_years.php"), FakeReply::json({{"success", true}, {"data", {{"id", 8}}}}));
    runTask(SyncService::syncSchoolYearsOnly());
    int activations = 0;
    for (const Json& body : posts(QStringLiteral("school_years.php"))) {
        // The endpoint takes other actions too, such as the creation of the offline year, so those
        // bodies are passed over. The default value covers a body without an action.
        if (body.value("action", std::string()) != "activate") continue;
        ++activations;
        // 5 is the sync id of A. The quotes are part of the search, so a 5 inside a longer value,
        // as in "2025-2026", does not match.
        EXPECT_EQ(body.dump().find("\"5\""), std::string::npos) << body.dump();
    }
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(activerAnnee(b, {std::nullopt, 3}, store())) << "without a company nothing is done";
}

// dateAEnregistrer takes the stored text first and the form's text second. "Non définie" in the
// form means no date was picked, so the stored text is returned, even one that lireDate cannot
// read; a picked date replaces it.
TEST_F(EcoleSetupTest, AnUnreadableStoredDateIsSavedBackUnlessOneIsPicked) {
    EXPECT_EQ(dateAEnregistrer(QStringLiteral("05/03/2015"), kNonDefinie), QStringLiteral("05/03/2015"));
    EXPECT_EQ(dateAEnregistrer(std::nullopt, kNonDefinie), std::nullopt);
    EXPECT_EQ(dateAEnregistrer(QStringLiteral("05/03/2015"), QStringLiteral("2015-03-05")), QStringLiteral("2015-03-05"));
    EXPECT_EQ(lireDate(QStringLiteral("05/03/2015")), std::nullopt);
    EXPECT_EQ(lireDate(QStringLiteral("2015-03-05")), QDate(2015, 3, 5));
    EXPECT_EQ(texteDate(std::nullopt), QStringLiteral("Non définie"));

    const int64_t y = insert("school_years", with(state("5"), {{"libelle", "2024"}, {"date_debut", "sept. 2024"}, {"date_fin", "2025-07-01"}}));
    // The start "sept. 2024" is unreadable and comes back as undefined from the form, so it stays
    // as it was. The end was picked anew and moves from 2025-07-01 to 2025-06-30.
    ASSERT_TRUE(enregistrerAnnee(y, {.libelle = QStringLiteral("2024-2025"), .dateDebut = kNonDefinie, .dateFin = QStringLiteral("2025-06-30")}, session(), store()).empty());
    EXPECT_EQ(row("school_years", y)["date_debut"], "sept. 2024");
    EXPECT_EQ(row("school_years", y)["date_fin"], "2025-06-30");
    EXPECT_EQ(row("school_years", y)["is_active"], 0);
}

// ---- classes ----------------------------------------------------------------------------------

TEST_F(EcoleSetupTest, ClassCardsNameTheirYearSectionOptionAndPlaces) {
    // Class A has all but an option, B names a year that does not exist, and C has no year or
    // section and an unknown option.
    const int64_t year = insert("school_years", with(state("1"), {{"libelle", "2024-2025"}}));
    const int64_t section = addSection("Primaire");
    const int64_t option = insert("school_options", with(state(std::nullopt), {{"nom", "Latin"}, {"section_id", section}}));
    // Branch 3 is set on each class because the list is loaded for the session's branch; the
    // values in c are merged last.
    const auto cls = [&](Json c) { return insert("school_classes", with(with(state(std::nullopt), {{"succursale_id", 3}}), c)); };
    cls({{"nom", "A"}, {"school_year_id", year}, {"section_id", section}, {"capacite", 30}});
    cls({{"nom", "B"}, {"school_year_id", 999}, {"section_id", section}, {"option_id", option}});
    cls({{"nom", "C"}, {"option_id", 555}});
    const Classes c = chargerClasses(session(), store());
    ASSERT_EQ(c.classes.size(), 3u);
    // A year or section that is absent or unknown keeps its place as "-". An option or capacity
    // that is absent, or an option id without a row such as 555, is left out altogether.
    EXPECT_EQ(detailsClasse(c.classes[0], c.libelles), QStringLiteral("2024-2025 · Primaire · 30 places"));
    EXPECT_EQ(detailsClasse(c.classes[1], c.libelles), QStringLiteral("- · Primaire · Latin"));
    EXPECT_EQ(detailsClasse(c.classes[2], c.libelles), QStringLiteral("- · -"));
}

TEST_F(EcoleSetupTest, ClassDefaultsAndCapacity) {
    SchoolYear a, b;
    a.id = 1;
    b.id = 2;
    b.isActive = true;
    // The active year wins although it comes second. When none is active, as with a alone, a year
    // is still proposed; with no years there is no default.
    EXPECT_EQ(anneeParDefaut({a, b}), 2);
    EXPECT_EQ(anneeParDefaut({a}), 1);
    EXPECT_EQ(anneeParDefaut({}), std::nullopt);
    EXPECT_EQ(lireCapacite(QStringLiteral(" 25 ")), 25);
    EXPECT_EQ(lireCapacite(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(lireCapacite(QString()), std::nullopt);

    // The class starts with 40 places. "abc" reads as no value, and the save writes that over the
    // 40 instead of keeping it.
    const int64_t id = insert("school_classes", with(state("4"), {{"nom", "6e"}, {"succursale_id", 3}, {"capacite", 40}}));
    ASSERT_TRUE(enregistrerClasse(id, {.nom = QStringLiteral(" 6e B "), .schoolYearId = 1, .sectionId = 2, .capacite = lireCapacite(QStringLiteral("abc"))}, session(), store()).empty());
    EXPECT_EQ(row("school_classes", id)["nom"], "6e B");
    EXPECT_TRUE(row("school_classes", id)["capacite"].is_null()) << "letters drop the capacity, silently";
    EXPECT_EQ(row("school_classes", id)["succursale_id"], 3);
}

// ---- pupils -----------------------------------------------------------------------------------

TEST_F(EcoleSetupTest, PupilSearchIsPlainLowerCaseSubstring) {
    // Each pupil tests one side of the search: a first name, a matricule without a first name, and
    // an accented capital.
    Student marie;
    marie.nom = QStringLiteral("Kabila");
    marie.prenom = QStringLiteral("Marie");
    Student mat;
    mat.nom = QStringLiteral("Tshala");
    mat.matricule = QStringLiteral("MAR-001");
    Student eleve;
    eleve.nom = QStringLiteral("Élodie");
    const std::vector<Student> all{marie, mat, eleve};
    const auto names = [&](const QString& typed) {
        QStringList out;
        for (const Student& e : filtrerEleves(all, typed)) out << e.nom;
        return out;
    };
    // The typed text is trimmed and lowered to "mar", which is found in "marie" for the first
    // pupil and in "mar-001" for the second.
    EXPECT_EQ(names(QStringLiteral(" MAR ")), (QStringList{QStringLiteral("Kabila"), QStringLiteral("Tshala")}));
    EXPECT_EQ(names(QStringLiteral("elodie")), QStringList()) << "no accent folding";
    EXPECT_EQ(names(QStringLiteral("kabila marie")), QStringList{QStringLiteral("Kabila")});
    EXPECT_EQ(names(QStringLiteral("marie kabila")), QStringList()) << "no split into words";
    // "a m" is found where "kabila" meets "marie". It would also be found if "tshala" and
    // "mar-001" were joined by a space, so the absence of Tshala shows that the name and matricule
    // are kept apart.
    EXPECT_EQ(names(QStringLiteral("a m")), QStringList{QStringLiteral("Kabila")}) << "never across name and matricule";
    // Spaces alone are no search: the three pupils stay listed.
    EXPECT_EQ(names(QStringLiteral("  ")).size(), 3);
}

TEST_F(EcoleSetupTest, PupilCardTexts) {
    Student e;
    // A pupil without a name must not have its first letter read; "?" stands in for it. Otherwise
    // the letter is shown in upper case, whatever the stored case.
    EXPECT_EQ(avatarEleve(e), QStringLiteral("?"));
    e.nom = QStringLiteral("kabila");
    EXPECT_EQ(avatarEleve(e), QStringLiteral("K"));
    // The matricule and the class each have their own text when missing, so the line always has
    // two parts.
    EXPECT_EQ(detailsEleve(e), QStringLiteral("En attente de synchronisation · Non inscrit"));
    e.matricule = QStringLiteral("EL-44");
    e.classeActuelleNom = QStringLiteral("6e A");
    EXPECT_EQ(detailsEleve(e), QStringLiteral("EL-44 · 6e A"));
    // Absent parts of the name leave no trailing spaces, and the case stays as typed.
    EXPECT_EQ(e.fullName(), QStringLiteral("kabila"));
}

TEST_F(EcoleSetupTest, APupilIsStoredTrimmedWithItsClassAndEmptyTexts) {
    const int64_t classe = addClass("31");
    Student s;
    s.nom = QStringLiteral(" Kabila ");
    s.postnom = QStringLiteral("  ");
    s.sexe = QStringLiteral("F");
    s.dateNaissance = QStringLiteral("2015-03-05");
    s.classeActuelleId = classe;
    // The save gets the classes the pupil list was loaded with, as the form would pass them.
    ASSERT_TRUE(enregistrerEleve(std::nullopt, s, chargerEleves(session(), store()).classes, session(), store()).empty());
    const Json e = one("SELECT * FROM students");
    EXPECT_EQ(e["nom"], "Kabila");
    EXPECT_EQ(e["postnom"], "") << "an empty text, not an absent value";
    EXPECT_EQ(e["sexe"], "F");
    EXPECT_EQ(e["date_naissance"], "2015-03-05");
    EXPECT_EQ(e["classe_actuelle_id"], classe);
    // The form sets the class id alone; the save stores the class's name beside it.
    EXPECT_EQ(e["classe_actuelle_nom"], "6e A");
    EXPECT_EQ(e["status"], "actif");
    EXPECT_EQ(e["succursale_id"], 3);
    EXPECT_EQ(count("student_enrollments"), 0) << "the server enrols it";

    // The edit changes no class.
    s.classeActuelleId = std::nullopt;
    s.nom = QStringLiteral("Kabila R");
    // The edit carries no class and an empty class list. The stored class must survive; writing
    // the form's value as it is would clear it.
    ASSERT_TRUE(enregistrerEleve(e["id"].get<int64_t>(), s, {}, session(), store()).empty());
    EXPECT_EQ(one("SELECT classe_actuelle_id FROM students")["classe_actuelle_id"], classe);
}

// A queued payment refers to the pupil by its local id and still has to be sent. The block
// therefore holds for a pushed pupil as well as for a never-pushed one, whose row would otherwise
// be removed at once.
TEST_F(EcoleSetupTest, APupilWithAQueuedPaymentIsKept) {
    const int64_t pupil = addStudent("Kabila", std::nullopt);
    const int64_t pushed = addStudent("Tshala", "44");
    for (int64_t id : {pupil, pushed})
        insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", id}, {"montant", 5000}, {"succursale_id", 3}});
    EXPECT_EQ(supprimerEleve(pupil, store()), Deletion::Blocked);
    EXPECT_EQ(supprimerEleve(pushed, store()), Deletion::Blocked);
    // A blocked deletion must leave the marks alone: "create" stays on the new pupil and nothing
    // is pending on the pushed one.
    EXPECT_EQ(row("students", pupil)["pending_action"], "create");
    EXPECT_TRUE(row("students", pushed)["pending_action"].is_null());
    EXPECT_EQ(kEleveAvecPaiements,
              QStringLiteral("Suppression impossible : des paiements de cet élève attendent la synchronisation"));
}

TEST_F(EcoleSetupTest, ANeverPushedPupilTakesWhatDependsOnItInOneTransaction) {
    const int64_t classe = addClass("31");
    const int64_t year = addYear("2");
    const int64_t fee = addFee("Minerval", "9", year);
    const int64_t pupil = addStudent("Kabila", std::nullopt);
    const int64_t other = addStudent("Tshala", std::nullopt);
    const int64_t parent = addParent("Mbuyi", "12");
    // Each pupil gets one enrolment, one parent link and one fee due, so the three tables hold 2 x
    // 3 = 6 rows.
    for (int64_t id : {pupil, other}) {
        addEnrollment(id, classe);
        addLink(id, parent);
        insert("student_fee_dues", with(state(std::nullopt), {{"student_id", id}, {"school_fee_id", fee}, {"montant_du", 100}}));
    }
    // A failure half-way leaves everything as it was.
    db().exec("CREATE TEMP TRIGGER fail_students BEFORE DELETE ON main.students BEGIN SELECT RAISE(ABORT, 'forced'); END");
    // The trigger makes the delete on students fail. Had the dependent rows been deleted outside
    // the same transaction, the count below would fall under 6.
    EXPECT_THROW(supprimerEleve(pupil, store()), std::exception);
    EXPECT_EQ(count("student_enrollments") + count("student_parents") + count("student_fee_dues"), 6);
    // The trigger must go first, or the real deletion that follows would be aborted too.
    db().exec("DROP TRIGGER fail_students");

    EXPECT_EQ(supprimerEleve(pupil, store()), Deletion::Removed);
    EXPECT_TRUE(row("students", pupil).is_null());
    for (const char* table : {"student_enrollments", "student_parents", "student_fee_dues"})
        EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE student_id = ?", {pupil})["n"], 0) << table;
    // Of the 6 rows, 3 went with the deleted pupil and 3 remain.
    EXPECT_EQ(count("student_enrollments") + count("student_parents") + count("student_fee_dues"), 3) << "the other pupil keeps its own";
}

// ---- enrolments -------------------------------------------------------------------------------

TEST_F(EcoleSetupTest, EnrolmentsResolveTheirIdsOrNameThem) {
    const int64_t year = addYear("2");
    const int64_t classe = insert("school_classes", with(state("31"), {{"nom", "6e A"}, {"succursale_id", 3}, {"school_year_id", year}}));
    const int64_t pupil = addStudent("Kabila", "44", {{"prenom", "Marie"}, {"matricule", "EL-44"}});
    // The date passed here replaces the helper's default, so this enrolment is older than the next
    // one.
    addEnrollment(pupil, classe, {{"numero_inscription", "INS-7"}, {"school_year_id", year}, {"date_inscription", "2025-03-01"}});
    // Neither pupil 12 nor class 4 has a row. The enrolment must still be listed, with its ids in
    // place of the names.
    addEnrollment(12, 4, {{"date_inscription", "2025-03-07"}});
    const Inscriptions ins = chargerInscriptions(session(), store());
    ASSERT_EQ(ins.rows.size(), 2u);
    // The enrolment with the later date comes first. Without a number it shows the waiting text,
    // and the year it lacks is left out.
    EXPECT_EQ(ins.rows[0].eleve, QStringLiteral("Élève #12"));
    EXPECT_EQ(ins.rows[0].details, QStringLiteral("En attente de synchro · Classe #4 · 2025-03-07"));
    EXPECT_EQ(ins.rows[1].eleve, QStringLiteral("Kabila Marie"));
    EXPECT_EQ(ins.rows[1].details, QStringLiteral("INS-7 · 6e A · 2024-2025 · 2025-03-01"));
    // The search reads the pupil, the matricule, the class and the number; never the year or date.
    for (const char* typed : {"kabila ma", "el-44", "6E A", "ins-7"}) EXPECT_TRUE(correspond(ins.rows[1].cle, requete(QString::fromLatin1(typed)))) << typed;
    for (const char* typed : {"2024", "2025-03", "attente"}) EXPECT_FALSE(correspond(ins.rows[1].cle, requete(QString::fromLatin1(typed)))) << typed;
    EXPECT_FALSE(correspond(ins.rows[0].cle, requete(QStringLiteral("12"))));
}

TEST_F(EcoleSetupTest, EnrolmentMenusFollowTheStatus) {
    // Collects the labels in menu order, so the comparisons below check the order as well as the
    // choice.
    const auto ids = [](const char* statut) {
        QStringList out;
        for (const auto& [value, label] : actionsInscription(QString::fromLatin1(statut))) out << label;
        return out;
    };
    EXPECT_EQ(ids("en_attente"), (QStringList{QStringLiteral("Valider"), QStringLiteral("Annuler"), QStringLiteral("Supprimer")}));
    EXPECT_EQ(ids("validee"), (QStringList{QStringLiteral("Annuler"), QStringLiteral("Supprimer")}));
    EXPECT_EQ(ids("annulee"), (QStringList{QStringLiteral("Valider"), QStringLiteral("Supprimer")}));
    // A transferred enrolment belongs to the old class and offers no action, not even deletion.
    EXPECT_EQ(ids("transferee"), QStringList());
    EXPECT_EQ(libelleStatut(QStringLiteral("transferee")), QStringLiteral("Transférée (ancienne classe)"));
    // A status without a label of its own is shown as stored instead of as an empty text.
    EXPECT_EQ(libelleStatut(QStringLiteral("autre")), QStringLiteral("autre"));
}

TEST_F(EcoleSetupTest, AnEnrolmentTakesItsClasssYearAndNoBlankDocuments) {
    // The class belongs to 2023-2024 while 2024-2025 is the active year, so taking the active year
    // by default would fail the check below.
    const int64_t old = insert("school_years", with(state("1"), {{"libelle", "2023-2024"}}));
    insert("school_years", with(state("2"), {{"libelle", "2024-2025"}, {"is_active", 1}}));
    const int64_t classe = insert("school_classes", with(state("31"), {{"nom", "6e A"}, {"succursale_id", 3}, {"school_year_id", old}}));
    const int64_t pupil = addStudent("Kabila", "44");
    ASSERT_TRUE(enregistrerInscription({.studentId = pupil, .schoolClassId = classe, .dateInscription = QStringLiteral("2025-03-05"),
                                        .documentsFournis = QStringLiteral("   ")},
                                       {*store().getSchoolClass(classe)}, 1, 3, store())
                    .empty());
    const Json e = one("SELECT * FROM student_enrollments");
    EXPECT_EQ(e["school_year_id"], old);
    // Three spaces count as no documents and are stored as null.
    EXPECT_TRUE(e["documents_fournis"].is_null());
    EXPECT_EQ(e["date_inscription"], "2025-03-05");
    EXPECT_EQ(e["statut"], "en_attente");
    EXPECT_EQ(e["pending_action"], "create");
    EXPECT_TRUE(e["numero_inscription"].is_null());
}

// ---- parents ----------------------------------------------------------------------------------

TEST_F(EcoleSetupTest, ParentCountsAndLinks) {
    // French uses the singular for 0 as well as for 1; the plural begins at 2.
    EXPECT_EQ(texteEnfants(0), QStringLiteral("0 enfant lié"));
    EXPECT_EQ(texteEnfants(1), QStringLiteral("1 enfant lié"));
    EXPECT_EQ(texteEnfants(2), QStringLiteral("2 enfants liés"));
    EXPECT_EQ(texteEnfants(3), QStringLiteral("3 enfants liés"));

    const int64_t parent = addParent("Mbuyi", "12");
    const int64_t a = addStudent("Amani", "40");
    const int64_t b = addStudent("Bora", "41");
    const int64_t gone = addLink(777, parent, "90"); // a pupil of another branch still counts
    ASSERT_TRUE(lierEnfant(parent, a, QStringLiteral("pere"), session(), store()));
    Parents p = chargerParents(session(), store());
    ASSERT_EQ(p.rows.size(), 1u);
    // Pupil 777 and pupil a make two, although 777 is not among the pupils loaded for this branch.
    EXPECT_EQ(detailsParent(p.rows[0]), QStringLiteral("2 enfants liés"));
    const auto liens = liensDuParent(parent, session(), store());
    ASSERT_EQ(liens.size(), 2u);
    EXPECT_EQ(nomEleve(777, p.eleves), QStringLiteral("Élève #777"));
    // Pupil a is already linked, which leaves b alone to choose from.
    const auto liables = elevesLiables(p.eleves, liens);
    ASSERT_EQ(liables.size(), 1u);
    EXPECT_EQ(liables[0].id, b) << "a linked pupil leaves the choice";

    // A never-pushed link goes at once; a pushed one is marked and hidden.
    const int64_t fresh = liens[1].id.value();
    EXPECT_EQ(delierEnfant(fresh, store()), Deletion::Removed);
    EXPECT_TRUE(row("student_parents", fresh).is_null());
    EXPECT_EQ(delierEnfant(gone, store()), Deletion::MarkedForServer);
    // One link was removed and the other is marked, so the parent shows none although a row is
    // still in the table.
    EXPECT_TRUE(liensDuParent(parent, session(), store()).empty());
    // Without a company no link is made, and the caller learns it from the false.
    EXPECT_FALSE(lierEnfant(parent, b, QStringLiteral("mere"), {std::nullopt, 3}, store()));
    EXPECT_EQ(libelleRelation(QStringLiteral("mere")), QStringLiteral("Mère"));
    EXPECT_EQ(libelleRelation(QStringLiteral("oncle")), QStringLiteral("oncle"));
}

// A parent the server never had takes its links along, as they would point at no one. For a pushed
// parent the links stay, because its own deletion still has to be sent.
TEST_F(EcoleSetupTest, ANeverPushedParentTakesItsLinks) {
    const int64_t local = addParent("Local", std::nullopt);
    const int64_t pushed = addParent("Serveur", "12");
    const int64_t pupil = addStudent("Amani", "40");
    addLink(pupil, local);
    const int64_t kept = addLink(pupil, pushed, "90");
    EXPECT_EQ(supprimerParent(local, store()), Deletion::Removed);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM student_parents WHERE parent_id = ?", {local})["n"], 0);
    EXPECT_EQ(supprimerParent(pushed, store()), Deletion::MarkedForServer);
    EXPECT_FALSE(row("student_parents", kept).is_null()) << "the server unlinks a parent it deletes";
}

// ---- teachers and subjects ----------------------------------------------------------------------

TEST_F(EcoleSetupTest, TeachersAndSubjectsStoreNoneForBlanks) {
    // Blank texts of a teacher become null, unlike those of a pupil, which are stored as empty
    // texts. An empty status becomes "actif", and the new row takes the session's branch.
    ASSERT_TRUE(enregistrerEnseignant(std::nullopt, {.nom = QStringLiteral("Ilunga"), .prenom = QStringLiteral(" "), .dateEmbauche = kNonDefinie, .status = {}},
                                      session(), store())
                    .empty());
    const Json t = one("SELECT * FROM teachers");
    for (const char* column : {"prenom", "telephone", "email", "qualification", "date_embauche", "matricule"})
        EXPECT_TRUE(t[column].is_null()) << column;
    EXPECT_EQ(t["status"], "actif");
    EXPECT_EQ(t["succursale_id"], 3);
    Teacher teacher = *store().getTeacher(t["id"].get<int64_t>());
    // With neither matricule nor qualification the line is empty; a teacher has no waiting text
    // such as a pupil shows.
    EXPECT_EQ(detailsEnseignant(teacher), QString());
    teacher.matricule = QStringLiteral("ENS-1");
    teacher.qualification = QStringLiteral("Licencié");
    EXPECT_EQ(detailsEnseignant(teacher), QStringLiteral("ENS-1 · Licencié"));
    // A status given by the form is kept; "actif" stands in for an empty one and does not override
    // "inactif".
    ASSERT_TRUE(enregistrerEnseignant(teacher.id, {.nom = QStringLiteral("Ilunga"), .dateEmbauche = kNonDefinie, .status = QStringLiteral("inactif")},
                                      session(), store())
                    .empty());
    EXPECT_EQ(one("SELECT status FROM teachers")["status"], "inactif");

    // The blank code is stored as null and " math " is trimmed to "math", its case unchanged.
    ASSERT_TRUE(enregistrerMatiere(std::nullopt, {.nom = QStringLiteral("Maths"), .code = QStringLiteral("  ")}, session(), store()).empty());
    ASSERT_TRUE(enregistrerMatiere(std::nullopt, {.nom = QStringLiteral("Maths"), .code = QStringLiteral(" math ")}, session(), store()).empty());
    const auto subjects = rows("SELECT code FROM subjects ORDER BY id");
    ASSERT_EQ(subjects.size(), 2u) << "duplicates are allowed";
    EXPECT_TRUE(subjects[0]["code"].is_null());
    EXPECT_EQ(subjects[1]["code"], "math");
}

} // namespace
} // namespace kesoru::test
