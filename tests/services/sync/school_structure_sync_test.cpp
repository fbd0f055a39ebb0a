/*
 * Checks how school years, sections, options and classes travel between the local tables and a
 * scripted server, in both directions. Tests insert rows in a chosen sync state, script the
 * replies, run a push or fetch to its end, then compare the recorded requests, the log lines and
 * the rows left behind. A push stores the server ids that later requests and child rows refer to,
 * so parents go before children and a push before a fetch. Tests that need a second run reset the
 * run state in between. The last tests look at the maps that translate server ids to local ones
 * and back.
 */
#include "create_body.h"
#include "doc_sync_fixture.h"

#include "services/database/school_store.h"
#include "services/sync/family.h"
#include "services/sync/sectors/school_structure_sync.h"
#include "services/sync/sectors/sector_frame.h"

#include <functional>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using sync::Family;
using sync::SchoolStructureSync;
using sync::SectorFrame;
const QString kYears = QStringLiteral("school_years.php");
const QString kSections = QStringLiteral("school_sections.php");
const QString kOptions = QStringLiteral("school_options.php");
const QString kClasses = QStringLiteral("school_classes.php");
const QString kPost = QStringLiteral("POST");
const QString kGet = QStringLiteral("GET");

// Wraps the items in the success envelope of a listing, so a test spells out just the array.
Json list(const char* items) { return {{"success", true}, {"data", Json::parse(items)}}; }

class SchoolStructureSyncTest : public DocSyncTest {
protected:
    // Builds a new store over the fixture's service at each call, so nothing may be kept in the
    // store object itself between calls.
    SchoolStore school() { return SchoolStore(service); }

    // The sync flag follows from the action: with "create", "update" or "delete" the row is
    // unsynced (0), with no action it is synced (1). A caller wanting a pending update or deletion
    // of a year the server knows must pass both the action and the server id.
    int64_t addYear(const QString& libelle, std::optional<QString> action, std::optional<QString> syncId = {},
                    bool active = false, std::optional<QString> debut = {}) {
        SchoolYear y;
        y.libelle = libelle;
        y.dateDebut = std::move(debut);
        y.syncId = std::move(syncId);
        y.pendingAction = std::move(action);
        y.isSynced = y.pendingAction ? 0 : 1;
        y.isActive = active;
        y.companyId = 1;
        return school().insertSchoolYear(y);
    }
    // Here the server id alone picks the state: with one the section is synced and has no action,
    // without one it is a pending creation. A pending deletion has to be set afterwards through
    // the store.
    int64_t addSection(const QString& nom, std::optional<QString> syncId) {
        SchoolSection s;
        s.nom = nom;
        s.syncId = syncId;
        s.pendingAction = syncId ? std::nullopt : std::optional<QString>(QStringLiteral("create"));
        s.isSynced = syncId ? 1 : 0;
        s.companyId = 1;
        return school().insertSchoolSection(s);
    }
    int64_t addOption(const QString& nom, int64_t sectionId, std::optional<QString> syncId = {}) {
        SchoolOption o;
        o.nom = nom;
        o.sectionId = sectionId;
        o.syncId = syncId;
        o.pendingAction = syncId ? std::nullopt : std::optional<QString>(QStringLiteral("create"));
        o.isSynced = syncId ? 1 : 0;
        o.companyId = 1;
        return school().insertSchoolOption(o);
    }
    // Makes a class that is still to be created, with no server id. The capacity of 40 and the
    // branch, 3 unless given, turn up again in the expected bodies.
    int64_t addClass(const QString& nom, int64_t yearId, int64_t sectionId, std::optional<int64_t> optionId,
                     int64_t branch = 3) {
        SchoolClass c;
        c.nom = nom;
        c.schoolYearId = yearId;
        c.sectionId = sectionId;
        c.optionId = optionId;
        c.capacite = 40;
        c.succursaleId = branch;
        c.companyId = 1;
        c.pendingAction = QStringLiteral("create");
        return school().insertSchoolClass(c);
    }
    // The table name is joined into the text because a placeholder can bind a value but not an
    // identifier. For an id that is gone the result is null, which the deletion test relies on.
    Json row(const char* table, int64_t id) { return one(std::string("SELECT * FROM ") + table + " WHERE id = ?", {id}); }
    void pushYears() { runTask(SchoolStructureSync::_syncSchoolYearsToServer()); }
    // Marks the border between two sync runs inside one test. State kept for the length of a run
    // would otherwise still apply to the next push.
    void newRun() { sync::resetRunState(); }
    // Company 1 and no branch: years are fetched for the whole company.
    void fetchYears() { runTask(SchoolStructureSync::_fetchSchoolYearsFromServer({kSyncToken, 1, std::nullopt})); }
};

