/*
 * Exercises the customers page from end to end: rows are written straight into the local database,
 * the page is opened by its route, and clicks, menu entries and dialogs are driven as a user
 * would. Results are read from three places: the snack bars shown, the local tables, and the
 * requests the fake server received. The debt tests follow a payment from the card to the server
 * call, then through the sales and reservations synchronisations to the reload. Loading, dialogs
 * and requests are asynchronous, so tests wait for a visible result before the next step, and
 * pause briefly before asserting that nothing happened.
 */
#include "core/sqlite_helpers.h"
#include "screens/clients/clients_screen.h"
#include "services/client_debt_reward_service.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/fidelite_client.h"
#include "services/sync_engine.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "viewmodels/clients_viewmodel.h"
#include "viewmodels/server_operation.h"
#include "widgets/bottom_sheet.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

QString shots() { return shotsFolder(QStringLiteral("customers")); }

// Fixture with a signed-in administrator of company 1, short service timeouts and a fake share
// service. Its helpers fill the tables directly, find a card by the customer's name, and drive the
// menus and dialogs. Most of them poll or return an empty value instead of failing, so the test
// has to assert on what they return.
class ClientsScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        storeSession(1, userJson(3, 1, 1, QStringLiteral("company_admin")));
        // The rate matters when debts in two currencies are compared: at 2800, 1 USD weighs more
        // than 2000 FC.
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boutique Élite"}, {"usd_rate", 2800.0}});
        // The timeouts are static and shared by the tests, so TearDown resets them, even after a
        // test has set a shorter one of its own.
        ClientDebtRewardService::setTimeout(3000ms);
        FideliteClient::setTimeout(3000ms);
        // The history of snack bars is static as well; without this, lastSnack() could return a
        // message left by an earlier test.
        SnackBar::clearRecent();
        auto share = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before the move, since `share` is empty afterwards. The service
        // then owns the fake, and `pdfShare` may be used as long as that instance stays installed.
        pdfShare = share.get();
        PrintShareService::setInstance(std::move(share));
    }
    void TearDown() override {
        ClientDebtRewardService::resetTimeout();
        FideliteClient::resetTimeout();
        ScreenTest::TearDown();
    }

    // The server id decides the synchronisation state: with one the customer counts as
    // synchronised, without one as known locally only, and actions that need the server are
    // refused. Returns the local row id, which differs from the server id.
    int64_t addClient(const QString& first, const QString& last, const QString& phone, std::optional<QString> syncId = {},
                      std::optional<QString> email = {}) {
        Client c;
        c.firstName = first;
        c.lastName = last;
        c.phone = phone;
        c.email = email;
        c.companyId = 1;
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        return ClientsStore().insertClient(c);
    }
    // Writes a sale without tax or discount, so the same total fills the three total columns. What
    // stays owed is total less paid: 10000 with 4000 paid leaves 6000. With paid equal to total
    // the sale counts as a purchase but not as a debt.
    void addSale(int64_t client, const char* currency, double total, double paid) {
        sqlite::exec(DatabaseService::instance().database(),
                     "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, montant_paye, "
                     "payment_method, payment_currency, created_by, company_id, client_id, cancelled, is_synced) "
                     "VALUES ('V', '2025-03-01', ?, ?, 0, ?, ?, 'cash', ?, 1, 1, ?, 0, 1)",
                     {total, total, total, paid, currency, client});
    }
    // The guarantee adds to what is owed, while the discount and the payments reduce it: 100 + 20
    // - 10 - 50 gives 60.
    void addReservation(int64_t client, const char* currency, double total, double guarantee, double remise, double paid) {
        sqlite::exec(DatabaseService::instance().database(),
                     "INSERT INTO reservations (client_id, room_id, check_in, check_out, total_price, guarantee_amount, "
                     "remise_montant, amount_paid, reservation_currency, status, created_by, company_id, is_synced) "
                     "VALUES (?, 1, '2025-03-01', '2025-03-02', ?, ?, ?, ?, ?, 'confirmed', 1, 1, 1)",
                     {client, total, guarantee, remise, paid, currency});
    }
    // The hotel reservations' synchronisations the screen ran: each reads the reservations once.
    int reservationSyncs() {
        int n = 0;
        // Requests with another method on the same endpoint are left out; the comparison adds 0 or
        // 1. The server's log keeps growing during a test, so compare with an earlier count when
        // several synchronisations are expected.
        for (const RecordedRequest& r : server().requests(QStringLiteral("mobile_reception.php")))
            n += r.method == QLatin1String("GET");
        return n;
    }
    // Reads the stored row rather than what the screen holds. A null value means the row is gone,
    // which is how the tests recognise a deletion.
    Json clientRow(int64_t id) {
        const auto r = sqlite::query(DatabaseService::instance().database(), "SELECT * FROM clients WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }

    ClientsScreen* openScreen() {
        openRoute(QStringLiteral("/clients"));
        auto* s = qobject_cast<ClientsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // The list loads asynchronously, so the rows and figures can be relied on once loading has
        // ended. The null check is needed because the expectation above reports a wrong page
        // without stopping the test.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        QTest::qWait(10);
        return s;
    }
    // The row of the client shown under that name.
    int rowOf(ClientsScreen* s, const QString& fullName) {
        // The index belongs to the list as currently filtered and loaded. A search or a reload can
        // shift it, so it is looked up again after either; -1 means the name isn't shown.
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->visibleRow(i).client.fullName() == fullName) return i;
        return -1;
    }
    // Where the card's button ("close", "pay", "adjust", or "menu") is, in the view's viewport.
    static QRect cardButton(ClientsScreen* s, int row, const QString& id) {
        // The menu button's rectangle is worked out by the card delegate from the row's place in
        // the view; the other buttons are asked of the screen. An empty rectangle stands for a
        // button the card doesn't show.
        if (id == QLatin1String("menu"))
            return s->actionIds(row).isEmpty() ? QRect() : CardViewDelegate::menuRect(s->view()->visualRect(s->view()->model()->index(row, 0)));
        return s->cardButtonRect(row, id);
    }
    void clickCard(ClientsScreen* s, int row, const QString& button) {
        // Scroll first: the rectangle is in viewport coordinates, and a click on a row outside the
        // visible part would reach nothing.
        s->view()->scrollTo(s->view()->model()->index(row, 0));
        const QRect r = cardButton(s, row, button);
        // A fatal assertion leaves just this helper, not the calling test, which goes on with its
        // next statement.
        ASSERT_FALSE(r.isEmpty()) << button.toStdString();
        QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The card's menu entries as they would show.
    static QStringList cardMenuLabels(ClientsScreen* s, int row) {
        QStringList out;
        for (QAction* a : s->cardMenu(row)->actions()) out << a->text();
        return out;
    }
    // Runs a card menu entry by its label, as choosing it in the menu does.
    static bool chooseCardMenu(ClientsScreen* s, int row, const QString& text) {
        // Returns false when the entry isn't offered, so a test that asserts the result also
        // checks that the menu contains it. It leaves the loop as soon as the entry has run, since
        // the action may change the menu.
        for (QAction* a : s->cardMenu(row)->actions())
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        return false;
    }
    static QToolButton* clearButton(ClientsScreen* s) { return s->searchField()->findChild<QToolButton*>(); }
    static QLineEdit* lineOf(RecordFormSheet* form, const QString& key) {
        // An editor may be the line edit itself or a composite widget with one inside, so both are
        // tried. For a multi-line field the result is null; those need a cast to QPlainTextEdit.
        QWidget* w = form->form()->editor(key);
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line;
        return w->findChild<QLineEdit*>();
    }
    // Polls the top-level widgets until a visible one has this object name. Hidden dialogs of the
    // same name are passed over, as a closed one may linger until it is deleted. Returns null on a
    // timeout or when the widget isn't a W.
    template <class W = QDialog>
    static W* waitForTop(const QString& name) {
        W* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) found = qobject_cast<W*>(w);
            return found != nullptr;
        });
        return found;
    }
    // The counterpart of waitForTop: true once no visible window carries the name, false if one is
    // still there at the timeout. A hidden window that hasn't been deleted yet counts as gone.
    static bool noTop(const QString& name) {
        return waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) return false;
            return true;
        });
    }
    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Needs at least one recent snack bar, unlike lastSnack(), which returns an empty string for
    // none. Check the text first.
    static SnackBarKind lastKind() { return SnackBar::recent().last().kind; }
    void shot(QWidget* w, const QString& name) {
        QDir().mkpath(shots());
        w->grab().save(shots() + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Not owned: the print and share service holds the object.
    FakePrintShare* pdfShare = nullptr;
};

TEST_F(ClientsScreenTest, ListSearchCountAndCardActionsFollowTheDebts) {
    // The mixed case is deliberate: "kabila" is in this customer's last name and "KABILA" in the
    // other's e-mail, so the search for "KAB" must ignore case and look at both fields.
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    const int64_t awa = addClient(QStringLiteral("Awa"), QStringLiteral("Mbuyi"), QStringLiteral("0999"), {},
                                  QStringLiteral("awa@KABILA.cd"));
    // An empty first name, to check the avatar that replaces the missing initial further down.
    addClient(QStringLiteral(""), QStringLiteral("Sans prénom"), QStringLiteral("0777"));
    const int64_t paul = addClient(QStringLiteral("Paul"), QStringLiteral("Ilunga"), QStringLiteral("0888"));
    addSale(jean, "CDF", 10000, 4000);
    addReservation(awa, "USD", 100, 20, 10, 50); // 60 USD owed
    addSale(paul, "CDF", 5000, 5000);

    ClientsScreen* s = openScreen();
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Clients"));
    EXPECT_EQ(s->countText(), QStringLiteral("4 client(s)"));
    EXPECT_DOUBLE_EQ(s->figuresOf(awa).detteUsd, 60);
    shot(window(), QStringLiteral("clients_liste"));

    typeText(s->searchField(), QStringLiteral("KAB"));
    EXPECT_EQ(s->countText(), QStringLiteral("2 client(s)")) << "the name of one, the e-mail of the other";
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("n k")); // across the blank between first and last name
    EXPECT_EQ(s->countText(), QStringLiteral("1 client(s)"));
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("KAB"));
    QToolButton* clear = clearButton(s);
    ASSERT_TRUE(clear);
    // The clear button follows the text, so it appears after typing and goes away once the field
    // is empty; both changes are awaited.
    EXPECT_TRUE(waitUntil([&] { return clear->isVisible(); }));
    click(clear);
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !clear->isVisible(); }));
    EXPECT_EQ(s->countText(), QStringLiteral("4 client(s)"));

    const int j = rowOf(s, QStringLiteral("Jean kabila"));
    // A debt of 10000 - 4000 = 6000 in francs alone: the menu offers the franc payment, leaves out
    // the dollar one and offers no deletion.
    EXPECT_EQ(cardMenuLabels(s, j), (QStringList{"Modifier", "Détails dette", "Payer dette FC", "Récompenser", "Fidélité"}));
    const int a = rowOf(s, QStringLiteral("Awa Mbuyi"));
    EXPECT_EQ(cardMenuLabels(s, a), (QStringList{"Modifier", "Détails dette", "Payer dette USD", "Récompenser", "Fidélité"}))
        << "no franc debt, no franc entry; no deletion while in debt";
    const int p = rowOf(s, QStringLiteral("Paul Ilunga"));
    // The sale is paid in full, 5000 of 5000, so the debt entries are gone and the deletion is
    // offered. Having bought something is not what blocks it.
    EXPECT_EQ(cardMenuLabels(s, p), (QStringList{"Modifier", "Récompenser", "Fidélité", "Supprimer"}));
    EXPECT_TRUE(cardButton(s, p, QStringLiteral("pay")).isEmpty()) << "no debt buttons";
    EXPECT_FALSE(cardButton(s, j, QStringLiteral("close")).isEmpty());
    for (int i = 0; i < s->visibleCount(); ++i)
        if (s->visibleRow(i).client.firstName.isEmpty()) EXPECT_EQ(s->cardAt(i).avatar, QStringLiteral("?"));
    EXPECT_EQ(s->cardAt(j).lines, QStringList{QStringLiteral("Montant : 10000 FC  ·  Payé : 4000 FC")}) << "no dollars line";
    // The card shows the total and the paid amount on one line and the difference apart: 10000 -
    // 4000 = 6000.
    EXPECT_EQ(s->cardAt(j).amount, QStringLiteral("Solde : 6000 FC"));
    EXPECT_EQ(s->cardAt(a).lines.size(), 2) << "a dollar debt adds the dollars line";

    // A customer in debt in dollars only: "Payer" opens the dollar payment straight away (after the
    // server-id check: this one was never synchronised).
    clickCard(s, a, QStringLiteral("pay"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);

    // A search without a match shows the same empty state as an empty list, and adding a customer
    // stays possible.
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(s->countText(), QStringLiteral("0 client(s)"));
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun client trouvé"));
    EXPECT_TRUE(s->addButton()->isVisible());
    EXPECT_EQ(s->addButton()->text(), QStringLiteral("+  Ajouter un client"));
}

