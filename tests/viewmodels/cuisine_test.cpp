/*
 * Drives the kitchen queue and the waiters' endpoint against a scripted server and checks the
 * requests sent, the order of the list and the messages shown. A kitchen test seeds tables and
 * orders with mirror(), opens the screen with openKitchen(), then sets the server's next orders or
 * reply before running _poll() or _changerStatut() to its end. What the screen says is collected
 * in messages and what it posted is read back from actionBodies(). The waiters' tests call the
 * service directly and need no kitchen screen.
 */
#include "caisse_restaurant_fixture.h"
#include "services/connectivity_service.h"
#include "support/log_capture.h"
#include "viewmodels/server_operation.h"
#include "viewmodels/cuisine.h"
#include "viewmodels/restaurant_admin.h"

#include <string>

namespace kesoru::test {
namespace {

using restaurant::Cuisine;

// The same name scripts the replies and looks up the requests, so both sides of a waiters' test
// meet on one endpoint.
const QString kServeurs = QStringLiteral("serveurs.php");

// The status is a Json rather than a string so that a case can pass null as well as an empty text.
// Orders share one creation time by default, so a test that sorts them depends on the update time
// alone. Table 11 is the one the tests seed beside the orders.
Json kitchen(int64_t id, Json status, Json updated = nullptr, const char* created = "2025-03-07 09:00:00") {
    Json o = CaisseTest::orderJson(id, 11, "", created);
    o["kitchen_status"] = std::move(status);
    o["kitchen_status_updated_at"] = std::move(updated);
    return o;
}

// An order without a server id shows up as -1, which makes the comparison fail readably instead of
// reading an empty optional.
std::vector<int64_t> ids(const std::vector<RestaurantOrder>& orders) {
    std::vector<int64_t> out;
    for (const RestaurantOrder& o : orders) out.push_back(o.serverId.value_or(-1));
    return out;
}

class CuisineTest : public CaisseTest {
protected:
    void SetUp() override {
        CaisseTest::SetUp();
        // Ten minutes, far longer than a test runs, so a refresh comes from an explicit _poll()
        // and not from the timer in the middle of a check. It is set before openKitchen() creates
        // the view model.
        Cuisine::setTickInterval(std::chrono::milliseconds(600000));
    }
    void TearDown() override {
        // The view model goes first, while the base fixture it works with still stands. The tick
        // interval is static, so it has to be put back or the ten minutes would carry over to
        // later tests in the same process.
        kitchenVm.reset();
        settle();
        Cuisine::resetTickInterval();
        CaisseTest::TearDown();
    }
    Cuisine& openKitchen() {
        kitchenVm = std::make_unique<Cuisine>();
        // Connected before the load, so that a message sent while loading is captured too. The
        // view model is its own context object, so the connection ends with it and the captured
        // fixture outlives the lambda.
        QObject::connect(kitchenVm.get(), &Cuisine::message, kitchenVm.get(),
                         [this](const QString& text, StatusTone ton) { messages.push_back({text, ton}); });
        // Called directly rather than through runTask(): the tests read orders() straight after
        // this returns.
        kitchenVm->_charger();
        return *kitchenVm;
    }
    std::unique_ptr<Cuisine> kitchenVm;
};

// ---- the list -------------------------------------------------------------------------------

TEST_F(CuisineTest, ListsPreparationThenReadyEachByStatusTimeMissingFirst) {
    // Orders 1, 2 and 3 (null, empty, served) are left out. In preparation come 6 without a time,
    // 7 at 09:30 and 5 at 10:05; then the ready ones, 8 at 07:00 and 4 at 08:00. The ready times
    // are earlier than the others, so the status must outrank the time for this order to come out.
    mirror(Json::array({tableJson(11, "4")}),
           Json::array({kitchen(1, nullptr), kitchen(2, ""), kitchen(3, "servi", "2025-03-07 08:00:00"),
                        kitchen(4, "pret_a_servir", "2025-03-07 08:00:00"), kitchen(5, "en_preparation", "2025-03-07 10:05:00"),
                        kitchen(6, "en_preparation"), kitchen(7, "en_preparation", "2025-03-07 09:30:00"),
                        kitchen(8, "pret_a_servir", "2025-03-07 07:00:00")}));
    openKitchen();
    EXPECT_EQ(ids(kitchenVm->orders()), (std::vector<int64_t>{6, 7, 5, 8, 4}));
    EXPECT_FALSE(kitchenVm->loading());
}

TEST(CuisineTexts, TimesDatesAndLabels) {
    using namespace restaurant;
    const std::optional<QString> none;
    struct Case {
        std::optional<QString> text;
        QString heure;
        QString dateHeure;
    };
    // A space or a T may separate date and time. Text that is no date loses its hour but is shown
    // as it stands in the long form, while empty and absent texts both give a dash.
    for (const Case& c : {Case{QStringLiteral("2025-03-07 12:05:33"), QStringLiteral("12:05"), QStringLiteral("07/03/2025 12:05")},
                          Case{QStringLiteral("2025-03-07T08:09:00"), QStringLiteral("08:09"), QStringLiteral("07/03/2025 08:09")},
                          Case{QStringLiteral("hier midi"), QStringLiteral("--:--"), QStringLiteral("hier midi")},
                          Case{QString(), QStringLiteral("--:--"), QStringLiteral("-")},
                          Case{none, QStringLiteral("--:--"), QStringLiteral("-")}}) {
        EXPECT_EQ(formatHeure(c.text), c.heure) << c.text.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(formatDateHeureFr(c.text), c.dateHeure) << c.text.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The second argument is only a fallback: it is used when there is no text, and the text's own
    // date wins otherwise.
    EXPECT_EQ(dateHistorique(none, QDate(2025, 3, 9)), QStringLiteral("09/03/2025"));
    EXPECT_EQ(dateHistorique(QStringLiteral("2025-03-07 12:05:33"), QDate(2025, 3, 9)), QStringLiteral("07/03/2025"));

    struct Status {
        std::optional<QString> value;
        QString label;
        QString report;
    };
    // The report has its own wording: no emoji, and "servi" passes through unchanged. An unknown
    // status is shown raw by both functions, while an absent one is empty on screen and a dash in
    // the report.
    for (const Status& s : {Status{QStringLiteral("en_preparation"), QStringLiteral("🍳 En préparation"), QStringLiteral("En préparation")},
                            Status{QStringLiteral("pret_a_servir"), QStringLiteral("🔔 Prêt à servir"), QStringLiteral("Prêt à servir")},
                            Status{QStringLiteral("servi"), QStringLiteral("🍽️ Servi"), QStringLiteral("servi")},
                            Status{QStringLiteral("annule"), QStringLiteral("annule"), QStringLiteral("annule")},
                            Status{none, QString(), QStringLiteral("-")}}) {
        EXPECT_EQ(libelleCuisine(s.value), s.label);
        EXPECT_EQ(statutRapport(s.value), s.report);
    }
    EXPECT_EQ(nomFichierRapportCuisine(QDate(2025, 3, 1), QDate(2025, 3, 7)), QStringLiteral("rapport_cuisine_2025-03-01_2025-03-07.pdf"));
    // Both the day and the month are reset: 14 July 2025 gives 1 January, two years back.
    EXPECT_EQ(premierJourPeriode(QDate(2025, 7, 14)), QDate(2023, 1, 1));
}

// ---- the ticks ------------------------------------------------------------------------------

TEST_F(CuisineTest, ATickBringsTheServersStatusAndAFailedOneKeepsTheList) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({kitchen(55, "en_preparation"), kitchen(56, "en_preparation")}));
    openKitchen();
    // Changes only what the server lists; the open screen still holds both orders until the tick.
    // Order 55 then leaves as served and 56 stays as ready.
    serverHas(Json::array({kitchen(55, "servi"), kitchen(56, "pret_a_servir")}));
    runTask(kitchenVm->_poll());
    EXPECT_EQ(ids(kitchenVm->orders()), std::vector<int64_t>{56});

