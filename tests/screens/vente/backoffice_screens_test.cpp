/*
 * Drives the back-office sales screens through their widgets: the sales history, the report of a
 * period, and the menu actions that lead to them or export and import sales as JSON. The fixture
 * signs a user in and stores one synced product; the tests add sales through the store, open a
 * screen, then compare its cards and totals, the snack bars, the server's requests and the
 * database. Screens load in the background, so most steps wait for a condition before reading a
 * result. Pickers, the print service and the sync state outlive a test, so the fixture resets
 * them.
 */
#include "screens/vente/historique_ventes_screen.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "screens/vente/vente_menu_actions.h"

#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/sync/family.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// User 7 of company 1 and branch 2 is signed in, and the time stands at 10:00 on Friday 7 March
// 2025. The sales made by sale() are dated one hour earlier, so they belong to today.
class BackOfficeScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sync::resetFamilies();
        SyncService::resetForTests();
        signIn(QStringLiteral("company_admin"));
        // User 7 is the one signed in, so a history limited to their own sales takes this name in
        // its title.
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'awa', 'Awa', 'Kabila')");
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (8, 'paul', 'Paul', 'Ilunga')");
        pain = syncedProduct(QStringLiteral("Pain"), QStringLiteral("501"));
    }
    // Returns the local id, which sale lines refer to; `serverId` is the product's id on the
    // server. Stock starts at 10.
    static int64_t syncedProduct(const QString& name, const QString& serverId) {
        Product p;
        p.name = name;
        p.companyId = 1;
        p.stock = 10;
        p.syncId = serverId;
        p.isSynced = 1;
        return CatalogueStore().insertProduct(p);
    }
    // Picks set by a test must not survive it: one of them holds a reference to a local variable.
    // With the pickers emptied the real dialogs are used again, as the last test needs. The base
    // fixture is taken down last.
    void TearDown() override {
        setJsonFilePicker({});
        setPeriodPicker({});
        PrintShareService::setInstance(nullptr);
        SyncService::resetForTests();
        ScreenTest::TearDown();
    }
    // Can be called again during a test: the same user then has another level, which the screens
    // opened afterwards go by.
    void signIn(const QString& level) {
        storeSession(1, userJson(7, 1, 2, level));
        prefs().setInt(session_keys::currentSuccursaleId, 2);
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
    }
    void exec(const std::string& sql, const std::vector<Json>& values = {}) {
        sqlite::exec(DatabaseService::instance().database(), sql, values);
    }
    // Gives the first row alone, or a null Json when there is none.
    Json one(const std::string& sql, const std::vector<Json>& values = {}) {
        const auto r = sqlite::query(DatabaseService::instance().database(), sql, values);
        return r.empty() ? Json() : r.front();
    }
    // Stores a paid sale of `lines` lines of bread, each 2 x 750 = 1500. The sale's total is 4500
    // whatever the number of lines, so it equals their sum only for three. Giving a `syncId` also
    // marks the sale as synced.
    int64_t sale(const char* numero, int64_t cashier, int lines, std::optional<QString> syncId = {},
                 const char* currency = "CDF") {
        Vente v;
        v.numeroVente = QString::fromUtf8(numero);
        v.dateVente = DateTime::local(2025, 3, 7, 9, 0);
        v.totalHt = v.totalApresRemise = v.totalTtc = 4500;
        v.createdBy = cashier;
        v.companyId = 1;
        v.succursaleId = 2;
        v.syncId = syncId;
        v.isSynced = syncId ? 1 : 0;
        v.paymentCurrency = QString::fromUtf8(currency);
        std::vector<VenteDetail> details;
        for (int i = 0; i < lines; ++i) {
            VenteDetail d;
            d.productId = pain;
            d.quantity = 2;
            d.unitPrice = 750;
            d.totalPrice = 1500;
            d.productName = QStringLiteral("Pain");
            details.push_back(d);
        }
        return SalesStore().enregistrerVente(v, details);
    }
    // Returns once the first read is shown; before that, cards and totals are not there to
    // compare. Without a cashier, the screen decides from the user's level whose sales it lists.
    HistoriqueVentesScreen* openHistory(std::optional<int64_t> caissier = {}) {
        auto* screen = new HistoriqueVentesScreen(caissier);
        open(screen, QStringLiteral("/historique_ventes"));
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoadingShown(); }));
        return screen;
    }
    // The buttons are areas inside a card, not widgets, so the click goes to the list's viewport
    // at the centre of the area. The row is scrolled into view first because the area depends on
    // where the card lies. An empty area means the card has no such button. A failed assertion
    // here leaves this helper, not the calling test.
    void clickCard(HistoriqueVentesScreen* screen, int row, const QString& button) {
        screen->listView()->scrollTo(screen->listView()->model()->index(row, 0));
        const QRect r = screen->cardButton(row, button);
        ASSERT_FALSE(r.isEmpty()) << button.toStdString();
        ASSERT_EQ(screen->listView()->indexAt(r.center()).row(), row) << button.toStdString();
        QTest::mouseClick(screen->listView()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Waits for a message whose whole text matches; an earlier message with the same text would
    // satisfy it too.
    bool snack(const QString& text) {
        return waitUntil([&] {
            for (const auto& s : SnackBar::recent())
                if (s.text == text) return true;
            return false;
        });
    }
    double stock() { return one("SELECT stock FROM products WHERE id = ?", {pain})["stock"].get<double>(); }
    // The server tells a sale's lines apart by product: the last line becomes one of rice.
    void secondLineOfAnotherProduct() {
        // The line changed is the one with the highest id in the whole table, so call this right
        // after the sale concerned. Only the line is rewritten; the stocks are left as they were.
        const int64_t riz = syncedProduct(QStringLiteral("Riz"), QStringLiteral("502"));
        exec("UPDATE vente_details SET product_id = ?, product_name = 'Riz' WHERE id = (SELECT MAX(id) FROM vente_details)",
             {riz});
    }

    // Also makes the name of an export file predictable, since it holds the current time in
    // milliseconds.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0)};
    int64_t pain = 0;
};

TEST_F(BackOfficeScreenTest, HistoryScopeCardsAndStatistics) {
    sale("V-1", 7, 3);
    sale("V-2", 8, 1, {}, "USD");
    HistoriqueVentesScreen* screen = openHistory();
    EXPECT_EQ(screen->title(), QStringLiteral("Historique des ventes"));
    // One card per line sold: three for V-1 and one for V-2.
    EXPECT_EQ(screen->cardCount(), 4);
    EXPECT_EQ(screen->statValue(QStringLiteral("Ventes")), QStringLiteral("2"));
    // Each sale counts once, 4500 + 4500, although four cards are listed; the sale paid in USD is
    // part of this total.
    EXPECT_EQ(screen->statValue(QStringLiteral("Total FC")), QStringLiteral("9000 FC"));
    EXPECT_EQ(screen->statValue(QStringLiteral("Total USD")), QStringLiteral("3.21 USD"));
    EXPECT_FALSE(screen->cardButton(0, QStringLiteral("Supprimer")).isEmpty());
    // Saving a pixmap does not create missing folders.
    QDir().mkpath(shotsFolder(QStringLiteral("backoffice")));
    screen->grab().save(shotsFolder(QStringLiteral("backoffice")) + QStringLiteral("/historique_ventes.png"));

    // A manager's history is limited to their own sales: V-2, made by user 8, drops out with its
    // card.
    signIn(QStringLiteral("manager"));
    screen = openHistory();
    EXPECT_EQ(screen->title(), QStringLiteral("Ventes de Awa Kabila"));
    EXPECT_EQ(screen->cardCount(), 3) << "a 3-line sale gives 3 cards";
    EXPECT_EQ(screen->statValue(QStringLiteral("Ventes")), QStringLiteral("1"));

    signIn(QStringLiteral("viewer"));
    screen = openHistory();
    EXPECT_TRUE(screen->cardButton(0, QStringLiteral("Supprimer")).isEmpty()) << "cashiers do not delete lines";

    typeText(screen->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(waitUntil([&] { return screen->messageShown() == QStringLiteral("🧾\nAucune vente trouvée"); }));
    // The totals follow the search as the cards do.
    EXPECT_EQ(screen->statValue(QStringLiteral("Ventes")), QStringLiteral("0"));
}

// The lines are read on the worker, the loading page shown meanwhile: a filter chosen before the
// first read answers is the one shown (the older answer is dropped), and a screen closed while
// its read runs is left alone.
TEST_F(BackOfficeScreenTest, TheHistoryShowsItsNewestWorkerRead) {
    sale("V-1", 7, 1);
    {
        // Holds the worker back until release(), so the loading page is certain to be up when the
        // filter changes.
        WorkerGate gate;
        auto* screen = new HistoriqueVentesScreen();
        open(screen, QStringLiteral("/historique_ventes"));
        EXPECT_TRUE(screen->isLoadingShown());
        // Asks for a second read while the first is still held. The first would list the sale, the
        // second finds nothing, so the message below tells which answer was kept.
        screen->setStatut(QStringLiteral("credit")); // the sale was paid
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoadingShown(); }));
        EXPECT_EQ(screen->messageShown(), QStringLiteral("🧾\nAucune vente trouvée"));
        EXPECT_EQ(screen->statValue(QStringLiteral("Ventes")), QStringLiteral("0"));
    }
    {
        WorkerGate gate;
        open(new HistoriqueVentesScreen(), QStringLiteral("/historique_ventes"));
        // The window goes while its read is still held, so the answer comes back with no screen to
        // receive it.
        closeWindow();
        gate.release();
        // The read must have ended before the event loop runs a little longer; that is when a late
        // answer would be delivered.
        ASSERT_TRUE(waitUntil([&] { return worker_read::pool().activeThreadCount() == 0; }));
        QTest::qWait(50);
    }
    // A new screen still loads normally after the abandoned read.
    HistoriqueVentesScreen* again = openHistory();
    EXPECT_EQ(again->cardCount(), 1);
}

