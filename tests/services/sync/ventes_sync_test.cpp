/*
 * Checks the two-way sync of sales between the local database and the server's ventes.php, with a
 * fake server that plays scripted replies and records what it receives. In the push tests, local
 * products, clients and sales are set up, a POST reply is scripted, the push is run, and then the
 * recorded requests, the sale rows and the log lines are read. In the fetch tests, a list of
 * server records goes in through a GET reply or straight through insertVenteFromServerData, and
 * the resulting rows are compared. Replies must be scripted before the task runs, because the push
 * and fetch read them while running. Local ids and server ids are kept apart throughout: rows are
 * found by local id, and sync_id holds the server's.
 */
#include "sales_fixture.h"

#include "services/database/search_keys.h"
#include "services/sync/families/ventes_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::VentesSync;

namespace {

// Adds to the sales fixture the scripted replies and the short helpers that the tests below share.
// A test that needs another answer scripts it again for the same method and path, and the later
// reply is the one served.
class VentesSyncTest : public SalesSyncTest {
protected:
    // A push contacts products.php and clients.php as well as ventes.php, so both get an accepting
    // reply here. The client reply carries no id, and a test that depends on a refusal must
    // replace these defaults.
    void SetUp() override {
        SalesSyncTest::SetUp();
        server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json(ok({{"data", {{"id", 1}}}})));
        server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json(ok()));
    }
    // Sets the answer to every posted sale, so when a push sends several sales they all get this
    // same body.
    void replyToSales(const Json& body) {
        server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json(body));
    }
    void push() { runTask(VentesSync::_syncVentesToServer(), 10s); }
    // Scripts the list and runs the fetch in one step, so a second call in the same test replaces
    // the list. The 1 and 2 are the same company and branch numbers that serverVente puts in its
    // records.
    void fetch(const Json& list) {
        server->reply(QStringLiteral("GET"), QStringLiteral("ventes.php"), FakeReply::json(ok({{"data", list}})));
        runTask(VentesSync::_fetchVentesFromServer({kSyncToken, 1, 2}), 10s);
    }
    // Finds the first posted sale with this number. Requests without a JSON body are skipped, and
    // an empty result means the sale was never sent, which some tests assert. The request is
    // returned as a copy.
    std::optional<RecordedRequest> sentFor(const std::string& numero) {
        for (const RecordedRequest& r : server->requests(QStringLiteral("ventes.php")))
            if (r.json && (*r.json)["numero_vente"] == numero) return r;
        return std::nullopt;
    }
    // A server sale record as ventes.php lists it.
    static Json serverVente(Json id, const std::string& numero, double total = 4000,
                            const std::string& date = "2025-03-06T15:00:00", Json details = Json::array()) {
        // One total fills total_ht, total_apres_remise and total_ttc, so a single argument is
        // enough to make a record differ. There is no client_id, so tests about clients add it
        // themselves. The id is a Json value so that it can be given as a number or as text.
        return {{"id", id},           {"numero_vente", numero}, {"date_vente", date},   {"total_ht", total},
                {"total_apres_remise", total}, {"tva", 0},       {"total_ttc", total},  {"payment_method", "cash"},
                {"created_by", 7},    {"company_id", 1},        {"succursale_id", 2},   {"details", details}};
    }
};

