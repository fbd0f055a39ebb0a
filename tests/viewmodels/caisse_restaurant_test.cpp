/*
 * Drives the restaurant cash desk from plain amount rules up to complete sales, checking the
 * messages shown, the rows written and the request bodies sent. The first tests call free
 * functions for discounts, form checks and currency conversion; the others run the view model
 * against the fixture's scripted server. Waiters' orders live on the server, so their steps need a
 * connection, and a lost reply is settled by reading the order back. Direct sales are written
 * locally and pushed afterwards, so they also work offline. Some tests start two tasks before
 * running either to its end, to cover repeated presses.
 */
#include "caisse_restaurant_fixture.h"

#include "services/connectivity_service.h"
#include "services/database/sales_store.h"
#include "viewmodels/server_operation.h"

#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace kesoru::test {
namespace {

using restaurant::CaisseRestaurant;

// ---- amounts and form rules --------------------------------------------------------------

struct AmountCase {
    // Becomes the last part of the generated test's name, so it must be unique within its list and
    // use only letters, digits and underscores.
    const char* name;
    double total;
    // With "percentage" the discount is a share of the total; the "fixed" and "amount" rows take
    // it as a sum of money.
    const char* remiseType;
    double remise;
    double montant;
    const char* devise;
    // Expected figures in francs: R is compared with the discount, N with the net and P with the
    // payment after conversion at the rate.
    double R, N, P, du, monnaie;
    const char* statut;
};

class AmountCases : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountCases, FollowTheDiscountAndThePayment) {
    const AmountCase& c = GetParam();
    // For PaidWithChange, 10% of 16200 is 1620, which leaves 14580 to pay; 15000 handed over gives
    // 420 back. For DollarsPaidInFrancs, 5 dollars become 5 x 2800 = 14000, so 580 is still due
    // and the status is partial.
    const auto m = restaurant::calculerMontants(c.total, QString::fromUtf8(c.remiseType), c.remise, c.montant,
                                                QString::fromUtf8(c.devise), 2800);
    EXPECT_NEAR(m.remise, c.R, 1e-9);
    EXPECT_NEAR(m.net, c.N, 1e-9);
    EXPECT_NEAR(m.paye, c.P, 1e-9);
    EXPECT_NEAR(m.du, c.du, 1e-9);
    EXPECT_NEAR(m.monnaie, c.monnaie, 1e-9);
    EXPECT_EQ(m.statut, QString::fromUtf8(c.statut));
}

