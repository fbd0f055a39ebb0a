/*
 * Exercises the restaurant cash desk on a seeded local database and a fake server: waiters'
 * orders, direct sales, kitchen, payment, printing and announcements. SetUp fills the stores
 * before a desk opens, and desk() then opens the screen at a size that decides between its wide
 * and narrow layouts. The tests act through the screen's own methods and the form helpers, then
 * check snack bars, routes, the bodies sent and the rows written. Background polling is slowed so
 * far that a test sees a poll only if it runs one itself.
 */
#include "screens/ecole/ecole_fixture.h"

#include "screens/restaurant/caisse_restaurant_screen.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "support/fake_print_share.h"
#include "support/product_seed.h"
#include "support/run_task.h"
#include "support/worker_gate.h"

#include <QListView>
#include <QTest>
#include <QTabBar>
#include <QToolButton>

namespace kesoru::test {
namespace {

const QString kCaisse = QStringLiteral("mobile_caisse_restaurant.php");

// Company 1 (rate 2800) with table 4 (server id 9), a waiter, an order of 25.50 USD and two
// products; the restaurant endpoint lists nothing new, so ticks keep the mirror.
class CaisseScreenTest : public EcoleScreenTest {
protected:
    // The base comes first because the stores and the server used below depend on it. The rest
    // must be in place before desk(), since the screen loads from the stores when it opens.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        RealtimeService::resetForTests();
        // 600,000 ms is ten minutes, far longer than a test lasts, so no tick changes the orders
        // behind its back.
        restaurant::CaisseRestaurant::setTickInterval(std::chrono::milliseconds(600000));
        restaurant::CaisseRestaurant::setPushTimings({std::chrono::milliseconds(2000), std::chrono::milliseconds(20)});
        server().reply(QStringLiteral("GET"), kCaisse, FakeReply::json({{"success", false}, {"message", "figé"}}));
        server().reply(QStringLiteral("POST"), kCaisse, FakeReply::json({{"success", true}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
        // The rate links the two currencies throughout the tests: 25.50 USD x 2800 = 71400 CDF,
        // and a soda at 1.50 USD is 4200 CDF.
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Chez Nous"}, {"usd_rate", 2800.0}});
        RestaurantStore store;
        store.cacheRestaurantTables({{{"id", 9}, {"numero", "4"}, {"status", "libre"}},
                                     {{"id", 10}, {"numero", "5"}, {"status", "occupe"}, {"nom", "Terrasse 1"}}}, 1);
        store.cacheServeurs({{{"id", 5}, {"prenom", "Jean"}, {"nom", "Mbala"}}}, 1);
        // The total agrees with its one item, 2 x 12.75 = 25.50. The kitchen status is empty here;
        // the announcement test later caches the same id 41 again as ready.
        store.cacheRestaurantOrders({{{"id", 41}, {"table_id", 10}, {"table_numero", "5"}, {"total_amount", 25.5},
                                      {"currency_code", "USD"}, {"status", "pending"}, {"kitchen_status", ""},
                                      {"created_at", "2025-03-07 09:00:00"}, {"client_name", "Marie"},
                                      {"items", Json::array({{{"product_name", "Brochette"}, {"quantity", 2}, {"price", 12.75},
                                                              {"currency_code", "USD"}}})}}},
                                    1);
        CatalogueStore catalogue;
        catalogue.insertProduct(ProductSeed{.name = "Poulet", .price = 6000, .stock = 5}.product());
        catalogue.insertProduct(ProductSeed{.name = "Soda", .price = 1.5, .stock = 10, .currency = 1}.product());
        // Takes the place of real printing and sharing, so the bill can be produced without a
        // printer or a dialog.
        PrintShareService::setInstance(std::make_unique<FakePrintShare>());
    }
    // The tick interval and the push timings are static and would carry over into the next test,
    // so they are put back before the base is torn down.
    void TearDown() override {
        RealtimeService::resetForTests();
        restaurant::CaisseRestaurant::resetTickInterval();
        restaurant::CaisseRestaurant::resetPushTimings();
        EcoleScreenTest::TearDown();
    }
    // The default width of 1200 is well over the 900 at which the direct sale switches to its wide
    // layout.
    CaisseRestaurantScreen* desk(QSize size = QSize(1200, 800)) {
        auto* s = openScreen<CaisseRestaurantScreen>(QStringLiteral("/caisse_restaurant"), size);
        return s;
    }
    // Pending events are handled first so that the picture shows the latest state. It takes the
    // whole window that holds the widget, and a picture that cannot be saved fails the test.
    void shot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("restaurant")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Compares the whole displayed text and gives -1 when no row has it, which is why the tests
    // check presence with >= 0 and absence with < 0.
    static int productRow(CaisseRestaurantScreen* s, const QString& name) {
        auto* m = s->productsView()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data().toString() == name) return i;
        return -1;
    }
    // The text looked for is the bare table number, such as "4", not the "Table 5" form that the
    // order cards use.
    static int tableRow(CaisseRestaurantScreen* s, const QString& titre) {
        auto* m = s->tablesView()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data().toString() == titre) return i;
        return -1;
    }
};

TEST_F(CaisseScreenTest, TheRouteOpensTheDeskOnTheWaitersOrders) {
    CaisseRestaurantScreen* s = desk();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tabBar()->tabText(0), QStringLiteral("Commandes Serveurs"));
    EXPECT_EQ(s->tabBar()->tabText(1), QStringLiteral("Vente Directe"));
    ASSERT_EQ(s->visibleCount(), 1);
    const CardView card = s->cardAt(0);
    EXPECT_EQ(card.title, QStringLiteral("Table 5"));
    EXPECT_EQ(card.amount, QStringLiteral("25.50 USD"));
    EXPECT_EQ(card.lines, QStringList{QStringLiteral("2 x Brochette")});
    ASSERT_EQ(card.buttons.size(), 2u);
    EXPECT_EQ(card.buttons[0].label, QStringLiteral("Cuisine"));
    EXPECT_EQ(card.buttons[1].label, QStringLiteral("Payer"));
    EXPECT_EQ(s->menuButton()->toolTip(), QStringLiteral("Addition, pro forma, factures, historique, rapport"));
}

// The products are read on a worker thread, the loading page shown meanwhile with neither the
// orders nor the products; a product added between two opens is on the second; closed during its
// read, the desk takes nothing.
TEST_F(CaisseScreenTest, TheProductsAreReadOnTheWorker) {
    // Created before the desk opens, so that the read can be held while the loading state is
    // examined.
    WorkerGate gate;
    auto* s = openHeldLoading<CaisseRestaurantScreen>(*this, QStringLiteral("/caisse_restaurant"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->viewModel().products().empty());
    EXPECT_EQ(s->productsView()->model()->rowCount(), 0);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Table 5"));
    EXPECT_GE(productRow(s, QStringLiteral("Poulet")), 0);
    EXPECT_GE(productRow(s, QStringLiteral("Soda")), 0);
    // "Eau" is not seeded, so its absence here makes its presence after the reload meaningful.
    EXPECT_LT(productRow(s, QStringLiteral("Eau")), 0);

    // Added last but expected first in the list: the order has to come from the names, not from
    // the insertion.
    CatalogueStore().insertProduct(ProductSeed{.name = "Eau", .price = 500, .stock = 3}.product());
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    QStringList names;
    for (const Product& p : s->viewModel().products()) names << p.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Eau"), QStringLiteral("Poulet"), QStringLiteral("Soda")})) << "by name";

    // The same gate, released above, serves again to catch a read in progress while the screen
    // closes.
    closeDuringItsRead(*this, gate, *s);
}

TEST_F(CaisseScreenTest, KitchenAndPaymentGoToTheServer) {
    CaisseRestaurantScreen* s = desk();
    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("cuisine")));
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Envoyé en cuisine ✅"); }));
    // Lets what the kitchen action started come to an end before the payment dialog is opened on
    // the same card.
    settle(s);

