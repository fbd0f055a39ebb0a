/*
 * Runs the staff pushes and fetches against the fake server, for employees and for their punches.
 * The fixture writes local rows straight through StaffStore, in the state a screen or an earlier
 * sync would leave them. Each test then prepares the replies, runs a StaffSync task, and checks
 * the request bodies, the stored rows and the log lines. The two kinds depend on each other: a
 * punch goes out under its employee's server id, and a fetched punch is tied back to the local
 * employee through that same id.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/database/staff_store.h"
#include "services/sync/families/staff_sync.h"

namespace kesoru::test {
namespace {

using sync::StaffSync;

class StaffSyncTest : public DocSyncTest {
protected:
    // `pending` sets both flags together: true gives is_synced 0 with a "create" action, false
    // gives is_synced 1 with no action. The matricule is built from the first name, so "Ruth"
    // becomes "EMP-Ruth".
    int64_t addEmploye(const QString& first, std::optional<QString> syncId, bool pending = true) {
        Employe e;
        e.syncId = std::move(syncId);
        e.matricule = QStringLiteral("EMP-") + first;
        e.companyId = 1;
        e.firstName = first;
        e.lastName = QStringLiteral("Mbala");
        e.sexe = QStringLiteral("F");
        e.poste = QStringLiteral("Caissière");
        e.typeContrat = QStringLiteral("CDI");
        // The time of day is there on purpose: the body is expected to carry only "2024-01-15".
        e.dateEmbauche = DateTime::local(2024, 1, 15, 17, 20);
        e.salaireBase = 350;
        e.deviseSalaire = QStringLiteral("USD");
        e.periodicite = QStringLiteral("mensuel");
        e.statut = QStringLiteral("actif");
        e.createdBy = 7;
        e.isSynced = pending ? 0 : 1;
        if (pending) e.pendingAction = QStringLiteral("create");
        e.createdAt = DateTime::local(2024, 1, 15);
        return StaffStore(service).insertEmploye(e);
    }
    // The punch is a pending create without a server id. `employe` is the local id of the
    // employee, or none.
    int64_t addPointage(std::optional<int64_t> employe) {
        Pointage p;
        p.employeId = employe;
        p.companyId = 1;
        p.succursaleId = 3;
        p.type = QStringLiteral("entree");
        p.methode = QStringLiteral("visage");
        p.datePointage = DateTime::local(2025, 3, 7, 8, 1, 2);
        p.pendingAction = QStringLiteral("create");
        p.createdAt = p.datePointage;
        return StaffStore(service).insertPointage(p);
    }
    // Reads the raw row, so the checks see nulls and text ids as the database holds them.
    Json employe(int64_t id) { return one("SELECT * FROM employes WHERE id = ?", {id}); }
    Json pointage(int64_t id) { return one("SELECT * FROM pointages WHERE id = ?", {id}); }
};

TEST_F(StaffSyncTest, EmployeeCreateAndAnAcceptedCreateWithoutId) {
    const int64_t id = addEmploye(QStringLiteral("Ruth"), std::nullopt);
    // The first answer accepts the create but gives no id; the second gives 21.
    server->replySequence(QStringLiteral("POST"), QStringLiteral("employes.php"),
                          {FakeReply::json(ok({{"data", Json::object()}})), FakeReply::json(ok({{"data", {{"id", 21}}}}))});

    runTask(StaffSync::_syncEmployesToServer());
    // Without an id there is nothing to link the row to, so the success alone must not settle it.
    EXPECT_EQ(employe(id)["pending_action"], "create");
    // The next push looks for it on the server first; not there, it goes again.
    server->reply(QStringLiteral("GET"), QStringLiteral("employes.php"), FakeReply::json(ok({{"data", Json::array()}})));
    runTask(StaffSync::_syncEmployesToServer());

    const auto sent = posts(QStringLiteral("employes.php"));
    ASSERT_EQ(sent.size(), 2u);
    // Fields never set go out as empty strings rather than null, and neither the matricule nor the
    // company is part of the body.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","first_name":"Ruth","last_name":"Mbala","sexe":"F","telephone":"","email":"","adresse":"","num_piece":"","poste":"Caissière","departement":"","type_contrat":"CDI","date_embauche":"2024-01-15","salaire_base":350.0,"devise_salaire":"USD","periodicite":"mensuel","statut":"actif","notes":""})"));
    EXPECT_EQ(sent[1]["action"], "create");
    // Server ids are kept as text, hence "21" and not 21.
    EXPECT_EQ(employe(id)["sync_id"], "21");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Employé synchronisé: Ruth Mbala")));
}

TEST_F(StaffSyncTest, PunchWaitsForItsEmployeesServerId) {
    const int64_t ruth = addEmploye(QStringLiteral("Ruth"), std::nullopt);
    const int64_t punch = addPointage(ruth);
    server->reply(QStringLiteral("POST"), QStringLiteral("pointages.php"), FakeReply::json(ok({{"data", {{"id", 500}}}})));

    runTask(StaffSync::_syncPointagesToServer());
    // Nothing at all may be sent while Ruth has no server id, since the server could not tell
    // whose punch it is.
    EXPECT_EQ(server->count(QStringLiteral("pointages.php")), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Pointage en attente")));

    // Stands for a successful push of the employee, without running one.
    exec("UPDATE employes SET sync_id = '21', is_synced = 1, pending_action = NULL WHERE id = ?", {ruth});
    runTask(StaffSync::_syncPointagesToServer());
    const auto sent = posts(QStringLiteral("pointages.php"));
    ASSERT_EQ(sent.size(), 1u);
    // employe_id is 21, the server's id for Ruth, not her local id. The time keeps its seconds and
    // milliseconds.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","type":"entree","methode":"visage","date_pointage":"2025-03-07T08:01:02.000","succursale_id":3,"employe_id":21})"));
    EXPECT_EQ(pointage(punch)["sync_id"], "500");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Pointage synchronisé (entree)")));
}

TEST_F(StaffSyncTest, FetchedPunchesLandOnTheLocalEmployee) {
    const int64_t ruth = addEmploye(QStringLiteral("Ruth"), QStringLiteral("77"), false);
    // This punch is already known as 500 and has no employee, so any change made by the fetch
    // would show.
    exec("INSERT INTO pointages (sync_id, user_id, company_id, succursale_id, type, methode, date_pointage, "
         "is_synced, created_at) VALUES ('500', 0, 1, 3, 'entree', 'visage', '2025-03-07T08:00:00.000', 1, '2025-03-07T08:00:00.000')");
    // Three situations in one list: 500 is already stored but comes with another type, 501 belongs
    // to Ruth through server id 77, and 502 names an employee unknown here.
    server->reply(QStringLiteral("GET"), QStringLiteral("pointages.php"), FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 500, "employe_id": 77, "type": "sortie"},
        {"id": 501, "employe_id": 77, "type": "sortie", "date_pointage": "2025-03-07T17:00:00"},
        {"id": 502, "employe_id": 4040}
    ])")}})));

    runTask(StaffSync::_fetchPointagesFromServer({kSyncToken, 1, std::nullopt}));

    EXPECT_EQ(one("SELECT type FROM pointages WHERE sync_id = '500'")["type"], "entree"); // never updated
    EXPECT_EQ(one("SELECT employe_id FROM pointages WHERE sync_id = '501'")["employe_id"], ruth);
    // An unknown employee does not cost the punch: it is stored with a null link.
    EXPECT_TRUE(one("SELECT employe_id FROM pointages WHERE sync_id = '502'")["employe_id"].is_null());
    // The two counted are 501 and 502; the known 500 adds nothing.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Pointages: +2 ajoutés")));
}

TEST_F(StaffSyncTest, FetchedEmployeesUpdateTheirRowIncludingDismissedOnes) {
    const int64_t dismissed = addEmploye(QStringLiteral("Ruth"), QStringLiteral("77"), false);
    exec("UPDATE employes SET statut = 'licencie' WHERE id = ?", {dismissed});
    // Paul has a server id and still a pending action, so his local values have not reached the
    // server yet.
    const int64_t pending = addEmploye(QStringLiteral("Paul"), QStringLiteral("78"));
    server->reply(QStringLiteral("GET"), QStringLiteral("employes.php"), FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 77, "first_name": "Ruth", "last_name": "M.", "statut": "licencie", "company_id": 1},
        {"id": 78, "first_name": "Autre", "company_id": 1},
        {"id": 79, "first_name": "Nouvelle", "company_id": 1}
    ])")}})));

    runTask(StaffSync::_fetchEmployesFromServer({kSyncToken, 1, std::nullopt}));

    // Ruth and Paul were there and only 79 is new, which makes 3.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM employes")["n"], 3);
    EXPECT_EQ(employe(dismissed)["last_name"], "M.");
    // The server's "Autre" must not overwrite a row with a pending change.
    EXPECT_EQ(employe(pending)["first_name"], "Paul");
    // Ruth is the one updated and 79 the one added; Paul is in neither count.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Employés: +1 ajoutés, 1 mis à jour")));

    // An empty list is reported by its own line instead of zero counts.
    server->reply(QStringLiteral("GET"), QStringLiteral("employes.php"), FakeReply::json(ok({{"data", Json::array()}})));
    runTask(StaffSync::_fetchEmployesFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("👤 Aucun employé trouvé")));
}

} // namespace
} // namespace kesoru::test
