/*
 * Checks how the marks left on a local row by the push reach the list screens, and how a user
 * settles a conflict from there. One parameterised test seeds a row, writes its mark straight into
 * the sync bookkeeping, opens the family's route and reads the card, then clears the mark and
 * reads the card again. The other tests start from a client already in conflict with a fake
 * server, press one of the two settlement actions and run another push to see what leaves. The
 * server's record list is used by both the request handlers and the tests, so it is read under a
 * mutex.
 */
#include "screens/caisse/caisse_screen_fixture.h"
#include "screens/hopital/hopital_screen_fixture.h"

#include "core/clock.h"
#include "core/sqlite_helpers.h"
#include "models/client.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/conflict_settlement.h"
#include "services/sync/reconciler.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/module_list_screen.h"
#include "widgets/navigator.h"

#include <functional>
#include <mutex>
#include <vector>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The first match wins and a part of the title is enough, so a seeded title must not occur in
// another card. The index is a position in the list as it stands now: look the card up again after
// a reload.
std::optional<int> cardTitled(ModuleListScreen* s, const QString& title) {
    for (int i = 0; i < s->visibleCount(); ++i)
        if (s->cardAt(i).title.contains(title)) return i;
    return std::nullopt;
}

// Both actions must be there; a single one counts as no offer.
bool offersSettlement(ModuleListScreen* s, int row) {
    const QStringList ids = s->actionIds(row);
    return ids.contains(ModuleListScreen::kResendAction) && ids.contains(ModuleListScreen::kAlreadyStoredAction);
}

// ---- every family's list shows the marks ------------------------------------------------------

class SyncMarksTest;

// A row of a family's table waiting here, as its screen lists it.
struct MarkedScreen {
    const char* name;
    const char* route;
    const char* table;
    // Takes the running test because most rows go in through its fixture, and returns the local id
    // under which the marks are then written.
    std::function<int64_t(SyncMarksTest&)> seed; // the row, whose card title holds `title`
    const char* title;
};

// A card carries one or the other: the test expects no conflict beside a refusal, and no refusal
// beside a conflict.
enum class Mark { refused, inConflict };

// What the push leaves on a row of the school, hospital and commerce families: its card carries the
// mark, whichever family's list it is on, and a row in conflict offers the kit's two settlements.
class SyncMarksTest : public HopitalScreenTest, public ::testing::WithParamInterface<std::tuple<MarkedScreen, Mark>> {
public:
    // A row of branch 3 waiting for its creation, or of the company for a table without branches.
    int64_t row(std::string_view table, Json values) { return add(table, std::move(values)); }
    // Public, like row(), because the seeds in kScreens are lambdas outside the class.
    int64_t companyRow(std::string_view table, Json values) { return insert(table, std::move(values)); }

protected:
    void SetUp() override {
        HopitalScreenTest::SetUp();
        // No synchronisation in the background: the marks stay as the test left them.
        serverAway();
    }
};

TEST_P(SyncMarksTest, TheRowsCardShowsItsMarkAndAConflictOffersItsSettlements) {
    const auto& [c, mark] = GetParam();
    // Row and mark are both written before the route opens, so the screen's first load already
    // finds them.
    const int64_t id = c.seed(*this);
    const SyncKeys keys(DatabaseService::instance());
    if (mark == Mark::refused) {
        keys.markRefused(c.table, id, QStringLiteral("Doublon refusé par le serveur"));
    } else {
        // The conflict is reached by stages: a create was attempted, its outcome stayed unknown,
        // then the conflict was recorded. ConflictSettlementTest takes the same first two steps
        // and lets a real push do the third.
        keys.markAttempt(c.table, id, Clock::now().toIso());
        keys.markOutcomeUnknown(c.table, id);
        keys.markConflict(c.table, id, sync::conflictMessage());
    }

    openRoute(QString::fromUtf8(c.route), QSize(1200, 800));
    auto* s = qobject_cast<ModuleListScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s) << c.route;
    // Cards are read from what the list holds at that moment, so the load has to end before one is
    // looked up.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    settle(s);
    const std::optional<int> row = cardTitled(s, QString::fromUtf8(c.title));
    ASSERT_TRUE(row) << c.title;
    const CardView card = s->cardAt(*row);
    if (mark == Mark::refused) {
        EXPECT_EQ(card.refusal, QStringLiteral("Doublon refusé par le serveur"));
        EXPECT_FALSE(card.conflict);
        // A refusal has its message on the card but no settlement to choose.
        EXPECT_FALSE(offersSettlement(s, *row));
    } else {
        EXPECT_EQ(card.conflict, sync::conflictMessage());
        EXPECT_FALSE(card.refusal);
        EXPECT_TRUE(offersSettlement(s, *row));
        // The card holds the bare message; conflictMarkText puts the "Conflit : " label in front
        // of it for display.
        EXPECT_EQ(conflictMarkText(*card.conflict), QStringLiteral("Conflit : ") + sync::conflictMessage());
    }
    // The mark goes with the row's settlement, at the next showing.
    if (mark == Mark::refused) keys.clearRefusal(c.table, id);
    else keys.settle(c.table, id);
    // The bookkeeping was changed without the screen taking part, so the rows must be read again
    // before the card can lose its mark. The index is looked up anew as well, since the earlier
    // one belongs to the former list.
    s->refreshRows();
    const CardView after = s->cardAt(*cardTitled(s, QString::fromUtf8(c.title)));
    EXPECT_FALSE(after.refusal);
    EXPECT_FALSE(after.conflict);
}

