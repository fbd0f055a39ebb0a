#include "doc_seed.h"
#include "fault_cases.h"
#include "sales_fixture.h"
#include "stand_in_server.h"

#include "support/product_seed.h"

#include "core/sqlite_helpers.h"
#include "services/database/orders_store.h"
#include "services/database/retours_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/push_protocol.h"

#include <QRegularExpression>

#include <set>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The engine against the stand-in server, with time limits short enough for a time-out to be
// quick.
class ProtocolTest : public SalesSyncTest {
public:
    // The table's seeds reach these.
    using SalesSyncTest::addClient;
    using SalesSyncTest::addVente;
    using SalesSyncTest::catalogue;

protected:
    void SetUp() override {
        SalesSyncTest::SetUp();
        sync::setTimeouts(kFaultTimeouts);
    }
    void startStandIn(bool honoursKeys) { standIn = std::make_unique<StandInServer>(*server, honoursKeys); }

public:
    // The stand-in's product 1, already known here.
    int64_t syncedProduct(double stock = 10) {
        const int64_t server = standIn->seed("products.php", {{"name", "Riz"}, {"price", 1000}, {"selling_price", 1000},
                                                              {"barcode", nullptr}, {"stock", stock}, {"company_id", 1}});
        Product p;
        p.name = QStringLiteral("Riz");
        p.price = p.sellingPrice = 1000;
        p.stock = stock;
        p.companyId = 1;
        p.syncId = QString::number(server);
        p.isSynced = 1;
        return catalogue.insertProduct(p);
    }
    int64_t addMovement(int64_t productId, const std::string& type, double quantity) {
        return catalogue.insertStockMovement({{"product_id", productId}, {"movement_type", type}, {"quantity", quantity},
                                              {"unit_price", 5.0}, {"total_price", 5.0 * quantity}, {"company_id", 1},
                                              {"created_at", "2025-03-07T09:00:00.000"}, {"is_synced", 0}});
    }
    // Documents of the day, of one line of 2 × 1,000 FC of `product`, for a typed-in customer
    // unless `client` names one.
    int64_t addOrder(int64_t product, std::optional<int64_t> client = {}) {
        Commande c = orderSeed(QStringLiteral("create"));
        c.clientId = client;
        if (!client) c.clientName = QStringLiteral("Passant");
        c.totalTtc = 2000;
        CommandeDetail line;
        line.produitId = product;
        line.nomProduit = QStringLiteral("Riz");
        line.quantite = 2;
        line.prixUnitaire = 1000;
        line.totalLigne = 2000;
        return OrdersStore(service).insertCommandeWithDetails(c, {line});
    }
    int64_t addDelivery(int64_t product, std::optional<int64_t> client = {}) {
        Delivery d = deliverySeed(QStringLiteral("create"));
        d.clientId = client;
        if (!client) d.clientName = QStringLiteral("Jean");
        d.totalTtc = 2000;
        DeliveryItem item;
        item.productId = product;
        item.productName = QStringLiteral("Riz");
        item.quantity = 2;
        item.unitPriceOriginal = item.unitPriceFc = 1000;
        item.totalPriceFc = 2000;
        item.currencyCode = QStringLiteral("CDF");
        item.itemType = QStringLiteral("product");
        return OrdersStore(service).insertDeliveryWithItems(d, {item});
    }
    // A voucher the screen could not send, its request stored with the product's server id.
    int64_t addVoucher(int64_t product) {
        RetraitBon b;
        b.numeroBon = QStringLiteral("BRX202503070001");
        b.clientName = QStringLiteral("Ana");
        b.items = {{QStringLiteral("Riz"), 2, 1000, 2000}};
        b.statut = QStringLiteral("en_attente");
        b.companyId = 1;
        b.createdAt = DateTime::local(2025, 3, 7, 9, 0);
        b.pendingAction = QStringLiteral("create");
        const std::string serverId = one("SELECT sync_id FROM products WHERE id = ?", {product})["sync_id"];
        b.pendingCreatePayload = QString::fromStdString(
            R"({"action":"create_bon","items":[{"id":)" + serverId +
            R"(,"name":"Riz","quantity":2}],"client_name":"Ana","pay_now":false,"amount_paid":0})");
        return RetoursStore(service).insertRetraitBon(b);
    }

