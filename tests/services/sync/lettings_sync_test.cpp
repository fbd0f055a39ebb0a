/*
 * These tests run the push and fetch steps of the lettings sync one at a time against a scripted
 * server. Each test seeds local rows, scripts the replies for an endpoint, runs a step to its end,
 * then checks the posted JSON, the rows left behind and the log lines. Local rows refer to each
 * other by local id while the server uses its own numbers, so most checks concern that translation
 * in one direction or the other. Order matters: a contract waits for its tenant's and room's
 * server ids, and a payment for its contract's.
 */
#include "hotel_fixture.h"

#include "services/database/sync_keys.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/lettings_sync.h"

#include <set>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using sync::LettingsSync;
// An endpoint name is used both to script replies and to read back the recorded requests, so a
// test must use the same constant on both sides.
const QString kLocataires = QStringLiteral("locataires.php");
const QString kContrats = QStringLiteral("contrats_location.php");
const QString kPaiements = QStringLiteral("paiements_loyer.php");

// Rows stored by a fetch with these arguments are expected under company 1, even where the
// server's record names another company, such as 4 or 8 below.
sync::FetchArgs session() { return {kSyncToken, 1, 3}; }

// Gives each test one room and one tenant the server already knows, as 21 and 31. Contract bodies
// must show those numbers, and fetched records carrying them must come back to the local ids.
class LettingsSyncTest : public HotelSyncTest {
protected:
    void SetUp() override {
        HotelSyncTest::SetUp();
        // Server ids are stored as text, yet contract bodies send them as JSON numbers: "21" here
        // appears as 21 in the expected body.
        room = addRoom("101", std::string("21"));
        locataire = addLocataire("Mbala", std::string("31"));
    }
    // Local row ids, not server ids; contracts are seeded with these.
    int64_t room = 0;
    int64_t locataire = 0;
};

// ---- tenants --------------------------------------------------------------------------------

TEST_F(LettingsSyncTest, TenantBodiesAndARefusedDeletionThatTheFetchRestores) {
    // This tenant has no server id, so the push must create it. The columns left unset here are
    // expected as explicit nulls in the body.
    const int64_t fresh = insert("locataires", with(state(std::nullopt), {{"nom", "Kabila"}, {"prenom", "Ruth"},
                                                                          {"telephone", "0820"}, {"email", "r@k.cd"}}));
    const int64_t refused = addLocataire("Tshala", std::string("32"));
    exec("UPDATE locataires SET pending_action = 'delete', is_synced = 0 WHERE id = ?", {refused});
    // The reply depends on the action in the body, not on arrival order, so the test holds
    // whichever of the two rows is sent first.
    server->on(QStringLiteral("POST"), kLocataires, [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "delete") return FakeReply::json({{"success", false}, {"message", "Contrat actif"}});
        return FakeReply::json({{"success", true}, {"data", {{"id", 33}}}});
    });

    // The second run proves that nothing is left to send: the created tenant has its id, and the
    // refused deletion has lost its pending action.
    runTask(LettingsSync::_syncLocatairesToServer());
    runTask(LettingsSync::_syncLocatairesToServer());

    const auto sent = posts(kLocataires);
    ASSERT_EQ(sent.size(), 2u) << "the refused deletion is not sent again";
    // The create body also carries a key whose value is not fixed by the test, so it is removed
    // first. The comparison is on text, which makes field order and the explicit nulls count.
    EXPECT_EQ(withoutKey(sent[0]).dump(),
              R"({"action":"create","nom":"Kabila","prenom":"Ruth","telephone":"0820","email":"r@k.cd",)"
              R"("piece_identite":null,"num_piece":null,"adresse":null,"photo":null})");
    EXPECT_EQ(sent[1].dump(), R"({"action":"delete","id":"32"})");
    EXPECT_EQ(row("locataires", fresh)["sync_id"], "33");
    // The refusal clears the pending deletion but keeps the row. With nothing pending, the fetch
    // below may overwrite it with the server's version.
    EXPECT_TRUE(row("locataires", refused)["pending_action"].is_null());

    // The numeric id 32 must match the stored text "32". The company_id of "4" is there to show
    // that it is not copied.
    listing(kLocataires, Json::parse(R"([{"id": 32, "nom": "Tshala", "prenom": "Marie", "telephone": "0810", "company_id": "4"}])"));
    runTask(LettingsSync::_fetchLocatairesFromServer(session()));
    const Json back = row("locataires", refused);
    EXPECT_EQ(back["prenom"], "Marie");
    EXPECT_EQ(back["is_synced"], 1);
    EXPECT_EQ(back["company_id"], 1) << "stored under the company that asked";
}