    ASSERT_TRUE(s->triggerAction(0, QStringLiteral("payer")));
    QWidget* w = formWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(findLabel(w, QStringLiteral("Total : 25.50 USD")));
    EXPECT_EQ(fieldLine(w, QStringLiteral("montant"))->text(), QStringLiteral("25.50"));
    // Changing the currency must convert the amount already shown: 25.50 x 2800 = 71400.
    choose(w, QStringLiteral("devise"), QStringLiteral("CDF"));
    EXPECT_EQ(fieldLine(w, QStringLiteral("montant"))->text(), QStringLiteral("71400"));
    shot(w, QStringLiteral("payer_dialog"));
    // A zero amount is refused and the dialog stays open, so `w` is still the same window when the
    // valid amount is entered.
    fieldLine(w, QStringLiteral("montant"))->setText(QStringLiteral("0"));
    saveButtonOf(w)->click();
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Montant invalide"); }));
    EXPECT_TRUE(RecordFormSheet::openForm()) << "the dialog stays";
    fieldLine(w, QStringLiteral("montant"))->setText(QStringLiteral("71400"));
    saveButtonOf(w)->click();
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Commande payée ✅"); }));
    Json body;
    // The kitchen request went to the same endpoint earlier. Each POST overwrites the one before,
    // so the body left at the end is the payment's.
    for (const RecordedRequest& r : server().requests(kCaisse))
        if (r.method == QLatin1String("POST")) body = Json::parse(r.body.toStdString());
    EXPECT_EQ(body["action"], "pay_order");
    EXPECT_EQ(body["devise_paiement"], "CDF");
    EXPECT_EQ(body["montant_recu"], 71400.0);
    settle(s);
}

