/*
 * Drives the delivery push and fetch against a scripted server and checks both ends: the requests
 * the server recorded and the rows left in the local database. Each test seeds rows with a pending
 * action, scripts the replies of livraisons.php, runs the task, then reads the rows back as JSON.
 * The replies must be in place before runTask, because the requests go out while it runs. Two
 * parameterized suites cover the number read that follows a create and the payments recorded while
 * a push is in flight.
 */
#include "doc_sync_fixture.h"
#include "create_body.h"

#include "services/sync/families/deliveries_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <memory>

namespace kesoru::test {
namespace {

using sync::DeliveriesSync;
const QString kEp = QStringLiteral("livraisons.php");

class DeliveriesSyncTest : public DocSyncTest {
protected:
    // Reads the row afresh on each call, so it shows the state after the last run. The deletion
    // test relies on the result being null once the row is gone.
    Json delivery(int64_t id) { return one("SELECT * FROM deliveries WHERE id = ?", {id}); }
    // COUNT(*) yields a row even when nothing matches, so a delivery without lines reads as 0 and
    // not as a null.
    int64_t linesOf(int64_t id) {
        return one("SELECT COUNT(*) AS n FROM delivery_items WHERE delivery_id = ?", {id})["n"].get<int64_t>();
    }
    // A delivery as the server lists it, always with one line for the server's product 901. Tests
    // seed a different number of lines or look up the product to see what the merge did with it.
    static Json serverDelivery(int id, const char* numero, double montantPaye = 0) {
        return {{"id", id},       {"numero_livraison", numero}, {"montant_paye", montantPaye},
                {"company_id", 1}, {"statut", "confirmed"},
                {"items", {{{"product_id", 901}, {"quantity", 2}, {"item_type", "product"}}}}};
    }
};

Json accepted(Json data) { return {{"success", true}, {"data", std::move(data)}}; }

// One outcome of the read that follows a create, with the number the local row must end up with.
struct NumberCase {
    const char* name;
    FakeReply read;
    const char* expectedNumber;
};

class DeliveryCreateNumber : public DeliveriesSyncTest, public ::testing::WithParamInterface<NumberCase> {};

// The create counts as done once the server has returned an id. In three of the four cases the
// read gives no number and the row keeps its local one, yet the sync id is stored and the pending
// action cleared.
TEST_P(DeliveryCreateNumber, CreateIsMarkedSyncedWhateverTheNumberReadGives) {
    const int64_t product = addProduct("Sac", "901");
    // The second line has no product; only the first is expected among the items sent.
    const int64_t id = addDelivery(QStringLiteral("create"), std::nullopt, {product, std::nullopt});
    // The reply holds an id but no number, so a server number can only come from the GET scripted
    // next.
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"id", 77}}}})));
    server->reply(QStringLiteral("GET"), kEp, GetParam().read);

    runTask(DeliveriesSync::_syncDeliveriesToServer());

    const Json sent = posts(kEp).at(0);
    // Comparing vectors makes the order of the keys count, not just their presence.
    EXPECT_EQ(keysOf(sent), (std::vector<std::string>{"action", "client_id", "client_name", "client_phone",
                                                       "livreur_nom", "items", "client_uuid"}));
    // The item carries the server's product id 901, not the local row id. The quantity 3 and the
    // prices 1 and 2800 are those addDelivery gives every line.
    EXPECT_EQ(sent["items"], Json::parse(R"([{"id":901,"quantity":3.0,"type":"product","price_original":1.0,"price_fc":2800.0,"currency":"USD"}])"));
    // The network layer may retry a read whose connection dropped.
    const auto reads = gets(kEp);
    // Stops the test when there was no read, since the next line indexes the first one.
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads[0].queryValue(QStringLiteral("get_delivery")), QStringLiteral("77"));
    const Json row = delivery(id);
    EXPECT_EQ(row["sync_id"], "77");
    EXPECT_EQ(row["numero_livraison"], GetParam().expectedNumber);
    EXPECT_TRUE(row["pending_action"].is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Read, DeliveryCreateNumber,
    ::testing::Values(NumberCase{"ServerNumber", FakeReply::json(accepted({{"numero_livraison", "LIV-0077"}})),
                                 "LIV-0077"},
                      NumberCase{"ReadFails", FakeReply::empty(500), "LIVX202503070001"},
                      NumberCase{"NoNumber", FakeReply::json(accepted(Json::object())), "LIVX202503070001"},
                      NumberCase{"Dropped", FakeReply::dropped(), "LIVX202503070001"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two rows in one run: an update that goes out and a create held back because its product has no
// server id.
TEST_F(DeliveriesSyncTest, UpdateKeepsTheNumberAndUnsyncedProductsWait) {
    const int64_t product = addProduct("Sac", "901");
    const int64_t id = addDelivery(QStringLiteral("update"), QStringLiteral("77"), {product});
    const int64_t waiting = addDelivery(QStringLiteral("create"), std::nullopt, {addProduct("Neuf")});
    // Refusing the product leaves "Neuf" without a server id, which is what keeps the second
    // delivery waiting.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"id", 77}}}})));

    runTask(DeliveriesSync::_syncDeliveriesToServer());

    ASSERT_EQ(posts(kEp).size(), 1u);
    EXPECT_EQ(posts(kEp)[0]["delivery_id"], "77");
    // An update makes no number read, unlike a create, so the local number has to survive.
    EXPECT_TRUE(gets(kEp).empty());
    EXPECT_EQ(delivery(id)["numero_livraison"], "LIVX202503070001");
    EXPECT_EQ(delivery(waiting)["pending_action"], "create");
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Livraison LIVX202503070001 en attente")));
}

// A refused deletion is given up: the pending action is cleared and the row takes the number, paid
// amount and lines that the GET returns.
TEST_F(DeliveriesSyncTest, RefusedDeleteBringsTheServersVersionBack) {
    addProduct("Sac", "901");
    const int64_t id = addDelivery(QStringLiteral("delete"), QStringLiteral("77"), {std::nullopt, std::nullopt});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Confirmée"}}));
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", serverDelivery(77, "LIV-0077", 8400)}})));

    runTask(DeliveriesSync::_syncDeliveriesToServer());

    EXPECT_EQ(posts(kEp).at(0), Json::parse(R"({"action":"delete","delivery_id":"77"})"));
    const Json row = delivery(id);
    EXPECT_TRUE(row["pending_action"].is_null());
    EXPECT_EQ(row["numero_livraison"], "LIV-0077");
    EXPECT_EQ(row["montant_paye"], 8400.0);
    // Two lines were seeded and the server's version has one. A result of 1 shows the lines were
    // replaced; adding to them would give 3.
    EXPECT_EQ(linesOf(id), 1);
    // The message names the local number, which the row still had when the server refused.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Suppression livraison LIVX202503070001 refusée: Confirmée")));
}

// A row without a server id is deleted with no request, while one with an id goes after the server
// agrees. The lines have to go in both cases, or they would be left without a parent.
TEST_F(DeliveriesSyncTest, DeletionsRemoveTheRowWithItsLines) {
    const int64_t never = addDelivery(QStringLiteral("delete"), std::nullopt, {std::nullopt});
    // Inside this test the variable hides the function of the same name.
    const int64_t accepted = addDelivery(QStringLiteral("delete"), QStringLiteral("78"), {std::nullopt});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));

    runTask(DeliveriesSync::_syncDeliveriesToServer());

    EXPECT_EQ(posts(kEp).size(), 1u); // only the one the server has
    for (int64_t id : {never, accepted}) {
        EXPECT_TRUE(delivery(id).is_null());
        EXPECT_EQ(linesOf(id), 0);
    }
}

// The refused confirmation is replaced by the server's version, with 100 paid. The accepted
// settlement is not read back and keeps its 3000. Both lose their pending amount, so neither is
// sent again.
TEST_F(DeliveriesSyncTest, PaymentActions) {
    const int64_t confirm = addDelivery(QStringLiteral("confirm_payment"), QStringLiteral("77"), {});
    // addDelivery takes no pending amounts, so they are written to their columns afterwards.
    exec("UPDATE deliveries SET pending_confirm_amount_paid = 8400, pending_confirm_remise_value = 5 WHERE id = ?",
         {confirm});
    const int64_t settle = addDelivery(QStringLiteral("settle_debt"), QStringLiteral("78"), {});
    exec("UPDATE deliveries SET pending_settle_amount = 1000, montant_paye = 3000 WHERE id = ?", {settle});
    server->on(QStringLiteral("POST"), kEp, [](const RecordedRequest& r) {
        // The payment confirmation is refused, the settlement accepted.
        return FakeReply::json({{"success", r.json->value("action", "") == "settle_debt"}, {"message", "Non"}});
    });
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", serverDelivery(77, "LIV-0077", 100)}})));

    runTask(DeliveriesSync::_syncDeliveriesToServer());

    const auto sent = posts(kEp);
    ASSERT_EQ(sent.size(), 2u);
    // withoutKey fails the test if client_uuid is absent or empty, then removes it so that the
    // rest can be compared exactly.
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"confirm_payment","delivery_id":"77","payment_method":"cash","amount_paid":8400.0,"payment_status":"paid","remise_type":"percentage","remise_value":5.0})"));
    EXPECT_EQ(withoutKey(sent[1]), Json::parse(R"({"action":"settle_debt","delivery_id":"78","payment_method":"cash","amount_paid":1000.0})"));
    ASSERT_EQ(gets(kEp).size(), 1u); // the refused one only
    EXPECT_EQ(delivery(confirm)["montant_paye"], 100.0);
    EXPECT_TRUE(delivery(confirm)["pending_confirm_amount_paid"].is_null());
    EXPECT_EQ(delivery(settle)["montant_paye"], 3000.0);
    EXPECT_TRUE(delivery(settle)["pending_settle_amount"].is_null());
    EXPECT_TRUE(delivery(settle)["pending_action"].is_null());
}

