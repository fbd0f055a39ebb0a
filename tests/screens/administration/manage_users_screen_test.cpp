/*
 * Drives the user administration screen against a fake server and checks three things: what the
 * cards and the form show, which requests leave the application, and which messages appear. A test
 * queues a reply, opens the page with a stored session, acts on a card or on the form, then waits
 * for the request count and the loading flag to settle before asserting. Reading the list and
 * changing an account use the same address, so the two are told apart by HTTP method. Server
 * replies, preferences, the snack bar history and the service timeout are shared state, which
 * makes the order of set-up steps matter.
 */
#include "admin_screen_probe.h"
#include "core/preferences.h"
#include "screens/administration/manage_users_screen.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/user_management_service.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The list (GET) and the actions (POST) both go to this path, so a bare request count for it mixes
// the two.
const QString kUsers = QStringLiteral("users.php");

// Builds one account as the server would send it: an active manager by default, with the entries
// of extra laid over it. The id is Json, not int, so that a test can send 8 or "8".
Json user(Json id, const char* first, const char* last, Json extra = Json::object()) {
    Json u = {{"id", std::move(id)}, {"first_name", first}, {"last_name", last}, {"email", "u@kesoru.cd"}, {"role", "manager"},
              {"status", "active"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // A null in extra removes the key instead of sending a JSON null. For example, {"role",
        // nullptr} yields an account with no role field, which is how the missing-field cases are
        // made.
        if (it->is_null()) u.erase(it.key());
        else u[it.key()] = *it;
    }
    return u;
}

Json listReply(Json users) { return {{"success", true}, {"data", std::move(users)}}; }

// Adds to the common screen fixture what these tests share: branches in the database, a page
// opened under a chosen level, and counters that separate the actions posted from the list reads.
class ManageUsersScreenTest : public ScreenTest {
protected:
    // The snack bar history and the timeout are static, so they outlive a test. Without the
    // clearing, lastSnackText() could return a message from the test before.
    void SetUp() override {
        ScreenTest::SetUp();
        SnackBar::clearRecent();
        UserManagementService::setTimeout(3s);
    }
    // Undoes SetUp in reverse: the window closes first, so the page is gone before the timeout is
    // restored and the base fixture is taken down.
    void TearDown() override {
        closeWindow();
        UserManagementService::resetTimeout();
        ScreenTest::TearDown();
    }
    // Inserts branches with ids counted from 1: Gombe is 1, Limete 2 and Ngaliema 3. The count
    // must not exceed 3, the length of names. The %1 marker occurs twice and one arg() fills both,
    // so the first row gets id 1 and code C1.
    void seedBranches(int count) {
        const char* names[] = {"Gombe", "Limete", "Ngaliema"};
        for (int i = 0; i < count; ++i)
            DatabaseService::instance().database().exec(
                QStringLiteral("INSERT INTO succursales (id, secteur_id, nom, code, company_id, created_at, updated_at) "
                               "VALUES (%1, 1, '%2', 'C%1', 1, '2026-01-01T00:00:00', '2026-01-01T00:00:00')")
                    .arg(i + 1)
                    .arg(QString::fromLatin1(names[i]))
                    .toStdString());
    }
    // Stores the session before opening the route, then waits for the first load to end, so
    // callers can read cards at once. The checks are EXPECT because a fatal ASSERT cannot be used
    // in a function that returns a value; on failure the caller may therefore receive null.
    ManageUsersScreen* openAs(const QString& level, QSize size = QSize(1100, 800)) {
        storeSession(1, userJson(3, 1, 1, level));
        openRoute(QStringLiteral("/manage_users"), size);
        auto* s = qobject_cast<ManageUsersScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // The null test keeps the wait from dereferencing a failed cast; it then times out and is
        // reported as a failure.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // The list reply has to be in place before the page opens, because opening it already triggers
    // the first read.
    ManageUsersScreen* openAdmin(Json users, QSize size = QSize(1100, 800)) {
        server().reply(QStringLiteral("GET"), kUsers, FakeReply::json(listReply(std::move(users))));
        return openAs(QStringLiteral("company_admin"), size);
    }
    int rowOf(ManageUsersScreen* s, const QString& title) { return rowOfTitle(s, title); }
    static QStringList badgeTexts(const CardView& c) {
        QStringList out;
        for (const CardBadge& b : c.badges) out << b.text;
        return out;
    }
    // Returns the posted actions in the order they were recorded, so posts()[1] is the second
    // action of the test. It is a fresh copy on each call, which lets wait conditions poll it.
    QList<RecordedRequest> posts() {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests(kUsers))
            if (r.method == QLatin1String("POST")) out << r;
        return out;
    }
    // Counts list reads as everything sent to the address minus the posts. The load on opening
    // counts too, so one later reload makes 2.
    int lists() { return server().count(kUsers) - int(posts().size()); }
    // Imitates a user's choice in a combo box. setCurrentIndex() does not emit activated(), which
    // Qt keeps for user interaction, so it is emitted by hand; this also makes choosing the
    // current item again count as a pick. A label that is not found ends this helper, not the
    // calling test.
    static void pick(QComboBox* box, const QString& label) {
        const int i = box->findText(label);
        ASSERT_GE(i, 0) << label.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
    // Gives the labels of the ticked permissions in the order of allPermissionKeys(), not in the
    // order they were clicked, so expected lists must follow that order.
    static QStringList ticked(RecordFormSheet* f) {
        QStringList out;
        for (const QString& key : UserManagementService::allPermissionKeys())
            if (ManageUsersScreen::permissionBox(f, key)->isChecked()) out << ManageUsersScreen::permissionBox(f, key)->text();
        return out;
    }
    // Counts the permission boxes that cannot be changed, ticked or not.
    static int locked(RecordFormSheet* f) {
        int n = 0;
        for (const QString& key : UserManagementService::allPermissionKeys())
            if (!ManageUsersScreen::permissionBox(f, key)->isEnabled()) ++n;
        return n;
    }
    // Saves the form and returns the request it produced. The number of posts is taken before the
    // click, so an earlier post cannot satisfy the wait. The form closes even when the server
    // refuses the save, so f must not be used after this call.
    RecordedRequest saveAndWait(RecordFormSheet* f) {
        const int before = int(posts().size());
        click(f->saveButton());
        EXPECT_TRUE(waitUntil([&] { return int(posts().size()) > before; }));
        EXPECT_TRUE(waitUntil([&] { return RecordFormSheet::openForm() == nullptr; }));
        return posts().last();
    }
};

// Being a manager is not enough to enter: both levels get the refusal, and the add button is
// hidden.
TEST_F(ManageUsersScreenTest, ANonAdministratorSeesTheRefusalAndNothingIsAsked) {
    for (const char* level : {"viewer", "manager"}) {
        SCOPED_TRACE(level);
        ManageUsersScreen* s = openAs(QString::fromLatin1(level));
        EXPECT_TRUE(s->isRestricted());
        EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Accès réservé aux administrateurs")));
        EXPECT_FALSE(s->addButton()->isVisible());
        closeWindow();
    }
    // Checked after both levels and for every method, so it also rules out a list read whose
    // result would merely be hidden.
    EXPECT_EQ(server().count(kUsers), 0);
}

// Each of the four accounts has a different shape: the signed-in one, one with ids sent as
// strings, one with missing fields, and one whose role and branch are unknown.
TEST_F(ManageUsersScreenTest, CardsShowTheListAsTheServerSentIt) {
    // Only branch 1 exists, so "1" resolves to Gombe, while 0 and the unknown 42 both fall back to
    // the text for all branches.
    seedBranches(1);
    ManageUsersScreen* s = openAdmin(Json::array({
        user(3, "Moi", "Admin", {{"role", "admin"}}),
        user("8", "Ana", "Kabila", {{"status", "inactive"}, {"succursale_id", "1"}, {"phone", "+243 81"}}),
        user(9, "", "", {{"role", nullptr}, {"status", nullptr}, {"username", "jdoe"}, {"succursale_id", 0}}),
        user(10, "Paul", "", {{"role", "chef"}, {"succursale_id", 42}}),
    }));
    ASSERT_EQ(s->visibleCount(), 4);
    const RecordedRequest list = *server().last(kUsers);
    EXPECT_EQ(list.header(QStringLiteral("Authorization")).value_or(QString()), QStringLiteral("Bearer tok-123"));

    const CardView me = s->cardAt(rowOf(s, QStringLiteral("Moi Admin")));
    // Id 3 is the session's own account, so its card offers neither the status change nor the
    // deletion.
    EXPECT_EQ(buttonLabels(me), QStringList{QStringLiteral("Modifier")}) << "the account in use";
    EXPECT_EQ(me.badges.front().text, QStringLiteral("Administrateur"));

    // An inactive account gets a second badge after the role, and its status button offers to
    // reactivate. An active one has the role badge alone and a button to deactivate.
    const CardView ana = s->cardAt(rowOf(s, QStringLiteral("Ana Kabila")));
    EXPECT_EQ(badgeTexts(ana), (QStringList{QStringLiteral("Gérant"), QStringLiteral("Inactif")}));
    EXPECT_EQ(buttonLabels(ana), (QStringList{QStringLiteral("Modifier"), QStringLiteral("Réactiver"), QStringLiteral("Supprimer")}));
    EXPECT_EQ(ana.subtitle, QStringLiteral("u@kesoru.cd  ·  +243 81"));
    EXPECT_EQ(ana.lines, QStringList{QStringLiteral("🏢 Gombe")});

    // With both names empty the title falls back to the username. The role key was erased by
    // user(), and the card then shows the cashier role.
    const CardView unnamed = s->cardAt(rowOf(s, QStringLiteral("jdoe")));
    ASSERT_FALSE(unnamed.badges.empty());
    EXPECT_EQ(unnamed.badges.front().text, QStringLiteral("Caissier"));
    EXPECT_EQ(unnamed.badges.front().tone, StatusTone::Success);
    EXPECT_EQ(badgeTexts(unnamed).size(), 1) << "a missing status is active";
    EXPECT_EQ(unnamed.lines, QStringList{QStringLiteral("🏢 Toutes les succursales")});
    EXPECT_TRUE(buttonLabels(unnamed).contains(QStringLiteral("Désactiver")));

    const CardView paul = s->cardAt(rowOf(s, QStringLiteral("Paul")));
    EXPECT_EQ(paul.badges.front().text, QStringLiteral("chef")) << "a role outside the table as it stands";
    EXPECT_EQ(paul.lines, QStringList{QStringLiteral("🏢 Toutes les succursales")});

    // Saves four pictures, light and dark at two widths, for a person to look at; the images
    // themselves are not compared. The preference is set before the page is opened again, and
    // closing the window ends the life of the page used above, so s must not be used from here on.
    for (bool dark : {false, true})
        for (int width : {1200, 420}) {
            prefs().setBool(kDashboardDarkModeKey, dark);
            closeWindow();
            ManageUsersScreen* shot = openAdmin(Json::array({user(3, "Moi", "Admin", {{"role", "admin"}}),
                                                             user("8", "Ana", "Kabila", {{"status", "inactive"}, {"succursale_id", "1"}}),
                                                             user(9, "", "", {{"role", nullptr}, {"username", "jdoe"}})}),
                                                QSize(width, 760));
            window()->grab().save(shotsFolder(QStringLiteral("administration")) +
                                  QStringLiteral("/users_%1_%2.png").arg(dark ? "dark" : "light").arg(width));
            (void)shot;
        }
}

TEST_F(ManageUsersScreenTest, TheLastCardStaysClearOfTheAddButton) {
    Json users = Json::array();
    // The last name in extra replaces "Kabila", giving twelve distinct titles from "Agent N0" to
    // "Agent N11".
    for (int i = 0; i < 12; ++i) users.push_back(user(10 + i, "Agent", "Kabila", {{"last_name", toStd(QStringLiteral("N%1").arg(i))}}));
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        // The list is passed by value, so the second width opens with the same twelve accounts.
        expectLastCardClearOfAdd(openAdmin(users, QSize(width, 760)));
        closeWindow();
    }
}

// Covers two status changes that succeed and a deletion that is refused. The same POST reply
// serves both status changes, as no new one is set between them.
TEST_F(ManageUsersScreenTest, StatusChangesAndDeletionsAreSentThenTheListReloads) {
    ManageUsersScreen* s = openAdmin(Json::array({user(8, "Ana", "Kabila", {{"status", "inactive"}}), user(9, "Jo", "Mbuyi")}));
    server().reply(QStringLiteral("POST"), kUsers, FakeReply::json({{"success", true}, {"message", "Utilisateur activé"}}));
    // What the reload brings is shown, though the buttons come back after it started.
    server().reply(QStringLiteral("GET"), kUsers,
                   FakeReply::json(listReply(Json::array({user(8, "Ana", "Kabila"), user(9, "Jo", "Mbuyi"), user(10, "Léa", "Tshala")}))));
    // Taken after the page has loaded, so the opening read is already included and each later
    // reload adds exactly one.
    const int before = lists();
    pressCardButton(s, rowOf(s, QStringLiteral("Ana Kabila")), QStringLiteral("toggle"));
    // The loading flag alone would not do: it is also false between the click and the start of the
    // reload. Requiring one more list read first makes sure the new list has arrived.
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1 && lists() == before + 1 && !s->isLoading(); }));
    // The first list had two accounts and the reloaded one has three, so a count of 3 proves that
    // the cards come from the new reply and not from a local change to the old list.
    EXPECT_EQ(s->visibleCount(), 3);
    // Compares the whole body in order, so an extra field would fail here as well.
    EXPECT_EQ(posts()[0].form, (QList<std::pair<QString, QString>>{{QStringLiteral("action"), QStringLiteral("activate")},
                                                                   {QStringLiteral("user_id"), QStringLiteral("8")}}));
    EXPECT_EQ(lastSnackText(), QStringLiteral("Utilisateur activé"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);

    // Jo is active, so the same button now asks for the opposite action.
    pressCardButton(s, rowOf(s, QStringLiteral("Jo Mbuyi")), QStringLiteral("toggle"));
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 2 && lists() == before + 2 && !s->isLoading(); }));
    EXPECT_EQ(posts()[1].formValue(QStringLiteral("action")), QStringLiteral("deactivate"));

    // The deletion asks first; a refusal is shown in red and the list is not read again.
    server().reply(QStringLiteral("POST"), kUsers, FakeReply::json({{"success", false}, {"message", "Utilisateur introuvable"}}));
    const int listed = lists();
    pressCardButton(s, rowOf(s, QStringLiteral("Jo Mbuyi")), QStringLiteral("delete"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("Supprimer cet utilisateur ?")));
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("Jo Mbuyi sera définitivement supprimé. Cette action est irréversible.")));
    click(findButton(dialog, QStringLiteral("Supprimer")));
    // No reload is expected, so the wait is on isActing(), which ends once the refusal has been
    // handled.
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 3 && !s->isActing(); }));
    EXPECT_EQ(posts()[2].formValue(QStringLiteral("action")), QStringLiteral("delete"));
    EXPECT_EQ(posts()[2].formValue(QStringLiteral("user_id")), QStringLiteral("9"));
    EXPECT_EQ(lastSnackText(), QStringLiteral("Utilisateur introuvable"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_EQ(lists(), listed);
}

TEST_F(ManageUsersScreenTest, AFailedLoadKeepsThePreviousListUnderTheMessage) {
    ManageUsersScreen* s = openAdmin(Json::array({user(8, "Ana", "Kabila")}));
    ASSERT_EQ(s->visibleCount(), 1);
    // Three ways to fail: a refusal with its own text, which is shown even under status 401; a
    // refusal without text, which gets a general message; and a body that is not JSON, which gets
    // another.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"refused", FakeReply::json({{"success", false}, {"message", "Session expirée"}}, 401), "Session expirée"},
        {"refused_without_message", FakeReply::json({{"success", false}}), "Erreur de chargement"},
        {"not_json", FakeReply::text("oops", "text/plain", 500), "Réponse serveur invalide"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().reply(QStringLiteral("GET"), kUsers, c.reply);
        // The wait below depends on reload() raising the loading flag before it returns; otherwise
        // it would pass at once and the checks would read the previous state.
        s->reload();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        // The expected texts contain accents, so they are read as UTF-8; Latin-1 would garble
        // them.
        EXPECT_EQ(lastSnackText(), QString::fromUtf8(c.message));
        EXPECT_EQ(s->visibleCount(), 1);
    }
}

// Follows the creation form from its defaults through several role changes to the exact request. A
// pick replaces the ticks instead of adding to them.
TEST_F(ManageUsersScreenTest, ANewUserOpensAsACashierAndPresetsFollowEachPick) {
    seedBranches(1);
    ManageUsersScreen* s = openAdmin(Json::array());
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Aucun utilisateur")));
    click(s->addButton());
    RecordFormSheet* f = waitForRecordForm();
    ASSERT_TRUE(f);
    EXPECT_TRUE(visibleTexts(f->container()).contains(QStringLiteral("Nouvel utilisateur")));
    EXPECT_EQ(choiceOf(f, "role")->currentText(), QStringLiteral("Caissier"));
    EXPECT_EQ(choiceOf(f, "succursale")->currentText(), QStringLiteral("Toutes les succursales"));
    EXPECT_FALSE(f->form()->editor(QStringLiteral("status"))) << "no status for a new user";
    EXPECT_FALSE(ManageUsersScreen::branchBox(f, 1)) << "one branch: no accessible branches";
    EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("Vente (point de vente)"), QStringLiteral("Rapport de caisse")}));

    // The index does not change here, so it is the activated() sent by pick() that reaches the
    // form. The two ticks present on opening are gone afterwards.
    pick(choiceOf(f, "role"), QStringLiteral("Caissier"));
    EXPECT_TRUE(ticked(f).isEmpty()) << "the same role again clears";
    // An administrator has the permissions ticked and locked. The number 50 is written out, so a
    // change to the permission keys has to be reflected here.
    pick(choiceOf(f, "role"), QStringLiteral("Administrateur"));
    EXPECT_EQ(ticked(f).size(), 50);
    EXPECT_EQ(locked(f), 50);
    // isVisibleTo() asks whether the note is hidden relative to the form, so the answer does not
    // depend on the form itself being on screen.
    EXPECT_TRUE(ManageUsersScreen::adminNote(f)->isVisibleTo(f->form()));
    // Leaving the administrator role must both unlock the boxes and drop their ticks, otherwise
    // the new role would inherit full rights.
    pick(choiceOf(f, "role"), QStringLiteral("Gérant"));
    EXPECT_TRUE(ticked(f).isEmpty());
    EXPECT_EQ(locked(f), 0);
    EXPECT_FALSE(ManageUsersScreen::adminNote(f)->isVisibleTo(f->form()));
    pick(choiceOf(f, "role"), QStringLiteral("Cuisinier"));
    EXPECT_EQ(ticked(f), QStringList{QStringLiteral("Accès à la cuisine (commandes à préparer)")});
    // Clicked after the last role pick, since another pick would wipe it. It shows that a
    // permission can be added by hand to a preset.
    ManageUsersScreen::permissionBox(f, QStringLiteral("transfer_stock"))->click();

    // The spaces around the name and the email are typed on purpose; the request below must carry
    // both values trimmed.
    typeText(f->form()->editor(QStringLiteral("first_name")), QStringLiteral(" Ana "));
    typeText(f->form()->editor(QStringLiteral("email")), QStringLiteral("ana@kesoru.cd "));
    server().reply(QStringLiteral("POST"), kUsers, FakeReply::json({{"success", true}, {"message", "Utilisateur créé"}}));
    const RecordedRequest sent = saveAndWait(f);
    // The full body in order. Empty text fields are still sent, including the password, and 0
    // stands for all branches. Permissions that are not ticked are left out, and transfer_stock
    // comes before manage_kitchen although it was ticked later.
    EXPECT_EQ(sent.form, (QList<std::pair<QString, QString>>{
                             {QStringLiteral("action"), QStringLiteral("add")},
                             {QStringLiteral("email"), QStringLiteral("ana@kesoru.cd")},
                             {QStringLiteral("password"), QString()},
                             {QStringLiteral("role"), QStringLiteral("cuisine")},
                             {QStringLiteral("first_name"), QStringLiteral("Ana")},
                             {QStringLiteral("last_name"), QString()},
                             {QStringLiteral("phone"), QString()},
                             {QStringLiteral("succursale_id"), QStringLiteral("0")},
                             {QStringLiteral("succursale_ids"), QString()},
                             {QStringLiteral("transfer_stock"), QStringLiteral("1")},
                             {QStringLiteral("manage_kitchen"), QStringLiteral("1")},
                         }));
    EXPECT_EQ(sent.header(QStringLiteral("Authorization")).value_or(QString()), QStringLiteral("Bearer tok-123"));
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Utilisateur créé") && !s->isLoading(); }));
    EXPECT_EQ(lists(), 2) << "reloaded after the creation";
}

