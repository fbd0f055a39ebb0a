#include "doc_sync_fixture.h"
#include "fault_cases.h"
#include "stand_in_server.h"

#include "models/retrait_bon.h"
#include "services/database/catalogue_store.h"
#include "services/database/retours_store.h"
#include "services/retrait_client_service.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "viewmodels/retrait_client_viewmodel.h"

#include <functional>
#include <memory>
#include <set>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;
using sync::Family;

// Makes the base fixture's helpers public, because the seeding lambdas in the case table are not
// members and receive the fixture as an argument.
class PaymentsTest : public DocSyncTest {
public:
    using DocSyncTest::addCommande;
    using DocSyncTest::addDelivery;
    using DocSyncTest::exec;
    DatabaseService& db_() { return service; }

protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        // A time-out after store must come before the server's reply.
        sync::setTimeouts(kFaultTimeouts);
    }
};

// A synced document with one payment action waiting: the server holds it unpaid; `more` is paid
// locally after the first run, as a screen records a further settlement (0: none).
struct PaymentCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    Family family;
    std::string endpoint;
    const char* table;
    // A function rather than a value, so each test starts from a fresh, unpaid record.
    std::function<Json()> serverRecord;
    std::function<int64_t(PaymentsTest&)> seedLocal; // the row, with its first payment waiting
    const char* pendingAmount;                       // the column the further settlement adds to
    double more;
    // What the server must hold at the end: the first payment plus the further one, as in 500 +
    // 300 = 800, or the first alone when more is 0.
    double expectedPaid;
};

class PaymentRecordedOnceTest : public PaymentsTest,
                                public ::testing::WithParamInterface<std::tuple<PaymentCase, FaultCase, bool>> {};

TEST_P(PaymentRecordedOnceTest, LostRepliesNeitherDoubleNorDropAPayment) {
    const auto& [c, fault, honours] = GetParam();
    StandInServer standIn(*server, honours);
    // The local rows are seeded with sync id 1, so this record has to be the first one on its
    // endpoint.
    standIn.seed(c.endpoint, c.serverRecord());
    const int64_t id = c.seedLocal(*this);
    const QString endpoint = QString::fromStdString(c.endpoint);
    server->fault(QStringLiteral("POST"), endpoint, fault.fault);

    runTask(sync::pushFamily(c.family), 10s);
    // The further amount is added to the paid total and to what waits. If the first 500 is still
    // unresolved, 800 now waits although the server may already hold 500; sending all of it would
    // give 1300 there. Table and column names cannot be bound as SQL parameters, so they come from
    // the case table.
    if (c.more > 0)
        exec(std::string("UPDATE ") + c.table + " SET montant_paye = montant_paye + ?, " + c.pendingAmount + " = " +
                 c.pendingAmount + " + ?, is_synced = 0 WHERE id = ?",
             {c.more, c.more, id});
    // A lost reply may need several runs to settle. The loop stops once nothing is pending, and
    // the limit of four makes a stuck payment fail the checks below instead of looping forever.
    for (int run = 0; run < 4 && !one(std::string("SELECT pending_action FROM ") + c.table + " WHERE id = ?", {id})["pending_action"].is_null();
         ++run)
        runTask(sync::pushFamily(c.family), 10s);

    const Json record = standIn.records(c.endpoint).at(0);
    EXPECT_DOUBLE_EQ(record["montant_paye"].get<double>(), c.expectedPaid) << record["payments"].dump();
    const Json row = one(std::string("SELECT * FROM ") + c.table + " WHERE id = ?", {id});
    EXPECT_TRUE(row["pending_action"].is_null()) << row.dump();
    // A payment's key is kept only while the payment is open; once it is settled none may remain.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM sync_row_keys WHERE payment_uuid IS NOT NULL")["n"], 0);
}

// The total of 5000 is above every delivery amount used in the table, so no case pays a delivery
// in full.
Json serverDelivery(const char* statut) {
    return {{"numero_livraison", "LIV-0001"}, {"statut", statut}, {"montant_paye", 0.0}, {"total_ttc", 5000.0},
            {"company_id", 1}, {"items", Json::array()}};
}