TEST_F(BackOfficeScreenTest, PeriodChips) {
    sale("V-1", 7, 1);
    HistoriqueVentesScreen* screen = openHistory();
    click(findButton(screen, QStringLiteral("Aujourd'hui")));
    EXPECT_TRUE(screen->isChipSelected(QStringLiteral("Aujourd'hui")));
    EXPECT_EQ(screen->cardCount(), 1);
    click(findButton(screen, QStringLiteral("Semaine")));
    EXPECT_FALSE(screen->isChipSelected(QStringLiteral("Aujourd'hui")));
    // The choice of the week shows in the filter's start date, not in a selected chip.
    EXPECT_FALSE(screen->isChipSelected(QStringLiteral("Semaine")));
    EXPECT_EQ(screen->filtre().debut, DateTime::local(2025, 3, 3)) << "Friday 7 March: the week began on Monday 3";
}

// A filter's date is chosen in the calendar dialog; one still open when the filters close goes
// with them, answering nothing.
TEST_F(BackOfficeScreenTest, AFilterDateIsPickedInTheCalendarAndGoesWithTheFilters) {
    HistoriqueVentesScreen* screen = openHistory();
    // The button has no text to search for, so its tooltip identifies it.
    for (QToolButton* b : screen->findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("Filtres")) click(b);
    // A guarded pointer becomes null when the dialog is deleted, which the wait after close()
    // relies on.
    QPointer<QDialog> filters = screen->findChild<QDialog*>(QStringLiteral("filtres"));
    ASSERT_TRUE(filters);
    auto* start = filters->findChild<QPushButton*>(QStringLiteral("Date début"));
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(), QStringLiteral("Sélectionner"));

    click(start);
    DatePickerDialog* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = DatePickerDialog::openDialog()) != nullptr; }));
    picker->calendar()->setSelectedDate(QDate(2025, 3, 2));
    click(picker->okButton());
    // The answer reaches the filter after the click, so wait for the date to be there before
    // reading it.
    ASSERT_TRUE(waitUntil([&] { return screen->filtre().debut.has_value(); }));
    EXPECT_EQ(*screen->filtre().debut, DateTime::local(2025, 3, 2));
    EXPECT_NE(start->text(), QStringLiteral("Sélectionner"));

    // Opens the calendar a second time and leaves it unanswered, with the 2 March of the first
    // choice to be kept.
    click(start);
    ASSERT_TRUE(waitUntil([&] { return DatePickerDialog::openDialog() != nullptr; }));
    filters->close();
    ASSERT_TRUE(waitUntil([&] { return !filters && !DatePickerDialog::openDialog(); }));
    EXPECT_EQ(*screen->filtre().debut, DateTime::local(2025, 3, 2)) << "the picker taken away changes nothing";
    // Nothing may stay waiting for the calendar that was taken away.
    EXPECT_TRUE(waitUntil([&] { return screen->runningTasks() == 0; }));
}