// Values the form cannot display must survive a save untouched, and an empty password field must
// not reach the server on an update.
TEST_F(ManageUsersScreenTest, EditingSendsBackWhatWasStoredAndThePasswordOnlyWhenTyped) {
    seedBranches(3);
    // The stored values mix types on purpose. Of the four permission flags, 1 and "1" count as
    // granted, while true and "true" do not; in the branch list "3" and 2 are accepted and "x" is
    // dropped.
    ManageUsersScreen* s = openAdmin(Json::array({user(8, "Ana", "Kabila",
                                                       {{"status", "suspended"},
                                                        {"succursale_id", 0},
                                                        {"succursales_accessibles", Json::array({"3", 2, "x"})},
                                                        {"allow_sale", 1},
                                                        {"delete_sale", "1"},
                                                        {"manage_expense", true},
                                                        {"manage_kitchen", "true"}})}));
    // Refusing the save leaves the account as it was, so the second half of the test can reopen
    // the same card. The reply serves both saves.
    server().reply(QStringLiteral("POST"), kUsers, FakeReply::json({{"success", false}, {"message", "Email déjà utilisé"}}));
    pressCardButton(s, 0, QStringLiteral("edit"));
    RecordFormSheet* f = waitForRecordForm();
    ASSERT_TRUE(f);
    EXPECT_TRUE(visibleTexts(f->container()).contains(QStringLiteral("Modifier l'utilisateur")));
    EXPECT_EQ(choiceOf(f, "succursale")->currentIndex(), -1) << "branch 0 shows no item";
    EXPECT_EQ(choiceOf(f, "status")->currentIndex(), -1) << "an unknown status shows no item";
    EXPECT_EQ(choiceOf(f, "role")->currentText(), QStringLiteral("Gérant"));
    EXPECT_EQ(ticked(f), (QStringList{QStringLiteral("Vente (point de vente)"), QStringLiteral("Supprimer une vente")}));
    // With three branches the boxes exist, unlike in the creation test, where there is a single
    // branch.
    ASSERT_TRUE(ManageUsersScreen::branchBox(f, 1));
    EXPECT_FALSE(ManageUsersScreen::branchBox(f, 1)->isChecked());
    EXPECT_TRUE(ManageUsersScreen::branchBox(f, 2)->isChecked());
    EXPECT_TRUE(ManageUsersScreen::branchBox(f, 3)->isChecked());
    RecordedRequest sent = saveAndWait(f);
    EXPECT_EQ(sent.formValue(QStringLiteral("action")), QStringLiteral("update"));
    EXPECT_EQ(sent.formValue(QStringLiteral("user_id")), QStringLiteral("8"));
    // Neither combo box has a current item, yet the stored status and branch go back as they came.
    // Saving must not replace them with a default.
    EXPECT_EQ(sent.formValue(QStringLiteral("status")), QStringLiteral("suspended"));
    EXPECT_EQ(sent.formValue(QStringLiteral("succursale_id")), QStringLiteral("0"));
    // The ids keep the order in which the server stored them, 3 before 2.
    EXPECT_EQ(sent.formValue(QStringLiteral("succursale_ids")), QStringLiteral("3,2"));
    // The field must be absent, not empty: formValue() gives no value here, whereas a creation
    // sends an empty password.
    EXPECT_FALSE(sent.formValue(QStringLiteral("password"))) << "no password typed";
    EXPECT_FALSE(sent.formValue(QStringLiteral("manage_expense")));
    EXPECT_EQ(sent.formValue(QStringLiteral("delete_sale")), QStringLiteral("1"));
    ASSERT_TRUE(waitUntil([&] { return lastSnackText() == QStringLiteral("Email déjà utilisé"); }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);

    // Assigning a branch ticks and locks its box without adding it to the set; a typed password
    // goes as typed and is written nowhere else.
    pressCardButton(s, 0, QStringLiteral("edit"));
    // The earlier form closed with the save, so the pointer has to be renewed before any further
    // use.
    f = waitForRecordForm();
    ASSERT_TRUE(f);
    pick(choiceOf(f, "succursale"), QStringLiteral("Gombe"));
    EXPECT_TRUE(ManageUsersScreen::branchBox(f, 1)->isChecked());
    EXPECT_FALSE(ManageUsersScreen::branchBox(f, 1)->isEnabled());
    // This box was ticked from the stored list, so the click removes 3 from the set.
    ManageUsersScreen::branchBox(f, 3)->click();
    typeText(f->form()->editor(QStringLiteral("password")), QStringLiteral(" S3cret! "));
    sent = saveAndWait(f);
    EXPECT_EQ(sent.formValue(QStringLiteral("succursale_id")), QStringLiteral("1"));
    // The stored set was 3 and 2. Unticking 3 leaves 2, and the assigned branch 1 is not listed
    // although its box is ticked.
    EXPECT_EQ(sent.formValue(QStringLiteral("succursale_ids")), QStringLiteral("2"));
    // Unlike the name and the email, the password keeps its outer spaces, because they may be part
    // of it.
    EXPECT_EQ(sent.formValue(QStringLiteral("password")), QStringLiteral(" S3cret! "));
    // The first save already left a message in the history, so it is the running task count that
    // makes this wait for the second save. The logs are read only after that, when its lines have
    // been written.
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty() && s->runningTasks() == 0; }));
    for (const QString& line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("S3cret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("token="))) << line.toStdString();
    }
    // The messages shown to the user are searched too, since a text that repeats the request would
    // expose the password on screen.
    for (const SnackBar::Shown& shown : SnackBar::recent()) EXPECT_FALSE(shown.text.contains(QStringLiteral("S3cret")));
}