// The rows pin the edges of the status. A remainder of 0.005 counts as paid and one of 0.02 does
// not; what is left unpaid is partial if something was handed over and credit if nothing was. A
// net of zero is paid without any payment. Discounts are held between zero and the total, so 150%
// of 15000 takes off 15000 and -5 takes off nothing.
INSTANTIATE_TEST_SUITE_P(
    Sales, AmountCases,
    ::testing::Values(AmountCase{"PaidWithChange", 16200, "percentage", 10, 15000, "CDF", 1620, 14580, 15000, 0, 420, "paid"},
                      AmountCase{"Partial", 16200, "percentage", 10, 10000, "CDF", 1620, 14580, 10000, 4580, 0, "partial"},
                      AmountCase{"Credit", 16200, "percentage", 10, 0, "CDF", 1620, 14580, 0, 14580, 0, "credit"},
                      AmountCase{"FullDiscountIsPaid", 16200, "percentage", 100, 0, "CDF", 16200, 0, 0, 0, 0, "paid"},
                      AmountCase{"DollarsPaidInFrancs", 16200, "percentage", 10, 5, "USD", 1620, 14580, 14000, 580, 0, "partial"},
                      AmountCase{"PercentClampedTo100", 15000, "percentage", 150, 0, "CDF", 15000, 0, 0, 0, 0, "paid"},
                      AmountCase{"FixedClampedToTotal", 15000, "fixed", 20000, 0, "CDF", 15000, 0, 0, 0, 0, "paid"},
                      AmountCase{"NegativeDiscountIsNone", 15000, "amount", -5, 15000, "CDF", 0, 15000, 15000, 0, 0, "paid"},
                      AmountCase{"HalfACentDueIsPaid", 100, "percentage", 0, 99.995, "CDF", 0, 100, 99.995, 0.005, 0, "paid"},
                      AmountCase{"TwoCentsDueIsPartial", 100, "percentage", 0, 99.98, "CDF", 0, 100, 99.98, 0.02, 0, "partial"},
                      AmountCase{"TwoCentsDueNothingPaidIsCredit", 0.02, "percentage", 0, 0, "CDF", 0, 0.02, 0, 0.02, 0, "credit"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FormCase {
    const char* name;
    const char* nom;
    const char* telephone;
    const char* statut;
    // The amount stays text, as typed, because the rules also cover an empty field and a decimal
    // comma.
    const char* montant;
    const char* devise;
    const char* remise;
    // The expected refusal, or nullopt when the form must pass.
    std::optional<QString> refus;
};

class FormCases : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormCases, RefuseWithTheFirstBrokenRule) {
    const FormCase& c = GetParam();
    restaurant::SaisiePaiement s;
    s.nom = QString::fromUtf8(c.nom);
    s.telephone = QString::fromUtf8(c.telephone);
    s.statut = QString::fromUtf8(c.statut);
    s.montant = QString::fromUtf8(c.montant);
    s.devise = QString::fromUtf8(c.devise);
    s.remise = QString::fromUtf8(c.remise);
    // The total is 15000 francs in each case, so a discount of 10 leaves a net of 13500 to compare
    // the amount with.
    EXPECT_EQ(restaurant::validerPaiement(s, 15000, 2800), c.refus);
}

// Name is checked before phone and phone before amount: BlankNameFirst breaks all three and gets
// the name's message. In dollars, 4,82 x 2800 = 13496 falls short of 13500, while 5,36 x 2800 =
// 15008 covers 15000. A partial payment must lie strictly between nothing and the net, so 0 and
// 13500 are both refused. Credit passes with an empty amount.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormCases,
    ::testing::Values(FormCase{"HalfACentShortPasses", "Jean", "0810", "paid", "13499.995", "CDF", "10", std::nullopt},
                      FormCase{"TwoCentsShortIsRefused", "Jean", "0810", "paid", "13499.98", "CDF", "10", restaurant::kMontantInsuffisant},
                      FormCase{"DecimalCommaInDollarsIs35000", "Jean", "0810", "paid", "12,5", "USD", "0", std::nullopt},
                      FormCase{"DollarsShortOfTheNet", "Jean", "0810", "paid", "4,82", "USD", "10", restaurant::kMontantInsuffisant},
                      FormCase{"DollarsCoverTheTotal", "Jean", "0810", "paid", "5,36", "USD", "0", std::nullopt},
                      FormCase{"BlankNameFirst", "   ", "", "paid", "", "CDF", "0", restaurant::kNomRequis},
                      FormCase{"BlankPhone", "Jean", "  ", "paid", "", "CDF", "0", restaurant::kTelephoneRequis},
                      FormCase{"EmptyAmountWhenPaid", "Jean", "0810", "paid", "", "CDF", "0", restaurant::kMontantInsuffisant},
                      FormCase{"PartialOfNothing", "Jean", "0810", "partial", "0", "CDF", "10", restaurant::kPartielInvalide},
                      FormCase{"PartialOfAll", "Jean", "0810", "partial", "13500", "CDF", "10", restaurant::kPartielInvalide},
                      FormCase{"PartialPasses", "Jean", "0810", "partial", "5000", "CDF", "10", std::nullopt},
                      FormCase{"CreditHasNoAmountCheck", "Jean", "0810", "credit", "", "CDF", "0", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaisseRules, PaidFillsTheNetInTheChosenCurrencyAndTheRateFallsBackOnlyWhenNotPositive) {
    // Francs are written without decimals and dollars with two: 14000 / 2800 gives 5.00.
    EXPECT_EQ(restaurant::montantPayeIntegral(13500, QStringLiteral("CDF"), 2800), QStringLiteral("13500"));
    EXPECT_EQ(restaurant::montantPayeIntegral(14000, QStringLiteral("USD"), 2800), QStringLiteral("5.00"));
    EXPECT_EQ(restaurant::tauxUsd(std::nullopt), 2800);
    EXPECT_EQ(restaurant::tauxUsd(Json{{"usd_rate", 0}}), 2800);
    EXPECT_EQ(restaurant::tauxUsd(Json{{"usd_rate", -3}}), 2800);
    // A rate sent as text is accepted here, unlike in the profit report's tauxOf, which keeps the
    // previous rate for such a value.
    EXPECT_EQ(restaurant::tauxUsd(Json{{"usd_rate", "2750"}}), 2750);
    EXPECT_EQ(restaurant::tauxUsd(Json{{"company_name", "x"}}), 2800);
}

TEST(CaisseRules, ThePaymentDialogConvertsFromTheOrdersCurrency) {
    // The currency code is left unset on this order, and it is treated as francs: 28000 / 2800
    // gives 10.00 dollars. The other order is in dollars, so it is multiplied to reach francs,
    // 25.5 x 2800 = 71400, and left alone when dollars are asked for.
    RestaurantOrder fc;
    fc.totalAmount = 28000;
    RestaurantOrder usd;
    usd.totalAmount = 25.5;
    usd.currencyCode = QStringLiteral("USD");
    EXPECT_EQ(restaurant::texteMontantEnDevise(fc, QStringLiteral("USD"), 2800), QStringLiteral("10.00"));
    EXPECT_EQ(restaurant::texteMontantEnDevise(fc, QStringLiteral("CDF"), 2800), QStringLiteral("28000"));
    EXPECT_EQ(restaurant::texteMontantEnDevise(usd, QStringLiteral("USD"), 2800), QStringLiteral("25.50"));
    EXPECT_EQ(restaurant::texteMontantEnDevise(usd, QStringLiteral("CDF"), 2800), QStringLiteral("71400"));
    EXPECT_EQ(restaurant::montantDevise(25.5, QStringLiteral("USD")), QStringLiteral("25.50 USD"));
}

// ---- load, ticks and tiles -----------------------------------------------------------------

TEST_F(CaisseTest, TilesShowTheOpenOrderItsWaiterOrTheTablesState) {
    // The second order carries no table id. It must not end up on a tile, in particular not on the
    // local table added below, which has no server id either; two missing ids are not a match.
    mirror(Json::array({tableJson(11, "4"), tableJson(12, "2", "occupe"), tableJson(13, "3", "libre", "Terrasse 1")}),
           Json::array({orderJson(21, 11, "", "2025-03-07 09:00:00"),
                        {{"id", 22}, {"total_amount", 900}, {"status", "pending"}, {"items", Json::array()}}}));
    // This table exists only on the device, with no server_id, and makes the fourth tile.
    exec("INSERT INTO restaurant_tables (numero, status, company_id) VALUES ('9', 'libre', 1)");
    load();
    ASSERT_EQ(vm->tables().size(), 4u);
    EXPECT_EQ(vm->tables().front().numero, QStringLiteral("2")) << "by the number's value";

    const auto withOrder = vm->tuile(tableNumero(QStringLiteral("4")));
    EXPECT_TRUE(withOrder.occupee);
    EXPECT_EQ(withOrder.montant, QStringLiteral("12500 FC"));
    EXPECT_EQ(withOrder.ligne, QStringLiteral("Jean Mbala"));

    // The server calls this table occupied but lists no order for it, so the tile shows the state
    // in place of a waiter and a zero amount.
    const auto occupied = vm->tuile(tableNumero(QStringLiteral("2")));
    EXPECT_TRUE(occupied.occupee);
    EXPECT_EQ(occupied.montant, QStringLiteral("0.00"));
    EXPECT_EQ(occupied.ligne, QStringLiteral("Occupée"));

    const auto local = vm->tuile(tableNumero(QStringLiteral("9")));
    EXPECT_FALSE(local.occupee) << "no server id never shows an order";
    EXPECT_EQ(local.montant, QStringLiteral("0.00"));
    EXPECT_EQ(vm->tuile(tableNumero(QStringLiteral("3"))).titre, QStringLiteral("Terrasse 1"));
    // The search ignores outer spaces and letter case, and looks in the table's name.
    ASSERT_EQ(vm->tablesFiltrees(QStringLiteral(" terr ")).size(), 1u);
    EXPECT_EQ(vm->tablesFiltrees(QStringLiteral("9")).size(), 1u) << "a table without a name matches its number";
}

// Each step is a server state followed by one tick; the texts are every announcement of that tick.
struct TickCase {
    const char* name;
    // The orders on both sides when the desk loads. They are the baseline, so an order already
    // ready here is not news.
    Json atLoad;
    std::vector<Json> ticks;
    // One list of texts for each entry of ticks, in the order shown; an empty list means that the
    // tick must stay silent.
    std::vector<std::vector<QString>> announced;
};

class TickCases : public CaisseTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickCases, AnnounceOrdersThatBecomeReady) {
    const TickCase& c = GetParam();
    mirror(Json::array({tableJson(11, "4")}), c.atLoad);
    load();
    for (size_t i = 0; i < c.ticks.size(); ++i) {
        // Cleared before the tick so that texts from the load or from the previous tick are not
        // counted again.
        messages.clear();
        serverHas(c.ticks[i]);
        tick();
        EXPECT_EQ(texts(), c.announced[i]) << "tick " << i;
        for (const auto& m : messages) EXPECT_EQ(m.second, StatusTone::Info);
    }
}

const QString kPret4 = QStringLiteral("🔔 Table 4 : commande prête à servir !");
// Shortens the case table below: an order on table 11, pending and with number 4 unless a case
// says otherwise. It is built through the fixture's static helper because the cases are made
// outside any test object.
Json o(int64_t id, const char* kitchen, const char* created = "2025-03-07 09:00:00", const char* status = "pending",
       Json numero = "4") {
    return CaisseTest::orderJson(id, 11, kitchen, created, status, std::move(numero));
}

// What counts is the change to ready, not the state. An order that stays ready is announced once,
// and one that goes back to served and becomes ready again is announced a second time. Paid and
// cancelled orders stay silent even when the kitchen marks them ready. In the last case order 22,
// created at 09:30, comes before order 21 of 09:00, and its null table number is shown as a dash.
INSTANTIATE_TEST_SUITE_P(
    Ready, TickCases,
    ::testing::Values(
        TickCase{"OnceWhileItStaysReady", Json::array({o(21, "en_preparation")}),
                 {Json::array({o(21, "pret_a_servir")}), Json::array({o(21, "pret_a_servir")})},
                 {{kPret4}, {}}},
        TickCase{"ReadyServedReadyGivesTwo", Json::array({o(21, "en_preparation")}),
                 {Json::array({o(21, "pret_a_servir")}), Json::array({o(21, "servi")}), Json::array({o(21, "pret_a_servir")})},
                 {{kPret4}, {}, {kPret4}}},
        TickCase{"ReadyAtTheLoadIsNotAnnounced", Json::array({o(21, "pret_a_servir")}),
                 {Json::array({o(21, "pret_a_servir")})}, {{}}},
        TickCase{"PaidOrCancelledNever", Json::array({o(21, ""), o(22, "")}),
                 {Json::array({o(21, "pret_a_servir", "2025-03-07 09:00:00", "paid"),
                               o(22, "pret_a_servir", "2025-03-07 09:00:00", "cancelled")})},
                 {{}}},
        TickCase{"TwoInOneTickNewestFirstAndNoNumberGivesDash", Json::array({o(21, ""), o(22, "")}),
                 {Json::array({o(21, "pret_a_servir", "2025-03-07 09:00:00", "pending", "4"),
                               o(22, "pret_a_servir", "2025-03-07 09:30:00", "pending", nullptr)})},
                 {{QStringLiteral("🔔 Table - : commande prête à servir !"), kPret4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaisseTest, ARealtimeEventRunsATickAtOnceAndTheTimerTicksWithoutIt) {
    FakePushServer push;
    push.install();
    mirror(Json::array({tableJson(11, "4")}), Json::array({o(21, "")}));
    CaisseRestaurant::setTickInterval(std::chrono::milliseconds(600000));
    load();
    vm->demarrer();
    // The event is published only once the subscription has arrived; sent earlier, it would have
    // no subscriber to reach.
    ASSERT_TRUE(waitFor([&] { return push.receivedOf(QStringLiteral("pusher:subscribe")).size() == 1; }));
    // The start's own sync must end before the server changes and the request log is cleared.
    // Otherwise a late request from it could pass for the one caused by the event.
    settle();
    serverHas(Json::array({o(21, "pret_a_servir")}));
    server->clearRequests();
    push.publish(QStringLiteral("restaurant-1"), QStringLiteral("order_updated"));
    // Within 2 s, with the timer at 10 minutes: the event's own tick asked the server.
    ASSERT_TRUE(waitFor([&] { return server->count(kCaisseEndpoint) > 0; }, 2000));
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(texts(), std::vector<QString>{kPret4});

    // No push service at all: the timer alone keeps the desk current.
    vm.reset();
    settle();
    RealtimeService::resetForTests();
    AppConfig::setRealtimeOverride(QString(), QString());
    CaisseRestaurant::setTickInterval(std::chrono::milliseconds(50));
    mirror(Json::array({tableJson(11, "4")}), Json::array({o(21, "")}));
    load();
    // The first half's announcement is still in the list, since load() does not clear it, and
    // would satisfy the wait below at once.
    messages.clear();
    vm->demarrer();
    serverHas(Json::array({o(21, "pret_a_servir")}));
    EXPECT_TRUE(waitFor([&] { return !messages.empty(); }));
    EXPECT_EQ(orderOf(21).kitchenStatus, QStringLiteral("pret_a_servir"));
}

TEST_F(CaisseTest, AManualRefreshOfflineSaysSoAndKeepsTheMirror) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({o(21, "")}));
    load();
    offline();
    ConnectivityService::resetForTests();
    // A refresh asked for by hand reports the missing connection as a warning. It must also drop
    // its refreshing flag and leave the one mirrored order in place.
    runTask(vm->_refresh());
    EXPECT_EQ(lastText(), QStringLiteral("📱 Pas de connexion internet"));
    EXPECT_EQ(messages.back().second, StatusTone::Warning);
    EXPECT_FALSE(vm->refreshing());
    EXPECT_EQ(vm->orders().size(), 1u);
}

TEST_F(CaisseTest, NoCompanyReadsNothingAndTicksDoNothing) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({o(21, "")}));
    // The mirror still holds a table at this point, so the empty list below shows that the desk
    // reads by the session's company and not simply what is stored.
    Preferences::instance().remove(session_keys::companyId);
    load();
    EXPECT_TRUE(vm->tables().empty());
    server->clearRequests();
    tick();
    // Counted over all endpoints: without a company the tick must not even ask for the mirrors.
    EXPECT_EQ(server->count(), 0);
}

// ---- waiters' orders -------------------------------------------------------------------------

class CaisseOrdersTest : public CaisseTest {
protected:
    // Leaves one pending order, 41, on table 11, and an empty request log. settle() comes before
    // clearRequests() so that reads started by the load do not land in the counts of a test.
    void SetUp() override {
        CaisseTest::SetUp();
        mirror(Json::array({tableJson(11, "4")}), Json::array({orderJson(41, 11, "", "2025-03-07 09:00:00")}));
        load();
        settle();
        server->clearRequests();
    }
    // True when the dialog closes.
    bool pay(const QString& devise, const QString& montant) {
        return runTask(vm->payerCommande(orderOf(41), devise, QStringLiteral("cash"), montant)).empty();
    }
};

TEST_F(CaisseOrdersTest, KitchenPostsTheOrderAndIsBusyWhileItRuns) {
    // The delayed reply keeps the first request open, so that the second press falls while it is
    // still running.
    answerActions(FakeReply::json({{"success", true}}).after(std::chrono::milliseconds(200)));
    auto first = vm->_envoyerCuisine(orderOf(41));
    // The busy flag is already set when the call returns, before the task has been run to its end.
    // That is what lets the second call see the first one and send nothing.
    EXPECT_TRUE(vm->envoiEnCours(41));
    auto second = vm->_envoyerCuisine(orderOf(41));
    runTask(std::move(first));
    runTask(std::move(second));
    ASSERT_EQ(actionBodies().size(), 1u) << "a press while it runs sends nothing";
    EXPECT_EQ(actionBodies()[0].dump(), R"({"action":"send_kitchen","commande_id":41})");
    EXPECT_EQ(server->last(kCaisseEndpoint)->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(texts().front(), QStringLiteral("Envoyé en cuisine ✅"));
    EXPECT_FALSE(vm->envoiEnCours(41));
}

TEST_F(CaisseOrdersTest, APaymentPressedAgainWhileItRunsIsSentOnce) {
    answerActions(FakeReply::json({{"success", false}, {"message", "Refusé"}}).after(std::chrono::milliseconds(200)));
    // Both calls are made before either is run to its end, as with two quick presses. The first
    // ends with the server's refusal; the second must end without having sent anything, and its
    // result is not empty, so its dialog is not closed.
    auto first = vm->payerCommande(orderOf(41), QStringLiteral("CDF"), QStringLiteral("cash"), QStringLiteral("12500"));
    auto second = vm->payerCommande(orderOf(41), QStringLiteral("CDF"), QStringLiteral("cash"), QStringLiteral("12500"));
    runTask(std::move(first));
    EXPECT_FALSE(runTask(std::move(second)).empty()) << "the second dialog stays open";
    EXPECT_EQ(actionBodies().size(), 1u) << "a press while it runs sends nothing";
}

struct FailureCase {
    const char* name;
    // Puts the desk or the server in the failing state just before the press, after SetUp has
    // loaded order 41 normally.
    std::function<void(CaisseTest&)> arrange;
    QString shown;
    // Whether a POST must have reached the server. It tells a refusal made on the device from one
    // made by the server.
    bool requested;
};

class CaisseActionFailures : public CaisseOrdersTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CaisseActionFailures, ShowWhyAndChangeNothing) {
    GetParam().arrange(*this);
    runTask(vm->_envoyerCuisine(orderOf(41)));
    EXPECT_EQ(lastText(), GetParam().shown);
    EXPECT_EQ(messages.back().second, StatusTone::Danger);
    EXPECT_EQ(!actionBodies().empty(), GetParam().requested);
}

// A missing token and a missing connection are caught on the device, so no request goes out. The
// two other cases reach the server: its message is shown as it stands, even with status 400, and a
// refusal without a message falls back to a plain error text.
INSTANTIATE_TEST_SUITE_P(
    Kitchen, CaisseActionFailures,
    ::testing::Values(
        FailureCase{"NoToken", [](CaisseTest&) { Preferences::instance().remove(session_keys::token); },
                    QStringLiteral("Session invalide"), false},
        FailureCase{"Offline",
                    [](CaisseTest& t) {
                        t.offline();
                        ConnectivityService::resetForTests();
                    },
                    QStringLiteral("Connexion Internet requise pour cette action"), false},
        FailureCase{"RefusedWithMessage",
                    [](CaisseTest& t) { t.answerActions(FakeReply::json({{"success", false}, {"message", "Déjà envoyée"}}, 400)); },
                    QStringLiteral("Déjà envoyée"), true},
        FailureCase{"RefusedSilently", [](CaisseTest& t) { t.answerActions(FakeReply::json({{"success", false}})); },
                    QStringLiteral("Erreur"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CaisseOrdersTest, PaymentSendsTheTypedAmountAndRefusesZero) {
    // Zero and text that is not a number are both refused before any request, and the dialog stays
    // open for a correction.
    EXPECT_FALSE(pay(QStringLiteral("CDF"), QStringLiteral("0")));
    EXPECT_FALSE(pay(QStringLiteral("CDF"), QStringLiteral("abc")));
    EXPECT_EQ(lastText(), QStringLiteral("Montant invalide"));
    EXPECT_EQ(messages.back().second, StatusTone::Warning);
    EXPECT_TRUE(actionBodies().empty());

    // With a branch chosen, the payment body also carries succursale_id. The amount typed as 1,5
    // must go out as the number 1.5, in the currency chosen in the dialog and not converted to
    // francs.
    chooseBranch(3, 3);
    load();
    EXPECT_TRUE(pay(QStringLiteral("USD"), QStringLiteral("1,5")));
    ASSERT_EQ(actionBodies().size(), 1u);
    EXPECT_EQ(actionBodies()[0].dump(),
              R"({"action":"pay_order","commande_id":41,"payment_method":"cash","devise_paiement":"USD","montant_recu":1.5,"succursale_id":3})");
    EXPECT_EQ(lastText(), QStringLiteral("Commande payée ✅"));
}

TEST_F(CaisseOrdersTest, ServerStocksAreSetByServerIdSkippingProductsWithLocalWork) {
    const int64_t listed = addProduct({.name = "Fanta", .stock = 20, .syncId = QStringLiteral("42")});
    const int64_t busy = addProduct({.name = "Coca", .stock = 20, .syncId = QStringLiteral("43")});
    const int64_t other = addProduct({.name = "Eau", .stock = 20, .syncId = QStringLiteral("44")});
    // An unpushed sale of Coca: the server's figure does not count it yet.
    Vente pending;
    pending.numeroVente = QStringLiteral("V1");
    pending.companyId = 1;
    VenteDetail line;
    line.productId = busy;
    line.quantity = 1;
    SalesStore(service).enregistrerVente(pending, {line});
    // The desk is loaded again so that it knows the products added after SetUp.
    load();
    // The reply mixes usable and unusable entries. 42.0 is a number but must still find the
    // product whose sync id is the text 42, and set its stock to 7. 43 is skipped because of its
    // unpushed sale, 99 matches no local product, and 44 comes without a stock, so its 20 must not
    // be overwritten.
    answerActions(FakeReply::json({{"success", true},
                                   {"data", {{"updated_stocks", Json::array({{{"product_id", 42.0}, {"stock", 7}},
                                                                              {{"product_id", "43"}, {"stock", 1}},
                                                                              {{"product_id", "99"}, {"stock", 1}},
                                                                              {{"product_id", "44"}}})}}}}));
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {listed})["stock"], 7.0);
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {busy})["stock"], 20.0);
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {other})["stock"], 20.0);
}