TEST_F(VentesSyncTest, TheBodyHasThePartsKeysInOrderAndTheClientAsTheServerKnowsIt) {
    // The second argument is the server id. The body must carry 55 and 44 in place of the local
    // ids of this product and client.
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t known = addClient(QStringLiteral("081"), QStringLiteral("44"));
    const int64_t fresh = addClient(QStringLiteral("082"));
    const int64_t a = addVente(QStringLiteral("VENTE-A"), {pain}, known);
    const int64_t b = addVente(QStringLiteral("VENTE-B"), {pain}, fresh);
    addVente(QStringLiteral("VENTE-C"), {pain});
    const int64_t d = addVente(QStringLiteral("VENTE-D"), {pain});
    // VENTE-D holds an empty text instead of NULL as its server id, the other form in which a sale
    // can be unknown to the server.
    exec("UPDATE ventes SET sync_id = '' WHERE id = ?", {d});
    // The fresh client stays unsynced: its push is refused.
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json({{"success", false}}));
    // Every posted sale is refused, yet VENTE-A, VENTE-C and VENTE-D are all expected among the
    // requests: one refusal must not end the run.
    replyToSales({{"success", false}, {"message", "non"}});

    push();

    const auto sentA = sentFor("VENTE-A");
    ASSERT_TRUE(sentA);
    EXPECT_EQ(sentA->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(sentA->queryValue(QStringLiteral("company_id")), QStringLiteral("1"));
    EXPECT_EQ(sentA->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    // The comparison covers order as well as presence, so adding, dropping or moving a key in the
    // body fails here. client_uuid comes last, after the details.
    const std::vector<std::string> expected{
        "action", "numero_vente", "client_id", "date_vente", "total_ht", "remise_type", "remise_value",
        "remise_montant", "total_apres_remise", "tva", "total_ttc", "payment_method", "payment_currency",
        "payment_status", "montant_paye", "monnaie", "montant_du", "statut", "notes", "created_by", "company_id",
        "benefice_total", "succursale_id", "fidelite_points_used", "fidelite_discount", "details", "client_uuid"};
    std::vector<std::string> keys;
    for (auto it = sentA->json->begin(); it != sentA->json->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ((*sentA->json)["action"], "add");
    EXPECT_EQ((*sentA->json)["client_id"], 44);
    EXPECT_EQ((*sentA->json)["date_vente"], "2025-03-07T09:30:00.000");
    const Json line = (*sentA->json)["details"][0];
    // The line is compared as text, which also fixes the key order and the decimal form of the
    // amounts: 1.5 x 1000.0 gives 1500.0. The line's id and vente_id stay local, while product_id
    // is the server's 55.
    EXPECT_EQ(line.dump(), R"({"id":)" + std::to_string(one("SELECT id FROM vente_details WHERE vente_id = ?", {a})["id"].get<int64_t>()) +
                               R"(,"vente_id":)" + std::to_string(a) +
                               R"(,"product_id":55,"quantity":1.5,"unit_price":1000.0,"total_price":1500.0,)"
                               R"("purchase_price":0.0,"benefice":0.0,"unit_price_usd":0.0,"tva_amount":0.0,)"
                               R"("tva_rate":0.0,"product_name":"Pain"})");
    EXPECT_FALSE(sentFor("VENTE-B")) << "no server id for its client yet: it waits";
    // VENTE-C has no client at all, which is sent as an explicit null. That differs from VENTE-B,
    // whose client exists but has no server id and so holds the sale back.
    EXPECT_TRUE((*sentFor("VENTE-C")->json)["client_id"].is_null());
    EXPECT_EQ((*sentFor("VENTE-D")->json)["action"], "add");
    EXPECT_FALSE(sentFor("VENTE-D")->json->contains("id")) << "an empty sync_id is a create";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync vente VENTE-A: non")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Vente VENTE-B en attente (client pas encore synchronisé)")));
    EXPECT_EQ(vente(b)["is_synced"], 0);
}

// The reply's number replaces the provisional one, so the row ends as V-1 while the log line still
// names VENTE-1, the number it was sent under.
TEST_F(VentesSyncTest, AnAcceptedSaleTakesTheServersIdNumberAndPoints) {
    const int64_t id = addVente(QStringLiteral("VENTE-1"), {addProduct(QStringLiteral("Pain"), QStringLiteral("55"))});
    replyToSales({{"success", true}, {"id", 901}, {"numero_vente", "V-1"}, {"fidelite_points_earned", 3}});

    push();

    const Json row = vente(id);
    EXPECT_EQ(row["sync_id"], "901");
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["numero_vente"], "V-1");
    EXPECT_EQ(row["fidelite_points_earned"], 3);
    // The reply gave earned points but no balance, and the missing field must stay NULL rather
    // than become 0.
    EXPECT_TRUE(row["fidelite_points_balance"].is_null());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Vente synchronisée: VENTE-1")));
}

TEST_F(VentesSyncTest, AConflictHoldsTheSaleBackAndAConflictAsTextIsAnOrdinaryRefusal) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t id = addVente(QStringLiteral("VENTE-1"), {pain});
    // The reply has no message, so the stored reason is the fallback text "Stock insuffisant".
    replyToSales({{"success", false}, {"conflict", true}});
    push();
    EXPECT_EQ(vente(id)["conflict_reason"], "Stock insuffisant");
    EXPECT_EQ(vente(id)["is_synced"], 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Conflit vente VENTE-1: Stock insuffisant")));
    // Clearing the recorded requests makes the count below cover the second push only; the first
    // push did send the sale.
    server->clearRequests();
    push();
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0) << "a conflicted sale is not sent again";

    const int64_t other = addVente(QStringLiteral("VENTE-2"), {pain});
    // Here conflict is the text "true", not a boolean. It must not count as a conflict, so no
    // reason is stored and the sale is not held back as VENTE-1 is.
    replyToSales({{"success", false}, {"conflict", "true"}, {"message", "Refus"}});
    push();
    EXPECT_TRUE(vente(other)["conflict_reason"].is_null());
    EXPECT_EQ(vente(other)["is_synced"], 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync vente VENTE-2: Refus")));
}

