/*
 * Checks the fetches for the company record, its branches and its users: what they ask the server,
 * how they convert loosely typed values and what they leave stored when a reply is refused or
 * empty. The company and user tests compare table rows, while the branch tests also read the
 * current branch from AuthService, which the fetch may set. Several tests run a fetch repeatedly
 * on the same database, so the state left by one step is what the next step must keep or replace.
 */
#include "sync_fixture.h"

#include "services/sync/families/company_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::CompanySync;

namespace {

class CompanySyncTest : public SyncTest {
protected:
    // Sets the reply for the runs that follow; calling it again replaces the earlier one.
    void companyReplies(const Json& body, int status = 200) {
        server->reply(QStringLiteral("GET"), QStringLiteral("company.php"), FakeReply::json(body, status));
    }
    Json company() { return one("SELECT * FROM companies WHERE id = 1"); }
};

struct RateCase {
    const char* name;
    // Needed because null is a case of its own: a null rate is sent as null, a discarded one
    // leaves the key out.
    Json sent; // discarded: the key is absent
    Json stored;
};

class CompanyRate : public CompanySyncTest, public ::testing::WithParamInterface<RateCase> {};

// A rate that can't be read must not cost the rest of the record, so the company name and the
// success line are checked in each case.
TEST_P(CompanyRate, TheRateIsReadLeniently) {
    Json data = {{"id", 1}, {"company_name", "Kesoru SARL"}};
    if (!GetParam().sent.is_discarded()) data["usd_rate"] = GetParam().sent;
    companyReplies(ok({{"data", data}}));
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    EXPECT_EQ(company()["usd_rate"], GetParam().stored);
    EXPECT_EQ(company()["company_name"], "Kesoru SARL");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Infos entreprise mises à jour localement")));
}

// Numeric text is converted ("2750" gives 2750.0) and text that isn't a number gives 0.0, while
// null and an absent key both store NULL. The case name becomes part of the test name, where
// GoogleTest allows only letters, digits and underscores and no duplicates.
INSTANTIATE_TEST_SUITE_P(Rates, CompanyRate,
                         ::testing::Values(RateCase{"NumericText", "2750", 2750.0}, RateCase{"Null", nullptr, nullptr},
                                           RateCase{"NotANumber", "abc", 0.0},
                                           RateCase{"Absent", Json(Json::value_t::discarded), nullptr},
                                           RateCase{"Number", 2800.5, 2800.5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stores one good record, then sends replies that must leave it alone. The order matters: the logo
// and the rate from the first step are the evidence for the later ones.
TEST_F(CompanySyncTest, TheRowIsReplacedAndRefusalsChangeNothing) {
    companyReplies(ok({{"data", {{"id", 1}, {"company_name", "A"}, {"logo", "uploads/logo.png"}, {"usd_rate", 2800}}}}));
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    const auto get = server->last(QStringLiteral("company.php"));
    EXPECT_EQ(get->queryValue(QStringLiteral("token")), kSyncToken);
    EXPECT_EQ(get->queryValue(QStringLiteral("company_id")), QStringLiteral("1"));

    logs.clear();
    companyReplies(ok());
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    EXPECT_EQ(company()["logo"], "uploads/logo.png") << "success without data changes nothing";
    // The log was cleared just before, so this shows that success without data passes silently,
    // neither as an update nor as an error.
    EXPECT_TRUE(logs.lines().isEmpty());

    companyReplies({{"success", false}, {"message", "Accès refusé"}});
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur récupération entreprise: Accès refusé")));
    // A body that isn't an object has no message to quote, so the log shows the body itself,
    // [1,2].
    companyReplies(Json::array({1, 2}));
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur récupération entreprise: [1,2]")));
    // The body says success, but the HTTP status decides: 502 is an error whatever the body holds.
    companyReplies(ok(), 502);
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 1), 5s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur HTTP 502 pour les infos entreprise")));
    EXPECT_EQ(company()["usd_rate"], 2800.0);

    server->clearRequests();
    // Company id 0 means there is no company to ask for, and the fetch must end without a request.
    runTask(CompanySync::_fetchCompanyFromServer(kSyncToken, 0), 5s);
    EXPECT_EQ(server->count(QStringLiteral("company.php")), 0);
}

TEST_F(CompanySyncTest, BranchesAreStoredAndTheServersChoiceAdoptedWhenNoneWasMade) {
    // Takes the id as Json so that one branch can be sent with a text id.
    const auto branch = [](Json id, const char* nom) {
        return Json{{"id", id}, {"secteur_id", 12}, {"nom", nom}, {"code", "S1"}, {"company_id", 1}};
    };
    // Of the ids 4, "5" and 6 only the two numbers are stored. "current" has no secteur_id
    // although the branches in the list have 12.
    const Json body = ok({{"data", Json::array({branch(4, "B"), branch("5", "Texte"), branch(6, "C")})},
                          {"current", {{"id", 4}, {"nom", "B"}}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("succursales.php"), FakeReply::json(body));

    runTask(CompanySync::_syncSuccursaleFromServer(kSyncToken), 5s);

    const auto ids = rows("SELECT id FROM succursales ORDER BY id");
    ASSERT_EQ(ids.size(), 2u) << "a branch whose id is text is skipped";
    EXPECT_EQ(ids[0]["id"], 4);
    EXPECT_EQ(ids[1]["id"], 6);
    const CurrentSuccursale current = AuthService::instance().getCurrentSuccursale();
    EXPECT_EQ(current.id, 4);
    EXPECT_EQ(current.nom, QStringLiteral("B"));
    // The sector comes from "current" alone; it isn't looked up in the branch list, which would
    // give 12.
    EXPECT_EQ(current.secteurId, 0) << "no sector in \"current\": a commerce branch";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Succursale active résolue depuis le serveur: B (ID: 4)")));
    const auto get = server->last(QStringLiteral("succursales.php"));
    // Compares the complete query: unlike the company fetch, this one sends no company_id.
    EXPECT_EQ(get->query, (QList<std::pair<QString, QString>>{{QStringLiteral("token"), kSyncToken}}));

    // A branch chosen by the user is never replaced.
    chooseBranch(6, 0);
    // The scripted reply still names branch 4 as current, so keeping 6 shows that the user's
    // choice wins.
    runTask(CompanySync::_syncSuccursaleFromServer(kSyncToken), 5s);
    EXPECT_EQ(AuthService::instance().getCurrentSuccursale().id, 6);
}

// "abc" reads as 0, which is no valid branch. Adopting it would count as an explicit choice and
// block the server's choice on later runs.
TEST_F(CompanySyncTest, ACurrentWhoseIdReadsAsZeroSetsNothing) {
    server->reply(QStringLiteral("GET"), QStringLiteral("succursales.php"),
                  FakeReply::json(ok({{"data", Json::array()}, {"current", {{"id", "abc"}, {"nom", "X"}}}})));
    runTask(CompanySync::_syncSuccursaleFromServer(kSyncToken), 5s);
    EXPECT_FALSE(AuthService::instance().hasExplicitCurrentSuccursale());
    EXPECT_FALSE(logs.contains(QStringLiteral("Succursale active")));
}

// An accepted list replaces the whole table, so local user 99 disappears. A refused reply must
// leave the table as it is.
TEST_F(CompanySyncTest, UsersAreReplacedAsTheServerListsThem) {
    exec("INSERT INTO users (id, username) VALUES (99, 'ancien')");
    // The second user has a text id and no rights or branch: the id is converted to 8, unlike a
    // branch's, the missing right becomes 0 and the missing branch NULL.
    const Json list = Json::array({{{"id", 7}, {"username", "admin"}, {"allow_sale", "1"}, {"succursale_id", 4}},
                                   {{"id", "8"}, {"username", "caisse"}}});
    server->reply(QStringLiteral("GET"), QStringLiteral("users.php"), FakeReply::json(ok({{"data", list}})));

    runTask(CompanySync::_fetchUsersFromServer(kSyncToken), 5s);

    const auto users = rows("SELECT id, username, allow_sale, succursale_id FROM users ORDER BY id");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]["allow_sale"], 1);
    EXPECT_EQ(users[0]["succursale_id"], 4);
    EXPECT_EQ(users[1]["id"], 8);
    EXPECT_EQ(users[1]["allow_sale"], 0);
    EXPECT_TRUE(users[1]["succursale_id"].is_null());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ 2 utilisateur(s) mis à jour localement")));
    const auto get = server->last(QStringLiteral("users.php"));
    EXPECT_TRUE(get->rawQuery.isEmpty()) << "the user list carries its token only in the header";
    EXPECT_EQ(get->header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);

    server->reply(QStringLiteral("GET"), QStringLiteral("users.php"), FakeReply::json({{"success", false}, {"message", "Non"}}));
    runTask(CompanySync::_fetchUsersFromServer(kSyncToken), 5s);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM users")["n"], 2) << "a refusal keeps the users";

    server->reply(QStringLiteral("GET"), QStringLiteral("users.php"), FakeReply::json(ok({{"data", Json::array()}})));
    runTask(CompanySync::_fetchUsersFromServer(kSyncToken), 5s);
    // An accepted empty list is an answer like any other and empties the table, in contrast to the
    // refusal just before.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM users")["n"], 0);
}

} // namespace
