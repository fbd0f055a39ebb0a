#include "core/app_config.h"
#include "services/push_channel_client.h"
#include "services/realtime_service.h"
#include "support/fake_push_server.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

const QString kSubscribe = QStringLiteral("pusher:subscribe");
const QString kUnsubscribe = QStringLiteral("pusher:unsubscribe");

// Members are public because the lambdas of the case table receive a RealtimeTest& and use load,
// subscribed and push from outside the class.
class RealtimeTest : public ::testing::Test {
public:
    void SetUp() override {
        RealtimeService::resetForTests();
        // Ordinary tests should not run into these limits. The ungreeted test lowers the first one
        // and the ping test the second and third, so that they expire quickly.
        PushChannelClient::setTimings({std::chrono::milliseconds(2000), std::chrono::milliseconds(120000),
                                       std::chrono::milliseconds(300), std::chrono::milliseconds(20),
                                       std::chrono::milliseconds(200)});
        push = std::make_unique<FakePushServer>();
        push->install();
    }
    void TearDown() override {
        RealtimeService::resetForTests();
        push.reset();
        PushChannelClient::resetTimings();
        AppConfig::clearOverrides();
    }
    static RealtimeService& rt() { return RealtimeService::instance(); }
    // Returns when the attempt is over, whether or not it succeeded; tests that care ask
    // isConnected().
    void load(int64_t company) { runTask(rt().ensureConnected(company)); }
    // Loaded, and the stand-in has taken the subscription in.
    void subscribed(int64_t company) {
        load(company);
        // The load can end before the frame has arrived, hence the wait. ASSERT_TRUE leaves only
        // this helper, so the calling test goes on after a failure here.
        ASSERT_TRUE(FakePushServer::waitFor([&] { return !push->receivedOf(kSubscribe).empty(); }));
    }
    // Keeps arrival order and duplicates, so a second subscription to the same channel shows up as
    // a second entry.
    std::vector<QString> channels(const QString& event) const {
        std::vector<QString> out;
        for (const auto& m : push->receivedOf(event)) out.push_back(m.channel);
        return out;
    }

    std::unique_ptr<FakePushServer> push;
};

using Channels = std::vector<QString>;

// Each case drives the service through a few loads and checks the stand-in's record.
struct Case {
    const char* name;
    std::function<void(RealtimeTest&)> run;
    // Counts greeted connections only: a refused attempt or a socket left without a greeting is
    // not included.
    int connections;
    Channels subscribed;
    Channels unsubscribed;
};