    // Synced documents the server holds as `serverId`, with one action waiting: a debt settlement
    // of 500 FC on a 5,000 FC order or delivery, a voucher's payment of 2,500 FC, a status change.
    int64_t settlingOrder(int64_t serverId) {
        Commande c = orderSeed(QStringLiteral("settle_debt"));
        c.numeroCommande = QStringLiteral("CMD-%1").arg(serverId);
        c.syncId = QString::number(serverId);
        c.clientName = QStringLiteral("Passant");
        c.totalTtc = 5000;
        c.montantPaye = 500;
        c.pendingSettleAmount = 500;
        c.pendingSettleMethod = QStringLiteral("cash");
        return OrdersStore(service).insertCommande(c);
    }
    int64_t settlingDelivery(int64_t serverId) {
        Delivery d = deliverySeed(QStringLiteral("settle_debt"));
        d.numeroLivraison = QStringLiteral("LIV-%1").arg(serverId);
        d.syncId = QString::number(serverId);
        d.clientName = QStringLiteral("Jean");
        d.statut = QStringLiteral("confirmed");
        d.totalTtc = 5000;
        d.montantPaye = 500;
        d.pendingSettleAmount = 500;
        return OrdersStore(service).insertDelivery(d);
    }
    RetraitBon syncedVoucher(int64_t serverId, const QString& action) {
        RetraitBon b;
        b.numeroBon = QStringLiteral("BR-%1").arg(serverId);
        b.syncId = QString::number(serverId);
        b.clientName = QStringLiteral("Ana");
        b.statut = QStringLiteral("en_attente");
        b.companyId = 1;
        b.createdAt = DateTime::local(2025, 3, 7, 9, 0);
        b.pendingAction = action;
        return b;
    }
    int64_t payingVoucher(int64_t serverId) {
        RetraitBon b = syncedVoucher(serverId, QStringLiteral("confirm_payment"));
        b.paiementEffectue = 1;
        b.montantPaye = 2500;
        b.pendingPaymentAmount = 2500;
        b.pendingPaymentMethod = QStringLiteral("cash");
        return RetoursStore(service).insertRetraitBon(b);
    }
    int64_t voucherGoing(int64_t serverId, const QString& statut) {
        RetraitBon b = syncedVoucher(serverId, QStringLiteral("update_status"));
        b.statut = statut;
        b.pendingStatus = statut;
        return RetoursStore(service).insertRetraitBon(b);
    }
    int64_t orderGoing(int64_t serverId, const QString& statutLivraison) {
        Commande c = orderSeed(QStringLiteral("update_statut"));
        c.numeroCommande = QStringLiteral("CMD-%1").arg(serverId);
        c.syncId = QString::number(serverId);
        c.clientName = QStringLiteral("Passant");
        c.totalTtc = 5000;
        c.statutLivraison = statutLivraison;
        return OrdersStore(service).insertCommande(c);
    }
    // The stand-in's copies of such documents, unpaid.
    int64_t serverOrder(const char* statutLivraison = "en_attente") {
        return standIn->seed("commandes.php", {{"numero_commande", "CMD-2025-0001"}, {"client_name", "Passant"},
                                               {"statut_livraison", statutLivraison}, {"montant_paye", 0}, {"total_ttc", 5000},
                                               {"date_commande", "2025-03-07 09:00:00"}, {"company_id", 1},
                                               {"items", Json::array()}});
    }
    int64_t serverDelivery() {
        return standIn->seed("livraisons.php", {{"numero_livraison", "LIV-2025-0001"}, {"client_name", "Jean"},
                                                {"statut", "confirmed"}, {"montant_paye", 0}, {"total_ttc", 5000},
                                                {"date_livraison", "2025-03-07 09:00:00"}, {"company_id", 1},
                                                {"items", Json::array()}});
    }
    int64_t serverVoucher(const char* statut = "en_attente") {
        return standIn->seed("retrait_client.php", {{"numero_bon", "BR-2025-0001"}, {"client_name", "Ana"}, {"statut", statut},
                                                    {"paiement_effectue", 0}, {"montant_paye", 0},
                                                    {"created_at", "2025-03-07 09:00:00"}, {"company_id", 1},
                                                    {"items", Json::array()}});
    }

protected:
    int64_t pending() {
        int64_t n = 0;
        for (const char* table : {"products", "clients", "ventes", "stock_movements"})
            n += one(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE is_synced = 0")["n"].get<int64_t>();
        for (const char* table : {"commandes", "deliveries", "retrait_bons"})
            n += one(std::string("SELECT COUNT(*) AS n FROM ") + table + " WHERE pending_action IS NOT NULL")["n"].get<int64_t>();
        return n + one("SELECT COUNT(*) AS n FROM sync_row_keys WHERE outcome_unknown = 1")["n"].get<int64_t>();
    }
    // Full runs until nothing is pending, at most `most`.
    int runUntilClean(int most = 4) {
        for (int run = 1; run <= most; ++run) {
            runTask(SyncService::fullSync(), 30s);
            if (pending() == 0) return run;
        }
        return -1;
    }
    int posts(const QString& endpoint) {
        int n = 0;
        for (const RecordedRequest& r : server->requests(endpoint))
            if (r.method == QLatin1String("POST")) ++n;
        return n;
    }

    std::unique_ptr<StandInServer> standIn;
};

// ---- exactly one server record per local row, whatever became of the first create's reply ----

struct FamilyCase {
    const char* name;
    const char* endpoint;
    const char* table;
    int preseeded; // server records that were there before
    std::function<void(ProtocolTest&)> seed;
};

class OneRecordPerRowTest : public ProtocolTest,
                            public ::testing::WithParamInterface<std::tuple<FamilyCase, FaultCase, bool>> {};

TEST_P(OneRecordPerRowTest, RunsUntilCleanLeaveOneServerRecordAndOneLocalRow) {
    const auto& [family, fault, honours] = GetParam();
    startStandIn(honours);
    family.seed(*this);
    const int64_t localRows = one(std::string("SELECT COUNT(*) AS n FROM ") + family.table)["n"].get<int64_t>();
    server->fault(QStringLiteral("POST"), QString::fromLatin1(family.endpoint), fault.fault);

    EXPECT_GT(runUntilClean(), 0) << "still pending";

    EXPECT_EQ(int(standIn->records(family.endpoint).size()), family.preseeded + 1);
    EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + family.table)["n"].get<int64_t>(), localRows);
    EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + family.table +
                  " WHERE sync_id IS NULL OR sync_id = ''")["n"].get<int64_t>(),
              0);
    EXPECT_EQ(pending(), 0);
    // Whatever became of each attempt, the row's creates all carried its one key.
    std::set<QString> keys;
    for (const RecordedRequest& r : server->requests(QString::fromLatin1(family.endpoint))) {
        if (r.method != QLatin1String("POST")) continue;
        if (r.json && r.json->contains("client_uuid")) keys.insert(toQString((*r.json)["client_uuid"].get<std::string>()));
        if (const auto form = r.formValue(QStringLiteral("client_uuid"))) keys.insert(*form);
    }
    EXPECT_EQ(keys.size(), 1u);
}

