#include "screens/home/dashboard_screen.h"
#include "screens/session/login_screen.h"
#include "services/auth_service.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"

#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// A sector branch signed in for the first time on this machine, through the window, with the
// application's own synchronisation: nothing is stored of the branch but the id the sign-in gave.
struct SectorCase {
    const char* name;
    int64_t secteur;
    std::vector<QString> sectorFetches; // read by the opening run
};

class FirstSignIn : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        SyncEngine::setInstance(SyncService::engine());
        DashboardScreen::setAutoSyncInterval(1h);
    }
    // The server's answers for a user of branch 3 in company 5, then the sign-in through the form.
    void signInAs(int64_t secteur) {
        server().reply(QStringLiteral("POST"), QStringLiteral("login.php"),
                       FakeReply::json({{"success", true}, {"token", "tok-7"}, {"user", userJson(7, 5, 3, QStringLiteral("company_admin"))}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"),
                       FakeReply::json({{"success", true},
                                        {"data", {{{"id", 3}, {"secteur_id", secteur}, {"nom", "Gombe"}, {"code", "GOM"},
                                                   {"company_id", 5}, {"status", "actif"},
                                                   {"created_at", "2026-01-05 08:00:00"},
                                                   {"updated_at", "2026-01-05 08:00:00"}}}},
                                        {"current", {{"succursale_id", "3"}, {"succursale_nom", "Gombe"},
                                                     {"secteur_id", std::to_string(secteur)}}}}));
        openRoute(QStringLiteral("/login"));
        auto* login = qobject_cast<LoginScreen*>(navigator()->currentPage());
        ASSERT_TRUE(login);
        typeText(login->emailField(), QStringLiteral("agent@kesoru.cd"));
        typeText(login->passwordField(), QStringLiteral("Secret7!"));
        click(login->loginButton());
    }
    void TearDown() override {
        closeWindow();
        (void)waitUntil([] { return !SyncService::isSyncInProgress(); }, 10s);
        DashboardScreen::resetAutoSyncInterval();
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }
    int gets(const QString& endpoint) {
        int n = 0;
        for (const RecordedRequest& r : server().requests(endpoint)) n += r.method == QLatin1String("GET");
        return n;
    }
};

class FirstSignInTest : public FirstSignIn, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(FirstSignInTest, TheOpeningRunFetchesTheSectorOfTheBranchTheSignInGave) {
    signInAs(GetParam().secteur);

    // The branch list is read by the opening run only: once it is, the run ending is that run's end.
    ASSERT_TRUE(waitUntil([&] { return gets(QStringLiteral("succursales.php")) >= 1 && !SyncService::isSyncInProgress(); }, 20s));
    // The branch list came before the sector tests, and only once.
    EXPECT_EQ(gets(QStringLiteral("succursales.php")), 1);
    for (const QString& endpoint : GetParam().sectorFetches) EXPECT_GE(gets(endpoint), 1) << endpoint.toStdString();
    EXPECT_EQ(AuthService::instance().getCurrentSuccursale().secteurId, GetParam().secteur);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, FirstSignInTest,
    ::testing::Values(SectorCase{"School", 12,
                                 {QStringLiteral("school_years.php"), QStringLiteral("students.php"),
                                  QStringLiteral("school_reception.php"), QStringLiteral("school_fee_students.php")}},
                      SectorCase{"Hospital", 13,
                                 {QStringLiteral("hopital_patients.php"), QStringLiteral("hopital_lits.php"),
                                  QStringLiteral("hopital_hospitalisations.php"), QStringLiteral("hopital_facturation.php")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The home opens while the opening run is still finding the branch's sector: the day's school
// payments are asked for once it is known.
TEST_F(FirstSignIn, TheHomeFetchesTheDaysSchoolPaymentsOnceTheSectorIsKnown) {
    server().reply(QStringLiteral("GET"), QStringLiteral("school_payments_history.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array()}}));
    signInAs(12);

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<DashboardScreen*>(navigator()->currentPage()) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return gets(QStringLiteral("school_payments_history.php")) == 1; }, 20s));
    ASSERT_TRUE(waitUntil([] { return !SyncService::isSyncInProgress(); }, 20s));
    QTest::qWait(200);
    EXPECT_EQ(gets(QStringLiteral("school_payments_history.php")), 1) << "asked once, not at every quiet reload";
}

} // namespace
