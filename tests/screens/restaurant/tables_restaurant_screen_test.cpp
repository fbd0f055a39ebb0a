/*
 * Drives the restaurant tables screen, and the order screen it opens, against a fake HTTP server
 * and a local mirror in the database, then checks what is shown and what is posted. The fixture
 * seeds one company, two products and four tables. Its mirror helper gives the same rows to the
 * local store and to the server, while serverHas changes the server's lists alone, which lets a
 * test tell a local read from a synchronisation. A typical test opens the tables, goes on to the
 * order of table 2, presses its buttons, then reads the recorded requests. The server's lists are
 * shared with the request handler under one mutex.
 */
#include "screens/ecole/ecole_fixture.h"

#include "screens/restaurant/commande_restaurant_screen.h"
#include "screens/restaurant/tables_restaurant_screen.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/restaurant_store.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "support/product_seed.h"
#include "support/run_task.h"
#include "support/worker_gate.h"
#include "theme/busy_button.h"

#include <QLabel>
#include <QListView>
#include <QToolButton>

#include <mutex>

namespace kesoru::test {
namespace {

const QString kCaisse = QStringLiteral("mobile_caisse_restaurant.php");
const QString kTables = QStringLiteral("tables_restaurant.php");

// Company 1 with the tables and orders the server lists (the mirror starts with the same), Coca
// (server id 101, stock 3) and Eau (server id 102).
class TablesScreenTest : public EcoleScreenTest {
protected:
    // The base set-up runs first because the replies and the rows below go to the fake server and
    // the database of the base fixture. The replies are in place before a test opens a screen.
    void SetUp() override {
        EcoleScreenTest::SetUp();
        RealtimeService::resetForTests();
        // 600000 ms is ten minutes, far longer than a test, so no periodic synchronisation
        // disturbs the request counts. A test that wants one calls _poll or emits a realtime
        // event.
        TablesRestaurantScreen::setTickInterval(std::chrono::milliseconds(600000));
        RestaurantService::setTimeouts(std::chrono::milliseconds(3000), std::chrono::milliseconds(3000));
        // One handler answers both lists: the query parameter picks tables or orders, and a GET
        // with neither gets an empty list. It reads the lists at the moment of the request, so a
        // later serverHas changes the next answer without a new handler.
        server().on(QStringLiteral("GET"), kCaisse, [this](const RecordedRequest& r) {
            std::lock_guard lock(mutex);
            Json list = Json::array();
            if (r.queryValue(QStringLiteral("tables"))) list = serverTables;
            else if (r.queryValue(QStringLiteral("orders"))) list = serverOrders;
            return FakeReply::json({{"success", true}, {"data", list}});
        });
        server().reply(QStringLiteral("POST"), kCaisse, FakeReply::json({{"success", true}}));
        server().reply(QStringLiteral("POST"), kTables, FakeReply::json({{"success", true}}));
        // The product list is refused, so a synchronisation has no server products to put in place
        // of the two inserted below.
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Chez Nous"}, {"usd_rate", 2800.0}});
        CatalogueStore catalogue;
        // The sync id is what the product_id of an order item refers to: 101 finds Coca. Its stock
        // of 3 leaves room for the taps of the tests, while the 0 of Eau is what gets a tap on it
        // refused.
        catalogue.insertProduct(ProductSeed{.name = "Coca", .price = 1500, .stock = 3, .syncId = QStringLiteral("101")}.product());
        catalogue.insertProduct(ProductSeed{.name = "Eau", .price = 500, .stock = 0, .syncId = QStringLiteral("102")}.product());
        // The numbers are given out of order, with one that is not a number, so that the order on
        // screen has to come from the sort. The four rows also carry four different statuses.
        mirror(Json::array({table(9, "2"), table(10, "10", "occupe", "Terrasse"), table(11, "1", "en_nettoyage"),
                            table(12, "A1", "reserve")}),
               Json::array());
    }
    // The tick interval, the timeouts and the realtime service are set through static calls and
    // outlive the fixture object. They are put back here so that later tests of the same process
    // do not inherit them.
    void TearDown() override {
        RealtimeService::resetForTests();
        TablesRestaurantScreen::resetTickInterval();
        RestaurantService::resetTimeouts();
        EcoleScreenTest::TearDown();
    }
    // Without a name the key nom is left out of the object altogether; it is not written as null.
    static Json table(int64_t id, const char* numero, const char* status = "libre", const char* nom = nullptr) {
        Json t = {{"id", id}, {"numero", numero}, {"status", status}};
        if (nom) t["nom"] = nom;
        return t;
    }
    // Puts the rows in the local cache of company 1, then gives the same rows to the server, so a
    // synchronisation that follows changes nothing. The vectors copy the elements, so the move
    // into serverHas has to stay last: before the caching it would leave nothing to cache.
    void mirror(Json tables, Json orders) {
        RestaurantStore store;
        store.cacheRestaurantTables(std::vector<Json>(tables.begin(), tables.end()), 1);
        store.cacheRestaurantOrders(std::vector<Json>(orders.begin(), orders.end()), 1);
        serverHas(std::move(tables), std::move(orders));
    }
    // Changes what the next GET answers and leaves the local cache alone. Used by itself, it makes
    // rows that a screen can show after a synchronisation but not after a local read.
    void serverHas(Json tables, Json orders) {
        std::lock_guard lock(mutex);
        serverTables = std::move(tables);
        serverOrders = std::move(orders);
    }
    // Counts the reads of tables and of orders together, so tests compare it with an earlier count
    // and do not expect an exact number.
    int gets() {
        int n = 0;
        for (const RecordedRequest& r : server().requests(kCaisse))
            if (r.method == QLatin1String("GET")) ++n;
        return n;
    }
    // Returns the parsed bodies in the order the server recorded them. GETs to the same endpoint
    // are skipped, since they carry no body to parse.
    std::vector<Json> posts(const QString& endpoint) {
        std::vector<Json> out;
        for (const RecordedRequest& r : server().requests(endpoint))
            if (r.method == QLatin1String("POST")) out.push_back(Json::parse(r.body.toStdString()));
        return out;
    }
    TablesRestaurantScreen* tables(QSize size = QSize(1200, 800)) {
        return openScreen<TablesRestaurantScreen>(QStringLiteral("/restaurant_tables"), size);
    }
    // Opens table 2 (server id 9) from the tables screen.
    CommandeRestaurantScreen* commande(TablesRestaurantScreen* s) {
        // The checks here are EXPECT because an ASSERT cannot be used in a function that returns a
        // value. On a timeout the result may be null, so callers assert it before use.
        EXPECT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Table 2")), QStringLiteral("ouvrir")));
        CommandeRestaurantScreen* c = nullptr;
        // The page is looked up again at each poll, as the order screen may not be current yet.
        // Waiting for the end of loading as well means the tiles and the lines are there when the
        // caller uses them.
        EXPECT_TRUE(waitUntil([&] {
            c = qobject_cast<CommandeRestaurantScreen*>(navigator()->currentPage());
            return c && !c->isLoading();
        }));
        return c;
    }
    // Finds a product's row in the grid by its exact name, as tapProduct takes a row. Gives -1
    // when no tile has that name.
    static int tile(CommandeRestaurantScreen* c, const QString& name) {
        auto* m = c->productsView()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data().toString() == name) return i;
        return -1;
    }
    // Pending events are handled first so that the last change is painted before the grab. The
    // picture is of the whole window around the widget, and a file that cannot be written fails
    // the test.
    void shot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("restaurant")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // Guards the two lists below: the test replaces them through serverHas while the request
    // handler may be copying one for a reply.
    mutable std::mutex mutex;
    Json serverTables = Json::array();
    Json serverOrders = Json::array();
};

// The numbers sort by value, so 2 comes before 10, where a text sort would put 10 first. A1 is not
// a number and comes ahead of them all. A table with a name shows it after the dash.
TEST_F(TablesScreenTest, TablesAreInNumberOrderWithTheirStatusColours) {
    TablesRestaurantScreen* s = tables();
    ASSERT_TRUE(s);
    EXPECT_EQ(titles(s), (QStringList{QStringLiteral("Table A1"), QStringLiteral("Table 1"), QStringLiteral("Table 2"),
                                      QStringLiteral("Table 10 - Terrasse")}));
    const struct {
        const char* title;
        const char* status;
        StatusTone tone;
    } expected[] = {{"Table A1", "reserve", StatusTone::Warning},
                    {"Table 1", "en_nettoyage", StatusTone::Info},
                    {"Table 2", "libre", StatusTone::Success},
                    {"Table 10 - Terrasse", "occupe", StatusTone::Danger}};
    for (const auto& e : expected) {
        const CardView card = s->cardAt(rowOf(s, QString::fromUtf8(e.title)));
        // An ASSERT, since the next lines index the first badge and would read past the end of an
        // empty list.
        ASSERT_EQ(card.badges.size(), 1u);
        EXPECT_EQ(card.badges[0].text, QString::fromUtf8(e.status)) << "shown as stored";
        EXPECT_EQ(card.badges[0].tone, e.tone) << e.title;
        EXPECT_EQ(card.iconColor, toneSolid(e.tone)) << e.title;
    }
    // A status outside the four above falls back to the neutral tone.
    EXPECT_EQ(toneStatutTable(QStringLiteral("maintenance")), StatusTone::Neutral);
}

TEST_F(TablesScreenTest, TheRefreshButtonReadsTheMirrorAndTheTickSynchronises) {
    TablesRestaurantScreen* s = tables();
    // Taken once the screen is open, so that the requests of the opening are not put down to the
    // refresh.
    const int before = gets();
    // The server knows a table the mirror has not seen yet.
    serverHas(Json::array({table(9, "2"), table(10, "10", "occupe", "Terrasse"), table(11, "1", "en_nettoyage"),
                           table(12, "A1", "reserve"), table(13, "3")}),
              Json::array());
    click(s->refreshButton());
    settle(s);
    EXPECT_EQ(gets(), before) << "the refresh does not synchronise";
    EXPECT_EQ(rowOf(s, QStringLiteral("Table 3")), -1);

    // Runs the tick by hand, as the timer is set to ten minutes. This time the server is read,
    // table 13 enters the mirror, and the list shows it under its number 3.
    s->_poll();
    settle(s);
    EXPECT_GT(gets(), before);
    EXPECT_NE(rowOf(s, QStringLiteral("Table 3")), -1);
    EXPECT_FALSE(s->isLoading());
}

TEST_F(TablesScreenTest, ABlankNumberIsRefusedAndACreatedTableShowsAfterTheSync) {
    TablesRestaurantScreen* s = tables();
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    shot(formWindow(), QStringLiteral("nouvelle_table"));
    // Three spaces are not an empty text, so this passes only if the number is trimmed before it
    // is checked.
    type(QStringLiteral("numero"), QStringLiteral("   "));
    click(saveButtonOf(formWindow()));
    settle(s);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le numéro est requis"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);
    // The refusal comes before the network: no request was made for the blank number.
    EXPECT_TRUE(posts(kTables).empty());
    ASSERT_TRUE(formWindow()) << "the dialog stays";

    // The fake server does not store what is posted to it, so the new table is put in its list
    // beforehand. The screen can then show the row only by synchronising after the creation.
    serverHas(Json::array({table(9, "2"), table(10, "10", "occupe", "Terrasse"), table(11, "1", "en_nettoyage"),
                           table(12, "A1", "reserve"), table(14, "12", "libre", "Jardin")}),
              Json::array());
    type(QStringLiteral("numero"), QStringLiteral(" 12 "));
    type(QStringLiteral("nom"), QStringLiteral(" Jardin "));
    click(saveButtonOf(formWindow()));
    EXPECT_TRUE(waitUntil([&] { return rowOf(s, QStringLiteral("Table 12 - Jardin")) >= 0; }, 10s));
    EXPECT_TRUE(anySnackOf(SnackBarKind::Success));
    bool added = false;
    // Searches the recent messages, not just the last one, because the synchronisation that
    // follows may show a message of its own.
    for (const auto& shown : SnackBar::recent()) added = added || shown.text == QStringLiteral("Table ajoutée ✅");
    EXPECT_TRUE(added);
    EXPECT_FALSE(RecordFormSheet::openForm());
    const std::vector<Json> bodies = posts(kTables);
    ASSERT_EQ(bodies.size(), 1u);
    // The comparison is on the text, so the order of the keys counts too. It also shows that the
    // spaces typed around 12 and Jardin were trimmed.
    EXPECT_EQ(bodies[0].dump(), R"({"action":"create","numero":"12","nom":"Jardin"})");
    settle(s);
}

// The dialog closes with the press; one opened while the creation runs cannot send another.
TEST_F(TablesScreenTest, ASecondDialogWhileTheCreationRunsSendsNothing) {
    // The reply is held back for 800 ms, which leaves time to open the second dialog and press its
    // button while the first creation is still running.
    server().reply(QStringLiteral("POST"), kTables, FakeReply::json({{"success", true}}).after(std::chrono::milliseconds(800)));
    TablesRestaurantScreen* s = tables();
    click(s->addButton());
    type(QStringLiteral("numero"), QStringLiteral("7"));
    click(saveButtonOf(formWindow()));
    // The dialog is gone well before the delayed reply. The operation belongs to the screen, so it
    // stays busy without its dialog.
    EXPECT_TRUE(waitUntil([&] { return !RecordFormSheet::openForm(); }));
    EXPECT_TRUE(s->creationOperation()->isBusy());
    click(s->addButton());
    ASSERT_TRUE(formWindow());
    type(QStringLiteral("numero"), QStringLiteral("8"));
    // A new dialog finds its button disabled, as the creation in progress belongs to the screen.
    // The click that follows presses it all the same, to check that nothing gets through.
    EXPECT_FALSE(saveButtonOf(formWindow())->isEnabled());
    click(saveButtonOf(formWindow()));
    EXPECT_TRUE(waitUntil([&] { return !s->creationOperation()->isBusy(); }, 10s));
    settle(s);
    EXPECT_EQ(posts(kTables).size(), 1u) << "the second dialog sends nothing while the first creation runs";
    // The second dialog is still open because its save did not run, so the test closes it itself.
    RecordFormSheet::openForm()->close();
}

TEST_F(TablesScreenTest, ARealtimeEventSynchronisesAndAFailingReadShowsItsError) {
    TablesRestaurantScreen* s = tables();
    const int before = gets();
    // The test emits the signal itself, in place of an event arriving from the network. With the
    // timer out of play, the one synchronisation counted below can come only from this event.
    emit RealtimeService::instance().eventReceived(QStringLiteral("order_update"));
    EXPECT_TRUE(waitUntil([&] { return s->ticksSynchronised() == 1; }, 10s));
    EXPECT_GT(gets(), before);
    settle(s);

    // Without its table the next local read fails. The refresh reads the mirror alone, so the
    // error shown is the database's and not the network's.
    db().exec("DROP TABLE restaurant_tables");
    click(s->refreshButton());
    EXPECT_TRUE(waitUntil([&] { return s->isErrorShown(); }));
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("❌ "))) << lastSnack().toStdString();
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // The button has to come back after a failure, or the user could not try again.
    EXPECT_TRUE(s->refreshButton()->isEnabled());
}

