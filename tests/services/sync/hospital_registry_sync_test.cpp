/*
 * Checks how the hospital's patients, staff, services, rooms and beds are pushed and fetched. The
 * tests write local rows, script the server's answers, run one push or fetch, then compare the
 * request bodies, the logs and the rows left behind. Links between rows are the common thread:
 * locally they are local ids, on the wire they are server numbers, so a patient depends on their
 * client and a bed on its room. Where a test needs a second synchronisation it calls
 * sync::resetRunState() first, so that what was tried before can be tried again.
 */
#include "create_body.h"
#include "hospital_fixture.h"

#include "services/database/hospital_store.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/hospital_registry_sync.h"

#include <functional>

namespace kesoru::test {
namespace {

using sync::Family;
using sync::HospitalRegistrySync;
const QString kPatients = QStringLiteral("hopital_patients.php");
const QString kPersonnel = QStringLiteral("hopital_personnel.php");
const QString kServices = QStringLiteral("hopital_services.php");
const QString kChambres = QStringLiteral("hopital_chambres.php");
const QString kLits = QStringLiteral("hopital_lits.php");

using HospitalRegistryTest = HospitalSyncTest;

// The families of care and billing are listed too, because the rule on the current branch is
// tested on all twelve.
const Family kAllHospital[] = {Family::patients,         Family::hopitalPersonnel, Family::hopitalServices,
                               Family::hopitalChambres,  Family::hopitalLits,      Family::fichesConsultation,
                               Family::consultations,    Family::hospitalisations, Family::analysesLabo,
                               Family::examensImagerie,  Family::facturesPatient,  Family::facturePaiements};

TEST_F(HospitalRegistryTest, WithoutACurrentBranchNothingIsPushedOrFetched) {
    // Takes away the branch that SetUp() chose. The rows added below still carry branch 3 from
    // insert(), so having a branch in the row is not enough to send it.
    Preferences::instance().remove(session_keys::currentSuccursaleId);
    const int64_t patient = addPatient("Kabila", std::nullopt);
    const int64_t room = addRoom("101", std::nullopt);
    addBed(room, std::nullopt);
    addService(std::nullopt);
    addStaff("Mukendi", std::nullopt);

    for (Family family : kAllHospital) {
        runTask(sync::pushFamily(family));
        runTask(sync::fetchFamily(family, {kSyncToken, 1, std::nullopt}));
        // A branch of 0 has to count as no branch, like the absent one above.
        runTask(sync::fetchFamily(family, {kSyncToken, 1, 0}));
    }

    // Only the ping may reach the server; a push or fetch of one of the families would show up
    // here with its own endpoint.
    for (const RecordedRequest& r : server->requests())
        EXPECT_EQ(r.endpoint, QStringLiteral("ping.php")) << r.method.toStdString();
    // The rows were held back, not dropped: the creation is still pending and can go once a branch
    // is chosen.
    EXPECT_EQ(row("patients", patient)["pending_action"], "create");
    EXPECT_EQ(count("hopital_lits", "is_synced = 0"), 1);
}

TEST_F(HospitalRegistryTest, APatientsBodyCarriesItsClientsServerNumberInOrder) {
    const int64_t client = addClient("Ruth", "512");
    // The row holds the client's local id, while the client's sync_id is the text "512". The push
    // has to follow the link and send the number 512.
    const int64_t patient = addPatient("Kabila", std::nullopt, {{"client_id", client}, {"prenom", "Jean"},
                                                                  {"telephone", "0810000001"}});
    accept(kPatients, {{"id", 41}, {"numero_dossier", "DOS-41"}});

    runTask(HospitalRegistrySync::_syncPatientsToServer());

    const auto sent = posts(kPatients);
    ASSERT_EQ(sent.size(), 1u);
    const Json body = withoutKey(sent[0]);
    // The list is compared in order, so moving a key fails as much as losing one. Fields the row
    // does not fill are still present: `postnom` goes as an empty string.
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"action", "succursale_id", "client_id", "nom", "postnom", "prenom",
                                                      "sexe", "date_naissance", "lieu_naissance", "adresse", "telephone",
                                                      "contact_urgence_nom", "contact_urgence_telephone",
                                                      "contact_urgence_relation", "groupe_sanguin", "allergies",
                                                      "antecedents"}));
    EXPECT_EQ(body["action"], "create");
    EXPECT_EQ(body["client_id"], 512);
    EXPECT_EQ(body["succursale_id"], 3);
    EXPECT_EQ(body["postnom"], "");
    // The reply completes the local row: the file number is stored beside the server's id, which
    // is kept as the text "41".
    EXPECT_EQ(row("patients", patient)["numero_dossier"], "DOS-41");
    EXPECT_EQ(row("patients", patient)["sync_id"], "41");
}