// ---- lease contracts ------------------------------------------------------------------------

TEST_F(LettingsSyncTest, AContractWaitsForATenantOrRoomTheServerDoesNotKnow) {
    // Without a server id there is no number to put in the contract's body, so C-1 has to be held
    // back.
    const int64_t newTenant = addLocataire("Kabila", std::nullopt);
    const int64_t waits = addContrat("C-1", newTenant, room, std::nullopt);
    // A tenant not held here is the server's own id.
    addContrat("C-2", 88, room, std::nullopt, {{"conditions", "Pas d'animaux"}, {"caution", 500}});
    answering(kContrats, {{"success", true}, {"data", {{"id", 61}, {"numero_contrat", "CTR-0061"}}}});
    // The id 34 given here reaches the tenant's row only when tenants are pushed, and is what C-1
    // sends afterwards.
    server->reply(QStringLiteral("POST"), kLocataires, FakeReply::json({{"success", true}, {"data", {{"id", 34}}}}));

    runTask(LettingsSync::_syncContratsLocationToServer());

    auto sent = posts(kContrats);
    ASSERT_EQ(sent.size(), 1u);
    // Only C-2 goes. Its room is translated from the local id to 21, while 88 matches no local
    // tenant and is passed on unchanged.
    EXPECT_EQ(withoutKey(sent[0]).dump(),
              R"({"action":"create","locataire_id":88,"room_id":21,"date_debut":"2025-03-01","date_fin":"2026-02-28",)"
              R"("loyer_mensuel":250.0,"caution":500.0,"devise":"USD","type_contrat":"chambre","conditions":"Pas d'animaux"})");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Contrat C-1 en attente (locataire ou chambre pas encore synchronisé)")));
    EXPECT_EQ(row("contrats_location", waits)["pending_action"], "create");

    // Tenants go first: this push stores 34 on the tenant's row, and the contract push then finds
    // it. In the opposite order C-1 would wait for another run.
    runTask(LettingsSync::_syncLocatairesToServer());
    runTask(LettingsSync::_syncContratsLocationToServer());
    sent = posts(kContrats);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["locataire_id"], 34);
    EXPECT_EQ(row("contrats_location", waits)["numero_contrat"], "C-1") << "the server's number comes with the fetch";
}

TEST_F(LettingsSyncTest, OperationsSendTheirOwnBodiesAndARefusalKeepsThePendingTermination) {
    // All three rows are pending updates; pending_operation selects the body. Without one the
    // contract goes as a plain edit, with "resilier" as a termination.
    const int64_t edit = addContrat("C-1", locataire, room, std::string("61"), {{"pending_action", "update"}, {"is_synced", 0}});
    const int64_t bare = addContrat("C-2", locataire, room, std::string("62"),
                                    {{"pending_action", "update"}, {"is_synced", 0}, {"pending_operation", "resilier"}});
    const int64_t dated = addContrat("C-3", locataire, room, std::string("63"),
                                     {{"pending_action", "update"}, {"is_synced", 0}, {"pending_operation", "resilier"},
                                      {"date_resiliation_pending", "2025-06-30T17:45:00.000"},
                                      {"motif_resiliation_pending", "Départ"}});
    // Only contract 63 is refused. The id is compared as text because these bodies send the stored
    // server id as it is, without turning it into a number.
    server->on(QStringLiteral("POST"), kContrats, [](const RecordedRequest& r) {
        if (r.json->value("id", "") == "63") return FakeReply::json({{"success", false}, {"message", "Loyers impayés"}});
        return FakeReply::json({{"success", true}});
    });

    runTask(LettingsSync::_syncContratsLocationToServer());

    const auto sent = posts(kContrats);
    ASSERT_EQ(sent.size(), 3u);
    // An edit names neither the tenant, the room nor the contract number. Caution and conditions,
    // not given in the seed, go as 0.0 and an empty string.
    EXPECT_EQ(sent[0].dump(), R"({"action":"edit","id":"61","date_debut":"2025-03-01","date_fin":"2026-02-28",)"
                              R"("loyer_mensuel":250.0,"caution":0.0,"devise":"USD","type_contrat":"chambre","conditions":""})");
    // A termination without a date sends null, whereas a missing reason is sent as an empty
    // string.
    EXPECT_EQ(sent[1].dump(), R"({"action":"resilier","id":"62","date_resiliation":null,"motif_resiliation":""})");
    // The time of day is cut off: 2025-06-30T17:45:00.000 is sent as 2025-06-30.
    EXPECT_EQ(sent[2].dump(), R"({"action":"resilier","id":"63","date_resiliation":"2025-06-30","motif_resiliation":"Départ"})");
    for (int64_t id : {edit, bare}) {
        const Json c = row("contrats_location", id);
        EXPECT_TRUE(c["pending_action"].is_null() && c["pending_operation"].is_null());
        EXPECT_EQ(c["statut"], "actif") << "the server's status comes with the fetch";
    }
    // A refusal ends the pending action and records the server's message as the conflict, but the
    // date and reason entered stay on the row, with the time of day intact.
    const Json refused = row("contrats_location", dated);
    EXPECT_EQ(refused["conflict_reason"], "Loyers impayés");
    EXPECT_TRUE(refused["pending_action"].is_null());
    EXPECT_EQ(refused["date_resiliation_pending"], "2025-06-30T17:45:00.000");
    EXPECT_EQ(refused["motif_resiliation_pending"], "Départ");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Conflit resilier contrat C-3: Loyers impayés")));
}