// One entry adds a family. School years and subjects go in through companyRow, having no branch;
// the others, clients apart, through row. A title needs only part of the card's text: "KASONGO"
// finds the pupil whatever is written around it.
const MarkedScreen kScreens[] = {
    {"SchoolYears", "/ecole_annees_scolaires", "school_years",
     [](SyncMarksTest& t) { return t.companyRow("school_years", {{"libelle", "2031-2032"}}); }, "2031-2032"},
    {"Pupils", "/ecole_eleves", "students",
     [](SyncMarksTest& t) { return t.row("students", {{"nom", "KASONGO"}, {"prenom", "Paul"}}); }, "KASONGO"},
    {"Subjects", "/ecole_matieres", "subjects",
     [](SyncMarksTest& t) { return t.companyRow("subjects", {{"nom", "Géographie"}}); }, "Géographie"},
    {"Patients", "/hopital_patients", "patients",
     [](SyncMarksTest& t) { return t.row("patients", {{"nom", "Mukendi"}, {"prenom", "Rose"}}); }, "Mukendi"},
    {"HospitalServices", "/hopital_services", "hopital_services",
     [](SyncMarksTest& t) { return t.row("hopital_services", {{"nom", "Pédiatrie"}}); }, "Pédiatrie"},
    {"HospitalStaff", "/hopital_personnel", "hopital_personnel",
     [](SyncMarksTest& t) {
         return t.row("hopital_personnel", {{"nom", "Ilunga"}, {"fonction", "infirmier"}, {"status", "actif"}});
     },
     "Ilunga"},
    {"Clients", "/clients", "clients",
     [](SyncMarksTest&) {
         // Clients go in through their own store, which returns the id itself, so this seed has no
         // use for the fixture.
         Client c;
         c.firstName = QStringLiteral("Odette");
         c.lastName = QStringLiteral("Mbala");
         c.phone = QStringLiteral("0810000077");
         c.companyId = 1;
         return ClientsStore(DatabaseService::instance()).insertClient(c);
     },
     "Odette"},
};

// Seven screens by two marks give 14 cases, named from both parts, such as PupilsInConflict.
// GoogleTest wants these names unique and made of letters, digits or underscores, so an entry's
// `name` cannot hold spaces or accents.
INSTANTIATE_TEST_SUITE_P(Families, SyncMarksTest, ::testing::Combine(::testing::ValuesIn(kScreens),
                                                                     ::testing::Values(Mark::refused, Mark::inConflict)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Mark::refused ? "Refused" : "InConflict");
                         });

// ---- the user settles a conflict ----------------------------------------------------------------

