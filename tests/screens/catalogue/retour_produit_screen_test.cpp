/*
 * Drives the product-returns screen the way a user would, with real clicks and typing on a seeded
 * SQLite database, then checks widgets, stored rows, printed or shared PDFs and requests sent to a
 * fake server. The fixture installs the fakes, seeds two products and one client, and opens the
 * screen under a chosen access level. The tests follow a return from picking a sale through
 * ticking lines, saving, printing and background synchronisation, and also cover the history, the
 * period report and fetched returns. Loading, saving and syncing finish asynchronously, so a test
 * waits for a condition before it asserts, and a held worker gate freezes a read to look at the
 * state in between.
 */
#include "core/preferences.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "screens/catalogue/retour_produit_screen.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/retour_seed.h"
#include "support/retours_stand_in.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "theme/busy_button.h"
#include "utils/print_share_service.h"
#include "viewmodels/cart.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include "theme/kesoru_theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Compared with the screen's message character by character, so a change of wording in the screen
// has to be repeated here.
const QString kRefusal = QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les retours produits.");

// Gives an instant of 12 March 2025 whose epoch milliseconds end in the four digits of tail. The
// return number a save builds ends in those digits: with 482 the tests expect RET25030482, that is
// year 25, month 03, then 0482. The shift is under ten seconds, so the day and month stay put.
DateTime marchInstantEndingIn(int tail) {
    const DateTime base = DateTime::local(2025, 3, 12, 15, 0, 0);
    const int64_t ms = base.millisecondsSinceEpoch();
    // The remainder is taken twice because tail minus the current ending can be negative, and %
    // keeps the sign in C++. With an ending of 7000 and a tail of 482, -6518 becomes 3482, and
    // 7000 + 3482 ends in 0482. The factor 1000 turns milliseconds into microseconds.
    return base.addMicroseconds((((tail - ms % 10000) % 10000 + 10000) % 10000) * 1000);
}