// Produces four pictures of the edit form, light and dark at two widths, for checking by eye. The
// assertion covers only that the form opens.
TEST_F(ManageUsersScreenTest, TheFormLooksRightInBothPalettesAndWidths) {
    seedBranches(3);
    for (bool dark : {false, true})
        for (int width : {1200, 420}) {
            // Set before the page opens, so the page and the form are built with the chosen
            // palette.
            prefs().setBool(kDashboardDarkModeKey, dark);
            ManageUsersScreen* s = openAdmin(Json::array({user(8, "Ana", "Kabila", {{"succursale_id", 2}})}), QSize(width, 900));
            pressCardButton(s, 0, QStringLiteral("edit"));
            RecordFormSheet* f = waitForRecordForm();
            ASSERT_TRUE(f);
            // Lets pending layout and paint events run, so the picture shows the finished form.
            QCoreApplication::processEvents();
            // A form shown as a dialog is captured by its own container; otherwise the whole
            // window is taken. A name looks like user_form_dark_420.png, so the four passes do not
            // overwrite one another.
            const QString name = QStringLiteral("/user_form_%1_%2.png").arg(dark ? "dark" : "light").arg(width);
            (f->isDialog() ? f->container() : static_cast<QWidget*>(window()))->grab().save(shotsFolder(QStringLiteral("administration")) + name);
            // The form is closed before its window, so the next pass starts with none open and
            // waits for its own.
            f->close();
            closeWindow();
        }
}

} // namespace