TEST_F(CaisseScreenTest, ADirectSaleFromTheOrderPanelOpensItsInvoice) {
    // Called before the desk opens: the sale has to succeed with the local database alone.
    serverAway();
    CaisseRestaurantScreen* s = desk();
    s->setCurrentTab(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(s->directSaleDesktop());
    EXPECT_TRUE(s->orderPanel()->isVisible());
    s->tapTable(tableRow(s, QStringLiteral("4")));
    s->tapProductAdd(productRow(s, QStringLiteral("Poulet")));
    s->tapProductAdd(productRow(s, QStringLiteral("Poulet")));
    s->tapProductAdd(productRow(s, QStringLiteral("Soda")));
    // Two chickens and one soda in francs: 2 x 6000 + 1.5 x 2800 = 16200.
    EXPECT_TRUE(s->panelTotals()->text().contains(QStringLiteral("16200 FC")));
    RecordForm* f = s->panelForm();
    // The amount starts empty: "paid" refuses until one is typed.
    typeText(f->editor(QStringLiteral("nom")), QStringLiteral("Jean Mbala"));
    typeText(f->editor(QStringLiteral("telephone")), QStringLiteral("0810000000"));
    f->saveButton()->click();
    // Read straight after the click, with no wait: the refusal must come before anything is
    // started, and no sale may have been written.
    EXPECT_EQ(lastSnack(), QStringLiteral("Montant insuffisant"));
    EXPECT_EQ(count("ventes"), 0);
    // 20000 covers the total of 16200, and the sale must record the amount received rather than
    // the total.
    f->setValue(QStringLiteral("montant"), "20000");
    shot(s, QStringLiteral("vente_directe_panel"));
    // Pressed twice in a row on purpose; the count below requires that a double click still writes
    // a single sale.
    f->saveButton()->click();
    f->saveButton()->click();
    EXPECT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }));
    EXPECT_EQ(count("ventes"), 1);
    const Json v = sqlite::query(db(), "SELECT * FROM ventes")[0];
    EXPECT_EQ(v["montant_paye"], 20000.0);
    EXPECT_EQ(v["notes"], "Table 4");
    // The panel's form is read after the invoice has opened, so the desk must still exist beneath
    // it.
    EXPECT_EQ(f->text(QStringLiteral("nom")), QString()) << "the panel is reset once the cart is empty";
}

