/*
 * Checks how product returns travel between the local database and the server. A test writes a
 * sale and a return through the stores, scripts the server's answers, runs one push or fetch to
 * its end, then reads the recorded requests, the log and the rows. The push sends pending sales
 * first, because a return has to name its sale by a numeric server id and waits without one. The
 * fetch goes the other way: it turns server ids into local ones and decides whether a listed
 * return updates a row, completes one whose sending is in doubt, or is new.
 */
#include "sales_fixture.h"

#include "services/database/retours_store.h"
#include "services/sync/families/retours_sync.h"
#include "stand_in_server.h"
#include "support/retours_stand_in.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::RetoursSync;

namespace {

class RetoursSyncTest : public SalesSyncTest {
protected:
    // Opened on the same service as the base's stores, so a return can point at the sales and
    // products they insert.
    RetoursStore retours{service};

    // Inserts a pending return with one line, 1.5 at 1000, refunded 1500. Both ids are local ones;
    // turning them into server ids is the push's work.
    int64_t addRetour(int64_t venteId, int64_t productId, Json extra = Json::object()) {
        Json row = {{"numero_retour", "RET-1"}, {"vente_id", venteId}, {"client_id", 0},
                    {"date_retour", "2025-03-07T10:00:00.000"}, {"motif", "casse"}, {"company_id", 1},
                    {"created_at", "2025-03-07T10:00:00.000"}, {"is_synced", 0}};
        // Keys in `extra` replace the defaults or add to them, so one helper serves exchanges and
        // returns of another day. They reach the return's own row, not its line.
        for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
        // The fractional quantity matters: the push test expects 1 in the request for the 1.5
        // stored here.
        return retours.insertRetourWithDetails(row, {{{"produit_id", productId}, {"quantite", 1.5},
                                                      {"prix_unitaire", 1000}, {"total_rembourse", 1500}}});
    }
    // Runs the whole push, which sends pending sales to ventes.php before it looks at the returns.
    // Tests therefore script both endpoints.
    void push() { runTask(RetoursSync::_syncRetoursToServer(), 10s); }
    Json retour(int64_t id) { return one("SELECT * FROM retours_produits WHERE id = ?", {id}); }
};

// Two runs over the same rows. In the first the sale is refused, so the return has no server id to
// name; in the second the sale gets 901 and the return follows at once, without a third run.
TEST_F(RetoursSyncTest, AReturnWaitsForItsSaleAndGoesInTheRunThatPushedIt) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t venteId = addVente(QStringLiteral("VENTE-1"), {pain});
    const int64_t id = addRetour(venteId, pain);
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", false}}));
    // Scripted before the first push, so the count of 0 below shows a return held back and not one
    // that failed for lack of an answer.
    server->reply(QStringLiteral("POST"), QStringLiteral("retours_produits.php"),
                  FakeReply::json(ok({{"id", 61}, {"numero_retour", "R-61"}, {"montant_rembourse", "1500"}})));

    push();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Retour #%1 en attente (vente pas encore synchronisée)").arg(id)));
    EXPECT_EQ(server->count(QStringLiteral("retours_produits.php")), 0);