TEST_F(ClientsScreenTest, TheFormValidatesAddsEditsAndDeletionIsLocalAndRefusedInDebt) {
    const int64_t debtor = addClient(QStringLiteral("Marie"), QStringLiteral("Debt"), QStringLiteral("0811"));
    // This customer remains to the end, so the list should count two rows after the addition and
    // one after the deletion.
    addSale(debtor, "USD", 10, 0);
    ClientsScreen* s = openScreen();
    click(s->titleBar()->actionButton(QStringLiteral("Ajouter")));
    RecordFormSheet* sheet = RecordFormSheet::openForm();
    ASSERT_TRUE(sheet);
    // Saving closes the form and may delete it; the QPointer lets the check after the save accept
    // either state without touching freed memory.
    QPointer<QWidget> form = sheet->container();
    EXPECT_EQ(form->objectName(), QStringLiteral("clientForm"));
    EXPECT_TRUE(findLabel(form, QStringLiteral("Nouveau client")));
    QPushButton* save = sheet->saveButton();
    EXPECT_EQ(save->text(), QStringLiteral("Ajouter"));
    EXPECT_EQ(sheet->form()->label(QStringLiteral("first_name"))->text(), QStringLiteral("Prénom *"));
    EXPECT_EQ(sheet->form()->editor(QStringLiteral("first_name"))->y(), sheet->form()->editor(QStringLiteral("last_name"))->y())
        << "first and last names side by side";
    // One required field is filled and two are left empty, so the errors must appear for each
    // field on its own and the form must stay open.
    typeText(lineOf(sheet, QStringLiteral("last_name")), QStringLiteral("Kabila"));
    click(save);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("first_name")), QStringLiteral("Champ requis"));
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("last_name")), QString());
    EXPECT_EQ(sheet->form()->errorText(QStringLiteral("phone")), QStringLiteral("Champ requis"));
    shot(form, QStringLiteral("clients_formulaire_erreurs"));

    typeText(lineOf(sheet, QStringLiteral("first_name")), QStringLiteral("Jean"));
    // The spaces are typed on purpose: the phone must be stored trimmed as "0810", and an e-mail
    // of blanks must become null, like the fields left empty.
    typeText(lineOf(sheet, QStringLiteral("phone")), QStringLiteral(" 0810 "));
    typeText(lineOf(sheet, QStringLiteral("email")), QStringLiteral("  "));
    click(save);
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("✅ Client ajouté"); }));
    EXPECT_TRUE(!form || !form->isVisible());
    // The message can appear before the list has been read again, so the new row is awaited before
    // it is looked up.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() == 2; }));
    const int64_t id = s->visibleRow(rowOf(s, QStringLiteral("Jean Kabila"))).client.id.value();
    Json r = clientRow(id);
    EXPECT_EQ(r["phone"], "0810");
    EXPECT_TRUE(r["email"].is_null());
    EXPECT_TRUE(r["id_card"].is_null());
    EXPECT_TRUE(r["address"].is_null());

    // The server knows this customer now; an edit keeps that and goes back to the push queue.
    sqlite::exec(DatabaseService::instance().database(),
                 "UPDATE clients SET sync_id = '42', is_synced = 1, created_at = '2024-01-02T03:04:05.000' WHERE id = ?", {id});
    // The row was changed directly in the database, so the list has to be read again before the
    // edit; otherwise the form would start from the row as it was before the server id was set.
    click(s->titleBar()->actionButton(QStringLiteral("Actualiser")));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Jean Kabila")), QStringLiteral("Modifier")));
    ASSERT_TRUE(sheet = RecordFormSheet::openForm());
    form = sheet->container();
    EXPECT_TRUE(findLabel(form, QStringLiteral("Modifier client")));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Modifier"));
    EXPECT_EQ(lineOf(sheet, QStringLiteral("phone"))->text(), QStringLiteral("0810"));
    // The address editor is a multi-line field, which lineOf() would not find.
    typeText(qobject_cast<QPlainTextEdit*>(sheet->form()->editor(QStringLiteral("address"))), QStringLiteral("12 av. Lukusa"));
    click(sheet->saveButton());
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("✅ Client modifié"); }));
    r = clientRow(id);
    EXPECT_EQ(r["sync_id"], "42");
    EXPECT_EQ(r["created_at"], "2024-01-02T03:04:05.000");
    // The edit must clear the synchronised flag while leaving the server id in place: the row is
    // then due to be sent as an update of customer 42, not as a new customer.
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_EQ(r["address"], "12 av. Lukusa");
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));

    ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Jean Kabila")), QStringLiteral("Supprimer")));
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Supprimer le client"));
    EXPECT_EQ(ask->content().text, QStringLiteral("Voulez-vous vraiment supprimer \"Jean Kabila\" ?"));
    ask->clickButton(QStringLiteral("Annuler"));
    // Gives a deletion that was wrongly started the time to run; checked at once, the row would be
    // there in either case.
    QTest::qWait(20);
    EXPECT_FALSE(clientRow(id).is_null());
    ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Jean Kabila")), QStringLiteral("Supprimer")));
    ask = waitForDialog();
    ask->clickButton(QStringLiteral("Supprimer"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("✅ Client supprimé"); }));
    EXPECT_EQ(lastKind(), SnackBarKind::Error) << "shown in red";
    EXPECT_TRUE(clientRow(id).is_null());
    // The debtor's row is the one that stays.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() == 1; }));
    EXPECT_EQ(server().count(QStringLiteral("clients.php")), 0) << "nothing pushed, nothing deleted on the server";
}

