/*
 * Pins what ClientDebtRewardService and FideliteClient send and how they read what comes back.
 * Each test scripts a reply on the fixture's server, runs one call to its end, then checks the
 * result and, where the request matters, the last one recorded for that endpoint. The debt client
 * takes its token from the stored session and reports trouble as a JSON message, while the loyalty
 * client is handed its token and answers with typed results.
 */
#include "core/app_config.h"
#include "services/auth_service.h"
#include "services/client_debt_reward_service.h"
#include "services/fidelite_client.h"
#include "services/sync/server_call.h"
#include "support/run_task.h"
#include "envelope_fixture.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Adds a stored session token to the envelope fixture and undoes the timeouts that some tests
// shorten.
class LoyaltyDebtClientsTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        // ClientDebtRewardService::call takes only a body, so this stored value is where the
        // "token=tok-77" expected in its query comes from.
        prefs().setString(session_keys::token, QStringLiteral("tok-77"));
    }
    void TearDown() override {
        // Both limits are static and some tests lower them to 300 ms; left in place, they would
        // make later tests fail on slow replies.
        ClientDebtRewardService::resetTimeout();
        FideliteClient::resetTimeout();
        EnvelopeTest::TearDown();
    }
};

// The reply is a 404 carrying a JSON object, and it must reach the caller unchanged: an object is
// passed on whatever its status.
TEST_F(LoyaltyDebtClientsTest, TheDebtEndpointPostsJsonWithTheTokenInTheQueryAndReturnsAnyObjectAsItCame) {
    server->reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"),
                  FakeReply::json({{"success", false}, {"message", "Client introuvable"}}, 404));
    Json body = {{"action", "pay_debt"}, {"client_id", 42}, {"amount", 12.5}};
    const Json reply = runTask(ClientDebtRewardService::call(body));
    EXPECT_EQ(reply, (Json{{"success", false}, {"message", "Client introuvable"}})) << "the status does not matter";
    const auto sent = server->last(QStringLiteral("client_debt_reward.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->rawQuery, QByteArray("token=tok-77"));
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_FALSE(sent->header(QStringLiteral("Authorization")));
    // Bytes are compared, so key order counts too: action, client_id, amount, as they were
    // inserted and not sorted.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"pay_debt","client_id":42,"amount":12.5})"));
}

TEST_F(LoyaltyDebtClientsTest, TheDebtEndpointFailuresComeBackAsMessagesWithoutThrowing) {
    // Four different failures share this one message, so a caller cannot tell a bad body from a
    // lost connection.
    const Json offline = {{"success", false}, {"message", "Connexion Internet requise pour cette action"}};
    struct Case {
        const char* name;
        FakeReply reply;
        Json expected;
    };
    // Must stay well under the 1500 ms delay of the "slow" row, whose reply is a valid acceptance
    // and would otherwise be returned as it came.
    ClientDebtRewardService::setTimeout(300ms);
    // The "array" row is valid JSON, yet it fails like HTML does: only an object is accepted as a
    // reply.
    const Case cases[] = {
        {"not_json", FakeReply::text("<html>erreur</html>", "text/html"), offline},
        {"array", FakeReply::json(Json::array({1, 2})), offline},
        {"dropped", FakeReply::dropped(), offline},
        {"slow", FakeReply::json({{"success", true}}).after(1500ms), offline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), c.reply);
        EXPECT_EQ(runTask(ClientDebtRewardService::call(Json{{"action", "pay_debt"}})), c.expected);
    }
    // Without a token the call ends before any request. The loop above has already posted to this
    // endpoint, so the record is cleared first; otherwise the count of 0 could not hold.
    prefs().remove(session_keys::token);
    server->clearRequests();
    EXPECT_EQ(runTask(ClientDebtRewardService::call(Json{{"action", "pay_debt"}})),
              (Json{{"success", false}, {"message", "Session invalide"}}));
    EXPECT_EQ(server->count(QStringLiteral("client_debt_reward.php")), 0);
}