const FamilyCase kFamilies[] = {
    {"ProductWithBarcode", "products.php", "products", 0,
     [](ProtocolTest& t) {
         ProductSeed seed{.name = QStringLiteral("Savon"), .barcode = QStringLiteral("6001"), .syncId = std::nullopt};
         t.catalogue.insertProduct(seed.product());
     }},
    {"ProductWithoutBarcode", "products.php", "products", 0,
     [](ProtocolTest& t) {
         ProductSeed seed{.name = QStringLiteral("Savon"), .syncId = std::nullopt};
         t.catalogue.insertProduct(seed.product());
     }},
    {"Client", "clients.php", "clients", 0, [](ProtocolTest& t) { t.addClient(QStringLiteral("0810000001")); }},
    {"Sale", "ventes.php", "ventes", 0,
     [](ProtocolTest& t) { t.addVente(QStringLiteral("VENTE-1"), {t.syncedProduct()}, {}, {}, 3500); }},
    {"StockMovement", "stock_movements.php", "stock_movements", 0,
     [](ProtocolTest& t) { t.addMovement(t.syncedProduct(), "in", 5); }},
    {"Order", "commandes.php", "commandes", 0, [](ProtocolTest& t) { t.addOrder(t.syncedProduct()); }},
    {"Delivery", "livraisons.php", "deliveries", 0, [](ProtocolTest& t) { t.addDelivery(t.syncedProduct()); }},
    {"Voucher", "retrait_client.php", "retrait_bons", 0, [](ProtocolTest& t) { t.addVoucher(t.syncedProduct()); }},
};

INSTANTIATE_TEST_SUITE_P(Creates, OneRecordPerRowTest,
                         ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::ValuesIn(kFaults),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

// ---- twins: two equal operations are two records ---------------------------------------------------

// Two rows that share every part of their family's key; the first create that reaches the server is
// dropped before it is handled, the other is stored.
struct TwinsCase {
    const char* name;
    const char* endpoint;
    const char* table;
    std::function<void(ProtocolTest&, int64_t product)> seedOne;
    // A payment on a document the server holds: the twins are two payments, one on each document,
    // and a settled row has no action left.
    bool payment = false;
};

class CommerceTwinsTest : public ProtocolTest, public ::testing::WithParamInterface<std::tuple<TwinsCase, bool>> {};

TEST_P(CommerceTwinsTest, TheDroppedTwinIsSentAgainNotTakenForTheOther) {
    const auto& [c, honours] = GetParam();
    startStandIn(honours);
    const int64_t product = syncedProduct(100);
    c.seedOne(*this, product);
    c.seedOne(*this, product);
    server->fault(QStringLiteral("POST"), QString::fromLatin1(c.endpoint), Fault::dropBeforeStore);

    EXPECT_GT(runUntilClean(), 0) << "still pending";

    if (c.payment) {
        size_t payments = 0;
        for (const Json& record : standIn->records(c.endpoint)) {
            EXPECT_EQ(record.value("payments", Json::array()).size(), 1u) << record.dump();
            payments += record.value("payments", Json::array()).size();
        }
        EXPECT_EQ(payments, 2u);
        EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + c.table + " WHERE pending_action IS NOT NULL")["n"], 0);
        return;
    }
    EXPECT_EQ(standIn->records(c.endpoint).size(), 2u);
    const auto rows = sqlite::query(service.database(), std::string("SELECT sync_id FROM ") + c.table + " ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0]["sync_id"].is_null());
    EXPECT_FALSE(rows[1]["sync_id"].is_null());
    EXPECT_NE(rows[0]["sync_id"], rows[1]["sync_id"]) << "each row has its own record";
}