TEST_F(ClientsScreenTest, AMenuOpenedBeforeADebtAppearedStillRefusesTheDeletion) {
    const int64_t id = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"));
    ClientsScreen* s = openScreen();
    // The menu is opened with a real click because this same menu has to stay open while the data
    // changes; asking for the card's menu again could give one built from newer figures.
    clickCard(s, 0, QStringLiteral("menu"));
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = s->findChild<QMenu*>(QStringLiteral("cardMenu"))) && menu->isVisible(); }));
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Supprimer")) remove = a;
    ASSERT_TRUE(remove);
    // A sale on credit lands (a synchronisation, another window) while the menu is open: the list
    // still shows no debt, the stored sales do.
    addSale(id, "CDF", 2000, 0);
    // The entry was offered while there was no debt. It must check the stored sales at the moment
    // it runs, not the figures with which the menu was built.
    remove->trigger();
    EXPECT_EQ(lastSnack(), QStringLiteral("Impossible de supprimer un client avec des dettes"));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty()) << "no confirmation asked";
    EXPECT_FALSE(clientRow(id).is_null());

    // Once the list is read again, the menu opened before runs nothing.
    SnackBar::clearRecent();
    s->reload();
    // Waits until the list itself knows of the debt, so what follows tests an outdated menu over
    // fresh rows, the reverse of the case above.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->figuresOf(id).enDette(); }));
    // This is still the action from the first menu, which is why the menu is closed only at the
    // end of the test.
    remove->trigger();
    QTest::qWait(20);
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    EXPECT_FALSE(clientRow(id).is_null());
    EXPECT_FALSE(cardMenuLabels(s, 0).contains(QStringLiteral("Supprimer")));
    menu->close();
}