// One line is ready, since Pain has server id 55, and the other is not. A single unready line is
// enough to hold back the whole sale, because the body names products by server id.
TEST_F(VentesSyncTest, ALineWhoseProductHasNoServerIdKeepsTheSalePending) {
    const int64_t offline = addProduct(QStringLiteral("Gâteau"));
    const int64_t id = addVente(QStringLiteral("VENTE-1"), {addProduct(QStringLiteral("Pain"), QStringLiteral("55")), offline});
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    // The server would accept the sale, so the zero count below shows that it was held back
    // locally and not refused.
    replyToSales({{"success", true}, {"id", 901}});

    push();

    EXPECT_EQ(server->count(QStringLiteral("products.php")), 1) << "the products go first";
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
    EXPECT_EQ(vente(id)["is_synced"], 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Vente VENTE-1 en attente (produit pas encore synchronisé)")));
}

// The unsynced product would be a reason to call products.php, but it is only pushed on behalf of
// a waiting sale. With no sale, the request count over all paths stays 0.
TEST_F(VentesSyncTest, NothingToPushSendsNothingNotEvenTheProducts) {
    addProduct(QStringLiteral("Gâteau"));
    push();
    EXPECT_EQ(server->count(), 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📦 Aucune vente à synchroniser")));
}

// Both records describe sale 700, once with numeric ids and once with text ids, and must meet in
// one row. The first is counted as added and the second as an update, which takes the total from
// 4000 to 5000.
TEST_F(VentesSyncTest, ARepeatedRecordIsAddedThenUpdatedAndLinesTranslateTheirProducts) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t client = addClient(QStringLiteral("081"), QStringLiteral("44"));
    Json first = serverVente(700, "V-700", 4000, "2025-03-06T15:00:00",
                             Json::array({{{"product_id", 55}, {"quantity", 2}, {"unit_price", 1000}, {"total_price", 2000}},
                                          {{"product_id", 999}, {"quantity", 1}, {"unit_price", 2000}, {"total_price", 2000}}}));
    first["client_id"] = 44;
    Json again = serverVente("700", "V-700", 5000);
    again["client_id"] = "44";

    fetch(Json::array({first, again}));

    EXPECT_TRUE(logs.hasLine(QStringLiteral("📦 2 vente(s) reçue(s)")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Ventes: +1 ajoutées, 1 mises à jour")));
    const Json row = vente(700);
    EXPECT_EQ(row["sync_id"], "700") << "a free server id is the local id too";
    EXPECT_EQ(row["total_ttc"], 5000.0);
    EXPECT_EQ(row["client_id"], client);
    EXPECT_EQ(row["is_synced"], 1);
    // Ordering by id gives the lines in the order they were inserted, so index 0 is the product
    // with server id 55 and index 1 the unknown 999.
    const auto lines = rows("SELECT product_id FROM vente_details WHERE vente_id = 700 ORDER BY id");
    ASSERT_EQ(lines.size(), 2u) << "the second record has no lines: the first one's stay";
    EXPECT_EQ(lines[0]["product_id"], pain);
    EXPECT_EQ(lines[1]["product_id"], 999) << "an unknown product keeps the server's id";
}

// The server's record carries no cancelled flag, so taking it as it stands would reset the sale to
// 0. The local flag must win for as long as an unsynced return points at the sale, and no longer.
TEST_F(VentesSyncTest, ASaleCancelledByALocalReturnStaysCancelledUntilTheReturnIsPushed) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t id = addVente(QStringLiteral("V-700"), {pain}, {}, QStringLiteral("700"), 4000);
    exec("UPDATE ventes SET cancelled = 1 WHERE id = ?", {id});
    // is_synced = 0 is what makes this return pending. The update further down sets it to 1, and
    // the same server record then has the opposite effect.
    exec("INSERT INTO retours_produits (numero_retour, vente_id, client_id, date_retour, motif, company_id, created_at, "
         "is_synced) VALUES ('RET-1', ?, 0, '2025-03-07T10:00:00.000', 'casse', 1, '2025-03-07T10:00:00.000', 0)",
         {id});
    const Json record = serverVente(700, "V-700"); // the server has not heard of the return

    fetch(Json::array({record}));
    EXPECT_EQ(one("SELECT cancelled FROM ventes WHERE id = ?", {id})["cancelled"], 1) << "offered for return again";
    EXPECT_EQ(one("SELECT total_ttc FROM ventes WHERE id = ?", {id})["total_ttc"], 4000.0) << "the rest is the server's";

    // The return pushed: from then on the server's copy says what it holds.
    exec("UPDATE retours_produits SET is_synced = 1, sync_id = '61'");
    fetch(Json::array({record}));
    EXPECT_EQ(one("SELECT cancelled FROM ventes WHERE id = ?", {id})["cancelled"], 0);
}

// A fetch writes the search keys of the sales it writes once, at its end: they must come out as the
// row-by-row keys of every other write would, in the trigram index too, and a failed fetch must
// leave them, and the keys' upkeep of later writes, as they were.
TEST_F(VentesSyncTest, AFetchLeavesTheSearchKeysOfTheSalesItWritesAsTheyStand) {
    // Three sales cover the three cases: 700 is new, the one with sync_id 800 is rewritten by the
    // fetch, and VENTE-L2 is not in the reply and must keep its keys.
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t known = addVente(QStringLiteral("VENTE-L1"), {pain}, {}, QStringLiteral("800"));
    const int64_t waiting = addVente(QStringLiteral("VENTE-L2"), {pain});
    const auto keys = [this](int64_t id) {
        const Json row = one("SELECT cles FROM ventes_recherche WHERE vente_id = ?", {id});
        const Json indexed = one(std::string("SELECT cles FROM ") + search::kTrigramTable + " WHERE rowid = ?", {id});
        EXPECT_EQ(indexed, row) << "sale " << id << ": the trigram index holds the keys as they stand";
        return row.is_null() ? std::string("<none>") : row["cles"].get<std::string>();
    };
    const auto lineOf = [](const std::string& name) {
        return Json{{"product_id", 55}, {"quantity", 1}, {"unit_price", 1000}, {"total_price", 1000}, {"product_name", name}};
    };
    const Json added = serverVente(700, "V-700", 2000, "2025-03-06T15:00:00",
                                   Json::array({lineOf("Crème Brûlée"), lineOf("Thé")}));
    const Json renamed = serverVente(800, "V-800", 1000, "2025-03-06T15:00:00", Json::array({lineOf("Éclair")}));

    fetch(Json::array({added, renamed}));

    ASSERT_TRUE(logs.hasLine(QStringLiteral("✅ Ventes: +1 ajoutées, 1 mises à jour")));
    // Keys are the sale number followed by one product name per line, in lower case and without
    // accents: "V-700" with "Crème Brûlée" and "Thé" gives "v-700\ncreme brulee\nthe". The
    // rewritten sale must lose both its old number and its old "pain" line.
    const struct {
        int64_t id;
        std::string expected;
    } after[] = {{700, "v-700\ncreme brulee\nthe"}, {known, "v-800\neclair"}, {waiting, "vente-l2\npain"}};
    for (const auto& a : after) EXPECT_EQ(keys(a.id), a.expected) << "sale " << a.id;
    // Searches through the index itself instead of reading its content back, so an index whose
    // terms were not updated would be caught. Only sale 700 contains the word.
    EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + search::kTrigramTable + " WHERE " + search::kTrigramTable +
                  " MATCH '\"brulee\"'")["n"],
              1);

    // A reply that fails half-way writes nothing, its keys neither.
    fetch(Json::array({serverVente(900, "V-900", 1000, "2025-03-06T15:00:00", Json::array({lineOf("Perdu")})), 42}));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes_recherche WHERE cles LIKE '%perdu%'")["n"], 0);
    for (const auto& a : after) EXPECT_EQ(keys(a.id), a.expected) << "sale " << a.id;

    // Writes after the fetch keep their keys, and a sale made here its idempotency key, as before.
    const int64_t later = addVente(QStringLiteral("VENTE-L3"), {pain});
    EXPECT_EQ(keys(later), "vente-l3\npain");
    // Checks that the fetch has not left the row keys of locally made sales switched off: the new
    // sale has exactly one.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM sync_row_keys WHERE table_name = 'ventes' AND row_id = ?", {later})["n"], 1);
}

