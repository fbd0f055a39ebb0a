/*
 * Drives the client sync against a scripted HTTP server and checks what was sent, what the local
 * clients table holds afterwards and which lines were logged. Each test seeds rows or server
 * replies first, then runs the push or fetch task, then reads the database back with SQL. The two
 * halves share the sync_id and is_synced columns: sync_id ties a local row to a server client, and
 * is_synced 0 marks a local change still to be pushed, which a fetch must not overwrite.
 */
#include "sync_fixture.h"

#include "services/database/clients_store.h"
#include "services/sync/families/clients_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::ClientsSync;

namespace {

class ClientsSyncTest : public SyncTest {
protected:
    // Built on the service of the base fixture, so that object must exist first;
    // base-before-member construction guarantees it.
    ClientsStore clients{service};

    // With the defaults the row has no server id and is pending, the state of a client just
    // created offline. Email, id card and address stay unset, which is why the POST body expected
    // below has them as null. Returns the local row id.
    int64_t addClient(const QString& first, const QString& phone, std::optional<QString> syncId = {},
                      int64_t synced = 0) {
        Client c;
        c.firstName = first;
        c.lastName = QStringLiteral("Mbala");
        c.phone = phone;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = synced;
        return clients.insertClient(c);
    }
    Json client(int64_t id) { return one("SELECT * FROM clients WHERE id = ?", {id}); }
};

TEST_F(ClientsSyncTest, ANewClientIsPostedWithItsLocalIdAndAKnownOneIsPut) {
    const int64_t fresh = addClient(QStringLiteral("Jean"), QStringLiteral("0810000001"));
    const int64_t known = addClient(QStringLiteral("Marie"), QStringLiteral("0810000002"), QStringLiteral("55"));
    // The reply ids differ from the local ids, so the checks on sync_id below can tell which of
    // the two was stored.
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json(ok({{"id", 81}})));
    server->reply(QStringLiteral("PUT"), QStringLiteral("clients.php"), FakeReply::json(ok({{"id", 55}})));

    runTask(ClientsSync::_syncClientsToServer(), 5s);

    const auto sent = server->requests(QStringLiteral("clients.php"));
    // An assertion that ends the test here, because sent[0] and sent[1] are indexed below.
    ASSERT_EQ(sent.size(), 2);
    for (const auto& r : sent) {
        EXPECT_EQ(r.queryValue(QStringLiteral("token")), kSyncToken);
        EXPECT_EQ(r.queryValue(QStringLiteral("company_id")), QStringLiteral("1"));
        EXPECT_EQ(r.header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);
        EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    }
    // Picks the requests by method, so the test does not depend on which client is pushed first.
    const RecordedRequest& post = sent[0].method == QLatin1String("POST") ? sent[0] : sent[1];
    const RecordedRequest& put = sent[0].method == QLatin1String("PUT") ? sent[0] : sent[1];
    // A copy, since client_uuid is erased from it before the comparison; the key's value is not
    // predicted here, only its presence and its last place.
    Json created = *post.json;
    ASSERT_TRUE(created.contains("client_uuid")) << "a create carries its idempotency key, last";
    EXPECT_EQ(created.items().begin() == created.items().end() ? "" : std::prev(created.end()).key(), "client_uuid");
    created.erase("client_uuid");
    // Compares the serialized text, so field order counts as well as values. A create sends the
    // local row id as a number.
    EXPECT_EQ(created.dump(), R"({"id":)" + std::to_string(fresh) +
                                     R"(,"first_name":"Jean","last_name":"Mbala","email":null,"phone":"0810000001",)"
                                     R"("id_card":null,"address":null,"company_id":1})");
    // An update sends the server id instead of the local one, as the string held in sync_id.
    EXPECT_EQ((*put.json)["id"], "55");
    // The numeric 81 of the reply is stored as text.
    EXPECT_EQ(client(fresh)["sync_id"], "81");
    EXPECT_EQ(client(known)["sync_id"], "55");
    EXPECT_EQ(client(known)["is_synced"], 1);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Client synchronisé: Jean Mbala")));
}

TEST_F(ClientsSyncTest, RefusalsAndOtherStatusesLeaveTheClientPending) {
    const int64_t id = addClient(QStringLiteral("Jean"), QStringLiteral("081"));
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"),
                  FakeReply::json({{"success", false}, {"message", "Téléphone déjà utilisé"}}));
    runTask(ClientsSync::_syncClientsToServer(), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync client: Téléphone déjà utilisé")));
    // The body reports success with an id, so only the status 500 can keep the row pending. The
    // client left pending by the refusal above is what this second run pushes.
    server->reply(QStringLiteral("POST"), QStringLiteral("clients.php"), FakeReply::json(ok({{"id", 3}}), 500));
    logs.clear();
    runTask(ClientsSync::_syncClientsToServer(), 5s);
    EXPECT_EQ(client(id)["is_synced"], 0);
    EXPECT_EQ(logs.count(QStringLiteral("❌")), 0) << "a status other than 200 is silent";
}