INSTANTIATE_TEST_SUITE_P(
    Creates, CommerceTwinsTest,
    ::testing::Combine(
        ::testing::Values(
            TwinsCase{"Sale", "ventes.php", "ventes",
                      [](ProtocolTest& t, int64_t product) {
                          // The same second, total, cashier and branch; the server numbers both itself.
                          static int n = 0;
                          t.addVente(QStringLiteral("VENTE-%1").arg(++n), {product}, {}, {}, 1500);
                      }},
            TwinsCase{"Order", "commandes.php", "commandes", [](ProtocolTest& t, int64_t p) { t.addOrder(p); }},
            TwinsCase{"Delivery", "livraisons.php", "deliveries", [](ProtocolTest& t, int64_t p) { t.addDelivery(p); }},
            TwinsCase{"Voucher", "retrait_client.php", "retrait_bons", [](ProtocolTest& t, int64_t p) { t.addVoucher(p); }},
            // One client's two orders (deliveries, vouchers) of the same total, each settled by the same amount.
            TwinsCase{"OrderSettlement", "commandes.php", "commandes",
                      [](ProtocolTest& t, int64_t) { t.settlingOrder(t.serverOrder()); }, true},
            TwinsCase{"DeliverySettlement", "livraisons.php", "deliveries",
                      [](ProtocolTest& t, int64_t) { t.settlingDelivery(t.serverDelivery()); }, true},
            TwinsCase{"VoucherPayment", "retrait_client.php", "retrait_bons",
                      [](ProtocolTest& t, int64_t) { t.payingVoucher(t.serverVoucher()); }, true}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
    });

// A sale whose reply was lost, against a server that numbers sales itself and lists them in its own
// forms: the next run finds it by its time, total, cashier and branch and sends nothing more.
TEST_F(ProtocolTest, ASaleWhoseReplyWasLostIsFoundUnderTheServersOwnNumber) {
    startStandIn(false);
    const int64_t sale = addVente(QStringLiteral("VENTE-1"), {syncedProduct(100)}, {}, {}, 6500);
    server->fault(QStringLiteral("POST"), QStringLiteral("ventes.php"), Fault::dropAfterStore);

    EXPECT_GT(runUntilClean(), 0);

    ASSERT_EQ(standIn->records("ventes.php").size(), 1u);
    EXPECT_EQ(posts(QStringLiteral("ventes.php")), 1) << "adopted, not sent again";
    const Json record = standIn->records("ventes.php")[0];
    EXPECT_EQ(record["total_ttc"], 6500) << "the server writes whole amounts as integers";
    EXPECT_EQ(one("SELECT sync_id, numero_vente FROM ventes WHERE id = ?", {sale}),
              (Json{{"sync_id", std::to_string(record["id"].get<int64_t>())}, {"numero_vente", record["numero_vente"]}}));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 1) << "no orphan fetched beside it";
    EXPECT_DOUBLE_EQ(standIn->stock(1), 100 - 1.5) << "the stock taken once";
}

// ---- status actions whose reply is lost ----------------------------------------------------------

struct StatusCase {
    const char* name;
    sync::Family family;
    const char* endpoint;
    const char* table;
    const char* action; // the request's
    const char* field;  // the server record's status
    const char* state;  // the one the row sends
    std::function<int64_t(ProtocolTest&, const char* state)> serverDocument;
    std::function<int64_t(ProtocolTest&, int64_t serverId, const QString& state)> row; // synced, its change waiting
};

const StatusCase kStatusCases[] = {
    {"VoucherStatus", sync::Family::retraitBons, "retrait_client.php", "retrait_bons", "update_status", "statut", "pret",
     [](ProtocolTest& t, const char* state) { return t.serverVoucher(state); },
     [](ProtocolTest& t, int64_t serverId, const QString& state) { return t.voucherGoing(serverId, state); }},
    {"OrderStatus", sync::Family::commandes, "commandes.php", "commandes", "update_statut", "statut_livraison", "livre",
     [](ProtocolTest& t, const char* state) { return t.serverOrder(state); },
     [](ProtocolTest& t, int64_t serverId, const QString& state) { return t.orderGoing(serverId, state); }},
};

class StatusActionTest : public ProtocolTest, public ::testing::WithParamInterface<std::tuple<StatusCase, FaultCase>> {
protected:
    int statusPosts(const StatusCase& c) {
        int n = 0;
        for (const RecordedRequest& r : server->requests(QString::fromLatin1(c.endpoint)))
            n += r.method == QLatin1String("POST") && r.json && r.json->value("action", "") == c.action;
        return n;
    }
};