// A patient sent without the number of a client who exists locally would lose the link on the
// server, so they stay pending with no request made. Two runs show the wait and then the sending.
TEST_F(HospitalRegistryTest, APatientWaitsForAClientTheServerDoesNotKnowYetAndGoesWithItNextRun) {
    const int64_t client = addClient("Ruth");
    const int64_t patient = addPatient("Kabila", std::nullopt, {{"client_id", client}});
    // The clients' push goes first and fails: the patient waits without a request.
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json({{"success", false}}));
    accept(kPatients);

    runTask(HospitalRegistrySync::_syncPatientsToServer());
    EXPECT_TRUE(posts(kPatients).empty());
    EXPECT_EQ(row("patients", patient)["is_synced"], 0);

    // Stands for the client having been accepted in the meantime, without scripting another answer
    // for clients.php.
    exec("UPDATE clients SET sync_id = '77', is_synced = 1 WHERE id = ?", {client});
    // Begins a new run; the failed attempt on the client belongs to the one before.
    sync::resetRunState();
    runTask(HospitalRegistrySync::_syncPatientsToServer());
    ASSERT_EQ(posts(kPatients).size(), 1u);
    EXPECT_EQ(posts(kPatients)[0]["client_id"], 77);
    EXPECT_EQ(row("patients", patient)["is_synced"], 1);
}

TEST_F(HospitalRegistryTest, APatientsClientLinkWhenTheClientIsMissingOrItsIdIsNoNumber) {
    // A sync id that is present but cannot become a number, unlike "512" in the earlier test.
    const int64_t odd = addClient("Ruth", "C-9");
    // No client has the local id 999, so waiting would never end: this patient is sent at once.
    addPatient("Absent", std::nullopt, {{"client_id", 999}});
    addPatient("Bizarre", std::nullopt, {{"client_id", odd}});
    accept(kPatients);

    runTask(HospitalRegistrySync::_syncPatientsToServer());

    // A client we do not have sends none; one whose id is no number cannot be named to the
    // server: its patient waits, as for a client not on the server yet.
    const auto sent = posts(kPatients);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["nom"], "Absent");
    // The key is left out altogether, not sent as null or as the local 999.
    EXPECT_FALSE(sent[0].contains("client_id"));
    EXPECT_EQ(one("SELECT is_synced FROM patients WHERE nom = 'Bizarre'")["is_synced"], 0);
}

// Pushing the beds sends the pending rooms first. The room is refused in the first run and
// receives number 31 in the second, and the bed follows it within that same run.
TEST_F(HospitalRegistryTest, ABedWaitsForItsRoomAndGoesOnceTheRoomIsAccepted) {
    const int64_t room = addRoom("101", std::nullopt);
    const int64_t bed = addBed(room, std::nullopt);
    // The answers are used in order: the first POST is refused, the second accepted with id 31.
    server->replySequence(QStringLiteral("POST"), kChambres,
                          {FakeReply::json({{"success", false}}), FakeReply::json(ok({{"data", {{"id", 31}}}}))});
    accept(kLits, {{"id", 51}});

    runTask(HospitalRegistrySync::_syncHopitalLitsToServer());
    EXPECT_TRUE(posts(kLits).empty());
    // The room's refusal leaves no line in the log, even when it is what holds a bed back.
    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur sync chambre")));

    // Without a new run the room would count as already tried and the bed would go on waiting.
    sync::resetRunState();
    runTask(HospitalRegistrySync::_syncHopitalLitsToServer());
    const auto sent = posts(kLits);
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared: `chambre_id` is the server's 31 and not the local id, and the
    // bed's status is not sent.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","succursale_id":3,"chambre_id":31,"numero":"L1"})"));
    EXPECT_EQ(row("hopital_lits", bed)["sync_id"], "51");
}

