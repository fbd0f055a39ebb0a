/*
 * Checks how the sale view model handles loyalty points: loading rules and a balance, redeeming
 * points as a discount, estimating points earned, storing both with a sale and enrolling a client.
 * A test seeds the database, calls load to create the view model, sets the fake server's answer
 * and then runs the coroutine, because the answer must be in place before the request goes out. A
 * load also caches the rules and the balance in Preferences, and the estimates of earned points
 * and of the new balance read that cache.
 */
#include "vente_fixture.h"

using namespace kesoru;
using namespace kesoru::test;

namespace {

// With these rules 100 points are worth 1 dollar, or 2800 FC, and a redemption may cover at most
// half of the sale.
Json regles(Json extra = Json::object()) {
    Json r = {{"is_active", true},
              {"points_per_unit", 1},
              {"usd_rate", 2800},
              {"points_required_for_reward", 100},
              {"reward_amount", 1},
              {"reward_currency", "usd"},
              {"max_discount_percent", 50}};
    // A key of extra replaces a default or is added beside it; min_purchase_for_points, for
    // instance, has no default and exists only where a case names it.
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
}

class VenteFideliteTest : public VenteTest {
protected:
    void replyLoyalty(Json body, int status = 200) {
        server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json(body, status));
    }
    // Takes Json rather than a number so that a test can send the points as text and see the
    // answer rejected.
    static Json account(Json points) { return Json{{"points_available", points}}; }
    // A known client (server id 42) with 250 points, on a sale of 10000 FC.
    int64_t loyalClient(Json rules = regles()) {
        const int64_t id = addClient(QStringLiteral("Marie"), QStringLiteral("Kabongo"), QStringLiteral("0990001"),
                                     QStringLiteral("42"));
        // The product has to exist before load, which fills the list that produit searches;
        // otherwise produit throws.
        addProduct({.name = "Tissu", .price = 10000});
        load();
        vm->ajouterAuPanier(produit("Tissu"));
        replyLoyalty({{"success", true}, {"regles", rules}, {"client", account(250)}});
        runTask(vm->chargerFidelite(id));
        return id;
    }
};