TEST_F(CaisseOrdersTest, APaidSaleOpensItsInvoiceAndTheSameSaleTwiceIsOneRow) {
    const Json vente = {{"id", 901},           {"numero_vente", "VENTE-901"}, {"date_vente", "2025-03-07 10:00:00"},
                        {"total_ttc", 12500},  {"total_ht", 12500},           {"montant_paye", 12500},
                        {"payment_status", "paid"}, {"company_id", 1}, {"details", Json::array()}};
    answerActions(FakeReply::json({{"success", true}, {"data", {{"vente", vente}}}}));
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    // The second reply carries the same sale, id 901. It must resolve to the row already stored:
    // the same local id is opened again and ventes keeps a single row.
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    ASSERT_EQ(factures.size(), 2u);
    EXPECT_EQ(factures[0], factures[1]);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 1);

    Json noId = vente;
    // Without a server id the sale opens no invoice here. The payment still counts as done, so the
    // dialog closes and the text says where the invoice will be found.
    noId.erase("id");
    noId["numero_vente"] = "VENTE-902";
    answerActions(FakeReply::json({{"success", true}, {"data", {{"vente", noId}}}}));
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_EQ(lastText(), QStringLiteral("Commande payée ✅ - facture disponible dans Factures"));
    EXPECT_EQ(factures.size(), 2u);
}