// A phone finds only a client the server does not know yet: one it knows is another server
// client's, and two server clients of one phone are two customers.
TEST_F(ClientsSyncTest, FetchMatchesByIdThenPhoneAndKeepsLocalEdits) {
    // Seeds the combinations that matter: a server id with and without a pending edit, and no
    // server id with and without one. Known has a server id that the reply never mentions, but
    // shares its phone with entry 80.
    const int64_t byId = addClient(QStringLiteral("Ancien"), QStringLiteral("0999"), QStringLiteral("70"), 1);
    const int64_t known = addClient(QStringLiteral("Connu"), QStringLiteral("0111"), QStringLiteral("60"), 1);
    const int64_t edited = addClient(QStringLiteral("Local"), QStringLiteral("0888"), QStringLiteral("71"), 0);
    const int64_t unknown = addClient(QStringLiteral("Libre"), QStringLiteral("0666"), std::nullopt, 1);
    const int64_t unpushed = addClient(QStringLiteral("Brouillon"), QStringLiteral("0444"), std::nullopt, 0);
    const Json list = Json::array({
        {{"id", 70}, {"first_name", "Renommé"}, {"last_name", "Nom"}, {"phone", "0555"}, {"company_id", 4}},
        {{"id", 80}, {"first_name", "Autre"}, {"phone", "0111"}},
        {{"id", 71}, {"first_name", "Serveur"}, {"phone", "0888"}},
        {{"id", 85}, {"first_name", "Trouvé"}, {"phone", "0666"}},
        {{"id", 86}, {"first_name", "Serveur"}, {"phone", "0444"}},
        {{"id", 90}, {"first_name", "Premier"}, {"phone", "0777"}},
        {{"id", 91}, {"first_name", "Second"}, {"phone", "0777"}},
        {{"id", 92}, {"first_name", "Sans téléphone"}},
    });
    server->reply(QStringLiteral("GET"), QStringLiteral("clients.php"), FakeReply::json(ok({{"data", list}})));

    // The company passed here is 1, while entry 70 claims company 4, so the two can be told apart
    // afterwards.
    runTask(ClientsSync::_fetchClientsFromServer({kSyncToken, 1, std::nullopt}), 5s);

    struct Expected {
        int64_t id;
        const char* syncId;
        const char* firstName;
        const char* phone;
        int64_t synced;
    };
    for (const Expected& e : {
             Expected{byId, "70", "Renommé", "0555", 1},      // by its server id, phone and all
             Expected{known, "60", "Connu", "0111", 1},       // another server client's phone
             Expected{edited, "71", "Local", "0888", 0},      // a change to push is kept
             Expected{unknown, "85", "Trouvé", "0666", 1},    // unknown to the server: by phone
             Expected{unpushed, "86", "Brouillon", "0444", 0} // takes the id, keeps its values
         }) {
        const Json row = client(e.id);
        EXPECT_EQ(row["sync_id"], e.syncId) << e.firstName;
        EXPECT_EQ(row["first_name"], e.firstName) << e.firstName;
        EXPECT_EQ(row["phone"], e.phone) << e.firstName;
        EXPECT_EQ(row["is_synced"], e.synced) << e.firstName;
    }
    EXPECT_EQ(client(byId)["company_id"], 1) << "the company of the request, whatever the server says";
    // Entry 80 has the phone of the row linked to 60, yet becomes a row of its own instead of
    // relinking that one.
    EXPECT_EQ(one("SELECT first_name FROM clients WHERE sync_id = '80'")["first_name"], "Autre");
    const auto same = rows("SELECT sync_id, first_name FROM clients WHERE phone = '0777' ORDER BY sync_id");
    ASSERT_EQ(same.size(), 2u) << "two server clients of one phone are two clients";
    EXPECT_EQ(same[0]["first_name"], "Premier");
    EXPECT_EQ(same[1]["first_name"], "Second");
    // A phone absent from the reply is stored as an empty string, not null.
    EXPECT_EQ(one("SELECT phone FROM clients WHERE sync_id = '92'")["phone"], "");
    // Five seeded rows plus the new clients 80, 90, 91 and 92.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM clients")["n"], 9);
    // Only 70 and 85 count as updated. The pending rows 71 and 86 are left out of the count, even
    // though 86 has just received its server id.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Clients: +4 ajoutés, 2 mis à jour")))
        << logs.lines().join('\n').toStdString();
    const auto get = server->last(QStringLiteral("clients.php"));
    EXPECT_EQ(get->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(get->header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);

    // The same reply again finds every client where the first left it.
    logs.clear();
    runTask(ClientsSync::_fetchClientsFromServer({kSyncToken, 1, std::nullopt}), 5s);
    // Entries 90 and 91 share a phone, so a second pass matching on it could merge or duplicate
    // them. Nine distinct ids show that each row kept its own.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM clients")["n"], 9);
    EXPECT_EQ(one("SELECT COUNT(DISTINCT sync_id) AS n FROM clients")["n"], 9);
    // The six are 70, 80, 85, 90, 91 and 92: a matched row counts as updated even when its values
    // are unchanged. 71 and 86 are still pending and are skipped again.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Clients: +0 ajoutés, 6 mis à jour")))
        << logs.lines().join('\n').toStdString();
}

TEST_F(ClientsSyncTest, AFieldOfTheWrongKindEndsTheFetch) {
    // The valid entry comes first, so the count of 1 below shows that rows stored before the
    // failure remain: the fetch is not undone as a whole.
    const Json list = Json::array({{{"id", 1}, {"first_name", "A"}}, {{"id", 2}, {"first_name", 5}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("clients.php"), FakeReply::json(ok({{"data", list}})));
    runTask(ClientsSync::_fetchClientsFromServer({kSyncToken, 1, std::nullopt}), 5s);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM clients")["n"], 1);
    // Matches the prefix only, leaving the error detail after it open.
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur récupération clients: ")));
}

} // namespace