// ---- push outcomes ----------------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    bool update;            // the year already has server id "5"
    FakeReply reply;
    const char* syncId;     // afterwards; null: none
    int isSynced;
    const char* line;       // a line that must be logged; null: no "❌" line at all
};

// Joins the database and server fixture with gtest's parameter interface, so that a TEST_P body
// can use both addYear and GetParam.
class YearPushOutcomeTest : public SchoolStructureSyncTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Pushes one year and checks the row against the case. An update starts with server id "5", a
// creation with none, so a sync_id found afterwards on a created row can only come from the reply.
TEST_P(YearPushOutcomeTest, ReplyDecidesTheRow) {
    const OutcomeCase& c = GetParam();
    const int64_t id = c.update ? addYear(QStringLiteral("2024-2025"), QStringLiteral("update"), QStringLiteral("5"))
                                : addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    server->reply(kPost, kYears, c.reply);

    pushYears();

    const Json y = row("school_years", id);
    // The null test has to come first: a null char pointer means that no id is expected and cannot
    // be compared as text.
    if (c.syncId) EXPECT_EQ(y["sync_id"], c.syncId);
    else EXPECT_TRUE(y["sync_id"].is_null());
    EXPECT_EQ(y["is_synced"], c.isSynced);
    // The two columns move together: the action is gone exactly when the case expects is_synced to
    // be 1, and otherwise it stays for a later run.
    EXPECT_EQ(y["pending_action"].is_null(), c.isSynced == 1);
    if (c.line) EXPECT_TRUE(logs.hasLine(QString::fromUtf8(c.line))) << logs.lines().join('\n').toStdString();
    else EXPECT_EQ(logs.count(QStringLiteral("❌")), 0);
}