TEST_F(BackOfficeScreenTest, ConflictRetryAndAbandon) {
    const int64_t id = sale("V-C", 7, 1);
    SalesStore().markVenteConflict(id, QStringLiteral("Stock insuffisant sur le serveur"));
    // The server refuses the sale again; the retry is judged by its message, the cleared reason
    // and the request that leaves.
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", false}, {"message", "Stock"}}));
    HistoriqueVentesScreen* screen = openHistory();
    ASSERT_EQ(screen->cardCount(), 1);
    EXPECT_TRUE(screen->card(0)->hasConflict());

    clickCard(screen, 0, QStringLiteral("Réessayer"));
    EXPECT_TRUE(snack(QStringLiteral("Nouvelle tentative programmée")));
    EXPECT_TRUE(one("SELECT conflict_reason FROM ventes WHERE id = ?", {id})["conflict_reason"].is_null());
    EXPECT_TRUE(server().waitForRequests(1, std::chrono::seconds(10), QStringLiteral("ventes.php")));
    // The synchronisation started by the retry must be over before the sale is marked by hand, or
    // its own result could overwrite the mark.
    EXPECT_TRUE(waitUntil([] { return !SyncService::isSyncInProgress(); }, std::chrono::seconds(10)));

    SalesStore().markVenteConflict(id, QStringLiteral("Refusée"));
    // The mark was written directly in the store, so the screen has to be told to read it.
    screen->reload();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadingShown() && screen->cardCount() == 1 && screen->card(0)->hasConflict(); }));
    // Read after the sale took its quantity, so abandoning its single line of 2 must bring the
    // stock to exactly 2 more.
    const double before = stock();
    clickCard(screen, 0, QStringLiteral("Abandonner"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Abandonner cette vente ?"));
    dialog->clickButton(QStringLiteral("Abandonner"));
    EXPECT_TRUE(snack(QStringLiteral("Vente abandonnée, stock restauré")));
    EXPECT_TRUE(waitUntil([&] { return !screen->isLoadingShown() && screen->cardCount() == 0; }));
    EXPECT_DOUBLE_EQ(stock(), before + 2);
    // An abandoned sale ends up cancelled, counted as synced and without a reason, so it is
    // neither waiting nor in conflict.
    EXPECT_EQ(one("SELECT cancelled, is_synced, conflict_reason FROM ventes WHERE id = ?", {id}),
              (Json{{"cancelled", 1}, {"is_synced", 1}, {"conflict_reason", nullptr}}));
}

TEST_F(BackOfficeScreenTest, DeletingALineAsksFirst) {
    // Given a server id, so deleting a line has to go through the server, which answers with the
    // sale's new totals.
    sale("V-S", 7, 2, QStringLiteral("900"));
    secondLineOfAnotherProduct();
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                   FakeReply::json({{"success", true}, {"new_total_ht", 1500}, {"new_tva", 0}, {"new_total_ttc", 1500}}));
    HistoriqueVentesScreen* screen = openHistory();
    ASSERT_EQ(screen->cardCount(), 2);
    clickCard(screen, 0, QStringLiteral("Détails"));
    QDialog* detail = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (detail = screen->findChild<QDialog*>(QStringLiteral("detailVente"))) != nullptr; }));
    // 4500 may be shortened with or without its decimal; either form is accepted.
    EXPECT_TRUE(findLabel(detail, QStringLiteral("4.5k FC")) || findLabel(detail, QStringLiteral("5k FC")));
    EXPECT_TRUE(findLabel(detail, QStringLiteral("Espèces")));
    detail->close();
    clickCard(screen, 0, QStringLiteral("Supprimer"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().text,
              QStringLiteral("Supprimer définitivement \"Pain\" de la vente V-S ?\nLe stock de ce produit sera restitué."));
    dialog->clickButton(QStringLiteral("Supprimer"));
    EXPECT_TRUE(snack(QStringLiteral("Ligne supprimée, stock restitué")));
    EXPECT_TRUE(waitUntil([&] { return !screen->isLoadingShown() && screen->cardCount() == 1; }));
    // The total comes from the server's answer: taking the line's 1500 off the local 4500 would
    // have given 3000.
    EXPECT_EQ(screen->statValue(QStringLiteral("Total FC")), QStringLiteral("1500 FC"));
}

