/*
 * Drives CommandeRestaurant, the order of one restaurant table, from loading to sending, against
 * mirrored server data and a fake server. Each test seeds products and orders, calls open() to
 * build and load the order, then taps products or sends, and checks the lines, the messages shown
 * and the requests received. Stock is tested at two points: on each tap, and again at the send for
 * quantities that came from a loaded order. The last tests cover how replies, refusals and a
 * second press affect the sending state.
 */
#include "caisse_restaurant_fixture.h"

#include "viewmodels/commande_restaurant.h"

#include <string>

namespace kesoru::test {
namespace {

using restaurant::CommandeRestaurant;

// Table 4 (server id 9) of company 1, Coca (server id 101, 1500 FC, stock 3) and a dollar dish.
class CommandeTest : public CaisseTest {
protected:
    void SetUp() override {
        CaisseTest::SetUp();
        // A sync id serves as the key that order lines use, so the two products are reached as 101
        // and 102 in the orders below. Currency 1 is the dollar.
        addProduct({.name = "Coca", .price = 1500, .stock = 3, .syncId = QStringLiteral("101")});
        addProduct({.name = "Brochette", .price = 2.25, .stock = 10, .currency = 1, .syncId = QStringLiteral("102")});
    }
    void TearDown() override {
        // The order is destroyed while the fixture it works with is still up, hence before the
        // base TearDown.
        commande.reset();
        CaisseTest::TearDown();
    }
    // Each call replaces the previous order, so a reference from an earlier call is dead
    // afterwards. The recorded messages are not cleared here; a test that counts them clears them
    // itself.
    CommandeRestaurant& open(std::optional<int64_t> tableServerId = 9) {
        RestaurantTable t;
        t.serverId = tableServerId;
        t.numero = QStringLiteral("4");
        commande = std::make_unique<CommandeRestaurant>(t);
        // Connected before _charger() so that a message sent during the load is recorded too.
        QObject::connect(commande.get(), &CommandeRestaurant::message, commande.get(),
                         [this](const QString& text, StatusTone ton) { messages.push_back({text, ton}); });
        commande->_charger();
        return *commande;
    }
    // Searches the products loaded by the current order, so open() must have run. It throws on an
    // unknown name because there is no product a reference could be bound to.
    const Product& product(const QString& name) const {
        for (const Product& p : commande->products())
            if (p.name == name) return p;
        throw std::runtime_error("no product");
    }
    // The product id is a Json so that a test can pass null. A null name or note leaves its key
    // out entirely, which is not the same input as an empty text.
    static Json item(Json productId, const char* name, double price, int quantity, const char* notes = nullptr) {
        Json i = {{"product_id", productId}, {"price", price}, {"quantity", quantity}};
        if (name) i["product_name"] = name;
        if (notes) i["notes"] = notes;
        return i;
    }
    static Json order(int64_t id, int64_t table, const char* created, const char* status, const char* client, Json items) {
        Json o = orderJson(id, table, "", created, status);
        if (client) o["client_name"] = client;
        o["items"] = std::move(items);
        return o;
    }
    // Waits for the send to finish and gives its result: true once the server has accepted the
    // order.
    bool send(const QString& client) { return runTask(commande->_envoyerCommande(client)); }

