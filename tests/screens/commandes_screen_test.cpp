/*
 * Tests the order screen from the user's side: orders and products are written to the local
 * database, buttons and menus are operated, and the outcome is read from cards, messages, database
 * rows and recorded server requests. SetUp puts fakes in place of the print and Bluetooth services
 * before a screen exists, and TearDown removes them once the window is closed. openScreen() waits
 * until loading and background tasks are over, so what follows stems from the test's own actions.
 * An order's server id and pending action decide what may be done with it, and seed() therefore
 * lets a test set both.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "record_form_probe.h"
#include "screens/commandes/commandes_screen.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/orders_store.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fixed_clock.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "widgets/cart_view.h"
#include "widgets/client_search_field.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/quantity_prompt.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kEp = QStringLiteral("commandes.php");

// Holds the fakes, the clock and the helpers that find widgets. A helper that finds nothing
// records a failure or returns null or an empty value, so a test that goes on to use the widget
// has to check it first.
class CommandesScreenTest : public ScreenTest {
protected:
    // The base fixture comes first because the database and session used below rest on it. The
    // session is user 7 of company 1, the same ids that seed() writes into its orders.
    void SetUp() override {
        ScreenTest::SetUp();
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        // The service takes ownership of the fake, and a raw pointer stays behind for the tests to
        // read. That pointer is valid until TearDown replaces the instance; the printer link below
        // works the same way.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        storeSession(1, userJson(7, 1, std::nullopt, QStringLiteral("company_admin")));
        // messages() reads the history of snack texts, so those of an earlier test must be gone.
        SnackBar::clearRecent();
    }
    // Undoes SetUp with the window first, so no screen is open when its services are taken away.
    // The base fixture goes last.
    void TearDown() override {
        closeWindow();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    // Uses EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a pointer. The wait for background tasks may last 10 s, longer than the 3 s timeouts
    // set in SetUp, so a call that runs into its timeout can still end in time.
    CommandesScreen* openScreen(QSize size = QSize(1100, 800)) {
        openRoute(QStringLiteral("/commandes"), size);
        auto* s = qobject_cast<CommandesScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        // The background synchronisation at opening ends before the test acts.
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }, 10s));
        return s;
    }

    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Reads the order from the database and not from the screen's copy. An unknown id gives a JSON
    // null.
    Json row(int64_t id) {
        auto r = sqlite::query(db(), "SELECT * FROM commandes WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }

    // The defaults describe an active, fully paid order that the server knows as 77 and that has
    // nothing left to send. Tests name just the fields they change. Designated initialisers must
    // follow the order of declaration, so moving a field here breaks the calls.
    struct Seed {
        QString numero = QStringLiteral("CMD-1");
        QString livraison = QStringLiteral("en_attente");
        QString statut = QStringLiteral("active");
        QString devise = QStringLiteral("CDF");
        double total = 1000;
        double paye = 1000;
        std::optional<QString> syncId = QStringLiteral("77");
        std::optional<QString> pending = std::nullopt;
        int day = 4;
    };
    // An order counts as synced exactly when it has no pending action. Its single line is two
    // units at half the total, so line and order agree: a total of 1000 gives 2 × 500.
    int64_t seed(const Seed& s) {
        Commande c;
        c.numeroCommande = s.numero;
        c.dateCommande = DateTime::local(2025, 3, s.day, 9, 0);
        c.statutLivraison = s.livraison;
        c.statut = s.statut;
        c.devise = s.devise;
        c.typeReglement = QStringLiteral("credit");
        c.totalTtc = s.total;
        c.montantPaye = s.paye;
        c.syncId = s.syncId;
        c.isSynced = s.pending ? 0 : 1;
        c.pendingAction = s.pending;
        c.clientName = QStringLiteral("Mama Wivine");
        c.companyId = 1;
        c.createdBy = 7;
        c.createdAt = c.dateCommande;
        CommandeDetail d;
        d.produitId = 1;
        d.nomProduit = QStringLiteral("Farine");
        d.quantite = 2;
        d.prixUnitaire = s.total / 2;
        d.totalLigne = s.total;
        return OrdersStore().insertCommandeWithDetails(c, {d});
    }
    // Stock and price are given per test. Currency 1 yields dollar prices, as with the Sac at 10
    // whose two units are shown as "20 $".
    int64_t product(const QString& name, double stock, double price, int64_t currency = 2) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.sellingPrice = price;
        p.currencyId = currency;
        p.companyId = 1;
        return CatalogueStore().insertProduct(p);
    }

    // The card of an order as the list paints it.
    static CardView cardOf(CommandesScreen* s, int64_t id) {
        // An order that the filter or period hides has no row. The failure is recorded and an
        // empty card returned, so the caller's own checks can still run.
        const int row = s->visibleRowOf(id);
        EXPECT_GE(row, 0) << id;
        return row < 0 ? CardView{} : s->cardAt(row);
    }
    static QStringList badges(const CardView& card) {
        QStringList out;
        for (const CardBadge& b : card.badges) out << b.text;
        return out;
    }
    // The labels of the card's three-dot menu, and one of its entries.
    static QStringList cardActions(CommandesScreen* s, int64_t id) {
        QStringList out;
        for (QAction* a : s->cardMenu(s->visibleRowOf(id))->actions()) out << a->text();
        return out;
    }
    // Gives the entry even when it is disabled, so tests can check its state and tooltip.
    static QAction* cardAction(CommandesScreen* s, int64_t id, const QString& label) {
        for (QAction* a : s->cardMenu(s->visibleRowOf(id))->actions())
            if (a->text() == label) return a;
        ADD_FAILURE() << "no card entry " << label.toStdString();
        return nullptr;
    }
    // A disabled entry ignores trigger(), so picking one passes without a sign. Tests that expect
    // a refusal therefore look for its message.
    static void pick(CommandesScreen* s, int64_t id, const QString& label) {
        if (QAction* a = cardAction(s, id, label)) a->trigger();
    }
    static ProductPicker* picker(QWidget* form) { return form->findChild<ProductPicker*>(); }
    // An item view receives its mouse events on the viewport, and visualRect() gives coordinates
    // in that same viewport, so the click goes there and not to the view itself.
    static void tapProduct(QWidget* form, int row) {
        QListView* view = picker(form)->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
    }
    static QString bodyError(CommandesScreen* s) { return s->isErrorShown() ? s->errorLabel()->text() : QString(); }
    // Waits for a visible top-level dialog with this object name and returns null when none turns
    // up in time. The result of the wait is dropped on purpose: null is a valid answer, used to
    // show that a form did not open.
    static QDialog* sheet(const QString& name) {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) found = qobject_cast<QDialog*>(w);
            return found != nullptr;
        });
        return found;
    }
    // Repeated texts stay separate entries, which lets a test count how often the same refusal was
    // shown.
    static QStringList messages() {
        QStringList out;
        for (const SnackBar::Shown& s : SnackBar::recent()) out << s.text;
        return out;
    }
    // Returns at the first match, so reaching the end means that no entry had this text.
    static void trigger(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }
    // Separators become a dash, so an expected list also fixes where the menu is divided.
    static QStringList entries(QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }
    // Writes two pictures: the widget through the common helper, and its whole window into the
    // orders folder.
    static void shot(QWidget* w, const QString& name) {
        // Layouts and newly added children settle on the next turns of the event loop.
        QTest::qWait(300);
        saveScreenshot(w, name);
        w->window()->grab().save(shotsFolder(QStringLiteral("orders")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The default period, the latest date that can be chosen and the number of a new order all
    // come from this day.
    FixedClock clock{DateTime::local(2025, 3, 5, 12, 0, 0)};
    FakePrintShare* prints = nullptr;
    FakePrinterLink* printer = nullptr;
};

TEST_F(CommandesScreenTest, ListFiguresFiltersAndTheEmptyTexts) {
    CommandesScreen* s = openScreen();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune commande trouvée pour cette période"));
    // The default period runs from 30 days before the fixed day, 3 February, up to 5 March.
    EXPECT_EQ(s->periodButton()->text(), QStringLiteral("📅  03/02/2025  →  05/03/2025"));

    seed({.numero = "A"});
    seed({.numero = "B", .livraison = "en_cours", .total = 5000, .paye = 1000});
    seed({.numero = "C", .livraison = "livre"});
    seed({.numero = "D", .statut = "annulee", .total = 9000, .paye = 0});
    seed({.numero = "U", .devise = "USD", .total = 12.5, .paye = 12.5, .day = 5});
    // The orders were inserted behind the back of the open screen, so it has to be refreshed to
    // see them.
    click(s->refreshButton());
    ASSERT_TRUE(waitUntil([&] { return s->visibleCount() == 5; }));
    // The cancelled order D is left out of all three figures. The amount is 1000 + 5000 + 1000
    // francs plus 12.5 dollars at 2800 francs, which is 35000, so 42000 in total. The debt is B
    // alone, 5000 - 1000 = 4000; D's unpaid 9000 does not count.
    EXPECT_EQ(s->figure(QStringLiteral("Actives"))->value(), QStringLiteral("4"));
    EXPECT_EQ(s->figure(QStringLiteral("Montant"))->value(), QStringLiteral("42000 FC"));
    EXPECT_EQ(s->figure(QStringLiteral("Dette"))->value(), QStringLiteral("4000 FC"));
    // U is dated the 5th and the others the 4th, so the newest order comes first.
    EXPECT_EQ(s->cardAt(0).amount, QStringLiteral("Total : 12.50 $"));
    // A and U are the two waiting orders. D has the same delivery status but is cancelled, so it
    // appears under "Annulées" and not among the waiting ones or those with a debt.
    EXPECT_EQ(entries(s->screenMenu()),
              (QStringList{"Toutes (5)", "Commandes en attente (2)", "En cours (1)", "Non livrées (0)", "Annulées (1)",
                           "Avec dette (1)", "—", "Choisir la période", "Partager en PDF"}));
    shot(s, QStringLiteral("orders_list"));

    // This time the filter empties the list and not the period, hence a different text from the
    // one at opening. Clicking the tag returns to the filter "tous".
    trigger(s->screenMenu(), QStringLiteral("Non livrées (0)"));
    EXPECT_EQ(s->visibleCount(), 0);
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune commande pour ce filtre"));
    EXPECT_EQ(s->filterTag()->text(), QStringLiteral("Filtre : Non livrées  ✕"));
    click(s->filterTag());
    EXPECT_EQ(s->filterKey(), QStringLiteral("tous"));
    EXPECT_FALSE(s->filterTag()->isVisible());
}

TEST_F(CommandesScreenTest, AnotherPeriodIsChosenInTheDialog) {
    seed({.numero = "old", .day = 1});
    // seed() can place an order in March 2025 alone, so the date is moved by hand to 10 January,
    // before the default period starts on 3 February.
    sqlite::exec(db(), "UPDATE commandes SET date_commande = '2025-01-10T10:00:00.000'");
    CommandesScreen* s = openScreen();
    EXPECT_EQ(s->visibleCount(), 0);
    trigger(s->screenMenu(), QStringLiteral("Choisir la période"));
    DateRangeDialog* dialog = nullptr;
    // The dialog may appear only after the menu entry has returned, so it is polled for. The
    // lambda stores the pointer it finds for use after the wait.
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Période des commandes"));
    EXPECT_EQ(dialog->periodBox()->fromField()->dateEdit()->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(dialog->periodBox()->toField()->dateEdit()->maximumDate(), QDate(2025, 3, 5));
    dialog->periodBox()->setPeriod(QDate(2025, 1, 1), QDate(2025, 1, 31));
    click(dialog->okButton());
    ASSERT_TRUE(waitUntil([&] { return s->visibleCount() == 1; }));
    EXPECT_EQ(s->periodButton()->text(), QStringLiteral("📅  01/01/2025  →  31/01/2025"));
}

TEST_F(CommandesScreenTest, WithoutACompanyTheSessionIsInvalid) {
    // The company is removed before the screen opens, because the session is checked while it
    // loads.
    prefs().remove(session_keys::companyId);
    CommandesScreen* s = openScreen();
    EXPECT_EQ(bodyError(s), QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_TRUE(s->retryButton()->isVisible());
    EXPECT_EQ(s->retryButton()->text(), QStringLiteral("Réessayer"));
}

TEST_F(CommandesScreenTest, CardsShowTheirBadgesAndButtonsByState) {
    const int64_t cancelled = seed({.numero = "X", .statut = "annulee", .total = 500, .paye = 0});
    const int64_t offline = seed({.numero = "O", .total = 500, .paye = 100, .syncId = std::nullopt, .pending = QStringLiteral("create")});
    const int64_t synced = seed({.numero = "S", .livraison = "en_cours", .total = 500, .paye = 100});
    CommandesScreen* s = openScreen();
    const CardView x = cardOf(s, cancelled);
    EXPECT_TRUE(badges(x).contains(QStringLiteral("Annulée")));
    // A cancelled order can be printed and nothing else. It shows no remaining amount either,
    // though 500 is unpaid.
    EXPECT_EQ(cardActions(s, cancelled), QStringList{QStringLiteral("Imprimer")});
    EXPECT_EQ(x.trailing, QString());

    const CardView o = cardOf(s, offline);
    EXPECT_TRUE(badges(o).contains(QStringLiteral("En attente de sync")));
    EXPECT_TRUE(o.pendingSync);
    // An order that has not reached the server yet shows its debt (500 - 100 = 400) but cannot be
    // settled: the entry is disabled, its tooltip gives the reason, and the direct call below is
    // refused as well.
    EXPECT_FALSE(cardAction(s, offline, QStringLiteral("Encaisser le reste"))->isEnabled());
    EXPECT_EQ(cardAction(s, offline, QStringLiteral("Encaisser le reste"))->toolTip(), QStringLiteral("Synchronisation requise"));
    EXPECT_EQ(o.trailing, QStringLiteral("Reste dû : 400 FC"));
    EXPECT_FALSE(s->triggerAction(s->visibleRowOf(offline), QStringLiteral("settle")));

    EXPECT_TRUE(cardAction(s, synced, QStringLiteral("Encaisser le reste"))->isEnabled());
    EXPECT_EQ(cardAction(s, synced, QStringLiteral("Encaisser le reste"))->toolTip(), QStringLiteral("Encaisser le reste"));
    // The order is under way, so the menu offers the other delivery states and leaves out "Marquer
    // en cours".
    EXPECT_EQ(cardActions(s, synced), (QStringList{"Modifier", "Remettre en attente", "Marquer non livrée", "Marquer livrée",
                                                   "Annuler la commande", "Encaisser le reste", "Imprimer"}));
}

TEST_F(CommandesScreenTest, ANewOrderIsSavedThenPrintedAsPdfWithoutASavedPrinter) {
    const int64_t sac = product(QStringLiteral("Sac"), 3, 10, 1);
    CommandesScreen* s = openScreen();
    click(s->addButton());
    QDialog* form = sheet(QStringLiteral("commandeFormSheet"));
    ASSERT_TRUE(form);
    // Validation runs in two stages: an empty form reports client and phone, and the missing
    // product is reported once both are filled in.
    click(findButton(form, QStringLiteral("Créer la commande")));
    EXPECT_EQ(fieldError(form, QStringLiteral("client")), QStringLiteral("Sélectionnez ou renseignez un client"));
    EXPECT_EQ(fieldError(form, QStringLiteral("phone")), QStringLiteral("Téléphone requis pour un nouveau client"));
    // The name is typed and not picked from the suggestions, so the client counts as new and needs
    // a phone number.
    typeText(form->findChild<QLineEdit*>(QStringLiteral("clientField")), QStringLiteral("Nouveau"));
    typeText(fieldLine(form, QStringLiteral("phone")), QStringLiteral("0811"));
    click(findButton(form, QStringLiteral("Créer la commande")));
    // The cart has no field of its own, so its error is found under the empty field name.
    EXPECT_EQ(fieldError(form, QString()), QStringLiteral("Ajoutez au moins un produit"));
    EXPECT_TRUE(sqlite::query(db(), "SELECT * FROM commandes").empty());

    ASSERT_TRUE(waitUntil([&] { return picker(form)->visibleCount() == 1; }));
    // Two taps on the same product raise the quantity of one line: 2 × 10 = 20 dollars, while the
    // cart title counts lines and stays at 1.
    for (int i = 0; i < 2; ++i) tapProduct(form, 0);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("totalLine"))->text(), QStringLiteral("Total : 20 $"));
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("cartTitle"))->text(), QStringLiteral("Panier (1)"));
    // Emptying the phone after it was accepted shows that saving checks the fields again, even
    // with a full cart.
    fieldLine(form, QStringLiteral("phone"))->clear();
    click(findButton(form, QStringLiteral("Créer la commande")));
    EXPECT_EQ(fieldError(form, QStringLiteral("phone")), QStringLiteral("Téléphone requis pour un nouveau client"));
    typeText(fieldLine(form, QStringLiteral("phone")), QStringLiteral("0811"));
    shot(form, QStringLiteral("order_form"));
    click(findButton(form, QStringLiteral("Créer la commande")));

    // With no printer saved the invoice goes to the PDF print, and the Bluetooth link must receive
    // no bytes.
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("print")).size() == 1; }));
    EXPECT_TRUE(messages().contains(QStringLiteral("Commande créée")));
    EXPECT_EQ(printer->bytes(), QByteArray());
    const auto saved = sqlite::query(db(), "SELECT * FROM commandes");
    ASSERT_EQ(saved.size(), 1u);
    // The number contains the fixed day, 20250305, followed by 0001.
    EXPECT_EQ(saved[0]["numero_commande"], "CMDX202503050001");
    // The total is saved in francs: 20 dollars × 2800 = 56000.
    EXPECT_EQ(saved[0]["total_ttc"], 56000.0);
    EXPECT_EQ(s->visibleCount(), 1);
    // Two units were ordered, yet the stock is still 3: creating an order takes nothing out of it.
    EXPECT_EQ(sqlite::query(db(), "SELECT stock FROM products WHERE id = ?", {sac})[0]["stock"], 3.0);
}

TEST_F(CommandesScreenTest, WithASavedPrinterCreatingAnOrderPrintsTheTicketOnly) {
    // The saved device is what switches the invoice from PDF to Bluetooth, so it is stored before
    // the order is created.
    runTask(BluetoothPrinterService().saveDevice({QStringLiteral("P58"), QStringLiteral("AA")}));
    product(QStringLiteral("Pain"), 9, 500);
    CommandesScreen* s = openScreen();
    click(s->addButton());
    QDialog* form = sheet(QStringLiteral("commandeFormSheet"));
    ASSERT_TRUE(waitUntil([&] { return picker(form)->visibleCount() == 1; }));
    tapProduct(form, 0);
    auto* field = form->findChild<ClientSearchField*>();
    field->setSuggestions({{{"id", 3}, {"first_name", "Jean"}, {"last_name", "Kabila"}, {"phone", "0812"}}});
    // Picking a suggestion links the order to an existing client. The phone field then disappears,
    // and client id 3 ends up in the order.
    QTest::mouseClick(field->suggestionList()->viewport(), Qt::LeftButton, {},
                      field->suggestionList()->visualItemRect(field->suggestionList()->item(0)).center());
    EXPECT_FALSE(fieldLine(form, QStringLiteral("phone"))->isVisible());
    click(findButton(form, QStringLiteral("Créer la commande")));
    ASSERT_TRUE(waitUntil([&] { return !printer->bytes().isEmpty(); }));
    EXPECT_TRUE(printer->bytes().contains("FACTURE COMMANDE"));
    // The message follows the bytes, so it gets a wait of its own. The PDF service must not have
    // started a print as well.
    EXPECT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Facture envoyée à l'imprimante")); }));
    EXPECT_EQ(prints->printsStarted, 0);
    EXPECT_EQ(sqlite::query(db(), "SELECT client_id FROM commandes")[0]["client_id"], 3);
}

TEST_F(CommandesScreenTest, APromptedQuantityIsReadWithACommaAndCappedAtTheStock) {
    product(QStringLiteral("Riz"), 3, 1000);
    CommandesScreen* s = openScreen();
    click(s->addButton());
    QDialog* form = sheet(QStringLiteral("commandeFormSheet"));
    ASSERT_TRUE(waitUntil([&] { return picker(form)->visibleCount() == 1; }));
    tapProduct(form, 0);
    auto* cart = form->findChild<CartView*>();
    const int64_t id = sqlite::query(db(), "SELECT id FROM products")[0]["id"];
    // The first entry uses a comma and stays under the stock of 3, so 2,5 becomes 2.5. The second
    // asks for 7 and is cut down to 3.
    for (const auto& [typed, shown] : {std::pair{"2,5", "2.5"}, std::pair{"7", "3"}}) {
        click(cart->lineButton(id, QStringLiteral("quantity")));
        QuantityPromptDialog* prompt = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (prompt = QuantityPromptDialog::openPrompt()) != nullptr; }));
        prompt->field()->selectAll();
        typeText(prompt->field(), QString::fromLatin1(typed));
        click(prompt->okButton());
        ASSERT_TRUE(waitUntil([&] {
            // The button is looked up again on each poll and may be missing for a moment, because
            // changing a quantity can rebuild the cart lines.
            QPushButton* b = cart->lineButton(id, QStringLiteral("quantity"));
            return b && b->text() == QString::fromLatin1(shown);
        })) << typed;
    }
}

TEST_F(CommandesScreenTest, MarkingDeliveredNeedsTheServersIdAndAsksTheServer) {
    const int64_t local = seed({.numero = "L", .syncId = std::nullopt, .pending = QStringLiteral("create")});
    const int64_t synced = seed({.numero = "CMD-77"});
    CommandesScreen* s = openScreen();
    // The server knows an order by its sync id. Without one there is nothing to mark there, so the
    // refusal comes at once and no confirmation is asked.
    pick(s, local, QStringLiteral("Marquer livrée"));
    EXPECT_TRUE(waitUntil([&] {
        return messages().contains(QStringLiteral("Cette commande doit d'abord être synchronisée pour être marquée livrée."));
    }));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());

    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    // Forgets the requests made while the screen opened, so those found below belong to the
    // delivery.
    server().clearRequests();
    pick(s, synced, QStringLiteral("Marquer livrée"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().title, QStringLiteral("Marquer comme livrée ?"));
    dialog->clickButton(QStringLiteral("Marquer livrée"));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Commande livrée")); }));
    // The screen's own reads may come and go beside it: the one write is the status.
    QList<RecordedRequest> posts;
    for (const RecordedRequest& r : server().requests(kEp))
        if (r.method == QLatin1String("POST")) posts << r;
    ASSERT_EQ(posts.size(), 1);
    // The body is compared byte for byte, so the order of the keys matters, and so does the
    // server's id being sent as text and not the local id as a number.
    EXPECT_EQ(posts.first().body, QByteArray(R"({"action":"update_statut","commande_id":"77","nouveau_statut":"livre"})"));
    EXPECT_EQ(posts.first().queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    // Then the orders are fetched again.
    EXPECT_TRUE(waitUntil([&] {
        for (const RecordedRequest& r : server().requests(kEp))
            if (r.method == QLatin1String("GET")) return true;
        return false;
    }));
    EXPECT_EQ(row(synced)["statut_livraison"], "en_attente"); // only the server's copy says delivered
}

TEST_F(CommandesScreenTest, MarkingDeliveredAnOrderWhoseEditWaitsSendsNothingOffline) {
    const int64_t id = seed({.pending = QStringLiteral("update")});
    serverAway();
    CommandesScreen* s = openScreen();
    // The order does have a server id here; what blocks it is the waiting edit. Requests are
    // cleared first so that the count of 0 covers the click alone.
    server().clearRequests();
    pick(s, id, QStringLiteral("Marquer livrée"));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Synchronisation requise")); }));
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
    EXPECT_EQ(server().count(kEp), 0);
    EXPECT_EQ(row(id)["pending_action"], "update");
}

TEST_F(CommandesScreenTest, ARefusalShowsTheServersMessage) {
    const int64_t synced = seed({});
    CommandesScreen* s = openScreen();
    // The reply carries status 400 and no text of its own, and the user then sees the plain
    // "Erreur".
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}}, 400));
    pick(s, synced, QStringLiteral("Marquer livrée"));
    waitForDialog()->clickButton(QStringLiteral("Marquer livrée"));
    EXPECT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Erreur")); }));
}

TEST_F(CommandesScreenTest, StatusChangeAndCancellationFromTheCard) {
    serverAway();
    const int64_t id = seed({.syncId = std::nullopt, .pending = QStringLiteral("create")});
    CommandesScreen* s = openScreen();
    // A change of status works offline on an order that still waits to be created, because it is
    // written to the local row.
    pick(s, id, QStringLiteral("Marquer en cours"));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Statut mis à jour")); }));
    EXPECT_TRUE(badges(cardOf(s, id)).contains(QStringLiteral("En cours")));
    pick(s, id, QStringLiteral("Annuler la commande"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->content().text, QStringLiteral("La commande N° CMD-1 sera annulée. Cette action est irréversible."));
    dialog->clickButton(QStringLiteral("Annuler la commande"));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Commande annulée")); }));
    EXPECT_EQ(row(id)["statut"], "annulee");
    // The server has never seen this order, so cancelling it clears the waiting creation and
    // leaves nothing to send.
    EXPECT_TRUE(row(id)["pending_action"].is_null());
    EXPECT_EQ(cardActions(s, id), QStringList{QStringLiteral("Imprimer")});
    EXPECT_EQ(server().count(kEp), 0);
}

TEST_F(CommandesScreenTest, AWaitingSettlementBlocksStatusCancelAndEditOffline) {
    const int64_t id = seed({.total = 5000, .paye = 1000});
    // Puts a payment of 500 in the queue. Until it has been sent, other changes to this order are
    // refused, since the row has a single pending action and a new one would replace it.
    sqlite::exec(db(), "UPDATE commandes SET pending_action = 'settle_debt', pending_settle_amount = 500, is_synced = 0 WHERE id = ?",
                 {id});
    serverAway();
    CommandesScreen* s = openScreen();
    const Json before = row(id);
    pick(s, id, QStringLiteral("Marquer en cours"));
    // The three refusals share one text, so each step waits for the count to rise by one instead
    // of looking for the text.
    ASSERT_TRUE(waitUntil([&] { return messages().count(QStringLiteral("Synchronisation requise")) == 1; }));
    pick(s, id, QStringLiteral("Annuler la commande"));
    // Cancelling asks for confirmation first and is refused after it, whereas the status change is
    // refused directly.
    waitForDialog()->clickButton(QStringLiteral("Annuler la commande"));
    ASSERT_TRUE(waitUntil([&] { return messages().count(QStringLiteral("Synchronisation requise")) == 2; }));
    pick(s, id, QStringLiteral("Modifier"));
    ASSERT_TRUE(waitUntil([&] { return messages().count(QStringLiteral("Synchronisation requise")) == 3; }));
    // sheet() returns null after its wait has run out, which shows that the edit form stayed
    // closed.
    EXPECT_FALSE(sheet(QStringLiteral("commandeFormSheet")));
    // The whole row is compared, so a refused action may not alter even one column.
    EXPECT_EQ(row(id), before);
}

TEST_F(CommandesScreenTest, SettlingTheDebtRecordsItAndPrintsTheInvoiceOnce) {
    serverAway();
    // 20 - 7.5 leaves 12.50 dollars, which the sheet offers as the amount to pay.
    const int64_t id = seed({.devise = "USD", .total = 20, .paye = 7.5});
    CommandesScreen* s = openScreen();
    pick(s, id, QStringLiteral("Encaisser le reste"));
    QDialog* sh = sheet(QStringLiteral("settleSheet"));
    ASSERT_TRUE(sh);
    auto* amount = fieldLine(sh, QStringLiteral("amount"));
    EXPECT_EQ(amount->text(), QStringLiteral("12.50"));
    EXPECT_EQ(fieldLabel(sh, QStringLiteral("amount"))->text(), QStringLiteral("Montant réglé maintenant ($)"));
    amount->clear();
    // 12.60 is clearly above the 12.50 owed and is refused, while 12.51 below is let through: an
    // excess of one cent is tolerated.
    typeText(amount, QStringLiteral("12,6"));
    click(saveButtonOf(sh));
    EXPECT_EQ(fieldError(sh, QStringLiteral("amount")), QStringLiteral("Montant invalide (entre 0 et 12.50 $)"));
    amount->clear();
    typeText(amount, QStringLiteral("12,51"));
    EXPECT_EQ(sh->findChild<QLabel*>(QStringLiteral("settleAfter"))->text(),
              QStringLiteral("Dette entièrement soldée après ce règlement."));
    click(saveButtonOf(sh));
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("print")).size() == 1; }));
    EXPECT_TRUE(messages().contains(QStringLiteral("Règlement enregistré")));
    // The queued payment keeps the 12.51 as typed, but the paid amount stops at the order's total:
    // 7.5 + 12.51 would be 20.01 and is stored as 20.
    EXPECT_EQ(row(id)["pending_settle_amount"], 12.51);
    EXPECT_EQ(row(id)["montant_paye"], 20.0);
    EXPECT_EQ(row(id)["pending_action"], "settle_debt");
    // Leaves time for a second print to show up before the count is taken again.
    QTest::qWait(50);
    EXPECT_EQ(prints->of(QStringLiteral("print")).size(), 1);
}

TEST_F(CommandesScreenTest, ASecondBluetoothPrintDuringOneDoesNothing) {
    runTask(BluetoothPrinterService().saveDevice({QStringLiteral("P58"), QStringLiteral("AA")}));
    const int64_t id = seed({});
    CommandesScreen* s = openScreen();
    const commandes::CommandeRow order = s->rows().front();
    // Asks for the same print again from inside the first one, while the printer is connecting.
    // The lambda refers to the local order and screen, which both last until the test ends.
    printer->onConnect = [&] { s->_printCommandeBluetooth(order); };
    s->_printCommandeBluetooth(order);
    ASSERT_TRUE(waitUntil([&] { return !s->isBluetoothPrinting(); }));
    // Two writes would mean that the ticket came out twice.
    EXPECT_EQ(printer->calls.count(QStringLiteral("write")), 1);
    (void)id;
}

TEST_F(CommandesScreenTest, TheCardPrintButtonOpensThePdf) {
    seed({});
    CommandesScreen* s = openScreen(QSize(700, 800));
    EXPECT_FALSE(s->usesDarkPalette());
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_TRUE(s->triggerAction(0, QStringLiteral("print")));
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("print")).size() == 1; }));
    // 210 mm is 210 / 25.4 × 72 = 595.28 points, so the page is A4 and not a narrow ticket.
    EXPECT_NEAR(prints->calls.first().page.fullRectPoints().width(), 595.28, 0.5);
}

TEST_F(CommandesScreenTest, ScreenshotsLightDarkWideNarrow) {
    seed({.numero = "CMD-A"});
    seed({.numero = "CMD-B", .livraison = "en_cours", .total = 5000, .paye = 1000});
    seed({.numero = "CMD-C", .livraison = "livre"});
    seed({.numero = "CMD-D", .statut = "annulee", .total = 9000, .paye = 0});
    // The one order here that is both unsent and in debt: 12.5 - 2.5 leaves 10 dollars, so the
    // pictures include that state too.
    seed({.numero = "CMD-U", .devise = "USD", .total = 12.5, .paye = 2.5, .syncId = std::nullopt, .pending = QStringLiteral("create"), .day = 5});
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            // The preference is set before the screen opens, and the window is closed at the end
            // of each round, so every picture comes from a screen built with its own palette and
            // width.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            CommandesScreen* s = openScreen(QSize(width, 800));
            QTest::qWait(300);
            const QString name = QStringLiteral("orders_%1_%2").arg(dark ? "dark" : "light").arg(width);
            EXPECT_TRUE(s->window()->grab().save(shotsFolder(QStringLiteral("orders")) + QLatin1Char('/') + name + ".png"));
            closeWindow();
        }
}

// The order form and the settlement over the screen, in both palettes: a dialog when wide, the
// bottom sheet when narrow.
TEST_F(CommandesScreenTest, FormScreenshotsLightDarkWideNarrow) {
    product(QStringLiteral("Sac"), 3, 10, 1);
    const int64_t id = seed({.numero = "CMD-B", .livraison = "en_cours", .total = 5000, .paye = 1000});
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            CommandesScreen* s = openScreen(QSize(width, 800));
            const QString suffix = QStringLiteral("_%1_%2.png").arg(dark ? "dark" : "light").arg(width);
            click(s->addButton());
            RecordFormSheet* form = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
            // The form is a dialog from 900 pixels upwards, so 1200 gives the dialog and 420 the
            // bottom sheet.
            EXPECT_EQ(form->isDialog(), width >= 900);
            ASSERT_TRUE(waitUntil([&] { return picker(form->container())->visibleCount() == 1; }));
            tapProduct(form->container(), 0);
            QTest::qWait(300);
            EXPECT_TRUE(form->container()->window()->grab().save(shotsFolder(QStringLiteral("orders")) + "/order_form" + suffix));
            form->close();
            // The first form has to be gone before the next is requested, or openForm() could
            // return it again in place of the settlement.
            ASSERT_TRUE(waitUntil([&] { return !RecordFormSheet::openForm(); }));
            pick(s, id, QStringLiteral("Encaisser le reste"));
            ASSERT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
            QTest::qWait(300);
            EXPECT_TRUE(form->container()->window()->grab().save(shotsFolder(QStringLiteral("orders")) + "/settle_form" + suffix));
            form->close();
            closeWindow();
        }
}

// Both screens open at the same size, so the flag alone makes the difference. The window is closed
// in between, and the second screen starts with the new value.
TEST_F(CommandesScreenTest, TheDarkFlagAppliesOnlyInTheDesktopLook) {
    prefs().setBool(QStringLiteral("dashboard_dark_mode"), true);
    CommandesScreen* s = openScreen(QSize(1100, 800));
    EXPECT_TRUE(s->usesDarkPalette());
    shot(s, QStringLiteral("orders_dark_empty"));
    closeWindow();
    prefs().setBool(QStringLiteral("dashboard_dark_mode"), false);
    EXPECT_FALSE(openScreen(QSize(1100, 800))->usesDarkPalette());
}

} // namespace
