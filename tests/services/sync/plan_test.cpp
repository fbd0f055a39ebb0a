/*
 * Checks what a synchronisation asks of the server, and in which order, by running the real engine
 * over fake work. PlanTest registers probes in place of the families and of two sectors; a probe
 * does nothing but call an endpoint carrying its own name, so the request log of the fake server
 * is the plan that was followed. FetchPlan runs the fetch step alone for several users and
 * branches, and EntryPoints runs the single-family syncs. The remaining tests cover the sector and
 * access predicates, the full sync, and runs that fail or are refused. Sign-in state lives in
 * Preferences, so a test sets it before starting a run.
 */
#include "sync_fixture.h"

#include <QEventLoop>

#include <algorithm>
#include <set>
#include <stdexcept>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::Family;
using sync::Sector;

namespace {

// The endpoint is taken by value because the coroutine keeps using its parameter after the caller
// has moved on; a reference could dangle at the first suspension. The answer is dropped, as only
// the request itself matters here.
QCoro::Task<void> probe(QString endpoint) {
    sync::Call call;
    call.endpoint = endpoint;
    auto exchange = sync::send(std::move(call));
    (void)co_await exchange;
}

// The branch list as the server gives it: branch 3 of `secteur`, stored as the fetch stores it.
QCoro::Task<void> branchList(int64_t secteur) {
    // The row is written only after the answer has arrived, so code that looks up the sector
    // without waiting for this read does not find branch 3 yet. Replacing on conflict lets the
    // read run again over an existing row.
    auto read = probe(QStringLiteral("succursales"));
    co_await read;
    sqlite::exec(DatabaseService::instance().database(),
                 "INSERT OR REPLACE INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) "
                 "VALUES (3, ?, 'Gombe', 'GOM', 1, '2026-01-05', '2026-01-05')",
                 {secteur});
}

// Wraps a probe so that nothing is asked until the engine calls the task. A sector has to hand
// over tasks not yet started, otherwise its requests would escape the batching.
sync::Task probeTask(QString endpoint) {
    return [endpoint] { return probe(endpoint); };
}

// Ties a family to the word its probe uses: the word alone is the fetch endpoint, and with "_push"
// added it is the push endpoint.
struct Named {
    Family family;
    const char* name;
};
// Two words are shorter than their enumerators: stockMovements answers to "stock" and
// echangesContrevaleur to "echanges". The expected lists in the tests below use these words, so
// changing one here means changing it there too.
const std::vector<Named> kFamilies = {
    {Family::categories, "categories"},   {Family::products, "products"},
    {Family::clients, "clients"},         {Family::ventes, "ventes"},
    {Family::deliveries, "deliveries"},   {Family::commandes, "commandes"},
    {Family::retraitBons, "retraitBons"}, {Family::depenses, "depenses"},
    {Family::pointages, "pointages"},     {Family::employes, "employes"},
    {Family::users, "users"},             {Family::stockMovements, "stock"},
    {Family::retours, "retours"},         {Family::recettes, "recettes"},
    {Family::production, "production"},   {Family::comptes, "comptes"},
    {Family::ecritures, "ecritures"},     {Family::echangesContrevaleur, "echanges"},
    {Family::company, "company"},         {Family::succursales, "succursales"},
};

// Every family replaced by probes: its push asks "<name>_push", its fetch "<name>", each
// answered after `delay`, so the order and overlap the engine gives them shows on the server.
class PlanTest : public SyncTest {
protected:
    // Registers all the probes again before each test, so a test may replace a family for its own
    // needs without affecting the next one.
    void SetUp() override {
        SyncTest::SetUp();
        for (const Named& n : kFamilies) {
            const QString fetch = QString::fromLatin1(n.name);
            const QString push = fetch + QStringLiteral("_push");
            // The lambdas copy the endpoint strings because the registration outlives this loop
            // pass.
            sync::registerFamily(n.family, {.name = fetch,
                                            .push = [push] { return probe(push); },
                                            .fetch = [fetch](sync::FetchArgs) { return probe(fetch); }});
            // Only the fetch answers are held back. The delay keeps the fetches of one batch open
            // together, which makes overlap and batch borders visible in the recorded times.
            server->reply({}, fetch, FakeReply::json(ok()).after(delay));
            server->reply({}, push, FakeReply::json(ok()));
        }
        // A sector brings one push chain and a list of fetch tasks. The tasks are returned and not
        // run, so the engine can append them to its own list and count them in its batches.
        sync::registerSector(Sector::ecole, {.pushChain = [] { return probe(QStringLiteral("ecole_push")); },
                                             .fetchTasks = [](sync::FetchArgs) {
                                                 return std::vector<sync::Task>{probeTask(QStringLiteral("ecole"))};
                                             }});
        sync::registerSector(Sector::hopital, {.pushChain = [] { return probe(QStringLiteral("hopital_push")); },
                                               .fetchTasks = [](sync::FetchArgs) {
                                                   return std::vector<sync::Task>{probeTask(QStringLiteral("hopital"))};
                                               }});
        server->reply({}, QStringLiteral("ecole"), FakeReply::json(ok()).after(delay));
        server->reply({}, QStringLiteral("hopital"), FakeReply::json(ok()).after(delay));
    }