TEST_F(CaisseOrdersTest, ARefusedPaymentShowsTheServersMessage) {
    answerActions(FakeReply::json({{"success", false}, {"message", "Commande déjà payée"}}));
    // A clear refusal closes the dialog, unlike a lost reply: the server has answered, so there is
    // nothing to check or to send again from it.
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_EQ(texts().front(), QStringLiteral("Commande déjà payée"));
}

// ---- a step whose reply is lost -------------------------------------------------------------

// A step of the desk on order 41 (pending, not in the kitchen): the order as the server lists it
// once the step is applied, and one press of it (true when its dialog, if any, closes).
struct DeskStep {
    const char* name;
    // A function, so the order is built when the test runs and not while the static table is being
    // set up.
    std::function<Json()> applied;
    std::function<bool(CaisseTest&)> press;
    bool dialog = false; // the press is a dialog's, which stays open for a retry
};
struct LostReply {
    const char* name;
    bool applied; // the server had applied the step when the reply was lost
    std::function<FakeReply()> reply;
};

const DeskStep kDeskSteps[] = {
    {"kitchen", [] { return CaisseTest::orderJson(41, 11, "en_preparation", "2025-03-07 09:00:00"); },
     [](CaisseTest& t) {
         runTask(t.vm->_envoyerCuisine(t.orderOf(41)));
         return true;
     }},
    {"payment", [] { return CaisseTest::orderJson(41, 11, "", "2025-03-07 09:00:00", "paid"); },
     [](CaisseTest& t) {
         return runTask(t.vm->payerCommande(t.orderOf(41), QStringLiteral("CDF"), QStringLiteral("cash"), QStringLiteral("12500")))
             .empty();
     },
     true},
};
// The desk cannot tell these cases apart by the reply alone: a dropped connection appears both
// with and without the step applied. Only the order read back from the server decides. An empty
// 500 and an HTML 502 are treated the same way, as an unknown result and not as a refusal.
const LostReply kLostReplies[] = {
    {"AppliedThenDropped", true, [] { return FakeReply::dropped(); }},
    {"AppliedThen500", true, [] { return FakeReply::empty(500); }},
    {"DroppedBeforeApplied", false, [] { return FakeReply::dropped(); }},
    {"HtmlGatewayError", false, [] { return FakeReply::text("<html>502</html>", "text/html", 502); }},
};