TEST_F(LoyaltyDebtClientsTest, EveryLoyaltyCallHasItsQueryAndBody) {
    // One GET reply serves the three reads below. It has neither transactions nor client, which is
    // why their results are discarded and only the queries are checked.
    server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"clients", Json::array()}}));
    server->reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"card_number", "FID-9"}}));

    (void)runTask(FideliteClient::liste(QStringLiteral("t1")));
    EXPECT_EQ(server->last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=t1&list=1"));
    (void)runTask(FideliteClient::historique(QStringLiteral("t1"), 7));
    // The reads share one endpoint and differ only in the query: list=1 asks for the list,
    // history=1 with a client_id for the history, and a client_id alone for the account.
    EXPECT_EQ(server->last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=t1&history=1&client_id=7"));
    (void)runTask(FideliteClient::compteClient(QStringLiteral("t1"), 42));
    EXPECT_EQ(server->last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=t1&client_id=42"));

    // Starts from the current session and changes only its token. The stored token is tok-77, so
    // "token=t1" in the query shows that the session passed in decides.
    sync::CallSession t1 = sync::CallSession::current();
    t1.token = QStringLiteral("t1");
    const FideliteInscription enrolled = runTask(FideliteClient::inscrireClient(t1, 42));
    EXPECT_TRUE(enrolled.success);
    EXPECT_EQ(enrolled.cardNumber, QStringLiteral("FID-9"));
    auto sent = server->last(QStringLiteral("fidelite.php"));
    EXPECT_EQ(sent->rawQuery, QByteArray("token=t1"));
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"enroll","client_id":42})"));

    EXPECT_TRUE(runTask(FideliteClient::ajusterPoints(QStringLiteral("t1"), 7, -20, QString())));
    sent = server->last(QStringLiteral("fidelite.php"));
    // The sign of the points is kept, and an empty description is still sent as "" instead of
    // being left out.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"adjust_points","client_id":7,"points":-20,"description":""})"));
}

TEST_F(LoyaltyDebtClientsTest, TheListIsReadWhateverTheStatusAndABrokenShapeIsAFailure) {
    struct Case {
        const char* name;
        FakeReply reply;
        FideliteListe::Outcome outcome;
        QString message;
        // Expected size of the client list, which stays 0 for every outcome but accepted.
        size_t members;
    };
    // Shorter than the 1000 ms delay of the "time_out" row, so that row fails although its body is
    // a good list.
    FideliteClient::setTimeout(300ms);
    // The nested braces give two objects of one key each, [{"client_id":1},{"client_id":2}], so an
    // accepted list has 2 members.
    const Json two = Json::array({{{"client_id", 1}}, {{"client_id", 2}}});
    // Refused and failed are kept apart. A readable object whose success is not the boolean true
    // is refused, even with the text "true" and a full list; a reply of the wrong shape, or none
    // in time, is failed. The 500 row is accepted because the status is not consulted.
    const Case cases[] = {
        {"accepted_even_on_500", FakeReply::json({{"success", true}, {"clients", two}}, 500), FideliteListe::Outcome::accepted, {}, 2},
        {"refused", FakeReply::json({{"success", false}, {"message", "Accès refusé"}}), FideliteListe::Outcome::refused,
         QStringLiteral("Accès refusé"), 0},
        {"success_as_text", FakeReply::json({{"success", "true"}, {"clients", two}}), FideliteListe::Outcome::refused, {}, 0},
        {"no_clients_array", FakeReply::json({{"success", true}, {"clients", "x"}}), FideliteListe::Outcome::failed, {}, 0},
        {"not_an_object", FakeReply::text("oops", "text/plain"), FideliteListe::Outcome::failed, {}, 0},
        {"time_out", FakeReply::json({{"success", true}, {"clients", two}}).after(1000ms), FideliteListe::Outcome::failed, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), c.reply);
        const FideliteListe l = runTask(FideliteClient::liste(QStringLiteral("t")));
        EXPECT_EQ(l.outcome, c.outcome);
        EXPECT_EQ(l.message, c.message);
        EXPECT_EQ(l.clients.size(), c.members);
    }
}

TEST_F(LoyaltyDebtClientsTest, HistoryAdjustmentAndAccountReadOnlyAnAcceptance) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool accepted;
    };
    // The refused row still carries one transaction, so an empty history shows that success is
    // checked before the list is read.
    const Case cases[] = {
        {"accepted_on_400", FakeReply::json({{"success", true}, {"transactions", Json::array({{{"points", 5}}})},
                                             {"client", {{"card_number", "C1"}, {"points_available", 3}}}},
                                            400),
         true},
        {"refused", FakeReply::json({{"success", false}, {"transactions", Json::array({{{"points", 5}}})}}), false},
        {"dropped", FakeReply::dropped(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same reply is set for both methods because the history and the account are read by
        // GET, while the adjustment is posted.
        server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), c.reply);
        server->reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), c.reply);
        EXPECT_EQ(runTask(FideliteClient::historique(QStringLiteral("t"), 7)).size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(runTask(FideliteClient::ajusterPoints(QStringLiteral("t"), 7, 5, QStringLiteral("bonus"))), c.accepted);
        EXPECT_EQ(runTask(FideliteClient::compteClient(QStringLiteral("t"), 7)).has_value(), c.accepted);
    }
    // An accepted reply with a null client gives no value, just as a refusal or a dropped
    // connection does.
    server->reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"client", nullptr}}));
    EXPECT_FALSE(runTask(FideliteClient::compteClient(QStringLiteral("t"), 7))) << "not enrolled";
}

} // namespace