    // The endpoints asked for, in arrival order, without the ping.
    QStringList asked() const {
        // Covers the requests since the last clearRequests, or since the start of the test. The
        // connection check is left out because the plans compared here consist of family and
        // sector requests.
        QStringList out;
        for (const auto& r : server->requests())
            if (r.endpoint != QLatin1String("ping.php")) out << r.endpoint;
        return out;
    }

    // Read by SetUp when it builds the replies.
    std::chrono::milliseconds delay{80};
};

// One sign-in situation and the fetches it should lead to.
struct PlanCase {
    // Becomes the end of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    const char* accessLevel;
    const char* businessType;
    bool planComptable;
    bool contreValeur;
    // When absent, no branch is chosen and the sector has to come from the business type.
    std::optional<int64_t> branchId;
    std::optional<int64_t> branchSecteur;  // the preference; none: absent
    // Needs branchId as well, since the inserted row takes its id from there.
    std::optional<int64_t> localSecteur;   // the branch's local row, when one is stored
    std::vector<const char*> extra;        // tasks after the 13 commerce ones, in order
};

// The fetches expected for all users, in list order. Thirteen tasks make batches of 5, 5 and 3, so
// up to two extra tasks still fit in the third batch, beside users, stock and retours.
const QStringList kCommerce = {"categories", "products", "clients",  "ventes",   "deliveries", "commandes", "retraitBons",
                               "depenses",   "pointages", "employes", "users",    "stock",      "retours"};

class FetchPlan : public PlanTest, public ::testing::WithParamInterface<PlanCase> {};

// Calls the fetch step directly, without pushes, and rebuilds the batches from the log: with 15
// tasks they are positions 0 to 4, 5 to 9 and 10 to 14.
TEST_P(FetchPlan, TasksRunFiveAtATimeInListOrder) {
    const PlanCase& c = GetParam();
    signIn(QString::fromLatin1(c.accessLevel), QString::fromLatin1(c.businessType), c.planComptable, c.contreValeur);
    if (c.branchId) chooseBranch(*c.branchId, c.branchSecteur);
    if (c.localSecteur)
        exec("INSERT INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) "
             "VALUES (?, ?, 'B', 'B', 1, '', '')",
             {*c.branchId, *c.localSecteur});

    runTask(SyncService::_fetchServerData(), 10s);

    QStringList expected = kCommerce;
    for (const char* e : c.extra) expected << QString::fromLatin1(e);
    const QStringList seen = asked();
    // Stops the test here on a wrong count, because the loop below indexes the recorded requests
    // by positions of the expected list.
    ASSERT_EQ(seen.size(), expected.size()) << seen.join(' ').toStdString();
    // Arrival order inside a batch is the network's; the batches themselves are in list order.
    const auto requests = server->requests();
    // Filtered in the same way as asked(), so ordered[i] is the full record, with its times, of
    // the name in seen[i].
    std::vector<RecordedRequest> ordered;
    for (const auto& r : requests)
        if (r.endpoint != QLatin1String("ping.php")) ordered.push_back(r);
    for (qsizetype start = 0; start < expected.size(); start += 5) {
        const qsizetype end = std::min<qsizetype>(start + 5, expected.size());
        const QStringList want = expected.mid(start, end - start);
        QStringList got = seen.mid(start, end - start);
        // Compared as sets, since five requests sent together may arrive in any order.
        EXPECT_EQ(std::set<QString>(got.begin(), got.end()), std::set<QString>(want.begin(), want.end()))
            << "batch from " << start;
        // The first request of a batch must not arrive before each of the previous five was
        // answered. For start 5, request 5 is compared with the answers of requests 0 to 4.
        if (start > 0)
            for (qsizetype i = start - 5; i < start; ++i)
                EXPECT_GE(ordered[size_t(start)].receivedAt, *ordered[size_t(i)].answeredAt)
                    << "a batch started before the previous one ended";
    }
    // The loop looks only at the first request of a batch; this bounds the overlap over the whole
    // run.
    EXPECT_LE(server->maxInFlight(), 5);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📥 RÉCUPÉRATION DES DONNÉES DEPUIS LE SERVEUR...")));
}

// The accounting and exchange fetches come with the company_admin level or with the two rights of
// a cashier. A sector of 0 is a known value, so "ecole" as business type adds nothing to it, while
// without a branch the same business type adds the school fetch. Branch 3 has no sector
// preference, so the 13 of its local row decides and brings "hopital". Sector 6 brings the two
// bakery fetches.
INSTANTIATE_TEST_SUITE_P(
    Plans, FetchPlan,
    ::testing::Values(
        PlanCase{"CommerceAdmin", "company_admin", "supermarket", false, false, 2, 0, {}, {"comptes", "echanges"}},
        PlanCase{"CommerceCashier", "cashier", "supermarket", false, false, 2, 0, {}, {}},
        PlanCase{"CashierWithBothRights", "cashier", "supermarket", true, true, std::nullopt, {}, {},
                 {"comptes", "echanges"}},
        PlanCase{"SectorZeroOutweighsBusinessType", "cashier", "ecole", false, false, 2, 0, {}, {}},
        PlanCase{"BusinessTypeWithoutBranch", "cashier", "ecole", false, false, std::nullopt, {}, {}, {"ecole"}},
        PlanCase{"LocalRowGivesTheSector", "cashier", "supermarket", false, false, 3, std::nullopt, 13, {"hopital"}},
        PlanCase{"Bakery", "cashier", "supermarket", false, false, 4, 6, {}, {"recettes", "production"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The company id is removed after the fixture has set up its session, so the token is still there
// and the company is the one thing lacking. The step must give up before its first family request
// and leave a warning.
TEST_F(PlanTest, WithoutACompanyNothingIsFetched) {
    Preferences::instance().remove(session_keys::companyId);
    runTask(SyncService::_fetchServerData(), 5s);
    EXPECT_TRUE(asked().isEmpty());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Token ou companyId manquant")));
}

// Calls the predicates directly, first for a known sector, then for the business type, then with
// neither to go by.
TEST_F(PlanTest, SectorAndAccessTests) {
    struct Case {
        std::optional<int64_t> secteur;
        const char* businessType;
        bool (*test)();
        bool expected;
    };
    // Sectors 3 and 5 both count as restaurant. With a sector at hand the business type is not
    // consulted, so 0 with "hotel" is no hotel. Without one, "bar_terrasse" counts as restaurant
    // and "appartement" as hotel.
    const std::vector<Case> cases = {
        {1, "supermarket", &SyncService::_isHotelSector, true},
        {5, "supermarket", &SyncService::_isRestaurantSector, true},
        {3, "supermarket", &SyncService::_isRestaurantSector, true},
        {10, "supermarket", &SyncService::_isLocationMaterielSector, true},
        {11, "supermarket", &SyncService::_isSalonBeauteSector, true},
        {14, "supermarket", &SyncService::_isTaxesSector, true},
        {0, "hotel", &SyncService::_isHotelSector, false},
        {std::nullopt, "bar_terrasse", &SyncService::_isRestaurantSector, true},
        {std::nullopt, "appartement", &SyncService::_isHotelSector, true},
        {12, "ecole", &SyncService::_isHopitalSector, false},
    };
    for (const Case& c : cases) {
        signIn(QStringLiteral("cashier"), QString::fromLatin1(c.businessType));
        if (c.secteur) chooseBranch(2, c.secteur);
        else {
            // Preferences carry over from one pass to the next, so the branch chosen by an earlier
            // case must be removed, or its sector would decide this one.
            Preferences::instance().remove(session_keys::currentSuccursaleId);
            Preferences::instance().remove(session_keys::currentSecteurId);
        }
        EXPECT_EQ(c.test(), c.expected) << "sector " << c.secteur.value_or(-1) << " / " << c.businessType;
    }
    // With both sources gone the predicates must answer false and not fail.
    Preferences::instance().remove(session_keys::userObject);
    Preferences::instance().remove(session_keys::currentSuccursaleId);
    EXPECT_FALSE(SyncService::_isHotelSector()) << "no user and no branch";
    EXPECT_FALSE(SyncService::_hasPlanComptableAccess());
    EXPECT_FALSE(SyncService::_hasContreValeurAccess());
    signIn(QStringLiteral("super_admin"));
    EXPECT_TRUE(SyncService::_hasPlanComptableAccess());
    EXPECT_TRUE(SyncService::_hasContreValeurAccess());
}

// The log is read in two slices: ten pushes whose order is fixed, then six requests of chains that
// run side by side. The sign-in opens the accounting and exchange chains through its level and the
// school chain through its business type.
TEST_F(PlanTest, FullSyncPushesInTheFixedOrderThenRunsTheChainsThenFetches) {
    signIn(QStringLiteral("company_admin"), QStringLiteral("ecole"));
    EXPECT_EQ(runTask(SyncService::fullSync(), 20s), SyncResult::success);
    const QStringList seen = asked();
    const QStringList steps = {"categories_push", "products_push",    "clients_push", "ventes_push",
                               "deliveries_push", "commandes_push",   "retraitBons_push", "depenses_push",
                               "pointages_push",  "employes_push"};
    ASSERT_GE(seen.size(), steps.size());
    // An exact comparison is possible because these pushes follow one another, each waiting for
    // the one before.
    EXPECT_EQ(seen.mid(0, steps.size()), steps);
    // The chains side by side: stock, returns, accounts then entries, exchanges, school.
    const QStringList chains = seen.mid(steps.size(), 6);
    // A set, because chains running side by side may interleave differently from run to run.
    const std::set<QString> chainSet(chains.begin(), chains.end());
    EXPECT_EQ(chainSet, (std::set<QString>{"stock_push", "retours_push", "comptes_push", "ecritures_push",
                                           "echanges_push", "ecole_push"}));
    // Inside the accounting chain the order does matter: the accounts go first, then the entries.
    // A name missing from the slice would already show in the set comparison above.
    EXPECT_LT(chains.indexOf("comptes_push"), chains.indexOf("ecritures_push"));
    EXPECT_FALSE(seen.contains("recettes_push")) << "not a bakery";
    EXPECT_FALSE(seen.contains("hopital_push"));
    // FetchPlan expects neither company nor succursales from the fetch step, so the full sync has
    // to ask for these two on its own.
    EXPECT_TRUE(seen.contains("company"));
    EXPECT_TRUE(seen.contains("succursales"));
    EXPECT_TRUE(seen.contains("ecole"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🏢 Company ID: 1")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ SYNCHRONISATION TERMINÉE AVEC SUCCÈS")));
}

// The returns chain fails while the others are under way. They must still run to their end, but
// the run then counts as failed and fetches nothing.
TEST_F(PlanTest, AnErrorInOneChainLetsTheOthersEndAndSkipsTheFetches) {
    sync::registerFamily(Family::retours,
                         {.name = QStringLiteral("retours"),
                          .push = []() -> QCoro::Task<void> {
                              throw std::runtime_error("base verrouillée");
                              // Never reached, yet required: it makes the lambda a coroutine, so
                              // the exception is kept in the task and comes out where the engine
                              // awaits it, not at the call.
                              co_return;
                          },
                          .fetch = {}});
    EXPECT_EQ(runTask(SyncService::fullSync(), 20s), SyncResult::error);
    const QStringList seen = asked();
    EXPECT_TRUE(seen.contains("stock_push"));
    EXPECT_TRUE(seen.contains("echanges_push"));
    EXPECT_FALSE(seen.contains("categories")) << "no fetch after a failed push step";
    EXPECT_FALSE(seen.contains("company"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ ERREUR DE SYNCHRONISATION: base verrouillée")));
    // The mark of a running sync has to be cleared on the error path as well.
    EXPECT_FALSE(SyncService::isSyncInProgress());
}

// Right after a sign-in the branch is known by its id alone: its sector comes with the branch list,
// read first, so that the run pushes and fetches that sector; the branch list is read once.
TEST_F(PlanTest, TheFirstRunReadsTheBranchOfTheSignInBeforeItsSectorTests) {
    // Sector 12 stands for the school and 13 for the hospital, each with the push and the fetch
    // that prove it was recognised.
    const struct {
        int64_t secteur;
        const char* push;
        const char* fetch;
    } cases[] = {{12, "ecole_push", "ecole"}, {13, "hopital_push", "hopital"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secteur);
        // Without this the second pass would find branch 3 still stored with sector 12 from the
        // first.
        exec("DELETE FROM succursales");
        // Starts the log afresh, so the count of branch list reads below belongs to this pass
        // alone.
        server->clearRequests();
        signIn(QStringLiteral("cashier"));
        // Only the branch id and its company are written here; the sector is left for the branch
        // list to bring.
        Preferences::instance().setInt(session_keys::succursaleId, 3);
        Preferences::instance().setInt(session_keys::succursaleCompanyId, 1);
        const int64_t secteur = c.secteur;
        // Replaces the plain probe by one that also stores the row, since the sector tests need
        // something to read once the answer is in.
        sync::registerFamily(Family::succursales, {.name = QStringLiteral("succursales"), .push = {},
                                                   .fetch = [secteur](sync::FetchArgs) { return branchList(secteur); }});

        EXPECT_EQ(runTask(SyncService::fullSync(), 20s), SyncResult::success);
        const QStringList seen = asked();
        // The early read takes the place of the later fetch, so a second request would be a
        // repeat.
        EXPECT_EQ(seen.count(QStringLiteral("succursales")), 1);
        // A push that never happened has index -1 and fails this comparison too.
        EXPECT_LT(seen.indexOf(QStringLiteral("succursales")), seen.indexOf(QString::fromLatin1(c.push)));
        EXPECT_TRUE(seen.contains(QString::fromLatin1(c.fetch)));
    }
}

// A run that has no session to work with is skipped and reports success, not an error.
TEST_F(PlanTest, SignedOutOrWithoutTokenNothingRuns) {
    Preferences::instance().setBool(session_keys::isLoggedIn, false);
    EXPECT_EQ(runTask(SyncService::fullSync(), 5s), SyncResult::success);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Utilisateur non connecté, sync ignorée")));
    // Signed in again, so that the second run is about the token alone. The check for an empty log
    // at the end covers both runs.
    Preferences::instance().setBool(session_keys::isLoggedIn, true);
    Preferences::instance().setString(session_keys::token, QString());
    EXPECT_EQ(runTask(SyncService::fullSync(), 5s), SyncResult::success);
    EXPECT_TRUE(asked().isEmpty());
}

// ---- entry points -----------------------------------------------------------------------

struct EntryCase {
    // Used as the end of the test's name, under the same constraints as in PlanCase.
    const char* name;
    // A plain function pointer: the sync starts only when the test calls it, after SetUp has put
    // the probes in place.
    QCoro::Task<SyncResult> (*entry)();
    std::vector<const char*> requests; // in order
    // Null when the log line is not checked for this entry; the same goes for endLine.
    const char* startLine;
    const char* endLine;
};

class EntryPoints : public PlanTest, public ::testing::WithParamInterface<EntryCase> {};

// Compares the complete log in order, so a request to another family fails the test just as a
// missing one does.
TEST_P(EntryPoints, PushThenFetchTheirFamily) {
    const EntryCase& c = GetParam();
    EXPECT_EQ(runTask(c.entry(), 10s), SyncResult::success);
    QStringList expected;
    for (const char* r : c.requests) expected << QString::fromLatin1(r);
    EXPECT_EQ(asked(), expected);
    // These texts hold accents and emoji, so they are read as UTF-8, unlike the plain ASCII
    // endpoint names.
    if (c.startLine) EXPECT_TRUE(logs.hasLine(QString::fromUtf8(c.startLine)));
    if (c.endLine) EXPECT_TRUE(logs.hasLine(QString::fromUtf8(c.endLine)));
    EXPECT_FALSE(SyncService::isSyncInProgress());
}

// Most entries push and then fetch one family. VentesPush has no fetch and Company no push.
// PlanComptable pushes accounts and entries but fetches only the accounts, and Production finishes
// both pushes before its two fetches.
INSTANTIATE_TEST_SUITE_P(
    Entries, EntryPoints,
    ::testing::Values(
        EntryCase{"Products", &SyncService::syncProductsOnly, {"products_push", "products"},
                  "🔄 Synchronisation des produits uniquement...", "✅ Synchronisation des produits terminée"},
        EntryCase{"Ventes", &SyncService::syncVentesOnly, {"ventes_push", "ventes"},
                  "🔄 Synchronisation des ventes uniquement...", "✅ Synchronisation des ventes terminée"},
        EntryCase{"VentesPush", &SyncService::syncVentesPushOnly, {"ventes_push"}, nullptr, nullptr},
        EntryCase{"Depenses", &SyncService::syncDepensesOnly, {"depenses_push", "depenses"},
                  "🔄 Synchronisation des dépenses uniquement...", "✅ Synchronisation des dépenses terminée"},
        EntryCase{"Deliveries", &SyncService::syncDeliveriesOnly, {"deliveries_push", "deliveries"},
                  "🔄 Synchronisation des livraisons uniquement...", "✅ Synchronisation des livraisons terminée"},
        EntryCase{"Commandes", &SyncService::syncCommandesOnly, {"commandes_push", "commandes"},
                  "🔄 Synchronisation des commandes uniquement...", "✅ Synchronisation des commandes terminée"},
        EntryCase{"RetraitBons", &SyncService::syncRetraitBonsOnly, {"retraitBons_push", "retraitBons"},
                  "🔄 Synchronisation des bons de retrait uniquement...",
                  "✅ Synchronisation des bons de retrait terminée"},
        EntryCase{"Echanges", &SyncService::syncEchangesContrevaleurOnly, {"echanges_push", "echanges"}, nullptr,
                  nullptr},
        EntryCase{"PlanComptable", &SyncService::syncPlanComptableOnly, {"comptes_push", "ecritures_push", "comptes"},
                  nullptr, nullptr},
        EntryCase{"Employes", &SyncService::syncEmployesOnly, {"employes_push", "employes"},
                  "🔄 Synchronisation des employés uniquement...", "✅ Synchronisation des employés terminée"},
        EntryCase{"Pointages", &SyncService::syncPointagesOnly, {"pointages_push", "pointages"},
                  "🔄 Synchronisation des pointages uniquement...", "✅ Synchronisation des pointages terminée"},
        EntryCase{"Stock", &SyncService::syncStockOnly, {"stock_push", "stock"},
                  "🔄 Synchronisation du stock uniquement...", "✅ Synchronisation du stock terminée"},
        EntryCase{"Retours", &SyncService::syncRetoursOnly, {"retours_push", "retours"},
                  "🔄 Synchronisation des retours uniquement...", "✅ Synchronisation des retours terminée"},
        EntryCase{"Production", &SyncService::syncProductionOnly,
                  {"recettes_push", "production_push", "recettes", "production"},
                  "🔄 Synchronisation de la production uniquement...", "✅ Synchronisation de la production terminée"},
        EntryCase{"Company", &SyncService::syncCompanyOnly, {"company"}, nullptr, nullptr},
        EntryCase{"Categories", &SyncService::syncCategoriesOnly, {"categories_push", "categories"},
                  "🔄 SYNCHRONISATION CATÉGORIES UNIQUEMENT", "✅ SYNCHRONISATION CATÉGORIES TERMINÉE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through the ways an entry point can end early. Each step puts back what it changed, so that
// the next one meets only its own obstacle.
TEST_F(PlanTest, EntryPointsOfflineSignedOutOrFailing) {
    // A 503 on the ping is enough to count as having no connection.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503));
    EXPECT_EQ(runTask(SyncService::syncCompanyOnly(), 5s), SyncResult::noConnection);
    EXPECT_EQ(runTask(SyncService::syncCategoriesOnly(), 5s), SyncResult::noConnection);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Pas de connexion internet")));
    // Without the good ping back, the steps below would also end in noConnection.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json(ok()));

    Preferences::instance().setBool(session_keys::isLoggedIn, false);
    EXPECT_EQ(runTask(SyncService::syncProductsOnly(), 5s), SyncResult::success);
    EXPECT_TRUE(asked().isEmpty());
    Preferences::instance().setBool(session_keys::isLoggedIn, true);

    // A token that is present but refused ends in an error before any family request, whereas a
    // signed-out user gets success.
    Preferences::instance().setString(session_keys::token, QStringLiteral("abc...def"));
    EXPECT_EQ(runTask(SyncService::syncCategoriesOnly(), 5s), SyncResult::error);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Token invalide")));
    EXPECT_TRUE(asked().isEmpty());
    // The failing push below is reached only with an accepted token.
    Preferences::instance().setString(session_keys::token, kSyncToken);

    // The registered name appears in the error line: "dépenses" and the exception text together
    // give "Erreur sync dépenses: disque plein".
    sync::registerFamily(Family::depenses, {.name = QStringLiteral("dépenses"),
                                            .push = []() -> QCoro::Task<void> {
                                                throw std::runtime_error("disque plein");
                                                co_return;
                                            },
                                            .fetch = {}});
    EXPECT_EQ(runTask(SyncService::syncDepensesOnly(), 5s), SyncResult::error);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur sync dépenses: disque plein")));
    EXPECT_FALSE(SyncService::isSyncInProgress());
}

} // namespace