// Each desk step is combined with each kind of lost reply, which makes 2 x 4 = 8 tests.
class DeskLostReply : public CaisseOrdersTest, public ::testing::WithParamInterface<std::tuple<DeskStep, LostReply>> {};

// The user is told the reply is being checked, then what the server holds; told it was not
// recorded, one more press is one more request.
TEST_P(DeskLostReply, TheVerdictIsWhatTheServerListsAndARetryGoesOnce) {
    const auto& [step, lost] = GetParam();
    // When the step was not applied, the server goes on listing order 41 as SetUp left it, pending
    // and not in the kitchen.
    if (lost.applied) serverHas(Json::array({step.applied()}));
    answerActions(lost.reply());
    const bool closed = step.press(*this);
    ASSERT_EQ(actionBodies().size(), 1u);
    EXPECT_NE(std::find(texts().begin(), texts().end(), ServerOperation::verifyingText()), texts().end());
    EXPECT_FALSE(vm->envoiEnCours(41));
    if (lost.applied) {
        EXPECT_NE(std::find(texts().begin(), texts().end(), ServerOperation::recordedText()), texts().end());
        // Only a step with a dialog has to close one. The kitchen press always returns true, so
        // its result says nothing here or in the check further down.
        EXPECT_TRUE(closed || !step.dialog);
        // The desk shows the order as the server holds it: no "Cuisine" again, the order paid.
        const RestaurantOrder o = orderOf(41);
        // Each step leaves its own trace on the order: the kitchen step must show as sent, the
        // payment as paid.
        EXPECT_TRUE(std::string(step.name) == "kitchen" ? o.sentToKitchen() : o.status == QLatin1String("paid"));
        return;
    }
    EXPECT_EQ(lastText(), ServerOperation::notRecordedText());
    EXPECT_EQ(messages.back().second, StatusTone::Warning);
    EXPECT_FALSE(closed && step.dialog) << "the payment dialog stays for the retry";
    // The server answers normally from here on, so the second press should succeed and bring the
    // total to two requests, one for each press.
    answerActions(FakeReply::json({{"success", true}}));
    EXPECT_TRUE(step.press(*this));
    EXPECT_EQ(actionBodies().size(), 2u) << "the retry is one request";
}

