/*
 * Checks the push and fetch of withdrawal vouchers. A voucher's pending_action decides what the
 * push sends: the stored create request, a payment or a status change; the answer then clears the
 * columns of that action. Tests insert a voucher in one such state, script the endpoint, run the
 * task once or twice and compare the request bodies and the row. Much of the care goes into
 * sending nothing twice, and into losing no change recorded while a request is under way.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/database/retours_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/families/retrait_bons_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace kesoru::test {
namespace {

using sync::RetraitBonsSync;
// Creates, payments, status changes and the list all use this one endpoint, so tests tell them
// apart by method or by the action in the body.
const QString kEp = QStringLiteral("retrait_client.php");

class RetraitBonsSyncTest : public DocSyncTest {
protected:
    // An empty `action` gives a synced voucher with nothing to send; a non-empty one is stored as
    // pending. All vouchers share client, branch 3 and company 1, so tests vary the number when
    // they need to tell them apart.
    int64_t addBon(const QString& action, std::optional<QString> syncId, std::optional<QString> payload = {},
                   const QString& numero = QStringLiteral("BRX202503070001")) {
        RetraitBon b;
        b.numeroBon = numero;
        b.syncId = std::move(syncId);
        b.clientName = QStringLiteral("Ana");
        b.statut = QStringLiteral("en_attente");
        b.companyId = 1;
        b.succursaleId = 3;
        b.createdAt = DateTime::local(2025, 3, 7, 9, 0);
        b.isSynced = action.isEmpty() ? 1 : 0;
        if (!action.isEmpty()) b.pendingAction = action;
        b.pendingCreatePayload = std::move(payload);
        return RetoursStore(service).insertRetraitBon(b);
    }
    Json bon(int64_t id) { return one("SELECT * FROM retrait_bons WHERE id = ?", {id}); }
    // The stored request as it goes out: its bytes, then the voucher's key.
    QByteArray sentAs(const QString& payload, int64_t id) {
        // Drops the closing brace and writes it again after the key, so {"a":1} becomes
        // {"a":1,"client_uuid":"K"}. The payload must therefore end in its brace and hold at least
        // one field, and the voucher must already have a key, since the optional is read
        // unchecked.
        QByteArray bytes = payload.toUtf8();
        bytes.chop(1);
        return bytes + R"(,"client_uuid":")" + SyncKeys(service).keyOf("retrait_bons", id)->toUtf8() + "\"}";
    }
};

// Spacing and key order as the screen wrote them: the server must get exactly these bytes.
const QString kPayload = QStringLiteral(
    R"({"action":"create_bon", "items":[{"id":901,"name":"Sac","quantity":2}],"client_name":"Ana","pay_now":false,"amount_paid":0})");

TEST_F(RetraitBonsSyncTest, StoredCreateRequestGoesOutByteForByte) {
    const int64_t id = addBon(QStringLiteral("create"), std::nullopt, kPayload);
    // The id and number come nested under data. Both are taken over: 640 as text in sync_id,
    // BR-0640 in place of the local number.
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json(ok({{"data", {{"retrait_id", 640}, {"numero_bon", "BR-0640"}}}})));

    runTask(RetraitBonsSync::_syncRetraitBonsToServer());

    const auto sent = server->requests(kEp);
    ASSERT_EQ(sent.size(), 1u);
    // Raw bytes, not parsed JSON: parsing and writing again would lose the space before "items"
    // and still compare equal as JSON.
    EXPECT_EQ(sent[0].body, sentAs(kPayload, id));
    EXPECT_EQ(sent[0].header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(sent[0].queryValue(QStringLiteral("token")), kSyncToken);
    const Json row = bon(id);
    EXPECT_EQ(row["sync_id"], "640");
    EXPECT_EQ(row["numero_bon"], "BR-0640");
    EXPECT_TRUE(row["pending_create_payload"].is_null());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Bon de retrait synchronisé: BR-0640")));
}

// Sent again, an accepted create would be a second voucher on the server.
TEST_F(RetraitBonsSyncTest, CreateAcceptedWithoutItsNumberKeepsTheLocalNumberAndIsNotSentAgain) {
    const int64_t id = addBon(QStringLiteral("create"), std::nullopt, kPayload);
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"retrait_id", 640}}}})));

    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    // An action left pending by the first run would go out here, and the count of 1 below would
    // fail.
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());

    EXPECT_EQ(server->count(kEp), 1);
    EXPECT_EQ(bon(id)["sync_id"], "640");
    EXPECT_EQ(bon(id)["numero_bon"], "BRX202503070001");
    EXPECT_TRUE(bon(id)["pending_action"].is_null());
}

// The create was accepted but the answer lacks the id, so the voucher cannot be named and must not
// be created again. The next run reads the list instead and finds the voucher by the client_uuid
// sent with the create.
TEST_F(RetraitBonsSyncTest, CreateAcceptedWithoutItsIdIsLookedForBeforeItIsSentAgain) {
    const int64_t id = addBon(QStringLiteral("create"), std::nullopt, kPayload);
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"numero_bon", "BR-0640"}}}})));
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("  ⚠️ Bon de retrait BRX202503070001 accepté sans identifiant, recherché au prochain passage")));

    // The server lists it with the key it was sent.
    const QString key = *SyncKeys(service).keyOf("retrait_bons", id);
    Json listed = Json::array();
    listed.push_back({{"id", 640}, {"numero_bon", "BR-0640"}, {"client_uuid", key}});
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", listed}})));
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());

    // The first request is the create and the last one a GET, so the second run sent no create.
    EXPECT_EQ(server->requests(kEp).size(), 2u) << "one create, one read";
    EXPECT_EQ(server->last(kEp)->method, QStringLiteral("GET"));
    EXPECT_EQ(bon(id)["sync_id"], "640");
    EXPECT_EQ(bon(id)["numero_bon"], "BR-0640");
    // The listed voucher completed the local row; a second row would mean it was taken for a new
    // one.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retrait_bons")["n"], 1);
}

// A refusal is still an answer: it ends a payment or a status change, whose columns are cleared,
// and the second run sends nothing more. A voucher without a server id got no answer and keeps its
// action.
TEST_F(RetraitBonsSyncTest, AnsweredPaymentAndStatusChangesAreNotRetried) {
    const int64_t payment = addBon(QStringLiteral("confirm_payment"), QStringLiteral("640"));
    exec("UPDATE retrait_bons SET pending_payment_amount = 2500, pending_payment_currency = 'USD' WHERE id = ?",
         {payment});
    const int64_t status = addBon(QStringLiteral("update_status"), QStringLiteral("641"));
    exec("UPDATE retrait_bons SET pending_status = 'retire' WHERE id = ?", {status});
    // Has no sync id, so there is no bon_id to send and the payment has to wait.
    const int64_t unsent = addBon(QStringLiteral("confirm_payment"), std::nullopt);
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Déjà payé"}}));

    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // No payment method was stored, so cash is filled in. The payment carries a client key,
    // removed here before comparing; the status change below is compared whole and has none.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"confirm_payment","bon_id":"640","succursale_id":3,"payment_method":"cash","payment_currency":"USD","amount_paid":2500.0})"));
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"update_status","bon_id":"641","status":"retire"})"));
    for (const char* column : {"pending_action", "pending_payment_amount", "pending_payment_currency"})
        EXPECT_TRUE(bon(payment)[column].is_null()) << column;
    EXPECT_TRUE(bon(status)["pending_status"].is_null());
    EXPECT_EQ(bon(unsent)["pending_action"], "confirm_payment");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Paiement en attente BRX202503070001 rejeté: Déjà payé")));
}

// A voucher written offline may hold a product the server does not know yet. It names that product
// by local_product_id and waits until the product has a server id.
TEST_F(RetraitBonsSyncTest, VoucherWaitsForItsProductsServerIds) {
    const int64_t product = addProduct("Neuf");
    const QString draft = QStringLiteral(R"({"action":"create_bon","items":[{"local_product_id":%1,"name":"Neuf","quantity":1}],"notes":""})")
                              .arg(product);
    const int64_t id = addBon(QStringLiteral("create"), std::nullopt, draft);
    // Refuses the product, so it stays without a server id during the first run.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), kEp,
                  FakeReply::json(ok({{"data", {{"retrait_id", 640}, {"numero_bon", "BR-0640"}}}})));

    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    EXPECT_EQ(server->count(kEp), 0);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Bon de retrait BRX202503070001 en attente (produits pas encore synchronisés)")));

    // Stands for a later successful product push; the voucher's stored request is left as it was.
    exec("UPDATE products SET sync_id = '905', is_synced = 1 WHERE id = ?", {product});
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    ASSERT_EQ(server->count(kEp), 1);
    // The local_product_id pair is replaced in place by "id":905, a number though sync_id holds
    // text. The rest of the request keeps its bytes.
    EXPECT_EQ(server->last(kEp)->body,
              sentAs(QStringLiteral(R"({"action":"create_bon","items":[{"id":905,"name":"Neuf","quantity":1}],"notes":""})"), id));
    EXPECT_EQ(bon(id)["sync_id"], "640");
}

// Vouchers 1 to 600 are synced and get updated, 601 has a local change and is left alone, and 602
// exists here by number alone, so the server's 602 is added beside it.
TEST_F(RetraitBonsSyncTest, FetchMatchesEveryVoucherBySyncId) {
    // More than the screen's list of 500: the oldest ones must match too.
    for (int i = 1; i <= 600; ++i)
        addBon(QString(), QString::number(i), std::nullopt, QStringLiteral("BR-%1").arg(i));
    const int64_t pending = addBon(QStringLiteral("update_status"), QStringLiteral("601"));
    const int64_t sameNumber = addBon(QString(), std::nullopt, std::nullopt, QStringLiteral("BR-602"));
    Json data = Json::array();
    for (int i = 1; i <= 602; ++i)
        data.push_back({{"id", i}, {"numero_bon", "BR-" + std::to_string(i)}, {"statut", "pret"},
                        {"items", {{{"product_name", "Sac"}, {"quantity", 1}}}}});
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", data}})));

    runTask(RetraitBonsSync::_fetchRetraitBonsFromServer({kSyncToken, 1, std::nullopt}));

    // 602 local vouchers plus the added one.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retrait_bons")["n"], 603);
    // The 600 updated vouchers and the added one; the pending voucher and the unsynced BR-602 keep
    // their status.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retrait_bons WHERE statut = 'pret'")["n"], 601);
    EXPECT_EQ(bon(pending)["statut"], "en_attente");
    EXPECT_TRUE(bon(sameNumber)["sync_id"].is_null()); // numbers are not compared
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Bons de retrait: +1 ajoutés, 600 mis à jour, 1 ignorés (modif. locale en attente)")));
}

// A payment recorded (through a second connection, as the screen would between two awaits) while
// the status push is on its way still goes out: the status push clears only its own columns.
TEST_F(RetraitBonsSyncTest, APaymentRecordedDuringAStatusPushReachesTheServer) {
    const int64_t id = addBon(QStringLiteral("update_status"), QStringLiteral("640"));
    exec("UPDATE retrait_bons SET pending_status = 'retire' WHERE id = ?", {id});
    const std::string file = service.path().toStdString();
    server->on(QStringLiteral("POST"), kEp, [=](const RecordedRequest& r) {
        // Limited to the status request. Without this condition the payment's own request would
        // record the payment again.
        if ((*r.json)["action"] == "update_status") {
            // The second connection waits up to 5000 ms for a lock before it gives up.
            SQLite::Database other(file, SQLite::OPEN_READWRITE, 5000);
            // Replaces update_status in pending_action while that request is unanswered. The push
            // must then see that the action is no longer the one it sent, and leave it.
            SQLite::Statement pay(other, "UPDATE retrait_bons SET pending_action = 'confirm_payment', "
                                         "pending_payment_amount = 2000, pending_payment_method = 'cash' WHERE id = ?");
            pay.bind(1, static_cast<int64_t>(id));
            pay.exec();
        }
        return FakeReply::json(ok());
    });

    runTask(RetraitBonsSync::_syncRetraitBonsToServer());
    // The payment has to be out by the end of this run, after the status change and once.
    runTask(RetraitBonsSync::_syncRetraitBonsToServer());

    std::vector<std::string> actions;
    for (const RecordedRequest& r : server->requests(kEp)) actions.push_back((*r.json)["action"]);
    EXPECT_EQ(actions, (std::vector<std::string>{"update_status", "confirm_payment"}));
    EXPECT_EQ((*server->last(kEp)->json)["amount_paid"], 2000.0);
    EXPECT_TRUE(bon(id)["pending_action"].is_null());
    EXPECT_TRUE(bon(id)["pending_payment_amount"].is_null());
}

} // namespace
} // namespace kesoru::test