TEST_F(LettingsSyncTest, ContractFetchTranslatesTenantAndRoomAndTakesTheServersNumber) {
    // The old conflict reason is seeded so that the test can show the fetch clearing it when the
    // server's version is taken.
    const int64_t mine = addContrat("C-LOCAL", locataire, room, std::string("61"), {{"conflict_reason", "ancien"}});
    const int64_t leaving = addLocataire("Tshala", std::string("32"));
    // The row still holds server id 32, so only its pending deletion can keep the fetch from
    // matching it.
    exec("UPDATE locataires SET pending_action = 'delete' WHERE id = ?", {leaving});
    // The first record mixes a numeric tenant id with a room id as text; both must match. It also
    // carries a tenant's field, prenom, which must not upset the update. The second has no local
    // row, points to a tenant and a room that find no match, and has a date that cannot be read.
    listing(kContrats, Json::parse(R"([
        {"id": 61, "locataire_id": 31, "room_id": "21", "numero_contrat": "CTR-0061", "statut": "resilie",
         "date_resiliation": "2025-06-30", "date_debut": "2025-03-01", "date_fin": "2026-02-28", "prenom": "Awa"},
        {"id": 62, "locataire_id": 32, "room_id": 99, "numero_contrat": "CTR-0062", "date_resiliation": "bientôt"}
    ])"));

    runTask(LettingsSync::_fetchContratsLocationFromServer(session()));

    const Json c = row("contrats_location", mine);
    EXPECT_EQ(c["numero_contrat"], "CTR-0061");
    EXPECT_EQ(c["statut"], "resilie");
    EXPECT_EQ(c["locataire_id"], locataire);
    EXPECT_EQ(c["room_id"], room);
    EXPECT_TRUE(c["conflict_reason"].is_null());
    // Contract 62 is inserted with the server's own numbers, 32 and 99, in place of local ids. The
    // unreadable date becomes null instead of stopping the insert.
    const Json added = one("SELECT * FROM contrats_location WHERE sync_id = '62'");
    EXPECT_EQ(added["locataire_id"], 32) << "a tenant pending deletion is no match";
    EXPECT_EQ(added["room_id"], 99);
    EXPECT_TRUE(added["date_resiliation"].is_null());
}

// ---- rent payments --------------------------------------------------------------------------