// Shared by both parameterized suites. The first entry must remain the delivery settlement,
// because a later test picks it by index.
const PaymentCase kPayments[] = {
    {"DeliverySettlements", Family::deliveries, "livraisons.php", "deliveries", [] { return serverDelivery("confirmed"); },
     [](PaymentsTest& t) {
         const int64_t id = t.addDelivery(QStringLiteral("settle_debt"), QStringLiteral("1"), {});
         // The local paid total already includes the 500 that waits, while the server's record
         // still says 0.
         t.exec("UPDATE deliveries SET statut = 'confirmed', montant_paye = 500, pending_settle_amount = 500 WHERE id = ?", {id});
         return id;
     },
     "pending_settle_amount", 300, 800},
    {"OrderSettlements", Family::commandes, "commandes.php", "commandes",
     [] {
         return Json{{"numero_commande", "CMD-0001"}, {"montant_paye", 0.0}, {"total_ttc", 5000.0}, {"company_id", 1},
                     {"items", Json::array()}};
     },
     [](PaymentsTest& t) {
         const int64_t id = t.addCommande(QStringLiteral("settle_debt"), QStringLiteral("1"), {});
         t.exec("UPDATE commandes SET montant_paye = 500, pending_settle_amount = 500 WHERE id = ?", {id});
         return id;
     },
     "pending_settle_amount", 300, 800},
    {"DeliveryConfirmation", Family::deliveries, "livraisons.php", "deliveries", [] { return serverDelivery("pending"); },
     [](PaymentsTest& t) {
         const int64_t id = t.addDelivery(QStringLiteral("confirm_payment"), QStringLiteral("1"), {});
         // Locally the delivery is already confirmed, while the server's record is still pending.
         // The payment status is partial because 1000 is less than the total of 5000.
         t.exec("UPDATE deliveries SET statut = 'confirmed', montant_paye = 1000, pending_confirm_amount_paid = 1000, "
                "pending_confirm_payment_status = 'partial' WHERE id = ?",
                {id});
         return id;
     },
     "pending_confirm_amount_paid", 0, 1000},
    {"VoucherPayment", Family::retraitBons, "retrait_client.php", "retrait_bons",
     [] {
         return Json{{"numero_bon", "BR-0001"}, {"statut", "en_attente"}, {"paiement_effectue", 0}, {"montant_paye", 0.0},
                     {"company_id", 1}, {"items", Json::array()}};
     },
     [](PaymentsTest& t) {
         RetraitBon b;
         b.numeroBon = QStringLiteral("BR-0001");
         b.syncId = QStringLiteral("1");
         b.clientName = QStringLiteral("Ana");
         b.statut = QStringLiteral("en_attente");
         b.companyId = 1;
         b.createdAt = DateTime::local(2025, 3, 7, 9, 0);
         // The voucher counts as paid here as soon as the payment is entered; the pending fields
         // hold what the server has yet to be told.
         b.paiementEffectue = 1;
         b.montantPaye = 2500;
         b.pendingAction = QStringLiteral("confirm_payment");
         b.pendingPaymentAmount = 2500;
         b.pendingPaymentMethod = QStringLiteral("cash");
         return RetoursStore(t.db_()).insertRetraitBon(b);
     },
     "pending_payment_amount", 0, 2500},
};