TEST_F(ClientsScreenTest, ADebtPaymentSendsTheServerIdThenSynchronisesSalesReservationsAndReloads) {
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    // A hotel stay owed; the server, paid since, lists it settled.
    addReservation(jean, "USD", 17.5, 0, 0, 0);
    // Gives the local stay the id under which the server lists it, so the synchronisation updates
    // this row instead of adding a second one. It is the only reservation, hence no condition.
    sqlite::exec(DatabaseService::instance().database(), "UPDATE reservations SET sync_id = '51'", {});
    // The client_id here is the server's 42, not the local row id. With 17.5 paid of 17.5, nothing
    // is owed once this version has replaced the local one.
    const Json settled = {{"id", 51},          {"client_id", 42},        {"room_id", 1},
                          {"total_price", 17.5}, {"amount_paid", 17.5}, {"reservation_currency", "USD"}};
    server().reply(QStringLiteral("GET"), QStringLiteral("mobile_reception.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array({settled})}}));
    ClientsScreen* s = openScreen();
    clickCard(s, 0, QStringLiteral("pay"));
    QDialog* pay = waitForTop(QStringLiteral("payDebtDialog"));
    ASSERT_TRUE(pay);
    EXPECT_TRUE(findLabel(pay, QStringLiteral("Payer la dette de Jean Kabila")));
    EXPECT_TRUE(findLabel(pay, QStringLiteral("Dette totale : 17.50 USD")));
    auto* amount = pay->findChild<QLineEdit*>(QStringLiteral("moneyEdit"));
    // The field starts with the whole balance, so paying everything needs no typing.
    EXPECT_EQ(amount->text(), QStringLiteral("17.50"));
    auto* modes = pay->findChild<QComboBox*>(QStringLiteral("field_method"));
    ASSERT_EQ(modes->count(), 7);
    EXPECT_EQ(modes->currentData().toString(), QStringLiteral("cash"));
    EXPECT_EQ(modes->itemText(3), QStringLiteral("📱 M-Pesa"));
    shot(pay, QStringLiteral("clients_paiement_dette"));

    amount->clear();
    // Zero is refused before anything is sent: the message shows both as a snack bar and under the
    // field, and the dialog stays open for a correction.
    typeText(amount, QStringLiteral("0"));
    click(pay->findChild<QPushButton*>(QStringLiteral("saveButton")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant invalide"));
    EXPECT_EQ(pay->findChild<QLabel*>(QStringLiteral("error_amount"))->text(), QStringLiteral("Montant invalide"));
    EXPECT_TRUE(pay->isVisible());

    // The message shown afterwards uses the reply's own amounts, 12.5 applied and 5 left, which
    // agree with 17.5 - 12.5.
    server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"),
                   FakeReply::json({{"success", true}, {"data", {{"montant_applique", 12.5}, {"reste_a_payer", 5}}}}));
    amount->clear();
    // A decimal comma is accepted: "12,5" must leave as 12.5 in the request.
    typeText(amount, QStringLiteral("12,5"));
    // Entry 3 is the M-Pesa one checked above; its data, not its label, goes into the request as
    // "mpesa".
    modes->setCurrentIndex(3);
    click(pay->findChild<QPushButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("💰 12.50 USD payé - reste 5.00 USD"); }));
    const auto sent = server().last(QStringLiteral("client_debt_reward.php"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->rawQuery, QByteArray("token=tok-123"));
    // The body is compared byte for byte, so the order of the keys and the number format count
    // too. The client_id is the server's id; the local one would name another customer or none
    // there.
    EXPECT_EQ(sent->body, QByteArray(R"({"action":"pay_debt","client_id":42,"amount":12.5,"payment_currency":"USD","payment_method":"mpesa"})"));
    ASSERT_TRUE(waitUntil([&] { return reservationSyncs() == 1; }));
    const auto ventes = server().requests(QStringLiteral("ventes.php"));
    const auto rooms = server().requests(QStringLiteral("rooms.php"));
    ASSERT_FALSE(ventes.empty());
    ASSERT_EQ(rooms.size(), 1u);
    // The answer time is optional, so it must be present before it is dereferenced below.
    ASSERT_TRUE(ventes.back().answeredAt);
    // The room request marks the start of the reservations synchronisation. The last sales request
    // must have been answered by then, not merely sent, which shows that the two run one after the
    // other.
    EXPECT_LE(*ventes.back().answeredAt, rooms.front().receivedAt)
        << "the sales synchronisation ends before the reservations start";
    // The local debt can disappear only through the settled reservation the server returned, so
    // this passes once the reservations are stored and the list has been read after them.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && !s->figuresOf(jean).enDette(); }))
        << "the reload comes last and shows what the synchronisations brought";
}

TEST_F(ClientsScreenTest, PaymentFailuresAndTheUnsynchronisedClient) {
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    const int64_t local = addClient(QStringLiteral("Awa"), QStringLiteral("Locale"), QStringLiteral("0820"));
    addSale(jean, "CDF", 7500, 0);
    addSale(local, "CDF", 7500, 0);
    ClientsScreen* s = openScreen();

    ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Awa Locale")), QStringLiteral("Payer dette FC")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation"));
    // Rewards and loyalty also address the customer by server id, so both must stop with the same
    // message. Clearing the history before each entry keeps the previous message from passing for
    // the new one.
    for (const QString& entry : {QStringLiteral("Récompenser"), QStringLiteral("Fidélité")}) {
        SnackBar::clearRecent();
        ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Awa Locale")), entry));
        EXPECT_EQ(lastSnack(), QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation"));
    }
    SnackBar::clearRecent();
    clickCard(s, rowOf(s, QStringLiteral("Awa Locale")), QStringLiteral("close"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Client pas encore synchronisé - réessayez après synchronisation"));
    // Leaves a request that was wrongly started the time to arrive before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(server().count(QStringLiteral("client_debt_reward.php")), 0);
    EXPECT_EQ(server().count(QStringLiteral("fidelite.php")), 0);

    // One outcome of a payment: what the server answers, then the text and the kind of snack bar
    // expected from it. The name labels the trace when a case fails.
    struct Case {
        const char* name;
        FakeReply reply;
        QString text;
        SnackBarKind kind;
    };
    // Shorter than the 1500 ms delay of the last case, so that reply comes too late, while the
    // immediate replies of the other cases still make it.
    ClientDebtRewardService::setTimeout(300ms);
    const Case cases[] = {
        {"francs", FakeReply::json({{"success", true}, {"data", {{"montant_applique", 5000}, {"reste_a_payer", 2500}}}}),
         QStringLiteral("💰 5000 FC payé - reste 2500 FC"), SnackBarKind::Success},
        {"refused", FakeReply::json({{"success", false}, {"message", "Client inconnu"}}), QStringLiteral("Client inconnu"),
         SnackBarKind::Error},
        // No answer in time: the sales are read back to tell, and here they cannot be.
        {"time_out", FakeReply::json({{"success", true}}).after(1500ms), ServerOperation::unverifiedText(),
         SnackBarKind::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnackBar::clearRecent();
        // The requests of earlier cases are still in the log, so each case is measured against its
        // own starting count.
        const int syncsBefore = reservationSyncs();
        server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), c.reply);
        ASSERT_TRUE(chooseCardMenu(s, rowOf(s, QStringLiteral("Jean Kabila")), QStringLiteral("Payer dette FC")));
        QDialog* pay = waitForTop(QStringLiteral("payDebtDialog"));
        ASSERT_TRUE(pay);
        auto* amount = pay->findChild<QLineEdit*>(QStringLiteral("moneyEdit"));
        amount->clear();
        typeText(amount, QStringLiteral("5000"));
        click(pay->findChild<QPushButton*>(QStringLiteral("saveButton")));
        // Longer than the usual wait, as the late reply first has to time out and the check that
        // follows has to fail as well.
        ASSERT_TRUE(waitUntil([&] { return lastSnack() == c.text; }, 5s));
        EXPECT_EQ(lastKind(), c.kind);
        QTest::qWait(50);
        // The unverified outcome is a warning, not an error, and it must not synchronise either;
        // that is why the test is for anything but success.
        if (c.kind != SnackBarKind::Success) EXPECT_EQ(reservationSyncs(), syncsBefore) << "nothing synchronised after a failure";
        else ASSERT_TRUE(waitUntil([&] { return reservationSyncs() == syncsBefore + 1; }));
        QTest::qWait(50);
        ASSERT_TRUE(noTop(QStringLiteral("payDebtDialog")));
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        // Puts the whole 7500 back as owed, whatever the case did to the stored sales, so the next
        // one again finds the franc payment in the menu. The refresh makes the list show it.
        sqlite::exec(DatabaseService::instance().database(), "UPDATE ventes SET montant_paye = 0", {});
        click(s->titleBar()->actionButton(QStringLiteral("Actualiser")));
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    }
}

TEST_F(ClientsScreenTest, ClosingAsksThenPaysFrancsFirstAndDollarsEvenWhenFrancsFailed) {
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    addSale(jean, "CDF", 2000, 0);
    addSale(jean, "USD", 1.5, 0);
    ClientsScreen* s = openScreen();
    // The replies are handed out in order of arrival: the first payment, in francs, is refused and
    // the second, in dollars, accepted. If the order were reversed, the body checks below would
    // fail.
    server().replySequence(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"),
                           {FakeReply::json({{"success", false}, {"message", "Refus francs"}}),
                            FakeReply::json({{"success", true}, {"data", {{"reste_a_payer", 0}}}})});
    clickCard(s, 0, QStringLiteral("close"));
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Clôturer la dette"));
    EXPECT_EQ(ask->content().text, QStringLiteral("Solder entièrement la dette de Jean Kabila (2000 FC + 1.50 USD) en espèces ?"));
    ask->clickButton(QStringLiteral("Clôturer"));
    // Two requests prove that the refusal of the first didn't stop the second. Each carries the
    // full balance in its own currency; nothing is converted.
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("client_debt_reward.php")) == 2; }));
    const auto sent = server().requests(QStringLiteral("client_debt_reward.php"));
    EXPECT_EQ(sent[0].body, QByteArray(R"({"action":"pay_debt","client_id":42,"amount":2000.0,"payment_currency":"CDF","payment_method":"cash"})"));
    EXPECT_EQ(sent[1].body, QByteArray(R"({"action":"pay_debt","client_id":42,"amount":1.5,"payment_currency":"USD","payment_method":"cash"})"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("✅ Dette entièrement soldée"); }));
    // The refusal is no longer the last message by now, so it is looked for in the whole history.
    QStringList texts;
    for (const auto& shown : SnackBar::recent()) texts << shown.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("Refus francs")));
    ASSERT_TRUE(waitUntil([&] { return reservationSyncs() == 1; })) << "the accepted payment synchronises";
    // A second synchronisation could start a little later than the first, so the count is checked
    // again after a pause.
    QTest::qWait(50);
    EXPECT_EQ(reservationSyncs(), 1) << "only the accepted payment synchronises";
}

