/*
 * Runs one scenario over three families of records: two rows are seeded locally and pushed to a
 * fake server that refuses one of them, then the family's list screen is opened and its cards are
 * read. The refused row's card must carry the server's message and the other none. A second push,
 * accepted this time, must clear the mark once the rows are refreshed. Each RefusalCase supplies
 * the route, endpoint, seed and titles, so the test body holds nothing specific to a family.
 */
#include "screens/caisse/caisse_screen_fixture.h"
#include "services/sync/doc_seed.h"

#include "core/sqlite_helpers.h"
#include "models/client.h"
#include "models/depense.h"
#include "models/employe.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/family_store.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "widgets/module_list_screen.h"
#include "widgets/navigator.h"

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// A list whose family the server turned a row down for: its card carries the server's message
// until the server takes the row, whichever family's screen it is.
struct RefusalCase {
    // Becomes the suffix of the test's name through the lambda at the end of the suite, so it must
    // be unique and made of plain letters, digits or underscores.
    const char* name;
    const char* route;
    sync::Family family;
    const char* endpoint;
    // Two rows waiting to be pushed: the first one's card title is `refusedTitle`, the other's `acceptedTitle`.
    std::function<void()> seed;
    // Serves twice: the fake server looks for it in the posted body, and the test looks for it in
    // the card titles. It must therefore occur in both for the first row and be absent from the
    // second row's body, as SORX202503070001 is from a row that carries SORX202503070002.
    const char* refusedTitle;
    const char* acceptedTitle;
};

Employe employe(const char* prenom, const char* nom) {
    Employe e;
    e.companyId = 1;
    e.firstName = QString::fromUtf8(prenom);
    e.lastName = QString::fromUtf8(nom);
    // "Albert" gives "ALB" and "Zoé" gives "ZOÉ", so the two seeded employees get different
    // values.
    e.matricule = e.firstName.left(3).toUpper();
    e.sexe = QStringLiteral("M");
    e.poste = QStringLiteral("Caissier");
    e.typeContrat = QStringLiteral("CDI");
    e.dateEmbauche = DateTime::local(2025, 1, 6, 8, 0);
    e.deviseSalaire = QStringLiteral("CDF");
    e.periodicite = QStringLiteral("mensuel");
    e.statut = QStringLiteral("actif");
    // Goes with the SyncKind::PendingAction store the employees are inserted through: the row
    // itself says that it is still to be created on the server.
    e.pendingAction = QStringLiteral("create");
    e.createdAt = e.dateEmbauche;
    return e;
}

Client client(const char* prenom, const char* phone) {
    Client c;
    c.firstName = QString::fromUtf8(prenom);
    c.lastName = QStringLiteral("Mbala");
    c.phone = QString::fromUtf8(phone);
    c.companyId = 1;
    return c;
}

// Company 1 on Friday 2025-03-07 at 10:00, signed in as an administrator.
class RefusalMarksTest : public CaisseScreenTest, public ::testing::WithParamInterface<RefusalCase> {
protected:
    RefusalMarksTest()
        : CaisseScreenTest({QStringLiteral("depenses.php"), QStringLiteral("employes.php"), QStringLiteral("pointages.php"),
                            QStringLiteral("clients.php")}) {}
    // The base is set up first; the session is stored on top of it, before a screen opens.
    void SetUp() override {
        CaisseScreenTest::SetUp();
        storeSession(1, userJson(7, 1, std::nullopt, QStringLiteral("company_admin")));
    }
    // As a member it is built before SetUp runs, so the session, the seeds and both pushes happen
    // under the same fixed time.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0)};
    // Takes the first visible card whose title contains the text, so a first name is enough to
    // find a full name. Gives nullopt when no card matches.
    static std::optional<CardView> cardTitled(ModuleListScreen* s, const QString& title) {
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->cardAt(i).title.contains(title)) return s->cardAt(i);
        return std::nullopt;
    }
};

TEST_P(RefusalMarksTest, ARefusedRowShowsTheServersMessageUntilItIsAccepted) {
    const RefusalCase& c = GetParam();
    c.seed();
    const QString endpoint = QString::fromUtf8(c.endpoint);
    const QString refused = QString::fromUtf8(c.refusedTitle);
    // The server turns the first row down with its reason and takes the other.
    int64_t next = 500;
    // The handler keeps references to `next` and `refused`, so both must outlive the last request
    // it answers. They are locals of the test body, declared before it.
    server().on(QStringLiteral("POST"), endpoint, [&](const RecordedRequest& r) {
        const Json body = r.json ? *r.json : Json::object();
        // Searching the whole serialized body avoids knowing under which key each family sends its
        // title. A request without JSON becomes an empty object, which matches nothing and is
        // accepted.
        if (body.dump().find(refused.toStdString()) != std::string::npos)
            return FakeReply::json({{"success", false}, {"message", "Plafond du mois dépassé"}});
        // Incremented before use, so the first accepted row gets the id 501.
        const Json id = ++next;
        return FakeReply::json({{"success", true}, {"id", id}, {"data", {{"id", id}}}});
    });
    runTask(sync::pushFamily(c.family), 10s);

    openRoute(QString::fromUtf8(c.route));
    auto* s = qobject_cast<ModuleListScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    // Both conditions matter: the cards are read just below, and a task still running could change
    // them.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }, 10s));

    const std::optional<CardView> turnedDown = cardTitled(s, refused);
    ASSERT_TRUE(turnedDown);
    EXPECT_EQ(turnedDown->refusal, QStringLiteral("Plafond du mois dépassé"));
    const std::optional<CardView> taken = cardTitled(s, QString::fromUtf8(c.acceptedTitle));
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->refusal);

    // Taken at the next push: the mark goes at the next load.
    server().reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", true}, {"id", 900}, {"data", {{"id", 900}}}}));
    runTask(sync::pushFamily(c.family), 10s);
    // The card is read on the next line with no wait between, so the test counts on the rows being
    // up to date when this call returns.
    s->refreshRows();
    EXPECT_FALSE(cardTitled(s, refused)->refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Families, RefusalMarksTest,
    ::testing::Values(
        RefusalCase{"Expenses", "/depenses", sync::Family::depenses, "depenses.php",
                    [] {
                        const DepensesStore store(DatabaseService::instance());
                        // The server numbers an expense itself: the body names it only through its reason.
                        store.insertDepense(expenseSeed(QStringLiteral("SORX202503070001"),
                                                        QStringLiteral("Carburant groupe SORX202503070001")));
                        store.insertDepense(expenseSeed(QStringLiteral("SORX202503070002"),
                                                        QStringLiteral("Carburant groupe SORX202503070002")));
                    },
                    "SORX202503070001", "SORX202503070002"},
        RefusalCase{"Employees", "/employes", sync::Family::employes, "employes.php",
                    [] {
                        // Writes through the generic store, which takes the row as a map; the
                        // expenses and the clients go through stores of their own.
                        const FamilyStore store(DatabaseService::instance(), "employes", SyncKind::PendingAction);
                        store.insert(employe("Albert", "Mbuyi").toMap());
                        store.insert(employe("Zoé", "Kasa").toMap());
                    },
                    "Albert", "Zoé"},
        RefusalCase{"Clients", "/clients", sync::Family::clients, "clients.php",
                    [] {
                        const ClientsStore store(DatabaseService::instance());
                        store.insertClient(client("Jean", "0810000001"));
                        store.insertClient(client("Marie", "0810000002"));
                    },
                    "Jean", "Marie"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