TEST_F(CaisseScreenTest, TheNarrowLayoutTakesThePaymentThroughItsTwoSheets) {
    serverAway();
    // 899 is one pixel short of the wide layout, so the order panel is hidden and the cart bar
    // leads to the payment.
    CaisseRestaurantScreen* s = desk(QSize(899, 800));
    s->setCurrentTab(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s->directSaleDesktop());
    EXPECT_FALSE(s->orderPanel()->isVisible());
    s->tapTable(tableRow(s, QStringLiteral("4")));
    s->tapProductAdd(productRow(s, QStringLiteral("Poulet")));
    ASSERT_TRUE(s->cartBar()->isVisible());
    EXPECT_TRUE(s->cartBar()->text().contains(QStringLiteral("Voir le panier")));
    s->cartBar()->click();
    QWidget* review = formWindow();
    ASSERT_TRUE(review);
    auto* lines = review->findChild<QLabel*>(QStringLiteral("reviewLines"));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->text().contains(QStringLiteral("Total: 6000FC")));
    shot(review, QStringLiteral("review_sheet"));
    saveButtonOf(review)->click();
    // The review sheet is also a record form and may still be the open one for a moment. The "nom"
    // field tells the payment sheet from it, so the window is fetched only once that field exists.
    ASSERT_TRUE(waitUntil([&] {
        RecordFormSheet* f = RecordFormSheet::openForm();
        return f && f->container()->objectName() != QString() && f->form()->editor(QStringLiteral("nom"));
    }));
    QWidget* pay = formWindow();
    // Here the amount comes already filled with the total, unlike the wide panel, where it starts
    // empty.
    EXPECT_EQ(fieldLine(pay, QStringLiteral("montant"))->text(), QStringLiteral("6000"));
    typeText(fieldLine(pay, QStringLiteral("nom")), QStringLiteral("Jean"));
    typeText(fieldLine(pay, QStringLiteral("telephone")), QStringLiteral("0810"));
    shot(pay, QStringLiteral("payment_sheet"));
    saveButtonOf(pay)->click();
    EXPECT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }));
    EXPECT_EQ(count("ventes"), 1);
}

// Two palettes, two widths and two tabs give eight pictures. The widths 899 and 900 sit on either
// side of the limit, which the check on directSaleDesktop pins down.
TEST_F(CaisseScreenTest, BothTabsInBothLayoutsAndPalettes) {
    for (const bool dark : {true, false}) {
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        for (const int width : {899, 900}) {
            CaisseRestaurantScreen* s = desk(QSize(width, 760));
            s->setDarkMode(dark);
            for (int tab : {0, 1}) {
                s->setCurrentTab(tab);
                if (tab == 1) {
                    // Gives the direct sale a table and a product, so that its picture shows a
                    // cart in use.
                    s->tapTable(tableRow(s, QStringLiteral("4")));
                    s->tapProductAdd(productRow(s, QStringLiteral("Soda")));
                }
                shot(s, QStringLiteral("caisse_%1_%2_%3").arg(tab == 0 ? "commandes" : "directe", dark ? "dark" : "light").arg(width));
            }
            EXPECT_EQ(s->directSaleDesktop(), width >= 900);
            // Closes the desk before the next size is tried, so that each turn starts with a new
            // window and an empty cart.
            closeWindow();
        }
    }
}