    // The read gets no reply at all. The list must stay at 56, since emptying it would hide work
    // still to be done.
    server->reply(QStringLiteral("GET"), kCaisseEndpoint, FakeReply::dropped());
    runTask(kitchenVm->_poll());
    EXPECT_EQ(ids(kitchenVm->orders()), std::vector<int64_t>{56});
    EXPECT_TRUE(messages.empty()) << "ticks are silent";
}

TEST_F(CuisineTest, WithoutACompanyTicksAskNothing) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({kitchen(55, "en_preparation")}));
    // Removed after the orders were seeded, so the empty list comes from the missing company and
    // not from missing data.
    Preferences::instance().remove(session_keys::companyId);
    openKitchen();
    EXPECT_TRUE(kitchenVm->orders().empty());
    // Drops what opening the screen may have sent, so that the zero below counts the tick alone.
    server->clearRequests();
    runTask(kitchenVm->_poll());
    EXPECT_EQ(server->count(), 0);
}

// ---- the two steps --------------------------------------------------------------------------

TEST_F(CuisineTest, ReadyPostsTheOrderThenTheSyncMovesIt) {
    mirror(Json::array({tableJson(11, "4")}),
           Json::array({kitchen(55, "en_preparation", "2025-03-07 09:00:00"), kitchen(56, "en_preparation", "2025-03-07 09:10:00")}));
    openKitchen();
    server->clearRequests();
    // Set before the press, because the sync that follows the post has to find the new status
    // already there.
    serverHas(Json::array({kitchen(55, "pret_a_servir", "2025-03-07 09:20:00"), kitchen(56, "en_preparation", "2025-03-07 09:10:00")}));
    // front() is order 55: both are in preparation and 09:00 comes before 09:10.
    runTask(kitchenVm->_changerStatut(kitchenVm->orders().front(), QStringLiteral("mark_ready")));
    settle();
    ASSERT_EQ(actionBodies().size(), 1u);
    EXPECT_EQ(actionBodies()[0].dump(), R"({"action":"mark_ready","commande_id":55})");
    EXPECT_EQ(server->last(kCaisseEndpoint)->queryValue(QStringLiteral("token")), kSyncToken);
    // 56 is still in preparation, so it now precedes 55, which moved to the ready group.
    EXPECT_EQ(ids(kitchenVm->orders()), (std::vector<int64_t>{56, 55}));
    EXPECT_TRUE(messages.empty()) << "success says nothing";

    serverHas(Json::array({kitchen(55, "servi"), kitchen(56, "en_preparation", "2025-03-07 09:10:00")}));
    // back() is 55 here, as ready orders are listed last.
    runTask(kitchenVm->_changerStatut(kitchenVm->orders().back(), QStringLiteral("mark_served")));
    settle();
    EXPECT_EQ(actionBodies().back().dump(), R"({"action":"mark_served","commande_id":55})");
    EXPECT_EQ(ids(kitchenVm->orders()), std::vector<int64_t>{56}) << "served leaves the queue";
}