INSTANTIATE_TEST_SUITE_P(Steps, DeskLostReply, ::testing::Combine(::testing::ValuesIn(kDeskSteps), ::testing::ValuesIn(kLostReplies)),
                         [](const auto& info) {
                             // Gives names such as kitchen_AppliedThen500, so a failure shows both
                             // the step and the reply.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Found paid, the payment applies what the server lists with the order: its sale's invoice and
// the stocks; without them, the user is told where the invoice will be.
TEST_F(CaisseOrdersTest, APaymentFoundPaidAppliesTheSaleAndStocksTheServerListsWithIt) {
    // Added before the load below so that the desk knows the product whose stock the order will
    // bring.
    const int64_t fanta = addProduct({.name = "Fanta", .stock = 20, .syncId = QStringLiteral("42")});
    load();
    Json paidOrder = orderJson(41, 11, "", "2025-03-07 09:00:00", "paid");
    paidOrder["vente"] = {{"id", 901}, {"numero_vente", "VENTE-901"}, {"date_vente", "2025-03-07 10:00:00"},
                          {"total_ttc", 12500}, {"total_ht", 12500}, {"montant_paye", 12500}, {"payment_status", "paid"},
                          {"company_id", 1}, {"details", Json::array()}};
    paidOrder["updated_stocks"] = Json::array({{{"product_id", "42"}, {"stock", 7}}});
    serverHas(Json::array({paidOrder}));
    // The payment's own reply is lost, so the sale and the stock can only come from the order read
    // back.
    answerActions(FakeReply::dropped());
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    ASSERT_EQ(factures.size(), 1u);
    // factures holds the local row id; the server's id, 901, is found in sync_id.
    EXPECT_EQ(one("SELECT sync_id FROM ventes WHERE id = ?", {factures[0]})["sync_id"], "901");
    EXPECT_EQ(one("SELECT stock FROM products WHERE id = ?", {fanta})["stock"], 7.0);

    // Order 41 paid without its sale in the list.
    mirror(Json::array({tableJson(11, "4")}), Json::array({orderJson(41, 11, "", "2025-03-07 09:00:00")}));
    load();
    serverHas(Json::array({orderJson(41, 11, "", "2025-03-07 09:00:00", "paid")}));
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_EQ(lastText(), restaurant::kFactureApresSynchro);
    // Still one, from the first half: with no sale in the list there is no invoice to open.
    EXPECT_EQ(factures.size(), 1u);
}

// The reply lost and the read-back failing too: the dialog stays, and the next press reads the
// order back before anything goes; found paid, nothing goes.
TEST_F(CaisseOrdersTest, AnUncheckedPaymentIsReadBackBeforeTheNextPress) {
    serverHas(Json::array({orderJson(41, 11, "", "2025-03-07 09:00:00", "paid")}));
    answerActions(FakeReply::dropped());
    // Makes the read-back fail on the first press, although the server already lists the order as
    // paid. By the second press the same GET answers again.
    server->fault(QStringLiteral("GET"), kCaisseEndpoint, Fault::errorBeforeStore);
    EXPECT_FALSE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_NE(std::find(texts().begin(), texts().end(), ServerOperation::unverifiedText()), texts().end());
    ASSERT_EQ(actionBodies().size(), 1u);

    // Cleared so that the confirmation found below can only come from the second press.
    messages.clear();
    EXPECT_TRUE(pay(QStringLiteral("CDF"), QStringLiteral("12500")));
    EXPECT_EQ(actionBodies().size(), 1u) << "read back paid: no second payment";
    EXPECT_NE(std::find(texts().begin(), texts().end(), ServerOperation::recordedText()), texts().end());
}

// Another order's steps are not held by this one's.
TEST_F(CaisseOrdersTest, EachOrderHasItsOwnSteps) {
    // Both orders sit on the same table, which shows that steps are held by order and not by
    // table.
    mirror(Json::array({tableJson(11, "4")}), Json::array({orderJson(41, 11, "", "2025-03-07 09:00:00"),
                                                           orderJson(42, 11, "", "2025-03-07 09:05:00")}));
    load();
    answerActions(FakeReply::json({{"success", true}}).after(std::chrono::milliseconds(200)));
    auto first = vm->_envoyerCuisine(orderOf(41));
    EXPECT_TRUE(vm->envoiEnCours(41));
    EXPECT_FALSE(vm->envoiEnCours(42));
    // The payment concerns order 41 while its kitchen request is still open, so it ends without
    // sending. The kitchen press for 42 has nothing to wait for.
    auto payment = vm->payerCommande(orderOf(41), QStringLiteral("CDF"), QStringLiteral("cash"), QStringLiteral("12500"));
    auto other = vm->_envoyerCuisine(orderOf(42));
    runTask(std::move(first));
    EXPECT_FALSE(runTask(std::move(payment)).empty()) << "the order's payment waits for its kitchen request";
    runTask(std::move(other));
    // The two orders' requests run side by side: either may reach the server first.
    std::set<int64_t> sent;
    for (const Json& body : actionBodies()) sent.insert(body["commande_id"].get<int64_t>());
    // Two bodies in all, one for each order: the held payment must not appear among them.
    EXPECT_EQ(actionBodies().size(), 2u);
    EXPECT_EQ(sent, (std::set<int64_t>{41, 42}));
}

// ---- direct sale ---------------------------------------------------------------------------

class DirectSaleTest : public CaisseTest {
protected:
    void SetUp() override {
        CaisseTest::SetUp();
        mirror(Json::array({tableJson(9, "4", "occupe")}), Json::array(),
               Json::array({{{"id", 5}, {"prenom", "Jean"}, {"nom", "Mbala"}}}));
        // The two products cover both currencies. Poulet is priced in francs; Soda costs 1.5
        // dollars, so at the rate of 2800 it counts 4200 in the cart, with a purchase price of
        // 2800.
        plat = addProduct({.name = "Poulet", .price = 6000, .stock = 5, .currency = 2, .purchase = 4000});
        soda = addProduct({.name = "Soda", .price = 1.5, .stock = 10, .currency = 1, .purchase = 1});
        // The push of a sale and of its client each get an id back, so a test that stays online
        // can see the sale marked with 901.
        server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"id", "901"}}));
        server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json({{"success", true}, {"id", "301"}}));
        load();
        settle();
        server->clearRequests();
    }
    // Looks the product up again on each call, so a stock read after a sale is the desk's current
    // figure. The id must be known to the desk, since the result is used without a check.
    const Product& p(int64_t id) { return *vm->produit(id); }
    // Two Poulet and one Soda: 2 x 6000 + 4200 = 16200 francs. The table is chosen first because a
    // cart belongs to the table selected at that moment.
    void fillCart() {
        vm->choisirTable(tableNumero(QStringLiteral("4")));
        vm->_addToCart(p(plat));
        vm->_addToCart(p(plat));
        vm->_addToCart(p(soda));
    }
    // The payment form as the cashier leaves it, the amounts typed.
    static restaurant::SaisiePaiement paid(double montant, const char* devise = "CDF", double remise = 10) {
        restaurant::SaisiePaiement v;
        // The outer spaces are deliberate: the recorded client must be found under the trimmed
        // phone number and with Jean as first name.
        v.nom = QStringLiteral(" Jean Mbala ");
        v.telephone = QStringLiteral(" 0810000000 ");
        v.devise = QString::fromUtf8(devise);
        v.montant = QString::number(montant, 'f', 2);
        v.remise = QString::number(remise, 'f', 2);
        return v;
    }
    // Gives the local id of the recorded sale, or nothing when the sale was refused or failed.
    std::optional<int64_t> sell(restaurant::SaisiePaiement v) { return runTask(vm->_soumettreVenteDirecte(std::move(v))); }
    Json vente(int64_t id) { return one("SELECT * FROM ventes WHERE id = ?", {id}); }
    double stockOf(int64_t id) { return one("SELECT stock FROM products WHERE id = ?", {id})["stock"].get<double>(); }

    int64_t plat = 0;
    int64_t soda = 0;
};