TEST_F(BackOfficeScreenTest, ASecondSupprimerWhileTheFirstWaitsAsksNothingAndSendsNothing) {
    sale("V-S", 7, 2, QStringLiteral("900"));
    secondLineOfAnotherProduct();
    // The answer is held for 800 ms, which keeps the first deletion pending while the second click
    // is made.
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                   FakeReply::json({{"success", true}, {"new_total_ht", 1500}, {"new_tva", 0}, {"new_total_ttc", 1500}})
                       .after(std::chrono::milliseconds(800)));
    HistoriqueVentesScreen* screen = openHistory();
    // Looks for the bread line instead of assuming its position, because the stock compared below
    // is that of bread. The loop counts on the line being listed.
    int row = 0;
    while (screen->card(row)->productName != QStringLiteral("Pain")) ++row;
    const double before = stock();
    clickCard(screen, row, QStringLiteral("Supprimer"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    dialog->clickButton(QStringLiteral("Supprimer"));
    // Once the request has arrived, the first deletion is known to be under way and its question
    // answered.
    ASSERT_TRUE(server().waitForRequests(1, std::chrono::seconds(5), QStringLiteral("ventes.php")));
    clickCard(screen, row, QStringLiteral("Supprimer"));
    // Leaves time for a second question to appear, if there were to be one.
    QTest::qWait(100);
    EXPECT_FALSE(screen->findChild<KesoruDialog*>()) << "no second question while the first deletion waits";
    EXPECT_TRUE(snack(QStringLiteral("Ligne supprimée, stock restitué")));
    EXPECT_EQ(server().count(QStringLiteral("ventes.php")), 1);
    EXPECT_DOUBLE_EQ(stock(), before + 2) << "given back once";
}

TEST_F(BackOfficeScreenTest, LoadFailureShowsARedMessage) {
    // Without its table the read fails. The loading page must still give way, to a message that
    // starts with the fixed text and goes on with the error.
    exec("DROP TABLE vente_details");
    HistoriqueVentesScreen* screen = openHistory();
    EXPECT_FALSE(screen->isLoadingShown());
    EXPECT_TRUE(screen->messageShown().startsWith(QStringLiteral("Erreur de chargement des ventes : ")))
        << screen->messageShown().toStdString();
}

TEST_F(BackOfficeScreenTest, HistoryMenuExportAndImport) {
    sale("V-1", 7, 1);
    HistoriqueVentesScreen* screen = openHistory();
    screen->_exporterVentes();
    // The clock is fixed, so the name worked out here is the one the export used a moment before.
    const QString file = ventes_backup::documentsFolder() + QStringLiteral("/ventes_export_%1.json").arg(Clock::nowUtc().millisecondsSinceEpoch());
    EXPECT_TRUE(snack(QStringLiteral("1 vente(s) exportée(s) vers : ") + file));
    // The exported sale is still in the database, so importing its own file adds nothing and
    // reports one sale already present.
    setJsonFilePicker([file](QWidget*) { return file; });
    screen->_importerVentes();
    EXPECT_TRUE(snack(QStringLiteral("0 vente(s) importée(s), 1 déjà présente(s)")));
}

TEST_F(BackOfficeScreenTest, RoutesGiveTheirArguments) {
    sale("V-1", 8, 1);
    // A plain page lies underneath, so the screens under test are reached by their route names.
    Navigator& nav = open(new KesoruScreen, QStringLiteral("/vente"));
    (void)nav.pushNamed(QStringLiteral("/historique_ventes"), QVariantMap{{QStringLiteral("caissierId"), qlonglong(8)}});
    auto* history = qobject_cast<HistoriqueVentesScreen*>(nav.currentPage());
    ASSERT_TRUE(history);
    // The cashier's name is read from the database after the page opens, so the title is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return history->title() == QStringLiteral("Ventes de Paul Ilunga"); }));

    (void)nav.pushNamed(QStringLiteral("/rapport_ventes"));
    auto* report = qobject_cast<RapportVentesScreen*>(nav.currentPage());
    ASSERT_TRUE(report);
    // Without arguments the report covers the last 30 days: 7 March less 30 days, over a February
    // of 28, is 5 February.
    EXPECT_EQ(report->title(), QStringLiteral("Rapport du 5/2/2025 au 7/3/2025"));
}

TEST_F(BackOfficeScreenTest, ReportSharesItsPdf) {
    auto fake = std::make_unique<FakePrintShare>();
    // Ownership passes to the service on the next line; this plain pointer stays usable until
    // TearDown removes the instance.
    FakePrintShare* share = fake.get();
    PrintShareService::setInstance(std::move(fake));
    sale("V-1", 7, 3);
    const int64_t cancelled = sale("V-2", 7, 1);
    exec("UPDATE ventes SET cancelled = 1 WHERE id = ?", {cancelled});
    // Has no condition, so both sales move into May. V-2 is then left out of the report because it
    // is cancelled, not because of its date.
    exec("UPDATE ventes SET date_vente = '2025-05-10T09:00:00.000'");
    auto* report = new RapportVentesScreen(DateTime::local(2025, 5, 1), DateTime::local(2025, 5, 31));
    open(report, QStringLiteral("/rapport_ventes"));
    ASSERT_TRUE(waitUntil([&] { return !report->isLoading(); }));
    EXPECT_EQ(report->statValue(QStringLiteral("Ventes")), QStringLiteral("1"));
    EXPECT_EQ(report->statValue(QStringLiteral("Total FC")), QStringLiteral("4500 FC"));
    EXPECT_TRUE(report->shareButton()->isEnabled());
    click(report->shareButton());
    ASSERT_TRUE(waitUntil([&] { return !share->calls.isEmpty(); }));
    EXPECT_EQ(share->calls.front().name, QStringLiteral("rapport_ventes_01-05-2025_31-05-2025.pdf"));
    // The button must be usable again once the sharing has ended.
    EXPECT_TRUE(waitUntil([&] { return report->shareButton()->isEnabled(); }));
    report->grab().save(shotsFolder(QStringLiteral("backoffice")) + QStringLiteral("/rapport_ventes_screen.png"));

    // A period without sales: a message takes the place of the figures and there is nothing to
    // share.
    auto* empty = new RapportVentesScreen(DateTime::local(2024, 1, 1), DateTime::local(2024, 1, 31));
    open(empty, QStringLiteral("/rapport_ventes"));
    ASSERT_TRUE(waitUntil([&] { return !empty->isLoading(); }));
    EXPECT_EQ(empty->messageShown(), QStringLiteral("Aucune vente sur cette période"));
    EXPECT_FALSE(empty->shareButton()->isEnabled());
}

// ---- the sale screen's menu actions, on a bare page ----------------------------------------

TEST_F(BackOfficeScreenTest, MenuChoosesACashier) {
    auto* page = new KesoruScreen;
    Navigator& nav = open(page, QStringLiteral("/vente"));
    // Removes the two users added by SetUp, to reach the case without any cashier.
    exec("DELETE FROM users");
    choisirCaissier(page);
    EXPECT_TRUE(snack(QStringLiteral("Aucun caissier synchronisé pour le moment")));

    exec("INSERT INTO users (id, username, first_name, last_name) VALUES (8, 'paul', 'Paul', 'Ilunga')");
    // A user without first or last name is listed under the username.
    exec("INSERT INTO users (id, username) VALUES (9, 'zed')");
    choisirCaissier(page);
    QDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = page->findChild<QDialog*>(QStringLiteral("choixCaissier"))) != nullptr; }));
    EXPECT_TRUE(findButton(dialog, QStringLiteral("zed")));
    click(findButton(dialog, QStringLiteral("Paul Ilunga")));
    // The history is already the current page when the click returns; only its title comes later.
    auto* history = qobject_cast<HistoriqueVentesScreen*>(nav.currentPage());
    ASSERT_TRUE(history);
    EXPECT_TRUE(waitUntil([&] { return history->title() == QStringLiteral("Ventes de Paul Ilunga"); }));
}