// Success alone settles an update but not a creation, which also needs the id: without it the row
// stays pending and no error is logged. A 201 with the same body as the first case stores nothing
// either, so the status has to be 200 and not merely in the 2xx range. A refusal without a message
// is logged with the word "null".
INSTANTIATE_TEST_SUITE_P(
    Replies, YearPushOutcomeTest,
    ::testing::Values(
        OutcomeCase{"CreateWithId", false, FakeReply::json({{"success", true}, {"data", {{"id", 7}}}}), "7", 1, nullptr},
        OutcomeCase{"CreateWithoutId", false, FakeReply::json({{"success", true}}), nullptr, 0, nullptr},
        OutcomeCase{"UpdateWithoutId", true, FakeReply::json({{"success", true}}), "5", 1, nullptr},
        OutcomeCase{"Status201", false, FakeReply::json({{"success", true}, {"data", {{"id", 7}}}}, 201), nullptr, 0, nullptr},
        OutcomeCase{"Refused", false, FakeReply::json({{"success", false}, {"message", "X"}}), nullptr, 0,
                    "  ❌ Erreur sync année scolaire 2024-2025: X"},
        OutcomeCase{"RefusedWithoutMessage", false, FakeReply::json({{"success", false}}), nullptr, 0,
                    "  ❌ Erreur sync année scolaire 2024-2025: null"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchoolStructureSyncTest, CreateBodyTokenInQueryAndEmptyDates) {
    // Just the start date is set here, and the second year has no dates at all. Missing dates must
    // go out as empty strings, not as null or left-out keys.
    addYear(QStringLiteral("2024-2025"), QStringLiteral("create"), {}, false, QStringLiteral("2024-09-02"));
    addYear(QStringLiteral("2025-2026"), QStringLiteral("update"), QStringLiteral("9"));
    server->reply(kPost, kYears, FakeReply::json({{"success", true}, {"data", {{"id", 7}}}}));

    pushYears();

    const auto sent = server->requests(kYears);
    ASSERT_EQ(sent.size(), 2);
    // The creation key differs from row to row, so it is taken out before comparing. The update
    // below is compared whole and so must not carry one.
    EXPECT_EQ(withoutKey(*sent[0].json),
              Json::parse(R"({"action":"create","libelle":"2024-2025","date_debut":"2024-09-02","date_fin":""})"));
    EXPECT_EQ(*sent[1].json,
              Json::parse(R"({"action":"update","year_id":"9","libelle":"2025-2026","date_debut":"","date_fin":""})"));
    for (const auto& r : sent) {
        // The token travels in the query string, and the request must not repeat it in an
        // Authorization header.
        EXPECT_EQ(r.queryValue(QStringLiteral("token")), kSyncToken);
        EXPECT_FALSE(r.header(QStringLiteral("Authorization")));
        EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    }
}

TEST_F(SchoolStructureSyncTest, DroppedConnectionIsLoggedAndTheNextRowStillGoes) {
    const int64_t first = addYear(QStringLiteral("2023-2024"), QStringLiteral("update"), QStringLiteral("4"));
    const int64_t second = addYear(QStringLiteral("2024-2025"), QStringLiteral("update"), QStringLiteral("5"));
    // The sequence ties the dropped connection to the first year and the success to the second, so
    // the rows must be pushed in the order they were inserted.
    server->replySequence(kPost, kYears, {FakeReply::dropped(), FakeReply::json({{"success", true}})});

    pushYears();

    EXPECT_EQ(server->count(kYears), 2);
    // Matches just the fixed start of the line, because the text after the colon comes from the
    // network error. The empty rest also keeps the test independent of its wording.
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur sync année scolaire 2023-2024: ")), 1);
    EXPECT_EQ(row("school_years", first)["is_synced"], 0);
    EXPECT_EQ(row("school_years", second)["is_synced"], 1);
}

// Accepted without an id: the server may hold it, so the next run looks first, and creates it
// again only when the server lists nothing of it.
TEST_F(SchoolStructureSyncTest, CreateAcceptedWithoutIdIsCreatedAgainWhenTheServerListsNone) {
    const int64_t id = addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    server->replySequence(kPost, kYears, {FakeReply::json({{"success", true}}),
                                          FakeReply::json({{"success", true}, {"data", {{"id", 8}}}})});
    // The empty listing is what allows the second creation: it tells the next run that the server
    // holds no such year.
    server->reply(kGet, kYears, FakeReply::json(list("[]")));

    pushYears();
    // Without this reset the second push would belong to the same run, not to the next one that
    // looks on the server first.
    newRun();
    pushYears();

    const auto sent = posts(kYears);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["action"], "create");
    // Both attempts carry the same key, so the repeat can be recognised as the same creation and
    // not taken for a second year.
    EXPECT_EQ(sent[0]["client_uuid"], sent[1]["client_uuid"]);
    EXPECT_EQ(row("school_years", id)["sync_id"], "8");
}

// ---- deletions --------------------------------------------------------------------------------

TEST_F(SchoolStructureSyncTest, DeletionPaths) {
    // Three deletions that end differently: a year without server id is removed locally with no
    // request, year 21 is removed once the server accepts, and year 22 is refused and comes back.
    const int64_t never = addYear(QStringLiteral("2020-2021"), QStringLiteral("delete"));
    const int64_t accepted = addYear(QStringLiteral("2021-2022"), QStringLiteral("delete"), QStringLiteral("21"));
    const int64_t refused = addYear(QStringLiteral("2022-2023"), QStringLiteral("delete"), QStringLiteral("22"));
    server->on(kPost, kYears, [](const RecordedRequest& r) {
        const Json& b = *r.json;
        // The action is checked first, so year_id is read just for deletions; a create body has no
        // such key.
        if (b["action"] == "delete" && b["year_id"] == "22") return FakeReply::json({{"success", false}, {"message", "Utilisée"}});
        return FakeReply::json({{"success", true}});
    });

    pushYears();

    const auto sent = posts(kYears);
    ASSERT_EQ(sent.size(), 2u) << "nothing sent for the year the server never had";
    EXPECT_EQ(sent[0], Json::parse(R"({"action":"delete","year_id":"21"})"));
    EXPECT_TRUE(row("school_years", never).is_null());
    EXPECT_TRUE(row("school_years", accepted).is_null());
    // The refused year keeps its row and server id with no action, but with is_synced at 0. This
    // combination makes the next run send it as an update instead of trying the deletion again.
    const Json back = row("school_years", refused);
    EXPECT_TRUE(back["pending_action"].is_null());
    EXPECT_EQ(back["is_synced"], 0);
    EXPECT_EQ(school().getAllSchoolYears(1).size(), 1u) << "listed again";

    newRun();
    pushYears();
    // The recorded posts add up over both runs: two deletions from the first, then the update at
    // index 2.
    ASSERT_EQ(posts(kYears).size(), 3u);
    EXPECT_EQ(posts(kYears)[2]["action"], "update");
    EXPECT_EQ(posts(kYears)[2]["year_id"], "22");
}

// ---- fetch ------------------------------------------------------------------------------------

TEST_F(SchoolStructureSyncTest, FetchMergesByServerIdOnce) {
    const int64_t deleting = addYear(QStringLiteral("2020-2021"), QStringLiteral("delete"), QStringLiteral("20"));
    const int64_t known = addYear(QStringLiteral("old"), std::nullopt, QStringLiteral("21"));
    // Each item tries one merge rule. Item 20 meets a pending deletion, 21 updates a known row and
    // gives its flag and company as text, 30 comes twice with its id as number and as text, one
    // item has no id, and 31 has no company and so takes the caller's 1.
    server->reply(kGet, kYears, FakeReply::json(list(R"([
        {"id": 20, "libelle": "2020-2021 serveur", "company_id": 1},
        {"id": 21, "libelle": "2021-2022", "is_active": "1", "company_id": "1"},
        {"id": 30, "libelle": "2024-2025", "company_id": 1},
        {"id": "30", "libelle": "2024-2025 bis", "company_id": 1},
        {"libelle": "sans id"},
        {"id": 31, "libelle": "2025-2026"}
    ])")));

    // Fetched twice on purpose: a merge that failed to find its own rows by server id would insert
    // them again, and the counts below would grow.
    fetchYears();
    fetchYears();

    // The raw query is compared whole, so neither the company nor a branch may be sent along with
    // the token.
    EXPECT_EQ(gets(kYears).at(0).rawQuery, "token=" + kSyncToken.toUtf8());
    EXPECT_EQ(row("school_years", deleting)["libelle"], "2020-2021") << "a pending deletion is not brought back";
    EXPECT_EQ(row("school_years", deleting)["pending_action"], "delete");
    EXPECT_EQ(row("school_years", known)["libelle"], "2021-2022");
    EXPECT_EQ(row("school_years", known)["is_active"], 1);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_years WHERE sync_id = '30'")["n"], 1);
    // Of two items with the same id the later one wins, because it updates the row that the
    // earlier one inserted.
    EXPECT_EQ(one("SELECT libelle FROM school_years WHERE sync_id = '30'")["libelle"], "2024-2025 bis");
    EXPECT_EQ(one("SELECT company_id, is_synced FROM school_years WHERE sync_id = '31'"),
              Json({{"company_id", 1}, {"is_synced", 1}}));
    // The four are the two local years, 20 and 21, plus the fetched 30 and 31.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_years")["n"], 4) << "the item without id is ignored";
}

TEST_F(SchoolStructureSyncTest, BadItemRollsTheWholeMergeBack) {
    // Year 40 is valid and stands before the bad item, so a count of 0 shows that its insert was
    // undone and not merely never reached. The bad items are a string where an object belongs, and
    // a company id of 1.5, which is no whole number.
    for (const char* items : {R"([{"id": 40, "libelle": "A", "company_id": 1}, "texte"])",
                              R"([{"id": 40, "libelle": "A", "company_id": 1}, {"id": 41, "company_id": 1.5}])"}) {
        // Cleared for each payload, so that the single error line counted below belongs to this
        // one.
        logs.clear();
        server->reply(kGet, kYears, FakeReply::json(list(items)));
        fetchYears();
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_years")["n"], 0) << items;
        EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération années scolaires: ")), 1) << items;
    }
}

// ---- entry points -----------------------------------------------------------------------------

TEST_F(SchoolStructureSyncTest, EntryLogsItsLinesAndThePushPrecedesTheFetch) {
    addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    server->reply(kPost, kYears, FakeReply::json({{"success", true}, {"data", {{"id", 7}}}}));
    // The listing holds the year that was just created. As the push has already stored server id
    // 7, the fetch finds that row; in the other order it would insert a second one and the count
    // of 1 below would fail.
    server->reply(kGet, kYears, FakeReply::json(list(R"([{"id": 7, "libelle": "2024-2025", "company_id": 1}])")));

    EXPECT_EQ(runTask(SyncService::syncSchoolYearsOnly()), SyncResult::success);

    const auto all = server->requests(kYears);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].method, kPost);
    EXPECT_EQ(all[1].method, kGet);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Synchronisation des années scolaires uniquement...")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Synchronisation des années scolaires terminée")));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM school_years")["n"], 1);

    // The lines logged for the years contain the counted word, so they must go before the two
    // silent entries run.
    logs.clear();
    EXPECT_EQ(runTask(SyncService::syncSchoolOptionsOnly()), SyncResult::success);
    EXPECT_EQ(runTask(SyncService::syncSchoolClassesOnly()), SyncResult::success);
    EXPECT_EQ(logs.count(QStringLiteral("Synchronisation")), 0) << "no start or end lines";
}

