/*
 * Runs the teacher and subject pushes and the teacher fetch against a scripted server, then checks
 * both the posted JSON and the local rows. Each test inserts its rows and scripts its replies
 * before runTask drives the sync, since the replies decide what is written back to the tables.
 */
#include "create_body.h"
#include "school_fixture.h"

#include "services/sync/sectors/school_staff_sync.h"

namespace kesoru::test {
namespace {

using sync::SchoolStaffSync;
const QString kTeachers = QStringLiteral("school_teachers.php");
const QString kSubjects = QStringLiteral("school_subjects.php");

using SchoolStaffTest = SchoolSyncTest;

TEST_F(SchoolStaffTest, ATeachersStatusGoesWithAnUpdateAndItsBranchWithACreate) {
    const int64_t t = insert("teachers", with(state(std::nullopt), {{"nom", "Mukendi"}, {"succursale_id", 3},
                                                                     {"status", "inactif"}}));
    // The replies are used in order: the create gets the number ENS-91, the update gets none. That
    // lets the later check tell a kept matricule from one overwritten with nothing.
    server->replySequence(QStringLiteral("POST"), kTeachers,
                          {FakeReply::json(ok({{"data", {{"id", 91}, {"matricule", "ENS-91"}}}})),
                           FakeReply::json(ok({{"data", {{"id", 91}}}}))});

    runTask(SchoolStaffSync::_syncTeachersToServer());
    exec("UPDATE teachers SET is_synced = 0, pending_action = 'update', email = 'm@e.cd' WHERE id = ?", {t});
    runTask(SchoolStaffSync::_syncTeachersToServer());

    const auto sent = posts(kTeachers);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","nom":"Mukendi","prenom":"","telephone":"",
        "email":"","qualification":"","date_embauche":"","succursale_id":3})"));
    // Compared whole, so a succursale_id in an update would fail here, just as a status would in
    // the create above. The id goes out as the text "91" although the reply gave a number.
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"update","teacher_id":"91","status":"inactif","nom":"Mukendi",
        "prenom":"","telephone":"","email":"m@e.cd","qualification":"","date_embauche":""})"));
    EXPECT_EQ(row("teachers", t)["matricule"], "ENS-91") << "a reply without a number keeps the stored one";
    EXPECT_EQ(row("teachers", t)["is_synced"], 1);
}

TEST_F(SchoolStaffTest, SubjectsAndTheirRefusals) {
    insert("subjects", with(state(std::nullopt), {{"nom", "Français"}}));
    const int64_t refused = insert("subjects", with(state("93"), {{"nom", "Chimie"}, {"code", "CH"}}));
    exec("UPDATE subjects SET is_synced = 0, pending_action = 'delete' WHERE id = ?", {refused});
    server->on(QStringLiteral("POST"), kSubjects, [](const RecordedRequest& r) {
        // The deletion is refused without a message and the creation with one; the log check needs
        // the second text.
        if (r.json->value("action", "") == "delete") return FakeReply::json({{"success", false}});
        return FakeReply::json({{"success", false}, {"message", "Code requis"}});
    });

    runTask(SchoolStaffSync::_syncSubjectsToServer());

    const auto sent = posts(kSubjects);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","nom":"Français","code":""})"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync matière Français: Code requis")));
    // A refused deletion is dropped, not retried: the action is cleared, while is_synced stays 0
    // so the row still counts as unsent.
    EXPECT_TRUE(row("subjects", refused)["pending_action"].is_null());
    EXPECT_EQ(row("subjects", refused)["is_synced"], 0);
}

TEST_F(SchoolStaffTest, FetchedTeachersKeepTheirBranchesUnderTheCallersCompany) {
    server->reply(QStringLiteral("GET"), kTeachers, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 91, "nom": "Mukendi", "succursale_id": 3, "matricule": "ENS-91", "company_id": 1},
        {"id": 92, "nom": "Kalala", "succursale_id": 4}
    ])")}})));

    // The arguments are token, company 1 and branch 3. Teacher 92 names branch 4 and no company,
    // so it must keep 4 and take company 1.
    runTask(SchoolStaffSync::_fetchTeachersFromServer({kSyncToken, 1, 3}));

    EXPECT_EQ(one("SELECT succursale_id FROM teachers WHERE sync_id = '92'")["succursale_id"], 4);
    EXPECT_EQ(one("SELECT company_id FROM teachers WHERE sync_id = '92'")["company_id"], 1);
    EXPECT_EQ(one("SELECT matricule FROM teachers WHERE sync_id = '91'")["matricule"], "ENS-91");
    EXPECT_FALSE(server->last(kTeachers)->queryValue(QStringLiteral("succursale_id")));
}

} // namespace
} // namespace kesoru::test