TEST_F(BackOfficeScreenTest, MenuOpensTheReportOfAPickedPeriod) {
    auto* page = new KesoruScreen;
    Navigator& nav = open(page, QStringLiteral("/vente"));
    PeriodeChoice seen;
    // Answers at once in place of the dialog and keeps what it was asked, so the proposal can be
    // checked as well as the result.
    setPeriodPicker([&seen](QWidget*, const PeriodeChoice& c) -> std::optional<std::pair<QDate, QDate>> {
        seen = c;
        return std::make_pair(QDate(2025, 3, 1), QDate(2025, 3, 5));
    });
    ouvrirRapportPeriode(page);
    EXPECT_EQ(seen.helpText, QStringLiteral("Période du rapport"));
    EXPECT_EQ(seen.first, QDate(2023, 1, 1));
    // The same 30 days back from 7 March as the report's own default period.
    EXPECT_EQ(seen.proposedStart, QDate(2025, 2, 5));
    auto* report = qobject_cast<RapportVentesScreen*>(nav.currentPage());
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title(), QStringLiteral("Rapport du 1/3/2025 au 5/3/2025"));

    nav.pop();
    // No period stands for a cancelled dialog: the sale page must stay on top.
    setPeriodPicker([](QWidget*, const PeriodeChoice&) -> std::optional<std::pair<QDate, QDate>> { return std::nullopt; });
    ouvrirRapportPeriode(page);
    EXPECT_EQ(nav.currentPage(), page);
}