TEST_F(CuisineTest, APressWhileItsRequestRunsSendsNothingAndOtherOrdersStayFree) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({kitchen(55, "en_preparation"), kitchen(56, "en_preparation")}));
    openKitchen();
    server->clearRequests();
    // The 200 ms delay keeps the first request open while the second press is made. The refusal
    // also shows that a failed step releases its order.
    answerActions(FakeReply::json({{"success", false}, {"message", "Refusé"}}).after(std::chrono::milliseconds(200)));
    // A copy, so both presses carry the same order whatever happens to the list meanwhile.
    const RestaurantOrder o55 = kitchenVm->orders()[0];
    auto first = kitchenVm->_changerStatut(o55, QStringLiteral("mark_ready"));
    // Checked before runTask(), so the order must be marked busy within the call itself; a mark
    // set later would let the second press through.
    EXPECT_TRUE(kitchenVm->enCours(55));
    EXPECT_FALSE(kitchenVm->enCours(56));
    auto second = kitchenVm->_changerStatut(o55, QStringLiteral("mark_ready"));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(actionBodies().size(), 1u);
    EXPECT_FALSE(kitchenVm->enCours(55));
}

// A step whose reply is lost: read back from the orders, the verdict follows the order's kitchen
// status on the server; not applied, the next press is one request.
struct KitchenLoss {
    const char* name;
    const char* action;
    const char* from;  // the order's kitchen status before
    const char* after; // as the server lists it when the reply was lost
    // The expected verdict. When it is false the test presses once more.
    bool recorded;
};

class CuisineLostReply : public CuisineTest, public ::testing::WithParamInterface<KitchenLoss> {};