TEST_F(ClientsScreenTest, TheRewardDialogChecksSendsAndShowsItsResult) {
    // Fixes today at 20 March 2024, on which the default period depends: from the first day of the
    // month, 1 March, to today.
    FixedClock frozen(DateTime::local(2024, 3, 20, 10, 0));
    addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    ClientsScreen* s = openScreen();
    ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Récompenser")));
    QDialog* d = waitForTop(QStringLiteral("rewardDialog"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(findLabel(d, QStringLiteral("Récompenser Jean Kabila")));
    auto* debut = d->findChild<QDateEdit*>(QStringLiteral("field_debut"));
    auto* fin = d->findChild<QDateEdit*>(QStringLiteral("field_fin"));
    EXPECT_EQ(debut->date(), QDate(2024, 3, 1));
    EXPECT_EQ(fin->date(), QDate(2024, 3, 20));
    EXPECT_EQ(debut->text(), QStringLiteral("Début: 01/03/2024"));
    auto* pct = d->findChild<QLineEdit*>(QStringLiteral("field_pourcentage"));
    auto* generate = d->findChild<QPushButton*>(QStringLiteral("saveButton"));
    shot(d, QStringLiteral("clients_recompense"));
    // Zero is outside the range, like negative values, anything above 100 and an empty field. The
    // upper bound itself is allowed: 100 is sent further down.
    for (const char* bad : {"0", "-1", "100.5", ""}) {
        SCOPED_TRACE(bad);
        pct->clear();
        typeText(pct, QString::fromLatin1(bad));
        click(generate);
        EXPECT_EQ(lastSnack(), QStringLiteral("Pourcentage invalide (0-100)"));
        EXPECT_TRUE(d->isVisible());
    }
    pct->clear();
    typeText(pct, QStringLiteral("5"));
    // The percentage is valid by now, so the refusal can come only from the period, which starts
    // on the 10th and ends on the 5th.
    debut->setDate(QDate(2024, 3, 10));
    fin->setDate(QDate(2024, 3, 5));
    click(generate);
    EXPECT_EQ(lastSnack(), QStringLiteral("Période invalide"));
    EXPECT_EQ(server().count(QStringLiteral("client_debt_reward.php")), 0);

    // The end stays at 5 March from the refused attempt, so moving the start back makes the period
    // valid, and these two dates are expected in the request.
    debut->setDate(QDate(2024, 3, 1));
    d->findChild<QComboBox*>(QStringLiteral("field_devise"))->setCurrentIndex(1);
    // The amounts are the server's: 5% of 250 is 12.5. The screen sends no total of purchases, and
    // the dialog shows the one from the reply.
    const Json reward = {{"id", 9}, {"client_id", 42}, {"date_debut", "2024-03-01"}, {"date_fin", "2024-03-05"},
                         {"total_achats", 250}, {"devise", "USD"}, {"pourcentage", 5}, {"montant_recompense", 12.5}};
    server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), FakeReply::json({{"success", true}, {"data", reward}}));
    click(generate);
    KesoruDialog* result = waitForDialog();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->content().title, QStringLiteral("🎁 Récompense générée"));
    EXPECT_EQ(result->content().text, QStringLiteral("Montant : 12.50 USD\n(5.0% de 250 USD d'achats)"));
    EXPECT_EQ(server().last(QStringLiteral("client_debt_reward.php"))->body,
              QByteArray(R"({"action":"generer_recompense","client_id":42,"date_debut":"2024-03-01","date_fin":"2024-03-05","devise":"USD","pourcentage":5.0})"));
    EXPECT_TRUE(noTop(QStringLiteral("rewardDialog")));
    shot(result, QStringLiteral("clients_recompense_resultat"));
    result->clickButton(QStringLiteral("Fermer"));

    // The same reward twice keeps one local row.
    ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Récompenser")));
    d = waitForTop(QStringLiteral("rewardDialog"));
    // Only the percentage is filled in, and the server's reply is still the one with id 9. The
    // second reward must therefore replace the stored row rather than add another.
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_pourcentage")), QStringLiteral("5"));
    click(d->findChild<QPushButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitForDialog());
    const auto rows = sqlite::query(DatabaseService::instance().database(), "SELECT * FROM recompenses_clients", {});
    EXPECT_EQ(rows.size(), 1u);
    // Closes the result, so that the next reward isn't started underneath an open dialog.
    KesoruDialog::openDialogs().last()->clickButton(QStringLiteral("Fermer"));

    // A refusal without a message must fall back on a general text, and the dialog closes all the
    // same.
    server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), FakeReply::json({{"success", false}}));
    ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Récompenser")));
    d = waitForTop(QStringLiteral("rewardDialog"));
    typeText(d->findChild<QLineEdit*>(QStringLiteral("field_pourcentage")), QStringLiteral("100"));
    click(d->findChild<QPushButton*>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Erreur"); }));
    EXPECT_TRUE(noTop(QStringLiteral("rewardDialog")));
}