// Shared ground for the tests: a company at 2800 francs to the dollar, a product in francs, one in
// dollars, a client and a server that accepts returns. The helpers act through mouse and keyboard
// events, so what is disabled or hidden on the screen stays out of reach for the tests too.
class RetourScreenTest : public ScreenTest {
protected:
    // The base set-up runs first because the database and the fake server used below come from it.
    // Families and sync state are reset next, so nothing registered or running from an earlier
    // test leaks into this one.
    void SetUp() override {
        ScreenTest::SetUp();
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        // The raw pointer is taken before the move, since the service owns the fake afterwards.
        // The same goes for the printer link; both pointers are good only until TearDown replaces
        // the instances.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        SnackBar::clearRecent();
        seed = std::make_unique<RetourSeed>(DatabaseService::instance());
        // The rate ties stored francs to displayed dollars: an amount of 28000 in a dollar sale
        // reads 10.00 USD.
        sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Boutique Lumière', 2800)");
        // Pain costs 1500 francs with 10 in stock, Huile 12 dollars with 4 in stock. The last
        // argument is the id the server knows the product by, distinct from the local row id that
        // is returned; stock expectations further down start from these figures.
        pain = seed->product(QStringLiteral("Pain"), 1500, 2, 10, QStringLiteral("product"), QStringLiteral("501"));
        huile = seed->product(QStringLiteral("Huile"), 12, 1, 4, QStringLiteral("product"), QStringLiteral("502"));
        // Marie is 77 on the server. Tests use that number where data comes from or goes to the
        // server, and the returned local id where a local row is checked.
        marie = seed->client(QStringLiteral("Marie"), QStringLiteral("Kabila"), QStringLiteral("77"));
        // A save starts a synchronisation by itself, so both directions need an answer even in
        // tests that don't look at it. Tests that need another outcome register their own reply
        // later.
        server().reply(QStringLiteral("POST"), QStringLiteral("retours_produits.php"), FakeReply::json({{"success", true}, {"id", 40}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("retours_produits.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    // Waits for a running synchronisation before anything is taken away, because it still uses the
    // server, the database and the services. The window closes before the fakes are removed, so no
    // screen is left that could call them, and the base class tears down last.
    void TearDown() override {
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        closeWindow();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }
    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Gives the first row, or a null Json when the query finds nothing. No order is added, so it
    // suits queries expected to yield a single row; a key read from the null value will not match
    // an expected one.
    Json one(const std::string& sql) {
        const auto r = sqlite::query(db(), sql);
        return r.empty() ? Json() : r.front();
    }

    // Stores the session before opening the route, since the access check depends on the user
    // found there. The right flag adds allow_return, which lets a manager in; a company_admin gets
    // in without it. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value, so a failed cast hands back null.
    RetourProduitScreen* openAs(const QString& accessLevel, bool right = false, QSize size = QSize(1100, 800)) {
        Json user = userJson(3, 1, 1, accessLevel);
        user["first_name"] = "Jeanne";
        user["last_name"] = "Mbala";
        if (right) user["allow_return"] = 1;
        storeSession(1, user);
        open(nullptr, QStringLiteral("/retours_clients"), size);
        auto* s = qobject_cast<RetourProduitScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // Waits for the opening read to end, whether it succeeded, failed or was refused, so
        // callers can assert on the final state at once.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // An empty string means no snack bar has been shown since the list was last cleared.
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // The click goes to the viewport because visualRect gives viewport coordinates and the list
    // view receives its item clicks there. The row counts within the filtered list, not among all
    // the sales.
    void clickSale(RetourProduitScreen* s, int row) {
        QListView* v = s->salesView();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(s->salesModel()->index(row)).center());
    }
    // Clicks near the left edge because a check box reacts only over its indicator and label; the
    // centre of a wide one can miss both. The ASSERT leaves this helper alone, not the calling
    // test.
    void tick(RetourProduitScreen* s, int line) {
        QCheckBox* box = s->lineTick(line);
        ASSERT_TRUE(box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Selects the old text first so the typed text replaces it instead of being added to it. The
    // line has to be ticked beforehand, as its quantity field is disabled until then.
    void setQuantity(RetourProduitScreen* s, int line, const QString& text) {
        QLineEdit* e = s->lineQuantity(line);
        e->selectAll();
        typeText(e, text);
    }

    std::unique_ptr<RetourSeed> seed;
    FakePrintShare* prints = nullptr;
    FakePrinterLink* printer = nullptr;
    // Local row ids, filled anew by SetUp for every test.
    int64_t pain = 0, huile = 0, marie = 0;
};

TEST_F(RetourScreenTest, WithoutTheRightTheSentenceShowsAndNothingIsLoaded) {
    // A sale is seeded so that the empty list checked at the end proves the load was skipped, not
    // that there was nothing to load.
    seed->sale(QStringLiteral("VENTE1"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("manager"));
    EXPECT_FALSE(s->hasAccess());
    EXPECT_EQ(s->messageText(), kRefusal);
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Retours produits"));
    EXPECT_FALSE(s->reportButton()->isVisible());
    EXPECT_EQ(s->salesModel()->rowCount(), 0);
}

TEST_F(RetourScreenTest, AFailingOpeningLoadShowsTheErrorInRed) {
    // Dropping the table makes the opening read fail in SQLite, whose error text names the missing
    // table. That name is what the last check looks for behind the red cross.
    sqlite::exec(db(), "DROP TABLE retours_produits");
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(s->messageText().startsWith(QStringLiteral("❌ "))) << s->messageText().toStdString();
    EXPECT_TRUE(s->messageText().contains(QStringLiteral("retours_produits")));
}

// The clients, sales, products and returns are read on a worker thread, the loading page shown
// meanwhile with no card; then the same cards as ever, a sale added between two opens on the
// second; closed during its read, the screen takes nothing.
TEST_F(RetourScreenTest, TheOpeningReadsOnTheWorker) {
    seed->sale(QStringLiteral("VENTE-A"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    // The return points at sale 99, which does not exist here, so VENTE-A stays on offer while the
    // history still gets a card.
    RetoursStore(DatabaseService::instance())
        .insertRetour({{"numero_retour", "RET25030001"}, {"vente_id", 99}, {"client_id", marie}, {"date_retour", "2025-03-10T10:00:00"},
                       {"motif", "casse"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                       {"created_at", "2025-03-10T10:00:00"}, {"is_synced", 1}});
    Json user = userJson(3, 1, 1, QStringLiteral("company_admin"));
    storeSession(1, user);
    // The gate has to be held before the screen opens, otherwise the read could finish before the
    // loading state is looked at.
    WorkerGate gate;
    auto* s = openHeld<RetourProduitScreen>(*this, QStringLiteral("/retours_clients"));
    ASSERT_TRUE(s);
    // Lets the event loop run for a while: with the read held, the screen must still be loading
    // afterwards.
    QTest::qWait(50);
    EXPECT_TRUE(s->isLoading());
    EXPECT_EQ(s->salesModel()->rowCount(), 0);
    EXPECT_EQ(s->historyView()->model()->rowCount(), 0);
    EXPECT_FALSE(s->tabs()->isVisible());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->tabs()->isVisible());
    EXPECT_TRUE(s->reportButton()->isVisible());
    ASSERT_EQ(s->salesModel()->rowCount(), 1);
    EXPECT_EQ(s->saleCard(0).title, QStringLiteral("VENTE-A"));
    EXPECT_EQ(s->saleCard(0).subtitle, QStringLiteral("Marie Kabila - 01/03/2025"));
    // Three units at 1500 make 4500.
    EXPECT_EQ(s->saleCard(0).amount, QStringLiteral("4500 FC"));
    ASSERT_EQ(s->historyView()->model()->rowCount(), 1);
    EXPECT_EQ(s->historyCard(0).subtitle, QStringLiteral("Marie Kabila - Produit cassé à la livraison - 10/03/2025 10:00"));

    // Written straight to the database, so the screen can learn of it only through the reload.
    seed->sale(QStringLiteral("VENTE-B"), marie, DateTime::local(2025, 3, 2, 9), {{huile, 1, 12}});
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->salesModel()->rowCount(), 2);
    EXPECT_EQ(s->saleCard(0).title, QStringLiteral("VENTE-B")) << "newest first";
    // Row 1 is now VENTE-A, since VENTE-B of 2 March took row 0. Selecting it shows that a click
    // is matched against the reloaded rows and not the earlier ones.
    clickSale(s, 1);
    ASSERT_TRUE(s->form().vente) << "a card of the new rows selects its sale";
    EXPECT_EQ(s->form().vente->numeroVente, QStringLiteral("VENTE-A"));

    closeDuringItsRead(*this, gate, *s);
}

TEST_F(RetourScreenTest, ARefundFromSearchToVoucher) {
    // Freezes the clock so the return number is known in advance; the voucher and the snack bar
    // are both checked against RET25030482.
    FixedClock clock(marchInstantEndingIn(482));
    seed->sale(QStringLiteral("VENTE-OLD"), marie, DateTime::local(2025, 2, 1, 9), {{pain, 1, 1500}});
    const int64_t v = seed->sale(QStringLiteral("VENTE-A"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("manager"), true);
    ASSERT_TRUE(s->hasAccess());
    EXPECT_EQ(s->tabs()->tabText(0), QStringLiteral("Nouveau retour"));
    EXPECT_EQ(s->tabs()->tabText(1), QStringLiteral("Historique"));
    EXPECT_EQ(s->salesModel()->rowCount(), 2);
    // The client's name matches both sales, while the sale number typed next, in lower case,
    // leaves just one.
    typeText(s->searchField(), QStringLiteral("kabila"));
    EXPECT_EQ(s->salesModel()->rowCount(), 2);
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("vente-a"));
    ASSERT_EQ(s->salesModel()->rowCount(), 1);
    EXPECT_EQ(s->saleCard(0).title, QStringLiteral("VENTE-A"));
    EXPECT_EQ(s->saleCard(0).subtitle, QStringLiteral("Marie Kabila - 01/03/2025"));
    EXPECT_EQ(s->saleCard(0).amount, QStringLiteral("4500 FC"));
    clickSale(s, 0);
    ASSERT_TRUE(s->form().vente);
    // A line starts at 0 and locked; ticking it proposes 1 and opens the field. Two units at 1500
    // then give the 3000 FC refund.
    EXPECT_EQ(s->lineQuantity(0)->text(), QStringLiteral("0"));
    EXPECT_FALSE(s->lineQuantity(0)->isEnabled());
    tick(s, 0);
    EXPECT_EQ(s->lineQuantity(0)->text(), QStringLiteral("1"));
    setQuantity(s, 0, QStringLiteral("2"));
    EXPECT_EQ(s->montantText(), QStringLiteral("3000 FC"));
    logs.clear();
    click(s->saveButton());

    // The voucher is printed some time after the click, so its arrival is awaited before the PDF
    // is read. No reason was chosen in the form, which makes "Produit défectueux" the default one.
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("print")).isEmpty(); }));
    const QString voucher = readPdf(prints->of(QStringLiteral("print")).front().pdf).text();
    for (const char* expected : {"BON DE RETOUR", "RET25030482", "Produit défectueux", "Marie Kabila", "Montant remboursé", "3000 FC",
                                 "Signature Client", "Jeanne Mbala"})
        EXPECT_TRUE(voucher.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_TRUE(SnackBar::recent().size() >= 1);
    // Searches all recent messages because the background synchronisation may add its own after
    // the success message.
    bool shown = false;
    for (const SnackBar::Shown& m : SnackBar::recent())
        shown = shown || (m.text == QStringLiteral("Retour enregistré ✅ (RET25030482)") && m.kind == SnackBarKind::Success);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }));
    EXPECT_TRUE(waitUntil([&] { return server().count(QStringLiteral("retours_produits.php")) >= 1; }))
        << "the returns synchronisation was started";

    const Json row = one("SELECT * FROM retours_produits");
    EXPECT_EQ(_toDouble(row, "montant_rembourse"), 3000);
    EXPECT_EQ(row["statut"], "approuve");
    EXPECT_EQ(row["type_operation"], "remboursement");
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retour_details")["n"], 1);
    // The 10 in stock plus the 2 units returned.
    EXPECT_EQ(seed->stockOf(pain), 12);
    // The sale is marked cancelled although just 2 of its 3 units came back, and it disappears
    // from the list of sales below.
    EXPECT_EQ(sqlite::query(db(), "SELECT cancelled FROM ventes WHERE id = ?", {v}).front()["cancelled"], 1);
    EXPECT_FALSE(s->form().vente) << "the form is abandoned";
    EXPECT_EQ(s->searchField()->text(), QString());
    EXPECT_EQ(s->salesModel()->rowCount(), 1) << "the returned sale is no longer offered";
    EXPECT_EQ(s->retours().size(), 1u);
}

// After a save the sales and the returns are read again on a worker. Meanwhile the returned sale
// is no longer offered and its return heads the history; what is typed meanwhile filters the rows
// the read brings, which list the saved return once. A failed reload is logged and keeps what is
// shown; closed during its reload, the screen takes nothing.
TEST_F(RetourScreenTest, AfterASaveTheRowsAreReadAgainOnTheWorker) {
    FixedClock clock(marchInstantEndingIn(482));
    seed->sale(QStringLiteral("VENTE-A"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    seed->sale(QStringLiteral("VENTE-B"), marie, DateTime::local(2025, 3, 2, 9), {{pain, 1, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    ASSERT_EQ(s->salesModel()->rowCount(), 2);
    // Finds the sale by number because rows move as sales are returned. Callers hold the gate, so
    // what they check afterwards was done by the save itself and not by the read that follows it.
    // The failing ASSERT would leave the lambda only, not the test.
    const auto saveSale = [&](const QString& numero) {
        for (int row = 0; row < s->salesModel()->rowCount(); ++row)
            if (s->saleCard(row).title == numero) clickSale(s, row);
        ASSERT_TRUE(s->form().vente && s->form().vente->numeroVente == numero) << numero.toStdString();
        tick(s, 0);
        click(s->saveButton());
        // Gives the save time to write its rows and queue the reload, which then stays blocked at
        // the gate.
        QTest::qWait(50);
    };
    const auto titles = [&] {
        QStringList out;
        for (int row = 0; row < s->salesModel()->rowCount(); ++row) out << s->saleCard(row).title;
        return out;
    };
    {
        WorkerGate gate;
        saveSale(QStringLiteral("VENTE-A"));
        EXPECT_EQ(titles(), QStringList{QStringLiteral("VENTE-B")}) << "the returned sale is no longer offered";
        ASSERT_EQ(s->retours().size(), 1u);
        EXPECT_EQ(s->historyCard(0).title, QStringLiteral("RET25030482"));
        EXPECT_TRUE(s->historyCard(0).pendingSync);
        // Inserted while the read is held, so the rows on screen lack VENTE-C but the read will
        // find it once released. The search typed now has to be applied again to the new rows.
        seed->sale(QStringLiteral("VENTE-C"), marie, DateTime::local(2025, 3, 3, 9), {{pain, 1, 1500}});
        typeText(s->searchField(), QStringLiteral("vente-c"));
        EXPECT_EQ(s->salesModel()->rowCount(), 0) << "the rows held do not have it yet";
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return s->salesModel()->rowCount() == 1; }));
    }
    EXPECT_EQ(titles(), QStringList{QStringLiteral("VENTE-C")}) << "the search typed meanwhile, over the rows read";
    ASSERT_EQ(s->retours().size(), 1u) << "the saved return once";
    EXPECT_EQ(s->historyCard(0).title, QStringLiteral("RET25030482"));
    s->searchField()->clear();
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("VENTE-C"), QStringLiteral("VENTE-B")}));
    // The first save must be over before the next one begins.
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }));

    {
        WorkerGate gate;
        saveSale(QStringLiteral("VENTE-B"));
        // The rename has to fall between the save, which needs the table, and the release, so that
        // the reload alone meets the missing table. Renaming rather than dropping keeps the saved
        // rows for the checks below.
        sqlite::exec(db(), "ALTER TABLE retours_produits RENAME TO retours_ailleurs");
        logs.clear();
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("❌ Erreur rechargement retours: ")); }));
    }
    sqlite::exec(db(), "ALTER TABLE retours_ailleurs RENAME TO retours_produits");
    EXPECT_EQ(titles(), QStringList{QStringLiteral("VENTE-C")}) << "the failed reload keeps what is shown";
    // The return of VENTE-B was added by the save itself, so it is there even though the reload
    // failed.
    EXPECT_EQ(s->retours().size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving() && !SyncService::isSyncInProgress(); }));

    // Last case: the window goes away with the read still held. Once released, the worker has to
    // finish and its result has to find no screen; s must not be touched after closeWindow.
    WorkerGate gate;
    saveSale(QStringLiteral("VENTE-C"));
    closeWindow();
    gate.release();
    EXPECT_TRUE(waitUntil([] { return worker_read::pool().activeThreadCount() == 0; }));
    // Leaves time for a late result to be delivered, which is when a mistake in handling the
    // closed screen would show.
    QTest::qWait(50);
    // One row for each of the three saves, the last included: closing the window did not lose it.
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retours_produits")["n"], 3);
}