TEST_F(VenteFideliteTest, TheQueryUsesTheServersIdAndCachesRulesAndPoints) {
    const int64_t id = loyalClient();
    const auto sent = server->last(QStringLiteral("fidelite.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("GET"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), kSyncToken);
    // The request carries the server's id 42, while the balance cached in Preferences is keyed by
    // the local database id.
    EXPECT_EQ(sent->queryValue(QStringLiteral("client_id")), QStringLiteral("42"));
    EXPECT_TRUE(vm->fideliteDisponible());
    EXPECT_EQ(vm->clientEstFidele(), true);
    EXPECT_EQ(vm->clientServeurId(), 42);
    EXPECT_EQ(vm->soldePoints(), 250);
    EXPECT_FALSE(vm->isLoadingFidelite());
    EXPECT_EQ(Preferences::instance().getInt(QStringLiteral("fidelite_solde_client_") + QString::number(id)), 250);
    EXPECT_EQ(VenteViewModel::_loadCachedFideliteRegles(1), regles());

    // A successful answer without a client entry means no account: membership becomes a known
    // false, and the earlier 250 points must not linger.
    replyLoyalty({{"success", true}, {"regles", regles()}});
    runTask(vm->chargerFidelite(id));
    EXPECT_EQ(vm->clientEstFidele(), false) << "answered without an account";
    EXPECT_EQ(vm->soldePoints(), 0);
}

TEST_F(VenteFideliteTest, AClientWithoutAServerIdIsNotQueriedAndHasNoPoints) {
    addProduct({.name = "Tissu", .price = 10000});
    load();
    // One client has no server id and the other holds one that is not a number. Neither gives a
    // usable client_id, so no request may go out.
    for (const std::optional<QString>& syncId : {std::optional<QString>(), std::optional<QString>("abc")}) {
        const int64_t id = addClient(QStringLiteral("Paul"), QStringLiteral("Ilunga"), QString(), syncId);
        runTask(vm->chargerFidelite(id));
        EXPECT_EQ(server->count(QStringLiteral("fidelite.php")), 0);
        EXPECT_FALSE(vm->clientServeurId());
        EXPECT_FALSE(vm->fideliteRegles());
        EXPECT_EQ(vm->soldePoints(), 0);
    }
}

TEST_F(VenteFideliteTest, RedeemedPointsBecomeACappedDiscount) {
    loyalClient();
    vm->definirPointsAUtiliser(500);
    EXPECT_EQ(vm->pointsAUtiliser(), 250);
    vm->definirPointsAUtiliser(-5);
    EXPECT_EQ(vm->pointsAUtiliser(), 0);
    EXPECT_EQ(vm->fideliteDiscount(), 0);
    vm->definirPointsAUtiliser(250);
    // 250 / 100 x 2800 is 7000 FC, but half of the 10000 FC sale allows 5000. Part rewards count:
    // the uncapped first case below expects 7000, not the 5600 of two whole rewards.
    EXPECT_DOUBLE_EQ(vm->fideliteDiscount(), 5000);
    EXPECT_DOUBLE_EQ(vm->totalTtc(), 5000);

    struct Case {
        Json rules;
        double discount;
    };
    // For 250 points on 10000 FC, a max_discount_percent of 0 lifts the percentage cap and gives
    // 7000, or 2.5 x 500 = 1250 with a reward in francs. A reward of 10 dollars would be 70000 and
    // stops at the sale's total. The others give 0: no points threshold to divide by, is_active
    // that is not a true boolean, and a reward_amount sent as text.
    const Case cases[] = {
        {regles({{"max_discount_percent", 0}}), 7000},
        {regles({{"max_discount_percent", 0}, {"reward_currency", "cdf"}, {"reward_amount", 500}}), 1250},
        {regles({{"max_discount_percent", 0}, {"reward_amount", 10}}), 10000},
        {regles({{"points_required_for_reward", 0}}), 0},
        {regles({{"is_active", 1}}), 0},
        {regles({{"is_active", "1"}}), 0},
        {regles({{"reward_amount", "1"}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.dump());
        replyLoyalty({{"success", true}, {"regles", c.rules}, {"client", account(250)}});
        runTask(vm->chargerFidelite(vm->clientFideliteId().value_or(1)));
        vm->definirPointsAUtiliser(250);
        EXPECT_DOUBLE_EQ(vm->fideliteDiscount(), c.discount);
    }
}

TEST_F(VenteFideliteTest, ARefusalKeepsTheRulesAndAFailureDropsThem) {
    const int64_t id = loyalClient();
    // The refused answer carries a reward_amount of 9, so finding the base rules afterwards proves
    // that its content was ignored.
    replyLoyalty({{"success", false}, {"regles", regles({{"reward_amount", 9}})}});
    runTask(vm->chargerFidelite(id));
    EXPECT_EQ(vm->fideliteRegles(), regles());
    replyLoyalty({{"success", true}, {"regles", regles()}}, 500);
    runTask(vm->chargerFidelite(id));
    EXPECT_EQ(vm->fideliteRegles(), regles());

    // Both answers claim success but hold unusable content. The second has valid rules, yet the
    // balance sent as text is enough to drop them.
    const Json failures[] = {
        Json{{"success", true}, {"regles", "non"}},
        Json{{"success", true}, {"regles", regles()}, {"client", account("250")}},
    };
    for (const Json& body : failures) {
        // Good rules are loaded again in each pass, since the previous one dropped them and an
        // empty result would then prove nothing.
        replyLoyalty({{"success", true}, {"regles", regles()}, {"client", account(250)}});
        runTask(vm->chargerFidelite(id));
        ASSERT_TRUE(vm->fideliteRegles());
        replyLoyalty(body);
        runTask(vm->chargerFidelite(id));
        EXPECT_FALSE(vm->fideliteRegles()) << body.dump();
    }
    server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"),
                  FakeReply::text("<html>", "text/html"));
    runTask(vm->chargerFidelite(id));
    EXPECT_FALSE(vm->fideliteRegles());

    runTask(vm->chargerFidelite(std::nullopt));
    EXPECT_FALSE(vm->fideliteRegles());
    EXPECT_EQ(vm->soldePoints(), 0);
}

TEST_F(VenteFideliteTest, EarnedPointsComeFromTheCachedRules) {
    addProduct({.name = "Tissu", .price = 28000});
    load();
    EXPECT_EQ(vm->_estimerPointsGagnes(5, 28000), 0) << "no cached rules yet";
    struct Case {
        Json rules;
        int64_t points;
    };
    // The sale of 28000 FC is 10 dollars, hence 10 points. With currency_code USD that passes a
    // minimum of 5 and fails one of 11. A cap of 4 cuts the points to 4, while a cap of 0.5 has no
    // effect.
    const Case cases[] = {
        {regles(), 10},
        {regles({{"min_purchase_for_points", 5}, {"currency_code", "USD"}}), 10},
        {regles({{"min_purchase_for_points", 11}, {"currency_code", "USD"}}), 0},
        {regles({{"min_purchase_for_points", 50000}}), 0},
        {regles({{"max_points_per_transaction", 4}}), 4},
        {regles({{"max_points_per_transaction", 0.5}}), 10},
        {regles({{"points_per_unit", 0}}), 0},
        {regles({{"is_active", 1}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules.dump());
        VenteViewModel::_cacheFideliteRegles(1, c.rules);
        EXPECT_EQ(vm->_estimerPointsGagnes(5, 28000), c.points);
        EXPECT_EQ(vm->_estimerPointsGagnes(std::nullopt, 28000), 0);
    }
    // Broken text under the cache key of company 1 must read as no rules and earn 0 points, not
    // throw.
    Preferences::instance().setString(QStringLiteral("fidelite_regles_cache_1"), QStringLiteral("{pas du json"));
    EXPECT_FALSE(VenteViewModel::_loadCachedFideliteRegles(1));
    EXPECT_EQ(vm->_estimerPointsGagnes(5, 28000), 0);
}

TEST_F(VenteFideliteTest, TheBalanceAfterASaleSubtractsTheRedeemedPoints) {
    load();
    EXPECT_FALSE(vm->_estimerSoldePoints(std::nullopt, 10, 0));
    EXPECT_EQ(vm->_estimerSoldePoints(8, 10, 0), 10) << "nothing cached: the points earned";
    EXPECT_FALSE(vm->_estimerSoldePoints(8, 0, 0));
    VenteViewModel::_cacheSoldePointsClient(8, 250);
    // 250 + 10 - 200 leaves 60, and 250 + 0 - 400 stops at 0 instead of going to -150.
    EXPECT_EQ(vm->_estimerSoldePoints(8, 10, 0), 260);
    EXPECT_EQ(vm->_estimerSoldePoints(8, 10, 200), 60);
    EXPECT_EQ(vm->_estimerSoldePoints(8, 0, 400), 0);
}

TEST_F(VenteFideliteTest, TheSaleOfTheLoadedClientStoresItsPointsAndDiscount) {
    const int64_t id = loyalClient();
    vm->definirPointsAUtiliser(250);
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"id", "9"}}));
    ConfirmationVente in = paid(5000);
    in.clientName = QStringLiteral("Marie Kabongo");
    in.clientPhone = QStringLiteral("0990001");
    const auto vente = confirm(in);
    ASSERT_TRUE(vente) << message().toStdString();
    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*vente});
    EXPECT_EQ(row["client_id"], id);
    EXPECT_EQ(row["fidelite_points_used"], 250);
    EXPECT_DOUBLE_EQ(row["fidelite_discount"].get<double>(), 5000);
    EXPECT_DOUBLE_EQ(row["total_ttc"].get<double>(), 5000);
    // Points are earned on the 5000 FC due after the discount and the part point is dropped; the
    // full 10000 FC would have earned 3.
    EXPECT_EQ(row["fidelite_points_earned"], 1) << "5000 FC at 2800 is 1.79 dollars";
    EXPECT_EQ(row["fidelite_points_balance"], 1) << "250 + 1 - 250";
    EXPECT_FALSE(vm->fideliteRegles()) << "a confirmed sale clears the rules";
    EXPECT_EQ(vm->pointsAUtiliser(), 0);
    EXPECT_EQ(vm->clientServeurId(), 42) << "kept";
}