TEST_F(BackOfficeScreenTest, MenuExportsAndImports) {
    auto* page = new KesoruScreen;
    open(page, QStringLiteral("/vente"));
    exporterVentes(page);
    EXPECT_TRUE(snack(QStringLiteral("Aucune vente à exporter")));
    sale("V-1", 7, 1);
    exporterVentes(page);
    const QString file = ventes_backup::documentsFolder() + QStringLiteral("/ventes_export_%1.json").arg(Clock::nowUtc().millisecondsSinceEpoch());
    EXPECT_TRUE(snack(QStringLiteral("1 vente(s) exportée(s) vers : ") + file));

    int reloads = 0;
    // The picker gives no file, as when the user cancels, so the reload callback must not run.
    setJsonFilePicker([](QWidget*) { return QString(); });
    importerVentes(page, [&] { ++reloads; });
    EXPECT_EQ(reloads, 0) << "cancelled";
    // Both tables are emptied so that the sale is unknown again; otherwise the import would count
    // it as already present.
    exec("DELETE FROM vente_details");
    exec("DELETE FROM ventes");
    setJsonFilePicker([file](QWidget*) { return file; });
    importerVentes(page, [&] { ++reloads; });
    EXPECT_TRUE(snack(QStringLiteral("1 vente(s) importée(s)")));
    // The callback ran for the real import alone.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details")["n"], 1);
}