// Takes WithParamInterface, not TestWithParam, because RealtimeTest already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class RealtimeCases : public RealtimeTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RealtimeCases, ConnectsAndSubscribesAsTheLoadsAsk) {
    GetParam().run(*this);
    // Whatever may still be on its way reaches the stand-in.
    FakePushServer::waitFor([] { return false; }, 100);
    // Exact values, read after the wait above, so a surplus connection or a repeated frame fails
    // as surely as a missing one.
    EXPECT_EQ(push->connectionCount(), GetParam().connections);
    EXPECT_EQ(channels(kSubscribe), GetParam().subscribed);
    EXPECT_EQ(channels(kUnsubscribe), GetParam().unsubscribed);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, RealtimeCases,
    ::testing::Values(
        Case{"TwoLoadsOneInitOneSubscribe",
             [](RealtimeTest& t) {
                 t.load(7);
                 t.load(7);
             },
             1, {"restaurant-7"}, {}},
        Case{"TwoLoadsSideBySide",
             [](RealtimeTest&) {
                 // QCoro tasks start when called, so the second call is made while the first may
                 // still be connecting. Both must share one socket and one subscription.
                 auto a = RealtimeService::instance().ensureConnected(7);
                 auto b = RealtimeService::instance().ensureConnected(7);
                 runTask(std::move(a));
                 runTask(std::move(b));
             },
             1, {"restaurant-7"}, {}},
        Case{"AnotherCompanySwitchesChannels",
             [](RealtimeTest& t) {
                 // The switch happens on the open socket: still one connection, with restaurant-7
                 // unsubscribed and restaurant-8 subscribed.
                 t.load(7);
                 t.load(8);
             },
             1, {"restaurant-7", "restaurant-8"}, {"restaurant-7"}},
        Case{"AFailedConnectIsRetriedAtTheNextLoad",
             [](RealtimeTest& t) {
                 // The first load meets the refusal and leaves the service unconnected; the second
                 // makes the only connection that is counted.
                 t.push->refuseNext(1, 4001);
                 t.load(7);
                 EXPECT_FALSE(RealtimeService::instance().isConnected());
                 t.load(7);
             },
             1, {"restaurant-7"}, {}},
        Case{"AServiceCloseOf4000sIsRetriedAtTheNextLoadOnly",
             [](RealtimeTest& t) {
                 // Waits for the subscription to be recorded before the close; otherwise the
                 // expected list of two could be one short.
                 t.subscribed(7);
                 t.push->dropAll(4009);
                 FakePushServer::waitFor([] { return false; }, 200); // no reconnection by itself
                 EXPECT_EQ(t.push->connectionCount(), 1);
                 t.load(7);
             },
             2, {"restaurant-7", "restaurant-7"}, {}},
        Case{"AnEmptyKeyOpensNoSocket",
             [](RealtimeTest& t) {
                 // The load still finishes with an empty key, but no connection is tried.
                 AppConfig::setRealtimeOverride(QString(), QStringLiteral("eu"));
                 t.load(7);
             },
             0, {}, {}},
        Case{"ADropReconnectsAndResubscribes",
             [](RealtimeTest& t) {
                 t.subscribed(7);
                 // Unlike the close with 4009, a drop without a code is repaired by the client
                 // itself, with no further load; the new socket subscribes to the same channel
                 // again.
                 t.push->dropAll();
                 EXPECT_TRUE(FakePushServer::waitFor([&] { return t.push->connectionCount() == 2; }));
                 EXPECT_TRUE(FakePushServer::waitFor([&] { return t.push->receivedOf(kSubscribe).size() == 2; }));
             },
             2, {"restaurant-7", "restaurant-7"}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(RealtimeTest, AnUnansweredPingDropsTheSocketAndTheClientComesBack) {
    // The second value falls from two minutes to 50 ms and the third from 300 to 100, so an
    // unanswered ping is noticed within the test.
    PushChannelClient::setTimings({std::chrono::milliseconds(2000), std::chrono::milliseconds(50),
                                   std::chrono::milliseconds(100), std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(200)});
    push->setSilent(true);
    load(7);
    EXPECT_TRUE(FakePushServer::waitFor([&] { return push->connectionCount() >= 2; }));
    EXPECT_FALSE(push->receivedOf(QStringLiteral("pusher:ping")).empty());
    EXPECT_TRUE(FakePushServer::waitFor([&] { return push->receivedOf(kSubscribe).size() >= 2; }));
    EXPECT_TRUE(rt().isConnected());
}

// A reconnection whose socket opens but is never greeted is given up at the handshake limit and
// tried again, as a first connection is.
TEST_F(RealtimeTest, AnUngreetedReconnectionIsGivenUpAndTriedAgain) {
    // The first value is the handshake limit, cut from 2000 to 300 ms because it must expire twice
    // here.
    PushChannelClient::setTimings({std::chrono::milliseconds(300), std::chrono::milliseconds(120000),
                                   std::chrono::milliseconds(300), std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(200)});
    subscribed(7);
    // Armed after the first subscription and before the drop, so it is the two reconnection
    // attempts that go ungreeted and the third that is greeted.
    push->greetNoneOfNext(2);
    push->dropAll();
    ASSERT_TRUE(FakePushServer::waitFor([&] { return push->ungreetedCount() == 2; }, 3000));
    EXPECT_TRUE(FakePushServer::waitFor([&] { return push->receivedOf(kSubscribe).size() == 2; }, 3000))
        << "the third socket is greeted and the channel subscribed again";
    // Two greeted connections, the original and the third socket; the two silent ones appear in
    // ungreetedCount() instead.
    EXPECT_EQ(push->connectionCount(), 2);
    EXPECT_TRUE(FakePushServer::waitFor([&] { return push->openSockets() == 1; }, 1000)) << "the silent ones are closed";
    // Publishing one event shows that the surviving socket delivers, not merely that it is open.
    QSignalSpy events(&rt(), &RealtimeService::eventReceived);
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("order_updated"));
    EXPECT_TRUE(FakePushServer::waitFor([&] { return events.size() == 1; }));
}

// What is not a frame of the protocol reaches no listener: not JSON, an array, an object without
// a text event or with an empty one.
TEST_F(RealtimeTest, AFrameWithoutAnEventNameIsDroppedAndLogged) {
    subscribed(7);
    LogCapture logs;
    QSignalSpy events(&rt(), &RealtimeService::eventReceived);
    const char* frames[] = {"pas du json", R"(["order_updated"])", R"({"channel":"restaurant-7","data":"{}"})",
                            R"({"event":42,"channel":"restaurant-7"})", R"({"event":"","channel":"restaurant-7"})",
                            R"({"event":null})"};
    for (const char* f : frames) push->sendRaw(QString::fromUtf8(f));
    // A valid event sent last on the same socket serves as a marker: frames keep their order, so
    // once it arrives the six before it have been handled.
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("order_updated"));
    ASSERT_TRUE(FakePushServer::waitFor([&] { return events.size() >= 1; }));
    FakePushServer::waitFor([] { return false; }, 100);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.at(0).at(0).toString(), QStringLiteral("order_updated"));
    EXPECT_EQ(logs.count(QStringLiteral("trame sans événement ignorée")), int(std::size(frames)));
    EXPECT_TRUE(rt().isConnected()) << "a bad frame does not end the connection";
}