// A payment the user records while a push of the same delivery is on its way: it is written
// through a second connection to the file, as the screen would write it between two awaits.
struct PaymentDuringPushCase {
    const char* name;
    const char* action;         // what is pending before the first push
    const char* firstColumn;    // its amount
    double first;
    bool firstFails;            // the first push gets a 500 before the server applies it
    const char* duringColumn;   // where the payment recorded during (or after) the first push goes
    double during;
    // What the amounts of the POSTs the server applied must add up to.
    double expectedOnServer;
};

class PaymentDuringPush : public DeliveriesSyncTest, public ::testing::WithParamInterface<PaymentDuringPushCase> {};

// The handler sums the amounts it applies, so a lost payment gives less than expected and one sent
// twice gives more. Checking only the number of requests would not tell these apart, as two
// payments may travel together or separately.
TEST_P(PaymentDuringPush, EveryPaymentReachesTheServerOnce) {
    const PaymentDuringPushCase& c = GetParam();
    const int64_t id = addDelivery(QString::fromLatin1(c.action), QStringLiteral("77"), {});
    exec(std::string("UPDATE deliveries SET ") + c.firstColumn + " = ? WHERE id = ?", {c.first, id});
    const std::string file = service.path().toStdString();
    // Shared pointers let the handler keep its own hold on the counters beside the test body, and
    // the atomics allow it to run on another thread.
    auto paid = std::make_shared<std::atomic<double>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    server->on(QStringLiteral("POST"), kEp, [=](const RecordedRequest& r) {
        // Only the first POST records the second payment; without the counter each push would add
        // another and the total would never settle.
        const int call = ++*calls;
        if (call == 1) {
            // The last argument is the busy timeout: the write waits up to 5000 ms for a lock held
            // by the other connection before it fails.
            SQLite::Database other(file, SQLite::OPEN_READWRITE, 5000);
            // Column names can't be bound as parameters, so they are joined into the text.
            // COALESCE matters when the column is null: NULL + 300 would stay NULL and lose the
            // payment.
            SQLite::Statement add(other, std::string("UPDATE deliveries SET ") + c.duringColumn + " = COALESCE(" +
                                             c.duringColumn + ", 0) + ? WHERE id = ?");
            add.bind(1, c.during);
            add.bind(2, static_cast<int64_t>(id));
            add.exec();
            // Returns before the sum below, so a failed first push adds nothing to the total.
            if (c.firstFails) return FakeReply::text("Internal Server Error", "text/plain", 500);
        }
        *paid = *paid + (*r.json)["amount_paid"].get<double>();
        return FakeReply::json(ok());
    });
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", serverDelivery(77, "LIV-0077")}})));

    // The extra runs give the payment left over from the first push its chance to go out, and
    // would also expose one that is sent again.
    for (int run = 0; run < 3; ++run) runTask(DeliveriesSync::_syncDeliveriesToServer());

    EXPECT_DOUBLE_EQ(paid->load(), c.expectedOnServer);
    EXPECT_TRUE(delivery(id)["pending_action"].is_null());
    EXPECT_TRUE(delivery(id)["pending_settle_amount"].is_null());
}

