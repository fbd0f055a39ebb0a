/*
 * Exercises the push and the fetch of patient invoices, their lines and their payments, from
 * single requests up to whole synchronisations. SetUp leaves one pending invoice with two lines; a
 * test moves it by SQL into the state it needs, scripts the server, runs a task and checks the
 * bodies sent and the rows stored. Dependencies go in order: an invoice needs its patient's server
 * id, a payment its invoice's, while lines travel inside the invoice's create. The later tests
 * follow a payment whose local and server figures disagree for a while.
 */
#include "create_body.h"
#include "hospital_fixture.h"

#include "services/database/hospital_care_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/sectors/hospital_billing_sync.h"
#include "services/sync/sync_service.h"

#include <mutex>

namespace kesoru::test {
namespace {

using sync::HospitalBillingSync;
// Invoices and payments share this endpoint: a POST says which it is by its "action", and a GET
// answers with the lists factures, lignes and paiements.
const QString kFacturation = QStringLiteral("hopital_facturation.php");

class HospitalBillingTest : public HospitalSyncTest {
protected:
    // A known patient with an invoice of two lines, none of it on the server yet but the patient.
    void SetUp() override {
        // The base fixture goes first, as the helpers below write through what it sets up.
        HospitalSyncTest::SetUp();
        patient = addPatient("Kabila", "41");
        invoice = addInvoice(patient, std::nullopt);
        // 20 and 40 make the 60 that the server's copies give as montant_total. Tests rely on the
        // order: index 0 is Consultation, index 1 Radio.
        lines = {addLine(invoice, "Consultation", 20), addLine(invoice, "Radio", 40)};
    }
    // Picks the invoice creates, in the order they were sent, out of the posts to an endpoint that
    // payments use too. A body without an action reads as an empty one and is left out.
    std::vector<Json> creates() {
        std::vector<Json> out;
        for (const Json& b : posts(kFacturation))
            if (b.value("action", "") == "create_facture") out.push_back(b);
        return out;
    }
    // Sets what the next GET lists. A test can call it again between two fetches to move the
    // server on.
    void reply(Json factures, Json lignes, Json paiements = Json::array()) {
        list(kFacturation, {{"factures", std::move(factures)}, {"lignes", std::move(lignes)},
                            {"paiements", std::move(paiements)}});
    }
    int64_t patient = 0, invoice = 0;
    std::vector<int64_t> lines;
};

TEST_F(HospitalBillingTest, FewerLineIdsThanLinesMarkTheFirstLines) {
    // One line id for an invoice of two lines.
    accept(kFacturation, {{"id", 70}, {"numero_facture", "FAC-70"}, {"lignes_ids", {701}}});

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());

    ASSERT_EQ(creates().size(), 1u);
    // Ids go as numbers here, although the local sync_id columns hold text, and the lines are part
    // of the invoice's own body.
    EXPECT_EQ(withoutKey(creates()[0]), Json::parse(R"({"action":"create_facture","patient_id":41,"succursale_id":3,
        "devise":"USD","montant_assurance":0.0,"assureur":"","date_facture":"2025-03-07",
        "lignes":[{"type":"service","libelle":"Consultation","montant":20.0},
                  {"type":"service","libelle":"Radio","montant":40.0}]})"));
    EXPECT_EQ(row("factures_patient", invoice)["numero_facture"], "FAC-70");
    EXPECT_EQ(row("facture_lignes", lines[0])["sync_id"], "701");
    // Line ids are matched by position: 701 goes to the first line, and the second, having none,
    // stays without a server id.
    EXPECT_TRUE(row("facture_lignes", lines[1])["sync_id"].is_null());
}

TEST_F(HospitalBillingTest, LineIdsThatAreNoListLeaveTheInvoiceAndItsLinesUnmarked) {
    // The invoice's own id is there and usable; only the line ids have the wrong kind. An invoice
    // marked before its line ids are read would therefore show up below as synced.
    accept(kFacturation, {{"id", 70}, {"lignes_ids", "701"}});

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());

    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur sync facture patient: ")));
    EXPECT_EQ(row("factures_patient", invoice)["is_synced"], 0);
    // Neither line is marked, so the invoice and its lines are still in step for the next push.
    EXPECT_EQ(count("facture_lignes", "sync_id IS NOT NULL"), 0);
}