TEST_F(VenteFideliteTest, PointsLoadedForOneClientAreNeverDroppedSilentlyOnAnotherClientsSale) {
    loyalClient();
    vm->definirPointsAUtiliser(250);
    ASSERT_DOUBLE_EQ(vm->totalTtc(), 5000) << "what the dialog shows";
    const QString autreClient =
        QStringLiteral("Les points de fidélité ont été chargés pour un autre client : choisissez ce client ou retirez les points");
    // One amount equals the discounted total and the other the full price, so the refusal does not
    // depend on what was paid.
    for (const double amount : {5000.0, 10000.0}) {
        SCOPED_TRACE(amount);
        ConfirmationVente in = paid(amount);
        in.clientName = QStringLiteral("Autre Personne");
        EXPECT_FALSE(confirm(in)) << "the shown total of 5000 would be stored as 10000";
        EXPECT_EQ(message(), autreClient);
        EXPECT_EQ(vm->messageColor(), VenteMessageColor::orange);
        EXPECT_EQ(count("ventes"), 0);
        EXPECT_EQ(count("clients"), 1) << "the client looked up for it was not kept";
    }

    // Points taken back: the other client's sale is stored at the total then shown.
    vm->definirPointsAUtiliser(0);
    ConfirmationVente in = paid(10000);
    in.clientName = QStringLiteral("Autre Personne");
    const auto vente = confirm(in);
    ASSERT_TRUE(vente) << message().toStdString();
    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*vente});
    EXPECT_EQ(row["fidelite_points_used"], 0);
    EXPECT_DOUBLE_EQ(row["fidelite_discount"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(row["total_ttc"].get<double>(), 10000);
}

TEST_F(VenteFideliteTest, APickedClientCarriesItsIdAndItsPointsWhateverItsName) {
    const int64_t id = loyalClient();
    // Someone else with the same name and no phone: the pick, not the text, decides.
    addClient(QStringLiteral("Marie"), QStringLiteral("Kabongo"), QString());
    vm->definirPointsAUtiliser(250);
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"id", "9"}}));
    ConfirmationVente in = paid(5000);
    in.clientId = id;
    // The typed name matches neither client. If it won over clientId, the sale would miss the
    // loaded client and its points.
    in.clientName = QStringLiteral("Marie K.");
    const auto vente = confirm(in);
    ASSERT_TRUE(vente) << message().toStdString();
    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*vente});
    EXPECT_EQ(row["client_id"], id);
    EXPECT_EQ(row["fidelite_points_used"], 250);
    EXPECT_DOUBLE_EQ(row["total_ttc"].get<double>(), 5000);
    EXPECT_EQ(count("clients"), 2) << "no copy of the client";
}

