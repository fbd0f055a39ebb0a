/*
 * Runs the push and fetch tasks of the hospital care sync against a fake HTTP server and a local
 * database, and checks what was sent, what was stored and what was logged. A test seeds rows,
 * scripts the server's replies for an endpoint, runs a task to its end, then reads back the
 * recorded posts and the local rows. Local row ids and server ids are kept apart throughout: rows
 * refer to each other by local id, requests and replies by server id, and a row that needs a
 * parent without a server id has to wait. The later tests deal with steps whose answer was refused
 * or lost, and with which side wins when a fetch meets a row still waiting to be sent.
 */
#include "create_body.h"
#include "hospital_fixture.h"

#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/sectors/hospital_care_sync.h"
#include "services/sync/sectors/hospital_registry_sync.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace kesoru::test {
namespace {

using sync::HospitalCareSync;
// These names serve both as routes to script on the fake server and as filters on the recorded
// requests, for POST and GET alike.
const QString kFiches = QStringLiteral("hopital_fiches.php");
const QString kConsultations = QStringLiteral("hopital_consultations.php");
const QString kHospitalisations = QStringLiteral("hopital_hospitalisations.php");
const QString kLaboratoire = QStringLiteral("hopital_laboratoire.php");
const QString kImagerie = QStringLiteral("hopital_imagerie.php");

// Gives each test one patient, doctor, service, room and bed that already have server ids, so that
// a row built on them has no parent to wait for unless the test adds one.
class HospitalCareTest : public HospitalSyncTest {
protected:
    // The registry of the branch, all known to the server.
    void SetUp() override {
        HospitalSyncTest::SetUp();
        // The last argument is the server's id, kept as text, while the returned value is the
        // local row id. A request about this patient therefore carries 41, whatever number the
        // local row has.
        patient = addPatient("Kabila", "41");
        doctor = addStaff("Mukendi", "61");
        // The trailing underscore matters: service_ is the local id of a hospital service, whereas
        // the plain service used further down is what the stores are built on.
        service_ = addService("21");
        room = addRoom("101", "31");
        // The bed is added after the room because it refers to the room by its local id.
        bed = addBed(room, "51");
    }
    // Stores a stay on the fixture's parents. Without a syncId it is a stay the server has not
    // numbered yet, and action is what remains to be sent. A discharge date is filled in just for
    // the status "sortie", so addStay("sortie") with the defaults is a patient admitted and
    // discharged before anything was sent: the pending action is still "create".
    int64_t addStay(const char* statut, std::optional<std::string> syncId = std::nullopt, const char* action = "create") {
        return insert("hospitalisations",
                      with(state(syncId, action), {{"patient_id", patient}, {"service_id", service_}, {"chambre_id", room},
                                                   {"lit_id", bed}, {"medecin_id", doctor}, {"date_entree", "2025-03-01"},
                                                   {"statut", statut},
                                                   {"date_sortie", std::string(statut) == "sortie" ? Json("2025-03-07")
                                                                                                   : Json()}}));
    }
    // Reduces the bodies to their actions in the order sent. A body without an action gives an
    // empty string, so the result has as many entries as there were posts.
    static std::vector<std::string> actions(const std::vector<Json>& bodies) {
        std::vector<std::string> out;
        for (const Json& b : bodies) out.push_back(b.value("action", ""));
        return out;
    }
    // Local row ids, for use in inserts and in row(); the bodies expected from the sync hold the
    // server ids given in SetUp instead.
    int64_t patient = 0, doctor = 0, service_ = 0, room = 0, bed = 0;
};

// Two tickets differ in their patient alone: one patient has server id 41, the other has none. The
// first ticket must go and the second must stay behind without holding up the first.
TEST_F(HospitalCareTest, ATicketWaitsForItsPatient) {
    const int64_t newcomer = addPatient("Mbala", std::nullopt);
    const int64_t waiting = addFiche(newcomer, std::nullopt);
    const int64_t going = addFiche(patient, std::nullopt);
    // Creating the newcomer on the server is refused, so no server id can turn up for that patient
    // during the run.
    server->reply(QStringLiteral("POST"), QStringLiteral("hopital_patients.php"), FakeReply::json({{"success", false}}));
    accept(kFiches, {{"id", 71}, {"numero_fiche", "F-71"}});

    runTask(HospitalCareSync::_syncFichesConsultationToServer());

    const auto sent = posts(kFiches);
    // An ASSERT, because the next check reads sent[0] and must not run on an empty list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","patient_id":41,"succursale_id":3,"montant":5000.0,
        "devise":"CDF","mode_paiement":"cash","date_achat":"2025-03-07"})"));
    // The number comes from the server's answer, which shows that the reply's data is written back
    // to the row that was sent.
    EXPECT_EQ(row("fiches_consultation", going)["numero_fiche"], "F-71");
    EXPECT_EQ(row("fiches_consultation", waiting)["is_synced"], 0);
    // Waiting for a parent is a normal state and must not be logged as a failed ticket.
    EXPECT_FALSE(logs.contains(QStringLiteral("Erreur sync fiche")));
}