TEST_F(HospitalRegistryTest, OnlyThePatientsLogARefusal) {
    // Room 101 is already known to the server, so the bed placed in it can be sent although room
    // 102 is refused below.
    const int64_t room = addRoom("101", "31");
    addPatient("Kabila", std::nullopt);
    addStaff("Mukendi", std::nullopt);
    addService(std::nullopt);
    addRoom("102", std::nullopt);
    addBed(room, std::nullopt);
    for (const QString& endpoint : {kPatients, kPersonnel, kServices, kChambres, kLits})
        server->reply(QStringLiteral("POST"), endpoint,
                      FakeReply::json({{"success", false}, {"message", "Refusé"}}));

    {
        const sync::RunScope run; // one synchronisation: the beds' push does not send the rooms again
        for (Family family : {Family::patients, Family::hopitalPersonnel, Family::hopitalServices,
                              Family::hopitalChambres, Family::hopitalLits})
            runTask(sync::pushFamily(family));
    }

    // One attempt for each endpoint: a refusal is not retried within the run, and the beds' push
    // does not add a second request for room 102.
    for (const QString& endpoint : {kPatients, kPersonnel, kServices, kChambres, kLits})
        EXPECT_EQ(posts(endpoint).size(), 1u) << endpoint.toStdString();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync patient Kabila: Refusé")));
    // Each refusal carries the same message, so a log line from another family would contain
    // "Refusé" too and differ from the patient's line.
    for (const QString& line : logs.lines())
        if (line.contains(QStringLiteral("Refusé"))) EXPECT_EQ(line, QStringLiteral("  ❌ Erreur sync patient Kabila: Refusé"));
    // One waiting row in each of the four tables makes 4; a refused row marked as synced would
    // bring the sum down to 3.
    EXPECT_EQ(count("patients", "is_synced = 0") + count("hopital_personnel", "is_synced = 0") +
                  count("hopital_services", "is_synced = 0") + count("hopital_lits", "is_synced = 0"),
              4);
}

TEST_F(HospitalRegistryTest, ARefusedDeletionStaysHiddenAndIsOfferedAgainEveryRun) {
    const int64_t patient = addPatient("Kabila", "41");
    // The row keeps its sync_id "41", which the deletion needs to name the patient to the server.
    exec("UPDATE patients SET is_synced = 0, pending_action = 'delete' WHERE id = ?", {patient});
    server->reply(QStringLiteral("POST"), kPatients, FakeReply::json({{"success", false}, {"message", "Factures"}}));

    for (int run = 0; run < 2; ++run) {
        // Each turn of the loop is a separate run, so two turns give two requests.
        sync::resetRunState();
        runTask(HospitalRegistrySync::_syncPatientsToServer());
    }

    const auto sent = posts(kPatients);
    ASSERT_EQ(sent.size(), 2u);
    // The second request is a full deletion again: the action and the stored id as text, with none
    // of the patient's other fields.
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"delete","patient_id":"41"})"));
    EXPECT_EQ(row("patients", patient)["pending_action"], "delete");
    EXPECT_TRUE(HospitalStore(service).getAllPatients(3, 1).empty()) << "still hidden from the lists";
    // A refused deletion is not logged, whereas the refused creation of a patient is.
    EXPECT_FALSE(logs.contains(QStringLiteral("Factures")));
}

// The server may accept an update without repeating the number it gave earlier. The stored
// `matricule` and `numero_dossier` must then survive, not be replaced by an empty value.
TEST_F(HospitalRegistryTest, AnAcceptedUpdateWithoutANumberKeepsTheStoredOne) {
    const int64_t staff = insert("hopital_personnel", with(state("61", "update"), {{"nom", "Mukendi"},
                                                                                   {"matricule", "MAT-61"}}));
    // state() made the row synced because it has an id, so the pending update is set here.
    exec("UPDATE hopital_personnel SET is_synced = 0, pending_action = 'update' WHERE id = ?", {staff});
    const int64_t patient = addPatient("Kabila", "41", {{"numero_dossier", "DOS-41"}});
    exec("UPDATE patients SET is_synced = 0, pending_action = 'update' WHERE id = ?", {patient});
    // Two ways to leave the number out: the staff reply has no `data` at all, the patient's has
    // `data` with an id alone.
    server->reply(QStringLiteral("POST"), kPersonnel, FakeReply::json(ok()));
    server->reply(QStringLiteral("POST"), kPatients, FakeReply::json(ok({{"data", {{"id", 41}}}})));

    runTask(HospitalRegistrySync::_syncHopitalPersonnelToServer());
    runTask(HospitalRegistrySync::_syncPatientsToServer());

    // An update names the row by its stored id, as text, and sends unfilled fields as empty
    // strings. "medecin" and "actif" appear although the test did not set them, and `matricule` is
    // not sent.
    EXPECT_EQ(posts(kPersonnel).at(0), Json::parse(R"({"action":"update","personnel_id":"61","nom":"Mukendi",
        "prenom":"","fonction":"medecin","telephone":"","email":"","status":"actif"})"));
    EXPECT_EQ(row("hopital_personnel", staff)["matricule"], "MAT-61");
    EXPECT_EQ(row("hopital_personnel", staff)["is_synced"], 1);
    EXPECT_EQ(row("patients", patient)["numero_dossier"], "DOS-41");
}

