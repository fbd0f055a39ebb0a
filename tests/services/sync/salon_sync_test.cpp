/*
 * Checks the salon's syncs: stylists, services and chairs, which are edited here and go both ways,
 * and performed services and stylist payouts, which are only fetched. Tests insert rows in a
 * chosen sync state, script the endpoint, run a push or fetch and compare bodies, queries and
 * rows. The harder cases concern identity: when a listed record may take over a local row, and
 * what happens to a row changed during its own create. Run state outlives a single task, so tests
 * that need a fresh run reset it between pushes.
 */
#include "create_body.h"
#include "rental_salon_fixture.h"

#include "services/sync/push_protocol.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/salon_sync.h"
#include "services/database/salon_store.h"
#include "viewmodels/salon_catalogue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using sync::SalonSync;
const QString kCoiffeurs = QStringLiteral("coiffeurs.php");
const QString kServices = QStringLiteral("services_coiffure.php");
const QString kTables = QStringLiteral("tables_coiffeur.php");
const QString kCoiffage = QStringLiteral("coiffage.php");
const QString kRevenu = QStringLiteral("revenu_coiffure.php");
const QString kPost = QStringLiteral("POST");
const QString kGet = QStringLiteral("GET");

class SalonSyncTest : public RentalSalonSyncTest {
protected:
    // Without an action nothing is pending, and without a sync id as well the row is free to be
    // adopted by a fetch. Like the other helpers, it writes to branch 3, the branch that args()
    // asks for.
    int64_t addCoiffeur(const std::string& nom, std::optional<std::string> syncId, const char* action = nullptr) {
        return insert("coiffeurs", with(state(syncId, action),
                                        {{"nom", nom}, {"pourcentage_defaut", 40.0}, {"succursale_id", 3}}));
    }
    int64_t addService(const std::string& nom, std::optional<std::string> syncId, const char* action) {
        return insert("services_coiffure", with(state(syncId, action), {{"nom", nom}, {"prix", 5000.0}, {"succursale_id", 3}}));
    }
    int64_t addChair(const std::string& numero, std::optional<std::string> syncId, const char* action) {
        return insert("tables_coiffeur", with(state(syncId, action), {{"numero", numero}, {"succursale_id", 3}}));
    }
    // Token, company 1 and branch 3.
    sync::FetchArgs args() const { return {kSyncToken, 1, 3}; }
};

// ---- pushes -----------------------------------------------------------------------------------

TEST_F(SalonSyncTest, AChairWithAServerIdIsSettledWithoutARequestANewOneIsCreated) {
    // A create still pending on a row that already has server id 31. Sending it would make a
    // second chair on the server, so the push just clears the action.
    const int64_t settled = addChair("4", std::string("31"), "create");
    const int64_t fresh = addChair("5", std::nullopt, "create");
    server->reply(kPost, kTables, created(32));

    runTask(SalonSync::_syncTablesCoiffeurToServer());

    ASSERT_EQ(posts(kTables).size(), 1u);
    // Compared as text, so the order of the fields counts too. The name was not given and goes out
    // as an empty string.
    EXPECT_EQ(withoutKey(posts(kTables)[0]).dump(), R"({"action":"create","numero":"5","nom":"","succursale_id":3})");
    EXPECT_EQ(row("tables_coiffeur", settled)["pending_action"], nullptr);
    EXPECT_EQ(row("tables_coiffeur", settled)["sync_id"], "31");
    EXPECT_EQ(row("tables_coiffeur", fresh)["sync_id"], "32");
}

// The create carries the branch and no id; the update carries the id, as text, and no branch.
TEST_F(SalonSyncTest, AStylistGoesWithItsBranchWhenCreatedWithItsIdOnceEdited) {
    const int64_t stylist = addCoiffeur("Mado", std::nullopt, "create");
    // The second answer accepts the update with null data. The push must not read a missing id
    // there as a reason to clear the one it has.
    server->replySequence(kPost, kCoiffeurs, {created(61), FakeReply::json({{"success", true}, {"data", nullptr}})});

    runTask(SalonSync::_syncCoiffeursToServer());
    exec("UPDATE coiffeurs SET pending_action = 'update', is_synced = 0, pourcentage_defaut = 50 WHERE id = ?", {stylist});
    sync::resetRunState();
    runTask(SalonSync::_syncCoiffeursToServer());

    const auto sent = posts(kCoiffeurs);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]).dump(),
              R"({"action":"create","nom":"Mado","telephone":"","pourcentage_defaut":40.0,"status":"actif","succursale_id":3})");
    // Compared without removing a client key: unlike the create, the update has none.
    EXPECT_EQ(sent[1].dump(),
              R"({"action":"update","coiffeur_id":"61","nom":"Mado","telephone":"","pourcentage_defaut":50.0,"status":"actif"})");
    EXPECT_EQ(row("coiffeurs", stylist)["sync_id"], "61") << "an update accepted without id keeps its server id";
    EXPECT_EQ(row("coiffeurs", stylist)["is_synced"], 1);
}