// The expected totals are plain sums: 500 + 300 = 800 for the settlements and 1000 + 500 = 1500
// for the confirmation. The first two cases differ only in whether the first push fails.
INSTANTIATE_TEST_SUITE_P(
    Payments, PaymentDuringPush,
    ::testing::Values(
        PaymentDuringPushCase{"SettlementDuringASettlement", "settle_debt", "pending_settle_amount", 500, false,
                              "pending_settle_amount", 300, 800},
        PaymentDuringPushCase{"SettlementAfterAFailedSettlement", "settle_debt", "pending_settle_amount", 500, true,
                              "pending_settle_amount", 300, 800},
        PaymentDuringPushCase{"SettlementJoinedToAConfirmation", "confirm_payment", "pending_confirm_amount_paid", 1000,
                              false, "pending_confirm_amount_paid", 500, 1500}),
    [](const auto& info) { return std::string(info.param.name); });

// The server lists 77, which is waiting here for its deletion, and 79, which is new. The first
// must stay as it is and the second be added.
TEST_F(DeliveriesSyncTest, FetchLeavesADeliveryAwaitingDeletionAlone) {
    const int64_t product = addProduct("Sac", "901");
    const int64_t deleting = addDelivery(QStringLiteral("delete"), QStringLiteral("77"), {product});
    server->reply(QStringLiteral("GET"), kEp,
                  FakeReply::json(ok({{"data", {serverDelivery(77, "LIV-0077"), serverDelivery(79, "LIV-0079")}}})));

    runTask(DeliveriesSync::_fetchDeliveriesFromServer({kSyncToken, 1, std::nullopt}));

    // This is 30 days before 7 March 2025: 7 days back reach 28 February and 23 more reach 5
    // February.
    EXPECT_EQ(gets(kEp).at(0).queryValue(QStringLiteral("date_from")), QStringLiteral("2025-02-05"));
    EXPECT_EQ(delivery(deleting)["pending_action"], "delete");
    EXPECT_EQ(delivery(deleting)["numero_livraison"], "LIVX202503070001");
    const Json added = one("SELECT * FROM deliveries WHERE sync_id = '79'");
    // The server's line names product 901, but the stored one must hold the local id of the
    // product with that sync id.
    EXPECT_EQ(one("SELECT product_id FROM delivery_items WHERE delivery_id = ?", {added["id"]})["product_id"], product);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Livraisons: +1 ajoutées, 0 mises à jour")));
}

} // namespace
} // namespace kesoru::test