TEST_F(LettingsSyncTest, PaymentsGoForTheirMonthOnceTheirContractHasAServerNumber) {
    const int64_t synced = addContrat("C-1", locataire, room, std::string("61"));
    const int64_t unsent = addContrat("C-2", locataire, room, std::nullopt);
    // A server id that is not a number cannot be sent as contrat_id, so its payment must wait just
    // like one whose contract has no id.
    const int64_t odd = addContrat("C-3", locataire, room, std::string("abc"));
    const int64_t paid = addPaiement(synced, "k-1");
    const int64_t waits = addPaiement(unsent, "k-2");
    const int64_t oddOne = addPaiement(odd, "k-3");
    // No contract 999 exists here. Unlike a contract's unknown tenant, which is taken as a server
    // id, an unknown contract keeps the payment waiting.
    const int64_t orphan = addPaiement(999, "k-4");
    answering(kPaiements, {{"success", true}, {"data", {{"id", 71}}}});

    runTask(LettingsSync::_syncPaiementsLoyerToServer());

    auto sent = posts(kPaiements);
    ASSERT_EQ(sent.size(), 1u);
    // The body is compared whole, key included, because the client_uuid is the one stored with the
    // payment. The contract goes as the server's number 61, not as the local id.
    EXPECT_EQ(sent[0].dump(), R"({"action":"create","client_uuid":"k-1","contrat_id":61,"mois":"2025-03-01",)"
                              R"("montant":250.0,"devise":"USD","mode_paiement":"cash","reference":"","notes":""})");
    EXPECT_EQ(row("paiements_loyer", paid)["sync_id"], "71");
    for (int64_t id : {waits, oddOne, orphan}) EXPECT_TRUE(row("paiements_loyer", id)["pending_action"] == "create");

    // Stands for a successful contract push. Only k-2 is released by it; k-3 and k-4 still wait,
    // which is why the total rises from one request to two.
    exec("UPDATE contrats_location SET sync_id = '62', is_synced = 1, pending_action = NULL WHERE id = ?", {unsent});
    runTask(LettingsSync::_syncPaiementsLoyerToServer());
    sent = posts(kPaiements);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["contrat_id"], 62);
    EXPECT_EQ(sent[1]["client_uuid"], "k-2");
}

TEST_F(LettingsSyncTest, RefusalsOfAPayment) {
    const int64_t contrat = addContrat("C-1", locataire, room, std::string("61"));
    const int64_t duplicate = addPaiement(contrat, "k-1");
    // The second payment is for another month, April, so that only the first can be a duplicate of
    // its month.
    const int64_t other = addPaiement(contrat, "k-2", std::nullopt, "2025-04-02T00:00:00.000");
    // The replies are used in order, so the checks below rely on k-1 being sent before k-2.
    server->replySequence(QStringLiteral("POST"), kPaiements,
                          {FakeReply::json({{"success", false}, {"error_code", "duplicate_month"}, {"message", "Mois déjà payé"}}),
                           FakeReply::json({{"success", false}, {"error_code", "closed"}, {"message", "Contrat clos"}})});

    runTask(LettingsSync::_syncPaiementsLoyerToServer());

    // For duplicate_month the local payment is deleted, since sending it again could never
    // succeed. The other error code leaves its row pending for a later run.
    EXPECT_TRUE(row("paiements_loyer", duplicate).is_null());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Paiement loyer %1 annulé localement : Mois déjà payé").arg(duplicate)));
    EXPECT_EQ(row("paiements_loyer", other)["pending_action"], "create");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync paiement loyer: Contrat clos")));
}

TEST_F(LettingsSyncTest, APaymentAcceptedWithoutIdIsSentAgainWithItsKeyWhenTheServerListsNone) {
    const int64_t contrat = addContrat("C-1", locataire, room, std::string("61"));
    const int64_t paiement = addPaiement(contrat, "18f2a-0badcafe");
    // The first reply accepts the payment but gives no id, so there is nothing to store as sync_id
    // and the row stays pending.
    server->replySequence(QStringLiteral("POST"), kPaiements,
                          {FakeReply::json({{"success", true}}), FakeReply::json({{"success", true}, {"data", {{"id", 71}}}})});
    // The empty list tells the second run that the server holds no payment with this key, so it
    // may be sent again.
    listing(kPaiements, Json::array());

    runTask(LettingsSync::_syncPaiementsLoyerToServer());
    EXPECT_EQ(row("paiements_loyer", paiement)["pending_action"], "create");
    runTask(LettingsSync::_syncPaiementsLoyerToServer());

    const auto sent = posts(kPaiements);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["client_uuid"], "18f2a-0badcafe");
    EXPECT_EQ(sent[1]["client_uuid"], "18f2a-0badcafe");
    EXPECT_EQ(gets(kPaiements).size(), 1u) << "the server's list is read before it goes again";
    EXPECT_EQ(row("paiements_loyer", paiement)["sync_id"], "71");
}

