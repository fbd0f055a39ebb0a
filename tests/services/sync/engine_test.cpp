/*
 * Checks how the sync engine keeps runs from overlapping: a single flag shared by full
 * synchronisations, entry points and guarded bodies, one push at a time per family, and rows sent
 * in batches of five. The tests start a run, hold it open with a delayed or gated ping or with a
 * completer, and look at the flag, the requests and the waiters meanwhile. A run takes the flag as
 * soon as it is called, before its task is driven, which is why the assertions can follow the call
 * directly. Held runs are driven to their end so that the flag is free again afterwards.
 */
#include "sync_fixture.h"

#include <QTimer>

#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::Family;

namespace {

const QString kAlreadyRunning = QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée");

// A probe family: one GET to "<endpoint>" per push or fetch, so the server sees when each ran.
QCoro::Task<void> probe(QString endpoint) {
    // The answer is thrown away: what counts is the trace the request leaves on the server, with
    // its arrival time and the number in flight.
    sync::Call call;
    call.endpoint = endpoint;
    auto exchange = sync::send(std::move(call));
    (void)co_await exchange;
}

// Push and fetch ask the same endpoint, the push with "?push" added. Both closures copy the
// endpoint because the registry keeps them after this call has returned, when a reference would
// dangle.
void installProbe(Family family, const QString& endpoint) {
    sync::registerFamily(family, {.name = endpoint,
                                  .push = [endpoint] { return probe(endpoint + QStringLiteral("?push")); },
                                  .fetch = [endpoint](sync::FetchArgs) { return probe(endpoint); }});
}

// Lets the event loop run for a while (requests in flight progress meanwhile).
void spin(std::chrono::milliseconds d) {
    // A nested loop that ends when the timer fires, whatever the tasks do. Tests use it to show
    // that something has not happened, where driving the task itself would block.
    QEventLoop loop;
    QTimer::singleShot(d, &loop, &QEventLoop::quit);
    loop.exec();
}

// Each way a run takes the sync flag: a full synchronisation and an entry point held by the ping
// until it is answered, and a guarded body held by its gate, which then fails.
struct Holder {
    const char* name;
    // Whether the run ends with a std::runtime_error instead of SyncResult::success; the tests
    // pick their last assertion by it.
    bool throws;
    // Starts the run. The first two holders ignore the completer, being held by the ping, so
    // callers open both gates whichever holder they have.
    std::function<QCoro::Task<SyncResult>(std::shared_ptr<sync::Completer>)> start;
};
const std::vector<Holder>& holders() {
    static const std::vector<Holder> all = {
        {"full synchronisation", false, [](auto) { return SyncService::fullSync(); }},
        {"entry point", false, [](auto) { return SyncService::syncProductsOnly(); }},
        {"guarded body that fails", true,
         [](std::shared_ptr<sync::Completer> gate) {
             // The captured gate lives in the lambda object, not in the coroutine's frame, so that
             // object has to outlive the wait.
             return SyncService::_withSyncGuard([gate]() -> QCoro::Task<SyncResult> {
                 co_await gate->wait();
                 throw std::runtime_error("boom");
             });
         }},
    };
    return all;
}

class EngineTest : public SyncTest {
protected:
    // A run that takes the flag the way `h` does, held until `ping` is released and `body` completed.
    QCoro::Task<SyncResult> startHeld(const Holder& h, std::shared_ptr<ReplyGate> ping,
                                      std::shared_ptr<sync::Completer> body);
};

QCoro::Task<SyncResult> EngineTest::startHeld(const Holder& h, std::shared_ptr<ReplyGate> ping,
                                              std::shared_ptr<sync::Completer> body) {
    // Scripted before the start, since the run sends its ping as soon as it begins. This function
    // is no coroutine itself: it hands back the task already started, and `h` is needed only
    // during the call.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).heldBy(ping));
    return h.start(std::move(body));
}

TEST_F(EngineTest, ASecondFullSyncWaitsForTheFirstAndReportsSuccessWhateverTheFirstGot) {
    // Offline, slowly: both probes fail after a delay, so the first run ends with noConnection.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503).after(150ms));
    // Filled by each caller as it resumes, so the positions tell who finished first and the texts
    // what each one got.
    std::vector<QString> order;
    auto first = [&]() -> QCoro::Task<void> {
        const SyncResult r = co_await SyncService::fullSync();
        order.push_back(QStringLiteral("first ") + toString(r));
    };
    auto second = [&]() -> QCoro::Task<void> {
        const SyncResult r = co_await SyncService::fullSync();
        order.push_back(QStringLiteral("second ") + toString(r));
    };
    // Both are started before either is driven: the first takes the flag, the second finds it
    // taken and waits.
    auto a = first();
    auto b = second();
    runTask(std::move(a), 5s);
    runTask(std::move(b), 5s);

    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], QStringLiteral("first SyncResult.noConnection"));
    // The waiting caller does not take over the first one's result: its wait ended, and that
    // counts as success.
    EXPECT_EQ(order[1], QStringLiteral("second SyncResult.success"));
    // One line, from the second caller; the first found the flag free.
    EXPECT_EQ(logs.count(kAlreadyRunning), 1);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📱 Mode hors ligne - Synchronisation ignorée")));
    EXPECT_FALSE(SyncService::isSyncInProgress());
}