TEST_F(RealtimeTest, AServicePingIsAnswered) {
    load(7);
    // No subscription is needed first: the ping belongs to the connection, not to a channel.
    push->sendRaw(QStringLiteral("{\"event\":\"pusher:ping\",\"data\":\"{}\"}"));
    EXPECT_TRUE(FakePushServer::waitFor([&] { return !push->receivedOf(QStringLiteral("pusher:pong")).empty(); }));
}

TEST_F(RealtimeTest, TheConnectionUsesProtocol7OnTheKeysPath) {
    load(7);
    EXPECT_TRUE(push->lastPath().startsWith(QStringLiteral("/app/0123456789abcdef0123?protocol=7")));
    EXPECT_EQ(PushChannelClient::serviceUrl(QStringLiteral("k"), QStringLiteral("eu")).port(),
              push->baseUrl().port());
    PushChannelClient::setUrlOverride(std::nullopt);
    EXPECT_EQ(PushChannelClient::serviceUrl(QStringLiteral("abc"), QStringLiteral("eu")).toString(),
              QStringLiteral("wss://ws-eu.pusher.com:443/app/abc?protocol=7&client=kesoru-qt&version=1.0"));
}

TEST_F(RealtimeTest, OnlyApplicationEventsReachEachListenerOnceAsTheirName) {
    subscribed(7);
    QSignalSpy first(&rt(), &RealtimeService::eventReceived);
    QSignalSpy second(&rt(), &RealtimeService::eventReceived);
    // Of the four frames only order_updated may pass: two carry the protocol's own prefixes,
    // "pusher:" and "pusher_internal:", and the last belongs to another company's channel. That
    // one comes after the expected event, so the extra 100 ms below is what would reveal it.
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("pusher:subscription_succeeded"));
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("pusher_internal:member_added"));
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("order_updated"), QStringLiteral("{\"id\":3}"));
    push->publish(QStringLiteral("restaurant-9"), QStringLiteral("other_company"));
    ASSERT_TRUE(FakePushServer::waitFor([&] { return first.size() >= 1; }));
    FakePushServer::waitFor([] { return false; }, 100);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.at(0).at(0).toString(), QStringLiteral("order_updated"));
    EXPECT_EQ(second.size(), 1);
}

TEST_F(RealtimeTest, EventsAreDeliveredAfterTheCallbackAndNeverReplayed) {
    subscribed(7);
    QSignalSpy early(&rt(), &RealtimeService::eventReceived);
    push->publish(QStringLiteral("restaurant-7"), QStringLiteral("order_updated"));
    ASSERT_TRUE(FakePushServer::waitFor([&] { return early.size() == 1; }));
    // Connected only after the event has been delivered, so anything this spy caught would be a
    // replay.
    QSignalSpy late(&rt(), &RealtimeService::eventReceived);
    FakePushServer::waitFor([] { return false; }, 100);
    EXPECT_EQ(late.size(), 0);
}

TEST_F(RealtimeTest, AnUnreachableServiceIsSilentAndTriedAgain) {
    const QUrl base = push->baseUrl();
    push.reset(); // nothing listens on that port any more
    PushChannelClient::setUrlOverride(base);
    // A usable key is set explicitly, because with an empty one no socket would be tried and the
    // test would pass without reaching the dead port.
    AppConfig::setRealtimeOverride(QStringLiteral("0123456789abcdef0123"), QStringLiteral("eu"));
    load(7);
    EXPECT_FALSE(rt().isConnected());
    // No company is kept after the failure, so the next load cannot mistake the channel for one
    // already joined.
    EXPECT_FALSE(rt().channelCompanyId());
}

} // namespace
} // namespace kesoru::test