TEST_F(HospitalBillingTest, AnInvoiceAcceptedWithoutIdIsLookedForThenSentAgainWithItsKey) {
    // The first answer accepts the invoice but names no id, the second names 70.
    server->replySequence(QStringLiteral("POST"), kFacturation,
                          {FakeReply::json(ok()), FakeReply::json(ok({{"data", {{"id", 70}}}}))});
    // The server's lists are empty, so looking the invoice up finds nothing and the create has to
    // go again.
    reply(Json::array(), Json::array());

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());
    // Acceptance without an id is not enough: there would be nothing to link lines and payments
    // to.
    EXPECT_EQ(row("factures_patient", invoice)["is_synced"], 0);
    runTask(HospitalBillingSync::_syncFacturesPatientToServer());

    const auto sent = creates();
    ASSERT_EQ(sent.size(), 2u);
    // The key stays the same over both sends, which lets the server tell a repeat from a second
    // invoice.
    EXPECT_EQ(sent[0]["client_uuid"], sent[1]["client_uuid"]);
    EXPECT_EQ(gets(kFacturation).size(), 1u) << "the server's list is read before the create goes again";
    EXPECT_EQ(row("factures_patient", invoice)["sync_id"], "70");
}

TEST_F(HospitalBillingTest, AnInvoiceTheServerHasIsNeverCreatedAgain) {
    // The row has its server id but still counts as unsent, as pending_action and is_synced are
    // left as they were.
    exec("UPDATE factures_patient SET sync_id = '70', numero_facture = 'FAC-70', montant_paye = 10 WHERE id = ?",
         {invoice});
    // The server would accept a create, so a wrong one would not fail by itself but show up in
    // creates().
    accept(kFacturation);

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());

    EXPECT_TRUE(creates().empty());
    // The row leaves the queue without having been created again.
    EXPECT_EQ(row("factures_patient", invoice)["is_synced"], 1);
    EXPECT_EQ(row("factures_patient", invoice)["numero_facture"], "FAC-70");
}

TEST_F(HospitalBillingTest, AnInvoiceWaitsForItsPatientAndForItsLines) {
    // No server id for this patient, so the invoice added next has nobody to name.
    const int64_t newcomer = addPatient("Mbala", std::nullopt);
    addInvoice(newcomer, std::nullopt);
    // The patient is known here, but the invoice has no lines.
    const int64_t bare = addInvoice(patient, std::nullopt);
    // Refusing the patient keeps the newcomer without a server id, even if the push tries to send
    // the patient before the invoice.
    server->reply(QStringLiteral("POST"), QStringLiteral("hopital_patients.php"), FakeReply::json({{"success", false}}));
    accept(kFacturation, {{"id", 70}});

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());

    ASSERT_EQ(creates().size(), 1u);
    // Two lines identify the one sent as the invoice from SetUp.
    EXPECT_EQ(creates()[0]["lignes"].size(), 2u);
    EXPECT_EQ(row("factures_patient", bare)["is_synced"], 0);
    // The newcomer's invoice and the bare one both stay in the queue.
    EXPECT_EQ(count("factures_patient", "is_synced = 0"), 2);
}