// A trigger the fetch does not know of (a later version's, a user's audit) still runs for every
// row the fetch writes: the keys are then kept row by row, as any other write keeps them.
TEST_F(VentesSyncTest, ATriggerTheFetchDoesNotKnowStillRunsForEveryRow) {
    exec("CREATE TABLE lignes_vues (vente_id INTEGER)");
    // Stands for a trigger the fetch cannot account for. It records one row per inserted sale
    // line, so skipped trigger runs would show as a lower count.
    exec("CREATE TRIGGER lignes_vues_ai AFTER INSERT ON vente_details BEGIN "
         "INSERT INTO lignes_vues (vente_id) VALUES (NEW.vente_id); END");
    const Json line{{"product_id", 55}, {"quantity", 1}, {"unit_price", 1000}, {"total_price", 1000}, {"product_name", "Thé"}};
    fetch(Json::array({serverVente(700, "V-700", 2000, "2025-03-06T15:00:00", Json::array({line, line}))}));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM lignes_vues WHERE vente_id = 700")["n"], 2);
    // The two identical lines both count: the name appears twice in the keys, just as the audit
    // table holds two rows.
    EXPECT_EQ(one("SELECT cles FROM ventes_recherche WHERE vente_id = 700")["cles"], "v-700\nthe\nthe");
}