TEST_F(TablesScreenTest, AFailingCatalogueReadLeavesTheOrderScreenUsable) {
    TablesRestaurantScreen* s = tables();
    // The table goes after the first screen is open, so the failure strikes the order screen when
    // it reads its products. The wait is for the error state, which is why the commande helper is
    // not used here.
    db().exec("DROP TABLE products");
    EXPECT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Table 2")), QStringLiteral("ouvrir")));
    CommandeRestaurantScreen* c = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        c = qobject_cast<CommandeRestaurantScreen*>(navigator()->currentPage());
        return c && c->isErrorShown();
    }));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isLoading());
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("❌ "))) << lastSnack().toStdString();
    EXPECT_TRUE(c->retryButton()->isVisible());
}

TEST_F(TablesScreenTest, ALostOrRefusedCreationClosesTheDialogWithItsVerdict) {
    // A lost reply is checked against the tables the server lists, which hold no table 7.
    const struct {
        // A dropped reply leaves the outcome open until the server's list is checked, hence a
        // warning and not an error. A refusal without a message shows the general word Erreur; one
        // with a message shows that message as sent, here with status 409.
        FakeReply reply;
        QString message;
        SnackBarKind kind;
    } cases[] = {{FakeReply::dropped(), ServerOperation::notRecordedText(), SnackBarKind::Warning},
                 {FakeReply::json({{"success", false}}), QStringLiteral("Erreur"), SnackBarKind::Error},
                 {FakeReply::json({{"success", false}, {"message", "Numéro déjà utilisé"}}, 409),
                  QStringLiteral("Numéro déjà utilisé"), SnackBarKind::Error}};
    TablesRestaurantScreen* s = tables();
    for (const auto& k : cases) {
        server().reply(QStringLiteral("POST"), kTables, k.reply);
        click(s->addButton());
        type(QStringLiteral("numero"), QStringLiteral("7"));
        click(saveButtonOf(formWindow()));
        // Both conditions are needed: the dialog closes at the press, before the verdict is known,
        // so its closing alone would end the wait too early.
        EXPECT_TRUE(waitUntil([&] { return !RecordFormSheet::openForm() && !s->creationOperation()->isBusy(); }, 10s))
            << k.message.toStdString();
        settle(s);
        EXPECT_EQ(lastSnack(), k.message);
        EXPECT_EQ(lastKind(), k.kind);
    }
    // After three failed creations, no row for the table was left behind in the list.
    EXPECT_EQ(rowOf(s, QStringLiteral("Table 7")), -1);
}