TEST_F(HospitalBillingTest, AFailingLineRollsItsInvoicesBack) {
    // The second line's libelle is the number 12 where a text is expected, which makes storing it
    // fail. The invoice and the first line are sound, so whatever is left of them would come from
    // a partial write.
    reply(Json::parse(R"([{"id": 80, "patient_id": 41, "devise": "USD", "montant_total": 60, "statut": "payee",
                           "date_facture": "2025-03-06", "succursale_id": 3, "company_id": 1}])"),
          Json::parse(R"([{"id": 801, "facture_id": 80, "libelle": "Consultation", "montant": 20},
                          {"id": 802, "facture_id": 80, "libelle": 12, "montant": 40}])"));

    runTask(HospitalBillingSync::_fetchFacturesPatientFromServer(branchArgs()));

    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération factures patient: ")));
    // The invoice and its lines are stored together or not at all; otherwise an invoice of 60
    // could stand here with lines worth 20.
    EXPECT_EQ(count("factures_patient", "sync_id = '80'"), 0);
    EXPECT_EQ(count("facture_lignes", "sync_id = '801'"), 0);
}

TEST_F(HospitalBillingTest, FetchedLinesAreAddedNeverChangedAndNameTheLinesSentWithTheirInvoice) {
    // The invoice is on the server as 70, but just one of its two lines has its id yet, the state
    // that a short list of line ids leaves.
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL WHERE id = ?", {invoice});
    exec("UPDATE facture_lignes SET sync_id = '701', is_synced = 1, pending_action = NULL WHERE id = ?", {lines[0]});
    // Four server lines, four outcomes: 701 is known here with another amount, 702 equals the
    // local Radio line that has no id, 703 is new, and 811 belongs to an invoice whose patient 99
    // does not exist here.
    reply(Json::parse(R"([{"id": 70, "patient_id": 41, "devise": "USD", "montant_total": 60, "statut": "impayee",
                           "date_facture": "2025-03-07", "succursale_id": 3, "company_id": 1},
                          {"id": 81, "patient_id": 99, "date_facture": "2025-03-07"}])"),
          Json::parse(R"([{"id": 701, "facture_id": 70, "libelle": "Consultation", "montant": 25},
                          {"id": 702, "facture_id": 70, "type": "service", "libelle": "Radio", "montant": 40},
                          {"id": 703, "facture_id": 70, "type": "labo", "libelle": "NFS", "montant": 15},
                          {"id": 811, "facture_id": 81, "libelle": "Autre", "montant": 5}])"));

    runTask(HospitalBillingSync::_fetchFacturesPatientFromServer(branchArgs()));

    EXPECT_EQ(row("facture_lignes", lines[0])["montant"], 20.0) << "a stored line is never changed";
    EXPECT_EQ(row("facture_lignes", lines[1])["sync_id"], "702") << "the line sent with its invoice, not a second one";
    // The two lines from SetUp and NFS. A Radio line stored a second time would make four.
    EXPECT_EQ(count("facture_lignes", "facture_id = " + std::to_string(invoice)), 3);
    EXPECT_EQ(count("factures_patient"), 1) << "an invoice of an unknown patient waits, with its lines";
    EXPECT_EQ(count("facture_lignes", "sync_id = '811'"), 0);
}

// The server writes its lines its own way (another case, a blank, a whole amount): a line sent with
// its invoice is still known by its key, each server line naming one local line.
TEST_F(HospitalBillingTest, LinesSentWithTheirInvoiceAreNamedByTheirKeyWhateverTheServersForm) {
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL WHERE id = ?", {invoice});
    // Now two local lines are equal in type, label and amount, so a match by content alone could
    // give both server lines to the same one.
    const int64_t second = addLine(invoice, "Radio", 40);
    // 701 goes to Consultation despite the capital and the trailing blank. 702 takes the first
    // Radio line, so 703, whose amount is the text "40.00", goes to the second. 704 asks for 40.5,
    // which no local line has, and is stored as a new row.
    reply(Json::parse(R"([{"id": 70, "patient_id": 41, "devise": "USD", "montant_total": 100, "statut": "impayee",
                           "date_facture": "2025-03-07", "succursale_id": 3, "company_id": 1}])"),
          Json::parse(R"([{"id": 701, "facture_id": 70, "type": "Service", "libelle": "consultation ", "montant": 20},
                          {"id": 702, "facture_id": 70, "type": "SERVICE", "libelle": "Radio", "montant": 40},
                          {"id": 703, "facture_id": 70, "type": "service", "libelle": "radio", "montant": "40.00"},
                          {"id": 704, "facture_id": 70, "type": "service", "libelle": "Radio", "montant": 40.5}])"));

    runTask(HospitalBillingSync::_fetchFacturesPatientFromServer(branchArgs()));

    // The first three rows keep their local ids and gain a server id, each a different one; the
    // new row follows directly after `second`.
    EXPECT_EQ(rows("SELECT id, sync_id, is_synced FROM facture_lignes ORDER BY id"),
              (std::vector<Json>{{{"id", lines[0]}, {"sync_id", "701"}, {"is_synced", 1}},
                                 {{"id", lines[1]}, {"sync_id", "702"}, {"is_synced", 1}},
                                 {{"id", second}, {"sync_id", "703"}, {"is_synced", 1}},
                                 {{"id", second + 1}, {"sync_id", "704"}, {"is_synced", 1}}}))
        << "three lines named, the fourth of another amount stored";
    EXPECT_EQ(row("facture_lignes", lines[0])["libelle"], "Consultation") << "a named line keeps its own values";
}