TEST_F(VenteFideliteTest, EnrolmentPostsTheServersIdAndReadsAnyStatus) {
    const int64_t id = addClient(QStringLiteral("Jo"), QStringLiteral("Lukusa"), QString(), QStringLiteral("42"));
    load();
    // Enrolment acts on the client of the last load, so before one there is no server id to send
    // and no request leaves.
    EXPECT_FALSE(runTask(vm->inscrireClientFidele()).done()) << "no client loaded";
    EXPECT_EQ(server->count(QStringLiteral("fidelite.php")), 0);
    replyLoyalty({{"success", true}, {"regles", regles()}});
    runTask(vm->chargerFidelite(id));
    ASSERT_EQ(vm->clientEstFidele(), false);

    // The success field of the body decides, not the status: this refusal changes nothing, and the
    // acceptance sent with 201 below makes the client a member without another load.
    server->reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", false}}));
    EXPECT_EQ(runTask(vm->inscrireClientFidele()).kind, OperationResult::Kind::Refused);
    EXPECT_EQ(vm->clientEstFidele(), false);

    server->reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}}, 201));
    EXPECT_EQ(runTask(vm->inscrireClientFidele()).kind, OperationResult::Kind::Accepted);
    EXPECT_EQ(vm->clientEstFidele(), true);
    const auto sent = server->last(QStringLiteral("fidelite.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("POST"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("token")), kSyncToken);
    // The id is stored as the text "42" but must be sent as the number 42; the Json comparison
    // tells the two apart.
    EXPECT_EQ(sent->json, (Json{{"action", "enroll"}, {"client_id", 42}}));
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
}

} // namespace