// The two refusals end differently. A refused create stays pending, to be tried again; a refused
// deletion is dropped, so the service is an ordinary row again and the second run does not ask
// once more.
TEST_F(SalonSyncTest, ARefusedServiceIsLoggedAndARefusedDeletionComesBackUnsent) {
    // The underscore keeps this apart from the fixture's `service`, which it would otherwise hide.
    const int64_t service_ = addService("Tresses", std::nullopt, "create");
    const int64_t gone = addService("Défrisage", std::string("71"), "delete");
    server->on(kPost, kServices, [](const RecordedRequest& r) {
        return r.json->value("action", "") == "delete" ? refused("Service utilisé") : refused("Prix invalide");
    });

    runTask(SalonSync::_syncServicesCoiffureToServer());
    sync::resetRunState();
    runTask(SalonSync::_syncServicesCoiffureToServer());

    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync service coiffure Tresses: Prix invalide")));
    EXPECT_EQ(row("services_coiffure", service_)["pending_action"], "create");
    EXPECT_EQ(row("services_coiffure", gone)["pending_action"], nullptr);
    int deletes = 0;
    // Adds 1 for each delete among the requests of both runs.
    for (const Json& b : posts(kServices)) deletes += b["action"] == "delete";
    EXPECT_EQ(deletes, 1);
}