TEST_F(TablesScreenTest, ATapTakesTheTablesOrderAndASuccessfulSendClosesIt) {
    // Order 55 belongs to the table with server id 9, which is Table 2, so opening that table has
    // to take this order up again. Its item points to Coca through 101.
    mirror(serverTables, Json::array({{{"id", 55}, {"table_id", 9}, {"table_numero", "2"}, {"status", "pending"},
                                       {"created_at", "2025-03-07 09:00:00"}, {"client_name", "Awa"},
                                       {"items", Json::array({{{"product_id", 101}, {"product_name", "Coca"}, {"price", 1500},
                                                               {"quantity", 1}, {"notes", "sans glace"}}})}}}));
    TablesRestaurantScreen* s = tables();
    CommandeRestaurantScreen* c = commande(s);
    ASSERT_TRUE(c);
    // The tables screen still exists under the order screen, so its action can be triggered again
    // as a quick second tap would. An unchanged number of routes shows that nothing was stacked on
    // top.
    const qsizetype depth = navigator()->routeNames().size();
    EXPECT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Table 2")), QStringLiteral("ouvrir")));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator()->routeNames().size(), depth) << "a second tap opens no second order";
    EXPECT_EQ(navigator()->currentPage(), c);
    EXPECT_EQ(c->clientField()->text(), QStringLiteral("Awa"));
    EXPECT_EQ(c->viewModel().lignes().size(), 1u);
    EXPECT_TRUE(c->wideLayout());

    // Coca already has a line with quantity 1 from the open order, so the tap raises that line to
    // 2 and adds no other. Eau has no stock and is refused, which leaves the total at 2 × 1500 =
    // 3000.
    c->tapProduct(tile(c, QStringLiteral("Coca")));
    EXPECT_EQ(c->viewModel().lignes()[0].quantite, 2);
    c->tapProduct(tile(c, QStringLiteral("Eau")));
    EXPECT_EQ(lastSnack(), QStringLiteral("Eau : rupture de stock"));
    EXPECT_EQ(c->totalLabel()->text(), QStringLiteral("Total (peut mélanger les devises) : 3000"));

    // The line's notes through its dialog.
    RecordFormSheet* notes = c->_editNotes(0);
    ASSERT_TRUE(notes);
    EXPECT_TRUE(findLabel(notes->container(), QStringLiteral("Note pour Coca")) || notes->container()->windowTitle() == QStringLiteral("Note pour Coca"));
    shot(notes->container(), QStringLiteral("commande_notes"));
    // Replaces the note that came with the order. The spaces at both ends are gone once it is
    // saved.
    notes->form()->setValue(QStringLiteral("notes"), "  bien frais ");
    notes->submit();
    settle(c);
    EXPECT_EQ(c->viewModel().lignes()[0].notes, QStringLiteral("bien frais"));

    click(c->sendButton());
    // A successful send leaves the order screen, so the page current again is the tables screen.
    EXPECT_TRUE(waitUntil([&] { return qobject_cast<TablesRestaurantScreen*>(navigator()->currentPage()) != nullptr; }, 10s));
    EXPECT_TRUE(anySnackOf(SnackBarKind::Success));
    const std::vector<Json> bodies = posts(kCaisse);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["order_id"], 55);
    EXPECT_EQ(bodies[0]["items"][0]["quantity"], 2);
    EXPECT_EQ(bodies[0]["items"][0]["notes"], "bien frais");
    settle(s);
}