// No read of the rewards the server made exists: a lost reply cannot be settled, so it is said, and
// no reward goes again from the screen (it could be a second one for the same purchases).
TEST_F(ClientsScreenTest, ARewardWhoseReplyIsLostIsNeverSentAgain) {
    FixedClock frozen(DateTime::local(2024, 3, 20, 10, 0));
    addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    ClientsScreen* s = openScreen();
    // The connection breaks without a reply, so the client can't tell whether the server created
    // the reward.
    server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"), FakeReply::dropped());
    // Runs the dialog once with 5%. The assertions leave just the lambda when they fail, so the
    // request counts after each call remain the real test.
    const auto generate = [&] {
        ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Récompenser")));
        QDialog* d = waitForTop(QStringLiteral("rewardDialog"));
        ASSERT_TRUE(d);
        typeText(d->findChild<QLineEdit*>(QStringLiteral("field_pourcentage")), QStringLiteral("5"));
        click(d->findChild<QPushButton*>(QStringLiteral("saveButton")));
        // The message alone isn't enough: the operation may still be finishing, and a second
        // attempt made meanwhile could be held back for being busy rather than for the lost reply.
        ASSERT_TRUE(waitUntil([&] { return lastSnack() == ServerOperation::unverifiedText() && !s->recompense()->isBusy(); }))
            << lastSnack().toStdString();
    };
    generate();
    // The message about checking is replaced by the final one, so it is searched for in the
    // history.
    QStringList shown;
    for (const auto& snack : SnackBar::recent()) shown << snack.text;
    EXPECT_TRUE(shown.contains(ServerOperation::verifyingText()));
    EXPECT_EQ(server().count(QStringLiteral("client_debt_reward.php")), 1);

    // Without this, the wait in the second call could be satisfied at once by the message of the
    // first.
    SnackBar::clearRecent();
    // From here on the server would accept. A second request would thus raise the count and could
    // store a reward, and both are checked below.
    server().reply(QStringLiteral("POST"), QStringLiteral("client_debt_reward.php"),
                   FakeReply::json({{"success", true}, {"data", {{"id", 9}, {"montant_recompense", 100}}}}));
    generate();
    EXPECT_EQ(server().count(QStringLiteral("client_debt_reward.php")), 1) << "nothing sent again";
    EXPECT_TRUE(sqlite::query(DatabaseService::instance().database(), "SELECT * FROM recompenses_clients", {}).empty());
}

