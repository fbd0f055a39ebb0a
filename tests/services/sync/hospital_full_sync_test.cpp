/*
 * Runs SyncService::fullSync() from end to end on hospital data written offline. One test puts a
 * row in each hospital family and checks the order of the pushes, that the fetches follow one
 * another, and that nothing is left waiting. The other replaces part of the fake server with
 * WardServer, which remembers a stay and a bed between requests, and loses the reply to a
 * discharge: the following fetch has to settle the local rows without a second discharge. Both
 * start from the general answers that SetUp() registers for the hospital endpoints.
 */
#include "hospital_fixture.h"

#include "services/database/hospital_care_store.h"

#include <atomic>
#include <mutex>

namespace kesoru::test {
namespace {

// The order is part of the test: the fetches are compared with this list. Eleven endpoints serve
// twelve families, because invoices and payments share hopital_facturation.php.
const char* const kEndpoints[] = {"hopital_patients.php",       "hopital_personnel.php",   "hopital_services.php",
                                  "hopital_chambres.php",       "hopital_lits.php",        "hopital_fiches.php",
                                  "hopital_consultations.php",  "hopital_hospitalisations.php",
                                  "hopital_laboratoire.php",    "hopital_imagerie.php",    "hopital_facturation.php"};

// Every hospital family with one row written offline, against a server that takes everything.
class HospitalFullSyncTest : public HospitalSyncTest {
protected:
    void SetUp() override {
        HospitalSyncTest::SetUp();
        // Each POST is accepted whatever its body holds, so the first test judges order and
        // content from the recorded requests, not from the server's answers.
        for (const char* ep : kEndpoints) {
            const QString endpoint = QString::fromLatin1(ep);
            server->on(QStringLiteral("POST"), endpoint, [this](const RecordedRequest&) {
                return FakeReply::json({{"success", true}, {"data", {{"id", ++_ids}}}});
            });
            // The lists of care and billing come under keys of `data`.
            const bool nested = !endpoint.contains(QLatin1String("hospitalisations")) &&
                                (endpoint.contains(QLatin1String("fiches")) || endpoint.contains(QLatin1String("consult")) ||
                                 endpoint.contains(QLatin1String("labo")) || endpoint.contains(QLatin1String("imagerie")) ||
                                 endpoint.contains(QLatin1String("facturation")));
            // Both shapes hold no rows, so the fetches bring in no records and the local tables
            // keep the rows the test wrote.
            server->reply(QStringLiteral("GET"), endpoint,
                          FakeReply::json({{"success", true}, {"data", nested ? Json::object() : Json::array()}}));
        }
    }
    // One counter for the handlers of all these endpoints, so no two hospital rows receive the
    // same server number: the first accepted row gets 101, the next 102.
    std::atomic<int> _ids{100};
};

// The rows are linked by local ids and none has a server number at the start. A push that ran
// before its parent's would have no number to send, which is why the exact order of the requests
// is checked and not just their count.
TEST_F(HospitalFullSyncTest, PushesTheTwelveFamiliesInOrderAndFetchesThemInOneTask) {
    const int64_t client = addClient("Ruth");
    const int64_t patient = addPatient("Kabila", std::nullopt, {{"client_id", client}});
    const int64_t doctor = addStaff("Mukendi", std::nullopt);
    const int64_t service = addService(std::nullopt);
    const int64_t room = addRoom("101", std::nullopt);
    const int64_t bed = addBed(room, std::nullopt);
    const int64_t ticket = addFiche(patient, std::nullopt);
    insert("consultations", with(state(std::nullopt), {{"patient_id", patient}, {"fiche_id", ticket},
                                                       {"medecin_id", doctor}, {"date_consultation", "2025-03-07"}}));
    insert("hospitalisations", with(state(std::nullopt), {{"patient_id", patient}, {"service_id", service},
                                                          {"chambre_id", room}, {"lit_id", bed},
                                                          {"date_entree", "2025-03-07"}}));
    // The two tables differ in the name of their type column; the first letter picks it:
    // "analyses_labo" gives type_analyse, "examens_imagerie" gives type_examen.
    for (const char* table : {"analyses_labo", "examens_imagerie"})
        insert(table, with(state(std::nullopt), {{"patient_id", patient}, {table[0] == 'a' ? "type_analyse" : "type_examen", "NFS"},
                                                 {"date_demande", "2025-03-07"}}));
    const int64_t invoice = addInvoice(patient, std::nullopt);
    // The line has no request of its own: for billing, the pushes expected below are
    // create_facture and add_paiement.
    addLine(invoice, "Consultation", 20);
    insert("facture_paiements", with(state(std::nullopt), {{"facture_id", invoice}, {"montant", 20},
                                                           {"mode_paiement", "cash"}, {"date_paiement", "2025-03-07"}}));
    // Here the id stands beside `success`, not under `data` as in the hospital replies. The fixed
    // 512 can be recognised later in the patient's body.
    server->on(QStringLiteral("POST"), QStringLiteral("clients.php"),
               [](const RecordedRequest&) { return FakeReply::json({{"success", true}, {"id", 512}}); });

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);