// A server that keeps the clients it is sent under its own ids and ignores their keys: a client
// whose create had no answer finds two records of its phone there.
class ConflictSettlementTest : public CaisseScreenTest {
protected:
    ConflictSettlementTest() : CaisseScreenTest({}) {}
    // The push at the end needs everything before it: the session, both handlers, the two stored
    // records and a row whose outcome is unknown. It leaves `row` in conflict, which is where each
    // test of this fixture begins.
    void SetUp() override {
        CaisseScreenTest::SetUp();
        storeSession(1, userJson(7, 1, std::nullopt, QStringLiteral("company_admin")));
        server().on(QStringLiteral("GET"), QStringLiteral("clients.php"), [this](const RecordedRequest&) {
            std::lock_guard lock(mutex);
            return FakeReply::json({{"success", true}, {"data", records}});
        });
        server().on(QStringLiteral("POST"), QStringLiteral("clients.php"), [this](const RecordedRequest& r) {
            // A request without JSON is treated as an empty object, and a field it lacks is stored
            // as null.
            const Json body = r.json.value_or(Json::object());
            std::lock_guard lock(mutex);
            // The id follows from the list's length: with 601 and 602 stored, the next create gets
            // 600 + 2 + 1 = 603, the id the resend test expects.
            const Json id = int64_t(600 + records.size() + 1);
            records.push_back({{"id", id}, {"first_name", body.value("first_name", Json())},
                               {"last_name", body.value("last_name", Json())}, {"phone", body.value("phone", Json())},
                               {"company_id", 1}});
            return FakeReply::json({{"success", true}, {"id", id}, {"data", {{"id", id}}}});
        });
        // Two clients of the same phone stored by the server (ours and another till's, or ours
        // twice), then ours whose create went out without an answer.
        for (int64_t id : {601, 602})
            records.push_back({{"id", id}, {"first_name", "Jean"}, {"last_name", "Mbala"}, {"phone", "0810000001"},
                               {"company_id", 1}});
        Client c;
        c.firstName = QStringLiteral("Jean");
        c.lastName = QStringLiteral("Mbala");
        c.phone = QStringLiteral("0810000001");
        c.companyId = 1;
        row = ClientsStore(DatabaseService::instance()).insertClient(c);
        // These two marks stand for a create that went out and was never answered.
        bookkeeping().markAttempt("clients", row, Clock::now().toIso());
        bookkeeping().markOutcomeUnknown("clients", row);
        // The push looks first, finds two, sends nothing.
        runTask(sync::pushFamily(sync::Family::clients), 10s);
    }
    size_t serverCount() {
        std::lock_guard lock(mutex);
        return records.size();
    }
    // The push's lookups use the same path as its creates, so only the POST requests are counted.
    int posts() {
        int n = 0;
        for (const RecordedRequest& r : server().requests(QStringLiteral("clients.php"))) n += r.method == QLatin1String("POST");
        return n;
    }
    // Null until the row is tied to a server record, then that record's id as text.
    Json syncId() {
        return sqlite::query(DatabaseService::instance().database(), "SELECT sync_id FROM clients WHERE id = ?", {row})
            .front()["sync_id"];
    }
    // Jean's card's "send again" pressed: the confirmation it asks for.
    KesoruDialog* resendAsked(ModuleListScreen* s) {
        const std::optional<int> card = cardTitled(s, QStringLiteral("Jean"));
        // Expectations instead of assertions, because GoogleTest's ASSERT macros need a function
        // returning void. The caller gets null on failure and must check it.
        EXPECT_TRUE(card);
        if (!card || !s->triggerAction(*card, ModuleListScreen::kResendAction)) return nullptr;
        KesoruDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto open = KesoruDialog::openDialogs();
            return (dialog = open.isEmpty() ? nullptr : open.last()) != nullptr;
        }));
        return dialog;
    }
    ModuleListScreen* openClients() {
        openRoute(QStringLiteral("/clients"));
        auto* s = qobject_cast<ModuleListScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // Also waits for the screen's running tasks, so that a later wait on them sees only the
        // work of the action pressed. A page of another type fails the first expectation and comes
        // back as null.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading() && s->runningTasks() == 0; }, 10s));
        return s;
    }

    // A member, so the time is already fixed when SetUp stamps the attempt.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0)};
    // The database is installed by the fixture's SetUp.
    static SyncKeys bookkeeping() { return SyncKeys(DatabaseService::instance()); }
    // Guards `records`.
    std::mutex mutex;
    Json records = Json::array();
    // The local id of our client, set by SetUp; not to be confused with a position in the list.
    int64_t row = 0;
};