TEST_P(CuisineLostReply, TheVerdictFollowsTheKitchenStatusReadBack) {
    const KitchenLoss& c = GetParam();
    mirror(Json::array({tableJson(11, "4")}), Json::array({kitchen(55, c.from)}));
    openKitchen();
    server->clearRequests();
    // The lost reply and the read-back happen within one run of the task, so the server's list is
    // prepared beforehand.
    serverHas(Json::array({kitchen(55, c.after)}));
    answerActions(FakeReply::dropped());
    runTask(kitchenVm->_changerStatut(kitchenVm->orders().front(), QString::fromLatin1(c.action)));
    ASSERT_EQ(actionBodies().size(), 1u);
    // The verifying text comes first and the verdict last; messages in between are allowed.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front().first, ServerOperation::verifyingText());
    EXPECT_EQ(lastText(), c.recorded ? ServerOperation::recordedText() : ServerOperation::notRecordedText());
    EXPECT_EQ(messages.back().second, c.recorded ? StatusTone::Success : StatusTone::Warning);
    EXPECT_FALSE(kitchenVm->enCours(55));
    // A recorded step needs no second press, and an order that was served may have left the list,
    // which would leave front() nothing to return.
    if (c.recorded) return;
    answerActions(FakeReply::json({{"success", true}}));
    runTask(kitchenVm->_changerStatut(kitchenVm->orders().front(), QString::fromLatin1(c.action)));
    // Two in all: the post whose reply was lost and this one. The requests are not cleared in
    // between.
    EXPECT_EQ(actionBodies().size(), 2u);
}