    std::unique_ptr<CommandeRestaurant> commande;
};

TEST_F(CommandeTest, TheTablesNewestPendingOrderOpensWithItsClientAndLines) {
    // Order 55 must win against three decoys: 50 is pending but older, 60 is newer but paid, and
    // 61 is newer and pending but on table 12.
    mirror(Json::array({tableJson(9, "4")}),
           Json::array({order(50, 9, "2025-03-07 08:00:00", "pending", "Ancien", Json::array({item(102, "Brochette", 2.25, 1)})),
                        order(55, 9, "2025-03-07 09:00:00", "pending", "Awa",
                                Json::array({item(101, "Coca", 1500, 2, "sans glace"), item(nullptr, "Perdu", 1, 1),
                                             item(777, nullptr, 800, 1)})),
                        order(60, 9, "2025-03-07 10:00:00", "paid", "Payé", Json::array({item(102, "Brochette", 2.25, 3)})),
                        order(61, 12, "2025-03-07 11:00:00", "pending", "Autre", Json::array({item(102, "Brochette", 2.25, 3)}))}));
    CommandeRestaurant& c = open();
    EXPECT_EQ(c.orderId(), 55);
    EXPECT_EQ(c.clientCharge(), QStringLiteral("Awa"));
    ASSERT_EQ(c.lignes().size(), 2u) << "the line without a product is left out";
    EXPECT_EQ(c.lignes()[0].nom, QStringLiteral("Coca"));
    EXPECT_EQ(c.lignes()[0].notes, QStringLiteral("sans glace"));
    // The line has neither a name nor a product among those seeded in SetUp; it is kept under its
    // server id 777 with a generic name, because its product id is present.
    EXPECT_EQ(c.lignes()[1].nom, QStringLiteral("Produit"));
    EXPECT_EQ(c.lignes()[1].cle, 777);

    // Without a pending order of its own the table opens empty.
    mirror(Json::array({tableJson(9, "4")}), Json::array());
    // This replaces the first order, so c must not be used from here on.
    CommandeRestaurant& again = open();
    EXPECT_FALSE(again.orderId());
    EXPECT_TRUE(again.lignes().empty());
}

TEST_F(CommandeTest, ATapOnAProductOfALoadedLineAddsToThatLine) {
    mirror(Json::array({tableJson(9, "4")}),
           Json::array({order(55, 9, "2025-03-07 09:00:00", "pending", "Awa", Json::array({item(101, "Coca", 1500, 1)}))}));
    CommandeRestaurant& c = open();
    // The loaded line and the tapped product meet on the server id 101, so 1 + 1 gives a single
    // line of 2 instead of a second line.
    c._addToCart(product(QStringLiteral("Coca")));
    ASSERT_EQ(c.lignes().size(), 1u);
    EXPECT_EQ(c.lignes()[0].quantite, 2);
    EXPECT_EQ(c.quantiteDans(product(QStringLiteral("Coca"))), 2);
    const Json body = c.corpsEnvoi(QStringLiteral("Awa"));
    EXPECT_EQ(body["items"][0]["product_id"], 101);
    // Adding to a loaded order keeps its id, so the send updates order 55 rather than creating
    // another.
    EXPECT_EQ(body["order_id"], 55);
}

TEST_F(CommandeTest, AnUnsyncedProductIsRefusedAndNoLocalIdIsEverAKey) {
    // The first product has no sync id and the second has one that is not a number; neither yields
    // a server id that could serve as a key.
    addProduct({.name = "Nouveau", .price = 500, .stock = 5, .syncId = std::nullopt});
    addProduct({.name = "Texte", .price = 500, .stock = 5, .syncId = QStringLiteral("abc")});
    CommandeRestaurant& c = open();
    for (const char* name : {"Nouveau", "Texte"}) {
        messages.clear();
        c._addToCart(product(QString::fromUtf8(name)));
        EXPECT_TRUE(c.lignes().empty()) << name;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].first, QStringLiteral("Ce produit n'est pas encore synchronisé, réessayez plus tard"));
        EXPECT_EQ(messages[0].second, StatusTone::Warning);
    }
}

// ---- stock messages

struct TapCase {
    const char* name;
    double stock;
    const char* nature;
    int taps;
    // The quantity left in the cart after all the taps, the refused ones included.
    int64_t kept;
    const char* lastMessage; // nullptr: none
};

class StockTapCases : public CommandeTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(StockTapCases, RefuseTheUnitBeyondTheStock) {
    const TapCase& k = GetParam();
    // SetUp has already added a Coca with a stock of 3 under 101. The one under test has id 201
    // and is fetched by that id below, since a search by name could return the other.
    addProduct({.name = "Coca", .price = 1500, .stock = k.stock, .nature = QString::fromUtf8(k.nature), .syncId = QStringLiteral("201")});
    CommandeRestaurant& c = open();
    const Product* p = c.produitDe(201);
    ASSERT_TRUE(p);
    for (int i = 0; i < k.taps; ++i) c._addToCart(*p);
    EXPECT_EQ(c.quantiteDans(*p), k.kept);
    if (k.lastMessage) {
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().first, QString::fromUtf8(k.lastMessage));
        EXPECT_EQ(messages.back().second, StatusTone::Danger);
    } else {
        EXPECT_TRUE(messages.empty()) << messages.front().first.toStdString();
    }
}