// Separates two kinds of missing doctor. A doctor stored here without a server id may still get
// one, so the consultation waits; a doctor id that matches no local row will never get one, so the
// consultation goes with a null doctor.
TEST_F(HospitalCareTest, AConsultationWaitsForItsTicketAndForADoctorTheServerDoesNotKnow) {
    const int64_t paidTicket = addFiche(patient, "71");
    const int64_t newTicket = addFiche(patient, std::nullopt);
    const int64_t newDoctor = addStaff("Kalala", std::nullopt);
    const auto consultation = [&](int64_t fiche, std::optional<int64_t> medecin) {
        // Pouls is the one measurement filled in, so the expected body also shows how the columns
        // left out are sent.
        return insert("consultations", with(state(std::nullopt), {{"patient_id", patient}, {"fiche_id", fiche},
                                                                  {"medecin_id", medecin ? Json(*medecin) : Json()},
                                                                  {"pouls", "72"},
                                                                  {"date_consultation", "2025-03-07"}}));
    };
    const int64_t onNewTicket = consultation(newTicket, doctor);
    const int64_t withNewDoctor = consultation(paidTicket, newDoctor);
    // No staff row has the local id 999, as this test stores just two of them.
    const int64_t withoutDoctor = consultation(paidTicket, 999);
    // Neither the new ticket nor the new doctor can obtain a server id in this run, so the two
    // consultations that need them have nothing to refer to.
    server->reply(QStringLiteral("POST"), kFiches, FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), QStringLiteral("hopital_personnel.php"), FakeReply::json({{"success", false}}));
    accept(kConsultations, {{"id", 81}});

    runTask(HospitalCareSync::_syncConsultationsToServer());

    const auto sent = posts(kConsultations);
    ASSERT_EQ(sent.size(), 1u);
    // Text columns that were never filled travel as empty strings, while the missing doctor and
    // the missing follow-up date travel as null. The patient and the ticket appear as 41 and 71,
    // their server ids.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","patient_id":41,"fiche_id":71,"medecin_id":null,
        "succursale_id":3,"motif":"","observations":"","poids":"","taille":"","tension":"","temperature":"","pouls":"72",
        "diagnostic":"","prescription":"","examens_demandes":"","traitement":"","date_consultation":"2025-03-07",
        "date_suivi":null})"));
    EXPECT_EQ(row("consultations", withoutDoctor)["sync_id"], "81");
    EXPECT_EQ(row("consultations", onNewTicket)["is_synced"], 0);
    EXPECT_EQ(row("consultations", withNewDoctor)["is_synced"], 0);
}

// One local row needs two requests here, since the creation body has no room for a discharge. The
// second request depends on the first one's answer, as it names the stay by the id just received.
TEST_F(HospitalCareTest, AStayAdmittedAndDischargedOfflineIsCreatedThenDischargedWithTheNewId) {
    const int64_t stay = addStay("sortie");
    // Both requests reach the same endpoint, so the handler tells them apart by their action and
    // hands out an id and a number for the creation alone.
    server->on(QStringLiteral("POST"), kHospitalisations, [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "create")
            return FakeReply::json({{"success", true}, {"data", {{"id", 91}, {"numero_hospitalisation", "H-91"}}}});
        return FakeReply::json({{"success", true}});
    });

    runTask(HospitalCareSync::_syncHospitalisationsToServer());

    const auto sent = posts(kHospitalisations);
    ASSERT_EQ(sent.size(), 2u);
    // The body holds neither the status nor the discharge date, which is why the creation by
    // itself would leave the server with a patient still admitted.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","patient_id":41,"service_id":21,"chambre_id":31,
        "lit_id":51,"medecin_id":61,"succursale_id":3,"motif":"","date_entree":"2025-03-01"})"));
    // Compared without withoutKey, so the discharge must consist of exactly these three fields.
    // The id is sent as the text "91", the form in which sync_id is stored.
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"sortie","hospitalisation_id":"91","date_sortie":"2025-03-07"})"));
    const Json now = row("hospitalisations", stay);
    // The row is settled after the second answer: both the flag and the pending action have to
    // change, since a leftover action would mean that something still has to go.
    EXPECT_EQ(now["is_synced"], 1);
    EXPECT_TRUE(now["pending_action"].is_null());
    EXPECT_EQ(now["numero_hospitalisation"], "H-91");
}

// Checks that the outcome of the first request is kept when the second one fails. Losing the id
// here would make the next run create the stay a second time.
TEST_F(HospitalCareTest, ARefusedDischargeAfterTheCreationGoesAloneNextRun) {
    const int64_t stay = addStay("sortie");
    // The replies are consumed in order: the creation is accepted as 91, its discharge is refused,
    // and the discharge of the following run is accepted.
    server->replySequence(
        QStringLiteral("POST"), kHospitalisations,
        {FakeReply::json(ok({{"data", {{"id", 91}, {"numero_hospitalisation", "H-91"}}}})),
         FakeReply::json({{"success", false}, {"message", "Lit occupé"}}), FakeReply::json(ok())});

    runTask(HospitalCareSync::_syncHospitalisationsToServer());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Sortie non appliquée après création: Lit occupé")));
    Json now = row("hospitalisations", stay);
    // The pending action has moved from "create" to "update". Together with the stored sync_id,
    // this makes the next run send the discharge alone.
    EXPECT_EQ(now["pending_action"], "update");
    EXPECT_EQ(now["is_synced"], 0);
    EXPECT_EQ(now["sync_id"], "91");
    EXPECT_EQ(now["numero_hospitalisation"], "H-91");

    runTask(HospitalCareSync::_syncHospitalisationsToServer());
    const auto sent = posts(kHospitalisations);
    // The recorded posts cover both runs: the first sent "create" and "sortie", the second just
    // "sortie".
    EXPECT_EQ(actions(sent), (std::vector<std::string>{"create", "sortie", "sortie"}));
    // A discharge names an existing record by its server id, so it carries no client_uuid.
    EXPECT_FALSE(sent[2].contains("client_uuid"));
    now = row("hospitalisations", stay);
    EXPECT_EQ(now["is_synced"], 1);
    EXPECT_EQ(now["numero_hospitalisation"], "H-91");
}