// The catalogue is read on a worker: the order screen shows its loading state meanwhile, no tile
// yet; then every product and the table's open order. Closed during a read, it takes nothing.
TEST_F(TablesScreenTest, TheOrderScreenReadsItsProductsOnTheWorker) {
    // Eau has no stock, so a tap on it would be refused, but a line already in the order still
    // comes back with its quantity of 2.
    mirror(serverTables, Json::array({{{"id", 55}, {"table_id", 9}, {"table_numero", "2"}, {"status", "pending"},
                                       {"created_at", "2025-03-07 09:00:00"}, {"client_name", "Awa"},
                                       {"items", Json::array({{{"product_id", 102}, {"product_name", "Eau"}, {"price", 500},
                                                               {"quantity", 2}, {"notes", ""}}})}}}));
    TablesRestaurantScreen* s = tables();
    // The gate has to exist before the order is opened, so that the read of the products waits
    // behind it.
    WorkerGate gate;
    EXPECT_TRUE(s->triggerAction(rowOf(s, QStringLiteral("Table 2")), QStringLiteral("ouvrir")));
    CommandeRestaurantScreen* c = nullptr;
    // Waits for the page alone. The commande helper would also wait for the end of loading, which
    // cannot come while the gate is held.
    ASSERT_TRUE(waitUntil([&] { return (c = qobject_cast<CommandeRestaurantScreen*>(navigator()->currentPage())) != nullptr; }));
    // Gives an answer that came too early the time to show itself before the loading state is
    // checked.
    QTest::qWait(50);
    EXPECT_TRUE(c->isLoading());
    EXPECT_EQ(c->productsView()->model()->rowCount(), 0);
    EXPECT_TRUE(c->viewModel().lignes().empty());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !c->isLoading(); }));
    EXPECT_EQ(c->productsView()->model()->rowCount(), 2);
    EXPECT_GE(tile(c, QStringLiteral("Coca")), 0);
    ASSERT_EQ(c->viewModel().lignes().size(), 1u);
    EXPECT_EQ(c->viewModel().lignes()[0].nom, QStringLiteral("Eau"));
    EXPECT_EQ(c->viewModel().lignes()[0].quantite, 2);
    EXPECT_EQ(c->clientField()->text(), QStringLiteral("Awa"));
    c->tapProduct(tile(c, QStringLiteral("Coca")));
    EXPECT_EQ(c->viewModel().lignes().size(), 2u) << "a tile of the products read takes its line";

    closeDuringItsRead(*this, gate, *c);
}