// The real pickers wait with the event loop running; a screen closed meanwhile is not touched
// by the answer: no report opened, nothing imported.
TEST_F(BackOfficeScreenTest, AnAnswerAfterTheScreenClosedOpensAndImportsNothing) {
    sale("V-1", 7, 1);
    auto* page = new KesoruScreen;
    Navigator& nav = open(page, QStringLiteral("/vente"));
    exporterVentes(page);
    const QString file = ventes_backup::documentsFolder() + QStringLiteral("/ventes_export_%1.json").arg(Clock::nowUtc().millisecondsSinceEpoch());
    // The file now holds the only copy of the sale, so a row found at the end could only come from
    // an import.
    exec("DELETE FROM vente_details");
    exec("DELETE FROM ventes");

    // No picker is set in this test, so the real dialog opens, and the call returns while it is
    // still waiting.
    ouvrirRapportPeriode(page);
    DateRangeDialog* range = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (range = DateRangeDialog::openDialog()) != nullptr; }));
    // The screen closes first and the answer comes after: this order is the point of the test.
    page->closeScreen();
    click(range->okButton());
    QTest::qWait(50);
    EXPECT_EQ(nav.currentPage(), page) << "no report over a closed screen";

    // The first page is closed, so the import needs a screen of its own.
    auto* fresh = new KesoruScreen;
    (void)nav.pushReplacement(fresh, QStringLiteral("/vente"));
    int reloads = 0;
    importerVentes(fresh, [&] { ++reloads; });
    QFileDialog* files = nullptr;
    // The file dialog is a child of the page; it must be visible before a file can be selected in
    // it.
    ASSERT_TRUE(waitUntil([&] { return (files = fresh->findChild<QFileDialog*>()) && files->isVisible(); }));
    fresh->closeScreen();
    files->selectFile(file);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(files, "accept"); // the slot behind "Ouvrir"
    QTest::qWait(50);
    // An import would show in three places: the callback, the table and the message. All three are
    // checked.
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes")["n"], 0);
    for (const auto& shown : SnackBar::recent()) EXPECT_FALSE(shown.text.contains(QStringLiteral("importée"))) << shown.text.toStdString();
}

} // namespace