// The valid record comes first and is still not kept: a list is stored whole or not at all. The
// log is matched by its beginning because the error text follows it.
TEST_F(VentesSyncTest, ARecordThatIsNotAnObjectDropsTheWholeReply) {
    fetch(Json::array({serverVente(700, "V-700"), 42}));
    EXPECT_EQ(count("ventes"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération ventes: ")));
}

// A provisional number alone does not identify a sale, since two workstations can draw the same
// one. The first record agrees on number, date and total (2500) and is joined to the local sale;
// the second shares only the number, with 9000 at 11:00 against 2500 at 09:30, and becomes a row
// of its own.
TEST_F(VentesSyncTest, ANumberMatchNeedsTheSameDateAndTotalAndAnUnsentSale) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const DateTime at = DateTime::local(2025, 3, 7, 9, 30, 0);
    const int64_t mine = addVente(QStringLiteral("VENTE202503070001"), {pain}, {}, {}, 2500, at);
    // A held-back sale can still be matched, and the match must remove the reason along with
    // marking it synced.
    exec("UPDATE ventes SET conflict_reason = 'Stock insuffisant' WHERE id = ?", {mine});
    const int64_t pending = addVente(QStringLiteral("VENTE202503070002"), {pain}, {}, {}, 2500, at);

    // The same sale, as the server recorded it; then another workstation's sale that drew the
    // same provisional number.
    fetch(Json::array({serverVente(800, "VENTE202503070001", 2500, "2025-03-07T09:30:00"),
                       serverVente(801, "VENTE202503070002", 9000, "2025-03-07T11:00:00")}));

    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Ventes: +1 ajoutées, 1 mises à jour")));
    EXPECT_EQ(vente(mine)["sync_id"], "800");
    EXPECT_EQ(vente(mine)["is_synced"], 1);
    EXPECT_TRUE(vente(mine)["conflict_reason"].is_null()) << "the server wins: the conflict is cleared";
    EXPECT_EQ(vente(pending)["is_synced"], 0);
    EXPECT_TRUE(vente(pending)["sync_id"].is_null());
    EXPECT_EQ(vente(pending)["total_ttc"], 2500.0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes WHERE sync_id = '801'")["n"], 1);
}

// The server's id equals the local id of an unrelated, unsent sale. Using it as the row id would
// overwrite that sale, so the new row gets another local id and keeps the server's id in sync_id.
TEST_F(VentesSyncTest, AServerIdTakenByAnotherLocalSaleLandsUnderANewLocalId) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t local = addVente(QStringLiteral("VENTE-LOCAL"), {pain});

    fetch(Json::array({serverVente(local, "V-SERVER", 4000, "2025-03-06T15:00:00",
                                   Json::array({{{"product_id", 55}, {"quantity", 1}, {"unit_price", 4000},
                                                 {"total_price", 4000}}}))}));

    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Ventes: +1 ajoutées, 0 mises à jour")));
    EXPECT_EQ(vente(local)["numero_vente"], "VENTE-LOCAL");
    EXPECT_EQ(vente(local)["is_synced"], 0);
    const Json added = one("SELECT * FROM ventes WHERE numero_vente = 'V-SERVER'");
    EXPECT_NE(added["id"], local);
    EXPECT_EQ(added["sync_id"], std::to_string(local));
    // The new lines must be attached to the new local id. If they followed the server's id they
    // would land on VENTE-LOCAL, whose own single line is counted next.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details WHERE vente_id = ?", {added["id"]})["n"], 1);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details WHERE vente_id = ?", {local})["n"], 1);

    // The next fetch finds it by its server id.
    logs.clear();
    fetch(Json::array({serverVente(local, "V-SERVER")}));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Ventes: +0 ajoutées, 1 mises à jour")));
}

// The upsert returns the local id of the row, and the repeated call must return 950 again and
// update the total instead of adding a second row. The second argument is the signed-in company.
TEST_F(VentesSyncTest, TheSingleUpsertTranslatesTheClientAndMatchesLikeTheFetch) {
    const int64_t client = addClient(QStringLiteral("081"), QStringLiteral("44"));
    Json record = serverVente(950, "V-950");
    record["client_id"] = 44;

    EXPECT_EQ(SyncService::insertVenteFromServerData(record, 1), 950);
    EXPECT_EQ(vente(950)["client_id"], client);
    record["total_ttc"] = 7000;
    EXPECT_EQ(SyncService::insertVenteFromServerData(record, 1), 950);
    EXPECT_EQ(vente(950)["total_ttc"], 7000.0);
    EXPECT_EQ(count("ventes"), 1);

    // A record without an id is turned down with an empty result, while details that are not a
    // list raise an exception. In both cases the count must stay at 1, so sale 951 leaves no
    // partial row behind.
    EXPECT_EQ(SyncService::insertVenteFromServerData(Json{{"numero_vente", "X"}}, 1), std::nullopt);
    EXPECT_THROW(SyncService::insertVenteFromServerData(Json{{"id", 951}, {"details", "x"}}, 1), std::exception);
    EXPECT_EQ(count("ventes"), 1);
}

} // namespace