TEST_F(TablesScreenTest, TheLineButtonsAndARefusedSendKeepTheScreen) {
    server().reply(QStringLiteral("POST"), kCaisse, FakeReply::json({{"success", false}, {"message", "Table fermée"}}));
    TablesRestaurantScreen* s = tables();
    CommandeRestaurantScreen* c = commande(s);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->emptyCartLabel()->isVisible());
    c->tapProduct(tile(c, QStringLiteral("Coca")));
    EXPECT_FALSE(c->emptyCartLabel()->isVisible());
    // The quantity goes from 1 to 2, back to 1, then to 0, where the line is dropped and not kept
    // at zero.
    c->tapLineAdd(0);
    c->tapLineRemove(0);
    c->tapLineRemove(0);
    EXPECT_TRUE(c->viewModel().lignes().empty()) << "the line at 1 is removed";
    EXPECT_EQ(c->viewModel().quantiteDans(*c->viewModel().produitDe(101)), 0);
    c->tapProduct(tile(c, QStringLiteral("Coca")));
    typeText(c->clientField(), QStringLiteral("Jean"));
    click(c->sendButton());
    EXPECT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Table fermée"); }));
    settle(c);
    EXPECT_EQ(navigator()->currentPage(), c) << "a refusal keeps the screen and its cart";
    // The button is enabled again, so the same order can be sent once more after the refusal.
    EXPECT_TRUE(c->sendButton()->isEnabled());
    EXPECT_EQ(c->viewModel().lignes().size(), 1u);
}