TEST_F(HospitalBillingTest, AFetchedPaymentTakesItsInvoicesCurrency) {
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL WHERE id = ?", {invoice});
    // Four entries of which one can be stored: the second repeats id 901, the third names an
    // invoice unknown here, and the last has no id to be recognised by.
    reply(Json::array(), Json::array(), Json::parse(R"([
        {"id": 901, "facture_id": 70, "montant": 30, "devise": "CDF", "mode_paiement": "cash",
         "date_paiement": "2025-03-07", "succursale_id": 3, "company_id": 1},
        {"id": 901, "facture_id": 70, "montant": 30},
        {"id": 902, "facture_id": 99, "montant": 5},
        {"facture_id": 70, "montant": 5}
    ])"));

    runTask(HospitalBillingSync::_fetchFacturePaiementsFromServer(branchArgs()));

    ASSERT_EQ(count("facture_paiements"), 1);
    const Json paid = one("SELECT * FROM facture_paiements");
    // The server's entry says CDF, but the payment belongs to an invoice in USD, and its amount is
    // counted against that invoice.
    EXPECT_EQ(paid["devise"], "USD");
    // The server's 70 has been turned into the local invoice id.
    EXPECT_EQ(paid["facture_id"], invoice);
    EXPECT_EQ(paid["sync_id"], "901");
    EXPECT_EQ(paid["is_synced"], 1);
}

TEST_F(HospitalBillingTest, APaymentWaitsForItsInvoiceThenGoesWithItsServerId) {
    // A payment not sent yet, on an invoice that has no server id either.
    const int64_t payment = insert("facture_paiements", with(state(std::nullopt), {{"facture_id", invoice},
                                                                                  {"montant", 30},
                                                                                  {"devise", "USD"},
                                                                                  {"mode_paiement", "cash"},
                                                                                  {"date_paiement", "2025-03-07"}}));
    // Refuses the invoice but would accept the payment, so a payment sent too early would succeed
    // and be seen in the count of posts.
    server->on(QStringLiteral("POST"), kFacturation, [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "create_facture") return FakeReply::json({{"success", false}});
        return FakeReply::json({{"success", true}, {"data", {{"id", 901}}}});
    });

    runTask(HospitalBillingSync::_syncFacturePaiementsToServer());
    EXPECT_EQ(posts(kFacturation).size(), 1u) << "only the invoice, refused";

    // Puts the invoice in the state a successful push leaves; the payment now has an id to name.
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL WHERE id = ?", {invoice});
    runTask(HospitalBillingSync::_syncFacturePaiementsToServer());
    const auto sent = posts(kFacturation);
    // The recorded posts add up over both runs: the refused invoice, then the payment.
    ASSERT_EQ(sent.size(), 2u);
    // facture_id is the server's 70, not the local id, and no currency is sent.
    EXPECT_EQ(withoutKey(sent[1]), Json::parse(R"({"action":"add_paiement","facture_id":70,"succursale_id":3,
        "montant":30.0,"mode_paiement":"cash","date_paiement":"2025-03-07"})"));
    EXPECT_EQ(row("facture_paiements", payment)["sync_id"], "901");
}

