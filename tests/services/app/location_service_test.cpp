/*
 * Checks how three single-record reads of LocationService turn a bad exchange into a ServiceResult
 * whose message can be shown as it stands. A table pairs each endpoint with a call, and one loop
 * takes every pair through an unreadable body, a dropped connection and a refusal in JSON. Replies
 * are scripted on the fixture's server before each read, and runTask waits for the coroutine's
 * result.
 */
#include "services/location_service.h"

#include "envelope_fixture.h"
#include "support/run_task.h"

#include <functional>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class LocationServiceTest : public EnvelopeTest {
protected:
    // The timeouts are static, so they outlive the fixture object; resetting them keeps one test's
    // limits from reaching the next.
    void TearDown() override {
        LocationService::resetTimeouts();
        EnvelopeTest::TearDown();
    }
};

// The reads of one record are shown by the rental screens as they read: a failure in the
// rental's own words, a refusal with the server's reason.
TEST_F(LocationServiceTest, AReadOfOneRecordWordsItsFailureForTheScreen) {
    // Calls are held as lambdas because each row is read three times, and every read needs a new
    // task.
    const struct {
        const char* endpoint;
        std::function<QCoro::Task<ServiceResult>()> read;
    } reads[] = {
        {"location_reservations.php", [] { return LocationService::getReservation(QStringLiteral("tok"), QStringLiteral("9")); }},
        {"location_retours.php", [] { return LocationService::getReservationRetour(QStringLiteral("tok"), QStringLiteral("9")); }},
        {"location_retours.php", [] { return LocationService::getRetour(QStringLiteral("tok"), QStringLiteral("9")); }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.endpoint);
        server->reply(QStringLiteral("GET"), QString::fromLatin1(r.endpoint), FakeReply::text("<html>", "text/html", 500));
        ServiceResult read = runTask(r.read());
        EXPECT_TRUE(read.failed());
        EXPECT_EQ(read.message, QStringLiteral("Erreur réseau : Réponse serveur invalide"));

        server->reply(QStringLiteral("GET"), QString::fromLatin1(r.endpoint), FakeReply::dropped());
        read = runTask(r.read());
        EXPECT_TRUE(read.failed());
        EXPECT_TRUE(read.message.startsWith(QStringLiteral("Erreur réseau : "))) << read.message.toStdString();
        // The prefix check alone would pass on a bare prefix, so the length must exceed it.
        EXPECT_GT(read.message.size(), QStringLiteral("Erreur réseau : ").size()) << "the reason follows";
        // The token is part of the request, and an error text quoting that request would put it on
        // screen.
        EXPECT_FALSE(read.message.contains(QStringLiteral("tok"))) << read.message.toStdString();

        server->reply(QStringLiteral("GET"), QString::fromLatin1(r.endpoint),
                      FakeReply::json({{"success", false}, {"message", "Réservation introuvable"}}));
        read = runTask(r.read());
        // A readable "success": false counts as refused, and its message comes without the network
        // prefix.
        EXPECT_TRUE(read.refused());
        EXPECT_EQ(read.message, QStringLiteral("Réservation introuvable"));
    }
}

} // namespace