// Whatever became of the first send, the server applies the change once, the row settles without
// a refusal, and the next full synchronisation ends well.
TEST_P(StatusActionTest, AStatusWhoseReplyWasLostIsReadBackBeforeItGoesAgain) {
    const auto& [c, fault] = GetParam();
    startStandIn(false);
    const int64_t id = c.row(*this, c.serverDocument(*this, "en_attente"), QString::fromLatin1(c.state));
    server->fault(QStringLiteral("POST"), QString::fromLatin1(c.endpoint), fault.fault);
    const bool stored = fault.fault != Fault::errorBeforeStore && fault.fault != Fault::dropBeforeStore;

    for (int run = 0; run < 3; ++run) runTask(sync::pushFamily(c.family), 10s);

    EXPECT_EQ(standIn->statusChanges(c.endpoint), 1);
    EXPECT_EQ(statusPosts(c), stored ? 1 : 2) << "applied there, it is read back, not sent again";
    EXPECT_EQ(standIn->records(c.endpoint).at(0)[c.field], c.state);
    EXPECT_TRUE(one(std::string("SELECT pending_action FROM ") + c.table + " WHERE id = ?", {id})["pending_action"].is_null());
    EXPECT_EQ(SyncKeys(service).refusalOf(c.table, id), std::nullopt);

    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);
    EXPECT_EQ(statusPosts(c), stored ? 1 : 2);
    EXPECT_EQ(one(std::string("SELECT ") + c.field + " AS s FROM " + c.table + " WHERE id = ?", {id})["s"], c.state);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusActionTest,
                         ::testing::Combine(::testing::ValuesIn(kStatusCases), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

class StatusCaseTest : public ProtocolTest, public ::testing::WithParamInterface<StatusCase> {};

// The fetch cannot be read: a status sent without an answer waits rather than going blind.
TEST_P(StatusCaseTest, AStatusInDoubtWaitsWhileTheServerCannotBeRead) {
    const StatusCase& c = GetParam();
    startStandIn(false);
    const int64_t id = c.row(*this, c.serverDocument(*this, "en_attente"), QString::fromLatin1(c.state));
    const QString endpoint = QString::fromLatin1(c.endpoint);
    server->fault(QStringLiteral("POST"), endpoint, Fault::dropAfterStore);
    runTask(sync::pushFamily(c.family), 10s);
    server->reply(QStringLiteral("GET"), endpoint, FakeReply::empty(503));

    runTask(sync::pushFamily(c.family), 10s);

    EXPECT_EQ(posts(endpoint), 1);
    EXPECT_EQ(one(std::string("SELECT pending_action FROM ") + c.table + " WHERE id = ?", {id})["pending_action"], c.action);
    EXPECT_TRUE(logs.contains(QStringLiteral("en attente (statut envoyé sans réponse, serveur non consulté)")));
}


// A status the server already holds (set from another desk, or by a send whose answer was lost
// before the bookkeeping knew it) is refused as reached: the row settles as accepted. Any other
// refusal stays one, with the server's word.
TEST_P(StatusCaseTest, AStateTheServerSaysItAlreadyHoldsIsAcceptedAndAnyOtherRefusalIsNot) {
    const StatusCase& c = GetParam();
    startStandIn(false);
    const QString state = QString::fromLatin1(c.state);
    const int64_t reached = c.row(*this, c.serverDocument(*this, c.state), state);
    const int64_t unknown = c.row(*this, 99, state); // a document the server does not hold

    runTask(sync::pushFamily(c.family), 10s);

    const SyncKeys keys(service);
    EXPECT_EQ(keys.refusalOf(c.table, reached), std::nullopt);
    EXPECT_TRUE(one(std::string("SELECT pending_action FROM ") + c.table + " WHERE id = ?", {reached})["pending_action"].is_null());
    EXPECT_EQ(one(std::string("SELECT ") + c.field + " AS s FROM " + c.table + " WHERE id = ?", {reached})["s"], c.state);
    EXPECT_EQ(keys.refusalOf(c.table, unknown), QStringLiteral("Document introuvable"));
    EXPECT_EQ(standIn->statusChanges(c.endpoint), 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusCaseTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The mark of a status sent without an answer is kept with the row: after a restart the family's
// fetch is still read first, so a change the server applied is never sent again blind, and one it
// never got goes exactly once more.
class StatusRestartTest : public StatusActionTest {};

TEST_P(StatusRestartTest, AStatusInDoubtBeforeARestartIsReadBackFirst) {
    const auto& [c, fault] = GetParam();
    startStandIn(false);
    const int64_t id = c.row(*this, c.serverDocument(*this, "en_attente"), QString::fromLatin1(c.state));
    const QString endpoint = QString::fromLatin1(c.endpoint);
    server->fault(QStringLiteral("POST"), endpoint, fault.fault);
    const bool stored = fault.fault == Fault::dropAfterStore;
    runTask(sync::pushFamily(c.family), 10s);
    ASSERT_EQ(SyncKeys(service).actionUnknown(c.table, id), SyncKeys::Action::status);

    SyncService::resetForTests(); // all a restart forgets
    server->clearRequests();
    runTask(sync::pushFamily(c.family), 10s);

    const auto after = server->requests(endpoint);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().method, QStringLiteral("GET")) << "the server's copy is read before anything goes";
    EXPECT_EQ(statusPosts(c), stored ? 0 : 1);
    EXPECT_EQ(standIn->statusChanges(c.endpoint), 1);
    EXPECT_TRUE(one(std::string("SELECT pending_action FROM ") + c.table + " WHERE id = ?", {id})["pending_action"].is_null());
    EXPECT_EQ(SyncKeys(service).actionUnknown(c.table, id), std::nullopt) << "settled, the mark goes";

    runTask(sync::pushFamily(c.family), 10s);
    EXPECT_EQ(statusPosts(c), stored ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, StatusRestartTest,
                         ::testing::Combine(::testing::ValuesIn(kStatusCases),
                                            ::testing::Values(kFaults[0], kFaults[4])),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- the key ---------------------------------------------------------------------------------

TEST_F(ProtocolTest, EachRowMadeHereGetsItsOwnKeyInItsTransactionAndTheCreateCarriesIt) {
    startStandIn(true);
    const int64_t a = addClient(QStringLiteral("0811"));
    const int64_t b = addClient(QStringLiteral("0812"));
    const SyncKeys keys(service);
    const auto ka = keys.keyOf("clients", a), kb = keys.keyOf("clients", b);
    ASSERT_TRUE(ka && kb);
    EXPECT_NE(*ka, *kb);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(*ka)
                    .hasMatch())
        << ka->toStdString();

    // A deleted row's id, taken again, never inherits the old key.
    exec("DELETE FROM clients WHERE id = ?", {b});
    exec("INSERT INTO clients (id, first_name, last_name, phone, company_id) VALUES (?, 'Paul', 'Kasa', '0814', 1)", {b});
    const int64_t again = b;
    EXPECT_NE(keys.keyOf("clients", again), kb);
    const int64_t fetched = addClient(QStringLiteral("0813"), QStringLiteral("90"));
    EXPECT_FALSE(keys.keyOf("clients", fetched)) << "a row the server sent has its id already";

    runTask(SyncService::fullSync(), 30s);
    std::set<QString> sent;
    for (const RecordedRequest& r : server->requests(QStringLiteral("clients.php")))
        if (r.json) sent.insert(toQString((*r.json)["client_uuid"].get<std::string>()));
    EXPECT_EQ(sent, (std::set<QString>{*ka, *keys.keyOf("clients", again)}));
}

// A row keyed by an older version keeps its random key: whatever became of its create's reply, the
// server is asked with that key and holds one record of the row.
class OldKeyTest : public ProtocolTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OldKeyTest, ARandomKeyFromBeforeStillSettlesALostReply) {
    startStandIn(true);
    const int64_t id = addClient(QStringLiteral("0811"));
    const std::string old = "3f2a9c1e-77b0-4d2e-9a41-0c5e8b7d6f12";
    exec("UPDATE sync_row_keys SET client_uuid = ? WHERE table_name = 'clients' AND row_id = ?", {old, id});
    server->fault(QStringLiteral("POST"), QStringLiteral("clients.php"), GetParam().fault);

    EXPECT_GT(runUntilClean(), 0) << "still pending";

    EXPECT_EQ(standIn->records("clients.php").size(), 1u);
    std::set<std::string> sent;
    for (const RecordedRequest& r : server->requests(QStringLiteral("clients.php")))
        if (r.method == QLatin1String("POST") && r.json) sent.insert((*r.json)["client_uuid"].get<std::string>());
    EXPECT_EQ(sent, (std::set<std::string>{old}));
    EXPECT_EQ(SyncKeys(service).keyOf("clients", id), QString::fromStdString(old));
}

INSTANTIATE_TEST_SUITE_P(Faults, OldKeyTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- one attempt per row per run ---------------------------------------------------------------

TEST_F(ProtocolTest, AFailingProductIsSentOncePerRunAndWhatNeedsItWaits) {
    startStandIn(false);
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}, {"message", "non"}}));
    ProductSeed seed{.name = QStringLiteral("Savon"), .syncId = std::nullopt};
    const int64_t savon = catalogue.insertProduct(seed.product());
    addVente(QStringLiteral("VENTE-1"), {savon});
    addMovement(savon, "in", 5);
    addOrder(savon);
    addDelivery(savon);

    runTask(SyncService::fullSync(), 30s);
    EXPECT_EQ(posts(QStringLiteral("products.php")), 1);
    for (const char* endpoint : {"ventes.php", "stock_movements.php", "commandes.php", "livraisons.php"})
        EXPECT_EQ(posts(QString::fromLatin1(endpoint)), 0) << endpoint;
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Vente VENTE-1 en attente (produit pas encore synchronisé)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Mouvement de stock #")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Commande CMDX202503070001 en attente (produits pas encore synchronisés)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⏳ Livraison LIVX202503070001 en attente (produits pas encore synchronisés)")));

    runTask(SyncService::fullSync(), 30s);
    EXPECT_EQ(posts(QStringLiteral("products.php")), 2) << "one more in the next run";
}

