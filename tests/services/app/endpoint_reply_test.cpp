/*
 * Sends one and the same POST through three client functions against a scripted fake server and
 * checks that each turns the reply into the same ServiceResult. readings() pairs each function
 * with the words it puts before a failure, and actionCall() builds the call they share. The
 * parameterized test covers replies that do arrive, whose HTTP status must come through. The last
 * test covers a refused connection and a time-out, where no status exists and the reason must not
 * show the token.
 */
#include "envelope_fixture.h"
#include "services/endpoint_action.h"
#include "services/sync/server_call.h"
#include "support/run_task.h"

#include <chrono>
#include <functional>
#include <vector>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

using Kind = ServiceResult::Kind;

struct ReplyCase {
    const char* name;
    FakeReply reply;
    Kind kind;
    QString message; // a failure's after the reading's own words
    int status;
};

// The readings of a reply in use: they differ only in the words put before a failure.
struct Reading {
    const char* name;
    std::function<QCoro::Task<ServiceResult>(sync::Call)> send;
    QString noReply;      // before the transport error
    QString invalidReply; // before "Réponse serveur invalide"
};

std::vector<Reading> readings() {
    // A space stands before this colon and none before the one in DirectClient's text, so a client
    // that used the other's wording would fail the comparison.
    const QString transfers = QStringLiteral("Erreur réseau : ");
    // The last lambda holds its own copy of transfers because it is called after this function has
    // returned. EndpointAction has two empty texts: its failures are expected as the bare reason.
    return {
        Reading{"EndpointAction", [](sync::Call c) { return sendEndpointAction(std::move(c)); }, QString(), QString()},
        Reading{"DirectClient", [](sync::Call c) { return sync::sendForResult(std::move(c)); },
                QStringLiteral("Erreur réseau: "), QString()},
        Reading{"WordedClient",
                [transfers](sync::Call c) { return sync::sendForResult(std::move(c), http::FailureWording{transfers, transfers}); },
                transfers, transfers},
    };
}

class EndpointReplyTest : public EnvelopeTest, public ::testing::WithParamInterface<ReplyCase> {};
class EndpointActionTest : public EnvelopeTest {};

// Leaves base unset, so the call goes to the application's server, which the fixture has pointed
// at the fake one.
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
// a body that is not an object is no reply at all. Every client reads a reply so.
TEST_P(EndpointReplyTest, EachReplyReadsToOneOutcome) {
    const ReplyCase& c = GetParam();
    // Scripted once for the three sends of the loop below.
    server->reply("POST", "a.php", c.reply);
    for (const Reading& reading : readings()) {
        SCOPED_TRACE(reading.name);
        const ServiceResult r = runTask(reading.send(actionCall()));
        EXPECT_EQ(r.kind(), c.kind);
        EXPECT_EQ(r.success, c.kind == Kind::Accepted);
        // Only failures get the reading's words. For HtmlPage, WordedClient must give "Erreur
        // réseau : Réponse serveur invalide" and the other two the bare text, while a refusal such
        // as "Interdit" comes through unchanged from all three.
        EXPECT_EQ(r.message, (c.kind == Kind::Failed ? reading.invalidReply : QString()) + c.message);
        EXPECT_EQ(r.status, c.status);
        // JsonList is valid JSON and still must leave a null tree, since only an object is kept as
        // a reply.
        if (c.kind == Kind::Failed) EXPECT_TRUE(r.reply.is_null());
        else EXPECT_TRUE(r.reply.is_object());
    }
}

// SuccessAsOne checks two conversions at once: the number 1 does not count as true, and the
// numeric message 7 is read as the text "7".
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
        ReplyCase{"ForbiddenBare", FakeReply::empty(403), Kind::Failed, QStringLiteral("Réponse serveur invalide"), 403},
        ReplyCase{"EmptyBody", FakeReply::empty(200), Kind::Failed, QStringLiteral("Réponse serveur invalide"), 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndpointActionTest, AnActionKeepsTheWholeReplyAndItsData) {
    // vente_cancelled stands beside "data", not inside it, so it can only be found in the whole
    // reply.
    server->reply("POST", "a.php", FakeReply::json({{"success", true}, {"data", {{"id", 41}}}, {"vente_cancelled", true}}));
    const ServiceResult r = runTask(sendEndpointAction(actionCall()));
    ASSERT_EQ(r.kind(), Kind::Accepted);
    EXPECT_EQ(r.data, (Json{{"id", 41}}));
    EXPECT_EQ(r.reply["vente_cancelled"], true);

    const auto req = server->last("a.php");
    // Guards the two dereferences below: a request must have been recorded, and its body must have
    // parsed as JSON.
    ASSERT_TRUE(req && req->json);
    EXPECT_EQ(req->queryValue("token"), QStringLiteral("tok-secret"));
    // The exact comparison also shows that the token travels in the query alone and is not added
    // to the body.
    EXPECT_EQ(*req->json, (Json{{"action", "go"}}));
}

// No reply and a time-out are failures, never refusals: the caller cannot tell whether the
// server acted. Each reading puts its own words before the reason, which never carries the token.
TEST_F(EndpointActionTest, NoReplyAndATimeOutAreFailuresWithoutTheToken) {
    for (const Reading& reading : readings()) {
        for (const bool timeOut : {false, true}) {
            SCOPED_TRACE(std::string(reading.name) + (timeOut ? " time-out" : " no server"));
            sync::Call call = actionCall();
            if (timeOut) {
                // The reply comes 2 s later, well past the 100 ms limit, so the limit is what ends
                // the call.
                server->reply("POST", "a.php", FakeReply::json({{"success", true}}).after(2s));
                call.timeout = 100ms;
            } else {
                // Redirects this call alone to a closed port. The base names the endpoints folder
                // rather than the server's root, hence the path added here.
                call.base = refusedBaseUrl() + QStringLiteral("kesoru_api/endpoints/");
            }
            const ServiceResult r = runTask(reading.send(std::move(call)));
            EXPECT_EQ(r.kind(), Kind::Failed);
            EXPECT_EQ(r.status, 0);
            // Fatal on purpose: the cut below is only meaningful once the prefix is known to be
            // there.
            ASSERT_TRUE(r.message.startsWith(reading.noReply)) << r.message.toStdString();
            const QString reason = r.message.mid(reading.noReply.size());
            EXPECT_FALSE(reason.isEmpty());
            // Looks for the words without their colon, so a second prefix is caught in either
            // spelling, as in "Erreur réseau : Erreur réseau: ...".
            EXPECT_FALSE(reason.startsWith(QStringLiteral("Erreur réseau"))) << "worded once: " << r.message.toStdString();
            EXPECT_FALSE(r.message.contains(QStringLiteral("tok-secret"))) << r.message.toStdString();
            EXPECT_TRUE(r.reply.is_null());
        }
    }
}

} // namespace