TEST_F(HospitalBillingTest, APaymentAfterTheInvoicesPushSendsNoSecondInvoiceAndTheFetchKeepsWhatItPaid) {
    // Accepts an invoice's create and refuses every other action, so a payment stays unsent if one
    // is tried.
    server->on(QStringLiteral("POST"), kFacturation, [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "create_facture")
            return FakeReply::json({{"success", true}, {"data", {{"id", 70}, {"numero_facture", "FAC-70"}}}});
        return FakeReply::json({{"success", false}, {"message", "Action invalide"}});
    });
    runTask(HospitalBillingSync::_syncFacturesPatientToServer());
    ASSERT_EQ(row("factures_patient", invoice)["sync_id"], "70");

    // Taken once the invoice is on the server: the local invoice changes after it was sent.
    FacturePaiement p;
    p.factureId = invoice;
    p.montant = 25;
    p.devise = QStringLiteral("USD");
    p.datePaiement = QStringLiteral("2025-03-07");
    p.succursaleId = 3;
    p.companyId = 1;
    p.pendingAction = QStringLiteral("create");
    // Stores the payment and counts it on the invoice at once: 25 of 60 makes it partly paid
    // before the server knows of it.
    HospitalCareStore(service).encaisser(p, std::nullopt, 2800);

    runTask(HospitalBillingSync::_syncFacturesPatientToServer());
    // The count still includes the create from the first push, so one means that the second push
    // sent none, although the payment had changed the invoice.
    EXPECT_EQ(creates().size(), 1u);

    // The server's copy does not count the payment, not sent yet.
    reply(Json::parse(R"([{"id": 70, "patient_id": 41, "numero_facture": "FAC-70", "devise": "USD",
        "montant_total": 60, "montant_patient": 60, "montant_paye": 0, "statut": "impayee",
        "date_facture": "2025-03-07", "succursale_id": 3, "company_id": 1}])"),
          Json::array());
    runTask(HospitalBillingSync::_fetchFacturesPatientFromServer(branchArgs()));
    Json now = row("factures_patient", invoice);
    // The server's copy says 0 and "impayee". Taking it over would lose the 25 from the invoice
    // while the payment is still waiting to go.
    EXPECT_DOUBLE_EQ(now["montant_paye"].get<double>(), 25);
    EXPECT_EQ(now["statut"], "partiel");

    // Once the payment is through, the server's figures are the ones.
    exec("UPDATE facture_paiements SET is_synced = 1, pending_action = NULL, sync_id = '901'");
    // 30 on purpose, not the local 25, so that the next check can tell the server's figure from a
    // local one left in place.
    reply(Json::parse(R"([{"id": 70, "patient_id": 41, "numero_facture": "FAC-70", "devise": "USD",
        "montant_total": 60, "montant_patient": 60, "montant_paye": 30, "statut": "partiel",
        "date_facture": "2025-03-07", "succursale_id": 3, "company_id": 1}])"),
          Json::array());
    runTask(HospitalBillingSync::_fetchFacturesPatientFromServer(branchArgs()));
    now = row("factures_patient", invoice);
    EXPECT_DOUBLE_EQ(now["montant_paye"].get<double>(), 30);
}