TEST_F(RetourScreenTest, AUsdExchangeShowsTheComplementAndPrintsOnTheSavedPrinter) {
    // With a saved printer address the voucher goes to the printer link as bytes instead of
    // through the print service, which is checked to stay unused.
    prefs().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("00:11:22:33:44:55"));
    // Sale prices are held in francs even for a dollar sale: 28000 / 2800 = 10.00 USD.
    seed->sale(QStringLiteral("VENTE-USD"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 28000}}, QStringLiteral("USD"));
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_EQ(s->saleCard(0).amount, QStringLiteral("10.00 USD"));
    clickSale(s, 0);
    tick(s, 0);
    EXPECT_EQ(s->montantText(), QStringLiteral("10.00 USD"));
    QCheckBox* echange = s->findChild<QCheckBox*>(QStringLiteral("echangeSwitch"));
    QTest::mouseClick(echange, Qt::LeftButton, {}, QPoint(8, echange->height() / 2));
    ASSERT_TRUE(s->form().echange);
    click(s->findChild<QPushButton*>(QStringLiteral("nouveauProduit")));
    ProductPickerSheet* sheet = nullptr;
    // The sheet opens through the event loop, so it is polled for; the assignment inside the
    // condition keeps the pointer found.
    ASSERT_TRUE(waitUntil([&] { return (sheet = ProductPickerSheet::openPicker()) != nullptr; }));
    ASSERT_EQ(sheet->picker()->visibleCount(), 1) << "only the products in the sale's currency";
    const CartProduct& offered = sheet->picker()->visibleProduct(0);
    EXPECT_EQ(offered.name, QStringLiteral("Huile"));
    EXPECT_DOUBLE_EQ(offered.stock, 4);
    EXPECT_DOUBLE_EQ(offered.priceOriginal, 12);
    EXPECT_EQ(offered.currency, QStringLiteral("USD"));
    QListView* offeredView = sheet->picker()->view();
    QTest::mouseClick(offeredView->viewport(), Qt::LeftButton, {}, offeredView->visualRect(offeredView->model()->index(0, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return s->form().nouveauProduit.has_value(); }));
    // The new product costs 12 dollars and the returned one is worth 10, so the client owes 2.00
    // USD.
    EXPECT_EQ(s->differenceText(), QStringLiteral("Complément à payer : 2.00 USD"));
    click(s->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !printer->bytes().isEmpty(); }));
    EXPECT_TRUE(printer->bytes().contains("BON D'ECHANGE"));
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }));
    EXPECT_TRUE(prints->of(QStringLiteral("print")).isEmpty());
    const Json row = one("SELECT * FROM retours_produits");
    // Stored in francs like the other amounts: 2 dollars x 2800 = 5600.
    EXPECT_DOUBLE_EQ(_toDouble(row, "difference_prix"), 5600);
    // One Huile leaves the stock of 4 as the replacement.
    EXPECT_EQ(seed->stockOf(huile), 3);
    bool shown = false;
    for (const SnackBar::Shown& m : SnackBar::recent())
        shown = shown || m.text.endsWith(QStringLiteral("- Complément à payer : 2.00 USD"));
    EXPECT_TRUE(shown);
}