TEST_F(ProtocolTest, ARefusedRowKeepsTheServersWordAndEveryRunLeavingItIsAnError) {
    struct Case {
        const char* name;
        FakeReply reply;
        QString shown;
    };
    const Case cases[] = {
        {"a no with its message", FakeReply::json({{"success", false}, {"message", " Téléphone déjà utilisé "}}),
         QStringLiteral("Téléphone déjà utilisé")},
        {"a no without one", FakeReply::json({{"success", false}}), QStringLiteral("Refusé par le serveur")},
        {"a 422", FakeReply::json({{"error", "x"}}, 422), QStringLiteral("Refusé par le serveur (HTTP 422)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startStandIn(false);
        server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), c.reply);
        const int64_t client = addClient(QStringLiteral("0811"));
        const SyncKeys keys(service);

        logs.clear();
        EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::error);
        EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: 1 élément(s) refusé(s) par le serveur")));
        EXPECT_EQ(keys.refusalOf("clients", client), c.shown);
        EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::error);
        EXPECT_TRUE(logs.contains(
            QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: 1 élément(s) refusé(s) par le serveur à chaque envoi")));

        startStandIn(false); // the server takes it now
        EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);
        EXPECT_EQ(keys.refusalOf("clients", client), std::nullopt);
        exec("DELETE FROM clients");
    }
}