// ReadyThenServedElsewhere is the case to keep in mind: a status beyond the one asked for still
// counts as recorded. In the two NotApplied cases the server lists the same status as before the
// press.
INSTANTIATE_TEST_SUITE_P(
    Kitchen, CuisineLostReply,
    ::testing::Values(KitchenLoss{"ReadyApplied", "mark_ready", "en_preparation", "pret_a_servir", true},
                      KitchenLoss{"ReadyThenServedElsewhere", "mark_ready", "en_preparation", "servi", true},
                      KitchenLoss{"ReadyNotApplied", "mark_ready", "en_preparation", "en_preparation", false},
                      KitchenLoss{"ServedApplied", "mark_served", "pret_a_servir", "servi", true},
                      KitchenLoss{"ServedNotApplied", "mark_served", "pret_a_servir", "pret_a_servir", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct StepFailure {
    const char* name;
    // Runs once the screen is loaded, so the failure meets the press and not the opening.
    std::function<void(CaisseTest&)> arrange;
    QString shown;
    // Whether a post went out: false for failures caught before sending.
    bool requested;
};

class CuisineStepFailures : public CuisineTest, public ::testing::WithParamInterface<StepFailure> {};

// Whatever the cause, the last message explains it in the danger tone, the order stays listed and
// its busy mark is cleared.
TEST_P(CuisineStepFailures, ShowWhyInRedAndKeepTheList) {
    mirror(Json::array({tableJson(11, "4")}), Json::array({kitchen(55, "en_preparation")}));
    openKitchen();
    server->clearRequests();
    GetParam().arrange(*this);
    runTask(kitchenVm->_changerStatut(kitchenVm->orders().front(), QStringLiteral("mark_ready")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(lastText(), GetParam().shown);
    EXPECT_EQ(messages.back().second, StatusTone::Danger);
    EXPECT_EQ(!actionBodies().empty(), GetParam().requested);
    EXPECT_EQ(ids(kitchenVm->orders()), std::vector<int64_t>{55});
    EXPECT_FALSE(kitchenVm->enCours(55)) << "the button is usable again";
}

// A missing session and a missing connection stop the step before any post. A refusal shows the
// server's own message, even under a 409, and falls back to "Erreur" when there is none.
INSTANTIATE_TEST_SUITE_P(
    Kitchen, CuisineStepFailures,
    ::testing::Values(
        StepFailure{"NoToken", [](CaisseTest&) { Preferences::instance().remove(session_keys::token); },
                    QStringLiteral("Session invalide"), false},
        StepFailure{"Offline",
                    [](CaisseTest& t) {
                        t.offline();
                        ConnectivityService::resetForTests();
                    },
                    QStringLiteral("Connexion Internet requise pour cette action"), false},
        StepFailure{"RefusedWithMessage",
                    [](CaisseTest& t) { t.answerActions(FakeReply::json({{"success", false}, {"message", "Pas encore en cuisine"}}, 409)); },
                    QStringLiteral("Pas encore en cuisine"), true},
        StepFailure{"RefusedSilently", [](CaisseTest& t) { t.answerActions(FakeReply::json({{"success", false}})); },
                    QStringLiteral("Erreur"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the waiters' endpoint ------------------------------------------------------------------

TEST_F(CaisseTest, AWaitersCreationSendsItsFieldsInOrderAndNoLogHoldsThePassword) {
    // Starts before the first request, so the final check covers the accepted creation as well as
    // the three failing ones.
    LogCapture logs;
    // The spaces around the password show that it is sent untrimmed, and the null phone number
    // that it goes out as an empty string.
    const RestaurantService::NouveauServeur awa{QStringLiteral("Awa"), QStringLiteral("Diallo"), QStringLiteral("awa@resto.cd"),
                                                QString(), QStringLiteral("  s3cr3t-Pw  ")};
    server->reply(QStringLiteral("POST"), kServeurs,
                  FakeReply::json({{"success", true}, {"data", {{"code_serveur", "S12"}}}}));
    const ServiceResult r = runTask(RestaurantService::createServeur(kSyncToken, awa));
    EXPECT_EQ(r.kind(), ServiceResult::Kind::Accepted);
    EXPECT_EQ(r.data["code_serveur"], "S12");
    const auto req = server->last(kServeurs);
    ASSERT_TRUE(req);
    // Compared as raw text, because parsing the body first would hide a change in the order of the
    // fields.
    EXPECT_EQ(req->body.toStdString(),
              R"({"action":"create","prenom":"Awa","nom":"Diallo","email":"awa@resto.cd","telephone":"","mot_de_passe":"  s3cr3t-Pw  "})");
    EXPECT_EQ(req->queryValue(QStringLiteral("token")), kSyncToken);

    // The same on every failure path: a refusal, a broken reply, no reply.
    for (FakeReply reply : {FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}, 500),
                            FakeReply::text("<html>oops</html>", "text/html", 502), FakeReply::dropped()}) {
        // The results are dropped on purpose: only what these paths write to the log matters here.
        server->reply(QStringLiteral("POST"), kServeurs, reply);
        (void)runTask(RestaurantService::createServeur(kSyncToken, awa));
    }
    // Searched without the surrounding spaces, so a trimmed copy of the password would be found
    // too.
    EXPECT_FALSE(logs.contains(QStringLiteral("s3cr3t-Pw"))) << logs.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(CaisseTest, AWaitersEndpointReadsAnErrorStatusWithAJsonBodyLikeAnyReply) {
    // A readable body decides the outcome, not the HTTP status: this 500 is a refusal with its
    // message, and the next one, with success true, is accepted.
    server->reply(QStringLiteral("POST"), kServeurs, FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}, 500));
    ServiceResult r = runTask(RestaurantService::deleteServeur(kSyncToken, 12));
    EXPECT_EQ(r.kind(), ServiceResult::Kind::Refused);
    EXPECT_EQ(r.message, QStringLiteral("Email déjà utilisé"));
    EXPECT_EQ(server->last(kServeurs)->body.toStdString(), R"({"action":"delete","serveur_id":12})");
    EXPECT_EQ(server->last(kServeurs)->queryValue(QStringLiteral("token")), kSyncToken);

    server->reply(QStringLiteral("POST"), kServeurs, FakeReply::json({{"success", true}}, 500));
    EXPECT_EQ(runTask(RestaurantService::deleteServeur(kSyncToken, 12)).kind(), ServiceResult::Kind::Accepted);

    // No readable reply: the server may have deleted it.
    server->reply(QStringLiteral("POST"), kServeurs, FakeReply::text("<html>502</html>", "text/html", 502));
    r = runTask(RestaurantService::deleteServeur(kSyncToken, 12));
    EXPECT_EQ(r.kind(), ServiceResult::Kind::Failed);

    // Without a session nothing goes.
    Preferences::instance().remove(session_keys::token);
    // Clears the earlier deletions, so that the zero count below concerns this call alone.
    server->clearRequests();
    ServerOperation op;
    EXPECT_EQ(runTask(restaurant::supprimerServeur(op, 12)).kind, OperationResult::Kind::NotSent);
    EXPECT_EQ(server->count(kServeurs), 0);
}

} // namespace
} // namespace kesoru::test