TEST_F(EngineTest, AnEntryPointDuringAFullSyncSendsNothingAndSucceeds) {
    // The delay on the ping keeps the full synchronisation holding the flag while the entry point
    // is called.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).after(200ms));
    installProbe(Family::products, QStringLiteral("products.php"));
    auto full = SyncService::fullSync();
    ASSERT_TRUE(SyncService::isSyncInProgress());
    server->clearRequests();

    EXPECT_EQ(runTask(SyncService::syncProductsOnly(), 1s), SyncResult::success);
    EXPECT_EQ(server->count(), 0);
    EXPECT_TRUE(logs.hasLine(kAlreadyRunning));
    // The full run is still driven to its end, so the skipped call is shown not to have disturbed
    // it.
    EXPECT_EQ(runTask(std::move(full), 10s), SyncResult::success);
}

TEST_F(EngineTest, AFullSyncDuringAnEntryPointReturnsAtOnceWithoutRunning) {
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}).after(200ms));
    auto entry = SyncService::syncProductsOnly();
    ASSERT_TRUE(SyncService::isSyncInProgress());

    // The limit of 100 ms is shorter than the ping's 200 ms, so a full synchronisation that waited
    // for the entry point would time out here. Against another full synchronisation it does wait;
    // against an entry point it does not.
    EXPECT_EQ(runTask(SyncService::fullSync(), 100ms), SyncResult::success);
    EXPECT_FALSE(logs.contains(QStringLiteral("DÉBUT SYNCHRONISATION")));
    EXPECT_EQ(runTask(std::move(entry)), SyncResult::success);
}

TEST_F(EngineTest, ABodyThatThrowsLeavesTheGuardClear) {
    auto failing = []() -> QCoro::Task<SyncResult> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine, so the exception comes out through
        // the task and not out of the call itself.
        co_return SyncResult::success;
    };
    EXPECT_THROW(runTask(SyncService::_withSyncGuard(failing)), std::runtime_error);
    EXPECT_FALSE(SyncService::isSyncInProgress());
    EXPECT_EQ(runTask(SyncService::fullSync(), 10s), SyncResult::success);
    // Success alone would prove little, as a skipped call reports it too; the start line shows
    // that the run really took place.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 DÉBUT SYNCHRONISATION COMPLÈTE")));
}

// Whichever holds the guard, a waiter resumes when it lets go, and not before.
TEST_F(EngineTest, AWaiterForTheRunningSyncResumesWhenItsHolderLetsGo) {
    runTask(SyncService::waitForRunningSync(), 100ms); // nothing running: at once

    for (const Holder& c : holders()) {
        SCOPED_TRACE(c.name);
        const auto held = std::make_shared<ReplyGate>();
        const auto bodyGate = std::make_shared<sync::Completer>();
        auto holder = startHeld(c, held, bodyGate);
        ASSERT_TRUE(SyncService::isSyncInProgress());

        auto waiter = SyncService::waitForRunningSync();
        // Gives a waiter that resumes too early the time to do so.
        spin(150ms);
        EXPECT_FALSE(waiter.isReady());

        // Both gates are opened because the loop does not know which of them holds this run.
        held->release();
        bodyGate->complete();
        // The waiter is driven before the holder. For the body that throws, it must resume as
        // well, and without getting the exception, which belongs to the holder's own task.
        runTask(std::move(waiter), 10s);
        EXPECT_FALSE(SyncService::isSyncInProgress());
        if (c.throws) EXPECT_THROW(runTask(std::move(holder), 10s), std::runtime_error);
        else EXPECT_EQ(runTask(std::move(holder), 10s), SyncResult::success);
    }
}