TEST_F(DirectSaleTest, TheSaleIsRecordedWithItsAmountsLinesStockAndNotes) {
    fillCart();
    vm->setSelectedServeur(vm->serveurs().front());
    EXPECT_DOUBLE_EQ(vm->_cartTotalFc(), 16200);
    offline();
    ConnectivityService::resetForTests();
    // With the default discount of 10%, 16200 becomes 14580. The 15000 handed over is stored
    // whole, and the 420 of change is kept in its own column.
    const auto id = sell(paid(15000));
    ASSERT_TRUE(id);
    const Json v = vente(*id);
    EXPECT_EQ(v["total_ht"], 16200.0);
    EXPECT_EQ(v["remise_montant"], 1620.0);
    EXPECT_EQ(v["total_apres_remise"], 14580.0);
    EXPECT_EQ(v["total_ttc"], 14580.0);
    EXPECT_EQ(v["montant_paye"], 15000.0);
    EXPECT_EQ(v["monnaie"], 420.0);
    EXPECT_EQ(v["montant_du"], 0.0);
    EXPECT_EQ(v["payment_status"], "paid");
    EXPECT_EQ(v["notes"], "Table 4 - Serveur Jean Mbala");
    EXPECT_EQ(v["created_by"], 7);
    EXPECT_EQ(v["is_synced"], 0);
    // Profit is counted on list prices, before the discount: 2 x (6000 - 4000) + (4200 - 2800) =
    // 5400.
    EXPECT_EQ(v["benefice_total"], 2 * 2000.0 + (4200 - 2800));
    const auto lines = rows("SELECT * FROM vente_details WHERE vente_id = ? ORDER BY id", {*id});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["quantity"], 2.0);
    // The dollar product's line is stored in francs, 1.5 x 2800 = 4200, and so is its purchase
    // price. That is why the line's dollar price is zero.
    EXPECT_EQ(lines[1]["unit_price"], 4200.0);
    EXPECT_EQ(lines[1]["purchase_price"], 2800.0);
    EXPECT_EQ(lines[1]["unit_price_usd"], 0.0);
    EXPECT_EQ(stockOf(plat), 3);
    EXPECT_EQ(stockOf(soda), 9);
    EXPECT_EQ(one("SELECT first_name FROM clients WHERE phone = '0810000000'")["first_name"], "Jean");
    // The desk shows what the sale changed: the sold products' stock and the freed table.
    EXPECT_EQ(p(plat).stock, 3);
    EXPECT_EQ(p(soda).stock, 9);
    EXPECT_FALSE(vm->tuile(tableNumero(QStringLiteral("4"))).occupee);

    // Offline: the table is free here, the invoice opens, nothing was asked of the server.
    EXPECT_EQ(one("SELECT status FROM restaurant_tables WHERE server_id = 9")["status"], "libre");
    EXPECT_EQ(factures, std::vector<int64_t>{*id});
    // The sale also clears the selection. Choosing the table again must show an empty cart and not
    // the one just sold.
    EXPECT_FALSE(vm->selectedTable());
    vm->choisirTable(tableNumero(QStringLiteral("4")));
    EXPECT_TRUE(vm->_cart().empty());
    EXPECT_TRUE(vm->_selectedServeur()) << "the table's waiter is offered again";
    // Any sync still running is finished first, so the zero counts below cannot be true merely
    // because a request was late.
    settle();
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
    EXPECT_TRUE(actionBodies().empty());
}

struct StatusCase {
    const char* name;
    double montant;
    const char* devise;
    // Expected amounts in francs, whatever the currency of the payment; the currency itself is
    // stored as chosen.
    double paye;
    double du;
    const char* statut;
    const char* choisi = "paid"; // the status chosen in the form
};

class DirectSaleStatuses : public DirectSaleTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DirectSaleStatuses, AreDerivedFromTheAmountsStored) {
    offline();
    ConnectivityService::resetForTests();
    fillCart();
    restaurant::SaisiePaiement in = paid(GetParam().montant, GetParam().devise);
    in.statut = QString::fromLatin1(GetParam().choisi);
    // The status is worked out from the amounts and not copied from the form. With a net of 14580,
    // 10000 francs leave 4580 due and are stored as partial although the form says paid.
    // Submitting does not apply the refusal that validerPaiement gives for such a form.
    const auto id = sell(in);
    ASSERT_TRUE(id);
    const Json v = vente(*id);
    EXPECT_NEAR(v["montant_paye"].get<double>(), GetParam().paye, 1e-9);
    EXPECT_NEAR(v["montant_du"].get<double>(), GetParam().du, 1e-9);
    EXPECT_EQ(v["payment_status"], GetParam().statut);
    EXPECT_EQ(v["payment_currency"], GetParam().devise);
}

// Five dollars count as 14000 francs, so 580 is still due. When credit is chosen, the typed 10000
// is ignored: nothing is paid and the whole 14580 is due.
INSTANTIATE_TEST_SUITE_P(Statuses, DirectSaleStatuses,
                         ::testing::Values(StatusCase{"Partial", 10000, "CDF", 10000, 4580, "partial"},
                                           StatusCase{"Credit", 0, "CDF", 0, 14580, "credit"},
                                           // An amount left in the field does not count on credit.
                                           StatusCase{"CreditWithAnAmountLeftTyped", 10000, "CDF", 0, 14580, "credit", "credit"},
                                           StatusCase{"DollarsPartial", 5, "USD", 14000, 580, "partial"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectSaleTest, StockTakenIsTheStoredStockNotTheLoadedCopy) {
    vm->choisirTable(tableNumero(QStringLiteral("4")));
    vm->_addToCart(p(plat));
    vm->_addToCart(p(plat));
    // Changes the row behind the desk's back; its loaded copy still says 5. Two units sold must
    // therefore leave 4 - 2 = 2. Writing back a figure computed from the copy would give 3 and
    // lose the other till's sale.
    exec("UPDATE products SET stock = 4 WHERE id = ?", {plat}); // sold at another till meanwhile
    offline();
    ConnectivityService::resetForTests();
    ASSERT_TRUE(sell(paid(20000, "CDF", 0)));
    EXPECT_EQ(stockOf(plat), 2);
}

TEST_F(DirectSaleTest, OnlineTheSaleIsPushedOnceAndTheTableFreedOnTheServer) {
    fillCart();
    const auto id = sell(paid(15000));
    ASSERT_TRUE(id);
    // The sale returns before its push has ended. The freeing of the table is the desk's POST to
    // wait for, and by then the sale must have been sent once and marked with the server's id.
    ASSERT_TRUE(waitFor([&] { return !actionBodies().empty(); }));
    settle();
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 1);
    EXPECT_EQ(vente(*id)["sync_id"], "901");
    EXPECT_EQ(actionBodies().back().dump(), R"({"action":"free_table","table_id":9})");
}

// The table's freeing lost: the tables read back say whether the server freed it; not freed, it
// is sent once more, and once only.
TEST_F(DirectSaleTest, ALostTableFreeingIsReadBackAndSentAgainOnlyWhenNotApplied) {
    // Both rounds use the same desk and database. Each sells two Poulet out of a stock of 5, so
    // the second round still has enough.
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed" : "not freed");
        {
            std::lock_guard lock(mutex);
            serverTables = Json::array({tableJson(9, "4", freed ? "libre" : "occupe")});
        }
        // This reply stays in force, so the second attempt is lost as well. The count of 2 in the
        // round where the table is not freed thus also shows that there is no third attempt.
        answerActions(FakeReply::dropped());
        server->clearRequests();
        fillCart();
        ASSERT_TRUE(sell(paid(15000)));
        // Waits for the background pushes to end, because the read-back and the second attempt
        // belong to them.
        ASSERT_TRUE(waitFor([] { return restaurant::CaisseRestaurant::pushesEnCours() == 0; }, 10000));
        int tableReads = 0;
        // Counts only reads of the tables; orders and waiters are read from the same endpoint and
        // would prove nothing.
        for (const RecordedRequest& r : server->requests(kCaisseEndpoint))
            tableReads += r.method == QLatin1String("GET") && r.queryValue(QStringLiteral("tables")).has_value();
        EXPECT_GE(tableReads, 1) << "the tables were read back";
        EXPECT_EQ(actionBodies().size(), freed ? 1u : 2u);
        for (const Json& body : actionBodies()) EXPECT_EQ(body.dump(), R"({"action":"free_table","table_id":9})");
        // Reloads the desk so that the next round starts from a new view model.
        load();
    }
}