TEST_F(ClientsScreenTest, TheLoyaltyDialogLooksUpByServerIdAndEnrols) {
    addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    ClientsScreen* s = openScreen();
    // A success with a null customer means that the customer isn't enrolled, which is not an
    // error: the dialog then offers the enrolment.
    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"client", nullptr}}));
    server().reply(QStringLiteral("POST"), QStringLiteral("fidelite.php"), FakeReply::json({{"success", true}, {"card_number", "FID-0042"}}));
    ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Fidélité")));
    QDialog* d = waitForTop(QStringLiteral("fideliteDialog"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(findLabel(d, QStringLiteral("Fidélité - Jean Kabila")));
    ASSERT_TRUE(waitUntil([&] { return findLabel(d, QStringLiteral("Ce client n'est pas encore inscrit au programme de fidélité.")); }));
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->rawQuery, QByteArray("token=tok-123&client_id=42"));
    auto* enrol = d->findChild<QPushButton*>(QStringLiteral("enrolButton"));
    ASSERT_TRUE(enrol->isVisible());
    shot(d, QStringLiteral("clients_fidelite_non_inscrit"));
    click(enrol);
    ASSERT_TRUE(waitUntil([&] { return findLabel(d, QStringLiteral("Carte : FID-0042")); }));
    // The reply to the enrolment holds just the card number, so the points of a new member must
    // show as 0.
    EXPECT_TRUE(findLabel(d, QStringLiteral("0 points disponibles")));
    EXPECT_FALSE(enrol->isVisible());
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->body, QByteArray(R"({"action":"enroll","client_id":42})"));
}