// A tap passes while the quantity already in the cart is below the stock. With 1.5 the second unit
// passes because 1 < 1.5, and the third is refused because 2 is not. A negative stock reads like
// an empty one, and a service ignores stock altogether.
INSTANTIATE_TEST_SUITE_P(
    Taps, StockTapCases,
    ::testing::Values(TapCase{"ThreeOfThree", 3, "product", 3, 3, nullptr},
                      TapCase{"FourthOfThree", 3, "product", 4, 3, "Coca : stock insuffisant (3 disponibles)"},
                      TapCase{"One", 1, "product", 2, 1, "Coca : stock insuffisant (1 disponible)"},
                      TapCase{"OneAndAHalf", 1.5, "product", 3, 2, "Coca : stock insuffisant (1.5 disponibles)"},
                      TapCase{"Zero", 0, "product", 1, 0, "Coca : rupture de stock"},
                      TapCase{"Negative", -2, "product", 1, 0, "Coca : rupture de stock"},
                      TapCase{"ServiceAtZero", 0, "service", 3, 3, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct SendStockCase {
    const char* name;
    double stock;
    const char* nature;
    int quantity;
    // When set, the send must be refused with this text; the tap messages differ in that they do
    // not quote the quantity asked for.
    const char* message; // nullptr: sent
};

class SendStockCases : public CommandeTest, public ::testing::WithParamInterface<SendStockCase> {};

TEST_P(SendStockCases, CheckTheLoadedQuantitiesAtTheSend) {
    const SendStockCase& k = GetParam();
    addProduct({.name = "Coca", .price = 1500, .stock = k.stock, .nature = QString::fromUtf8(k.nature), .syncId = QStringLiteral("201")});
    // The quantity comes from a loaded order and not from taps, so the check made at each tap has
    // not seen it. That is how 4 can stand in the cart on a stock of 3.
    mirror(Json::array({tableJson(9, "4")}),
           Json::array({order(55, 9, "2025-03-07 09:00:00", "pending", "Awa", Json::array({item(201, "Coca", 1500, k.quantity)}))}));
    open();
    const bool sent = send(QStringLiteral("Awa"));
    if (k.message) {
        EXPECT_FALSE(sent);
        EXPECT_EQ(lastText(), QString::fromUtf8(k.message));
        EXPECT_TRUE(actionBodies().empty()) << "nothing is sent";
    } else {
        EXPECT_TRUE(sent) << lastText().toStdString();
        ASSERT_EQ(actionBodies().size(), 1u);
    }
}

// Asking for exactly the stock, 3 on 3, is accepted; the limit is crossed at 4. A service at 0
// still goes out.
INSTANTIATE_TEST_SUITE_P(
    Sends, SendStockCases,
    ::testing::Values(SendStockCase{"FourOnThree", 3, "product", 4, "Coca : stock insuffisant (3 disponibles pour 4 demandés)"},
                      SendStockCase{"TwoOnOne", 1, "product", 2, "Coca : stock insuffisant (1 disponible pour 2 demandés)"},
                      SendStockCase{"OnZero", 0, "product", 1, "Coca : rupture de stock, retirez-le de la commande"},
                      SendStockCase{"ThreeOnThree", 3, "product", 3, nullptr},
                      SendStockCase{"ServiceOnZero", 0, "service", 2, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the send

TEST_F(CommandeTest, TheSaveBodyIsTheWholeOrderInItsKeyOrder) {
    mirror(Json::array({tableJson(9, "4")}),
           Json::array({order(55, 9, "2025-03-07 09:00:00", "pending", "Awa", Json::array({item(101, "Coca", 1500, 2, "sans glace")}))}));
    open();
    // The client name is given with blanks around it and must arrive trimmed.
    ASSERT_TRUE(send(QStringLiteral("  Awa ")));
    ASSERT_EQ(actionBodies().size(), 1u);
    // The raw body is compared, so key order and number format count as well. Taking front() also
    // requires the save to be the first request that reaches this endpoint.
    EXPECT_EQ(toStd(QString::fromUtf8(server->requests(kCaisseEndpoint).front().body)),
              R"({"action":"save_order","table_id":9,"order_id":55,"client_name":"Awa","items":[{"product_id":101,"product_name":"Coca","price":1500.0,"quantity":2,"notes":"sans glace"}]})");
}

TEST_F(CommandeTest, WithoutAnOpenOrderThereIsNoOrderIdAndTheTotalMixesCurrencies) {
    mirror(Json::array({tableJson(9, "4")}), Json::array());
    CommandeRestaurant& c = open();
    c._addToCart(product(QStringLiteral("Coca")));
    c._addToCart(product(QStringLiteral("Coca")));
    c._addToCart(product(QStringLiteral("Brochette")));
    // The total adds plain numbers across currencies: 2 x 1500 + 2.25 = 3002.25, shown as 3002.
    // The label warns of it.
    EXPECT_EQ(c.totalTexte(), QStringLiteral("Total (peut mélanger les devises) : 3002"));
    c.setNotes(101, QStringLiteral("  bien frais  "));
    const Json body = c.corpsEnvoi(QStringLiteral("Awa"));
    // The server can tell a new order from a change to an existing one by this key, so it must be
    // absent here and not null.
    EXPECT_FALSE(body.contains("order_id"));
    EXPECT_EQ(body["items"][0]["notes"], "bien frais");
    EXPECT_EQ(body["items"][1]["product_id"], 102);
    EXPECT_EQ(body["items"][1]["price"], 2.25);

    c._decrementCart(102);
    c._decrementCart(999);
    ASSERT_EQ(c.lignes().size(), 1u) << "the line at 1 goes, an unknown key does nothing";
}

// One server reply with what the screen must say and whether the send counts as done.
struct ReplyCase {
    const char* name;
    FakeReply reply;
    const char* message;
    bool sent;
    bool readBack = false; // no readable answer: the orders are read back before any verdict
};

class SaveReplyCases : public CommandeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SaveReplyCases, AreShownAndOnlySuccessSynchronises) {
    const ReplyCase& k = GetParam();
    answerActions(k.reply);
    CommandeRestaurant& c = open();
    c._addToCart(product(QStringLiteral("Coca")));
    // Marks where the requests of the send begin, so that earlier reads are not counted below.
    const int before = int(server->requests(kCaisseEndpoint).size());
    EXPECT_EQ(send(QStringLiteral("Awa")), k.sent);
    EXPECT_EQ(lastText(), QString::fromUtf8(k.message));
    // The sending state is kept after a success, which blocks another send of the same cart; after
    // a failure it is released so that the user can retry.
    EXPECT_EQ(c.sending(), k.sent) << "once the server holds the order, nothing more goes from the screen";
    EXPECT_EQ(c.lignes().size(), 1u) << "the cart stays for another attempt";
    int gets = 0;
    const auto all = server->requests(kCaisseEndpoint);
    for (size_t i = size_t(before); i < all.size(); ++i)
        if (all[i].method == QLatin1String("GET")) ++gets;
    EXPECT_EQ(gets > 0, k.sent || k.readBack) << "the restaurant data are read after a success or a lost reply only";
}

// What matters is whether the reply can be read, not its status: a 500 with a JSON message is a
// plain refusal and shows that message. An HTML page or a dropped connection leaves the outcome
// unknown, so the orders are read back, and the failure is announced once they do not show this
// one.
INSTANTIATE_TEST_SUITE_P(
    Replies, SaveReplyCases,
    ::testing::Values(ReplyCase{"Success", FakeReply::json({{"success", true}}), "Commande envoyée ✅", true},
                      ReplyCase{"RefusedWithoutMessage", FakeReply::json({{"success", false}}), "Erreur", false},
                      ReplyCase{"RefusedWithMessage", FakeReply::json({{"success", false}, {"message", "Table fermée"}}, 500),
                                "Table fermée", false},
                      ReplyCase{"Html", FakeReply::text("<html>502</html>", "text/html"),
                                "Opération non enregistrée : vous pouvez réessayer", false, true},
                      ReplyCase{"Dropped", FakeReply::dropped(), "Opération non enregistrée : vous pouvez réessayer", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandeTest, RefusalsComeInOrderAndSendNothing) {
    struct Case {
        std::optional<int64_t> table;
        bool fill;
        const char* client;
        // Each case breaks a single condition: no lines, a client name of blanks, or a table
        // without a server id. The checks happen before any request, as the empty list of bodies
        // at the end shows.
        const char* message;
    } cases[] = {{9, false, "Awa", "Le panier est vide"},
                 {9, true, "   ", "Le nom du client est requis"},
                 {std::nullopt, true, "Awa", "Cette table n'est pas encore synchronisée, réessayez plus tard"}};
    for (const Case& k : cases) {
        CommandeRestaurant& c = open(k.table);
        if (k.fill) c._addToCart(product(QStringLiteral("Coca")));
        // Cleared after the tap so that the one message counted is the refusal of the send.
        messages.clear();
        EXPECT_FALSE(send(QString::fromUtf8(k.client)));
        ASSERT_EQ(messages.size(), 1u) << k.message;
        EXPECT_EQ(messages[0].first, QString::fromUtf8(k.message));
        EXPECT_EQ(messages[0].second, StatusTone::Warning);
    }
    EXPECT_TRUE(actionBodies().empty());
}

TEST_F(CommandeTest, ASecondPressWhileSendingSendsNothing) {
    CommandeRestaurant& c = open();
    c._addToCart(product(QStringLiteral("Coca")));
    // The task starts running when it is called, so sending() is already true before anything
    // waits for it. The second call must see that state and return false at once, leaving the
    // first to finish normally.
    auto first = c._envoyerCommande(QStringLiteral("Awa"));
    EXPECT_TRUE(c.sending());
    EXPECT_FALSE(runTask(c._envoyerCommande(QStringLiteral("Awa"))));
    EXPECT_TRUE(runTask(std::move(first)));
    // Lets the work that follows the send run out before counting, so that a late second request
    // would be seen.
    settle();
    EXPECT_EQ(actionBodies().size(), 1u);
}

} // namespace
} // namespace kesoru::test
