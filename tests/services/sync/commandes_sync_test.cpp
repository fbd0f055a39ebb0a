/*
 * Runs the order push and the order fetch against a scripted server, then checks the requests
 * sent, the rows left in the local database and the log lines. Tests seed rows through the fixture
 * helpers, script replies for the endpoint, run a sync task to its end and read the rows again.
 * The column that ties both directions together is pending_action: it decides what a push sends,
 * is cleared or replaced once the push has dealt with the row, and shields a row from the fetch
 * while it is set. Replies have to be scripted before the task that needs them runs.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/sync/families/commandes_sync.h"

namespace kesoru::test {
namespace {

using sync::CommandesSync;
const QString kEp = QStringLiteral("commandes.php");

class CommandesSyncTest : public DocSyncTest {
protected:
    // Queries the database on each call, so a Json taken before a task shows the old row; call it
    // again after a run.
    Json order(int64_t id) { return one("SELECT * FROM commandes WHERE id = ?", {id}); }
};

// The row is already 'livre', but a create goes out as en_attente. The push therefore leaves
// update_statut pending instead of null, and a second push delivers the real status.
TEST_F(CommandesSyncTest, CreateCarriesOnlyWhatTheServerTakesAndQueuesTheRealDeliveryStatus) {
    const int64_t product = addProduct("Sac", "901");
    // The order row holds the client's local id, while the body must carry the server's id: 55, as
    // a number although sync_id is stored as text.
    const int64_t client = addClient("Ana", "55");
    const int64_t id = addCommande(QStringLiteral("create"), std::nullopt, {product}, QStringLiteral("livre"));
    // The NULL notes and payment method bring out the defaults the body must use for them, an
    // empty text and "cash".
    exec("UPDATE commandes SET client_id = ?, notes = NULL, payment_method = NULL, succursale_id = 3 WHERE id = ?",
         {client, id});
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json(ok({{"data", {{"id", 300}, {"numero_commande", "CMD-0300"}}}})));

    runTask(CommandesSync::_syncCommandesToServer());

    const auto sent = posts(kEp);
    // An ASSERT, because sent[0] below would read past the end of an empty list.
    ASSERT_EQ(sent.size(), 1u);
    // The vectors must match exactly, so an extra key in the body fails the test just as a missing
    // one does.
    EXPECT_EQ(keysOf(sent[0]), (std::vector<std::string>{"action", "client_id", "new_client_name", "new_client_phone",
                                                          "produits", "remise_montant", "type_reglement",
                                                          "payment_method", "devise", "statut_livraison", "notes",
                                                          "montant_paye", "succursale_id", "client_uuid"}));
    EXPECT_EQ(sent[0]["action"], "create");
    EXPECT_EQ(sent[0]["client_id"], 55);
    EXPECT_EQ(sent[0]["new_client_name"], "");
    // The line names the product by its server id 901, not by the local id the order was created
    // with.
    EXPECT_EQ(sent[0]["produits"], Json::parse(R"([{"id":901,"quantite":2.0}])"));
    EXPECT_EQ(sent[0]["payment_method"], "cash");
    EXPECT_EQ(sent[0]["statut_livraison"], "en_attente");
    EXPECT_EQ(sent[0]["notes"], "");
    EXPECT_EQ(sent[0]["succursale_id"], 3);
    EXPECT_TRUE(server->last(kEp)->queryValue(QStringLiteral("token")) == kSyncToken);

    Json row = order(id);
    // After a create the server's number replaces the local one, and its numeric id 300 is kept as
    // text.
    EXPECT_EQ(row["sync_id"], "300");
    EXPECT_EQ(row["numero_commande"], "CMD-0300");
    EXPECT_EQ(row["pending_action"], "update_statut");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Commande synchronisée: CMDX202503070001")));

    // The next push sends the status the create could not carry, and only that.
    server->clearRequests();
    // The reply has no data: for a status change, success alone is enough to clear the pending
    // action.
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    runTask(CommandesSync::_syncCommandesToServer());
    ASSERT_EQ(posts(kEp).size(), 1u);
    EXPECT_EQ(posts(kEp)[0], Json::parse(R"({"action":"update_statut","commande_id":"300","nouveau_statut":"livre"})"));
    EXPECT_TRUE(order(id)["pending_action"].is_null());
}

// An order with no linked client sends the typed name and phone with a null client_id. The reply
// offers CMD-0300 as in the create test, but an update must not rename the order.
TEST_F(CommandesSyncTest, TypedInClientAndUpdateKeepTheLocalNumber) {
    const int64_t product = addProduct("Sac", "901");
    const int64_t id = addCommande(QStringLiteral("update"), QStringLiteral("300"), {product}, QStringLiteral("en_cours"));
    exec("UPDATE commandes SET client_name = 'Passant', client_phone = '0999' WHERE id = ?", {id});
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json(ok({{"data", {{"id", 300}, {"numero_commande", "CMD-0300"}}}})));

    runTask(CommandesSync::_syncCommandesToServer());

    const Json sent = posts(kEp).at(0);
    EXPECT_EQ(sent["action"], "update");
    EXPECT_EQ(sent["commande_id"], "300");
    EXPECT_TRUE(sent["client_id"].is_null());
    EXPECT_EQ(sent["new_client_name"], "Passant");
    EXPECT_EQ(sent["new_client_phone"], "0999");
    EXPECT_EQ(sent["statut_livraison"], "en_cours");
    // Differs from a create, where the number in the reply is adopted.
    EXPECT_EQ(order(id)["numero_commande"], "CMDX202503070001");
    EXPECT_TRUE(order(id)["pending_action"].is_null());
}

// Two ways for an order to have nothing to send: its lines name no product, or its product has no
// server id yet. Both must keep their create for a later push rather than go out incomplete or be
// dropped.
TEST_F(CommandesSyncTest, OrdersWithoutSendableProductsStayPending) {
    const int64_t unsynced = addProduct("Neuf");
    const int64_t withoutLines = addCommande(QStringLiteral("create"), std::nullopt, {std::nullopt, std::nullopt});
    const int64_t waiting = addCommande(QStringLiteral("create"), std::nullopt, {unsynced});
    // Orders would be accepted if they were sent, so the empty request list below is the push's
    // own decision and not the effect of a refusal.
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"id", 1}}}})));
    // The product's own push is refused, so it still has no server id when the orders go.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));

    runTask(CommandesSync::_syncCommandesToServer());

    EXPECT_TRUE(posts(kEp).empty());
    EXPECT_EQ(order(withoutLines)["pending_action"], "create");
    EXPECT_EQ(order(waiting)["pending_action"], "create");
    EXPECT_EQ(logs.count(QStringLiteral("  ⏳ Commande CMDX202503070001 en attente")), 1);
}

// A settlement is applied locally before the server agrees. When it is refused, the push reads
// that one order back and overwrites the local row with it, which undoes the payment.
TEST_F(CommandesSyncTest, RefusedSettlementTakesTheServersVersion) {
    const int64_t product = addProduct("Sac", "901");
    const int64_t id = addCommande(QStringLiteral("settle_debt"), QStringLiteral("300"), {product});
    // 9000 is the 5000 paid so far plus the 4000 still to be confirmed.
    exec("UPDATE commandes SET montant_paye = 9000, pending_settle_amount = 4000, pending_settle_method = 'mobile' "
         "WHERE id = ?",
         {id});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Déjà soldée"}}));
    // Replies are scripted per method, so the same endpoint can refuse the POST and still serve
    // the order to the GET that follows.
    server->reply(QStringLiteral("GET"), kEp,
                  FakeReply::json(ok({{"data",
                                       {{"id", 300},
                                        {"numero_commande", "CMD-0300"},
                                        {"montant_paye", 5000},
                                        {"company_id", 1},
                                        {"items", {{{"produit_id", 901}, {"quantite", 1}, {"prix_unitaire", 5000},
                                                    {"total_ligne", 5000}}}}}}})));

    runTask(CommandesSync::_syncCommandesToServer());

    // Only the pending 4000 is sent as montant_regle, not the 9000 total; sending the total would
    // count the earlier 5000 twice.
    EXPECT_EQ(withoutKey(posts(kEp).at(0)), Json::parse(R"({"action":"settle_debt","commande_id":"300","montant_regle":4000.0,"payment_method":"mobile"})"));
    const auto reads = gets(kEp);
    ASSERT_EQ(reads.size(), 1u);
    // The order is read alone by its server id, not through the dated list the normal fetch asks
    // for.
    EXPECT_EQ(reads[0].queryValue(QStringLiteral("get_commande")), QStringLiteral("300"));
    const Json row = order(id);
    // Back from 9000 to the server's 5000. The amount and method of the refused settlement must go
    // too, along with the pending action.
    EXPECT_EQ(row["montant_paye"], 5000.0);
    EXPECT_TRUE(row["pending_action"].is_null());
    EXPECT_TRUE(row["pending_settle_amount"].is_null());
    EXPECT_TRUE(row["pending_settle_method"].is_null());
    EXPECT_EQ(row["is_synced"], 1);
    // The server's item names product 901; the stored line must point at the local product row.
    EXPECT_EQ(one("SELECT produit_id FROM commande_details WHERE commande_id = ?", {id})["produit_id"], product);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Règlement commande CMDX202503070001 refusé: Déjà soldée")));
}

// With no server id there is nothing to cancel, update or settle remotely, so the push ends these
// actions locally without a request. Keeping them pending would retry them on each push.
TEST_F(CommandesSyncTest, ActionsOfAnOrderTheServerNeverHadSendNothing) {
    const int64_t product = addProduct("Sac", "901");
    const int64_t cancelled = addCommande(QStringLiteral("cancel"), std::nullopt, {product});
    // An empty sync id, here given as a present but empty string, counts as none just like
    // nullopt.
    const int64_t statut = addCommande(QStringLiteral("update_statut"), QString(), {product});
    const int64_t settle = addCommande(QStringLiteral("settle_debt"), std::nullopt, {product});

    runTask(CommandesSync::_syncCommandesToServer());

    EXPECT_EQ(server->count(kEp), 0);
    // The cancellation still takes effect locally although nothing was sent.
    EXPECT_EQ(order(cancelled)["statut"], "annulee");
    for (int64_t id : {cancelled, statut, settle}) EXPECT_TRUE(order(id)["pending_action"].is_null()) << id;
}

TEST_F(CommandesSyncTest, RefusedCancellationRestoresTheServersStatus) {
    const int64_t id = addCommande(QStringLiteral("cancel"), QStringLiteral("300"), {});
    // Puts the row in the state a local cancellation leaves, so the 'active' read at the end can
    // only come from the server's copy.
    exec("UPDATE commandes SET statut = 'annulee' WHERE id = ?", {id});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Livrée"}}));
    server->reply(QStringLiteral("GET"), kEp,
                  FakeReply::json(ok({{"data", {{"id", 300}, {"numero_commande", "CMD-0300"}, {"statut", "active"}}}})));

    runTask(CommandesSync::_syncCommandesToServer());

    EXPECT_EQ(order(id)["statut"], "active");
    EXPECT_TRUE(order(id)["pending_action"].is_null());
}

// Covers the fates of a fetched record: matched by number, skipped for a waiting local change,
// added, repeated within the same reply, and lacking an id.
TEST_F(CommandesSyncTest, FetchMergesTheLastSixtyDays) {
    const int64_t product = addProduct("Sac", "901");
    addClient("Ana", "55");
    const int64_t byNumber = addCommande(QStringLiteral("create"), std::nullopt, {product});
    // With no pending action and no sync id, this row can be matched only by its number CMD-0001.
    exec("UPDATE commandes SET pending_action = NULL, numero_commande = 'CMD-0001' WHERE id = ?", {byNumber});
    const int64_t pending = addCommande(QStringLiteral("update"), QStringLiteral("302"), {product});
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", Json::parse(R"([
        {"id": 301, "numero_commande": "CMD-0001", "client_id": 55, "items": [{"produit_id": 901, "quantite": 4}]},
        {"id": 302, "numero_commande": "CMD-0002", "montant_paye": 1},
        {"id": 303, "numero_commande": "CMD-0003", "items": [{"produit_id": 4040, "quantite": 1}]},
        {"id": 303, "numero_commande": "CMD-0003", "notes": "deuxième copie"},
        {"numero_commande": "sans id"}
    ])")}})));

    runTask(CommandesSync::_fetchCommandesFromServer({kSyncToken, 1, std::nullopt}));

    const auto reads = gets(kEp);
    ASSERT_EQ(reads.size(), 1u);
    // Sixty days before 7 March 2025: 7 days reach 28 February, 28 more reach 31 January and the
    // last 25 reach 6 January.
    EXPECT_EQ(reads[0].queryValue(QStringLiteral("date_from")), QStringLiteral("2025-01-06"));
    EXPECT_EQ(reads[0].queryValue(QStringLiteral("date_to")), QStringLiteral("2025-03-07"));
    // 301 updates the row matched by number, 302 is skipped, the first 303 is added and the second
    // 303 updates it: +1, 2 and 1. The record without an id is in none of the counts.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Commandes: +1 ajoutées, 2 mises à jour, 1 ignorées (modif. locale en attente)")));

    const Json matched = order(byNumber);
    EXPECT_EQ(matched["sync_id"], "301");
    EXPECT_EQ(matched["is_synced"], 1);
    EXPECT_EQ(matched["client_id"], one("SELECT id FROM clients WHERE sync_id = '55'")["id"]);
    // The server's lines replace the local ones. Appending would leave two lines here, the seeded
    // one and the one with quantity 4.
    EXPECT_EQ(rows("SELECT * FROM commande_details WHERE commande_id = ?", {byNumber}).size(), 1u);
    EXPECT_EQ(one("SELECT quantite FROM commande_details WHERE commande_id = ?", {byNumber})["quantite"], 4.0);
    EXPECT_EQ(order(pending)["montant_paye"], 5000.0); // local change waiting: untouched
    EXPECT_EQ(rows("SELECT * FROM commande_details WHERE commande_id = ?", {pending}).size(), 1u);

    const auto added = rows("SELECT * FROM commandes WHERE sync_id = '303'");
    // The second copy of 303 must find the row the first one added; otherwise there would be two
    // rows, or the first copy's notes would remain.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["notes"], "deuxième copie");
    EXPECT_TRUE(added[0]["client_id"].is_null());
}

// Goes through a refusal, an accepted empty list and a reply whose data is an object where a list
// is expected. An empty list is reported as nothing found, not as an error.
TEST_F(CommandesSyncTest, EmptyOrRefusedFetchStoresNothing) {
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", false}}));
    runTask(CommandesSync::_fetchCommandesFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur récupération commandes: "))) << "a refusal is a failure";
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", Json::array()}})));
    runTask(CommandesSync::_fetchCommandesFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🧾 Aucune commande trouvée")));

    server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"data", {{"id", 1}}}}));
    runTask(CommandesSync::_fetchCommandesFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération commandes: ")));
    // The object {"id": 1} from the last reply must not be taken for an order.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM commandes")["n"], 0);
}

} // namespace
} // namespace kesoru::test