// The patient, service and room have server ids and the bed has none. One parent without an id is
// enough to hold the whole stay back.
TEST_F(HospitalCareTest, AStayWaitsForItsBedAndService) {
    const int64_t newBed = addBed(room, std::nullopt);
    const int64_t stay = insert("hospitalisations", with(state(std::nullopt), {{"patient_id", patient},
                                                                               {"service_id", service_},
                                                                               {"chambre_id", room}, {"lit_id", newBed},
                                                                               {"date_entree", "2025-03-01"}}));
    server->reply(QStringLiteral("POST"), QStringLiteral("hopital_lits.php"), FakeReply::json({{"success", false}}));
    // The stays endpoint is ready to accept, so an empty list of posts proves that nothing was
    // attempted rather than that something was turned down.
    accept(kHospitalisations);

    runTask(HospitalCareSync::_syncHospitalisationsToServer());

    EXPECT_TRUE(posts(kHospitalisations).empty());
    EXPECT_EQ(row("hospitalisations", stay)["is_synced"], 0);
}

// Analyses and examinations differ by their names only.
struct RequestCase {
    const char* name;
    const char* table;
    QString endpoint;
    // The same word is the column in the local table and the key in the JSON, as for resultKey, so
    // one value serves inserts, expected bodies and fetched rows.
    const char* typeKey;
    // Key under which a status request names the record by its server id; creation bodies do not
    // have it.
    const char* idKey;
    const char* resultKey;
    // Key inside the reply's data under which the fetched rows are listed.
    const char* listKey;
    // The push takes no arguments, unlike the fetch, which is told the branch to read through its
    // FetchArgs.
    QCoro::Task<void> (*push)();
    QCoro::Task<void> (*fetch)(sync::FetchArgs);
};

class HospitalRequestTest : public HospitalCareTest, public ::testing::WithParamInterface<RequestCase> {
protected:
    // Stores a request without a server id. The status "demande" is the starting one and is left
    // as a plain "create"; a later status such as "valide" is stored as "update". The second form
    // is a request moved on before it was ever sent, so the push has to create it first and then
    // send the status.
    int64_t addRequest(const char* statut) {
        const RequestCase& c = GetParam();
        return insert(c.table, with(state(std::nullopt, std::string(statut) == "demande" ? "create" : "update"),
                                    {{"patient_id", patient}, {"medecin_id", doctor}, {c.typeKey, "NFS"},
                                     {"prix", 15}, {"date_demande", "2025-03-07"}, {"statut", statut},
                                     {c.resultKey, "normal"}}));
    }
};

TEST_P(HospitalRequestTest, AStatusMovedOnOfflineFollowsTheCreation) {
    const RequestCase& c = GetParam();
    const int64_t validated = addRequest("valide");
    // The first reply answers the creation and gives the id 95, the second answers the status
    // request that uses it.
    server->replySequence(QStringLiteral("POST"), c.endpoint,
                          {FakeReply::json(ok({{"data", {{"id", 95}}}})), FakeReply::json(ok())});

    runTask(c.push());

    const auto sent = posts(c.endpoint);
    ASSERT_EQ(sent.size(), 2u);
    const Json create = withoutKey(sent[0]);
    // The creation has neither the status nor the result, although the local row has both. They
    // reach the server through the second request alone.
    EXPECT_EQ(keysOf(create), (std::vector<std::string>{"action", "patient_id", "medecin_id", "succursale_id", c.typeKey,
                                                        "prix", "devise", "date_demande"}));
    EXPECT_EQ(create["prix"], 15.0);
    EXPECT_EQ(sent[1], (Json{{"action", "update_statut"}, {c.idKey, "95"}, {"statut", "valide"}, {c.resultKey, "normal"}}));
    EXPECT_EQ(row(c.table, validated)["is_synced"], 1);
}

// The creation stands even though the status was refused: the id 95 is kept and the row stays
// pending as "update", so what remains is the status and not a new record.
TEST_P(HospitalRequestTest, ARefusedStatusAfterTheCreationStaysToSend) {
    const RequestCase& c = GetParam();
    const int64_t validated = addRequest("valide");
    server->replySequence(QStringLiteral("POST"), c.endpoint,
                          {FakeReply::json(ok({{"data", {{"id", 95}}}})),
                           FakeReply::json({{"success", false}, {"message", "Prélèvement manquant"}})});

    runTask(c.push());

    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Statut non appliqué après création: Prélèvement manquant")));
    const Json now = row(c.table, validated);
    EXPECT_EQ(now["pending_action"], "update");
    EXPECT_EQ(now["is_synced"], 0);
    EXPECT_EQ(now["sync_id"], "95");
}

// A fetched row may lack its doctor but not its patient: an unknown doctor becomes null, whereas
// an unknown patient keeps the row out of the table.
TEST_P(HospitalRequestTest, AFetchedRequestHasNoInvoice) {
    const RequestCase& c = GetParam();
    // The local row starts with an invoice so that the null expected below shows the fetch
    // clearing it, rather than a column that was empty all along.
    const int64_t billed = insert(c.table, with(state("95"), {{"patient_id", patient}, {c.typeKey, "NFS"},
                                                              {"date_demande", "2025-03-07"}, {"facture_id", 7}}));
    // The first entry matches the local row by its server id 95, names a doctor unknown here and
    // gives the price as text. The second belongs to a patient unknown here.
    list(c.endpoint, {{c.listKey, Json::array({{{"id", 95}, {"patient_id", 41}, {"medecin_id", 404}, {c.typeKey, "NFS"},
                                                {"statut", "valide"}, {"facture_id", 7}, {"prix", "15.5"},
                                                {"succursale_id", 3}, {"company_id", 1}},
                                               {{"id", 96}, {"patient_id", 404}, {c.typeKey, "CRP"}}})}});

    runTask(c.fetch(branchArgs()));

    const Json now = row(c.table, billed);
    EXPECT_TRUE(now["facture_id"].is_null());
    EXPECT_TRUE(now["medecin_id"].is_null()) << "a doctor not stored here";
    EXPECT_EQ(now["statut"], "valide");
    // The text "15.5" from the server is stored as a number.
    EXPECT_EQ(now["prix"], 15.5);
    EXPECT_EQ(count(c.table), 1) << "a request of a patient not stored here waits";
}