TEST_F(ConflictSettlementTest, TheUsersChoiceIsTheRowsRecordAndNothingIsSent) {
    ASSERT_EQ(bookkeeping().conflictOf("clients", row), sync::conflictMessage());
    EXPECT_EQ(posts(), 0);
    ModuleListScreen* s = openClients();
    ASSERT_TRUE(s);
    const std::optional<int> card = cardTitled(s, QStringLiteral("Jean"));
    ASSERT_TRUE(card);
    EXPECT_EQ(s->cardAt(*card).conflict, sync::conflictMessage());
    ASSERT_TRUE(offersSettlement(s, *card));

    ASSERT_TRUE(s->triggerAction(*card, ModuleListScreen::kAlreadyStoredAction));
    ChooserSheet* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chooser = ChooserSheet::openChooser()) != nullptr; }));
    ASSERT_EQ(chooser->visibleCount(), 2);
    EXPECT_EQ(chooser->model()->data(chooser->model()->index(1), ChooserModel::TitleRole).toString(),
              QStringLiteral("Enregistrement n° 602"));
    // Positions start at 0, so this is record 602. Taking the second entry shows that the user's
    // choice decides: 601 must stay unclaimed.
    chooser->pick(1);
    // The choice is stored by work that may end after pick() returns; the row's sync id appearing
    // is the sign to go on.
    ASSERT_TRUE(waitUntil([&] { return !syncId().is_null(); }));

    EXPECT_EQ(syncId(), "602");
    EXPECT_TRUE(sync::claims::isClaimed("clients", QStringLiteral("602")));
    EXPECT_FALSE(sync::claims::isClaimed("clients", QStringLiteral("601")));
    EXPECT_FALSE(bookkeeping().conflictOf("clients", row));
    EXPECT_TRUE(bookkeeping().unknownOutcomes("clients").empty());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }, 10s));
    const std::optional<int> after = cardTitled(s, QStringLiteral("Jean"));
    ASSERT_TRUE(after);
    EXPECT_FALSE(s->cardAt(*after).conflict);

    // A push after the settlement must not create the client again: the server still has its two
    // records.
    runTask(sync::pushFamily(sync::Family::clients), 10s);
    EXPECT_EQ(posts(), 0) << "the row is the server's record: nothing goes";
    EXPECT_EQ(serverCount(), 2u);
}

TEST_F(ConflictSettlementTest, SentAgainOnceConfirmedWithItsSameKey) {
    ModuleListScreen* s = openClients();
    ASSERT_TRUE(s);
    // Read before the resend, to compare with what is sent: the same create must go out under the
    // key the row already had.
    const QString key = *bookkeeping().keyOf("clients", row);
    KesoruDialog* dialog = resendAsked(s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->clickButton(QStringLiteral("Renvoyer")));
    ASSERT_TRUE(waitUntil([&] { return KesoruDialog::openDialogs().isEmpty() && s->runningTasks() == 0 && !s->isLoading(); },
                          10s));
    EXPECT_FALSE(bookkeeping().conflictOf("clients", row));
    EXPECT_TRUE(bookkeeping().unknownOutcomes("clients").empty());
    EXPECT_FALSE(s->cardAt(*cardTitled(s, QStringLiteral("Jean"))).conflict);
    EXPECT_EQ(posts(), 0) << "nothing goes before the next push";

    runTask(sync::pushFamily(sync::Family::clients), 10s);
    ASSERT_EQ(posts(), 1);
    // The two seeded records and the one just created, since this server does not recognise the
    // key.
    EXPECT_EQ(serverCount(), 3u);
    const RecordedRequest sent = server().requests(QStringLiteral("clients.php")).last();
    ASSERT_TRUE(sent.json);
    EXPECT_EQ(sent.json->value("client_uuid", std::string()), key.toStdString());
    EXPECT_EQ(syncId(), "603");
}

TEST_F(ConflictSettlementTest, CancellingTheResendLeavesTheRowWaiting) {
    ModuleListScreen* s = openClients();
    ASSERT_TRUE(s);
    KesoruDialog* dialog = resendAsked(s);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->clickButton(QStringLiteral("Annuler")));
    ASSERT_TRUE(waitUntil([&] { return KesoruDialog::openDialogs().isEmpty() && s->runningTasks() == 0; }, 10s));
    EXPECT_EQ(bookkeeping().conflictOf("clients", row), sync::conflictMessage());
    // Cancelling keeps the conflict, and a row in conflict is held back by the push, so still no
    // POST.
    runTask(sync::pushFamily(sync::Family::clients), 10s);
    EXPECT_EQ(posts(), 0);
}

} // namespace