// A server that keeps one invoice of 60 USD, 55 of it paid, and refuses a payment above what is left.
class CashierServer {
public:
    // The handlers keep a pointer to this object, so it must live as long as the server can
    // receive requests.
    explicit CashierServer(FakeServer& server) {
        server.on(QStringLiteral("POST"), kFacturation, [this](const RecordedRequest& r) {
            // Both handlers take the lock, since a payment changes the sum that the list reads.
            const std::lock_guard lock(_mutex);
            const double amount = r.json->value("montant", 0.0);
            // Anything but a payment on invoice 70 is refused before the amount is looked at.
            if (r.json->value("action", "") != "add_paiement" || r.json->value("facture_id", Json()) != 70)
                return FakeReply::json({{"success", false}, {"message", "Action invalide"}});
            // Half a cent of tolerance for sums in floating point. With 55 paid the limit is
            // 5.005: a payment of 5 passes, one of 10 is refused.
            if (amount > 60 - _paid + 0.005)
                return FakeReply::json({{"success", false}, {"message", "Le montant dépasse le reste à payer (5.00)"}});
            _paid += amount;
            return FakeReply::json({{"success", true}, {"data", {{"id", ++_lastId}}}});
        });
        server.on(QStringLiteral("GET"), kFacturation, [this](const RecordedRequest&) {
            const std::lock_guard lock(_mutex);
            // A whole sum goes out as an integer and another as a decimal: 55 is sent as 55, while
            // 55.5 loses its fraction in the cast, no longer compares equal and goes out as 55.5.
            const int64_t whole = int64_t(_paid);
            return FakeReply::json(
                {{"success", true},
                 {"data",
                  {{"factures", {{{"id", 70}, {"patient_id", 41}, {"numero_facture", "FAC-2025-00070"}, {"devise", "USD"},
                                  {"montant_total", 60}, {"montant_patient", 60},
                                  {"montant_paye", double(whole) == _paid ? Json(whole) : Json(_paid)},
                                  {"statut", _paid >= 60 ? "payee" : "partiel"}, {"date_facture", "2025-03-07"},
                                  {"succursale_id", 3}, {"company_id", 1}}}},
                   {"lignes", Json::array()},
                   {"paiements", {{{"id", 880}, {"facture_id", 70}, {"montant", 55}, {"mode_paiement", "cash"},
                                   {"date_paiement", "2025-03-07 10:00:00"}, {"succursale_id", 3}, {"company_id", 1}}}}}}});
        });
    }

private:
    std::mutex _mutex;
    // The starting state matches payment 880 in the list above: 55 already paid, and the next
    // payment accepted gets 881.
    double _paid = 55;
    int64_t _lastId = 880;
};

TEST_F(HospitalBillingTest, APaymentTheServerRefusesCountsNothingAndKeepsTheServersMessage) {
    CashierServer cashier(*server);
    // Brings the local invoice level with the cashier's: known as 70, with 55 paid.
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL, montant_paye = 55, "
         "statut = 'partiel' WHERE id = ?",
         {invoice});
    // The lines are marked as sent too, so the payment taken below is the one thing left to push
    // for this invoice.
    exec("UPDATE facture_lignes SET is_synced = 1, pending_action = NULL, sync_id = id + 700");
    // The local twin of the server's payment 880. Without it the fetch would store that payment as
    // a new row and upset the count at the end.
    insert("facture_paiements", with(state("880"), {{"facture_id", invoice}, {"montant", 55}, {"devise", "USD"},
                                                    {"mode_paiement", "cash"}, {"date_paiement", "2025-03-07"}}));
    FacturePaiement p;
    p.factureId = invoice;
    p.montant = 10; // 5 were left: taken here all the same
    p.devise = QStringLiteral("USD");
    p.datePaiement = QStringLiteral("2025-03-07");
    p.succursaleId = 3;
    p.companyId = 1;
    p.pendingAction = QStringLiteral("create");
    const int64_t payment = HospitalCareStore(service).encaisser(p, std::nullopt, 2800).paiementId;
    // 55 and 10 exceed the 60 due, so the invoice counts as paid here before the server has been
    // asked.
    ASSERT_EQ(row("factures_patient", invoice)["statut"], "payee");

    // The run goes through to its end and reports an error because of the one refused item.
    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::error);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: 1 élément(s) refusé(s) par le serveur")));
    Json now = row("factures_patient", invoice);
    // The refused 10 is taken off again: 65 goes back to 55, and the status with it.
    EXPECT_DOUBLE_EQ(now["montant_paye"].get<double>(), 55);
    EXPECT_EQ(now["statut"], "partiel");
    // Refusals are looked up by local payment id and carry the server's own wording, so the user
    // can be told why.
    const auto refused = HospitalCareStore(service).paiementsRefuses();
    ASSERT_EQ(refused.count(payment), 1u);
    EXPECT_EQ(refused.at(payment), QStringLiteral("Le montant dépasse le reste à payer (5.00)"));
    EXPECT_EQ(row("facture_paiements", payment)["is_synced"], 0) << "kept, for the user to see";

    // Refused again, it is not taken off a second time.
    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::error);
    // The wording differs from the first run's: the item is now reported as refused at each
    // sending.
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: 1 élément(s) refusé(s) par le serveur à chaque envoi")));
    now = row("factures_patient", invoice);
    // Taking the 10 off at every refusal would leave 45 here.
    EXPECT_DOUBLE_EQ(now["montant_paye"].get<double>(), 55);
    EXPECT_EQ(now["statut"], "partiel");
    EXPECT_EQ(count("facture_paiements"), 2) << "the fetch brings no copy beside the two";
}


