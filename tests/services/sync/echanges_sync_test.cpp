/*
 * Runs the push and the fetch of counter-value exchanges against a fake server and checks request
 * bodies, local rows and log lines. The sync tests seed products, clients and exchanges in the
 * local database, script the server's replies, drive one sync task to its end, then read back the
 * recorded requests and the rows. Replies have to be scripted before the task is driven, because
 * it sends its requests while it runs. Local ids and server ids differ throughout, so an assertion
 * on an id also shows which side it belongs to.
 */
#include "sales_fixture.h"
#include "create_body.h"

#include "core/sent_forms.h"
#include "services/database/retours_store.h"
#include "services/sync/families/echanges_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::EchangesSync;

namespace {

class EchangesSyncTest : public SalesSyncTest {
protected:
    RetoursStore retours{service};

    // Stores a pending exchange for an outside client and returns its local row id. Both product
    // ids are local ones; without `ancien` the product brought back is known by its name alone.
    // The amounts mix whole and fractional values (3 and 1500.5) so that the body sent shows how
    // both kinds are written.
    int64_t addEchange(const QString& numero, int64_t nouveau, std::optional<int64_t> ancien = {}) {
        EchangeContrevaleur e{.numeroEchange = numero,
                              .typeClient = QStringLiteral("externe"),
                              .externeNom = QStringLiteral("Kabila"),
                              .dateEchange = DateTime::local(2025, 3, 7, 9),
                              .ancienProduitId = ancien,
                              .ancienProduitNom = QStringLiteral("Sac"),
                              .ancienProduitCurrency = QStringLiteral("CDF"),
                              .nouveauProduitId = nouveau,
                              .nouveauProduitCurrency = QStringLiteral("CDF"),
                              .quantiteAncien = 3,
                              .quantiteNouveau = 1,
                              .prixAncien = 1500.5,
                              .prixNouveau = 0.5,
                              .montantPaye = 2000,
                              .paymentMethod = QStringLiteral("cash"),
                              .companyId = 1,
                              .pendingAction = QStringLiteral("create")};
        return retours.insertEchangeContrevaleur(e);
    }
};

TEST_F(EchangesSyncTest, AnExchangeWaitsForItsNewProductAndSendsEveryNumberAsText) {
    // No server id is given for this product, so an exchange that hands it out cannot be sent yet.
    const int64_t offline = addProduct(QStringLiteral("Gâteau"));
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t waiting = addEchange(QStringLiteral("ECH-1"), offline);
    const int64_t sent = addEchange(QStringLiteral("ECH-2"), pain);
    // A refused product leaves Gâteau without a server id even if the push tries to send it first,
    // so ECH-1 has to stay behind.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), QStringLiteral("echanges_contrevaleur.php"),
                  FakeReply::json(ok({{"id", 88}, {"numero_echange", "EC-88"}})));

    runTask(EchangesSync::_syncEchangesContrevaleurToServer(), 10s);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Échange ECH-1 en attente (nouveau produit pas encore synchronisé)")));
    const auto posts = server->requests(QStringLiteral("echanges_contrevaleur.php"));
    // Two exchanges are pending and one request arrives: the waiting one does not block the other.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(posts[0].header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);
    // The comparison is on the dumped text, so the order of the members and their kinds count as
    // well as their values: a quantity of 3 must go as "3.0" in quotes, and the product as its
    // server id "55", not its local one.
    EXPECT_EQ(withoutKey(*posts[0].json).dump(),
              R"({"action":"create","type_client":"externe","externe_nom":"Kabila","externe_telephone":"",)"
              R"("externe_boutique":"","ancien_produit_nom":"Sac","ancien_produit_currency":"CDF",)"
              R"("nouveau_produit_id":"55","quantite_ancien":"3.0","quantite_nouveau":"1.0","prix_ancien":"1500.5",)"
              R"("prix_nouveau":"0.5","payment_method":"cash","amount_paid":"2000.0","notes":""})");
    // The reply's id is kept as text, and the server's number replaces the local ECH-2.
    const Json row = one("SELECT * FROM echanges_contrevaleur WHERE id = ?", {sent});
    EXPECT_EQ(row["sync_id"], "88");
    EXPECT_EQ(row["numero_echange"], "EC-88");
    EXPECT_TRUE(row["pending_action"].is_null());
    // Still marked for creation, so a later push can pick it up once its product has a server id.
    EXPECT_EQ(one("SELECT pending_action FROM echanges_contrevaleur WHERE id = ?", {waiting})["pending_action"], "create");
}