// The deletion arrives between the create's departure and its answer. The answer must store the
// new server id yet keep the pending delete, because the next run needs both to remove the record
// from the server.
TEST_F(SalonSyncTest, ACatalogueRowDeletedWhileItsCreateIsInFlightIsDeletedOnTheServerNext) {
    // One entry per kind of row, so the same scenario runs for stylists, services and chairs.
    // `idKey` is the field that names the record in a delete request.
    struct Case {
        const char* what;
        QString endpoint;
        const char* table;
        std::function<int64_t()> add;
        std::function<Deletion(int64_t)> remove;
        std::function<QCoro::Task<void>()> push;
        std::function<QCoro::Task<void>()> fetch;
        const char* idKey;
    };
    // Must outlive the loop, as the cases capture it by reference.
    SalonStore store(service);
    const Case cases[] = {
        {"stylist", kCoiffeurs, "coiffeurs", [&] { return addCoiffeur("Mado", std::nullopt, "create"); },
         [&](int64_t id) { return salon_catalogue::supprimerCoiffeur(id, store); }, &SalonSync::_syncCoiffeursToServer,
         [&] { return SalonSync::_fetchCoiffeursFromServer(args()); }, "coiffeur_id"},
        {"service", kServices, "services_coiffure", [&] { return addService("Tresses", std::nullopt, "create"); },
         [&](int64_t id) { return salon_catalogue::supprimerService(id, store); }, &SalonSync::_syncServicesCoiffureToServer,
         [&] { return SalonSync::_fetchServicesCoiffureFromServer(args()); }, "service_id"},
        {"chair", kTables, "tables_coiffeur", [&] { return addChair("4", std::nullopt, "create"); },
         [&](int64_t id) { return salon_catalogue::supprimerTable(id, store); }, &SalonSync::_syncTablesCoiffeurToServer,
         [&] { return SalonSync::_fetchTablesCoiffeurFromServer(args()); }, "table_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t id = c.add();
        // The create is answered after 300 ms, which leaves time to delete the row first. Other
        // actions are answered at once.
        server->on(kPost, c.endpoint, [](const RecordedRequest& r) {
            return r.json->value("action", "") == "create" ? created(61).after(std::chrono::milliseconds(300))
                                                            : FakeReply::json({{"success", true}});
        });
        server->reply(kGet, c.endpoint, list(Json::array()));
        // The task starts running when it is called and is kept here unfinished, so that the test
        // can act while the request is open.
        QCoro::Task<void> pushing = c.push();
        const QDeadlineTimer limit(5000);
        // Runs the event loop until the create has reached the server, for 5 seconds at most.
        // Deleting earlier would find a row that was not sent yet, which is another case.
        while (server->count(c.endpoint) == 0 && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(server->count(c.endpoint), 1);
        // The user deletes it while the create is on its way.
        EXPECT_EQ(c.remove(id), Deletion::MarkedForServer);
        // Waits for the delayed answer. Afterwards the row holds both 61 and the delete.
        runTask(std::move(pushing));
        EXPECT_EQ(row(c.table, id)["sync_id"], "61");
        EXPECT_EQ(row(c.table, id)["pending_action"], "delete");

        sync::resetRunState();
        runTask(c.push());
        runTask(c.fetch());
        const auto sent = posts(c.endpoint);
        // The create and one delete over both runs; the deletion made during the create is not
        // lost, nor is the create repeated.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1]["action"], "delete");
        EXPECT_EQ(sent[1][c.idKey], "61");
        EXPECT_EQ(count(c.table), 0) << "no row after the next fetch";
        server->clearRequests();
        sync::resetRunState();
    }
}

// ---- master fetches ---------------------------------------------------------------------------

TEST_F(SalonSyncTest, AStylistIsAdoptedByNameOnlyWhenFreeAndAPendingOneIsLeft) {
    // Neither a server id nor a pending action: the one row here that may be adopted by name.
    const int64_t free = addCoiffeur("Mado", std::nullopt);
    // Matched by its id 62, but its local edit has not been sent, so the server's name must not
    // overwrite it.
    const int64_t pending = addCoiffeur("Nana", std::string("62"), "update");
    // Shares its name with the listed 64 but already belongs to 63, so the name alone must not
    // move it.
    const int64_t other = addCoiffeur("Zoé", std::string("63"));
    server->reply(kGet, kCoiffeurs, list(Json::array({{{"id", 61}, {"nom", "Mado"}, {"pourcentage_defaut", "45"}},
                                                      {{"id", 62}, {"nom", "Nana serveur"}},
                                                      {{"id", 64}, {"nom", "Zoé"}, {"succursale_id", 3}}})));

    runTask(SalonSync::_fetchCoiffeursFromServer(args()));

    EXPECT_EQ(row("coiffeurs", free)["sync_id"], "61");
    // The percentage is listed as text and stored as a number.
    EXPECT_EQ(row("coiffeurs", free)["pourcentage_defaut"], 45.0);
    // The item for Mado gives no branch; the row still has the one the fetch was asked for.
    EXPECT_EQ(row("coiffeurs", free)["succursale_id"], 3);
    EXPECT_EQ(row("coiffeurs", pending)["nom"], "Nana");
    EXPECT_EQ(row("coiffeurs", other)["sync_id"], "63");
    // Three local rows plus the added 64.
    EXPECT_EQ(count("coiffeurs"), 4) << "Zoé 64 beside the synced Zoé";
    EXPECT_EQ(queryOf(gets(kCoiffeurs).at(0)), (QStringList{"token=" + kSyncToken, "succursale_id=3"}));
}

// A chair's numero plays the part a stylist's name plays above. The adopted row also takes the
// server's nom.
TEST_F(SalonSyncTest, AChairIsAdoptedByItsNumber) {
    const int64_t chair = addChair("4", std::nullopt, nullptr);
    server->reply(kGet, kTables, list(Json::array({{{"id", 31}, {"numero", "4"}, {"nom", "Fenêtre"}}})));

    runTask(SalonSync::_fetchTablesCoiffeurFromServer(args()));

    EXPECT_EQ(count("tables_coiffeur"), 1);
    EXPECT_EQ(row("tables_coiffeur", chair)["sync_id"], "31");
    EXPECT_EQ(row("tables_coiffeur", chair)["nom"], "Fenêtre");
}

// A stylist made here whose create was answered without its id is free: it takes a record of its
// name only when no claim holds it and it is of its branch, and claims it for good.
struct FreeRowCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    Json items;
    std::vector<std::string> claimedBefore;        // by other rows, for good
    std::vector<std::optional<std::string>> taken; // the server id each free row ends with
    int64_t rows;                                  // stylists of the branch after the fetch
};

class FreeRowTest : public SalonSyncTest, public ::testing::WithParamInterface<FreeRowCase> {};

// Each case inserts equal stylists named Mado, claims some records for another row, and fetches
// twice. The second fetch must leave the result as it was, with no new row and no exchanged id.
TEST_P(FreeRowTest, TakesOnlyAnUnclaimedRecordOfItsBranch) {
    const FreeRowCase& c = GetParam();
    std::vector<int64_t> free;
    // The length of `taken` sets how many free rows there are.
    for (size_t i = 0; i < c.taken.size(); ++i) free.push_back(addCoiffeur("Mado", std::nullopt));
    // Made under another key, u-1, so these claims belong to none of the free rows.
    for (const std::string& id : c.claimedBefore) sync::claims::claim("coiffeurs", QString::fromStdString(id), {}, QStringLiteral("u-1"));
    server->reply(kGet, kCoiffeurs, list(c.items));

    for (int fetch = 0; fetch < 2; ++fetch) {
        SCOPED_TRACE(fetch);
        runTask(SalonSync::_fetchCoiffeursFromServer(args()));
        for (size_t i = 0; i < free.size(); ++i) {
            const Json syncId = row("coiffeurs", free[i])["sync_id"];
            // An entry without a value expects a null sync_id: the row is still free.
            EXPECT_EQ(syncId, c.taken[i] ? Json(*c.taken[i]) : Json()) << "free row " << i;
            if (c.taken[i]) {
                EXPECT_TRUE(sync::claims::isClaimed("coiffeurs", QString::fromStdString(*c.taken[i])));
            }
        }
        // Counts branch 3 only, so a record stored for another branch does not show here.
        EXPECT_EQ(count("coiffeurs", "succursale_id = 3"), c.rows);
    }
}

// In the first case 61 is claimed, so the free row takes 65 and 61 is stored beside it: two rows.
// In the second nothing is left to take, so the free row stays without an id beside 61. In the
// third 61 belongs to branch 4, which leaves one row in branch 3. In the last, two equal rows take
// one record each, in order.
const FreeRowCase kFreeRows[] = {
    {"NotARecordAnotherRowClaimed", Json::parse(R"([{"id": 61, "nom": "Mado"}, {"id": 65, "nom": "Mado"}])"), {"61"}, {"65"}, 2},
    {"NoneLeftUnclaimed", Json::parse(R"([{"id": 61, "nom": "Mado"}])"), {"61"}, {std::nullopt}, 2},
    {"NotARecordOfAnotherBranch", Json::parse(R"([{"id": 61, "nom": "Mado", "succursale_id": 4}, {"id": 65, "nom": "Mado"}])"),
     {}, {"65"}, 1},
    {"TwoEqualRowsTwoRecords", Json::parse(R"([{"id": 61, "nom": "Mado"}, {"id": 65, "nom": "Mado"}])"), {}, {"61", "65"}, 2},
};
INSTANTIATE_TEST_SUITE_P(Merge, FreeRowTest, ::testing::ValuesIn(kFreeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- server-made mirrors ----------------------------------------------------------------------

TEST_F(SalonSyncTest, AServicePerformedReturnedTwiceIsStoredOnceAndOneWithoutIdNever) {
    // Lists branch 9 and company 9, which the stored row must not show: it gets the 3 and 1 of the
    // fetch arguments.
    const Json performed = {{"id", 81}, {"numero", "SRV-1"}, {"prix", 5000}, {"caissier_prenom", "Anne"},
                            {"caissier_nom", "Ilunga"}, {"succursale_id", 9}, {"company_id", 9}};
    // The first list also holds an item without an id, which could not be recognised when listed
    // again and is not stored. The second repeats record 81 with a new price.
    server->replySequence(kGet, kCoiffage,
                          {list(Json::array({performed, {{"numero", "SRV-X"}}})),
                           list(Json::array({with(performed, {{"prix", 6000}})}))});

    runTask(SalonSync::_fetchSalonServicesRealisesFromServer(args()));
    // Kept to show that the second fetch updates the same row; deleting and inserting again could
    // give it another id.
    const Json first = one("SELECT id FROM salon_services_realises");
    runTask(SalonSync::_fetchSalonServicesRealisesFromServer(args()));

    ASSERT_EQ(count("salon_services_realises"), 1);
    const Json r = one("SELECT * FROM salon_services_realises");
    EXPECT_EQ(r["id"], first["id"]);
    EXPECT_EQ(r["prix"], 6000.0);
    // The cashier's first and last names come apart and are stored joined by a space.
    EXPECT_EQ(r["caissier_nom"], "Anne Ilunga");
    EXPECT_EQ(r["succursale_id"], 3);
    EXPECT_EQ(r["company_id"], 1);
    EXPECT_EQ(queryOf(gets(kCoiffage).at(0)), (QStringList{"token=" + kSyncToken, "succursale_id=3",
                                                           "date_from=2000-01-01", "date_to=2025-03-07"}));
}

// The same payout 91 is fetched for company 1 in branch 3, then for company 2 in branch 8. It must
// stay one row and take the new amount, so the server id alone decides the match. The refused
// fetch between them leaves the amount at 10.
TEST_F(SalonSyncTest, APayoutWithAKnownServerIdIsUpdatedWhateverTheBranch) {
    server->replySequence(kGet, kRevenu, {list(Json::array({{{"id", 91}, {"coiffeur_nom", "Mado"}, {"montant_paye", 10}}})),
                                          FakeReply::json({{"success", false}}),
                                          list(Json::array({{{"id", 91}, {"coiffeur_nom", "Mado"}, {"montant_paye", 25}}}))});

    runTask(SalonSync::_fetchSalonPaiementsCoiffeursFromServer(args()));
    runTask(SalonSync::_fetchSalonPaiementsCoiffeursFromServer({kSyncToken, 1, 8}));
    EXPECT_EQ(one("SELECT montant_paye FROM salon_paiements_coiffeurs")["montant_paye"], 10.0) << "a refusal changes nothing";
    runTask(SalonSync::_fetchSalonPaiementsCoiffeursFromServer({kSyncToken, 2, 8}));

    ASSERT_EQ(count("salon_paiements_coiffeurs"), 1);
    EXPECT_EQ(one("SELECT montant_paye FROM salon_paiements_coiffeurs")["montant_paye"], 25.0);
    EXPECT_EQ(queryOf(gets(kRevenu).at(2)), (QStringList{"token=" + kSyncToken, "get_paiements=1", "succursale_id=8"}));
}

// ---- entries ----------------------------------------------------------------------------------

TEST_F(SalonSyncTest, WithNoOwnBranchEverySalonEntrySucceedsAndSendsNothing) {
    // Pending rows give the push something to send, so the silence below is not due to an empty
    // table.
    addCoiffeur("Mado", std::nullopt, "create");
    addChair("4", std::nullopt, "create");
    // The first pass has no own branch; the second has branch 3, but of company 2. Both count as
    // having none, and the entries still report success.
    for (bool otherCompany : {false, true}) {
        if (otherCompany) setOwnBranch(3, 2);
        else setOwnBranch(std::nullopt);
        for (auto entry : {&SyncService::syncCoiffeursOnly, &SyncService::syncServicesCoiffureOnly,
                           &SyncService::syncTablesCoiffeurOnly, &SyncService::syncSalonServicesRealisesOnly,
                           &SyncService::syncSalonPaiementsCoiffeursOnly})
            EXPECT_EQ(runTask(entry()), SyncResult::success);
    }
    // Covers both passes, since the requests are not cleared between them.
    for (const QString& ep : {kCoiffeurs, kServices, kTables, kCoiffage, kRevenu}) EXPECT_EQ(server->count(ep), 0);
}

// Branch 8 is chosen on screen while the device's own branch is 3. The entry must fetch for 3,
// after the push has given the new stylist its id.
TEST_F(SalonSyncTest, TheStylistsEntryPushesThenFetchesWithTheOwnBranch) {
    chooseBranch(8, std::nullopt);
    addCoiffeur("Mado", std::nullopt, "create");
    server->reply(kPost, kCoiffeurs, created(61));
    server->reply(kGet, kCoiffeurs, list(Json::array({{{"id", 61}, {"nom", "Mado"}, {"succursale_id", 3}}})));

    EXPECT_EQ(runTask(SyncService::syncCoiffeursOnly()), SyncResult::success);

    EXPECT_EQ(posts(kCoiffeurs).size(), 1u);
    EXPECT_EQ(gets(kCoiffeurs).at(0).queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    // The fetched 61 is the stylist just created, so it updates that row and adds none.
    EXPECT_EQ(count("coiffeurs"), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("🔄"))) << "no start line";
}

} // namespace
} // namespace kesoru::test