TEST_F(RetourScreenTest, RefusalsLeaveTheFormAndWriteNothing) {
    seed->sale(QStringLiteral("VENTE-B"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    clickSale(s, 0);
    // Nothing is ticked yet. Refusals appear during the click itself, so the messages are read
    // without waiting.
    click(s->saveButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Sélectionnez au moins un produit à retourner"));
    tick(s, 0);
    // A decimal comma is refused for the returned quantity of Pain, whereas the replacement
    // quantity of an exchange accepts one.
    setQuantity(s, 0, QStringLiteral("1,5"));
    click(s->saveButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Quantité invalide pour Pain"));
    // The chosen sale survives the refusals so the user can correct the entry, and no return row
    // has been written.
    EXPECT_TRUE(s->form().vente);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM retours_produits")["n"], 0);
    click(s->findChild<QToolButton*>(QStringLiteral("changeSale")));
    EXPECT_FALSE(s->form().vente);
}

TEST_F(RetourScreenTest, HistoryAndReport) {
    RetoursStore store(DatabaseService::instance());
    // Carries the server's client id 77 instead of the local one, the form a fetched return may
    // have.
    store.insertRetour({{"numero_retour", "RET25030001"}, {"vente_id", 1}, {"client_id", 77}, {"date_retour", "2025-03-10T10:00:00"},
                        {"motif", "casse"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                        {"created_at", "2025-03-10T10:00:00"}, {"is_synced", 1}});
    // Dated two seconds before midnight on the last day of the period asked for below, so it is
    // counted only if the end date covers the whole day.
    store.insertRetour({{"numero_retour", "RET25030002"}, {"vente_id", 2}, {"client_id", marie}, {"date_retour", "2025-03-31T23:59:58"},
                        {"motif", "autre"}, {"montant_rembourse", 28000}, {"devise", "USD"}, {"company_id", 1},
                        {"created_at", "2025-03-31T23:59:58"}, {"is_synced", 0}});
    FixedClock clock(DateTime::local(2025, 4, 2, 9));
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    s->tabs()->setCurrentIndex(1);
    ASSERT_EQ(s->retours().size(), 2u);
    ASSERT_EQ(s->historyView()->model()->rowCount(), 2) << "one card per return";
    EXPECT_EQ(s->historyCard(1).subtitle, QStringLiteral("Marie Kabila - Produit cassé à la livraison - 10/03/2025 10:00"))
        << "a server client id is resolved through the clients' sync_id";

    click(s->reportButton());
    DateRangeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    // Both returns fall within March. The report totals each currency apart: 3000 francs for the
    // first, 28000 / 2800 = 10.00 USD for the second.
    dialog->periodBox()->setPeriod(QDate(2025, 3, 1), QDate(2025, 3, 31));
    click(dialog->okButton());
    ASSERT_TRUE(waitUntil([&] { return !prints->of(QStringLiteral("share")).isEmpty(); }));
    const FakePrintShare::Call shared = prints->of(QStringLiteral("share")).front();
    EXPECT_EQ(shared.name, QStringLiteral("rapport_retours_01-03-2025_31-03-2025.pdf"));
    const QString text = readPdf(shared.pdf).text();
    EXPECT_TRUE(text.contains(QStringLiteral("2 retour(s) - 3000 FC - 10.00 USD"))) << text.toStdString();
    savePdf(shared.pdf, QStringLiteral("rapport_retours.pdf"));
    // The first report has to be finished before a second one is asked for.
    ASSERT_TRUE(waitUntil([&] { return !s->isReporting(); }));

    click(s->reportButton());
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    // A period without returns ends in a message, and the count of shared files stays at the one
    // already made.
    dialog->periodBox()->setPeriod(QDate(2024, 1, 1), QDate(2024, 1, 31));
    click(dialog->okButton());
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Aucun retour sur cette période"); }));
    EXPECT_EQ(prints->of(QStringLiteral("share")).size(), 1);
}

// The report's period is chosen after the user left the screen: nothing is built or shared.
TEST_F(RetourScreenTest, APeriodChosenAfterTheScreenClosedSharesNothing) {
    RetoursStore(DatabaseService::instance())
        .insertRetour({{"numero_retour", "RET25030001"}, {"vente_id", 1}, {"client_id", marie}, {"date_retour", "2025-03-10T10:00:00"},
                       {"motif", "casse"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                       {"created_at", "2025-03-10T10:00:00"}, {"is_synced", 1}});
    FixedClock clock(DateTime::local(2025, 4, 2, 9));
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    click(s->reportButton());
    DateRangeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    dialog->periodBox()->setPeriod(QDate(2025, 3, 1), QDate(2025, 3, 31));
    // Cleared just before the screen closes, so any message found at the end was caused by what
    // follows.
    SnackBar::clearRecent();
    s->closeScreen();
    click(dialog->okButton());
    // There is no event to wait for when nothing should happen, so a fixed delay gives a wrongly
    // started report time to show itself.
    QTest::qWait(400);
    EXPECT_TRUE(prints->of(QStringLiteral("share")).isEmpty());
    EXPECT_FALSE(s->isReporting());
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

TEST_F(RetourScreenTest, APendingReturnKeepsItsStockThroughAProductsFetch) {
    seed->sale(QStringLiteral("VENTE-C"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    // Replaces the accepting reply before the save, so the push is refused and the return stays
    // unsynchronised.
    server().reply(QStringLiteral("POST"), QStringLiteral("retours_produits.php"), FakeReply::json({{"success", false}}));
    clickSale(s, 0);
    tick(s, 0);
    click(s->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving() && !SyncService::isSyncInProgress(); }));
    // The default quantity of one unit goes back to the 10 in stock.
    ASSERT_EQ(seed->stockOf(pain), 11);
    ASSERT_EQ(one("SELECT is_synced FROM retours_produits")["is_synced"], 0);
    // The server does not know of the return and still reports 10 for Pain. Taking that figure as
    // it stands would lose the returned unit, while Huile, with nothing pending, must move from 4
    // to 9.
    server().reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({{{"id", 501}, {"name", "Pain"}, {"selling_price", 1500}, {"stock", 10}},
                                                          {{"id", 502}, {"name", "Huile"}, {"selling_price", 12}, {"stock", 9},
                                                           {"currency_id", 1}}})}}));
    (void)waitUntil([] { return !SyncService::isSyncInProgress(); });
    const SyncResult r = runTask(SyncService::syncProductsOnly());
    EXPECT_EQ(r, SyncResult::success);
    EXPECT_EQ(seed->stockOf(pain), 11) << "the unpushed return's stock stays";
    EXPECT_EQ(seed->stockOf(huile), 9) << "other products take the server's stock";
}

// Returns recorded on another device reach this one through the sync: of a sale the server lists
// without a client (its client null or left out), and an exchange of a product sold by weight.
TEST_F(RetourScreenTest, FetchedReturnsKeepAMissingClientAndAFractionalQuantity) {
    RetoursStandIn remote(server());
    // The returns below name sale 900, the id the server has for this sale; the sync must turn it
    // into the local id kept in vente.
    const int64_t vente = seed->sale(QStringLiteral("VENTE-A"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    const Json refundLine = Json::array({{{"produit_id", 501}, {"quantite", 2}, {"prix_unitaire", 1500}, {"total_rembourse", 3000}}});
    Json nullClient = {{"numero_retour", "RET-2025-00001"}, {"vente_id", 900},        {"client_id", nullptr},
                       {"date_retour", "2025-03-10 10:00:00"}, {"motif", "casse"},  {"montant_rembourse", 3000.0},
                       {"devise", "CDF"},                   {"type_operation", "remboursement"}, {"details", refundLine}};
    // Two shapes of the same case, the key present with null and the key absent, as a reader may
    // treat them differently. The times differ by an hour to fix their order in the history.
    Json noClient = nullClient;
    noClient.erase("client_id");
    noClient["numero_retour"] = "RET-2025-00002";
    noClient["date_retour"] = "2025-03-10 11:00:00";
    remote.seed(nullClient);
    remote.seed(noClient);
    remote.seed({{"numero_retour", "RET-2025-00003"},
                 {"vente_id", 900},
                 {"client_id", 77},
                 {"date_retour", "2025-03-11 10:00:00"},
                 {"motif", "mauvais_choix"},
                 {"montant_rembourse", 1500.0},
                 {"type_operation", "echange"},
                 {"nouveau_produit_id", 502},
                 {"nouvelle_quantite", 1.5},
                 {"difference_prix", 0.0},
                 {"details", Json::array({{{"produit_id", 501}, {"quantite", 1}, {"prix_unitaire", 1500}}})}});
    // The session is stored by hand because the synchronisation runs before any screen is opened.
    storeSession(1, userJson(3, 1, 1, QStringLiteral("company_admin")));

    ASSERT_EQ(runTask(SyncService::syncRetoursOnly()), SyncResult::success);

    for (const char* numero : {"RET-2025-00001", "RET-2025-00002"}) {
        const auto stored = sqlite::query(db(), "SELECT vente_id, client_id FROM retours_produits WHERE numero_retour = ?", {numero});
        ASSERT_EQ(stored.size(), 1u) << numero;
        EXPECT_EQ(stored[0]["vente_id"], vente) << numero;
        EXPECT_EQ(stored[0]["client_id"], 0) << numero << ": the column's form of no client";
    }
    const Json echange = one("SELECT client_id, nouveau_produit_id, nouvelle_quantite FROM retours_produits "
                             "WHERE numero_retour = 'RET-2025-00003'");
    // Server ids 77 and 502 are stored as the local ids of Marie and Huile.
    EXPECT_EQ(echange["client_id"], marie);
    EXPECT_EQ(echange["nouveau_produit_id"], huile);
    EXPECT_EQ(echange["nouvelle_quantite"], 1.5) << "a weighed quantity is not cut to whole units";

    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    s->tabs()->setCurrentIndex(1);
    ASSERT_EQ(s->historyView()->model()->rowCount(), 3);
    // Newest first: the exchange of 11 March, then the returns of 11:00 and 10:00 on the 10th. An
    // exchange shows its new product in place of client and reason, and a dash fills in for a
    // missing client.
    EXPECT_EQ(s->historyCard(0).subtitle, QStringLiteral("Échange → Huile - 11/03/2025 10:00"));
    EXPECT_EQ(s->historyCard(1).subtitle, QStringLiteral("— - Produit cassé à la livraison - 10/03/2025 11:00"));
    EXPECT_EQ(s->historyCard(2).subtitle, QStringLiteral("— - Produit cassé à la livraison - 10/03/2025 10:00"));
}

// An exchange of a product sold by weight, typed with a decimal comma, as stored here and as a
// server that counts whole units records it.
TEST_F(RetourScreenTest, AnExchangeByWeightIsStoredAndPushedInTheServersUnits) {
    FixedClock clock(marchInstantEndingIn(482));
    RetoursStandIn remote(server());
    // The remote works out the difference from its own prices, so they match the local ones; a gap
    // between the two results can then come only from the quantity.
    remote.price(501, 1500);
    remote.price(503, 2000);
    remote.saleOf(900, 77);
    const int64_t riz = seed->product(QStringLiteral("Riz"), 2000, 2, 5, QStringLiteral("product"), QStringLiteral("503"));
    const int64_t vente = seed->sale(QStringLiteral("VENTE-R"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    clickSale(s, 0);
    tick(s, 0);
    QCheckBox* echangeSwitch = s->findChild<QCheckBox*>(QStringLiteral("echangeSwitch"));
    QTest::mouseClick(echangeSwitch, Qt::LeftButton, {}, QPoint(8, echangeSwitch->height() / 2));
    click(s->findChild<QPushButton*>(QStringLiteral("nouveauProduit")));
    ProductPickerSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = ProductPickerSheet::openPicker()) != nullptr; }));
    // The row is looked up by name because Pain is sold in francs too and the order of the list is
    // not assumed; -1 means Riz was not offered.
    int rizRow = -1;
    for (int i = 0; i < sheet->picker()->visibleCount(); ++i)
        if (sheet->picker()->visibleProduct(i).name == QStringLiteral("Riz")) rizRow = i;
    ASSERT_GE(rizRow, 0);
    QListView* offered = sheet->picker()->view();
    QTest::mouseClick(offered->viewport(), Qt::LeftButton, {}, offered->visualRect(offered->model()->index(rizRow, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return s->form().nouveauProduit.has_value(); }));
    QLineEdit* quantite = s->findChild<QLineEdit*>(QStringLiteral("nouvelleQuantite"));
    quantite->selectAll();
    typeText(quantite, QStringLiteral("1,5"));
    // 1.5 x 2000 = 3000 for the new product, less the 1500 returned.
    EXPECT_EQ(s->differenceText(), QStringLiteral("Complément à payer : 1500 FC"));

    click(s->saveButton());
    // Waits for the save, the arrival of the record and the end of the sync, since the last step
    // writes the server's values back into the local row read below.
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving() && remote.records().size() == 1 && !SyncService::isSyncInProgress(); }));

    EXPECT_DOUBLE_EQ(seed->stockOf(riz), 3.5) << "the weighed quantity leaves the stock";
    EXPECT_EQ(seed->stockOf(pain), 11);
    const auto sent = server().requests(QStringLiteral("retours_produits.php"));
    // The sync also fetches returns from the same address, so the first POST is picked out of the
    // recorded requests.
    const auto post = std::find_if(sent.begin(), sent.end(), [](const RecordedRequest& r) { return r.method == QLatin1String("POST"); });
    ASSERT_NE(post, sent.end());
    EXPECT_EQ(post->formValue(QStringLiteral("vente_id")), QStringLiteral("900"));
    // Compared as text, so key order and the absence of spaces count. The ids sent are the
    // server's, not the local ones.
    EXPECT_EQ(post->formValue(QStringLiteral("produits")), QStringLiteral(R"([{"id":501,"quantite":1}])"));
    EXPECT_EQ(post->formValue(QStringLiteral("echange")), QStringLiteral("1"));
    EXPECT_EQ(post->formValue(QStringLiteral("nouveau_produit_id")), QStringLiteral("503"));
    EXPECT_EQ(post->formValue(QStringLiteral("nouvelle_quantite")), QStringLiteral("1")) << "the server counts whole units";
    const Json record = remote.records()[0];
    EXPECT_EQ(record["client_id"], 77);
    // With a single whole unit the server reckons 2000 - 1500 = 500, against the 1500 shown on the
    // form.
    EXPECT_EQ(record["difference_prix"], 500);

    const Json row = one("SELECT * FROM retours_produits");
    EXPECT_EQ(row["vente_id"], vente);
    EXPECT_EQ(row["client_id"], marie);
    EXPECT_EQ(row["type_operation"], "echange");
    EXPECT_EQ(row["nouveau_produit_id"], riz);
    // Once the push is accepted the local row is marked synchronised and takes over the server's
    // id, number and difference, while its links to sale, client and product remain local ids.
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_EQ(row["sync_id"], "1");
    EXPECT_EQ(row["numero_retour"], "RET-2025-00001") << "the server's number";
    EXPECT_EQ(_toDouble(row, "difference_prix"), 500) << "the server's difference";
    const auto lines = sqlite::query(db(), "SELECT produit_id, quantite FROM retour_details WHERE retour_id = ?", {row["id"]});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["produit_id"], pain);
    EXPECT_EQ(lines[0]["quantite"], 1);
    ASSERT_EQ(s->retours().size(), 1u);
    // Thirteen characters cover the arrow and the product name and leave out the date that
    // follows.
    EXPECT_EQ(s->historyCard(0).subtitle.left(13), QStringLiteral("Échange → Riz"));
}