// A payment sent without an answer while the server lists two equal ones since: which is ours
// cannot be told, so neither is stored beside it and the payment counts once, waiting.
TEST_F(HospitalBillingTest, ThePaymentsAPaymentInDoubtMayBeWaitBesideIt) {
    // The invoice is known as 70, so the payments the server lists can be linked to it.
    exec("UPDATE factures_patient SET sync_id = '70', is_synced = 1, pending_action = NULL WHERE id = ?", {invoice});
    const int64_t payment = insert("facture_paiements", with(state(std::nullopt), {{"facture_id", invoice},
                                                                                  {"montant", 10},
                                                                                  {"devise", "USD"},
                                                                                  {"mode_paiement", "cash"},
                                                                                  {"date_paiement", "2025-03-07"}}));
    const SyncKeys keys(service);
    // Records a sending at 10:00:00 and then that its outcome is unknown. From here on the payment
    // may or may not have reached the server, so one listed there could be this very one.
    keys.markAttempt("facture_paiements", payment, QStringLiteral("2025-03-07T10:00:00.000"));
    keys.markOutcomeUnknown("facture_paiements", payment);
    // Builds payments that differ in id and creation time alone, so nothing else can tell them
    // apart.
    const auto paid = [](int64_t id, const char* at) {
        return Json{{"id", id},          {"facture_id", 70},         {"montant", 10},       {"mode_paiement", "cash"},
                    {"date_paiement", "2025-03-07"}, {"created_at", at}, {"succursale_id", 3}, {"company_id", 1}};
    };
    // 881 and 882 were created after the attempt, by two seconds and by four minutes, and both
    // equal the local payment of 10. 883 is later too, but its 25 rules it out.
    list(kFacturation, {{"paiements", {paid(881, "2025-03-07 10:00:02"), paid(882, "2025-03-07 10:04:00"),
                                       {{"id", 883}, {"facture_id", 70}, {"montant", 25}, {"mode_paiement", "cash"},
                                        {"date_paiement", "2025-03-07"}, {"created_at", "2025-03-07 10:06:00"},
                                        {"succursale_id", 3}, {"company_id", 1}}}}});

    runTask(HospitalBillingSync::_fetchFacturePaiementsFromServer(branchArgs()));

    // The doubt is recorded on the local payment instead of being settled by a guess, such as
    // taking the nearest time.
    EXPECT_TRUE(keys.conflictOf("facture_paiements", payment).has_value());
    // The local payment keeps no server id. Storing 881 and 882 as well would count 10 three times
    // on the invoice.
    EXPECT_EQ(rows("SELECT sync_id, montant FROM facture_paiements ORDER BY id"),
              (std::vector<Json>{{{"sync_id", nullptr}, {"montant", 10.0}}, {{"sync_id", "883"}, {"montant", 25.0}}}))
        << "the other payment is stored, the two it may be wait";
}

} // namespace
} // namespace kesoru::test