// Three beds, three cases: 51 exists locally with another status, 52 is in room 99, which has no
// local row, and 53 is new, gives its room as the text "31" and names neither branch nor company.
TEST_F(HospitalRegistryTest, FetchedBedsOfUnknownRoomsAreSkippedAndTheServersStatusReplacesOurs) {
    const int64_t room = addRoom("101", "31");
    const int64_t bed = insert("hopital_lits", with(state("51"), {{"chambre_id", room}, {"numero", "L1"},
                                                                   {"statut", "occupe"}}));
    list(kLits, Json::parse(R"([
        {"id": 51, "chambre_id": 31, "numero": "L1", "statut": "libre", "succursale_id": 3, "company_id": 1},
        {"id": 52, "chambre_id": 99, "numero": "L2", "statut": "libre", "succursale_id": 3, "company_id": 1},
        {"id": 53, "chambre_id": "31", "numero": "L3", "statut": "reserve"}
    ])"));

    runTask(HospitalRegistrySync::_fetchHopitalLitsFromServer(branchArgs()));

    // The branch given to the fetch also goes to the server, as a query parameter.
    EXPECT_EQ(server->last(kLits)->queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    EXPECT_EQ(row("hopital_lits", bed)["statut"], "libre");
    EXPECT_EQ(count("hopital_lits", "sync_id = '52'"), 0);
    const Json third = one("SELECT * FROM hopital_lits WHERE sync_id = '53'");
    // "31" was matched with the room's sync_id and turned into its local id, so text and number
    // both work as a room reference.
    EXPECT_EQ(third["chambre_id"], room);
    EXPECT_EQ(third["succursale_id"], 3) << "the branch of the call when the item names none";
    EXPECT_EQ(third["company_id"], 1);
}

// The merge is all or nothing. The phone number of patient 43 comes as a JSON number where text is
// expected, and the failure also undoes patients 41 and 42, listed before it.
TEST_F(HospitalRegistryTest, ANumericTextFieldRollsThePatientsMergeBack) {
    const int64_t client = addClient("Ruth", "512");
    const int64_t linked = addPatient("Kabila", "41", {{"client_id", client}});
    list(kPatients, Json::parse(R"([
        {"id": 41, "nom": "Kabila Jean", "succursale_id": 3, "company_id": 1},
        {"id": 42, "nom": "Mbala", "client_id": 512, "succursale_id": 3, "company_id": 1},
        {"id": 43, "nom": "Tshala", "telephone": 810000001, "succursale_id": 3, "company_id": 1}
    ])"));

    runTask(HospitalRegistrySync::_fetchPatientsFromServer(branchArgs()));

    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération patients: ")));
    // Still the one patient added above: 42 was not kept, and the next check shows that the new
    // name of 41 was undone as well.
    EXPECT_EQ(count("patients"), 1);
    EXPECT_EQ(row("patients", linked)["nom"], "Kabila");

    // The same list without the third patient goes through, so the phone number alone had stopped
    // the first attempt.
    list(kPatients, Json::parse(R"([
        {"id": 41, "nom": "Kabila Jean", "succursale_id": 3, "company_id": 1},
        {"id": 42, "nom": "Mbala", "client_id": 512, "succursale_id": 3, "company_id": 1}
    ])"));
    runTask(HospitalRegistrySync::_fetchPatientsFromServer(branchArgs()));
    EXPECT_EQ(row("patients", linked)["nom"], "Kabila Jean");
    EXPECT_EQ(row("patients", linked)["client_id"], client) << "a copy without client keeps the link";
    // The way back of the link: the server's 512 is stored as the local id of the client who has
    // that sync_id.
    EXPECT_EQ(one("SELECT client_id FROM patients WHERE sync_id = '42'")["client_id"], client);
}

} // namespace
} // namespace kesoru::test