// A family's own entry point (a screen's refresh) that leaves a row refused ends in error too, and
// one whose rows were all taken ends well.
TEST_F(ProtocolTest, AFamilyEntryLeavingARefusedRowIsAnError) {
    struct Case {
        const char* name;
        const char* endpoint;
        std::function<void(ProtocolTest&)> seed;
        QCoro::Task<SyncResult> (*entry)();
    };
    const Case cases[] = {
        {"products", "products.php",
         [](ProtocolTest& t) {
             Product p;
             p.name = QStringLiteral("Savon");
             p.price = p.sellingPrice = 500;
             p.companyId = 1;
             t.catalogue.insertProduct(p);
         },
         &SyncService::syncProductsOnly},
        {"categories", "categories.php",
         [](ProtocolTest& t) {
             Category c;
             c.name = QStringLiteral("Boissons");
             c.companyId = 1;
             t.catalogue.insertCategory(c);
         },
         &SyncService::syncCategoriesOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startStandIn(false);
        const QString endpoint = QString::fromUtf8(c.endpoint);
        server->reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", false}, {"message", "Nom réservé"}}));
        c.seed(*this);
        logs.clear();
        EXPECT_EQ(runTask(c.entry(), 30s), SyncResult::error);
        EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ 1 élément(s) refusé(s) par le serveur")));

        // The server takes it now.
        server->reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", true}, {"id", 41}, {"data", {{"id", 41}}}}));
        EXPECT_EQ(runTask(c.entry(), 30s), SyncResult::success);
        EXPECT_EQ(posts(endpoint), 2);
        server->clearRequests();
    }
}

TEST_F(ProtocolTest, TheRecordOfRefusalsOutlivesARestartAndAnAcceptanceClearsIt) {
    startStandIn(false);
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json({{"success", false}, {"message", "non"}}));
    const int64_t client = addClient(QStringLiteral("0811"));
    const auto runs = [&] {
        return one("SELECT refusals AS n FROM sync_row_keys WHERE table_name = 'clients' AND row_id = ?", {client})["n"];
    };

    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::error);
    SyncService::resetForTests(); // all a restart forgets
    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::error) << "refused in the run before the restart too";
    EXPECT_EQ(runs(), 2);

    startStandIn(false); // the server takes it now
    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);
    EXPECT_EQ(runs(), 0);
}

TEST_F(ProtocolTest, AnUpdateRefusedAtEveryRunIsRecordedToo) {
    startStandIn(false);
    server->reply(QStringLiteral("PUT"), QStringLiteral("clients.php"), FakeReply::json({{"success", false}, {"message", "non"}}));
    const int64_t client = addClient(QStringLiteral("0811"), QStringLiteral("90"));
    exec("UPDATE clients SET is_synced = 0 WHERE id = ?", {client});

    runTask(SyncService::fullSync(), 30s);
    SyncService::resetForTests();
    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::error);
}

// ---- references wait for server ids -----------------------------------------------------------

struct ClientWaitCase {
    const char* name;
    sync::Family family;
    const char* endpoint;
    const char* waitLine;
    std::function<void(ProtocolTest&, int64_t product, int64_t client)> seed;
};

class WaitsForItsClientTest : public ProtocolTest, public ::testing::WithParamInterface<ClientWaitCase> {};

TEST_P(WaitsForItsClientTest, ADocumentOfAClientWithoutServerIdWaitsAndNeverSendsTheLocalId) {
    const ClientWaitCase& c = GetParam();
    startStandIn(false);
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json({{"success", false}}));
    const int64_t client = addClient(QStringLiteral("0811"));
    c.seed(*this, syncedProduct(), client);

    runTask(sync::pushFamily(c.family), 10s);

    EXPECT_EQ(posts(QString::fromLatin1(c.endpoint)), 0);
    EXPECT_TRUE(logs.contains(QString::fromUtf8(c.waitLine)));
}