// However the server names the company (or does not), a sale lands once, under the signed-in
// company, and the next upsert or fetch of it finds that row.
TEST_F(VentesSyncTest, AServerSaleLandsOnceUnderTheSignedInCompanyWhateverItsCompanyReads) {
    // An empty optional means the key is left out, while Json() sends the key with a null value.
    // Both are tested because a reader of the record can treat them differently.
    const struct {
        const char* name;
        std::optional<Json> company;
    } cases[] = {{"absent", std::nullopt}, {"null", Json()}, {"zero", 0}, {"as text", "1"}, {"as number", 1}};
    int64_t id = 960;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json record = serverVente(id, "V-" + std::to_string(id));
        // serverVente puts company 1 in each record, so the key is removed first; otherwise the
        // "absent" case would not be absent.
        record.erase("company_id");
        if (c.company) record["company_id"] = *c.company;

        ASSERT_EQ(SyncService::insertVenteFromServerData(record, 1), id);
        EXPECT_EQ(vente(id)["company_id"], 1);
        record["total_ttc"] = 5000;
        EXPECT_EQ(SyncService::insertVenteFromServerData(record, 1), id) << "a second payment reply";
        // The third write of the same sale goes through the fetch, which must find the row made by
        // the single upsert. The count by sync_id would be 2 if either path stored the company
        // differently from how the other looks it up.
        fetch(Json::array({record}));
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes WHERE sync_id = ?", {std::to_string(id)})["n"], 1);
        EXPECT_EQ(vente(id)["company_id"], 1);
        EXPECT_EQ(vente(id)["total_ttc"], 5000.0);
        // Each case uses its own sale, 960 to 964, so a row left by one case cannot satisfy the
        // next.
        ++id;
    }
}

TEST_F(VentesSyncTest, AnotherCompanysSaleIsNeitherStoredNorWrittenOverOurs) {
    EXPECT_EQ(SyncService::insertVenteFromServerData(serverVente(970, "V-970"), 1), 970);
    // Same id and number as our sale, but with a total of 1, so an overwrite would show in
    // total_ttc.
    Json foreign = serverVente(970, "V-970", 1);
    foreign["company_id"] = 2;

    EXPECT_EQ(SyncService::insertVenteFromServerData(foreign, 1), std::nullopt);
    // Unlike a malformed record, another company's sale is skipped alone: 971, which follows it in
    // the same reply, must still be stored.
    fetch(Json::array({foreign, serverVente(971, "V-971")}));

    EXPECT_EQ(count("ventes"), 2);
    EXPECT_EQ(vente(970)["total_ttc"], 4000.0);
    EXPECT_EQ(vente(970)["company_id"], 1);
    EXPECT_EQ(vente(971)["company_id"], 1);
}