TEST_F(DirectSaleTest, ADoubleSubmitRecordsOneSale) {
    offline();
    ConnectivityService::resetForTests();
    fillCart();
    // The second submit is made while the first is unfinished. It must not record another sale,
    // even though the cart and the table were still there when it was called.
    auto first = vm->_soumettreVenteDirecte(paid(15000));
    auto second = vm->_soumettreVenteDirecte(paid(15000));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 1);
}

TEST_F(DirectSaleTest, AFailureOnTheSecondLineWritesNothingAndKeepsTheCart) {
    fillCart();
    // Makes the insert fail only on the Soda line, after the sale and its first line have been
    // written. The sale, its lines and the stock changes must go together: a half-written sale
    // would leave a row in ventes or take Poulet below 5.
    db().exec("CREATE TEMP TRIGGER fail_line BEFORE INSERT ON main.vente_details WHEN NEW.product_id = " +
              std::to_string(soda) + " BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_FALSE(sell(paid(15000)));
    EXPECT_TRUE(lastText().startsWith(QStringLiteral("Erreur: ")));
    EXPECT_EQ(messages.back().second, StatusTone::Danger);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 0);
    EXPECT_EQ(stockOf(plat), 5);
    // Cart, table and buttons are left ready for another try: both lines are kept, the table stays
    // selected and the saving flag is dropped.
    EXPECT_EQ(vm->_cart().size(), 2u);
    EXPECT_TRUE(vm->selectedTable());
    EXPECT_FALSE(vm->saving());
}

TEST_F(DirectSaleTest, ALineWhoseProductHasGoneIsRefusedBeforeAnyWrite) {
    fillCart();
    exec("DELETE FROM products WHERE id = ?", {soda});
    // The refresh makes the desk notice the deleted product while its line stays in the cart. The
    // total then counts only the two Poulet, 2 x 6000 = 12000.
    runTask(vm->_refresh());
    EXPECT_DOUBLE_EQ(vm->_cartTotalFc(), 12000) << "a gone product counts nothing";
    EXPECT_FALSE(sell(paid(15000)));
    // The missing product stops the whole sale. Selling the lines that remain would record less
    // than what is in the cart.
    EXPECT_EQ(lastText(), QStringLiteral("Erreur: Produit introuvable, actualisez la caisse"));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 0);
    EXPECT_EQ(stockOf(plat), 5);
}

TEST_F(DirectSaleTest, NoTableOrAnEmptyCartIsRefused) {
    // The table is checked before the cart: with neither in place, the message is about the table.
    EXPECT_FALSE(sell(paid(1)));
    EXPECT_EQ(lastText(), QStringLiteral("Choisissez une table"));
    vm->choisirTable(tableNumero(QStringLiteral("4")));
    EXPECT_FALSE(sell(paid(1)));
    EXPECT_EQ(lastText(), QStringLiteral("Le panier est vide"));
    EXPECT_EQ(messages.back().second, StatusTone::Warning);
}

TEST_F(DirectSaleTest, CartsAndWaitersBelongToTheirTableAndStockLimitsTheCart) {
    exec("INSERT INTO restaurant_tables (server_id, numero, status, company_id) VALUES (10, '5', 'libre', 1)");
    const int64_t service = addProduct({.name = "Livraison", .price = 500, .stock = 0, .nature = "service"});
    // A fractional stock shows where the limit lies: with 2 in the cart and 2.5 in stock a third
    // unit still goes in, and with 3 the fourth is refused.
    const int64_t half = addProduct({.name = "Vin", .price = 500, .stock = 2.5});
    load();
    vm->choisirTable(tableNumero(QStringLiteral("4")));
    vm->_addToCart(p(plat));
    vm->setSelectedServeur(vm->serveurs().front());
    vm->choisirTable(tableNumero(QStringLiteral("5")));
    EXPECT_TRUE(vm->_cart().empty());
    EXPECT_FALSE(vm->_selectedServeur());
    for (int i = 0; i < 4; ++i) vm->_addToCart(p(half));
    EXPECT_EQ(vm->quantiteDans(half), 3);
    EXPECT_EQ(lastText(), QStringLiteral("Stock insuffisant pour \"Vin\""));
    // A product of nature "service" has no stock limit, so seven go in with a stock of 0.
    for (int i = 0; i < 7; ++i) vm->_addToCart(p(service));
    EXPECT_EQ(vm->quantiteDans(service), 7);
    // Back on the first table, its cart and waiter must be as they were left, untouched by the
    // work on the other one.
    vm->choisirTable(tableNumero(QStringLiteral("4")));
    EXPECT_EQ(vm->quantiteDans(plat), 1);
    EXPECT_TRUE(vm->_selectedServeur());
    // Taking away the last unit removes the line itself, so no line with a quantity of zero is
    // left behind.
    vm->_decrementCart(plat);
    EXPECT_TRUE(vm->_cart().empty());
    // A table with no order but with a cart under way says so on its tile, even when another table
    // is the one selected.
    EXPECT_EQ(vm->tuile(tableNumero(QStringLiteral("5"))).ligne, QStringLiteral("Panier en cours"));
    // Product search ignores outer spaces and letter case, and matches part of the name: pou finds
    // Poulet.
    EXPECT_EQ(vm->_filteredProducts(QStringLiteral("  POU ")).size(), 1u);
}

} // namespace
} // namespace kesoru::test