INSTANTIATE_TEST_SUITE_P(
    Documents, WaitsForItsClientTest,
    ::testing::Values(
        ClientWaitCase{"Sale", sync::Family::ventes, "ventes.php",
                       "  ⏳ Vente VENTE-1 en attente (client pas encore synchronisé)",
                       [](ProtocolTest& t, int64_t product, int64_t client) {
                           t.addVente(QStringLiteral("VENTE-1"), {product}, client);
                       }},
        ClientWaitCase{"Order", sync::Family::commandes, "commandes.php",
                       "  ⏳ Commande CMDX202503070001 en attente (client pas encore synchronisé)",
                       [](ProtocolTest& t, int64_t product, int64_t client) { t.addOrder(product, client); }},
        ClientWaitCase{"Delivery", sync::Family::deliveries, "livraisons.php",
                       "  ⏳ Livraison LIVX202503070001 en attente (client pas encore synchronisé)",
                       [](ProtocolTest& t, int64_t product, int64_t client) { t.addDelivery(product, client); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a product made here that the server holds under its barcode --------------------------------

TEST_F(ProtocolTest, AProductRefusedForABarcodeTheServerHoldsTakesItsIdAndGoesAsAnUpdate) {
    startStandIn(false);
    const int64_t held = standIn->seed("products.php", {{"name", "Savon"}, {"price", 900}, {"selling_price", 900},
                                                        {"barcode", "6001"}, {"stock", 4}, {"company_id", 1}});
    ProductSeed seed{.name = QStringLiteral("Savon local"), .stock = 7, .barcode = QStringLiteral("6001"), .syncId = std::nullopt};
    const int64_t local = catalogue.insertProduct(seed.product());

    EXPECT_GT(runUntilClean(), 0);

    EXPECT_EQ(standIn->records("products.php").size(), 1u);
    EXPECT_EQ(one("SELECT sync_id FROM products WHERE id = ?", {local})["sync_id"], std::to_string(held));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM products")["n"], 1);
    EXPECT_EQ(standIn->records("products.php")[0]["name"], "Savon local") << "the local values went as an update";
    EXPECT_EQ(standIn->stock(held), 7);
}

// ---- stock is never counted twice ---------------------------------------------------------------

struct StockCase {
    const char* name;
    bool edited; // the product is on the server already, edited here
    const char* effect;
};

class StockOnceTest : public ProtocolTest, public ::testing::WithParamInterface<StockCase> {};

TEST_P(StockOnceTest, ServerAndLocalStockEndAtTheLocalStockBeforeTheSync) {
    const StockCase& c = GetParam();
    startStandIn(false);
    int64_t product = 0;
    if (c.edited) {
        product = syncedProduct(13);
        exec("UPDATE products SET is_synced = 0, name = 'Riz long' WHERE id = ?", {product});
    } else {
        ProductSeed seed{.name = QStringLiteral("Riz"), .stock = 13, .syncId = std::nullopt};
        product = catalogue.insertProduct(seed.product());
    }
    const std::string effect = c.effect;
    if (effect == "sale") addVente(QStringLiteral("VENTE-1"), {product}); // 1.5 out
    if (effect == "entry") {
        addMovement(product, "in", 3);
        exec("UPDATE products SET stock = stock + 3 WHERE id = ?", {product});
    }
    if (effect == "returnExchange") {
        // A return of another product, which leaves with this one in exchange.
        const int64_t other = syncedProduct();
        const int64_t sale = addVente(QStringLiteral("VENTE-9"), {other}, {}, QStringLiteral("901"));
        RetoursStore(service).insertRetourWithDetails(
            {{"numero_retour", "RET-1"}, {"vente_id", sale}, {"client_id", 0}, {"date_retour", "2025-03-07T10:00:00.000"},
             {"motif", "casse"}, {"company_id", 1}, {"created_at", "2025-03-07T10:00:00.000"}, {"is_synced", 0},
             {"type_operation", "echange"}, {"nouveau_produit_id", product}, {"nouvelle_quantite", 2}},
            {{{"produit_id", other}, {"quantite", 1}, {"prix_unitaire", 1000}, {"total_rembourse", 1000}}});
        exec("UPDATE products SET stock = stock - 2 WHERE id = ?", {product});
    }
    if (effect == "counterValue") {
        EchangeContrevaleur e{.numeroEchange = QStringLiteral("ECH-1"), .typeClient = QStringLiteral("externe"),
                              .dateEchange = DateTime::local(2025, 3, 7, 9), .ancienProduitNom = QStringLiteral("Sac"),
                              .nouveauProduitId = product, .quantiteNouveau = 2, .companyId = 1,
                              .pendingAction = QStringLiteral("create")};
        RetoursStore(service).insertEchangeContrevaleur(e);
        exec("UPDATE products SET stock = stock - 2 WHERE id = ?", {product});
    }
    if (effect == "delivery") {
        exec("INSERT INTO deliveries (numero_livraison, client_name, date_livraison, total_ttc, created_by, company_id, "
             "pending_action) VALUES ('LIV-1', 'Jean', '2025-03-07', 2000, 7, 1, 'create')");
        exec("INSERT INTO delivery_items (delivery_id, product_id, product_name, quantity, unit_price_fc, total_price_fc) "
             "VALUES (last_insert_rowid(), ?, 'Riz', 2, 1000, 2000)",
             {product});
        exec("UPDATE products SET stock = stock - 2 WHERE id = ?", {product});
    }
    const double before = one("SELECT stock FROM products WHERE id = ?", {product})["stock"].get<double>();

    // The stand-in has no endpoint for these: what the push sent is what their push will apply.
    const bool laterPush = effect == "returnExchange" || effect == "counterValue";
    runTask(SyncService::fullSync(), 30s);
    if (!laterPush) runTask(SyncService::fullSync(), 30s);

    const int64_t serverId = std::stoll(one("SELECT sync_id FROM products WHERE id = ?", {product})["sync_id"].get<std::string>());
    if (laterPush) {
        EXPECT_DOUBLE_EQ(standIn->stock(serverId), before + 2);
    } else {
        EXPECT_DOUBLE_EQ(standIn->stock(serverId), before);
    }
    EXPECT_DOUBLE_EQ(one("SELECT stock FROM products WHERE id = ?", {product})["stock"].get<double>(), before);
}

INSTANTIATE_TEST_SUITE_P(Effects, StockOnceTest,
                         ::testing::Values(StockCase{"NewWithSale", false, "sale"}, StockCase{"NewWithEntry", false, "entry"},
                                           StockCase{"NewWithDelivery", false, "delivery"},
                                           StockCase{"EditedWithSale", true, "sale"},
                                           StockCase{"EditedWithEntry", true, "entry"},
                                           StockCase{"EditedWithDelivery", true, "delivery"},
                                           StockCase{"NewWithReturnExchange", false, "returnExchange"},
                                           StockCase{"EditedWithReturnExchange", true, "returnExchange"},
                                           StockCase{"EditedWithCounterValueExchange", true, "counterValue"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
