/*
 * Checks how the app decides whether the server is reachable, both for a single question and for a
 * monitor that reports changes over time. One check sends up to two pings and counts a status
 * below 500 as online; its outcome is kept as a process-wide last known status. A monitor starts
 * probing at listen, probes again on a timer and after platform changes, and emits only when its
 * answer differs from the last one shown. The tests set short timings first, count pings at the
 * fake server and run the event loop so that replies and timers are handled.
 */
#include "services/connectivity_service.h"

#include "envelope_fixture.h"
#include "support/run_task.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <chrono>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to its base; the tests only need an object whose changed signal they can emit
// themselves.
class FakePlatform : public PlatformConnectivity {};

class ConnectivityTest : public EnvelopeTest {
protected:
    void SetUp() override {
        EnvelopeTest::SetUp();
        // Clears what an earlier test left behind; HasInternetTest relies on there being no known
        // status before its first probe.
        ConnectivityService::resetForTests();
        // Ownership goes to the service and the fixture keeps only a raw pointer, so the pointer
        // is good no longer than the service keeps the object.
        ConnectivityService::setPlatformFactory([this] {
            auto p = std::make_unique<FakePlatform>();
            platform = p.get();
            return p;
        });
    }
    void TearDown() override {
        ConnectivityService::resetForTests();
        EnvelopeTest::TearDown();
    }

    static void setTimings(std::chrono::milliseconds probe, std::chrono::milliseconds period,
                           std::chrono::milliseconds debounce) {
        ConnectivityService::setTimings({.probeTimeout = probe, .period = period, .debounce = debounce});
    }

