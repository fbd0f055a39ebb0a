/*
 * Checks SuccursaleService, which receives the endpoint base URL and the token as arguments, so no
 * session has to be stored first. The fixture's two helpers wrap the branch change (a POST) and
 * the branch list (a GET) on succursales.php, and the tests look at the recorded request and at
 * the kind of the ServiceResult. The two calls can judge the same reply differently, which is why
 * the reply table holds a separate outcome for each.
 */
#include "services/succursale_service.h"

#include "envelope_fixture.h"
#include "support/run_task.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

using Outcome = ServiceResult::Kind;

class SuccursaleServiceTest : public EnvelopeTest {
protected:
    void TearDown() override {
        SuccursaleService::resetTimeout();
        EnvelopeTest::TearDown();
    }
    ServiceResult change(int64_t id) {
        return runTask(SuccursaleService::changeSuccursale(server->endpointsUrl(), QStringLiteral("tok+1"), id));
    }
    ServiceResult fetch(int64_t company) {
        return runTask(SuccursaleService::fetchSuccursales(server->endpointsUrl(), QStringLiteral("tok+1"), company));
    }
};

TEST_F(SuccursaleServiceTest, RequestsCarryTheTokenInTheQueryAndTheBranchAsJson) {
    server->reply("GET", "succursales.php", FakeReply::json({{"success", true}, {"data", Json::array()}}));
    server->reply("POST", "succursales.php", FakeReply::json({{"success", true}}));
    EXPECT_TRUE(fetch(5).success);
    auto sent = server->last("succursales.php");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("GET"));
    EXPECT_EQ(sent->rawQuery, QByteArray("token=tok%2B1&company_id=5"));

    EXPECT_TRUE(change(14).success);
    sent = server->last("succursales.php");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, QStringLiteral("POST"));
    EXPECT_EQ(sent->rawQuery, QByteArray("token=tok%2B1"));
    // Parsed JSON is compared here, so whitespace in the body does not matter, but 14 must be sent
    // as a number.
    EXPECT_EQ(sent->json, (Json{{"succursale_id", 14}}));
    EXPECT_EQ(sent->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_FALSE(sent->header(QStringLiteral("Authorization"))) << "the token goes in the query only";
}

// message is compared with the result of the change alone; nullptr leaves its text unchecked. The
// anonymous namespace keeps this type apart from the different ReplyCase in
// user_management_service_test.cpp, which would break the one-definition rule if both were linked
// into one binary.
struct ReplyCase {
    const char* name;
    FakeReply reply;
    Outcome changeOutcome;
    Outcome fetchOutcome;
    const char* message;
};

class SuccursaleServiceReplyTest : public SuccursaleServiceTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SuccursaleServiceReplyTest, TheServersAnswerDecidesTheOutcome) {
    const ReplyCase& c = GetParam();
    // Both methods get the same reply, so a difference in kind comes from the service and not from
    // the server.
    server->reply("POST", "succursales.php", c.reply);
    server->reply("GET", "succursales.php", c.reply);
    const ServiceResult changed = change(14);
    EXPECT_EQ(changed.kind(), c.changeOutcome);
    if (c.message) {
        EXPECT_EQ(changed.message, QString::fromUtf8(c.message));
    }
    EXPECT_EQ(fetch(5).kind(), c.fetchOutcome);
}

// An empty 500 is Failed for a change but Refused for a fetch, whereas a 403 is Refused for both.
// A 200 with the plain text ok is Accepted for a change, yet Refused for a fetch. The name field
// becomes the test's suffix, so it must be unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, SuccursaleServiceReplyTest,
    ::testing::Values(
        ReplyCase{"Accepted", FakeReply::json({{"success", true}}), Outcome::Accepted, Outcome::Accepted, nullptr},
        ReplyCase{"ForbiddenWithReason", FakeReply::json({{"success", false}, {"message", "Accès refusé"}}, 403),
                  Outcome::Refused, Outcome::Refused, "Accès refusé"},
        ReplyCase{"ForbiddenBare", FakeReply::empty(403), Outcome::Refused, Outcome::Refused, "Erreur serveur (403)"},
        ReplyCase{"SaidNo", FakeReply::json({{"success", false}, {"message", "Succursale inactive"}}), Outcome::Refused,
                  Outcome::Refused, "Succursale inactive"},
        ReplyCase{"SaidNoWithoutReason", FakeReply::json({{"success", false}}), Outcome::Refused, Outcome::Refused,
                  "Changement refusé par le serveur"},
        ReplyCase{"ServerError", FakeReply::empty(500), Outcome::Failed, Outcome::Refused, "Erreur serveur (500)"},
        ReplyCase{"NotJson", FakeReply::text("ok", "text/plain"), Outcome::Accepted, Outcome::Refused, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SuccursaleServiceTest, NoReplyIsAFailureThatNamesTheNetwork) {
    server->reply("POST", "succursales.php", FakeReply::dropped());
    const ServiceResult dropped = change(14);
    EXPECT_EQ(dropped.kind(), Outcome::Failed);
    EXPECT_TRUE(dropped.message.startsWith(QStringLiteral("Erreur réseau: "))) << dropped.message.toStdString();

    // With 150 ms against a 2 s reply, the fetch gives up first; TearDown puts the default limit
    // back even if an expectation fails.
    SuccursaleService::setTimeout(150ms);
    server->reply("GET", "succursales.php", FakeReply::json({{"success", true}}).after(2s));
    const ServiceResult late = fetch(5);
    EXPECT_EQ(late.kind(), Outcome::Failed);
    EXPECT_FALSE(late.message.contains(QStringLiteral("tok"))) << "no token in a message";
}

} // namespace