// Each TEST_P of HospitalRequestTest runs once for analyses and once for imaging, including those
// written further down, because GoogleTest pairs tests with values before it runs any of them. The
// last argument puts the case's name in the test's name.
INSTANTIATE_TEST_SUITE_P(
    Requests, HospitalRequestTest,
    ::testing::Values(RequestCase{"Analysis", "analyses_labo", kLaboratoire, "type_analyse", "analyse_id", "resultat",
                                  "analyses", &HospitalCareSync::_syncAnalysesLaboToServer,
                                  &HospitalCareSync::_fetchAnalysesLaboFromServer},
                      RequestCase{"Imaging", "examens_imagerie", kImagerie, "type_examen", "examen_id", "rapport",
                                  "examens", &HospitalCareSync::_syncExamensImagerieToServer,
                                  &HospitalCareSync::_fetchExamensImagerieFromServer}),
    [](const auto& info) { return std::string(info.param.name); });

// A status sent again after its answer was lost: the server's "already" of that status settles it;
// an "already" of another state does not.
TEST_P(HospitalRequestTest, AStatusTheServerSaysItAlreadyHasIsSettledAndAnotherAlreadyIsNot) {
    const RequestCase& c = GetParam();
    // The word "déjà" is not enough by itself. The status sent is "valide", so the two messages
    // about validation mean that the step is in place, while "facturée" and "effectué" speak of
    // other states and leave the row waiting.
    const struct {
        const char* message;
        bool settled;
    } cases[] = {{"Déjà validé", true},
                 {"Demande déjà validée par le médecin", true},
                 {"Demande déjà facturée", false},
                 {"Prélèvement déjà effectué", false}};
    for (const auto& m : cases) {
        SCOPED_TRACE(m.message);
        exec("DELETE FROM " + std::string(c.table));
        const int64_t id = addRequest("valide");
        // With a server id the waiting "update" becomes a status request by itself. Without it the
        // push would begin with a creation and the scripted refusal would hit that instead.
        exec("UPDATE " + std::string(c.table) + " SET sync_id = '95' WHERE id = ?", {id});
        server->reply(QStringLiteral("POST"), c.endpoint, FakeReply::json({{"success", false}, {"message", m.message}}));

        runTask(c.push());

        const Json now = row(c.table, id);
        EXPECT_EQ(now["is_synced"], m.settled ? 1 : 0);
        // Json() is null, which is how a settled row reads once it has no pending action.
        EXPECT_EQ(now["pending_action"], m.settled ? Json() : Json("update"));
        EXPECT_EQ(now["statut"], "valide");
    }
}

// Follows one request through two pushes with a local step in between. The step must leave the row
// as "update" with its id: a return to "create" would give the server a second record for the same
// request.
TEST_P(HospitalRequestTest, AStepTakenAfterTheCreationPushKeepsTheServerId) {
    const RequestCase& c = GetParam();
    const int64_t id = addRequest("demande");
    server->replySequence(QStringLiteral("POST"), c.endpoint,
                          {FakeReply::json(ok({{"data", {{"id", 95}}}})), FakeReply::json(ok())});
    runTask(c.push());
    ASSERT_EQ(row(c.table, id)["sync_id"], "95");

    const HospitalCareStore care(service);
    // The two kinds do not share their next status, and each is moved on through its own store
    // method.
    const QString next = std::string(c.table) == "analyses_labo" ? QStringLiteral("preleve") : QStringLiteral("realise");
    if (std::string(c.table) == "analyses_labo") care.avancerAnalyseLabo(id, next, std::nullopt, QStringLiteral("2025-03-08"));
    else care.avancerExamenImagerie(id, next, QStringLiteral("Foie normal"), QStringLiteral("2025-03-08"));
    EXPECT_EQ(row(c.table, id)["pending_action"], "update");
    runTask(c.push());

    const auto sent = posts(c.endpoint);
    // Posts from both pushes are counted, so a second "create" would show up here.
    EXPECT_EQ(actions(sent), (std::vector<std::string>{"create", "update_statut"})) << "one server record";
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][c.idKey], "95");
    EXPECT_EQ(sent[1]["statut"], next.toStdString());
    EXPECT_EQ(row(c.table, id)["is_synced"], 1);
}