// A known customer and the product brought back go as the server's ids, in their places; an
// internal customer sends no outside details.
TEST_F(EchangesSyncTest, AnInternalExchangeNamesItsClientAndOldProductByTheServersIds) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t sac = addProduct(QStringLiteral("Sac"), QStringLiteral("21"));
    const int64_t client = addClient(QStringLiteral("0990000001"), QStringLiteral("340"));
    const int64_t id = addEchange(QStringLiteral("ECH-3"), pain, sac);
    // The helper makes outside exchanges, so the row is switched by hand. Its externe_nom stays
    // "Kabila", which shows that the client type, not an empty name, keeps the outside details out
    // of the body.
    exec("UPDATE echanges_contrevaleur SET type_client = 'interne', client_id = ? WHERE id = ?", {client, id});
    server->reply(QStringLiteral("POST"), QStringLiteral("echanges_contrevaleur.php"),
                  FakeReply::json(ok({{"id", 91}, {"numero_echange", "EC-91"}})));

    runTask(EchangesSync::_syncEchangesContrevaleurToServer(), 10s);

    const auto posts = server->requests(QStringLiteral("echanges_contrevaleur.php"));
    ASSERT_EQ(posts.size(), 1);
    // client_id stands where the three externe_ members were, and ancien_produit_id comes right
    // after the old product's name. Local ids are turned into the server's: the client into "340",
    // Sac into "21", Pain into "55".
    EXPECT_EQ(withoutKey(*posts[0].json).dump(),
              R"({"action":"create","type_client":"interne","client_id":"340","ancien_produit_nom":"Sac",)"
              R"("ancien_produit_id":"21","ancien_produit_currency":"CDF","nouveau_produit_id":"55",)"
              R"("quantite_ancien":"3.0","quantite_nouveau":"1.0","prix_ancien":"1500.5","prix_nouveau":"0.5",)"
              R"("payment_method":"cash","amount_paid":"2000.0","notes":""})");
    EXPECT_EQ(one("SELECT sync_id FROM echanges_contrevaleur WHERE id = ?", {id})["sync_id"], "91");
}

TEST_F(EchangesSyncTest, NumberTextIsShortestWithAFractionAndNoExponentInTheUsualRange) {
    EXPECT_EQ(fields::shortestDecimal(3), QStringLiteral("3.0"));
    EXPECT_EQ(fields::shortestDecimal(1500.5), QStringLiteral("1500.5"));
    EXPECT_EQ(fields::shortestDecimal(0.0001), QStringLiteral("0.0001"));
    // A shortest form that switches to an exponent would give 1e+16 here; the text must keep its
    // digits and still end in ".0".
    EXPECT_EQ(fields::shortestDecimal(1e16), QStringLiteral("10000000000000000.0"));
}

TEST_F(EchangesSyncTest, TheFetchNeverOverwritesALocalExchange) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t local = addEchange(QStringLiteral("ECH-1"), pain);
    // Puts the row in the state a successful push leaves, known to the server as 88, so the fetch
    // meets an exchange that is already here.
    exec("UPDATE echanges_contrevaleur SET sync_id = '88', pending_action = NULL, is_synced = 1 WHERE id = ?", {local});
    // Three cases in one list: 88 is held locally under another number, 89 is new and its product
    // 55 is known here, 90 is new and no local product has the server id 404.
    const Json list = Json::array({{{"id", 88}, {"numero_echange", "EC-88"}, {"total_nouveau", 99999}, {"nouveau_produit_id", 55}},
                                   {{"id", 89}, {"numero_echange", "EC-89"}, {"nouveau_produit_id", 55}},
                                   {{"id", 90}, {"numero_echange", "EC-90"}, {"nouveau_produit_id", 404}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("echanges_contrevaleur.php"), FakeReply::json(ok({{"data", list}})));

    runTask(EchangesSync::_fetchEchangesContrevaleurFromServer({kSyncToken, 1, {}}), 10s);

    // The count in the log is of rows received, including 88, which changes nothing.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Échanges contre-valeur: 3 reçus")));
    EXPECT_EQ(one("SELECT numero_echange FROM echanges_contrevaleur WHERE id = ?", {local})["numero_echange"], "ECH-1");
    // The server's 55 is stored as Pain's local id.
    EXPECT_EQ(one("SELECT nouveau_produit_id FROM echanges_contrevaleur WHERE sync_id = '89'")["nouveau_produit_id"], pain);
    // With no local product to translate to, the server's own number is kept, and the exchange is
    // stored all the same.
    EXPECT_EQ(one("SELECT nouveau_produit_id FROM echanges_contrevaleur WHERE sync_id = '90'")["nouveau_produit_id"], 404);
    // One local row and two new ones: 88 did not come in a second time.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM echanges_contrevaleur")["n"], 3);
}

} // namespace