// A product with a photo shows it on its tile; one without keeps the menu mark.
TEST_F(TablesScreenTest, TheProductTilesShowTheirPhotos) {
    // A plain red picture lets a single pixel tell whether the photo or the mark is drawn.
    const QByteArray png = solidPng(40, 40, QColor(220, 20, 20));
    server().on(QStringLiteral("GET"), QStringLiteral("jus.png"), [png](const RecordedRequest&) { return FakeReply::text(png, "image/png"); });
    Product jus = ProductSeed{.name = "Jus", .price = 900, .stock = 5, .syncId = QStringLiteral("104")}.product();
    jus.imageUrl = QStringLiteral("uploads/jus.png");
    CatalogueStore().insertProduct(jus);
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        TablesRestaurantScreen* s = tables(QSize(width, 900));
        CommandeRestaurantScreen* c = commande(s);
        ASSERT_TRUE(c);
        QListView* grid = c->productsView();
        // The middle of a tile's picture, as the window shows it.
        const auto picture = [&](const QString& name) {
            const QRect r = grid->visualRect(grid->model()->index(tile(c, name), 0));
            // The point read is at the tile's horizontal centre, 5 + 10 + 28 = 43 pixels below its
            // top. A change to the tile's layout may move the picture away from it, and this sum
            // then has to follow.
            const QPoint at = grid->viewport()->mapTo(c->window(), QPoint(r.center().x(), r.top() + 5 + 10 + 28));
            return c->window()->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0);
        };
        // The photo is fetched over the network, so the pixel is read again until it turns red.
        // The photo's 220, 20, 20 passes the limits of 180 and 80 with some margin for the
        // drawing.
        EXPECT_TRUE(waitUntil([&] {
            const QColor shown = picture(QStringLiteral("Jus"));
            return shown.red() > 180 && shown.green() < 80 && shown.blue() < 80;
        })) << "the photo on its tile";
        const QColor mark = picture(QStringLiteral("Coca"));
        EXPECT_FALSE(mark.red() > 180 && mark.green() < 80) << "no photo: the mark";
        shot(c, QStringLiteral("commande_photos_%1").arg(width));
        closeWindow();
    }
    int fetched = 0;
    // The comparison adds 1 for a GET and 0 otherwise. At least one is asked for, since the second
    // width may or may not fetch the photo again.
    for (const RecordedRequest& r : server().requests(QStringLiteral("jus.png"))) fetched += r.method == QLatin1String("GET");
    EXPECT_GE(fetched, 1);
}