// Recording a consultation uses up its card locally, but the server still lists the card as paid
// until it receives the consultation. The fetch must not bring the card back to "payee" in the
// meantime, or it could be offered a second time.
TEST_F(HospitalCareTest, AConsumedCardStaysUsedThroughTheCardFetchWhileItsConsultationWaits) {
    const int64_t card = addFiche(patient, "71");
    Consultation c;
    c.patientId = patient;
    c.ficheId = card;
    c.dateConsultation = QStringLiteral("2025-03-08");
    c.succursaleId = 3;
    c.companyId = 1;
    c.pendingAction = QStringLiteral("create");
    const HospitalStore store(service);
    ASSERT_TRUE(store.enregistrerConsultation(c, QStringLiteral("2025-03-08")));
    // A 500 leaves the consultation unsent and waiting, which is the condition that protects the
    // card in the next fetch.
    server->reply(QStringLiteral("POST"), kConsultations, FakeReply::json({{"success", false}}, 500));
    runTask(HospitalCareSync::_syncConsultationsToServer());
    list(kFiches, {{"fiches", Json::parse(R"([{"id": 71, "patient_id": 41, "statut": "payee", "montant": 5000,
                                               "date_achat": "2025-03-07", "succursale_id": 3, "company_id": 1}])")}});

    runTask(HospitalCareSync::_fetchFichesConsultationFromServer(branchArgs()));
    EXPECT_EQ(row("fiches_consultation", card)["statut"], "utilisee");
    EXPECT_TRUE(store.getFichesDisponiblesPourPatient(patient, 1).empty());

    // Once the consultation is through, the card takes the server's state again.
    exec("UPDATE consultations SET is_synced = 1, pending_action = NULL, sync_id = '81'");
    runTask(HospitalCareSync::_fetchFichesConsultationFromServer(branchArgs()));
    EXPECT_EQ(row("fiches_consultation", card)["statut"], "payee");
    // The card now reads "payee" and is still not offered, so availability depends on whether a
    // consultation refers to the card and not on its status alone.
    EXPECT_TRUE(store.getFichesDisponiblesPourPatient(patient, 1).empty()) << "a consultation names it";
}

// A numeric pouls is converted to text, while a numeric poids makes the whole fetch fail. The
// second reply shows how far that failure reaches.
TEST_F(HospitalCareTest, FetchedConsultationsTakePoulsAsTextAndFailOnANumericPoids) {
    const int64_t ticket = addFiche(patient, "71");
    // Server ids are translated to local ones on the way in: 71 and 61 become the ids of the
    // ticket and the doctor. Consultation 82 names ticket 72, which is not stored here, and is
    // left out.
    list(kConsultations, {{"consultations", Json::parse(R"([
        {"id": 81, "patient_id": 41, "fiche_id": 71, "medecin_id": 61, "pouls": 72, "date_consultation": "2025-03-07",
         "succursale_id": 3, "company_id": 1},
        {"id": 82, "patient_id": 41, "fiche_id": 72, "date_consultation": "2025-03-07"}
    ])")}});

    runTask(HospitalCareSync::_fetchConsultationsFromServer(branchArgs()));

    const Json stored = one("SELECT * FROM consultations WHERE sync_id = '81'");
    EXPECT_EQ(stored["pouls"], "72");
    EXPECT_EQ(stored["fiche_id"], ticket);
    EXPECT_EQ(stored["medecin_id"], doctor);
    EXPECT_EQ(count("consultations"), 1) << "a consultation of a ticket not stored here waits";

    list(kConsultations, {{"consultations", Json::parse(R"([
        {"id": 83, "patient_id": 41, "fiche_id": 71, "date_consultation": "2025-03-07"},
        {"id": 84, "patient_id": 41, "fiche_id": 71, "poids": 70, "date_consultation": "2025-03-07"}
    ])")}});
    runTask(HospitalCareSync::_fetchConsultationsFromServer(branchArgs()));
    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération consultations: ")));
    // The count stays at 1 although entry 83 was valid and came before the failing 84, so nothing
    // of a list is kept when one of its entries cannot be read.
    EXPECT_EQ(count("consultations"), 1);
}

// The tickets must arrive under "fiches" in an object. A bare list holding the very same ticket is
// treated as an error and stores nothing, while the object form is accepted even with another key
// beside the list.
TEST_F(HospitalCareTest, ATicketsReplyWhoseDataIsAListIsAFailure) {
    list(kFiches, Json::parse(R"([{"id": 71, "patient_id": 41, "date_achat": "2025-03-07"}])"));

    runTask(HospitalCareSync::_fetchFichesConsultationFromServer(branchArgs()));

    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération fiches consultation: ")));
    EXPECT_EQ(count("fiches_consultation"), 0);

    list(kFiches, {{"fiches", Json::parse(R"([{"id": 71, "patient_id": 41, "date_achat": "2025-03-07"}])")},
                   {"prix_defaut", 5000}});
    runTask(HospitalCareSync::_fetchFichesConsultationFromServer(branchArgs()));
    EXPECT_EQ(one("SELECT patient_id FROM fiches_consultation WHERE sync_id = '71'")["patient_id"], patient);
}

// Covers a stay waiting to be sent, one with all its parents, one without a bed and one whose
// service is unknown here. The first two end up in the table, which gives the count of 2.
TEST_F(HospitalCareTest, FetchedStaysNeedTheirRoomServiceAndBed) {
    const int64_t mine = addStay("en_cours", "91");
    exec("UPDATE hospitalisations SET is_synced = 0, pending_action = 'update', statut = 'sortie' WHERE id = ?", {mine});
    // Stays arrive as a bare list in data, unlike tickets and consultations. Entry 93 has no
    // lit_id and entry 94 names service 29, while the fixture knows just 21.
    list(kHospitalisations, Json::parse(R"([
        {"id": 91, "patient_id": 41, "service_id": 21, "chambre_id": 31, "lit_id": 51, "date_entree": "2025-03-01"},
        {"id": 92, "patient_id": 41, "service_id": 21, "chambre_id": 31, "lit_id": 51, "date_entree": "2025-03-02"},
        {"id": 93, "patient_id": 41, "service_id": 21, "chambre_id": 31, "date_entree": "2025-03-02"},
        {"id": 94, "patient_id": 41, "service_id": 29, "chambre_id": 31, "lit_id": 51, "date_entree": "2025-03-02"}
    ])"));

    runTask(HospitalCareSync::_fetchHospitalisationsFromServer(branchArgs()));

    EXPECT_EQ(row("hospitalisations", mine)["statut"], "sortie") << "a pending discharge is not overwritten";
    const Json stored = one("SELECT * FROM hospitalisations WHERE sync_id = '92'");
    EXPECT_EQ(stored["lit_id"], bed);
    EXPECT_EQ(stored["service_id"], service_);
    // The server's entry has no status, so this value is the default given to a fetched stay.
    EXPECT_EQ(stored["statut"], "en_cours");
    EXPECT_EQ(count("hospitalisations"), 2);
}

// The same bed is fetched twice with the same answer, "libre". What changes in between is the
// stay: first it is waiting, then it has been refused, and with that its hold on the bed ends.
TEST_F(HospitalCareTest, ABedTakenByAStayTheServerRefusedFollowsTheServerThroughTheBedFetch) {
    Hospitalisation h;
    h.patientId = patient;
    h.serviceId = service_;
    h.chambreId = room;
    h.litId = bed;
    h.dateEntree = QStringLiteral("2025-03-07");
    h.succursaleId = 3;
    h.companyId = 1;
    h.pendingAction = QStringLiteral("create");
    ASSERT_TRUE(HospitalCareStore(service).admettre(h));
    server->reply(QStringLiteral("POST"), kHospitalisations,
                  FakeReply::json({{"success", false}, {"message", "Refusé"}}));
    list(QStringLiteral("hopital_lits.php"), Json::parse(R"([
        {"id": 51, "chambre_id": 31, "numero": "L1", "statut": "libre", "succursale_id": 3, "company_id": 1}])"));

    // Waiting and not refused yet, the stay holds its bed against the server's copy.
    runTask(sync::HospitalRegistrySync::_fetchHopitalLitsFromServer(branchArgs()));
    EXPECT_EQ(row("hopital_lits", bed)["statut"], "occupe");

    // Refused, the stay will not tell the server of it: the bed is the server's to give.
    runTask(HospitalCareSync::_syncHospitalisationsToServer());
    runTask(sync::HospitalRegistrySync::_fetchHopitalLitsFromServer(branchArgs()));
    // The admission made above is the first stay in the table, hence the local id 1. It is still
    // unsent, so the release of the bed comes from the refusal and not from the stay being
    // settled.
    EXPECT_EQ(row("hospitalisations", 1)["is_synced"], 0);
    EXPECT_EQ(row("hopital_lits", bed)["statut"], "libre");
}

// Only an admission on its way to the server keeps its bed "occupe" against the server's copy: a
// discharge on its way frees nothing the server has not freed, so the bed is never offered here
// while the server may give it to another patient.
TEST_F(HospitalCareTest, OnlyAWaitingAdmissionNotRefusedHoldsItsBedThroughTheBedFetch) {
    // Two conditions decide: the stay must be an unrefused creation still waiting, and its patient
    // must still be in. The fifth case is a waiting creation too, but its status is "sortie", so
    // the bed goes from "libre" to the server's "occupe". In the other cases that do not hold, the
    // expected value likewise equals the server's.
    const struct {
        const char* name;
        const char* statut; // the stay's, as the desk left it
        std::optional<std::string> syncId;
        bool waits;         // still to reach the server
        bool refused;
        const char* local;  // the bed's status here before the fetch
        const char* server; // the bed's status there
        const char* expected;
    } cases[] = {
        {"admission waiting", "en_cours", std::nullopt, true, false, "occupe", "libre", "occupe"},
        {"admission refused in this run", "en_cours", std::nullopt, true, true, "occupe", "libre", "libre"},
        {"discharge waiting, server has the bed taken", "sortie", "91", true, false, "libre", "occupe", "occupe"},
        {"discharge waiting, server freed the bed", "sortie", "91", true, false, "libre", "libre", "libre"},
        {"admitted and discharged offline", "sortie", std::nullopt, true, false, "libre", "occupe", "occupe"},
        {"nothing waiting", "en_cours", "91", false, false, "occupe", "libre", "libre"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM hospitalisations");
        // The keys are cleared along with the stays, so that nothing recorded for an earlier case,
        // such as its refusal, can be taken for the new stay's.
        exec("DELETE FROM sync_row_keys WHERE table_name = 'hospitalisations'");
        const int64_t stay = addStay(c.statut, c.syncId);
        if (c.waits)
            exec("UPDATE hospitalisations SET is_synced = 0, pending_action = ? WHERE id = ?",
                 {c.syncId ? "update" : "create", stay});
        if (c.refused) SyncKeys(service).markRefused("hospitalisations", stay, QStringLiteral("Lit occupé"));
        // Set by hand after the stay is stored, so that the status before the fetch is the one in
        // the table of cases, whatever the stay would imply.
        exec("UPDATE hopital_lits SET statut = ? WHERE id = ?", {c.local, bed});
        list(QStringLiteral("hopital_lits.php"),
             Json::array({{{"id", 51}, {"chambre_id", 31}, {"numero", "L1"}, {"statut", c.server}, {"succursale_id", 3},
                           {"company_id", 1}}}));

        runTask(sync::HospitalRegistrySync::_fetchHopitalLitsFromServer(branchArgs()));

        EXPECT_EQ(row("hopital_lits", bed)["statut"], c.expected);
    }
}

// A step sent again after its answer was lost is refused by a server that already applied it.
TEST_F(HospitalCareTest, ADischargeTheServerSaysItAlreadyHasIsSettledAndAnyOtherRefusalIsNot) {
    // The wording is matched with some tolerance: "deja" without accents and a date after the
    // state both count. The message about the invoice contains "déjà" and "sortie" but says that
    // the discharge is impossible, so finding the two words anywhere in the text must not settle
    // the row.
    const struct {
        const char* message;
        bool settled;
    } cases[] = {{"Ce patient est déjà sorti", true},
                 {"Patient deja sorti le 2025-03-07", true},
                 {"Hospitalisation introuvable", false},
                 // "déjà" of anything but the state sent is a refusal like another.
                 {"Ce lit est déjà occupé", false},
                 {"Facture déjà payée : sortie impossible", false},
                 {"Déjà en cours de traitement", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        exec("DELETE FROM hospitalisations");
        const int64_t stay = addStay("sortie", std::nullopt);
        // Turns the new offline stay into one the server knows, with just its discharge left to
        // send, so the scripted refusal answers the discharge and not a creation.
        exec("UPDATE hospitalisations SET sync_id = '91', pending_action = 'update' WHERE id = ?", {stay});
        server->reply(QStringLiteral("POST"), kHospitalisations,
                      FakeReply::json({{"success", false}, {"message", c.message}}));
        runTask(HospitalCareSync::_syncHospitalisationsToServer());
        const Json now = row("hospitalisations", stay);
        EXPECT_EQ(now["is_synced"], c.settled ? 1 : 0);
        EXPECT_EQ(now["pending_action"], c.settled ? Json() : Json("update"));
        EXPECT_EQ(now["statut"], "sortie");
    }
}

// The server's copy read by the fetch settles a status step whose answer was lost, when it shows
// the state sent; a copy still behind leaves the step to go again.
TEST_F(HospitalCareTest, AFetchedRequestShowingTheStepSentSettlesItAndOneBehindDoesNot) {
    // The status and the result must both match. In the third case the status is already
    // "termine", but "Positif" is not the "Négatif" entered here, so the step still has to go.
    const struct {
        const char* name;
        const char* serverStatut;
        const char* serverResult;
        bool settled;
    } cases[] = {{"shown", "termine", "Négatif", true},
                 {"status behind", "en_cours", "", false},
                 {"another result", "termine", "Positif", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM analyses_labo");
        const int64_t analysis =
            insert("analyses_labo", with(state("71"), {{"patient_id", patient}, {"type_analyse", "NFS"},
                                                       {"date_demande", "2025-03-07"}, {"statut", "termine"},
                                                       {"resultat", "Négatif"}, {"is_synced", 0},
                                                       {"pending_action", "update"}}));
        server->reply(QStringLiteral("GET"), kLaboratoire,
                      FakeReply::json(ok({{"data",
                                           {{"analyses", {{{"id", 71}, {"patient_id", 41}, {"type_analyse", "NFS"},
                                                           {"statut", c.serverStatut}, {"resultat", c.serverResult},
                                                           {"numero_analyse", "LAB-2025-00071"},
                                                           {"date_demande", "2025-03-07 08:00:00"},
                                                           {"succursale_id", 3}, {"company_id", 1}}}}}}})));
        runTask(HospitalCareSync::_fetchAnalysesLaboFromServer(branchArgs()));
        const Json now = row("analyses_labo", analysis);
        EXPECT_EQ(now["is_synced"], c.settled ? 1 : 0);
        EXPECT_EQ(now["pending_action"], c.settled ? Json() : Json("update"));
        // What the user entered stays, whatever the server's copy.
        EXPECT_EQ(now["statut"], "termine");
        EXPECT_EQ(now["resultat"], "Négatif");
    }
}

// ---- a step whose answer was lost, then a restart ------------------------------------------------

// A server holding one record of a step's family: it applies the step it is sent to that record and
// lists it as it holds it.
class StepServer {
public:
    // Installs the POST and GET handlers on the fake server. Both capture this, so the object has
    // to outlive every request to the endpoint; the test keeps it as a local across both pushes.
    StepServer(FakeServer& server, const QString& endpoint, Json record, std::function<Json(const Json&)> listed)
        : _record(std::move(record)) {
        server.on(QStringLiteral("POST"), endpoint, [this](const RecordedRequest& r) {
            // Both handlers hold the lock for their whole length, so a GET cannot list a record
            // that a POST has half changed.
            const std::lock_guard lock(_mutex);
            const Json& b = *r.json;
            if (b.value("action", "") == "sortie") {
                // A repeated discharge is refused and leaves before the counter, as a real second
                // send would be. A repeated status request is not refused but is counted, so an
                // extra send shows up in either case.
                if (_record["statut"] == "sortie")
                    return FakeReply::json({{"success", false}, {"message", "Ce patient est déjà sorti"}});
                _record["statut"] = "sortie";
                _record["date_sortie"] = b.value("date_sortie", "");
            } else {
                // Copies just the keys present in the body, so an analysis gets its "resultat" and
                // an examination its "rapport" while the rest of the record stays as seeded.
                for (const char* key : {"statut", "resultat", "rapport"})
                    if (b.contains(key)) _record[key] = b[key];
            }
            ++applied;
            return FakeReply::json({{"success", true}});
        });
        // The record is read at the time of the request, so the reply shows the step if it was
        // applied before and the old state if not.
        server.on(QStringLiteral("GET"), endpoint, [this, listed = std::move(listed)](const RecordedRequest&) {
            const std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", listed(_record)}});
        });
    }
    // Counts the steps accepted by the server. It is atomic because the test reads it without
    // taking the lock.
    std::atomic<int> applied{0};

private:
    std::mutex _mutex;
    Json _record;
};

// Declared ahead because StepCase::seed takes a reference to the fixture, while the fixture's
// parameter type contains StepCase.
class HospitalCareRestartTest;

struct StepCase {
    const char* name;
    const char* table;
    QString endpoint;
    std::function<int64_t(HospitalCareRestartTest&)> seed; // synced under 91, its step waiting
    Json record;                                    // the server's, before the step
    std::function<Json(const Json&)> listed;        // the GET's data
    QCoro::Task<void> (*push)();
};

// The bool of the parameter says whether the server applied the step before its answer was lost.
// The using declarations make the inherited helpers public, since the seed functions are not
// members and could not call them otherwise.
class HospitalCareRestartTest : public HospitalCareTest,
                                public ::testing::WithParamInterface<std::tuple<StepCase, bool>> {
public:
    using HospitalCareTest::exec;
    using HospitalCareTest::insert;
    using HospitalCareTest::state;
    using HospitalCareTest::with;
    int64_t patientId() const { return patient; }
    // A stay known to the server as 91 whose discharge is still to be sent. addStay leaves it
    // unsent, so just the id and the pending action have to change.
    int64_t stayOut() {
        const int64_t stay = addStay("sortie");
        exec("UPDATE hospitalisations SET sync_id = '91', pending_action = 'update' WHERE id = ?", {stay});
        return stay;
    }
};

// The mark of a step sent without an answer outlives a restart: the server's copy is read before
// anything goes, a step it applied settles without a second send (no "déjà sorti" at every run),
// and a step it never got goes exactly once more.
TEST_P(HospitalCareRestartTest, AStepInDoubtBeforeARestartIsReadBackFirst) {
    const auto& [c, applied] = GetParam();
    StepServer stepServer(*server, c.endpoint, c.record, c.listed);
    const int64_t id = c.seed(*this);
    // Either way the client sees no answer. With dropAfterStore the handler has changed the
    // record, with dropBeforeStore it has not, and the client cannot tell which happened.
    server->fault(QStringLiteral("POST"), c.endpoint, applied ? Fault::dropAfterStore : Fault::dropBeforeStore);
    runTask(c.push());
    // The doubt is recorded for the row itself, and a discharge counts as a status step just like
    // the two kinds of request.
    ASSERT_EQ(SyncKeys(service).actionUnknown(c.table, id), SyncKeys::Action::status);

    SyncService::resetForTests(); // all a restart forgets
    // Drops the requests of the first push, so that the first one recorded from here on belongs to
    // the run after the restart.
    server->clearRequests();
    runTask(c.push());

    const auto after = server->requests(c.endpoint);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().method, QStringLiteral("GET")) << "the server's copy is read before anything goes";
    // If the copy read back shows the step, nothing more is sent; if it shows the old state, the
    // step goes once.
    EXPECT_EQ(posts(c.endpoint).size(), applied ? 0u : 1u);
    // The total is 1 in both variants: the step was applied either by the first push or by the
    // second, and never twice.
    EXPECT_EQ(stepServer.applied.load(), 1);
    const Json now = row(c.table, id);
    EXPECT_EQ(now["is_synced"], 1);
    EXPECT_TRUE(now["pending_action"].is_null());
    // Once the row is settled, neither the doubt nor a refusal may remain, or a later run would
    // treat a finished step as open.
    EXPECT_EQ(SyncKeys(service).actionUnknown(c.table, id), std::nullopt);
    EXPECT_EQ(SyncKeys(service).refusalOf(c.table, id), std::nullopt);
}

// The ids repeat those of SetUp, because a stay whose room, service or bed is unknown here is not
// taken from a fetch. The status is the one before the discharge.
const Json kStay = {{"id", 91}, {"numero_hospitalisation", "HOSP-2025-00091"}, {"patient_id", 41}, {"service_id", 21},
                    {"chambre_id", 31}, {"lit_id", 51}, {"medecin_id", 61}, {"date_entree", "2025-03-01 09:00:00"},
                    {"statut", "en_cours"}, {"date_sortie", nullptr}, {"succursale_id", 3}, {"company_id", 1}};

// A lab or imaging request the server has, its step entered here.
std::function<int64_t(HospitalCareRestartTest&)> requestStep(const char* table, const char* typeKey, const char* resultKey) {
    // The lambda runs long after this function has returned. Capturing the pointers by value is
    // enough because the callers pass string literals, which last as long as the program.
    return [=](HospitalCareRestartTest& t) {
        return t.insert(table, t.with(t.state("91"), {{"patient_id", t.patientId()}, {typeKey, "NFS"},
                                                      {"date_demande", "2025-03-07"}, {"statut", "termine"},
                                                      {resultKey, "Négatif"}, {"is_synced", 0},
                                                      {"pending_action", "update"}}));
    };
}
// The record is still "en_cours" and has no result, so it differs from the "termine" and "Négatif"
// entered locally until StepServer applies the step.
Json requestRecord(const char* typeKey) {
    return {{"id", 91}, {"patient_id", 41}, {typeKey, "NFS"}, {"statut", "en_cours"}, {"date_demande", "2025-03-07 08:00:00"},
            {"succursale_id", 3}, {"company_id", 1}};
}

// Combines three steps with both outcomes of the lost answer, which makes six tests. The listed
// functions follow the shape each endpoint uses: a bare list for stays, and an object with
// "analyses" or "examens" for the requests.
INSTANTIATE_TEST_SUITE_P(
    Steps, HospitalCareRestartTest,
    ::testing::Combine(
        ::testing::Values(
            StepCase{"Discharge", "hospitalisations", kHospitalisations,
                     [](HospitalCareRestartTest& t) { return t.stayOut(); }, kStay,
                     [](const Json& r) { return Json::array({r}); }, &HospitalCareSync::_syncHospitalisationsToServer},
            StepCase{"Analysis", "analyses_labo", kLaboratoire, requestStep("analyses_labo", "type_analyse", "resultat"),
                     requestRecord("type_analyse"), [](const Json& r) { return Json{{"analyses", Json::array({r})}}; },
                     &HospitalCareSync::_syncAnalysesLaboToServer},
            StepCase{"Imaging", "examens_imagerie", kImagerie, requestStep("examens_imagerie", "type_examen", "rapport"),
                     requestRecord("type_examen"), [](const Json& r) { return Json{{"examens", Json::array({r})}}; },
                     &HospitalCareSync::_syncExamensImagerieToServer}),
        ::testing::Bool()),
    [](const auto& info) {
        // Joins the step and the outcome, for instance "Discharge_Applied" and
        // "Discharge_NotApplied", so that the six names are distinct as GoogleTest requires.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_Applied" : "_NotApplied");
    });

} // namespace
} // namespace kesoru::test