TEST_F(ClientsScreenTest, SummarySheetsAndTheSharedReport) {
    FixedClock frozen(DateTime::local(2024, 3, 5, 9, 0));
    const int64_t awa = addClient(QStringLiteral("Awa"), QStringLiteral("Francs"), QStringLiteral("0810"));
    // This customer has a server id and the other has none, so the reward opened from the summary
    // can work only for this one.
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Dollars"), QStringLiteral(""), QStringLiteral("77"));
    addSale(awa, "CDF", 2000, 0);
    addSale(jean, "USD", 1, 0);
    ClientsScreen* s = openScreen();

    for (QAction* a : s->screenMenu()->actions())
        if (a->text() == QStringLiteral("Dettes clients")) a->trigger();
    ASSERT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty(); }));
    BottomSheet* sheet = BottomSheet::openSheets().last();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("Dettes clients"));
    // Francs and dollars are summed apart and never merged into one figure.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetTotal"))->text(), QStringLiteral("Total dû : 2000 FC + 1.00 USD"));
    const auto rows = sheet->findChildren<QWidget*>(QStringLiteral("summaryRow"));
    ASSERT_EQ(rows.size(), 2);
    // The order compares the debts in one currency: at a rate of 2800, 1 USD is worth 2800 FC and
    // comes before 2000 FC, although its number is smaller.
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("rowTitle"))->text(), QStringLiteral("Jean Dollars")) << "1 USD first";
    QTest::qWait(50);
    shot(window(), QStringLiteral("clients_dettes"));
    sheet->dismiss();
    ASSERT_TRUE(waitUntil([&] { return BottomSheet::openSheets().isEmpty(); }));

    for (QAction* a : s->screenMenu()->actions())
        if (a->text() == QStringLiteral("Cumul des achats par client")) a->trigger();
    ASSERT_TRUE(waitUntil([&] { return !BottomSheet::openSheets().isEmpty(); }));
    sheet = BottomSheet::openSheets().last();
    // Nothing has been paid on these sales, so the purchases add up to the same amounts as the
    // debts.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetTotal"))->text(), QStringLiteral("Total : 2000 FC + 1.00 USD"));
    QTest::qWait(50);
    shot(window(), QStringLiteral("clients_cumul_achats"));
    // The first gift button belongs to the first row, the customer in dollars. The summary then
    // has to find the server id in the stored customer before the dialog may open.
    click(sheet->findChildren<QToolButton*>(QStringLiteral("giftButton")).first());
    QDialog* reward = waitForTop(QStringLiteral("rewardDialog"));
    ASSERT_TRUE(reward) << "the stored customer's server id is taken";
    EXPECT_TRUE(findLabel(reward, QStringLiteral("Récompenser Jean Dollars")));
    // The sheet may still be on its way out when the dialog appears, so it counts as closed once
    // it no longer says it is open.
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty() || !BottomSheet::openSheets().last()->isOpen());
    reward->reject();

    for (QAction* a : s->screenMenu()->actions())
        if (a->text() == QStringLiteral("Rapport PDF")) a->trigger();
    ASSERT_TRUE(waitUntil([&] { return !pdfShare->calls.isEmpty(); }));
    EXPECT_EQ(pdfShare->calls[0].action, QStringLiteral("share"));
    // The date in the file name comes from the fixed clock, so the test doesn't depend on the day
    // it runs.
    EXPECT_EQ(pdfShare->calls[0].name, QStringLiteral("rapport_clients_2024-03-05.pdf"));
    // A PDF file begins with these characters, so this tells a real document from an empty or
    // failed one.
    EXPECT_TRUE(pdfShare->calls[0].pdf.startsWith("%PDF"));
}

TEST_F(ClientsScreenTest, NoRowsNothingToExportAndAFailedReadIsShown) {
    ClientsScreen* s = openScreen();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucun client trouvé"));
    EXPECT_EQ(s->countText(), QStringLiteral("0 client(s)"));
    for (QAction* a : s->screenMenu()->actions())
        if (a->text() == QStringLiteral("Rapport PDF")) a->trigger();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucune donnée client à exporter"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    EXPECT_TRUE(pdfShare->calls.isEmpty());

    // Takes away a table that the customers' figures are read from, so the next refresh fails
    // inside the database. This comes last because no later read of the debts could succeed.
    sqlite::exec(DatabaseService::instance().database(), "ALTER TABLE reservations RENAME TO reservations_gone", {});
    click(s->titleBar()->actionButton(QStringLiteral("Actualiser")));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); })) << "the spinner goes";
    ASSERT_TRUE(s->isErrorShown());
    // Only the beginning is compared, as the rest is the text of the database error.
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
    EXPECT_TRUE(s->retryButton()->isVisible());
    shot(window(), QStringLiteral("clients_erreur_lecture"));
}

TEST_F(ClientsScreenTest, AnActionOnASearchedRowReachesThatCustomerAndReadOnlyHidesTheEdits) {
    const int64_t jean = addClient(QStringLiteral("Jean"), QStringLiteral("Kabila"), QStringLiteral("0810"), QStringLiteral("42"));
    addClient(QStringLiteral("Awa"), QStringLiteral("Mbuyi"), QStringLiteral("0999"), {}, QStringLiteral("awa@x.cd"));
    addSale(jean, "CDF", 2000, 0);
    ClientsScreen* s = openScreen();
    // The text occurs in one e-mail address and in no name or phone, which leaves a single row
    // whose index, 0, differs from its place in the full list.
    typeText(s->searchField(), QStringLiteral("AWA@"));
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->countText(), QStringLiteral("1 client(s)"));
    ASSERT_TRUE(chooseCardMenu(s, 0, QStringLiteral("Modifier")));
    RecordFormSheet* form = RecordFormSheet::openForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(lineOf(form, QStringLiteral("first_name"))->text(), QStringLiteral("Awa")) << "the searched customer, not the first loaded";
    EXPECT_EQ(lineOf(form, QStringLiteral("email"))->text(), QStringLiteral("awa@x.cd"));
    form->close();
    s->searchField()->clear();
    // If the fields were joined before searching, "Kabila 0810" would contain this text; no match
    // shows that each is searched by itself.
    typeText(s->searchField(), QStringLiteral("a 0")); // never across the name and the phone
    EXPECT_EQ(s->visibleCount(), 0);
    s->searchField()->clear();

    s->setReadOnly(true);
    // The search is cleared by now, so the row is looked up in the full list.
    const int j = rowOf(s, QStringLiteral("Jean Kabila"));
    EXPECT_EQ(cardMenuLabels(s, j), (QStringList{"Détails dette", "Fidélité"}));
    EXPECT_TRUE(cardButton(s, j, QStringLiteral("pay")).isEmpty());
    // Hiding the entry isn't enough: the action called by its id must refuse too, and says so by
    // returning false.
    EXPECT_FALSE(s->triggerAction(j, QStringLiteral("pay_cdf")));
    EXPECT_FALSE(s->addButton()->isVisible());
    EXPECT_FALSE(s->titleBar()->actionButton(QStringLiteral("Ajouter"))->isVisible());
    ASSERT_TRUE(chooseCardMenu(s, j, QStringLiteral("Détails dette")));
    QDialog* details = waitForTop(QStringLiteral("debtDetailsDialog"));
    ASSERT_TRUE(details);
    EXPECT_TRUE(findLabel(details, QStringLiteral("2000 FC")));
    // The button exists in the dialog but stays hidden, so the debt can be read in read-only mode
    // without a way to pay it.
    EXPECT_FALSE(details->findChild<QPushButton*>(QStringLiteral("detteFcPay"))->isVisible()) << "nothing to pay from here";
    details->reject();
}

} // namespace