    // Waits by running the event loop instead of sleeping, so that timers, replies and signals are
    // handled during the pause.
    static void spin(std::chrono::milliseconds d) {
        QEventLoop loop;
        QTimer::singleShot(d, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Answers the ping as `online` says at the moment it arrives.
    void pingFollows(std::shared_ptr<std::atomic<bool>> online) {
        // The handler shares ownership of the flag, and the flag is atomic, so a test can flip it
        // while pings are being answered.
        server->on("GET", "ping.php", [online](const RecordedRequest&) {
            return online->load() ? FakeReply::json({{"ok", true}}) : FakeReply::empty(503);
        });
    }

    // Null until the service runs the factory, so tests check it after listen and before emitting
    // through it.
    FakePlatform* platform = nullptr;
};

struct ProbeCase {
    const char* name;
    // Served in order, one for each attempt. A list with one reply can also meet two attempts, as
    // in the case that is unavailable twice.
    QList<FakeReply> replies;
    bool online;
    int requests;
};

class HasInternetTest : public ConnectivityTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(HasInternetTest, StatusBelow500MeansOnlineWithinTwoAttempts) {
    const ProbeCase& c = GetParam();
    // With a period of one hour the timer stays out of the way, so the pings counted below come
    // from hasInternet alone.
    setTimings(500ms, 1h, 800ms);
    server->replySequence("GET", "ping.php", c.replies);

    EXPECT_EQ(ConnectivityService::lastKnownStatus(), std::nullopt);
    EXPECT_EQ(runTask(ConnectivityService::hasInternet()), c.online);
    EXPECT_EQ(server->count("ping.php"), c.requests);
    // Compares an optional with a plain bool, so a status that was never recorded fails here even
    // when offline is expected.
    EXPECT_EQ(ConnectivityService::lastKnownStatus(), c.online);
    const auto ping = server->last("ping.php");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->path, QStringLiteral("/kesoru_api/endpoints/ping.php"));
    EXPECT_TRUE(ping->rawQuery.isEmpty());
}

// The limit lies between 499 and 500: in Status500CountsAsDown the first ping gets 500 and is
// retried, and the 499 that follows counts as online, making two requests. A 404 settles the
// matter in one, since a server that answers is reachable. In TimeOutThenOk the first reply is
// held for 3 s, well past the 500 ms probe limit, so the second attempt decides.
INSTANTIATE_TEST_SUITE_P(
    Probes, HasInternetTest,
    ::testing::Values(ProbeCase{"NotFoundIsOnline", {FakeReply::empty(404)}, true, 1},
                      ProbeCase{"Ok", {FakeReply::empty(200)}, true, 1},
                      ProbeCase{"TwiceUnavailableIsOffline", {FakeReply::empty(503)}, false, 2},
                      ProbeCase{"UnavailableThenOk", {FakeReply::empty(503), FakeReply::empty(200)}, true, 2},
                      ProbeCase{"Status500CountsAsDown", {FakeReply::empty(500), FakeReply::empty(499)}, true, 2},
                      ProbeCase{"DroppedThenOk", {FakeReply::dropped(), FakeReply::empty(204)}, true, 2},
                      ProbeCase{"TimeOutThenOk", {FakeReply::empty(200).after(3s), FakeReply::empty(200)}, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectivityTest, UnreachableServerIsOfflineAfterTwoAttempts) {
    setTimings(500ms, 1h, 800ms);
    server->stop();
    EXPECT_FALSE(runTask(ConnectivityService::hasInternet()));
    EXPECT_EQ(ConnectivityService::lastKnownStatus(), false);
}

TEST_F(ConnectivityTest, TimedOutFirstAttemptCostsOneTimeOut) {
    setTimings(400ms, 1h, 800ms);
    server->replySequence("GET", "ping.php", {FakeReply::empty(200).after(5s), FakeReply::empty(200)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(runTask(ConnectivityService::hasInternet()));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The first attempt runs out after 400 ms and the second is answered at once. The lower bound
    // leaves 50 ms for timer precision; the upper one stays well below the 5 s delay of the
    // abandoned reply.
    EXPECT_GE(elapsed, 350ms);
    EXPECT_LT(elapsed, 2s);
}

TEST_F(ConnectivityTest, ListeningChecksAtOnceAndABurstOfChangesGivesOneLateProbe) {
    setTimings(2s, 1h, 800ms);
    server->reply("GET", "ping.php", FakeReply::empty(200));
    auto monitor = ConnectivityService::onStatusChange();
    QList<bool> emitted;
    QObject::connect(monitor.get(), &ConnectivityMonitor::statusChanged, [&](bool v) { emitted.append(v); });
    EXPECT_EQ(server->count("ping.php"), 0) << "nothing before a listener";

    monitor->listen();
    ASSERT_TRUE(server->waitForRequests(1, 3s, "ping.php"));
    // Lets the first answer be handled before the burst begins, so the later probe can be told
    // apart from it.
    spin(100ms);
    ASSERT_NE(platform, nullptr);

    // Five changes about 100 ms apart, with no pause after the last, so lastChange is taken right
    // at the final emission.
    for (int i = 0; i < 5; ++i) {
        emit platform->changed();
        if (i < 4) spin(100ms);
    }
    const auto lastChange = std::chrono::steady_clock::now();
    // This ends about 1000 ms after the first change but only 600 ms after the last. A debounce
    // counted from the first change would already have probed at 800 ms, so a count of one shows
    // that each change restarts the wait.
    spin(600ms);
    EXPECT_EQ(server->count("ping.php"), 1) << "no probe before the debounce has passed";
    ASSERT_TRUE(server->waitForRequests(2, 2s, "ping.php"));
    const auto delay = server->last("ping.php")->receivedAt - lastChange;
    EXPECT_GE(delay, 750ms);
    EXPECT_LT(delay, 1300ms);
    spin(1s);
    EXPECT_EQ(server->count("ping.php"), 2);
    // The second probe found the same state, so it emitted nothing.
    EXPECT_EQ(emitted, QList<bool>({true}));
}

TEST_F(ConnectivityTest, StreamReportsTheFirstAnswerThenOnlyChanges) {
    setTimings(1s, 120ms, 10ms);
    auto online = std::make_shared<std::atomic<bool>>(true);
    pingFollows(online);
    auto monitor = ConnectivityService::onStatusChange();
    QList<bool> emitted;
    QObject::connect(monitor.get(), &ConnectivityMonitor::statusChanged, [&](bool v) { emitted.append(v); });
    monitor->listen();

    // Several probes must have answered the same before a single emission means that repeats are
    // held back.
    ASSERT_TRUE(server->waitForRequests(4, 3s, "ping.php"));
    EXPECT_EQ(emitted, QList<bool>({true}));
    online->store(false);
    const int before = server->count("ping.php");
    // An offline check takes two pings, because the first 503 is retried. Six more requests
    // therefore leave room for at least one whole offline check to finish and be emitted.
    ASSERT_TRUE(server->waitForRequests(before + 6, 3s, "ping.php"));
    EXPECT_EQ(emitted, QList<bool>({true, false}));
    online->store(true);
    ASSERT_TRUE(server->waitForRequests(server->count("ping.php") + 3, 3s, "ping.php"));
    spin(50ms);
    EXPECT_EQ(emitted, QList<bool>({true, false, true}));
    EXPECT_EQ(monitor->lastEmitted(), true);
}

TEST_F(ConnectivityTest, AnAnswerOlderThanTheOneShownIsDropped) {
    // The long probe limit keeps the held first probe from timing out while the second one
    // completes.
    setTimings(10s, 1h, 10ms);
    // The first probe is held; a platform change starts a second that finds the server down.
    std::promise<void> release;
    // The handler is stored in a copyable function object, and a shared_future can be copied where
    // a plain future cannot.
    std::shared_future<void> released = release.get_future().share();
    auto seen = std::make_shared<std::atomic<int>>(0);
    server->on("GET", "ping.php", [released, seen](const RecordedRequest&) {
        // fetch_add returns the old count, so only the first ping gets 0 and waits. Later ones get
        // 503 at once, which makes both attempts of the second check fail and the monitor show
        // offline.
        if (seen->fetch_add(1) > 0) return FakeReply::empty(503);
        released.wait();
        return FakeReply::empty(200);
    });
    auto monitor = ConnectivityService::onStatusChange();
    QList<bool> emitted;
    QObject::connect(monitor.get(), &ConnectivityMonitor::statusChanged, [&](bool v) { emitted.append(v); });
    monitor->listen();
    ASSERT_TRUE(server->waitForRequests(1, 10s, "ping.php"));
    ASSERT_NE(platform, nullptr);
    emit platform->changed();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !emitted.isEmpty(); }, 10000));
    EXPECT_EQ(emitted, QList<bool>({false}));

    release.set_value();
    // The late answer still updates the process-wide status, even though the monitor drops it.
    // Waiting for that update proves the answer was handled before the emissions are checked
    // again.
    EXPECT_TRUE(QTest::qWaitFor([] { return ConnectivityService::lastKnownStatus() == true; }, 10000));
    spin(50ms);
    EXPECT_EQ(emitted, QList<bool>({false})) << "the held probe started before the answer shown";
    EXPECT_EQ(monitor->lastEmitted(), false);
}

TEST_F(ConnectivityTest, CancelStopsProbingAndSilencesAProbeInFlight) {
    setTimings(5s, 100ms, 10ms);
    // The probe's answer is held until the test lets it go, so the cancel surely lands while it waits.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server->on("GET", "ping.php", [released](const RecordedRequest&) {
        released.wait();
        return FakeReply::empty(200);
    });
    auto monitor = ConnectivityService::onStatusChange();
    int emissions = 0;
    QObject::connect(monitor.get(), &ConnectivityMonitor::statusChanged, [&](bool) { ++emissions; });
    monitor->listen();
    ASSERT_TRUE(server->waitForRequests(1, 10s, "ping.php"));
    monitor->cancel();
    release.set_value();
    EXPECT_TRUE(QTest::qWaitFor([] { return ConnectivityService::lastKnownStatus().has_value(); }, 10000))
        << "the process-wide answer is still recorded";
    // Three periods of 100 ms pass here, long enough for a timer that survived the cancel to send
    // another ping.
    spin(300ms);
    EXPECT_EQ(server->count("ping.php"), 1) << "nothing probed after the cancel";
    EXPECT_EQ(emissions, 0);
    EXPECT_FALSE(monitor->isListening());
    EXPECT_EQ(ConnectivityService::lastKnownStatus(), true);
}

