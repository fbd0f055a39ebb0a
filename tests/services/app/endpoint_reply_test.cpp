#include "envelope_fixture.h"
#include "services/endpoint_action.h"
#include "services/sync/server_call.h"
#include "support/run_task.h"

#include <chrono>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

using Kind = EndpointActionReply::Kind;

struct ReplyCase {
    const char* name;
    FakeReply reply;
    Kind kind;
    QString message;
    int status;
};

class EndpointReplyTest : public EnvelopeTest, public ::testing::WithParamInterface<ReplyCase> {};
class EndpointActionTest : public EnvelopeTest {};

sync::Call actionCall() {
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = QStringLiteral("a.php");
    call.tokenValue = QStringLiteral("tok-secret");
    call.jsonContentType = true;
    call.body = Json{{"action", "go"}};
    call.timeout = 5s;
    return call;
}

// Only the boolean true accepts; any other object refuses with its reason, whatever the status;
// a body that is not an object is no reply at all.
TEST_P(EndpointReplyTest, EachReplyReadsToOneOutcome) {
    const ReplyCase& c = GetParam();
    server->reply("POST", "a.php", c.reply);
    const EndpointActionReply r = runTask(sendEndpointAction(actionCall()));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.status, c.status);
    if (c.kind == Kind::Failed) EXPECT_TRUE(r.body.is_null());
    else EXPECT_TRUE(r.body.is_object());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, EndpointReplyTest,
    ::testing::Values(
        ReplyCase{"Accepted", FakeReply::json({{"success", true}, {"message", "OK"}}), Kind::Accepted, QStringLiteral("OK"), 200},
        ReplyCase{"RefusedWith500", FakeReply::json({{"success", false}, {"message", "Interdit"}}, 500), Kind::Refused,
                  QStringLiteral("Interdit"), 500},
        ReplyCase{"SuccessAsText", FakeReply::json({{"success", "true"}}), Kind::Refused, QString(), 200},
        ReplyCase{"SuccessAsOne", FakeReply::json({{"success", 1}, {"message", 7}}), Kind::Refused, QStringLiteral("7"), 200},
        ReplyCase{"NoSuccessKey", FakeReply::json({{"message", "Stock insuffisant"}}), Kind::Refused,
                  QStringLiteral("Stock insuffisant"), 200},
        ReplyCase{"JsonList", FakeReply::text("[{\"success\":true}]", "application/json"), Kind::Failed,
                  QStringLiteral("Réponse serveur invalide"), 200},
        ReplyCase{"HtmlPage", FakeReply::text("<html>Fatal error</html>", "text/html", 500), Kind::Failed,
                  QStringLiteral("Réponse serveur invalide"), 500},
        ReplyCase{"EmptyBody", FakeReply::empty(200), Kind::Failed, QStringLiteral("Réponse serveur invalide"), 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointActionTest, AnActionKeepsTheWholeReplyAndItsData) {
    server->reply("POST", "a.php", FakeReply::json({{"success", true}, {"data", {{"id", 41}}}, {"vente_cancelled", true}}));
    const EndpointActionReply r = runTask(sendEndpointAction(actionCall()));
    ASSERT_EQ(r.kind, Kind::Accepted);
    EXPECT_EQ(r.data, (Json{{"id", 41}}));
    EXPECT_EQ(r.body["vente_cancelled"], true);

    const auto req = server->last("a.php");
    ASSERT_TRUE(req && req->json);
    EXPECT_EQ(req->queryValue("token"), QStringLiteral("tok-secret"));
    EXPECT_EQ(*req->json, (Json{{"action", "go"}}));
}

// No reply and a time-out are failures, never refusals: the caller cannot tell whether the
// server acted. Their reason never carries the token.
TEST_F(EndpointActionTest, NoReplyAndATimeOutAreFailuresWithoutTheToken) {
    for (const bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "time-out" : "no server");
        sync::Call call = actionCall();
        if (timeOut) {
            server->reply("POST", "a.php", FakeReply::json({{"success", true}}).after(2s));
            call.timeout = 100ms;
        } else {
            call.base = refusedBaseUrl() + QStringLiteral("kesoru_api/endpoints/");
        }
        const EndpointActionReply r = runTask(sendEndpointAction(std::move(call)));
        EXPECT_EQ(r.kind, Kind::Failed);
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_FALSE(r.message.contains(QStringLiteral("tok-secret"))) << r.message.toStdString();
        EXPECT_TRUE(r.body.is_null());
    }
}

} // namespace