// Every payment case runs with every fault, once with keys honoured and once with keys ignored.
INSTANTIATE_TEST_SUITE_P(Payments, PaymentRecordedOnceTest,
                         ::testing::Combine(::testing::ValuesIn(kPayments), ::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

// Every payment request carries a key, the same one when the same payment goes again.
class PaymentKeyTest : public PaymentsTest, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(PaymentKeyTest, APaymentSentAgainKeepsItsKey) {
    const PaymentCase& c = GetParam();
    StandInServer standIn(*server, true);
    standIn.seed(c.endpoint, c.serverRecord());
    c.seedLocal(*this);
    const QString endpoint = QString::fromStdString(c.endpoint);
    // The request fails before anything is stored, so the second run has to send the payment
    // again, which lets the two keys be compared.
    server->fault(QStringLiteral("POST"), endpoint, Fault::errorBeforeStore);

    runTask(sync::pushFamily(c.family), 10s);
    runTask(sync::pushFamily(c.family), 10s);

    const auto sent = posts(endpoint);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent[0].contains("client_uuid"));
    EXPECT_EQ(sent[0]["client_uuid"], sent[1]["client_uuid"]);
    // Two requests were sent but only one payment is recorded, since the first never got as far as
    // being stored.
    EXPECT_EQ(standIn.records(c.endpoint).at(0)["payments"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Payments, PaymentKeyTest, ::testing::ValuesIn(kPayments),
                         [](const auto& info) { return std::string(info.param.name); });

// The record cannot be read: nothing is sent again until it can.
TEST_F(PaymentsTest, APaymentWhoseRecordCannotBeReadWaits) {
    StandInServer standIn(*server, false);
    standIn.seed("livraisons.php", serverDelivery("confirmed"));
    const int64_t id = kPayments[0].seedLocal(*this);
    // The server stores the payment but its reply is lost, so the client cannot tell this from a
    // request that never arrived.
    server->fault(QStringLiteral("POST"), QStringLiteral("livraisons.php"), Fault::dropAfterStore);
    runTask(sync::pushFamily(Family::deliveries), 10s);
    // Set only after the first push, so that it is the later look at the server's record that
    // fails.
    server->reply(QStringLiteral("GET"), QStringLiteral("livraisons.php"), FakeReply::empty(503));

    runTask(sync::pushFamily(Family::deliveries), 10s);

    // Still the single request from the first run: without the record, sending again could pay
    // twice, so the settlement stays pending.
    EXPECT_EQ(posts(QStringLiteral("livraisons.php")).size(), 1u);
    EXPECT_EQ(one("SELECT pending_action FROM deliveries WHERE id = ?", {id})["pending_action"], "settle_debt");
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("  ⏳ Livraison LIVX202503070001 en attente (paiement envoyé sans réponse, serveur non consulté)")));
}

// ---- a voucher made online ------------------------------------------------------------------------

// The voucher screen asks the server first; whatever became of that request, the voucher ends as one
// record there and one row here, and every attempt carries the row's one key.
class OnlineVoucherTest : public PaymentsTest, public ::testing::WithParamInterface<std::tuple<FaultCase, bool>> {
protected:
    void TearDown() override {
        // The limits are set through static calls and would otherwise carry over into later tests
        // in the same process.
        RetraitClientService::resetTimeouts();
        PaymentsTest::TearDown();
    }
};

TEST_P(OnlineVoucherTest, AVoucherWhoseReplyWasLostIsLookedForBeforeItGoesAgain) {
    const auto& [fault, honours] = GetParam();
    // With limits of 1.5 seconds, a lost reply is given up well within the 10 seconds allowed to
    // the task.
    RetraitClientService::setTimeouts({1500ms, 1500ms});
    StandInServer standIn(*server, honours);
    // The product is created on the server first, because the local one is tied to it by the id
    // returned here.
    const int64_t serverRiz = standIn.seed("products.php", {{"name", "Riz"}, {"price", 1000}, {"selling_price", 1000},
                                                            {"barcode", nullptr}, {"stock", 10}, {"company_id", 1}});
    Product riz;
    riz.name = QStringLiteral("Riz");
    riz.price = riz.sellingPrice = 1000;
    riz.currencyId = 2;
    riz.companyId = 1;
    riz.syncId = QString::number(serverRiz);
    riz.isSynced = 1;
    riz.id = CatalogueStore(service).insertProduct(riz);
    retraits::NouveauBon form;
    form.ajouter(riz);
    form.ajouter(riz);
    form.nom = QStringLiteral("Ana");
    // The first POST to this endpoint is the voucher screen's own request, so the fault strikes
    // there and not in a later push.
    server->fault(QStringLiteral("POST"), QStringLiteral("retrait_client.php"), fault.fault);

    const retraits::CreationResult made = runTask(retraits::creerBon(form, {riz}, 1, 3), 10s);
    // A voucher must come back even when the online request failed; the pushes below then bring it
    // to the server.
    ASSERT_TRUE(made.bon);
    // All three runs take place even if the voucher is settled early, so a needless resend would
    // show up as a second record or another key.
    for (int run = 0; run < 3; ++run) runTask(sync::pushFamily(Family::retraitBons), 10s);

    EXPECT_EQ(standIn.records("retrait_client.php").size(), 1u);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retrait_bons")["n"], 1);
    EXPECT_FALSE(one("SELECT sync_id FROM retrait_bons")["sync_id"].is_null());
    std::set<std::string> keys;
    // A request without a key adds an empty string to the set. One entry that is not empty
    // therefore proves that every request carried the same key.
    for (const Json& sent : posts(QStringLiteral("retrait_client.php"))) keys.insert(sent.value("client_uuid", ""));
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_FALSE(keys.count(""));
}

INSTANTIATE_TEST_SUITE_P(Faults, OnlineVoucherTest, ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

} // namespace
} // namespace kesoru::test
