/*
 * Runs the whole synchronisation against a fake server and checks which hotel and lettings
 * requests it makes, and in what order. The fixture accepts creates with a fresh id and answers
 * fetches with an empty list after a delay. The main test then reads the recorded requests back,
 * splits pushes from fetches, and compares the parent ids in the bodies with the server ids stored
 * locally. A second test shows that a session in another sector leaves these endpoints alone.
 */
#include "hotel_fixture.h"

#include <atomic>
#include <map>

namespace kesoru::test {
namespace {

using namespace std::chrono_literals;

// Every hotel and lettings family with one row written offline, each pointing to the row before
// it, against a server that takes everything and lists nothing.
class HotelFullSyncTest : public HotelSyncTest {
protected:
    void SetUp() override {
        HotelSyncTest::SetUp();
        for (const char* ep : {"room_categories.php", "rooms.php", "mobile_reception.php", "locataires.php",
                               "contrats_location.php", "paiements_loyer.php"}) {
            const QString endpoint = QString::fromLatin1(ep);
            // One counter serves the six endpoints and its first id is 101, so no two rows share a
            // server id and a body carrying the wrong parent's id fails the comparison.
            server->on(QStringLiteral("POST"), endpoint,
                       [this](const RecordedRequest&) { return FakeReply::json({{"success", true}, {"data", {{"id", ++_ids}}}}); });
            // Slow enough for a fetch started before the previous one ended to show.
            server->reply(QStringLiteral("GET"), endpoint,
                          FakeReply::json({{"success", true}, {"data", Json::array()}}).after(30ms));
        }
    }
    std::atomic<int> _ids{100};
};

TEST_F(HotelFullSyncTest, PushesTheSixFamiliesInOrderAndFetchesTheLettingsInOneTask) {
    insert("room_categories", with(state(std::nullopt), {{"name", "Suite"}}));
    const int64_t room = addRoom("101", std::nullopt);
    addReservation(room, std::nullopt, std::nullopt);
    const int64_t locataire = addLocataire("Mbala", std::nullopt);
    const int64_t contrat = addContrat("C-1", locataire, room, std::nullopt);
    const int64_t paiement = addPaiement(contrat, "k-1");

    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);

    const QStringList hotel{"room_categories.php", "rooms.php", "mobile_reception.php", "locataires.php",
                            "contrats_location.php", "paiements_loyer.php"};
    QStringList pushed;
    std::map<QString, Json> bodies;
    std::vector<RecordedRequest> lettings;
    QStringList fetched;
    for (const RecordedRequest& r : server->requests()) {
        if (!hotel.contains(r.endpoint)) continue;
        if (r.method == QLatin1String("POST")) {
            // Endpoint and action are joined so that one list comparison checks both order and
            // operation. The reservation shows up as occupy_now, which is sent when the row stores
            // no operation.
            pushed << r.endpoint + QLatin1Char(':') + toQString(r.json->value("action", ""));
            bodies[r.endpoint] = *r.json;
        } else {
            fetched << r.endpoint;
            // Positions 3 to 5 of `hotel` are the lettings, so reordering that list would change
            // what is collected here.
            if (hotel.indexOf(r.endpoint) >= 3) lettings.push_back(r);
        }
    }
    EXPECT_EQ(pushed, (QStringList{"room_categories.php:create", "rooms.php:create", "mobile_reception.php:occupy_now",
                                   "locataires.php:create", "contrats_location.php:create", "paiements_loyer.php:create"}));
    // Each row goes with the server id its parent took earlier in the same run.
    const auto serverId = [&](const char* table, int64_t id) {
        // A row still without a server id gives -1, which matches no id handed out, so the check
        // fails with readable values instead of stoll throwing.
        const Json syncId = row(table, id)["sync_id"];
        return syncId.is_string() ? std::stoll(syncId.get<std::string>()) : int64_t(-1);
    };
    EXPECT_EQ(bodies["mobile_reception.php"]["room_id"], serverId("rooms", room));
    EXPECT_EQ(bodies["contrats_location.php"]["locataire_id"], serverId("locataires", locataire));
    EXPECT_EQ(bodies["contrats_location.php"]["room_id"], serverId("rooms", room));
    EXPECT_EQ(bodies["paiements_loyer.php"]["contrat_id"], serverId("contrats_location", contrat));
    EXPECT_GT(serverId("paiements_loyer", paiement), 0);

    for (const char* separate : {"room_categories.php", "rooms.php", "mobile_reception.php"})
        EXPECT_EQ(fetched.count(QString::fromLatin1(separate)), 1) << separate;
    // Has to stop the test on a mismatch, since the lines below index three entries.
    ASSERT_EQ(lettings.size(), 3u);
    EXPECT_EQ(lettings[0].endpoint, QStringLiteral("locataires.php"));
    EXPECT_EQ(lettings[1].endpoint, QStringLiteral("contrats_location.php"));
    EXPECT_EQ(lettings[2].endpoint, QStringLiteral("paiements_loyer.php"));
    // A fetch is answered 30 ms after it arrives, so one started alongside it would be received
    // before that answer and break the comparison.
    for (size_t i = 1; i < lettings.size(); ++i)
        EXPECT_LE(*lettings[i - 1].answeredAt, lettings[i].receivedAt) << "each lettings fetch waits for the one before";
}

// The waiting room gives a hotel push something to send, so a count of zero means the sector was
// skipped and not that the queue was empty. Branch and sign-in are set again because SetUp has
// already chosen the hotel's.
TEST_F(HotelFullSyncTest, AnotherSectorRunsNoneOfIt) {
    chooseBranch(3, 12);
    signIn(QStringLiteral("company_admin"), QStringLiteral("ecole"));
    addRoom("101", std::nullopt);

    EXPECT_EQ(runTask(SyncService::fullSync(), 30s), SyncResult::success);

    EXPECT_EQ(server->count(QStringLiteral("rooms.php")) + server->count(QStringLiteral("locataires.php")), 0);
}

} // namespace
} // namespace kesoru::test