// Every line added is drawn as a row of its own that answers its buttons, in both layouts.
TEST_F(TablesScreenTest, EveryLineOfTheOrderIsDrawnAndEditable) {
    CatalogueStore catalogue;
    catalogue.insertProduct(ProductSeed{.name = "Fanta", .price = 1200, .stock = 8, .syncId = QStringLiteral("103")}.product());
    catalogue.insertProduct(ProductSeed{.name = "Jus", .price = 900, .stock = 5, .syncId = QStringLiteral("104")}.product());
    for (const int width : {1200, 420}) {
        TablesRestaurantScreen* s = tables(QSize(width, 900));
        CommandeRestaurantScreen* c = commande(s);
        ASSERT_TRUE(c);
        // Fanta is tapped twice, so four taps make three lines with the quantities 1, 2 and 1, in
        // the order of the first taps.
        for (const char* name : {"Coca", "Fanta", "Jus", "Fanta"}) c->tapProduct(tile(c, QString::fromUtf8(name)));
        QCoreApplication::processEvents();
        QListView* lines = c->linesView();
        ASSERT_EQ(lines->model()->rowCount(), 3) << width;
        const QStringList expected = {QStringLiteral("Coca"), QStringLiteral("Fanta"), QStringLiteral("Jus")};
        for (int i = 0; i < 3; ++i) {
            const QModelIndex index = lines->model()->index(i, 0);
            EXPECT_EQ(index.data().toString(), expected[i]);
            const QRect r = lines->visualRect(index);
            ASSERT_FALSE(r.isEmpty()) << "row " << i << " is drawn (" << width << ")";
            // Asking which row lies at the centre of the rectangle shows that the row can really
            // be reached there, not merely that the model holds it.
            EXPECT_EQ(lines->indexAt(r.center()).row(), i);
        }
        std::vector<int64_t> quantities;
        for (const auto& l : c->viewModel().lignes()) quantities.push_back(l.quantite);
        EXPECT_EQ(quantities, (std::vector<int64_t>{1, 2, 1}));
        shot(c, QStringLiteral("commande_trois_lignes_%1").arg(width));

        // The rows after the first answer their buttons and their note.
        c->tapLineRemove(1);
        c->tapLineAdd(2);
        EXPECT_EQ(c->viewModel().lignes()[1].quantite, 1);
        EXPECT_EQ(c->viewModel().lignes()[2].quantite, 2);
        RecordFormSheet* notes = c->_editNotes(2);
        ASSERT_TRUE(notes);
        notes->form()->setValue(QStringLiteral("notes"), "sans sucre");
        notes->submit();
        settle(c);
        EXPECT_EQ(c->viewModel().lignes()[2].notes, QStringLiteral("sans sucre"));
        // Coca stands at 1, so its line disappears and the others move up: Fanta becomes row 0.
        c->tapLineRemove(0);
        QCoreApplication::processEvents();
        ASSERT_EQ(lines->model()->rowCount(), 2) << "a line lowered to nothing leaves the view";
        EXPECT_EQ(lines->model()->index(0, 0).data().toString(), QStringLiteral("Fanta"));
        EXPECT_FALSE(lines->visualRect(lines->model()->index(1, 0)).isEmpty());
        // The order was not sent, so the next width opens table 2 with an empty cart again.
        closeWindow();
    }
}