TEST_F(SchoolStructureSyncTest, EntryWhileBusyOrOffline) {
    // A pending year gives the sync something to send, so zero requests means that the entry
    // really was held back.
    addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    const std::vector<std::pair<const char*, std::function<QCoro::Task<SyncResult>()>>> entries = {
        {"years", &SyncService::syncSchoolYearsOnly},
        {"options", &SyncService::syncSchoolOptionsOnly},
        {"classes", &SyncService::syncSchoolClassesOnly},
    };
    for (const auto& [name, entry] : entries) {
        server->clearRequests();
        // The outer guard is held while the entry runs inside it, so the entry finds a sync under
        // way and returns at once. That counts as success, not as an error, and shows just in the
        // warning. Capturing by reference works because runTask finishes before the loop moves on.
        EXPECT_EQ(runTask(SyncService::_withSyncGuard([&] { return entry(); })), SyncResult::success) << name;
        EXPECT_EQ(server->count(kYears), 0) << name;
    }
    EXPECT_GE(logs.count(QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée")), 3);

    // The server stops before the connectivity state is reset, so whatever is checked from here on
    // meets a server that is down.
    server->stop();
    ConnectivityService::resetForTests();
    for (const auto& [name, entry] : entries) EXPECT_EQ(runTask(entry()), SyncResult::noConnection) << name;
}

// ---- activation -------------------------------------------------------------------------------

TEST_F(SchoolStructureSyncTest, YearCreatedAndActivatedOfflineIsCreatedThenActivated) {
    const int64_t id = addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    // Activates a year that has no server id yet. One push must therefore send two requests: the
    // creation, and then the activation with the id 7 that the creation's reply brought.
    school().setActiveSchoolYear(id, 1);
    server->on(kPost, kYears, [](const RecordedRequest& r) {
        if ((*r.json)["action"] == "create") return FakeReply::json({{"success", true}, {"data", {{"id", 7}}}});
        return FakeReply::json({{"success", true}});
    });

    pushYears();

    const auto sent = posts(kYears);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["action"], "create");
    EXPECT_EQ(sent[1], Json::parse(R"({"action":"activate","year_id":"7"})"));
    EXPECT_EQ(row("school_years", id)["is_synced"], 1);
    EXPECT_TRUE(row("school_years", id)["pending_action"].is_null());
}

TEST_F(SchoolStructureSyncTest, ActivationCountsOnlyWhenTheServerTakesIt) {
    const int64_t id = addYear(QStringLiteral("2024-2025"), QStringLiteral("create"));
    school().setActiveSchoolYear(id, 1);
    // Creation and activation share one endpoint, so the handler tells them apart by action: the
    // first succeeds, the second gets a 500.
    server->on(kPost, kYears, [](const RecordedRequest& r) {
        if ((*r.json)["action"] == "create") return FakeReply::json({{"success", true}, {"data", {{"id", 7}}}});
        return FakeReply::empty(500);
    });

    pushYears();
    // The creation is settled and its id stored, so just the activation is left pending. If
    // "create" stayed here, the next run would create the year a second time.
    EXPECT_EQ(row("school_years", id)["pending_action"], "activate");
    EXPECT_EQ(row("school_years", id)["sync_id"], "7");

    newRun();
    // Replaces the handler for the endpoint, so from here on a creation would be refused too; the
    // check below shows that none is sent.
    server->reply(kPost, kYears, FakeReply::json({{"success", false}, {"message", "Année close"}}));
    pushYears();
    EXPECT_EQ(posts(kYears).back(), Json::parse(R"({"action":"activate","year_id":"7"})")) << "only the activation goes";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur activation année scolaire: Année close")));
    EXPECT_EQ(row("school_years", id)["pending_action"], "activate");

    newRun();
    server->reply(kPost, kYears, FakeReply::dropped());
    pushYears();
    // The log is not cleared in this test, so the two lines are the refusal and the dropped
    // connection. The earlier 500 adds none with this text.
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur activation année scolaire: ")), 2);

    newRun();
    server->reply(kPost, kYears, FakeReply::json({{"success", true}}));
    pushYears();
    // One creation and four activations: answered with 500, refused, dropped, accepted.
    EXPECT_EQ(posts(kYears).size(), 5u);
    EXPECT_TRUE(row("school_years", id)["pending_action"].is_null());
    EXPECT_EQ(row("school_years", id)["is_synced"], 1);
}

// ---- sections, options, classes ---------------------------------------------------------------

TEST_F(SchoolStructureSyncTest, OptionGoesRightAfterItsNewSection) {
    // Neither the section nor its option is known to the server, and the test runs just the option
    // push. That push has to send the section first, because the option's body needs the 12 from
    // the section's reply.
    const int64_t section = addSection(QStringLiteral("Scientifique"), std::nullopt);
    const int64_t option = addOption(QStringLiteral("Biochimie"), section);
    server->reply(kPost, kSections, FakeReply::json({{"success", true}, {"data", {{"id", 12}}}}));
    server->reply(kPost, kOptions, FakeReply::json({{"success", true}, {"data", {{"id", 30}}}}));

    runTask(SchoolStructureSync::_syncSchoolOptionsToServer());

    std::vector<QString> order;
    for (const auto& r : server->requests())
        if (r.endpoint != QLatin1String("ping.php")) order.push_back(r.endpoint);
    EXPECT_EQ(order, (std::vector<QString>{kSections, kOptions}));
    EXPECT_EQ(withoutKey(posts(kOptions).at(0)),
              Json::parse(R"({"action":"create","nom":"Biochimie","section_id":12})"));
    EXPECT_EQ(row("school_options", option)["sync_id"], "30");
}

TEST_F(SchoolStructureSyncTest, ChildrenWaitForTheirParentsServerIds) {
    const int64_t year = addYear(QStringLiteral("2024-2025"), std::nullopt, QStringLiteral("3"));
    const int64_t section = addSection(QStringLiteral("Scientifique"), QStringLiteral("4"));
    // This section will be refused and so never gets a server id. The option "Latin" waits for it,
    // and the class "1ère Latin" waits for that option, two steps down.
    const int64_t refusedSection = addSection(QStringLiteral("Littéraire"), std::nullopt);
    const int64_t waitingOption = addOption(QStringLiteral("Latin"), refusedSection);
    const int64_t syncedOption = addOption(QStringLiteral("Maths"), section, QStringLiteral("6"));
    const int64_t waitingClass = addClass(QStringLiteral("1ère Latin"), year, section, waitingOption);
    // Branch 5 differs from the branch 3 passed to chooseBranch, so the body shows that a class is
    // sent with its own branch.
    const int64_t plainClass = addClass(QStringLiteral("1ère A"), year, section, std::nullopt, 5);
    const int64_t optionClass = addClass(QStringLiteral("1ère Maths"), year, section, syncedOption);
    server->reply(kPost, kSections, FakeReply::json({{"success", false}, {"message", "Doublon"}}));
    server->reply(kPost, kClasses, FakeReply::json({{"success", true}, {"data", {{"id", 50}}}}));
    chooseBranch(3, 12);

    runTask(SchoolStructureSync::_syncSchoolClassesToServer());

    EXPECT_EQ(server->count(kOptions), 0) << "an option waits, silently, for its section";
    EXPECT_EQ(logs.count(QStringLiteral("Erreur sync option")), 0);
    const auto sent = posts(kClasses);
    ASSERT_EQ(sent.size(), 2u) << "the class of an option without server id waits";
    EXPECT_EQ(withoutKey(sent[0]), Json::parse(R"({"action":"create","nom":"1ère A","school_year_id":3,"section_id":4,
                                                   "option_id":null,"capacite":40,"succursale_id":5})"));
    // The option's server id is stored as the text "6" but goes out as a number, like the other
    // parent ids. The class's own id in an update stays text.
    EXPECT_EQ(sent[1]["option_id"], 6);
    EXPECT_EQ(row("school_classes", waitingClass)["is_synced"], 0);
    EXPECT_EQ(row("school_classes", plainClass)["sync_id"], "50");
    EXPECT_EQ(row("school_classes", optionClass)["is_synced"], 1);

    // Updates carry no branch.
    newRun();
    exec("UPDATE school_classes SET is_synced = 0, pending_action = 'update' WHERE id = ?", {plainClass});
    runTask(SchoolStructureSync::_syncSchoolClassesToServer());
    // The comparison is whole, so the missing succursale_id is checked too.
    EXPECT_EQ(posts(kClasses).back(), Json::parse(R"({"action":"update","class_id":"50","nom":"1ère A","school_year_id":3,
                                                       "section_id":4,"option_id":null,"capacite":40})"));
}

TEST_F(SchoolStructureSyncTest, FetchedChildrenTranslateTheirParents) {
    const int64_t year = addYear(QStringLiteral("2024-2025"), std::nullopt, QStringLiteral("3"));
    const int64_t section = addSection(QStringLiteral("Scientifique"), QStringLiteral("4"));
    const int64_t gone = addSection(QStringLiteral("Ancienne"), QStringLiteral("5"));
    // Keeps the row and its server id "5" but marks it for deletion, so the option "Grec" below
    // points at a section that may no longer serve as a parent.
    school().markSchoolSectionPendingDelete(gone);
    server->reply(kGet, kOptions, FakeReply::json(list(R"([
        {"id": 6, "nom": "Maths", "section_id": 4, "company_id": 1},
        {"id": 7, "nom": "Grec", "section_id": "5", "company_id": 1}
    ])")));
    // Class 50 names parents that exist locally, with ids as number and as text, and a branch 9
    // that differs from the caller's. Class 51 names year 99, which no local row has.
    server->reply(kGet, kClasses, FakeReply::json(list(R"([
        {"id": 50, "nom": "1ère Maths", "school_year_id": 3, "section_id": "4", "option_id": 6, "capacite": "35",
         "succursale_id": 9, "company_id": 1},
        {"id": 51, "nom": "1ère X", "school_year_id": 99, "section_id": 4, "company_id": 1}
    ])")));
    const sync::FetchArgs args{kSyncToken, 1, 3};

    // Options come first: class 50 refers to option 6, and its local id exists only once this
    // fetch has inserted the row.
    runTask(SchoolStructureSync::_fetchSchoolOptionsFromServer(args));
    runTask(SchoolStructureSync::_fetchSchoolClassesFromServer(args));

    EXPECT_EQ(one("SELECT section_id FROM school_options WHERE sync_id = '6'")["section_id"], section);
    EXPECT_TRUE(one("SELECT section_id FROM school_options WHERE sync_id = '7'")["section_id"].is_null())
        << "a section pending deletion is not a parent";
    EXPECT_EQ(gets(kClasses).at(0).queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    const Json c = one("SELECT * FROM school_classes WHERE sync_id = '50'");
    EXPECT_EQ(c["school_year_id"], year);
    EXPECT_EQ(c["section_id"], section);
    EXPECT_EQ(c["option_id"], one("SELECT id FROM school_options WHERE sync_id = '6'")["id"]);
    EXPECT_EQ(c["capacite"], 35);
    // The branch that was asked for wins over the 9 in the item, unlike for teachers, who keep the
    // branch the server gives.
    EXPECT_EQ(c["succursale_id"], 3);
    // An unknown parent does not drop the class; it is stored with an empty link.
    EXPECT_TRUE(one("SELECT school_year_id FROM school_classes WHERE sync_id = '51'")["school_year_id"].is_null());

    server->clearRequests();
    runTask(SchoolStructureSync::_fetchSchoolClassesFromServer({kSyncToken, 1, std::nullopt}));
    EXPECT_EQ(server->count(kClasses), 0) << "no branch: nothing asked";
}

// ---- sync-id maps -----------------------------------------------------------------------------

TEST(SyncIdMapTest, ForwardAndBack) {
    sync::SyncIdMap map;
    // Sets up two special cases: local row 2 has two server ids, 11 and 12, and server id 10 moves
    // from row 1 to row 3, which leaves row 1 with no id.
    map.set(QStringLiteral("10"), 1);
    map.set(QStringLiteral("11"), 2);
    map.set(QStringLiteral("12"), 2);
    map.set(QStringLiteral("10"), 3); // a later row with the same server id takes the entry
    EXPECT_EQ(map.local(QStringLiteral("10")), 3);
    // The overload for JSON takes a pointer, so that a missing field can be passed as null. Number
    // and text must find the same entry.
    const Json number = 11;
    const Json text = "12";
    EXPECT_EQ(map.local(&number), 2);
    EXPECT_EQ(map.local(&text), 2);
    EXPECT_FALSE(map.local(nullptr));
    EXPECT_EQ(map.server(2), QStringLiteral("11")) << "the first entry naming the row";
    EXPECT_EQ(map.server(3), QStringLiteral("10"));
    EXPECT_EQ(map.server(1), QString());
    // Row 1 has just been looked up without result. Adding an entry now shows that the way back
    // does not hold on to that earlier answer.
    map.set(QStringLiteral("13"), 1);
    EXPECT_EQ(map.server(1), QStringLiteral("13")) << "the way back follows later entries";
}

TEST_F(SchoolStructureSyncTest, MapsLeaveOutPendingDeletionsWhereTold) {
    const int64_t kept = addSection(QStringLiteral("A"), QStringLiteral("4"));
    const int64_t gone = addSection(QStringLiteral("B"), QStringLiteral("5"));
    school().markSchoolSectionPendingDelete(gone);
    // Plain SQL sets the two states directly: a fee pending deletion with server id 8, and a
    // synced one whose server id is empty instead of NULL.
    exec("INSERT INTO school_fees (nom, montant, company_id, sync_id, is_synced, pending_action) VALUES "
         "('Minerval', 100, 1, '8', 0, 'delete'), ('Vide', 1, 1, '', 1, NULL)");

    // The two builders differ on purpose in this check: the section map drops a row pending
    // deletion, so new children cannot attach to it, while the fee map still resolves one.
    const sync::SyncIdMap sections = SectorFrame::_buildSchoolSectionSyncIdMap(1);
    EXPECT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections.local(QStringLiteral("4")), kept);
    const sync::SyncIdMap fees = SectorFrame::_buildSchoolFeeSyncIdMap(1);
    EXPECT_EQ(fees.size(), 1u) << "fees keep their pending deletions and leave out an empty id";
    EXPECT_TRUE(fees.local(QStringLiteral("8")));
}

} // namespace
} // namespace kesoru::test