TEST_F(RetourScreenTest, Screenshots) {
    // Huile is priced in francs here, 12 x 2800 = 33600, as the sale is in francs.
    seed->sale(QStringLiteral("VENTE-S1"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}, {huile, 1, 33600}});
    seed->sale(QStringLiteral("VENTE-S2"), marie, DateTime::local(2025, 3, 2, 9), {{pain, 1, 1500}});
    RetourProduitScreen* s = openAs(QStringLiteral("company_admin"));
    saveScreenshot(window(), QStringLiteral("retours_liste"));
    // Row 1 is VENTE-S1, the older sale, chosen for its two lines.
    clickSale(s, 1);
    tick(s, 0);
    QCheckBox* echange = s->findChild<QCheckBox*>(QStringLiteral("echangeSwitch"));
    QTest::mouseClick(echange, Qt::LeftButton, {}, QPoint(8, echange->height() / 2));
    QTest::qWait(50);
    saveScreenshot(window(), QStringLiteral("retours_formulaire"));
    // The first window has to go before the screen is opened again at phone width; s is not used
    // afterwards.
    closeWindow();
    RetourProduitScreen* narrow = openAs(QStringLiteral("company_admin"), false, QSize(420, 800));
    (void)narrow;
    saveScreenshot(window(), QStringLiteral("retours_mobile"));
}