TEST_F(TablesScreenTest, BothScreensInBothLayoutsAndPalettes) {
    mirror(serverTables, Json::array({{{"id", 55}, {"table_id", 9}, {"table_numero", "2"}, {"status", "pending"},
                                       {"created_at", "2025-03-07 09:00:00"}, {"client_name", "Awa"},
                                       {"items", Json::array({{{"product_id", 101}, {"product_name", "Coca"}, {"price", 1500},
                                                               {"quantity", 2}, {"notes", "sans glace"}}})}}}));
    for (const bool dark : {true, false}) {
        // The preference is stored before the screens open, and setDarkMode is then called on
        // both, so the pictures match the palette in their names.
        prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
        // The two widths stand on either side of the limit: 899 gives the narrow order layout and
        // 900 the wide one.
        for (const int width : {899, 900}) {
            TablesRestaurantScreen* s = tables(QSize(width, 760));
            s->setDarkMode(dark);
            const QString suffix = QStringLiteral("%1_%2").arg(dark ? "dark" : "light").arg(width);
            shot(s, QStringLiteral("tables_") + suffix);
            CommandeRestaurantScreen* c = commande(s);
            ASSERT_TRUE(c);
            c->setDarkMode(dark);
            EXPECT_EQ(c->wideLayout(), width >= 900);
            shot(c, QStringLiteral("commande_") + suffix);
            closeWindow();
        }
    }
}

} // namespace
} // namespace kesoru::test