// A run left over from before a reset (an earlier test's) ends while a later run holds the flag:
// the later one keeps it, and its waiters wait for it.
TEST_F(EngineTest, ARunLeftOverFromBeforeAResetNeverLetsGoOfTheNextRunsFlag) {
    // The later run, the same for every holder: it keeps the flag until its own gate opens,
    // independently of the earlier one.
    const auto guarded = [](std::shared_ptr<sync::Completer> gate) {
        return SyncService::_withSyncGuard([gate]() -> QCoro::Task<SyncResult> {
            co_await gate->wait();
            co_return SyncResult::success;
        });
    };
    for (const Holder& c : holders()) {
        SCOPED_TRACE(c.name);
        const auto held = std::make_shared<ReplyGate>();
        const auto earlierGate = std::make_shared<sync::Completer>();
        auto earlier = startHeld(c, held, earlierGate);
        ASSERT_TRUE(SyncService::isSyncInProgress());

        // Clears the flag while the earlier run is still suspended, so the next run can take it
        // and two runs are alive at once.
        SyncService::resetForTests();
        const auto laterGate = std::make_shared<sync::Completer>();
        auto later = guarded(laterGate);
        ASSERT_TRUE(SyncService::isSyncInProgress());

        held->release();
        earlierGate->complete();
        // The earlier run still ends with its usual result, although the flag is no longer its
        // own.
        if (c.throws) EXPECT_THROW(runTask(std::move(earlier), 10s), std::runtime_error);
        else EXPECT_EQ(runTask(std::move(earlier), 10s), SyncResult::success);
        // Clearing the flag at the end of a run without checking whose it is would fail here.
        EXPECT_TRUE(SyncService::isSyncInProgress()) << "the later run still holds the flag";
        // Asked for after the earlier run has ended, so it can be waiting for the later one alone.
        auto waiter = SyncService::waitForRunningSync();
        spin(100ms);
        EXPECT_FALSE(waiter.isReady());

        laterGate->complete();
        runTask(std::move(waiter), 10s);
        EXPECT_EQ(runTask(std::move(later), 10s), SyncResult::success);
        EXPECT_FALSE(SyncService::isSyncInProgress());
    }
}

TEST_F(EngineTest, PushConcurrentSendsFiveAtATimeAndAnErrorStopsLaterBatches) {
    // The delay keeps the requests of a batch open together, so that the number in flight can be
    // measured.
    server->reply(QStringLiteral("GET"), QStringLiteral("rows.php"), FakeReply::json(ok()).after(120ms));
    // Seven rows make one full batch of five and a second one of two.
    std::vector<int> rows{1, 2, 3, 4, 5, 6, 7};
    auto pushOne = [](int row) -> QCoro::Task<void> { co_await probe(QStringLiteral("rows.php")); };
    runTask(SyncService::_pushConcurrent(rows, pushOne), 5s);

    const auto seen = server->requests(QStringLiteral("rows.php"));
    ASSERT_EQ(seen.size(), 7);
    EXPECT_EQ(server->maxInFlight(QStringLiteral("rows.php")), 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(seen[i].answeredAt);
        // Index 5 is the sixth request. It must arrive after all of the first five were answered,
        // which tells batches apart from a sliding window that would start it at the first answer.
        EXPECT_GE(seen[5].receivedAt, *seen[i].answeredAt) << "the sixth started before row " << i << " replied";
    }

    // Row 2 fails: the rest of its batch ends, the second batch never starts.
    server->clearRequests();
    // The row fails after its own reply, when the other four of its batch are already sent; hence
    // five requests and not two.
    auto failing = [](int row) -> QCoro::Task<void> {
        co_await probe(QStringLiteral("rows.php"));
        if (row == 2) throw std::runtime_error("row 2");
    };
    EXPECT_THROW(runTask(SyncService::_pushConcurrent(rows, failing), 5s), std::runtime_error);
    EXPECT_EQ(server->count(QStringLiteral("rows.php")), 5);
}

TEST_F(EngineTest, OnePushPerFamilyAtATimeAndALateCallerRunsAgainAfterIt) {
    // Slow enough that pushes running side by side would show up together in maxInFlight.
    server->reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json(ok()).after(150ms));
    installProbe(Family::products, QStringLiteral("products.php"));
    auto a = sync::pushFamily(Family::products);
    auto b = sync::pushFamily(Family::products);
    auto c = sync::pushFamily(Family::products);
    runTask(std::move(a), 5s);
    runTask(std::move(b), 5s);
    runTask(std::move(c), 5s);
    EXPECT_EQ(server->maxInFlight(QStringLiteral("products.php")), 1);
    // The callers that had to wait are not merged into one push: three calls give three requests,
    // one after the other.
    EXPECT_EQ(server->count(QStringLiteral("products.php")), 3);
}

} // namespace