    QStringList pushed;
    std::vector<RecordedRequest> chain;
    // Requests to other endpoints, such as clients.php, are left out. The POSTs are kept as
    // "endpoint:action" to compare the order, the GETs as whole records because their times are
    // needed.
    for (const RecordedRequest& r : server->requests()) {
        if (!r.endpoint.startsWith(QLatin1String("hopital_"))) continue;
        if (r.method == QLatin1String("POST")) pushed << r.endpoint + QLatin1Char(':') + toQString(r.json->value("action", ""));
        else chain.push_back(r);
    }
    EXPECT_EQ(pushed, (QStringList{"hopital_patients.php:create", "hopital_personnel.php:create",
                                   "hopital_services.php:create", "hopital_chambres.php:create", "hopital_lits.php:create",
                                   "hopital_fiches.php:create", "hopital_consultations.php:create",
                                   "hopital_hospitalisations.php:create", "hopital_laboratoire.php:create",
                                   "hopital_imagerie.php:create", "hopital_facturation.php:create_facture",
                                   "hopital_facturation.php:add_paiement"}));
    // One task: each fetch waits for the one before it.
    QStringList fetched;
    for (size_t i = 0; i < chain.size(); ++i) {
        fetched << chain[i].endpoint;
        // Two fetches that overlapped would have the later one received before the earlier one was
        // answered, and the comparison would fail.
        if (i > 0) EXPECT_LE(*chain[i - 1].answeredAt, chain[i].receivedAt) << chain[i].endpoint.toStdString();
    }
    QStringList expected;
    for (const char* ep : kEndpoints) expected << QString::fromLatin1(ep);
    // Billing is fetched twice, once for each of its two families, so its endpoint ends the chain
    // a second time: twelve fetches from eleven endpoints.
    expected << QStringLiteral("hopital_facturation.php");
    EXPECT_EQ(fetched, expected);
    // 512 is the number clients.php gave during this same run. The patient's row holds the local
    // client id, so the push had to read the link after the client was accepted.
    EXPECT_EQ(posts(QStringLiteral("hopital_patients.php")).at(0)["client_id"], 512)
        << "the client goes before his patient";
    // One table for each of the twelve families; a row still at is_synced = 0 was either not sent
    // or not marked after its acceptance.
    for (const char* table : {"patients", "hopital_personnel", "hopital_services", "hopital_chambres", "hopital_lits",
                              "fiches_consultation", "consultations", "hospitalisations", "analyses_labo",
                              "examens_imagerie", "factures_patient", "facture_paiements"})
        EXPECT_EQ(count(table, "is_synced = 0"), 0) << table;
}

// A server that keeps its stays and beds: a discharge frees the bed, which the next patient takes.
class WardServer {
public:
    // The handlers keep a pointer to this object, so it has to live as long as the server may call
    // them. Registered after SetUp(), they take over the endpoints named here, and the others keep
    // their general answers.
    explicit WardServer(FakeServer& server) {
        server.on(QStringLiteral("POST"), QStringLiteral("hopital_hospitalisations.php"), [this](const RecordedRequest& r) {
            // The three handlers share _stay and _bed; the lock keeps a GET from reading a stay
            // that a discharge has half changed.
            const std::lock_guard lock(_mutex);
            // The stay's id is compared as text, "91". Another action or another id is refused and
            // changes nothing.
            if (r.json->value("action", "") != "sortie" || r.json->value("hospitalisation_id", "") != "91")
                return FakeReply::json({{"success", false}, {"message", "Action invalide"}});
            // A repeated discharge is refused before the counter moves, so `discharges` counts
            // those recorded, not those asked for.
            if (_stay["statut"] == "sortie")
                return FakeReply::json({{"success", false}, {"message", "Ce patient est déjà sorti"}});
            ++discharges;
            _stay["statut"] = "sortie";
            _stay["date_sortie"] = "2025-03-07";
            // Freed, the bed goes at once to the patient waiting for it.
            _bed["statut"] = "occupe";
            return FakeReply::json({{"success", true}, {"message", "Sortie enregistrée"}});
        });
        server.on(QStringLiteral("GET"), QStringLiteral("hopital_hospitalisations.php"), [this](const RecordedRequest&) {
            const std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", Json::array({_stay})}});
        });
        server.on(QStringLiteral("GET"), QStringLiteral("hopital_lits.php"), [this](const RecordedRequest&) {
            const std::lock_guard lock(_mutex);
            return FakeReply::json({{"success", true}, {"data", Json::array({_bed})}});
        });
        // The parents of the stay below. Their ids 41, 61, 21 and 31 are those its links name, and
        // also the sync ids the test gives to the local rows, so the fetches match existing rows.
        const std::pair<const char*, Json> registry[] = {
            {"hopital_patients.php", {{"id", 41}, {"nom", "Kabila"}, {"succursale_id", 3}, {"company_id", 1}}},
            {"hopital_personnel.php", {{"id", 61}, {"nom", "Mukendi"}, {"succursale_id", 3}, {"company_id", 1}}},
            {"hopital_services.php", {{"id", 21}, {"nom", "Maternité"}, {"prix", 25000}, {"succursale_id", 3}, {"company_id", 1}}},
            {"hopital_chambres.php", {{"id", 31}, {"numero", "101"}, {"prix_jour", 15000}, {"succursale_id", 3}, {"company_id", 1}}},
        };
        for (const auto& [endpoint, record] : registry)
            server.reply(QStringLiteral("GET"), QString::fromLatin1(endpoint),
                         FakeReply::json({{"success", true}, {"data", Json::array({record})}}));
    }
    std::atomic<int> discharges{0};

private:
    std::mutex _mutex;
    // The stay starts open, with no leaving date; only an accepted "sortie" changes it, and later
    // GETs show the result.
    Json _stay = {{"id", 91}, {"numero_hospitalisation", "HOSP-2025-00091"}, {"patient_id", 41}, {"service_id", 21},
                  {"chambre_id", 31}, {"lit_id", 51}, {"medecin_id", 61}, {"date_entree", "2025-03-01 09:00:00"},
                  {"statut", "en_cours"}, {"date_sortie", nullptr}, {"succursale_id", 3}, {"company_id", 1}};
    // The bed is "occupe" before the discharge and after it, so the lists sent by the server do
    // not show it free at any time.
    Json _bed = {{"id", 51}, {"chambre_id", 31}, {"numero", "L1"}, {"statut", "occupe"}, {"succursale_id", 3},
                 {"company_id", 1}};
};

// The server records the discharge but its reply does not arrive, so the client cannot tell from
// the push whether it succeeded. The fetch that follows has to clear the pending action, or the
// second run would send the discharge again.
TEST_F(HospitalFullSyncTest, ADischargeWhoseReplyIsLostIsRecordedOnceAndTheBedFollowsTheServer) {
    WardServer ward(*server);
    const int64_t patient = addPatient("Kabila", "41");
    addStaff("Mukendi", "61");
    const int64_t maternity = addService("21");
    const int64_t room = addRoom("101", "31");
    const int64_t bed = addBed(room, "51");
    // addBed() sets no status, so the bed is marked as taken here to agree with the open stay.
    exec("UPDATE hopital_lits SET statut = 'occupe' WHERE id = ?", {bed});
    const int64_t stay = insert("hospitalisations",
                                with(state("91"), {{"patient_id", patient}, {"service_id", maternity}, {"chambre_id", room},
                                                   {"lit_id", bed}, {"date_entree", "2025-03-01"}, {"statut", "en_cours"}}));
    ASSERT_TRUE(HospitalCareStore(service).sortir(stay, QStringLiteral("2025-03-07")));
    // The discharge has also freed the bed locally. This "libre" is the value that the server's
    // "occupe" must replace by the end.
    ASSERT_EQ(row("hopital_lits", bed)["statut"], "libre");
    // The handler still runs and changes _stay; what is lost is the answer. The result of the
    // first run is not checked, as one of its requests fails.
    server->fault(QStringLiteral("POST"), QStringLiteral("hopital_hospitalisations.php"), Fault::dropAfterStore);

    (void)runTask(SyncService::fullSync(), std::chrono::seconds(30));
    EXPECT_EQ(ward.discharges.load(), 1);
    // The server's stay shows the discharge: nothing of it goes again.
    EXPECT_EQ(row("hospitalisations", stay)["is_synced"], 1);

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);
    int sorties = 0;
    // The requests are counted as well as the recorded discharges: a second "sortie" would be
    // refused by WardServer and leave its counter at 1, but it would bring this sum to 2.
    for (const Json& body : posts(QStringLiteral("hopital_hospitalisations.php")))
        sorties += body.value("action", "") == "sortie";
    EXPECT_EQ(sorties, 1);
    EXPECT_EQ(ward.discharges.load(), 1);
    const Json now = row("hospitalisations", stay);
    EXPECT_EQ(now["statut"], "sortie");
    EXPECT_TRUE(now["pending_action"].is_null());
    EXPECT_EQ(row("hopital_lits", bed)["statut"], "occupe") << "the server gave the bed to the next patient";
}

} // namespace
} // namespace kesoru::test