    // Takes the place of the refusal above. The sale now receives 901, the value the return must
    // carry as vente_id.
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json(ok({{"id", 901}})));
    push();
    const auto sent = server->requests(QStringLiteral("retours_produits.php"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(sent[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);
    // Compared as an ordered list, so a field added, dropped or moved in the form fails here, even
    // an empty one such as notes.
    EXPECT_EQ(sent[0].formKeys(), (QStringList{"action", "vente_id", "motif", "notes", "produits", "client_uuid"}));
    EXPECT_EQ(sent[0].formValue(QStringLiteral("vente_id")), QStringLiteral("901"));
    // 55 is the product's server id, not its local one, and the stored 1.5 goes out as the whole
    // number 1.
    EXPECT_EQ(sent[0].formValue(QStringLiteral("produits")), QStringLiteral(R"([{"id":55,"quantite":1}])"));
    EXPECT_EQ(sent[0].formValue(QStringLiteral("notes")), QString());
    const Json row = retour(id);
    EXPECT_EQ(row["is_synced"], 1);
    // The reply's number 61 is kept as text, while its text "1500" becomes the number 1500.0 two
    // lines below. The server's number also replaces the local RET-1.
    EXPECT_EQ(row["sync_id"], "61");
    EXPECT_EQ(row["numero_retour"], "R-61");
    EXPECT_EQ(row["montant_rembourse"], 1500.0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Retour synchronisé: R-61")));
}

// Against servers written apart, which number their sales themselves: the return waits while its
// sale is not on the server, then names the sale by the server's own id, never by ours.
TEST_F(RetoursSyncTest, AReturnNamesItsSaleByTheIdTheServerGaveIt) {
    StandInServer sales(*server, false);
    RetoursStandIn returns(*server);
    // Four foreign sales push the server's numbering ahead of the local one. With equal ids the
    // test could not tell which of the two the return carried.
    for (int i = 0; i < 4; ++i) sales.seed("ventes.php", {{"numero_vente", "VTE-AILLEURS"}});
    const int64_t serverPain = sales.seed("products.php", {{"name", "Pain"}, {"stock", 10.0}});
    const int64_t pain = addProduct(QStringLiteral("Pain"), QString::number(serverPain));
    const int64_t venteId = addVente(QStringLiteral("VENTE-1"), {pain});
    const int64_t id = addRetour(venteId, pain);

    // Fails one sale request with nothing stored. The second push meets no fault, so the same sale
    // then goes through.
    server->fault(QStringLiteral("POST"), QStringLiteral("ventes.php"), Fault::errorBeforeStore);
    push();
    EXPECT_EQ(server->count(QStringLiteral("retours_produits.php")), 0);
    EXPECT_TRUE(returns.records().empty());
    EXPECT_EQ(retour(id)["is_synced"], 0);

    push();
    const std::vector<Json> stored = sales.records("ventes.php");
    // Four seeded sales plus ours. A sixth would mean the sale was stored twice after the failed
    // attempt.
    ASSERT_EQ(stored.size(), 5);
    const int64_t serverVente = stored.back()["id"].get<int64_t>();
    // Guards the check on vente_id below, which would prove nothing if both ids were equal.
    ASSERT_NE(serverVente, venteId);
    EXPECT_EQ(one("SELECT sync_id FROM ventes WHERE id = ?", {venteId})["sync_id"], std::to_string(serverVente));
    const Json kept = returns.records();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0]["vente_id"], serverVente);
    EXPECT_EQ(retour(id)["sync_id"], kept[0]["id"].dump());
    EXPECT_EQ(retour(id)["is_synced"], 1);
}

// A sale that keeps a server id no body can send as a number is not on the server as far as its
// returns go: they wait rather than name the sale by another id.
TEST_F(RetoursSyncTest, AReturnWaitsWhileItsSaleKeepsAnIdThatIsNoNumber) {
    // Letters, a blank, digits with a tail, and a decimal. A lenient parser would read "12a" as 12
    // and "1.5" as 1, and the return would name a sale that is not its own.
    for (const char* stored : {"abc", " ", "12a", "1.5"}) {
        SCOPED_TRACE(std::string("sale sync_id \"") + stored + "\"");
        server->clearRequests();
        const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
        // A sale given a sync id is stored as synced, so the form of that id is what holds the
        // return back here.
        const int64_t venteId = addVente(QStringLiteral("VENTE-") + QString::fromLatin1(stored), {pain}, {},
                                         QString::fromLatin1(stored));
        const int64_t id = addRetour(venteId, pain);
        server->reply(QStringLiteral("POST"), QStringLiteral("retours_produits.php"),
                      FakeReply::json(ok({{"id", 61}, {"numero_retour", "R-61"}})));

        push();
        EXPECT_EQ(server->count(QStringLiteral("retours_produits.php")), 0);
        EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Retour #%1 en attente (vente pas encore synchronisée)").arg(id)));
        EXPECT_EQ(retour(id)["is_synced"], 0);
        retours.updateRetour(id, {{"is_synced", 1}}); // out of the next case's way
    }
}

// An exchange also names the product handed over. The answer is a success without an id, which
// must not count as synced, since the row would have no server id to be matched by later.
TEST_F(RetoursSyncTest, AnExchangeAddsItsThreeFieldsAndAReplyWithoutIdLeavesItPending) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t gateau = addProduct(QStringLiteral("Gâteau"), QStringLiteral("56"));
    const int64_t venteId = addVente(QStringLiteral("VENTE-1"), {pain}, {}, QStringLiteral("901"));
    // The new product is given by its local id and must leave as 56. The quantity 2.9 must leave
    // as 2: it is cut, not rounded.
    const int64_t id = addRetour(venteId, pain,
                                 {{"type_operation", "echange"}, {"nouveau_produit_id", gateau}, {"nouvelle_quantite", 2.9}});
    server->reply(QStringLiteral("POST"), QStringLiteral("retours_produits.php"), FakeReply::json(ok()));

    push();

    const auto sent = server->last(QStringLiteral("retours_produits.php"));
    ASSERT_TRUE(sent);
    // The exchange fields sit between produits and client_uuid; a plain return, as in the first
    // test, has none of them.
    EXPECT_EQ(sent->formKeys(), (QStringList{"action", "vente_id", "motif", "notes", "produits", "echange",
                                             "nouveau_produit_id", "nouvelle_quantite", "client_uuid"}));
    EXPECT_EQ(sent->formValue(QStringLiteral("echange")), QStringLiteral("1"));
    EXPECT_EQ(sent->formValue(QStringLiteral("nouveau_produit_id")), QStringLiteral("56"));
    EXPECT_EQ(sent->formValue(QStringLiteral("nouvelle_quantite")), QStringLiteral("2"));
    EXPECT_EQ(retour(id)["is_synced"], 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⚠️ Retour #%1 accepté sans identifiant").arg(id)));
    EXPECT_FALSE(logs.contains(QStringLiteral("✅ Retour synchronisé")));
}

// The first item has a local sale, client and product to match, the second has none. A later fetch
// of the first item without its lines then checks that an update does not empty the return.
TEST_F(RetoursSyncTest, TheFetchTranslatesSaleClientAndProductsAndKeepsLinesWhenNoneCome) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t client = addClient(QStringLiteral("081"), QStringLiteral("44"));
    const int64_t venteId = addVente(QStringLiteral("VENTE-1"), {pain}, client, QStringLiteral("901"));
    const Json list = Json::array(
        {{{"id", 61}, {"numero_retour", "R-61"}, {"vente_id", 901}, {"client_id", 44}, {"type_operation", "echange"},
          {"nouveau_produit_id", 777},
          {"details", Json::array({{{"produit_id", 55}, {"quantite", 2.5}, {"prix_unitaire", "100"}}})}},
         {{"id", 62}, {"numero_retour", "R-62"}, {"vente_id", 5000}, {"client_id", 6000}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"), FakeReply::json(ok({{"data", list}})));

    // Token, company 1 and no branch.
    runTask(RetoursSync::_fetchRetoursFromServer({kSyncToken, 1, {}}), 10s);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Retours: +2 ajoutés, 0 mis à jour")));
    const Json first = one("SELECT * FROM retours_produits WHERE sync_id = '61'");
    EXPECT_EQ(first["vente_id"], venteId);
    EXPECT_EQ(first["client_id"], client);
    EXPECT_EQ(first["nouveau_produit_id"], 777) << "no local product: the server's id";
    // The item gives neither currency nor status, so CDF and approuve are the defaults the fetch
    // fills in.
    EXPECT_EQ(first["devise"], "CDF");
    EXPECT_EQ(first["statut"], "approuve");
    const auto lines = rows("SELECT * FROM retour_details WHERE retour_id = ?", {first["id"]});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["produit_id"], pain);
    // The listed 2.5 is stored without its fraction.
    EXPECT_EQ(lines[0]["quantite"], 2.0);
    const Json second = one("SELECT * FROM retours_produits WHERE sync_id = '62'");
    EXPECT_EQ(second["vente_id"], 5000) << "nothing matches: the raw value";
    EXPECT_EQ(second["client_id"], 6000);

    // Again without lines: matched by server id, its lines stay.
    Json again = list[0];
    // A missing details key is not an empty list. Treating it as one would delete the line stored
    // by the first fetch.
    again.erase("details");
    server->reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"),
                  FakeReply::json(ok({{"data", Json::array({again})}})));
    runTask(RetoursSync::_fetchRetoursFromServer({kSyncToken, 1, {}}), 10s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Retours: +0 ajoutés, 1 mis à jour")));
    EXPECT_EQ(rows("SELECT * FROM retour_details WHERE retour_id = ?", {first["id"]}).size(), 1u);
}

// A return the server lists without a number or a kind is stored as a refund with an empty
// number, not lost with the rest of the list.
TEST_F(RetoursSyncTest, AReturnListedWithoutItsNumberIsStoredWithTheOthers) {
    // The incomplete item comes first on purpose: an error on it that stopped the loop would lose
    // R-82 as well.
    const Json list = Json::array({{{"id", 81}, {"vente_id", 900}, {"montant_rembourse", "250.5"}},
                                   {{"id", 82}, {"numero_retour", "R-82"}, {"vente_id", 900}, {"type_operation", "echange"}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"), FakeReply::json(ok({{"data", list}})));

    runTask(RetoursSync::_fetchRetoursFromServer({kSyncToken, 1, {}}), 10s);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Retours: +2 ajoutés, 0 mis à jour")));
    const Json bare = one("SELECT * FROM retours_produits WHERE sync_id = '81'");
    EXPECT_EQ(bare["numero_retour"], "");
    EXPECT_EQ(bare["type_operation"], "remboursement");
    EXPECT_EQ(bare["montant_rembourse"], 250.5);
    // Rows that come from the server are stored as synced, so the next push does not send them
    // back.
    EXPECT_EQ(bare["is_synced"], 1);
    EXPECT_EQ(bare["company_id"], 1);
    EXPECT_TRUE(bare["nouveau_produit_id"].is_null());
    const Json numbered = one("SELECT * FROM retours_produits WHERE sync_id = '82'");
    EXPECT_EQ(numbered["numero_retour"], "R-82");
    EXPECT_EQ(numbered["type_operation"], "echange");
}

// Returns in doubt of one sale on one day, against a server that lists them under its own ids and
// date form: each takes the record of its own products; a record listed without lines, by the
// sale and the day.
TEST_F(RetoursSyncTest, AReturnInDoubtTakesTheRecordOfItsOwnProducts) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t gateau = addProduct(QStringLiteral("Gâteau"), QStringLiteral("56"));
    const int64_t venteId = addVente(QStringLiteral("VENTE-1"), {pain, gateau}, {}, QStringLiteral("901"));
    // Both returns share sale, date and reason; the product of their line is the one thing that
    // tells them apart.
    const int64_t ofPain = addRetour(venteId, pain);
    const int64_t ofGateau = addRetour(venteId, gateau);
    // Puts both returns in the state of a request sent without a known outcome. An UPDATE touches
    // existing rows only, so the returns must already have their rows in sync_row_keys.
    exec("UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'retours_produits'");
    const auto lineOf = [](int product) { return Json::array({{{"produit_id", product}, {"quantite", 1}}}); };
    // Listed in the reverse of the local order: taking records in turn would give 72 to the return
    // of Pain. The sale id comes once as text and once as a number, and the time differs from the
    // local 10:00:00 while the day agrees.
    const Json list = Json::array(
        {{{"id", 72}, {"vente_id", "901"}, {"date_retour", "2025-03-07 10:04:59"}, {"details", lineOf(56)}},
         {{"id", 71}, {"vente_id", 901}, {"date_retour", "2025-03-07 10:04:58"}, {"details", lineOf(55)}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"), FakeReply::json(ok({{"data", list}})));

    runTask(RetoursSync::_fetchRetoursFromServer({kSyncToken, 1, {}}), 10s);

    EXPECT_EQ(retour(ofPain)["sync_id"], "71");
    EXPECT_EQ(retour(ofGateau)["sync_id"], "72");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retours_produits")["n"], 2) << "both records were ours";

    // Same sale and product as the first return but one day later, so the day is what leads record
    // 73 to this row.
    const int64_t third = addRetour(venteId, pain, {{"date_retour", "2025-03-08T09:00:00.000"}});
    // Limited to the new row, as the first two returns already have their server ids.
    exec("UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'retours_produits' AND row_id = ?", {third});
    Json bare = {{"id", 73}, {"vente_id", 901}, {"date_retour", "2025-03-08 09:00:03"}};
    server->reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"),
                  FakeReply::json(ok({{"data", Json::array({list[0], list[1], bare})}})));
    runTask(RetoursSync::_fetchRetoursFromServer({kSyncToken, 1, {}}), 10s);
    EXPECT_EQ(retour(third)["sync_id"], "73");
}

} // namespace