TEST_F(LettingsSyncTest, PaymentFetchInsertsOnlyWhatIsNotHeld) {
    const int64_t contrat = addContrat("C-1", locataire, room, std::string("61"));
    const int64_t held = addPaiement(contrat, "k-held", std::string("71"));
    const int64_t pending = addPaiement(contrat, "k-pending");
    // Record 71 matches a held row by server id, and 72 a pending row by its key. 73 has no key,
    // and the empty key of 74 counts as none. The second 74 repeats an id already stored and is
    // ignored, so the amount stays 250.5. The last record has no id and is skipped.
    listing(kPaiements, Json::parse(R"([
        {"id": 71, "client_uuid": "k-held", "contrat_id": 61, "montant": 999, "mois": "2025-03-01"},
        {"id": 72, "client_uuid": "k-pending", "contrat_id": 61, "montant": 250, "mois": "2025-03-01"},
        {"id": 73, "contrat_id": 61, "montant": 250, "mois": "2025-04-01", "company_id": 8, "nom": "Mbala"},
        {"id": 74, "client_uuid": "", "contrat_id": 99, "montant": "250.5", "mois": "2025-05-01"},
        {"id": 74, "contrat_id": 61, "montant": 1, "mois": "2025-05-01"},
        {"montant": 5}
    ])"));

    runTask(LettingsSync::_fetchPaiementsLoyerFromServer(session()));

    EXPECT_EQ(row("paiements_loyer", held)["montant"], 250.0) << "a payment held is never changed";
    // The match by key only prevents a second row; the fetch does not give the pending payment the
    // server's id 72.
    EXPECT_TRUE(row("paiements_loyer", pending)["sync_id"].is_null()) << "the pending one is not stored twice";
    EXPECT_EQ(count("paiements_loyer", "sync_id = '72'"), 0);
    const auto added = rows("SELECT sync_id, client_uuid, contrat_id, montant, company_id, is_synced, pending_action "
                            "FROM paiements_loyer WHERE sync_id IN ('73', '74') ORDER BY sync_id");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["contrat_id"], contrat);
    EXPECT_EQ(added[0]["company_id"], 1);
    EXPECT_EQ(added[0]["is_synced"], 1);
    EXPECT_TRUE(added[0]["pending_action"].is_null());
    EXPECT_EQ(added[1]["contrat_id"], 99) << "a contract not held keeps the server's id";
    EXPECT_EQ(added[1]["montant"], 250.5);
    std::set<std::string> keys;
    for (const Json& p : added) keys.insert(p["client_uuid"].get<std::string>());
    EXPECT_EQ(keys.size(), 2u) << "two payments without key get one each";
    EXPECT_FALSE(keys.count(""));
}

TEST_F(LettingsSyncTest, AClashOnTheClientKeyRollsThePaymentFetchBack) {
    addPaiement(addContrat("C-1", locataire, room, std::string("61")), "k-other");
    // Moves the payment holding k-other to company 2. The fetch for company 1 does not take it as
    // held and tries to insert record 81, which clashes on the key.
    exec("UPDATE paiements_loyer SET company_id = 2");
    listing(kPaiements, Json::parse(R"([{"id": 80, "contrat_id": 61, "mois": "2025-03-01"},
                                        {"id": 81, "client_uuid": "k-other", "contrat_id": 61, "mois": "2025-03-01"}])"));

    runTask(LettingsSync::_fetchPaiementsLoyerFromServer(session()));

    // Record 80 had no clash of its own and came first, yet it is gone too: the whole list is
    // stored or none of it.
    EXPECT_EQ(count("paiements_loyer"), 1);
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération paiements loyer: ")), 1);
}

TEST_F(LettingsSyncTest, ARentPaymentsKeyIsItsOwnClientKey) {
    const int64_t paiement = addPaiement(addContrat("C-1", locataire, room, std::string("61")), "k-own");
    // The key comes from the payment's own client_uuid; no separate one is made for the row.
    EXPECT_EQ(SyncKeys(service).keyOf("paiements_loyer", paiement), QStringLiteral("k-own"));
}

} // namespace
} // namespace kesoru::test