TEST_F(RetourScreenTest, ScreenshotsLightDarkWideNarrow) {
    seed->sale(QStringLiteral("VENTE1"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}, {huile, 1, 12}});
    seed->sale(QStringLiteral("VENTE2"), marie, DateTime::local(2025, 3, 2, 9), {{pain, 1, 1500}});
    RetoursStore store(DatabaseService::instance());
    // Both returns name sales 9 and 8, which are not among the seeded ones, so the two sales stay
    // on offer for the form pictures.
    store.insertRetour({{"numero_retour", "RET25030001"}, {"vente_id", 9}, {"client_id", marie}, {"date_retour", "2025-03-10T10:00:00"},
                        {"motif", "casse"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                        {"created_at", "2025-03-10T10:00:00"}, {"is_synced", 1}});
    store.insertRetour({{"numero_retour", "RET25030002"}, {"vente_id", 8}, {"client_id", marie}, {"date_retour", "2025-03-11T10:00:00"},
                        {"motif", "autre"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                        {"type_operation", "echange"}, {"difference_prix", 5600}, {"nouveau_produit_id", huile},
                        {"created_at", "2025-03-11T10:00:00"}, {"is_synced", 0}});
    // Two themes by two widths, with three pictures for each pair: list, form and history, twelve
    // in all.
    for (const bool dark : {false, true})
        for (const QSize size : {QSize(1200, 800), QSize(420, 800)}) {
            // Set before the screen opens so that it is built in the right theme.
            prefs().setBool(kDashboardDarkModeKey, dark);
            RetourProduitScreen* s = openAs(QStringLiteral("company_admin"), false, size);
            // Makes the file names differ between passes, so no picture overwrites another. The
            // 600 limit here only chooses the word in the name.
            const QString look = QStringLiteral("%1_%2").arg(dark ? "dark" : "light", size.width() > 600 ? "wide" : "narrow");
            QTest::qWait(30);
            EXPECT_FALSE(saveScreenshot(window(), QStringLiteral("retours_liste_") + look).isEmpty());
            clickSale(s, 0);
            // The form's lines are waited for, because tick needs its check box to exist.
            ASSERT_TRUE(waitUntil([&] { return s->lineTick(0) != nullptr; }));
            tick(s, 0);
            QTest::qWait(30);
            EXPECT_FALSE(saveScreenshot(window(), QStringLiteral("retours_formulaire_") + look).isEmpty());
            s->tabs()->setCurrentIndex(1);
            QTest::qWait(30);
            EXPECT_FALSE(saveScreenshot(window(), QStringLiteral("retours_historique_") + look).isEmpty());
            closeWindow();
        }
}

} // namespace