TEST_F(ConnectivityTest, DestroyingAMonitorWithAProbeInFlightIsSafe) {
    setTimings(2s, 1h, 10ms);
    // The delay keeps the probe waiting while the inner block ends and destroys the monitor; the
    // 500 ms spin afterwards outlasts it, so the reply arrives with the monitor already gone.
    server->reply("GET", "ping.php", FakeReply::empty(200).after(200ms));
    {
        auto monitor = ConnectivityService::onStatusChange();
        monitor->listen();
        ASSERT_TRUE(server->waitForRequests(1, 2s, "ping.php"));
    }
    spin(500ms);
    EXPECT_EQ(ConnectivityService::lastKnownStatus(), true);
}

TEST_F(ConnectivityTest, TwoMonitorsProbeIndependently) {
    // The long period leaves each monitor with only its opening probe, so two requests and one
    // emission each show that neither borrows the other's answer.
    setTimings(1s, 1h, 10ms);
    server->reply("GET", "ping.php", FakeReply::empty(200));
    auto a = ConnectivityService::onStatusChange();
    auto b = ConnectivityService::onStatusChange();
    int aCount = 0, bCount = 0;
    QObject::connect(a.get(), &ConnectivityMonitor::statusChanged, [&](bool) { ++aCount; });
    QObject::connect(b.get(), &ConnectivityMonitor::statusChanged, [&](bool) { ++bCount; });
    a->listen();
    b->listen();
    ASSERT_TRUE(server->waitForRequests(2, 2s, "ping.php"));
    spin(100ms);
    EXPECT_EQ(aCount, 1);
    EXPECT_EQ(bCount, 1);
}

} // namespace