TEST_F(CaisseScreenTest, TheMenuPrintsTheBillAndAskesForItemsBeforeAProForma) {
    CaisseRestaurantScreen* s = desk();
    QByteArray bill;
    // The lambda writes into the local `bill`, which therefore has to live as long as the signal
    // can fire. The connection ends with the screen, its context object.
    QObject::connect(s, &CaisseRestaurantScreen::documentBuilt, s, [&](const QString&, const QByteArray& pdf) { bill = pdf; });
    s->choisirCommandePuisGenererAddition();
    EXPECT_TRUE(waitUntil([&] { return !bill.isEmpty(); }));
    // The cart is empty, so instead of a document this leads the user to the direct sale tab and
    // says what to add.
    s->genererProFormaVenteDirecte();
    EXPECT_EQ(s->currentTab(), 1);
    EXPECT_EQ(lastSnack(), QStringLiteral("Ajoutez des produits dans \"Vente Directe\" pour générer une pro forma"));
    settle(s);
}

} // namespace
} // namespace kesoru::test

namespace kesoru::test {
namespace {

// Two orders made ready between two ticks: the second announcement waits for the first to go,
// and each stays its whole time.
TEST_F(CaisseScreenTest, ReadyAnnouncementsQueueOneAfterAnother) {
    // The desk opens while order 41 is not ready yet, so its change of status happens under an
    // open screen.
    CaisseRestaurantScreen* s = desk();
    ASSERT_TRUE(s);
    const auto ready = [](int64_t id, int64_t table, const char* numero, const char* at) {
        return Json{{"id", id},          {"table_id", table},         {"table_numero", numero}, {"total_amount", 6000},
                    {"currency_code", "CDF"}, {"status", "pending"}, {"kitchen_status", "pret_a_servir"},
                    {"created_at", at},  {"items", Json::array()}};
    };
    // Order 41 comes back as ready and order 42 is new. 42 was created at 09:30 and 41 at 09:00,
    // so table 4 must be announced before table 5.
    RestaurantStore().cacheRestaurantOrders({ready(41, 10, "5", "2025-03-07 09:00:00"), ready(42, 9, "4", "2025-03-07 09:30:00")},
                                            1);
    // Empties the record of shown messages, so that what is read below comes from the poll.
    SnackBar::clearRecent();
    // Runs by hand the poll that the ten-minute interval keeps from firing.
    runTask(s->viewModel()._pollCommandesServeurs());
    QCoreApplication::processEvents();
    // Keeps the messages that start with the bell, so other snack bars do not disturb the count or
    // the order.
    const auto announced = [] {
        QStringList out;
        for (const SnackBar::Shown& m : SnackBar::recent())
            if (m.text.startsWith(QStringLiteral("🔔"))) out << m.text;
        return out;
    };
    const QString table4 = QStringLiteral("🔔 Table 4 : commande prête à servir !");
    const QString table5 = QStringLiteral("🔔 Table 5 : commande prête à servir !");
    ASSERT_EQ(announced(), QStringList{table4}) << "the newest first, the other waiting";
    SnackBar* first = SnackBar::current(s->window());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->duration(), std::chrono::milliseconds(5000));
    EXPECT_EQ(first->kind(), SnackBarKind::Warning);
    shot(s, QStringLiteral("annonce_prete"));
    first->dismiss(); // as its time running out does
    // The second message must appear only after the first has gone; the check before the dismissal
    // showed it had not been shown early.
    ASSERT_TRUE(waitUntil([&] { return announced().size() == 2; }));
    EXPECT_EQ(announced(), (QStringList{table4, table5}));
    SnackBar* second = SnackBar::current(s->window());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text(), table5);
    EXPECT_EQ(second->duration(), std::chrono::milliseconds(5000));
    second->dismiss();
    // Two rounds, so that a message queued in answer to the dismissal would also have the chance
    // to show before the count is taken.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced().size(), 2) << "nothing more once the queue is empty";
}

} // namespace
} // namespace kesoru::test
