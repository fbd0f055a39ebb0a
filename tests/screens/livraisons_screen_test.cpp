/*
 * Drives the deliveries screen from list to paper against the local database, a scripted server
 * and fake print services. The fixture installs the fakes and a fixed clock; its helpers seed
 * rows, open the screen and choose card menu entries, and the tests then follow an action through
 * form, database, server reply, message and printed output. Rows go in before the screen opens;
 * one inserted later needs _loadFromLocal() to be seen. Amounts rest on a seeded 28000 FC and a
 * rate of 2800, hence the recurring 10.00 USD. The last test also covers the orders screen's
 * report.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "record_form_probe.h"
#include "screens/commandes/commandes_screen.h"
#include "screens/commandes/livraisons_screen.h"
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
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Shared by the scripted GET and POST replies and by the request count, so a reply set for one
// method leaves the other as it was.
const QString kEp = QStringLiteral("livraisons.php");

// Base of all the tests here. Data, session and clock agree with each other: company 1, user 7 and
// 5 March 2025 appear in the session, the seeds and the expected names, so changing one means
// changing the others.
class LivraisonsScreenTest : public ScreenTest {
protected:
    // The screen in each palette, wide and narrow, loaded; `shoot` gets it with its file suffix
    // ("_dark_420.png"), then the window closes.
    void inEachLook(const std::function<void(LivraisonsScreen*, int width, const QString& suffix)>& shoot) {
        // Two palettes times two widths: `shoot` runs four times on the same database, so whatever
        // it saves in one look is still there in the next.
        for (const bool dark : {false, true})
            for (const int width : {1200, 420}) {
                // Written before the route opens, so that the window is built with the palette
                // already chosen.
                prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
                openRoute(QStringLiteral("/livraisons"), QSize(width, 800));
                auto* s = qobject_cast<LivraisonsScreen*>(navigator()->currentPage());
                // An ASSERT leaves only this helper, not the test that called it: the remaining
                // looks are skipped and the test carries on with the failure recorded.
                ASSERT_TRUE(s);
                ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }, 10s));
                shoot(s, width, QStringLiteral("_%1_%2.png").arg(dark ? "dark" : "light").arg(width));
                closeWindow();
            }
    }

    void SetUp() override {
        ScreenTest::SetUp();
        // Three seconds is well above the 600 ms delay scripted for the closed-screen test, so
        // that reply counts as an answer and not as a timeout, and below the 10 s and 20 s waits
        // used for printing.
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        // The raw pointer is taken before the move, since the service owns the fake afterwards;
        // the tests read what was printed through `prints`.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        auto link = std::make_unique<FakePrinterLink>();
        printer = link.get();
        PrinterLink::setInstance(std::move(link));
        // The company and user given here match the companyId 1 and createdBy 7 that seed()
        // writes.
        storeSession(1, userJson(7, 1, std::nullopt, QStringLiteral("company_admin")));
        // Default answer to the list fetch: success with no deliveries, so a freshly opened screen
        // shows just the local rows. A test that needs other server data replaces it after
        // opening.
        server().reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // A company rate of 0 counts as 2800 on this screen.
        sqlite::exec(db(), "INSERT OR REPLACE INTO companies (id, company_name, usd_rate, invoice_footer) VALUES (1, 'Boulangerie', 0, 'Merci !')");
        // Messages are kept outside the screen, so without this a test looking at messages() could
        // find those of the test before it.
        SnackBar::clearRecent();
    }
    void TearDown() override {
        // The window goes first, while the services its screen may still use are in place; only
        // then are the fakes removed and the sync state reset.
        closeWindow();
        PrinterLink::setInstance(nullptr);
        PrintShareService::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    // Opens a route and returns its page once loading has ended and no background task is left, so
    // a test starts from a settled list. It uses EXPECT because ASSERT needs a function returning
    // void.
    template <class S>
    S* openScreen(const QString& route) {
        openRoute(route);
        auto* s = qobject_cast<S*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }, 10s));
        return s;
    }
    LivraisonsScreen* openScreen() { return openScreen<LivraisonsScreen>(QStringLiteral("/livraisons")); }

    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Reads the delivery straight from the table, including those the list hides, such as one
    // waiting for its deletion to be sent. An unknown id gives a null Json.
    Json row(int64_t id) {
        auto r = sqlite::query(db(), "SELECT * FROM deliveries WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }
    // Takes the first result without checking, so the product must exist.
    double stock(int64_t id) { return sqlite::query(db(), "SELECT stock FROM products WHERE id = ?", {id})[0]["stock"]; }

    // Inserts a delivery of two items at 14000 FC, 28000 FC in all, directly through the store and
    // without changing the product's stock. `du` is the debt left, `day` a day of March 2025 (5 is
    // today for the fixed clock), and `product` 0 leaves the item unlinked to any product.
    int64_t seed(const QString& numero, const QString& statut, const QString& payment, double du,
                 std::optional<QString> pending = std::nullopt, int day = 5, int64_t product = 0) {
        Delivery d;
        d.numeroLivraison = numero;
        d.dateLivraison = DateTime::local(2025, 3, day, 9, 0);
        d.statut = statut;
        d.paymentStatus = payment;
        d.totalTtc = 28000;
        d.montantDu = du;
        // The confirmation test's server reply carries id 55 to designate this same delivery.
        // Every seeded row gets it, so a test that relies on the match should seed one row only.
        d.syncId = QStringLiteral("55");
        // A pending action means there is still something to send, so such a row is stored as not
        // synced.
        d.isSynced = pending ? 0 : 1;
        d.pendingAction = pending;
        d.livreurNom = QStringLiteral("Jean");
        d.clientName = QStringLiteral("Mama Wivine");
        d.paymentCurrency = QStringLiteral("CDF");
        d.remiseType = QStringLiteral("percentage");
        d.companyId = 1;
        d.createdBy = 7;
        d.createdAt = d.dateLivraison;
        DeliveryItem i;
        i.productId = product ? std::optional<int64_t>(product) : std::nullopt;
        i.productName = QStringLiteral("Farine");
        i.quantity = 2;
        i.unitPriceFc = i.unitPriceOriginal = 14000;
        i.totalPriceFc = 28000;
        i.currencyCode = QStringLiteral("CDF");
        i.itemType = QStringLiteral("product");
        return OrdersStore().insertDeliveryWithItems(d, {i});
    }
    // Returns the new product's id, to be passed to seed() or stock().
    int64_t product(const QString& name, double stock, double price) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.sellingPrice = price;
        p.currencyId = 2;
        p.companyId = 1;
        return CatalogueStore().insertProduct(p);
    }

    // Badge texts in display order, so that a comparison checks both the wording and the order.
    static QStringList badges(const CardView& card) {
        QStringList out;
        for (const CardBadge& b : card.badges) out << b.text;
        return out;
    }
    // The labels of a card's three-dot menu; a tap on one of them.
    static QStringList cardActions(LivraisonsScreen* s, int row) {
        QStringList out;
        for (QAction* a : s->cardMenu(row)->actions()) out << a->text();
        return out;
    }
    // Finds a row by its number, for lists where seeded deliveries share the same date and their
    // order should not be assumed. Gives -1 when the number is not shown.
    static int visibleRowOfNumber(LivraisonsScreen* s, const char* numero) {
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->visibleRow(i).delivery.numeroLivraison == QLatin1String(numero)) return i;
        return -1;
    }
    // `row` is a position in the visible list, not a delivery id. The label must match exactly; a
    // missing entry fails the test here instead of leaving it waiting for a form that never opens.
    static void pick(LivraisonsScreen* s, int row, const QString& label) {
        for (QAction* a : s->cardMenu(row)->actions())
            if (a->text() == label) {
                a->trigger();
                // Stops right after the trigger: the action may reload the list, and the remaining
                // menu entries are not looked at again.
                return;
            }
        ADD_FAILURE() << "no card entry " << label.toStdString();
    }
    // Waits for a visible top-level dialog with this object name. The wait's result is dropped on
    // purpose of the return value: null means it never appeared, so callers assert on it before
    // use.
    static QDialog* sheet(const QString& name) {
        QDialog* found = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) found = qobject_cast<QDialog*>(w);
            return found != nullptr;
        });
        return found;
    }
    // Texts of the messages shown since the last clearRecent(); they accumulate within a test, so
    // contains() finds an earlier message while last() looks at the newest.
    static QStringList messages() {
        QStringList out;
        for (const SnackBar::Shown& s : SnackBar::recent()) out << s.text;
        return out;
    }
    // Same search as pick(), for a menu already at hand such as the screen's own.
    static void trigger(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
    }
    // Grabs the whole window holding `w`, after 300 ms for the display to settle. The result of
    // save() is not checked, so a picture that cannot be written does not fail the test.
    static void shot(QWidget* w, const QString& name) {
        QTest::qWait(300);
        w->window()->grab().save(shotsFolder(QStringLiteral("deliveries")) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Built with the fixture, before SetUp() runs. It decides which deliveries count as today's
    // and gives the date in the delivery number and in the report file names.
    FixedClock clock{DateTime::local(2025, 3, 5, 12, 0, 0)};
    // Both pointers are borrowed: the services own the fakes, and the pointers must not be used
    // once TearDown() has replaced the instances.
    FakePrintShare* prints = nullptr;
    FakePrinterLink* printer = nullptr;
};

TEST_F(LivraisonsScreenTest, ListOfTodayWithItsCardsAndFigures) {
    // Four rows, two expected: LIV-OLD is dated 4 March and so outside today, and LIV-DEL is
    // waiting for its deletion to be sent. The figures count just the other two, 2 x 28000 = 56000
    // FC.
    seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0);
    seed(QStringLiteral("LIV-C"), QStringLiteral("confirmed"), QStringLiteral("credit"), 5000);
    seed(QStringLiteral("LIV-OLD"), QStringLiteral("pending"), QStringLiteral("pending"), 0, std::nullopt, 4);
    seed(QStringLiteral("LIV-DEL"), QStringLiteral("pending"), QStringLiteral("pending"), 0, QStringLiteral("delete"));
    LivraisonsScreen* s = openScreen();
    ASSERT_EQ(s->visibleCount(), 2);
    EXPECT_DOUBLE_EQ(s->taux(), 2800);
    EXPECT_EQ(s->figure(QStringLiteral("Total"))->value(), "2");
    EXPECT_EQ(s->figure(QStringLiteral("Montant"))->value(), "56000 FC");
    EXPECT_EQ(s->figure(QStringLiteral("En attente"))->value(), "1");
    EXPECT_EQ(s->figure(QStringLiteral("Confirmées"))->value(), "1");
    EXPECT_EQ(s->chip(QStringLiteral("tous"))->text(), "Toutes (2)");
    // The two rows have the same date, so either may come first. The position of LIV-P is looked
    // up, and `1 - pending` gives the other one, which holds because exactly two rows were
    // asserted above.
    const int pending = s->cardAt(0).title == "LIV-P" ? 0 : 1;
    const int credit = 1 - pending;
    ASSERT_EQ(s->cardAt(pending).title, "LIV-P");
    ASSERT_EQ(s->cardAt(credit).title, "LIV-C");
    EXPECT_EQ(s->cardAt(pending).amount, "Total : 28000 FC (10.00 USD)");
    EXPECT_EQ(badges(s->cardAt(pending)), QStringList{"En attente"});
    EXPECT_EQ(cardActions(s, pending), (QStringList{"Modifier", "Supprimer", "Confirmer", "Imprimer"}));
    EXPECT_EQ(badges(s->cardAt(credit)), (QStringList{"Confirmé", "En compte"}));
    EXPECT_EQ(s->cardAt(credit).trailing, "Reste dû : 5000 FC");
    // A confirmed delivery can no longer be modified, deleted or confirmed; the debt of 5000 FC is
    // what brings the settlement entry.
    EXPECT_EQ(cardActions(s, credit), (QStringList{"Régler la dette", "Imprimer"}));
    EXPECT_EQ(s->cardAt(credit).lines, (QStringList{"Client : Mama Wivine", "Livreur : Jean", "Farine (x2.0)"}));
    shot(s, QStringLiteral("list"));

    // The credit delivery is confirmed but not paid, so this filter matches nothing. Its text
    // differs from that of an empty period, and clicking the tag goes back to "tous".
    s->setFilterKey(QStringLiteral("payees"));
    EXPECT_EQ(s->emptyTextShown(), "Aucune livraison pour ce filtre");
    EXPECT_EQ(s->chip(QStringLiteral("payees"))->text(), "Payées (0)");
    EXPECT_EQ(s->filterTag()->text(), "Filtre : Payées  ✕");
    EXPECT_TRUE(s->filterTag()->isVisibleTo(s));
    click(s->filterTag());
    EXPECT_EQ(s->filterKey(), "tous");
}

TEST_F(LivraisonsScreenTest, NewDeliveryTakesTheStockAndPrintsTheDeliveryNote) {
    const int64_t farine = product(QStringLiteral("Farine"), 10, 1000);
    LivraisonsScreen* s = openScreen();
    EXPECT_EQ(s->emptyTextShown(), "Aucune livraison trouvée pour cette période");
    click(s->addButton());
    QDialog* form = sheet(QStringLiteral("deliveryFormSheet"));
    ASSERT_TRUE(form);
    auto* products = form->findChild<ProductPicker*>();
    // The picker fills after the form opens; clicking before its row exists would have no index to
    // aim at.
    ASSERT_TRUE(waitUntil([&] { return products->visibleCount() == 1; }));
    QListView* list = products->view();
    // Each click on the product adds one unit, so three clicks make a quantity of 3 and the stock
    // goes from 10 to 7.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // First attempt without a delivery person: the form stays open with an error on that field and
    // keeps the chosen products, so the second attempt only needs the name.
    click(findButton(form, QStringLiteral("Créer la livraison")));
    EXPECT_EQ(fieldError(form, QStringLiteral("livreur")), "Nom du livreur requis");
    typeText(fieldLine(form, QStringLiteral("livreur")), QStringLiteral("Jean"));
    shot(form, QStringLiteral("form"));
    click(findButton(form, QStringLiteral("Créer la livraison")));
    // Printing is the last step waited for. The stock, list and table are read right after it
    // without another wait, so they must be up to date before the note is printed.
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("print")).size() == 1; }));
    EXPECT_TRUE(readPdf(prints->of(QStringLiteral("print"))[0].pdf).text().contains("BON DE LIVRAISON"));
    EXPECT_DOUBLE_EQ(stock(farine), 7);
    ASSERT_EQ(s->visibleCount(), 1);
    const auto saved = sqlite::query(db(), "SELECT * FROM deliveries");
    ASSERT_EQ(saved.size(), 1u);
    // The number carries the fixed clock's date, 20250305, followed by 0001 for the first delivery
    // of an empty table.
    EXPECT_EQ(saved[0]["numero_livraison"], "LIVX202503050001");
}

TEST_F(LivraisonsScreenTest, ConfirmationOnTheServerThenTheInvoice) {
    const int64_t id = seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0);
    LivraisonsScreen* s = openScreen();
    // Scripted after the screen has loaded: the first fetch must get the empty list from SetUp(),
    // so that the delivery is still pending and offers "Confirmer".
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}));
    // The deliveries come back confirmed with the fetch that follows.
    server().reply(QStringLiteral("GET"), kEp,
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({Json{{"id", 55}, {"numero_livraison", "LIV-P"}, {"statut", "confirmed"},
                                                               {"payment_status", "paid"}, {"total_ttc", 28000},
                                                               {"montant_paye", 25200}, {"monnaie", 0},
                                                               {"date_livraison", "2025-03-05T09:00:00.000"},
                                                               {"company_id", 1}, {"items", Json::array()}}})}}));
    pick(s, 0, QStringLiteral("Confirmer"));
    QDialog* sheetW = sheet(QStringLiteral("confirmPaymentSheet"));
    ASSERT_TRUE(sheetW);
    auto* remise = fieldLine(sheetW, QStringLiteral("remise"));
    // The field already holds a value; selecting it makes the typed 10 replace it instead of being
    // added to it.
    remise->selectAll();
    typeText(remise, QStringLiteral("10"));
    // 10 % off 28000 FC leaves 25200 FC, and 25200 / 2800 = 9.00 USD. Choosing USD below converts
    // the proposed amount to the same 9.00.
    EXPECT_EQ(sheetW->findChild<QLabel*>(QStringLiteral("totalAPayer"))->text(), "Total à payer : 25200 FC (9.00 USD)");
    choose(sheetW, QStringLiteral("currency"), QStringLiteral("USD"));
    EXPECT_EQ(fieldLine(sheetW, QStringLiteral("amount"))->text(), "9.00");
    EXPECT_EQ(fieldLabel(sheetW, QStringLiteral("amount"))->text(), "Montant payé (USD)");
    // On credit nothing is paid now, so the amount gives way to a note. The status goes back to
    // "paid" before saving, since the invoice checked below shows a payment.
    choose(sheetW, QStringLiteral("status"), QStringLiteral("credit"));
    EXPECT_FALSE(fieldLine(sheetW, QStringLiteral("amount"))->isVisible());
    EXPECT_TRUE(sheetW->findChild<QLabel*>(QStringLiteral("creditNote"))->isVisible());
    choose(sheetW, QStringLiteral("status"), QStringLiteral("paid"));
    shot(sheetW, QStringLiteral("confirm_sheet"));
    click(saveButtonOf(sheetW));
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("print")).size() == 1; }, 10s));
    // The extracted text may break between glyphs: compared without blanks.
    const QString text = readPdf(prints->of(QStringLiteral("print"))[0].pdf).text().remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(text.contains("FACTURE")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Payé:25200FC"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Monnaie:0FC"))) << text.toStdString();
    // The row seeded as pending is confirmed under the same local id: the fetched delivery updated
    // it and did not create a second one.
    EXPECT_EQ(row(id)["statut"], "confirmed");
}

// Closed while the server takes the payment, deleted or only closed: the reply shows nothing,
// prints nothing and touches neither the form nor the screen.
TEST_F(LivraisonsScreenTest, AScreenClosedWhileItsPaymentIsSentIsNotTouched) {
    // The delay leaves time to close the screen between the sending of the request and its reply.
    server().reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}}).after(600ms));
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "closed, still alive");
        const int64_t id = seed(deleted ? QStringLiteral("LIV-1") : QStringLiteral("LIV-2"), QStringLiteral("pending"),
                                QStringLiteral("pending"), 0);
        LivraisonsScreen* s = openScreen();
        // Looked up by id because the second pass still has the first pass's delivery in the
        // database, so row 0 could be the wrong one.
        pick(s, s->visibleRowOf(id), QStringLiteral("Confirmer"));
        RecordFormSheet* form = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
        // Guarded pointer: it turns null if the form is destroyed with its screen, which is how
        // the two cases are told apart further down.
        QPointer<QWidget> window(form->container());
        // Drops the requests made while opening the screen. The wait after the click would
        // otherwise be satisfied by the earlier fetch, and the screen could close before the
        // payment was sent.
        server().clearRequests();
        SnackBar::clearRecent();
        click(saveButtonOf(window));
        ASSERT_TRUE(waitUntil([&] { return server().count(kEp) >= 1; }));
        QPointer<LivraisonsScreen> watch(s);
        if (deleted) {
            (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
            // Carries out the pending deletions now, so that the screen is really gone, and its
            // form with it, while the reply is still on its way.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(watch);
            EXPECT_FALSE(window);
        } else {
            // The other case: the screen is closed but its object lives on, so a null check alone
            // would not stop the reply from acting on it.
            s->closeScreen();
        }
        // Twice the reply's 600 ms delay, so the reply has come in before the checks that nothing
        // happened.
        QTest::qWait(1200);
        if (window) {
            EXPECT_TRUE(window->isVisible()) << "the reply does not close a form over a closed screen";
        }
        EXPECT_TRUE(prints->of(QStringLiteral("print")).isEmpty());
        EXPECT_TRUE(SnackBar::recent().isEmpty());
        if (window) window->close();
        closeWindow();
    }
}

TEST_F(LivraisonsScreenTest, SettlementOfflinePrintsTheReceiptTicket) {
    // A saved printer is what the receipt is sent to; it is stored before the screen opens.
    runTask(BluetoothPrinterService().saveDevice({QStringLiteral("P58"), QStringLiteral("AA")}));
    const int64_t id = seed(QStringLiteral("LIV-C"), QStringLiteral("confirmed"), QStringLiteral("credit"), 9000);
    LivraisonsScreen* s = openScreen();
    // Cut off only after the screen has loaded, so that the settlement alone meets the missing
    // server.
    serverAway();
    pick(s, 0, QStringLiteral("Régler la dette"));
    QDialog* sheetW = sheet(QStringLiteral("settleDebtSheet"));
    ASSERT_TRUE(sheetW);
    choose(sheetW, QStringLiteral("currency"), QStringLiteral("USD"));
    auto* amount = fieldLine(sheetW, QStringLiteral("amount"));
    // 9000 / 2800 = 3.214..., proposed as 3.22. That is worth 9016 FC, above the 9000 due, so
    // saving it as it stands is refused.
    EXPECT_EQ(amount->text(), "3.22");
    click(saveButtonOf(sheetW));
    EXPECT_EQ(fieldError(sheetW, QStringLiteral("amount")), "Montant invalide (entre 0 et 9000 FC)");
    amount->clear();
    // 3.21 x 2800 = 8988 FC, within the debt, which leaves 9000 - 8988 = 12 FC. The ticket repeats
    // that figure, written without accents.
    typeText(amount, QStringLiteral("3.21"));
    EXPECT_EQ(sheetW->findChild<QLabel*>(QStringLiteral("settleAfter"))->text(), "Reste dû après ce règlement : 12 FC");
    shot(sheetW, QStringLiteral("settle_sheet"));
    click(saveButtonOf(sheetW));
    ASSERT_TRUE(waitUntil([&] { return !printer->bytes().isEmpty(); }, 20s));
    EXPECT_TRUE(printer->bytes().contains("RECU DE PAIEMENT"));
    EXPECT_TRUE(printer->bytes().contains("Reste du: 12 FC"));
    EXPECT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Reçu envoyé à l'imprimante")); }));
    EXPECT_TRUE(messages().contains(
        QStringLiteral("Hors ligne : règlement enregistré localement, envoyé automatiquement au retour de connexion")));
    // The settlement stays on the row as an action to send, which is what the offline message
    // promises.
    EXPECT_EQ(row(id)["pending_action"], "settle_debt");
}

TEST_F(LivraisonsScreenTest, DeletionAsksThenGivesTheStockBack) {
    const int64_t farine = product(QStringLiteral("Farine"), 5, 1000);
    // Linked to the product this time, with a quantity of 2: without the link there would be no
    // stock to give back.
    const int64_t id = seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0, std::nullopt, 5, farine);
    LivraisonsScreen* s = openScreen();
    pick(s, 0, QStringLiteral("Supprimer"));
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(visibleTexts(dialog).contains(QStringLiteral("Le stock des articles sera restitué.")));
    // Nothing is deleted until this button is clicked; the menu entry of the same name only opens
    // the question.
    dialog->clickButton(QStringLiteral("Supprimer"));
    ASSERT_TRUE(waitUntil([&] { return messages().contains(QStringLiteral("Livraison supprimée, stock restitué")); }));
    // 5 in stock plus the 2 delivered. The row itself stays in the table, marked for deletion,
    // while the list no longer shows it.
    EXPECT_DOUBLE_EQ(stock(farine), 7);
    EXPECT_EQ(row(id)["pending_action"], "delete");
    EXPECT_TRUE(waitUntil([&] { return s->visibleCount() == 0; }));
}

TEST_F(LivraisonsScreenTest, ScreenshotsLightDarkWideNarrow) {
    // One delivery for each look of a card: pending, confirmed on credit, created but not yet
    // sent, and confirmed and paid.
    seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0);
    seed(QStringLiteral("LIV-C"), QStringLiteral("confirmed"), QStringLiteral("credit"), 5000);
    seed(QStringLiteral("LIV-S"), QStringLiteral("pending"), QStringLiteral("pending"), 0, QStringLiteral("create"));
    seed(QStringLiteral("LIV-OK"), QStringLiteral("confirmed"), QStringLiteral("paid"), 0);
    inEachLook([&](LivraisonsScreen* s, int, const QString& suffix) {
        QTest::qWait(300);
        EXPECT_TRUE(s->window()->grab().save(shotsFolder(QStringLiteral("deliveries")) + QStringLiteral("/deliveries") + suffix));
    });
}

// The delivery form, the payment confirmation and the settlement over the screen, in both
// palettes: a dialog when wide, the bottom sheet when narrow.
TEST_F(LivraisonsScreenTest, FormScreenshotsLightDarkWideNarrow) {
    product(QStringLiteral("Farine"), 10, 1000);
    seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0);
    seed(QStringLiteral("LIV-C"), QStringLiteral("confirmed"), QStringLiteral("credit"), 5000);
    inEachLook([&](LivraisonsScreen* s, int width, const QString& suffix) {
        // Opens one form, takes its picture and closes it without saving, so the same deliveries
        // serve the next form and the next look.
        const auto grab = [&](const QString& name, const std::function<void()>& open) {
            open();
            RecordFormSheet* form = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
            // 1200 gives a dialog and 420 a bottom sheet; the change is expected at a width of
            // 900.
            EXPECT_EQ(form->isDialog(), width >= 900);
            QTest::qWait(300);
            EXPECT_TRUE(form->container()->window()->grab().save(shotsFolder(QStringLiteral("deliveries")) + "/" + name + suffix));
            form->close();
            // The next call would otherwise find this form still open and photograph it under the
            // wrong name.
            ASSERT_TRUE(waitUntil([&] { return !RecordFormSheet::openForm(); }));
        };
        grab(QStringLiteral("delivery_form"), [&] { click(s->addButton()); });
        grab(QStringLiteral("confirm_form"), [&] { pick(s, visibleRowOfNumber(s, "LIV-P"), QStringLiteral("Confirmer")); });
        grab(QStringLiteral("settle_form"), [&] { pick(s, visibleRowOfNumber(s, "LIV-C"), QStringLiteral("Régler la dette")); });
    });
}

TEST_F(LivraisonsScreenTest, PeriodReportsOfBothScreens) {
    LivraisonsScreen* s = openScreen();
    trigger(s->screenMenu(), QStringLiteral("Exporter en PDF"));
    // With nothing to export the message is shown at once, so it is read without waiting and no
    // file is shared.
    EXPECT_EQ(messages().last(), "Aucune livraison à exporter pour cette période");
    seed(QStringLiteral("LIV-P"), QStringLiteral("pending"), QStringLiteral("pending"), 0);
    // The row was written behind the open screen's back; the report works from the loaded list,
    // which has to be read again.
    s->_loadFromLocal();
    trigger(s->screenMenu(), QStringLiteral("Exporter en PDF"));
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("share")).size() == 1; }));
    EXPECT_EQ(prints->of(QStringLiteral("share"))[0].name, "rapport_livraisons_2025-03-05.pdf");
    // The single delivery of 28000 FC at 2800 FC per dollar.
    EXPECT_TRUE(readPdf(prints->of(QStringLiteral("share"))[0].pdf).text().contains("Total USD : 10.00 USD"));

    closeWindow();
    auto* orders = openScreen<CommandesScreen>(QStringLiteral("/commandes"));
    trigger(orders->screenMenu(), QStringLiteral("Partager en PDF"));
    EXPECT_EQ(messages().last(), "Aucune commande à exporter pour ce filtre/période");
    // An order of 1000 FC with 400 paid, so 600 FC are owed and the "dette" filter keeps it. It is
    // dated the day before, yet the report still goes out.
    Commande c;
    c.numeroCommande = QStringLiteral("CMD-1");
    c.dateCommande = DateTime::local(2025, 3, 4, 9, 0);
    c.statutLivraison = QStringLiteral("en_attente");
    c.statut = QStringLiteral("active");
    c.devise = QStringLiteral("CDF");
    c.typeReglement = QStringLiteral("credit");
    c.totalTtc = 1000;
    c.montantPaye = 400;
    c.companyId = 1;
    c.createdBy = 7;
    c.createdAt = c.dateCommande;
    OrdersStore().insertCommandeWithDetails(c, {});
    orders->_loadFromLocal();
    orders->setFilterKey(QStringLiteral("dette"));
    trigger(orders->screenMenu(), QStringLiteral("Partager en PDF"));
    EXPECT_EQ(messages().last(), "Génération du PDF...");
    // The fake keeps the shares of both screens: the deliveries report is the first, this one the
    // second, at index 1.
    ASSERT_TRUE(waitUntil([&] { return prints->of(QStringLiteral("share")).size() == 2; }));
    EXPECT_EQ(prints->of(QStringLiteral("share"))[1].name, "rapport_commandes_2025-03-05.pdf");
    EXPECT_TRUE(readPdf(prints->of(QStringLiteral("share"))[1].pdf).text().contains("Filtre : Avec dette"));

    // Set last, as it makes the next share fail. The "Génération du PDF..." message comes first,
    // so the test waits for the error to become the newest one, with the cause at its end.
    prints->shareError = QStringLiteral("disque plein");
    trigger(orders->screenMenu(), QStringLiteral("Partager en PDF"));
    EXPECT_TRUE(waitUntil([&] { return messages().last() == "Erreur lors de la génération du PDF : disque plein"; }));
}

} // namespace
