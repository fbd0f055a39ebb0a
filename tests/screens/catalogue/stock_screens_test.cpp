/*
 * Drives the stock entry and exit screen, the product ledger and the physical count screen as a
 * user would, and checks the labels, the local SQLite rows, the requests reaching a scripted
 * server and the PDF handed to a fake share service. A test stores its products and session, opens
 * a screen by route, then clicks and types in its widgets. Much of the work finishes
 * asynchronously, so tests poll with waitUntil before checking. A base fixture holds the shared
 * helpers; two fixtures derived from it add those for the ledger and for the count.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/catalogue/inventaire_comptage_screen.h"
#include "screens/catalogue/inventaire_screen.h"
#include "screens/catalogue/stock_management_screen.h"
#include "screens/contrast_probe.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/statement_count.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "theme/kesoru_connectivity_badge.h"
#include "theme/kesoru_theme.h"
#include "utils/print_share_service.h"
#include "viewmodels/server_operation.h"
#include "viewmodels/stock_management.h"
#include "widgets/bottom_sheet.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Compared for equality with the screen's refusal and searched among the page's visible texts, so
// a change of wording, accents or the plain hyphen in the screens has to be made here too.
const QString kRefusal =
    QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les entrées/sorties de stock.");

QString shotsDir() { return shotsFolder(QStringLiteral("stock")); }
// The result of save() is not looked at: a picture that cannot be written does not fail a test.
// Pictures are for the eye; what a test proves comes from its own expectations.
void shoot(QWidget* w, const QString& name) { w->grab().save(shotsDir() + QLatin1Char('/') + name + QStringLiteral(".png")); }

// Base fixture for the stock screens. It puts a fake print and share service in place of the real
// one and answers the two stock lists the synchronisation asks for, so a test can write, push and
// print without leaving the process. Its helpers assume company 5 throughout: products are stored
// under it, sessions are opened on it and records are read back from it.
class StockScreensTest : public ScreenTest {
protected:
    // The base set-up runs first, before server() is given its replies. The raw pointer is taken
    // before the move, because ownership of the fake goes to PrintShareService and the unique_ptr
    // is empty afterwards. The two GET replies are empty lists, so a synchronisation started by a
    // write brings no rows that would disturb the counts a test makes; a test that needs a POST
    // answered adds that reply itself.
    void SetUp() override {
        ScreenTest::SetUp();
        auto fake = std::make_unique<FakePrintShare>();
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
        server().reply(QStringLiteral("GET"), QStringLiteral("stock_movements.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("stock_batches.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    // A write on these screens can start a synchronisation that outlives the test body. It is
    // waited for before the base class tears its part down, so that it does not run on while the
    // fixture goes. The fake share service is dropped last, and from then on the share pointer
    // must not be used.
    void TearDown() override {
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        ScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
    }
    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Stores a product and returns its local row id. The selling value goes to both sellingPrice
    // and price. With a syncId the row is then marked as known to the server: addProduct("Riz",
    // 12, 1, 2, "40") gives a product whose local id is the one returned and whose server id is
    // 40. Without one it stays unsynchronised, which the adjustment and the count treat
    // differently. The nature "service" makes a product the stock lists leave out.
    int64_t addProduct(const QString& name, double stock, double purchase, double selling,
                       std::optional<QString> syncId = std::nullopt, const QString& nature = QStringLiteral("product")) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.purchasePrice = purchase;
        p.sellingPrice = p.price = selling;
        p.currencyId = 2;
        p.companyId = 5;
        p.nature = nature;
        p.createdAt = p.updatedAt = DateTime::local(2025, 1, 2, 8, 0, 0);
        const int64_t id = CatalogueStore().insertProduct(p);
        if (syncId) sqlite::exec(db(), "UPDATE products SET sync_id = ?, is_synced = 1 WHERE id = ?", {syncId->toStdString(), id});
        return id;
    }
    // Reads the stored record afresh, not a screen's copy, so it shows what was really written.
    // The result is dereferenced without a check: the id must exist for company 5.
    Product product(int64_t id) { return *CatalogueStore().getProduct(id, 5); }
    int64_t movementCount() { return sqlite::query(db(), "SELECT COUNT(*) AS n FROM stock_movements").front()["n"].get<int64_t>(); }
    // Stores the session of user 3 in company 5 with the given level. The right argument adds
    // manage_stock_in_out, which lets a manager in; the tests open the same screens as
    // company_admin without it. Call this before opening a screen.
    void session(const QString& level, bool right = false) {
        Json user = userJson(3, 5, 1, level);
        if (right) user["manage_stock_in_out"] = 1;
        storeSession(5, user);
    }
    // Opens the route and waits until the page has finished its first load, so the caller can
    // check contents at once. The function returns a value, so it cannot use ASSERT: when the page
    // is of another type the failure is recorded and null is returned, and the wait then runs to
    // its time limit because the condition tests s first.
    template <class S>
    S* openScreen(const QString& route, QSize size = QSize(1100, 800)) {
        open(nullptr, route, size);
        auto* s = qobject_cast<S*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // Finds a child by type and object name. A missing widget records a failure with its name, yet
    // null is still returned, and callers here use the result directly. Renaming an object in a
    // screen therefore breaks these tests at the point of use.
    template <class W>
    static W* child(QWidget* s, const char* name) {
        W* w = s->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Clears the field before typing, so the text replaces what was there instead of being added
    // to it. The typing goes through typeText rather than setText on the field, so the screen
    // reacts as it does to a user.
    static void setText(QWidget* s, const char* name, const QString& text) {
        QLineEdit* e = child<QLineEdit>(s, name);
        e->clear();
        typeText(e, text);
    }
    // Chooses a product through the real picker: opens it from the button, types the search,
    // clicks the first row left and waits for the sheet to close. The search must bring the wanted
    // product to the top, as "far" does for Farine. An ASSERT that fails here leaves this helper,
    // not the calling test, which goes on with no product chosen. The closing wait lets the form
    // take the choice in before the next step.
    void pick(QPushButton* button, const QString& search) {
        click(button);
        ProductPickerSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = ProductPickerSheet::openPicker()) != nullptr; }));
        typeText(sheet->picker()->searchField(), search);
        ASSERT_GE(sheet->picker()->visibleCount(), 1);
        QListView* view = sheet->picker()->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        ASSERT_TRUE(waitUntil([&] { return ProductPickerSheet::openPicker() == nullptr; }));
        QTest::qWait(20);
    }
    // Text of the newest snack bar, or an empty string when there is none. Older messages remain
    // in the list, so a test that waits for a new one calls SnackBar::clearRecent() first;
    // otherwise an earlier message could end the wait too soon.
    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }

    // Not owned: PrintShareService holds the object from SetUp until TearDown replaces it.
    FakePrintShare* share = nullptr;
};

// ---- entries and exits --------------------------------------------------------------------

TEST_F(StockScreensTest, AManagerWithoutTheRightSeesOnlyTheRefusal) {
    // The session below is a manager without manage_stock_in_out. The product is stored so that an
    // empty list later on means the screen withheld it, not that there was nothing to show.
    addProduct(QStringLiteral("Riz"), 5, 1, 2);
    session(QStringLiteral("manager"));
    // The two routes lead to different screen classes, so the page is handled through their common
    // KesoruScreen base and judged by its visible texts. The third route is opened separately
    // because refusalText(), products() and the title bar button are checked on the concrete
    // class.
    for (const QString& route : {QStringLiteral("/stock_in"), QStringLiteral("/inventaire")}) {
        open(nullptr, route);
        auto* page = qobject_cast<KesoruScreen*>(navigator()->currentPage());
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitUntil([&] { return page->isLoaded(); }));
        QTest::qWait(20);
        EXPECT_TRUE(visibleTexts(page).contains(kRefusal)) << route.toStdString();
    }
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_out"));
    EXPECT_EQ(s->refusalText(), kRefusal);
    EXPECT_TRUE(s->products().empty());
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Gestion de stock"));
    EXPECT_FALSE(s->titleBar()->actionButton(QStringLiteral("Rapport de stock PDF")));
}

// Follows one entry from the form to the database, the screen's own copy and the server. Farine
// starts at 3 with a selling price of 4; an entry of 2.5 at 3 each must store a total of 7.5,
// raise the stock to 5.5 and replace the selling price by 5. The form is then emptied for the next
// entry.
TEST_F(StockScreensTest, AnEntryTypedByTheUserIsStoredShownAndPushed) {
    const int64_t farine = addProduct(QStringLiteral("Farine"), 3, 2, 4, QStringLiteral("55"));
    addProduct(QStringLiteral("Coupe"), 0, 0, 9, std::nullopt, QStringLiteral("service"));
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json({{"success", true}, {"id", 901}}));
    session(QStringLiteral("company_admin"));
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    EXPECT_EQ(s->tabs()->currentIndex(), 0);
    // With Coupe, a service, left out, Farine is the one product listed. The later check on
    // products().front() relies on that.
    ASSERT_EQ(s->products().size(), 1u) << "services are never listed";
    pick(child<QPushButton>(s, "entreeProduct"), QStringLiteral("far"));
    setText(s, "field_entreeQuantite", QStringLiteral("2,5"));
    setText(s, "field_prixAchat", QStringLiteral("3"));
    setText(s, "field_prixVente", QStringLiteral("5"));
    shoot(window(), QStringLiteral("stock_entree"));
    click(child<QPushButton>(s, "entreeSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock ajouté ✅"));
    // front() needs at least one row, and the row can be read straight after the click because the
    // entry is written before the click returns. The push to the server comes later and is waited
    // for separately below.
    const Json row = sqlite::query(db(), "SELECT * FROM stock_movements").front();
    EXPECT_DOUBLE_EQ(row["quantity"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(row["total_price"].get<double>(), 7.5);
    EXPECT_EQ(row["created_by"], 3);
    EXPECT_DOUBLE_EQ(product(farine).stock, 5.5);
    EXPECT_DOUBLE_EQ(product(farine).sellingPrice, 5);
    EXPECT_DOUBLE_EQ(s->products().front().stock, 5.5) << "the screen's copy follows";
    EXPECT_TRUE(child<QPushButton>(s, "entreeProduct")->text().startsWith(QStringLiteral("Sélectionner...")));
    EXPECT_TRUE(child<QLineEdit>(s, "field_entreeQuantite")->text().isEmpty());
    ASSERT_EQ(s->movements().size(), 1u);
    ASSERT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("stock_movements.php")));
    EXPECT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("🔄 Synchronisation du stock uniquement...")); }));
}

// An exit is compared with two stocks: the copy the screen holds and the one stored at the moment
// of writing. The three attempts go through both checks and then succeed: 5.5 against a displayed
// 5, 4 against a stored 2, and finally 2 out of 2, which leaves 0.
TEST_F(StockScreensTest, ExitsAreCheckedAgainstTheScreenAndTheStoredStock) {
    const int64_t sucre = addProduct(QStringLiteral("Sucre"), 5, 2, 5);
    session(QStringLiteral("manager"), true);
    serverAway(); // the pushes wait for the next synchronisation
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_out"));
    EXPECT_EQ(s->tabs()->currentIndex(), 1);
    pick(child<QPushButton>(s, "sortieProduct"), QStringLiteral("suc"));
    EXPECT_EQ(s->disponibleText(), QStringLiteral("Disponible: 5"));
    // The second motif is stored as the movement type "loss", which is checked on the row further
    // down. It is set once, before the refused attempts, so its survival through them and through
    // the accepted exit can be seen.
    child<QComboBox>(s, "field_motif")->setCurrentIndex(1);
    shoot(window(), QStringLiteral("stock_sortie_hors_ligne"));
    setText(s, "field_sortieQuantite", QStringLiteral("5,5"));
    click(child<QPushButton>(s, "sortieSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock insuffisant. Disponible: 5"));
    EXPECT_EQ(child<QLineEdit>(s, "field_sortieQuantite")->text(), QStringLiteral("5,5")) << "a refusal keeps the form";

    // A sale elsewhere lowers the stored stock behind the screen.
    CatalogueStore().updateProductStock(sucre, 2);
    // 4 would pass against the 5 the screen still displays, so the stored 2 has to be what refuses
    // it. The refusal also brings the label up to date, from "Disponible: 5" to "Disponible: 2",
    // and no movement is written.
    setText(s, "field_sortieQuantite", QStringLiteral("4"));
    click(child<QPushButton>(s, "sortieSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock insuffisant. Disponible: 2"));
    EXPECT_EQ(movementCount(), 0);
    EXPECT_EQ(s->disponibleText(), QStringLiteral("Disponible: 2"));

    setText(s, "field_sortieQuantite", QStringLiteral("2"));
    click(child<QPushButton>(s, "sortieSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock sorti ✅"));
    const Json row = sqlite::query(db(), "SELECT * FROM stock_movements").front();
    EXPECT_EQ(row["movement_type"], "loss");
    // A loss brings nothing in, so the margin is the cost of what left: 2 units at a purchase
    // price of 2 give -4, not the margin that the selling price of 5 would give.
    EXPECT_DOUBLE_EQ(row["marge"].get<double>(), -4);
    EXPECT_DOUBLE_EQ(product(sucre).stock, 0);
    EXPECT_EQ(child<QComboBox>(s, "field_motif")->currentIndex(), 1) << "the motif stays for the next exit";
    EXPECT_TRUE(s->disponibleText().isEmpty()) << "the product must be chosen again";
    EXPECT_FALSE(s->isSaving());
}

// Makes the stock update itself fail. An entry touches both the movements and the product's stock,
// so a failure on the second must not leave a movement behind without its stock. The saving state
// has to end as well, on both forms, or the user could not try again.
TEST_F(StockScreensTest, AFailingWriteLeavesNothingAndFreesTheButtons) {
    addProduct(QStringLiteral("Sel"), 5, 1, 2);
    session(QStringLiteral("company_admin"));
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    // RAISE(ABORT) makes SQLite refuse an update of the stock column with the given message. A
    // TEMP trigger belongs to the connection that creates it, so the screen must write through
    // that same connection for the failure to occur; main.products names the table explicitly
    // because the trigger lives in the temp schema.
    db().exec("CREATE TEMP TRIGGER fail_stock BEFORE UPDATE OF stock ON main.products BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    pick(child<QPushButton>(s, "entreeProduct"), QStringLiteral("sel"));
    setText(s, "field_entreeQuantite", QStringLiteral("1"));
    setText(s, "field_prixAchat", QStringLiteral("1"));
    click(child<QPushButton>(s, "entreeSubmit"));
    EXPECT_EQ(movementCount(), 0);
    EXPECT_FALSE(s->isSaving());
    EXPECT_TRUE(child<QPushButton>(s, "entreeSubmit")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(s, "sortieSubmit")->isEnabled());
}

// The forms read prices as typed (a comma makes a price unreadable), and what is typed survives
// the forms being rebuilt when the window turns between the desktop and the narrow layout.
TEST_F(StockScreensTest, PricesAreReadAsTypedAndTextsSurviveALayoutTurn) {
    addProduct(QStringLiteral("Huile"), 4, 2, 3);
    session(QStringLiteral("company_admin"));
    // The dark preference takes effect on the wide layout and not on the narrow one. Without it
    // both layouts would be light, and resizing would not change the look that makes the screen
    // build its forms again.
    prefs().setBool(kDashboardDarkModeKey, true);
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"), QSize(1200, 800));
    pick(child<QPushButton>(s, "entreeProduct"), QStringLiteral("hui"));
    setText(s, "field_entreeQuantite", QStringLiteral("2,5"));
    setText(s, "field_prixAchat", QStringLiteral("2,5"));
    // Kept to compare addresses after the resize and not dereferenced again, as the old form may
    // be gone by then. The fields are likewise looked up anew by name after the turn.
    RecordForm* before = s->entreeForm();
    window()->resize(420, 800);
    QTest::qWait(30);
    ASSERT_NE(s->entreeForm(), before) << "the narrow layout is light: the forms are built again";
    EXPECT_EQ(child<QLineEdit>(s, "field_entreeQuantite")->text(), QStringLiteral("2,5"));
    EXPECT_EQ(child<QLineEdit>(s, "field_prixAchat")->text(), QStringLiteral("2,5"));
    EXPECT_TRUE(child<QPushButton>(s, "entreeProduct")->text().startsWith(QStringLiteral("Huile")));
    // The same text "2,5" is in both fields, yet the quantity reads as 2.5 while the purchase
    // price cannot be read and counts as not above 0. The entry is therefore refused and nothing
    // is stored.
    click(child<QPushButton>(s, "entreeSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Quantité et prix d'achat doivent être > 0"));
    EXPECT_EQ(movementCount(), 0);
    setText(s, "field_prixAchat", QStringLiteral("2.5"));
    // The two prices are treated differently when unreadable. The purchase price is required, so
    // "2.5" is typed with a point and gives 2.5 x 2.5 = 6.25. The selling price is optional: "4,5"
    // does not stop the entry and is stored as null.
    setText(s, "field_prixVente", QStringLiteral("4,5"));
    click(child<QPushButton>(s, "entreeSubmit"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock ajouté ✅"));
    const Json row = sqlite::query(db(), "SELECT * FROM stock_movements").front();
    EXPECT_DOUBLE_EQ(row["total_price"].get<double>(), 6.25);
    EXPECT_TRUE(row["selling_price"].is_null()) << "4,5 does not read as a selling price";
    EXPECT_EQ(s->movements().size(), 1u);
}

// ---- history and report -------------------------------------------------------------------

TEST_F(StockScreensTest, TheHistoryCountsPendingRowsAndNamesUnknownProducts) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2, QStringLiteral("40"));
    // The product is passed as Json because a movement may carry either the local id or the
    // server's. The unit price is fixed at 1, so the total equals the quantity. The synced flag
    // decides whether the row counts as pending.
    const auto addRow = [&](const Json& productId, const char* type, double q, const char* at, int synced) {
        CatalogueStore().insertStockMovement({{"product_id", productId}, {"movement_type", type}, {"quantity", q},
                                              {"unit_price", 1}, {"total_price", q}, {"company_id", 5},
                                              {"created_at", at}, {"is_synced", synced}});
    };
    addRow(riz, "in", 2.5, "2025-11-03T09:00:00.000", 0);
    addRow(40, "in", 1.5, "2025-11-04T09:00:00.000", 1); // by the server id
    addRow(riz, "out", 1, "2025-11-05T09:00:00.000", 0);
    addRow(77, "loss", 3, "2025-11-06T09:00:00.000", 0);
    addRow(riz, "damage", 4, "2025-12-01T09:00:00.000", 1); // out of the period
    sqlite::exec(db(), "INSERT INTO companies (id, company_name) VALUES (5, 'Boulangerie Élite')");
    session(QStringLiteral("company_admin"));
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    s->tabs()->setCurrentIndex(2);
    // Three of the five rows have is_synced 0: the first entry, the exit and the loss. The history
    // is not limited to a period, so the December row has its card too.
    EXPECT_EQ(s->pendingText(), QStringLiteral("3 mouvements en attente de synchronisation"));
    ASSERT_EQ(s->historyView()->model()->rowCount(), 5) << "one card per movement";
    // Cards run from the newest movement down: 0 is the damage of 1 December, 1 the loss of 6
    // November, 2 the exit, 3 the entry stored under server id 40 and 4 the oldest entry. Product
    // 77 matches neither a local nor a server id, hence the fallback title built from the number.
    const CardView loss = s->historyCard(1);
    EXPECT_EQ(loss.title, QStringLiteral("Produit #77"));
    EXPECT_EQ(loss.subtitle, QStringLiteral("Perte - Qté: 3.0 - 06/11/2025"));
    ASSERT_EQ(loss.badges.size(), 1u);
    EXPECT_EQ(loss.badges[0].tone, StatusTone::Warning);
    EXPECT_TRUE(loss.pendingSync);
    EXPECT_EQ(s->historyCard(3).title, QStringLiteral("Riz")) << "server id 40 is Riz";
    EXPECT_FALSE(s->historyCard(3).pendingSync);
    shoot(window(), QStringLiteral("stock_historique"));

    s->genererRapport(QDate(2025, 11, 1), QDate(2025, 11, 30));
    ASSERT_TRUE(waitUntil([&] { return !share->calls.isEmpty() && !s->isReporting(); }));
    const auto& call = share->calls.last();
    // The file name carries both dates as day-month-year with hyphens, while the page prints them
    // with slashes.
    EXPECT_EQ(call.name, QStringLiteral("rapport_stock_01-11-2025_30-11-2025.pdf"));
    const ReadPdf pdf = readPdf(call.pdf);
    ASSERT_TRUE(pdf.ok);
    // An A4 sheet in points, lying on its side: 841.89 wide and 595.28 high. The half-point margin
    // allows for rounding in the PDF.
    EXPECT_NEAR(pdf.pageSizes[0].width(), 841.89, 0.5);
    EXPECT_NEAR(pdf.pageSizes[0].height(), 595.28, 0.5);
    const QString text = pdf.text();
    for (const QString& expected : {QStringLiteral("Boulangerie Élite"), QStringLiteral("RAPPORT DE STOCK"),
                                    QStringLiteral("Du 01/11/2025 au 30/11/2025"), QStringLiteral("Stock actuel"),
                                    QStringLiteral("Avariés"), QStringLiteral("12.0"),
                                    QStringLiteral("Généré le ") + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")) +
                                        QStringLiteral(" - page 1/1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // The loss on product 77 falls inside the period, but a product that is not known has no line
    // in the report, although the history shows it.
    EXPECT_FALSE(text.contains(QStringLiteral("Produit #77")));
    const QImage page = renderPdfPage(call.pdf, 0, 1.5);
    EXPECT_FALSE(page.isNull());
    page.save(shotsDir() + QStringLiteral("/rapport_stock_page1.png"));

    // Emptied so that the check at the end sees the second request alone. A period without
    // movements stops before any document is shared and tells the user instead.
    share->calls.clear();
    s->genererRapport(QDate(2024, 1, 1), QDate(2024, 1, 31));
    EXPECT_TRUE(waitUntil([&] { return !s->isReporting(); }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun mouvement sur cette période"));
    EXPECT_TRUE(share->calls.isEmpty());
}

// The report's share fails while the screen is open, and again after the screen was popped and
// deleted: the failure is logged only, the open screen frees its button, the gone one is not reached.
TEST_F(StockScreensTest, AReportStillSharingWhenTheScreenGoesReachesNothing) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2, QStringLiteral("40"));
    CatalogueStore().insertStockMovement({{"product_id", riz}, {"movement_type", "in"}, {"quantity", 2}, {"unit_price", 1},
                                          {"total_price", 2}, {"company_id", 5}, {"created_at", "2025-11-03T09:00:00.000"},
                                          {"is_synced", 1}});
    session(QStringLiteral("company_admin"));
    // The delay leaves time to remove the screen between the start of the share and its failure.
    // The leaving case then waits 500 ms, longer than the 300 ms set here, so the failure does
    // arrive after the screen has gone.
    share->shareDelay = 300ms;
    share->shareError = QStringLiteral("disque plein");
    for (const bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "screen deleted while sharing" : "screen open");
        SnackBar::clearRecent();
        const int started = share->sharesStarted;
        auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
        // QPointer turns null when the object is deleted, which proves the screen is really gone.
        // Had it merely been taken off the navigator, the late failure would find it alive and the
        // case would prove nothing.
        QPointer<StockManagementScreen> watch(s);
        s->genererRapport(QDate(2025, 11, 1), QDate(2025, 11, 30));
        // Waits for the share to have started, counted from this round's own starting value
        // because the fake is kept across both rounds. Leaving earlier would close the screen
        // while the report is still being read, which is another case.
        ASSERT_TRUE(waitUntil([&] { return share->sharesStarted == started + 1; }));
        if (leaves) {
            (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
            // Deletes at once the objects waiting on deleteLater(), instead of relying on a later
            // turn of the event loop, so that the check on the next line can be made.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(watch);
            QTest::qWait(500);
        } else {
            ASSERT_TRUE(waitUntil([&] { return !s->isReporting(); }));
        }
        EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur rapport de stock: disque plein")));
        EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
}

// The period's movements are read and added up on a worker, the report's button held meanwhile,
// and the document is the one the period's lines read here lay out. Closed during that read, the
// screen shares nothing; a failed read is logged and gives the button back.
TEST_F(StockScreensTest, TheReportReadsItsPeriodOnTheWorker) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2, QStringLiteral("40"));
    const int64_t huile = addProduct(QStringLiteral("Huile"), 3.5, 1, 2);
    // The last argument is the company, 5 unless given. It allows one row of another company to be
    // stored for the same product within the same period.
    const auto addRow = [&](const Json& productId, const char* type, double q, const char* at, int64_t company = 5) {
        CatalogueStore().insertStockMovement({{"product_id", productId}, {"movement_type", type}, {"quantity", q},
                                              {"unit_price", 1}, {"total_price", q}, {"company_id", company},
                                              {"created_at", at}, {"is_synced", 1}});
    };
    addRow(riz, "in", 5, "2025-11-03T09:00:00.000");
    addRow(40, "in", 1.5, "2025-11-04T09:00:00.000"); // by the server id
    addRow(huile, "out", 2, "2025-11-10T09:00:00.000");
    // The last second of 30 November belongs to the period and midnight of 1 December does not:
    // the end date is included whole.
    addRow(riz, "loss", 1, "2025-11-30T23:59:59.000");
    addRow(huile, "damage", 4, "2025-12-01T00:00:00.000"); // the day after the period
    addRow(riz, "out", 9, "2025-11-12T09:00:00.000", 6);   // another company's
    sqlite::exec(db(), "INSERT INTO companies (id, company_name) VALUES (5, 'Boulangerie Élite')");
    session(QStringLiteral("company_admin"));
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    QToolButton* button = s->titleBar()->actionButton(QStringLiteral("Rapport de stock PDF"));
    ASSERT_TRUE(button);
    const QDate from(2025, 11, 1), to(2025, 11, 30);
    {
        // The gate holds the worker from its construction until release(). While it holds, the
        // report can be seen in its waiting state: reporting, button disabled, nothing shared. The
        // block limits its life to this part of the test.
        WorkerGate gate;
        s->genererRapport(from, to);
        QTest::qWait(50);
        EXPECT_TRUE(s->isReporting());
        EXPECT_FALSE(button->isEnabled());
        s->genererRapport(from, to); // asked again while it reads: one report
        EXPECT_TRUE(share->calls.isEmpty());
        // Written while the read waits its turn: the period is read there, not when asked.
        addRow(huile, "in", 7, "2025-11-15T09:00:00.000");
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !share->calls.isEmpty() && !s->isReporting(); }));
    }
    EXPECT_TRUE(button->isEnabled());
    ASSERT_EQ(share->calls.size(), 1);
    EXPECT_EQ(share->calls.last().name, QStringLiteral("rapport_stock_01-11-2025_30-11-2025.pdf"));
    DatabaseService& here = DatabaseService::instance();
    // Computes the expected report here, on the test's own thread, with the same functions and
    // after the late row of 7 was written. If the screen had read the period when asked, that row
    // would be missing from its document and the two texts would differ. Text is compared, so
    // differences in colour or drawing are not covered.
    const std::vector<RapportStockLigne> lignes =
        stock::calculerRapport(stock::chargerProduits(5, here), stock::mouvementsPeriode(5, from, to, here));
    const QString direct =
        readPdf(stock::renderRapport(PdfTheme{}, CompanyStore(here).getCompanyLocal(5).value_or(Json::object()), lignes, from, to))
            .text();
    const QString shared = readPdf(share->calls.last().pdf).text();
    EXPECT_EQ(shared, direct);
    for (const QString& expected : {QStringLiteral("Boulangerie Élite"), QStringLiteral("Riz"), QStringLiteral("Huile")})
        EXPECT_TRUE(shared.contains(expected)) << expected.toStdString() << "\n" << shared.toStdString();

    // Closed while the period is read: nothing is laid out or shared, nothing is said.
    SnackBar::clearRecent();
    {
        WorkerGate gate;
        s->genererRapport(from, to);
        QTest::qWait(50);
        closeWindow();
        // The window is closed before the release, so the read runs and ends with no screen to
        // report to. The pool is then waited for, and a further 100 ms lets a result still queued
        // for the interface thread arrive before the counts are checked.
        gate.release();
        EXPECT_TRUE(waitUntil([] { return worker_read::pool().activeThreadCount() == 0; }));
        QTest::qWait(100);
    }
    EXPECT_EQ(share->calls.size(), 1);
    EXPECT_TRUE(SnackBar::recent().isEmpty());

    // The read fails on the worker: logged, the button given back, nothing shared.
    s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    button = s->titleBar()->actionButton(QStringLiteral("Rapport de stock PDF"));
    // Dropped after the screen has loaded, so it is the report's read that fails and not the first
    // load. It comes last because nothing later in the test needs the table. The call count stays
    // at 1 from the first report.
    db().exec("DROP TABLE stock_movements");
    s->genererRapport(from, to);
    ASSERT_TRUE(waitUntil([&] { return !s->isReporting(); }));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur rapport de stock: "))) << logs.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(share->calls.size(), 1);
}

// The products and the history are read on the worker, the loading page shown meanwhile: what is
// stored when the read runs is what shows. "Actualiser" reads them again behind the rows shown; a
// screen closed during its read gets nothing.
TEST_F(StockScreensTest, TheProductsAndTheHistoryAreReadOnTheWorker) {
    const auto addRow = [&](int64_t productId, const char* type, const char* at) {
        CatalogueStore().insertStockMovement({{"product_id", productId}, {"movement_type", type}, {"quantity", 2.5},
                                              {"unit_price", 1}, {"total_price", 2.5}, {"company_id", 5},
                                              {"created_at", at}, {"is_synced", 1}});
    };
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2);
    addRow(riz, "in", "2025-11-03T09:00:00.000");
    session(QStringLiteral("company_admin"));
    // Held before the screen is opened, so the first read cannot finish in between. Huile and its
    // movement are stored during the hold; finding them after the release shows the read ran then,
    // not when the screen was opened.
    WorkerGate gate;
    auto* s = openHeldLoading<StockManagementScreen>(*this, QStringLiteral("/stock_in"));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->products().empty());
    EXPECT_FALSE(s->tabs()->isVisible()) << "only the loading page shows";
    const int64_t huile = addProduct(QStringLiteral("Huile"), 3, 1, 2);
    addRow(huile, "out", "2025-11-04T09:00:00.000");
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->tabs()->isVisible());
    EXPECT_EQ(s->products().size(), 2u);
    ASSERT_EQ(s->movements().size(), 2u);
    EXPECT_EQ(s->historyCard(0).title, QStringLiteral("Huile")) << "newest first";
    EXPECT_EQ(s->historyCard(1).title, QStringLiteral("Riz"));

    // The same gate is closed again for the refresh. During that wait the two old rows must remain
    // without a loading page, even though a third is already stored; it appears once the worker is
    // let go.
    gate.hold();
    addRow(riz, "loss", "2025-11-05T09:00:00.000");
    click(s->refreshButton());
    QTest::qWait(50);
    EXPECT_FALSE(s->isLoading()) << "no loading page for a refresh";
    EXPECT_EQ(s->movements().size(), 2u);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return s->movements().size() == 3u; }));
    EXPECT_EQ(s->historyCard(0).subtitle, QStringLiteral("Perte - Qté: 2.5 - 05/11/2025"));

    // Comes last because it closes the screen: s must not be used afterwards. The gate is open at
    // this point.
    closeDuringItsRead(*this, gate, *s);
}

// The refusals the push left on movements are read on the worker after the movements: a reload
// and "Actualiser" read none of them on this thread, and show the one marked since the last load.
TEST_F(StockScreensTest, TheMarksComeWithTheMovementsReadOnTheWorker) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2);
    // History cards run the other way, newest first: ids[0], the older row, is card 1 and ids[1]
    // is card 0.
    std::vector<int64_t> ids; // oldest first
    for (const char* at : {"2025-11-03T09:00:00.000", "2025-11-04T09:00:00.000"})
        ids.push_back(CatalogueStore().insertStockMovement({{"product_id", riz}, {"movement_type", "in"}, {"quantity", 2},
                                                            {"unit_price", 1}, {"total_price", 2}, {"company_id", 5},
                                                            {"created_at", at}, {"is_synced", 0}}));
    const SyncKeys keys(DatabaseService::instance());
    keys.markRefused("stock_movements", ids[0], QStringLiteral("Quantité refusée par le serveur"));
    session(QStringLiteral("company_admin"));
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    ASSERT_EQ(s->movements().size(), 2u);
    EXPECT_EQ(s->historyCard(1).refusal, QStringLiteral("Quantité refusée par le serveur"));
    EXPECT_FALSE(s->historyCard(0).refusal);

    // Written outside the counted block, so the statements this call runs are not taken for reads
    // made by the screen.
    keys.markRefused("stock_movements", ids[1], QStringLiteral("Doublon refusé par le serveur"));
    bool loaded = false;
    // Counts the statements naming sync_row_keys that run on this thread's connection during the
    // block. The block must include the wait, not just the call to reload(), since a read on this
    // thread could also happen when the worker's result is received. The outcome of the wait
    // leaves through loaded, so a time-out is not mistaken for a clean zero.
    const int reads = statementsRun(db(), "sync_row_keys", [&] {
        s->reload();
        loaded = waitUntil([&] { return !s->isLoading(); });
    });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(reads, 0) << "the marks read on the interface thread";
    EXPECT_EQ(s->historyCard(0).refusal, QStringLiteral("Doublon refusé par le serveur"));
    EXPECT_EQ(s->historyCard(1).refusal, QStringLiteral("Quantité refusée par le serveur"));

    keys.clearRefusal("stock_movements", ids[0]);
    // A refresh shows no loading state to wait for, so the end is recognised by its effect: the
    // refusal cleared just before disappears from card 1. The mark on card 0 must still be there
    // after it.
    const int refreshReads = statementsRun(db(), "sync_row_keys", [&] {
        click(s->refreshButton());
        loaded = waitUntil([&] { return !s->historyCard(1).refusal; });
    });
    EXPECT_TRUE(loaded) << "the cleared refusal still shown";
    EXPECT_EQ(refreshReads, 0) << "the marks read on the interface thread";
    EXPECT_EQ(s->historyCard(0).refusal, QStringLiteral("Doublon refusé par le serveur"));
}

// A failed first read shows why in red and is logged; a failed refresh keeps the rows shown and
// says why in the red snack bar.
TEST_F(StockScreensTest, AFailingReadSaysWhyInRed) {
    session(QStringLiteral("company_admin"));
    // Renaming the table makes the read fail and keeps the table's contents and structure, so it
    // can be put back a few lines later to let the next read succeed.
    db().exec("ALTER TABLE stock_movements RENAME TO stock_movements_kept");
    auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"));
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(s->refusalText().startsWith(QStringLiteral("❌ "))) << s->refusalText().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur chargement stock: ")));

    db().exec("ALTER TABLE stock_movements_kept RENAME TO stock_movements");
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2);
    CatalogueStore().insertStockMovement({{"product_id", riz}, {"movement_type", "in"}, {"quantity", 2}, {"unit_price", 1},
                                          {"total_price", 2}, {"company_id", 5}, {"created_at", "2025-11-03T09:00:00.000"},
                                          {"is_synced", 1}});
    // The same screen recovers: a reload after a failed first read replaces the error by the rows.
    // That leaves one row on show, needed to prove that the failed refresh which follows does not
    // empty the list.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    ASSERT_EQ(s->movements().size(), 1u);
    SnackBar::clearRecent();
    db().exec("ALTER TABLE stock_movements RENAME TO stock_movements_kept");
    click(s->refreshButton());
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty(); }));
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("❌ "))) << lastSnack().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur rechargement stock: ")));
    EXPECT_EQ(s->movements().size(), 1u);
    EXPECT_EQ(s->historyCard(0).title, QStringLiteral("Riz"));
    // Puts the table back under its own name for whatever still runs before the fixture is torn
    // down.
    db().exec("ALTER TABLE stock_movements_kept RENAME TO stock_movements");
}

// Goes through the three tabs and the product picker in four looks, light or dark and 1200 or 420
// wide. Besides the pictures it checks pixels: the page's ground must match the palette the screen
// says it uses, and the motif field must keep its fill up to its right edge.
TEST_F(StockScreensTest, ScreenshotsLightDarkWideNarrow) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 12, 1, 2, QStringLiteral("40"));
    // One movement of each type, two pending and two synchronised, so the history picture shows
    // the four kinds and both states.
    for (const auto& [type, synced] : {std::pair{"in", 0}, std::pair{"out", 1}, std::pair{"loss", 0}, std::pair{"damage", 1}})
        CatalogueStore().insertStockMovement({{"product_id", riz}, {"movement_type", type}, {"quantity", 2}, {"unit_price", 1},
                                              {"total_price", 2}, {"company_id", 5}, {"created_at", "2025-11-03T09:00:00.000"},
                                              {"is_synced", synced}});
    session(QStringLiteral("company_admin"));
    for (const bool dark : {false, true})
        for (const QSize size : {QSize(1200, 800), QSize(420, 800)}) {
            // Set before the screen opens, which then builds itself with it. The window is closed
            // at the end of the round, so the next one starts from a new screen and size.
            prefs().setBool(kDashboardDarkModeKey, dark);
            auto* s = openScreen<StockManagementScreen>(QStringLiteral("/stock_in"), size);
            const QString look = QStringLiteral("%1_%2").arg(dark ? "dark" : "light", size.width() > 600 ? "wide" : "narrow");
            // The page's ground under the form and under the history, in the look the screen
            // says it has: dark wide with the dark preference, light otherwise.
            const bool darkLook = dark && size.width() >= 900;
            EXPECT_EQ(s->usesDarkPalette(), darkLook) << look.toStdString();
            // Samples one pixel at mid-width, 6 above the bottom edge, where the page's ground
            // shows. Lightness runs from 0 to 255 and below 80 counts as dark. Comparing that with
            // darkLook catches a dark ground in a light look as well as the reverse.
            const auto expectGround = [&](const char* page) {
                const QImage image = window()->grab().toImage();
                EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 6).lightness() < 80, darkLook)
                    << page << ' ' << look.toStdString();
            };
            QTest::qWait(30);
            expectGround("entree");
            shoot(window(), QStringLiteral("stock_entree_") + look);
            click(child<QPushButton>(s, "entreeProduct"));
            ProductPickerSheet* picker = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (picker = ProductPickerSheet::openPicker()) != nullptr; }));
            QTest::qWait(30);
            shoot(window(), QStringLiteral("stock_produit_") + look);
            picker->dismiss();
            s->tabs()->setCurrentIndex(1);
            QTest::qWait(30);
            {
                // The motif's arrow stays inside its rounded field: the right edge under the
                // border is the field's fill, as its left edge is.
                auto* motif = s->findChild<QComboBox*>();
                ASSERT_TRUE(motif);
                const QImage field = motif->grab().toImage();
                // The reference is taken 6 pixels in from the left, past the border. The three
                // columns from width - 5 to width - 3 are compared with it at a quarter and at
                // three quarters of the height, with 8 steps of lightness allowed for smoothing.
                const QColor fill = field.pixelColor(6, field.height() / 4);
                for (const int y : {field.height() / 4, field.height() * 3 / 4})
                    for (int x = field.width() - 5; x <= field.width() - 3; ++x)
                        EXPECT_LE(std::abs(field.pixelColor(x, y).lightness() - fill.lightness()), 8)
                            << x << ',' << y << ' ' << look.toStdString();
            }
            shoot(window(), QStringLiteral("stock_sortie_") + look);
            s->tabs()->setCurrentIndex(2);
            QTest::qWait(30);
            expectGround("historique");
            shoot(window(), QStringLiteral("stock_historique_") + look);
            closeWindow();
        }
}

// The connectivity badge on the teal bar reads in every look, whatever it says: its text stands
// out from the pill's own ground, and the pill from the bar.
TEST_F(StockScreensTest, TheConnectivityBadgeReadsOnTheBarInEveryLook) {
    session(QStringLiteral("company_admin"));
    for (const bool online : {true, false}) {
        if (online) serverBack();
        else serverAway();
        for (const Look& look : kLooks) {
            SCOPED_TRACE(std::string(look.name) + (online ? " en ligne" : " hors ligne"));
            prefs().setBool(kDashboardDarkModeKey, look.dark);
            auto* s = openScreen<InventaireScreen>(QStringLiteral("/inventaire"), QSize(look.width, 800));
            ASSERT_TRUE(s);
            auto* badge = s->findChild<KesoruConnectivityBadge*>();
            ASSERT_TRUE(badge);
            // The badge follows the connection with some delay, so its state is waited for; text
            // and colours read too early could be those of the state before.
            ASSERT_TRUE(waitUntil([&] { return badge->status() == online; }));
            EXPECT_EQ(badge->text(), online ? QStringLiteral("En ligne") : QStringLiteral("Hors ligne"));
            const Lecture pill = lectureDe(s, badge);
            // The thresholds are the test's own measure of legibility: more than 120 between the
            // text and the pill, and more than 100 between the pill and the bar.
            EXPECT_GT(pill.ecart, 120) << "surface " << pill.surface;
            KesoruTitleBar* bar = s->findChild<KesoruTitleBar*>();
            ASSERT_TRUE(bar);
            // Reads the bar itself from a strip 80 wide and 6 high, centred across the bar and 4
            // pixels below its top. The position is mapped to the screen's coordinates because the
            // reading is made on s, not on the bar.
            const Lecture ground = lecture(s, QRect(bar->mapTo(s, QPoint(bar->width() / 2 - 40, 4)), QSize(80, 6)));
            EXPECT_GT(std::abs(pill.surface - ground.surface), 100) << "the pill on the bar";
            shoot(window(), QStringLiteral("badge_%1_%2").arg(online ? "en_ligne" : "hors_ligne", QLatin1String(look.name)));
            closeWindow();
        }
    }
}

// ---- ledger and adjustment ----------------------------------------------------------------

class InventaireScreenTest : public StockScreensTest {
protected:
    // Opens the ledger as company_admin and selects the product through choisir(), without going
    // through the picker. The invitation to choose a product is checked first, as it disappears
    // with the selection. An id that is not in the list selects nothing, and the screen is
    // returned in that state.
    InventaireScreen* openLedger(int64_t productId) {
        session(QStringLiteral("company_admin"));
        auto* s = openScreen<InventaireScreen>(QStringLiteral("/inventaire"));
        EXPECT_EQ(s->ledgerMessage(), QStringLiteral("Sélectionnez un produit pour voir son inventaire"));
        for (const Product& p : s->products())
            if (p.id == productId) s->choisir(p);
        return s;
    }
    // Presses the adjust button and returns the sheet opened last, or null after a recorded
    // failure. The product chosen must be a synchronised one: the screen refuses the others
    // without opening a sheet.
    BottomSheet* openSheet(InventaireScreen* s) {
        click(child<QPushButton>(s, "adjustButton"));
        BottomSheet* sheet = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const auto open = BottomSheet::openSheets();
            return !open.isEmpty() && (sheet = open.last());
        }));
        return sheet;
    }
    // The field comes filled with the present stock, so it is cleared before the new value is
    // typed. The value is the stock wanted, not a difference: typing 7,5 on a stock of 12.5 asks
    // for 7.5.
    void confirm(BottomSheet* sheet, const QString& value) {
        QLineEdit* field = sheet->findChild<QLineEdit*>(QStringLiteral("nouveauStock"));
        ASSERT_TRUE(field);
        field->clear();
        typeText(field, value);
        click(sheet->findChild<QPushButton*>(QStringLiteral("confirmAdjust")));
    }
};

// No movement is stored for the product, so the single row is made from its stock: "Stock
// initial", +10, with 10 remaining. The three figures joined below are then 10 in, 0 out and 10
// left.
TEST_F(InventaireScreenTest, TheLedgerOfAProductWithoutOperationsOpensOnItsStock) {
    const int64_t id = addProduct(QStringLiteral("Farine"), 10, 1, 2, QStringLiteral("42"));
    InventaireScreen* s = openLedger(id);
    ASSERT_EQ(s->operationsView()->model()->rowCount(), 1);
    const QModelIndex op = s->operationsView()->model()->index(0, 0);
    EXPECT_EQ(op.data(LedgerModel::TypeRole).toString(), QStringLiteral("Stock initial"));
    EXPECT_EQ(op.data(LedgerModel::QuantiteRole).toString(), QStringLiteral("+10"));
    EXPECT_EQ(op.data(LedgerModel::ReferenceRole).toString(), QStringLiteral("Création produit"));
    EXPECT_EQ(op.data(LedgerModel::ResteRole).toString(), QStringLiteral("Reste: 10"));
    EXPECT_EQ(s->statText(0) + QLatin1Char('|') + s->statText(1) + QLatin1Char('|') + s->statText(2), QStringLiteral("10|0|10"));
    shoot(window(), QStringLiteral("inventaire_ledger"));
}

// An adjustment names the product by its server id, which this one lacks, so the press has to stop
// before a sheet opens or a request leaves. Requests made while the screen opened are cleared
// first, and 50 ms are given to one that would start late.
TEST_F(InventaireScreenTest, AnUnsynchronisedProductIsRefusedWithoutARequest) {
    const int64_t id = addProduct(QStringLiteral("Sel"), 3, 1, 2);
    InventaireScreen* s = openLedger(id);
    server().clearRequests();
    click(child<QPushButton>(s, "adjustButton"));
    EXPECT_EQ(lastSnack(), QStringLiteral("Ce produit n'est pas encore synchronisé"));
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty());
    QTest::qWait(50);
    EXPECT_EQ(server().count(QStringLiteral("stock_movements.php")), 0);
}

// Covers the accepted path: what the form posts, what is written locally and what the screen shows
// afterwards. The reply deliberately gives a compte of 99 so that it differs from the typed 7.5;
// the stored stock tells which of the two was used.
TEST_F(InventaireScreenTest, AnAcceptedAdjustmentPostsTheFormAndStoresOnlyTheTypedStock) {
    const int64_t id = addProduct(QStringLiteral("Riz"), 12.5, 1, 2, QStringLiteral("42"));
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                   FakeReply::json({{"success", true}, {"ajustements", Json::array({{{"product_id", 42}, {"compte", 99}}})}}));
    InventaireScreen* s = openLedger(id);
    server().clearRequests();
    BottomSheet* sheet = openSheet(s);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("nouveauStock"))->text(), QStringLiteral("12.5"));
    shoot(window(), QStringLiteral("inventaire_ajustement"));
    // The record the screen holds still has the old name. If the adjustment wrote that whole
    // record back, the new name would be lost; finding "Riz parfumé" afterwards shows that just
    // the stock is updated.
    sqlite::exec(db(), "UPDATE products SET name = 'Riz parfumé' WHERE id = ?", {id}); // changed elsewhere meanwhile
    confirm(sheet, QStringLiteral("7,5"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Stock ajusté avec succès"); })) << lastSnack().toStdString();
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Success);
    const auto posts = server().requests(QStringLiteral("stock_movements.php"));
    ASSERT_GE(posts.size(), 1);
    // The first request is examined because a synchronisation starts after the success and uses
    // the same endpoint. The token travels in the query and no Authorization header is sent. The
    // typed "7,5" becomes the JSON number 7.5, and the product is named by its server id 42.
    const RecordedRequest& post = posts.first();
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    EXPECT_FALSE(post.header(QStringLiteral("Authorization")));
    EXPECT_EQ(post.formKeys(), (QStringList{QStringLiteral("action"), QStringLiteral("comptages")}));
    EXPECT_EQ(post.formValue(QStringLiteral("action")), QStringLiteral("inventaire"));
    EXPECT_EQ(post.formValue(QStringLiteral("comptages")), QStringLiteral("[{\"product_id\":42,\"quantite\":7.5}]"));
    const Product after = product(id);
    EXPECT_DOUBLE_EQ(after.stock, 7.5) << "the typed value, whatever the reply's compte";
    EXPECT_EQ(after.name, QStringLiteral("Riz parfumé")) << "only the stock is written";
    // No movement is stored locally for an adjustment; the stock alone changes here.
    EXPECT_EQ(movementCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return s->selected() && s->selected()->stock == 7.5; })) << "the reloaded record";
    // A fractional figure is shown with two decimals, 7.50, where a whole one such as 10 has none.
    EXPECT_EQ(s->statText(2), QStringLiteral("7.50"));
    EXPECT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("🔄 Synchronisation du stock uniquement...")); }));
}

// Goes through the ways an adjustment can end without success and checks each time that the stored
// stock is still 4. The cases share one screen and one server, so they depend on their order.
// After them come two cases where the outcome on the server is unknown, and the screen must say so
// instead of calling it a failure.
TEST_F(InventaireScreenTest, RefusalsAndFailuresChangeNothing) {
    const int64_t id = addProduct(QStringLiteral("Thé"), 4, 1, 2, QStringLiteral("43"));
    InventaireScreen* s = openLedger(id);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* typed;
        QString expected;
    };
    // The order matters: "offline" leaves the server away and "refused" brings it back, so the
    // last case also runs online. Each refusal replaces the POST reply set before it. A message
    // from the server is shown as it is; without one a general text is used.
    const Case cases[] = {
        {"not a number", [] {}, "abc", QStringLiteral("Quantité invalide")},
        {"offline", [&] { serverAway(); }, "3", QStringLiteral("Connexion requise pour ajuster le stock")},
        {"refused", [&] {
             serverBack();
             server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                            FakeReply::json({{"success", false}, {"message", "Produit verrouillé"}}));
         }, "3", QStringLiteral("Produit verrouillé")},
        {"refused without message", [&] {
             server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json({{"success", false}}));
         }, "3", QStringLiteral("Erreur lors de l'ajustement")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Without this, the wait below would be satisfied by the message of the previous case.
        // Waiting for isAdjusting() to end as well makes sure the case is over before the next one
        // changes the server's replies.
        SnackBar::clearRecent();
        BottomSheet* sheet = openSheet(s);
        ASSERT_TRUE(sheet);
        confirm(sheet, QString::fromLatin1(c.typed));
        ASSERT_TRUE(waitUntil([&] { return !lastSnack().isEmpty() && !s->isAdjusting(); }));
        EXPECT_EQ(lastSnack(), c.expected);
        EXPECT_DOUBLE_EQ(product(id).stock, 4);
    }

    // A dropped connection whose product cannot be read back either: checked, and said so.
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::dropped());
    server().reply(QStringLiteral("GET"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}, 500));
    SnackBar::clearRecent();
    // The reply is lost after the request was sent, so the server may have applied it. The screen
    // tries to read the product back, which fails here with a 500, and the local stock stays at 4
    // since neither outcome is proved.
    confirm(openSheet(s), QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == ServerOperation::unverifiedText() && !s->isAdjusting(); }))
        << lastSnack().toStdString();
    QStringList shown;
    for (const auto& snack : SnackBar::recent()) shown << snack.text;
    EXPECT_TRUE(shown.contains(ServerOperation::verifyingText()));
    // The address of the request carries the session token, so an error text that quoted it would
    // put the token on the screen.
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QStringLiteral("token=")));
    EXPECT_DOUBLE_EQ(product(id).stock, 4);

    // Read back once a sale has moved the stock again (neither the 3 sent nor the 4 it was): that
    // cannot tell whether the adjustment went, so nothing is sent again.
    server().reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array({{{"id", 43}, {"name", "Thé"}, {"stock", 2}}})}}));
    server().clearRequests();
    SnackBar::clearRecent();
    confirm(openSheet(s), QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == ServerOperation::unverifiedText() && !s->isAdjusting(); }))
        << lastSnack().toStdString();
    // Counts POST requests alone: the synchronisation uses GET on the same endpoint, which says
    // nothing about an adjustment being sent twice. Zero is expected since the requests were
    // cleared before this second try.
    int posts = 0;
    for (const auto& r : server().requests(QStringLiteral("stock_movements.php"))) posts += r.method == QLatin1String("POST");
    EXPECT_EQ(posts, 0);
    EXPECT_DOUBLE_EQ(product(id).stock, 4);
}

// The reply is held for 600 ms to leave the request running while the button is pressed again. The
// 50 ms wait afterwards is well within that time, so the absence of a sheet is observed during the
// request and not after it. At the end, one POST in total has been sent.
TEST_F(InventaireScreenTest, ASecondPressWhileTheRequestRunsSendsNothing) {
    const int64_t id = addProduct(QStringLiteral("Café"), 4, 1, 2, QStringLiteral("44"));
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                   FakeReply::json({{"success", true}}).after(600ms));
    InventaireScreen* s = openLedger(id);
    server().clearRequests();
    confirm(openSheet(s), QStringLiteral("6"));
    ASSERT_TRUE(waitUntil([&] { return s->isAdjusting(); }));
    click(child<QPushButton>(s, "adjustButton"));
    QTest::qWait(50);
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty()) << "no second sheet";
    ASSERT_TRUE(waitUntil([&] { return !s->isAdjusting(); }));
    int posts = 0;
    for (const auto& r : server().requests(QStringLiteral("stock_movements.php")))
        if (r.method == QLatin1String("POST")) ++posts;
    EXPECT_EQ(posts, 1);
}

// ---- physical count -----------------------------------------------------------------------

class ComptageScreenTest : public StockScreensTest {
protected:
    // Reaches the count screen as the user does, from the first entry of the ledger's options
    // menu, whose text is checked before it is triggered. The cast gives null while the ledger is
    // still the current page, so the wait ends when the new page is there and has loaded.
    InventaireComptageScreen* openCount() {
        session(QStringLiteral("company_admin"));
        auto* ledger = openScreen<InventaireScreen>(QStringLiteral("/inventaire"));
        QAction* entry = ledger->optionsMenu()->actions().first();
        EXPECT_EQ(entry->text(), QStringLiteral("Inventaire physique (comptage)"));
        entry->trigger();
        InventaireComptageScreen* s = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (s = qobject_cast<InventaireComptageScreen*>(navigator()->currentPage())) && !s->isLoading(); }));
        return s;
    }
    // Gives the index among the visible rows, or -1 when the name is not shown. It is searched
    // anew on each use, so callers need not rely on the order of the list.
    int rowOf(InventaireComptageScreen* s, const QString& name) {
        for (int i = 0; i < s->model()->visibleCount(); ++i)
            if (s->model()->productAt(i).name == name) return i;
        return -1;
    }
    // Opens the row's count field and selects its content, so the typed text replaces an earlier
    // count. An empty count and a count of zero are different things here: an empty one means the
    // product was not counted.
    void type(InventaireComptageScreen* s, const QString& name, const QString& text) {
        QLineEdit* field = s->openCountField(rowOf(s, name));
        ASSERT_TRUE(field) << name.toStdString();
        field->selectAll();
        typeText(field, text);
    }
};

// The products to count are read on the worker, the loading page shown meanwhile: a product
// stored while the read waits is counted. A failed read says why in red and is logged; a screen
// closed during its read gets nothing.
TEST_F(ComptageScreenTest, TheProductsAreReadOnTheWorker) {
    addProduct(QStringLiteral("Riz"), 10, 1, 2, QStringLiteral("42"));
    session(QStringLiteral("company_admin"));
    auto* ledger = openScreen<InventaireScreen>(QStringLiteral("/inventaire"));
    InventaireComptageScreen* s = nullptr;
    {
        // The gate is taken once the ledger has finished loading. Held any earlier, it would stop
        // the ledger's own read and openScreen() would wait for it in vain.
        WorkerGate gate;
        ledger->optionsMenu()->actions().first()->trigger();
        ASSERT_TRUE(waitUntil([&] { return (s = qobject_cast<InventaireComptageScreen*>(navigator()->currentPage())); }));
        QTest::qWait(50);
        EXPECT_TRUE(s->isLoading());
        EXPECT_TRUE(s->model()->products().empty());
        addProduct(QStringLiteral("Sucre"), 5, 1, 2);
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    }
    EXPECT_EQ(s->model()->products().size(), 2u);
    EXPECT_EQ(s->summaryText(), QStringLiteral("0 écart(s) détecté(s) sur 2 produit(s)"));
    EXPECT_TRUE(s->refusalText().isEmpty());

    db().exec("ALTER TABLE products RENAME TO products_kept");
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->refusalText().startsWith(QStringLiteral("❌ "))) << s->refusalText().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ Erreur chargement inventaire physique: ")));
    db().exec("ALTER TABLE products_kept RENAME TO products");
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_TRUE(s->refusalText().isEmpty());
    EXPECT_EQ(s->model()->products().size(), 2u);

    WorkerGate gate;
    // A new gate starts held, so it is opened at once: the helper is given an open gate, as in the
    // stock screen's test above. The screen is closed by that call, which therefore comes last.
    gate.release();
    closeDuringItsRead(*this, gate, *s);
}

// Mixes a synchronised product, Riz, with two that are not, Sucre and Sel, and a service that must
// not be listed. It goes from no count at all, to counts that cannot be sent, to a mixture in
// which the dialog has to say how many will be sent and how many ignored.
TEST_F(ComptageScreenTest, TheConfirmationAnnouncesWhatIsSentAndWhatIsIgnored) {
    addProduct(QStringLiteral("Riz"), 10, 1, 2, QStringLiteral("42"));
    addProduct(QStringLiteral("Sucre"), 5, 1, 2);
    addProduct(QStringLiteral("Sel"), 2, 1, 2);
    addProduct(QStringLiteral("Coupe"), 0, 0, 9, QStringLiteral("50"), QStringLiteral("service"));
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json({{"success", true}, {"numero", "INV-7"}}));
    InventaireComptageScreen* s = openCount();
    ASSERT_EQ(s->model()->products().size(), 3u) << "services are never counted";
    click(s->submitButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Saisissez au moins une quantité comptée"));
    type(s, QStringLiteral("Sucre"), QStringLiteral("6"));
    click(s->submitButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Ces produits ne sont pas encore synchronisés, synchronisez avant de les compter"));
    type(s, QStringLiteral("Sel"), QStringLiteral("2,0002"));
    // Three counts are typed but two differences are announced. Sucre differs by 1 and Sel by
    // 0.0002, while Riz differs by 0.00005, too little to be shown as one: the limit lies between
    // those two values. Riz is nevertheless counted, and it is the product sent.
    type(s, QStringLiteral("Riz"), QStringLiteral("10.00005"));
    EXPECT_EQ(s->summaryText(), QStringLiteral("2 écart(s) détecté(s) sur 3 produit(s)"));
    shoot(window(), QStringLiteral("inventaire_comptage"));
    click(s->submitButton());
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().title, QStringLiteral("Valider ce comptage ?"));
    EXPECT_EQ(ask->content().text, QStringLiteral("1 produit(s) seront ajustés au stock compté.\n\n"
                                                  "2 produit(s) non synchronisé(s) seront ignorés."));
    // Typed while the dialog and the request run: kept.
    ask->clickButton(QStringLiteral("Valider"));
    // Sel was ignored, having no server id, and its field is edited after the dialog was accepted.
    // Clearing must therefore concern the counts sent and not the whole form: Riz is emptied, Sel
    // keeps the new 3 and Sucre its 6.
    type(s, QStringLiteral("Sel"), QStringLiteral("3"));
    ASSERT_TRUE(waitUntil([&] { return !s->isSubmitting(); }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun écart : le stock était déjà à jour"));
    const auto posts = server().requests(QStringLiteral("stock_movements.php"));
    ASSERT_FALSE(posts.isEmpty());
    // The quantity leaves as typed, 10.00005, without being rounded to the stock of 10. Sucre and
    // Sel are absent from the list.
    EXPECT_EQ(posts.first().formValue(QStringLiteral("comptages")), QStringLiteral("[{\"product_id\":42,\"quantite\":10.00005}]"));
    const auto id = [&](const QString& name) { return *s->model()->productAt(rowOf(s, name)).id; };
    EXPECT_EQ(s->model()->countText(id(QStringLiteral("Riz"))), QString()) << "sent, emptied";
    EXPECT_EQ(s->model()->countText(id(QStringLiteral("Sel"))), QStringLiteral("3"));
    EXPECT_EQ(s->model()->countText(id(QStringLiteral("Sucre"))), QStringLiteral("6"));
    // An accepted count becomes the last inventory even when the reply lists no adjustment, which
    // is why its number is kept and the report entry enabled. Asking for the report then gives a
    // message, as there is no line to print.
    ASSERT_TRUE(s->dernier());
    EXPECT_EQ(s->dernier()->numero, QStringLiteral("INV-7"));
    EXPECT_TRUE(s->reportAction()->isEnabled());
    s->_exporterPdfDernierInventaire();
    EXPECT_EQ(lastSnack(), QStringLiteral("Aucun écart sur le dernier inventaire"));
    EXPECT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("🔄 Synchronisation du stock uniquement...")); }));
}

// Follows an accepted count with two adjustments: the stored stocks, the summary dialog, then the
// PDF asked for from that dialog. Riz goes from 10 to 13, a difference of +3, and Thé from 4.5 to
// 2, a difference of -2.5.
TEST_F(ComptageScreenTest, AdjustmentsAreAppliedSummarisedAndReported) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 10, 1, 2, QStringLiteral("42"));
    const int64_t the = addProduct(QStringLiteral("Thé"), 4.5, 1, 2, QStringLiteral("43"));
    sqlite::exec(db(), "INSERT INTO companies (id, company_name) VALUES (5, 'Boulangerie Élite')");
    // One product_id is a number and the other a string; both must find their product by server
    // id, or the stock of Thé would stay at 4.5.
    const Json ajustements = Json::array({{{"product_id", 42}, {"name", "Riz"}, {"ancien", 10}, {"compte", 13}, {"ecart", 3}},
                                          {{"product_id", "43"}, {"name", "Thé"}, {"ancien", 4.5}, {"compte", 2}, {"ecart", -2.5}}});
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"),
                   FakeReply::json({{"success", true}, {"numero", "A/B"}, {"ajustements", ajustements}}));
    InventaireComptageScreen* s = openCount();
    type(s, QStringLiteral("Riz"), QStringLiteral("13"));
    type(s, QStringLiteral("Thé"), QStringLiteral("2"));
    click(s->submitButton());
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->clickButton(QStringLiteral("Valider"));
    KesoruDialog* resume = nullptr;
    // The confirmation dialog may still be listed when the summary opens, so the wait asks for a
    // dialog other than ask whose title speaks of an adjustment.
    ASSERT_TRUE(waitUntil([&] {
        const auto open = KesoruDialog::openDialogs();
        return !open.isEmpty() && (resume = open.last()) != ask && resume->content().title.contains(QStringLiteral("ajusté"));
    }));
    EXPECT_EQ(resume->content().title, QStringLiteral("2 produit(s) ajusté(s)"));
    EXPECT_TRUE(resume->content().text.contains(QStringLiteral("10 → 13"))) << resume->content().text.toStdString();
    EXPECT_TRUE(resume->content().text.contains(QStringLiteral("+3")));
    EXPECT_DOUBLE_EQ(product(riz).stock, 13);
    EXPECT_DOUBLE_EQ(product(the).stock, 2);
    EXPECT_EQ(movementCount(), 0);
    resume->clickButton(QStringLiteral("Rapport PDF"));
    ASSERT_TRUE(waitUntil([&] { return !share->calls.isEmpty(); }));
    const auto& call = share->calls.last();
    // The number "A/B" holds a slash, which would act as a folder separator in a file name, so it
    // becomes a hyphen there. The page itself keeps the number as received.
    EXPECT_EQ(call.name, QStringLiteral("inventaire_physique_A-B.pdf"));
    const ReadPdf pdf = readPdf(call.pdf);
    ASSERT_TRUE(pdf.ok);
    EXPECT_NEAR(pdf.pageSizes[0].width(), 595.28, 0.5);
    const QString text = pdf.text();
    for (const QString& expected : {QStringLiteral("RAPPORT D'INVENTAIRE PHYSIQUE"), QStringLiteral("N A/B - "),
                                    QStringLiteral("Boulangerie Élite"), QStringLiteral("+3.0"), QStringLiteral("-2.5"),
                                    QStringLiteral("2 produit(s) ajusté(s)"), QStringLiteral("Total écarts positifs : +3.00"),
                                    QStringLiteral("Total écarts négatifs : -2.50"), QStringLiteral("Généré le ")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    const QImage page = renderPdfPage(call.pdf, 0, 2.0);
    ASSERT_FALSE(page.isNull());
    // The differences' colours: green for +3.0, red for -2.5, somewhere on the page.
    bool green = false, red = false;
    // Every second pixel in both directions is enough to meet coloured text at this scale. The two
    // conditions ask for one strong channel and two weak ones, so black text, grey lines and white
    // ground satisfy neither.
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2) {
            const QColor c = page.pixelColor(x, y);
            if (c.green() > 120 && c.red() < 90 && c.blue() < 90) green = true;
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) red = true;
        }
    EXPECT_TRUE(green);
    EXPECT_TRUE(red);
    page.save(shotsDir() + QStringLiteral("/inventaire_physique_page1.png"));
}

// A count is tedious to type again, so it must survive whatever does not prove it was recorded.
// The test goes from no connection, to a reply that cannot be read, to the moment when reading the
// product back shows that the count had gone through.
TEST_F(ComptageScreenTest, OfflineAndFailuresKeepTheCounts) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 10, 1, 2, QStringLiteral("42"));
    InventaireComptageScreen* s = openCount();
    type(s, QStringLiteral("Riz"), QStringLiteral("8"));
    // Cut after the screen has loaded and the count has been typed, so it is the submission that
    // meets the missing connection.
    serverAway();
    click(s->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !s->isSubmitting(); }));
    EXPECT_EQ(lastSnack(), QStringLiteral("Connexion requise pour valider un inventaire physique"));
    serverBack();
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::text("<html>", "text/html", 500));
    click(s->submitButton());
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->clickButton(QStringLiteral("Valider"));
    // No readable reply, and the products cannot be read back: said so, the count kept.
    ASSERT_TRUE(waitUntil([&] { return !s->isSubmitting(); }));
    EXPECT_EQ(lastSnack(), ServerOperation::unverifiedText());
    EXPECT_EQ(s->model()->countText(*s->model()->productAt(0).id), QStringLiteral("8"));
    EXPECT_FALSE(s->dernier());
    // With the outcome unknown, the local stock stays at 10, there is no last inventory and the
    // report is refused. Treating the count as done would show a stock the server may not have.
    EXPECT_DOUBLE_EQ(product(riz).stock, 10);
    s->_exporterPdfDernierInventaire();
    EXPECT_EQ(lastSnack(), QStringLiteral("Validez un comptage pour générer un rapport"));

    // The server had set the stock: the same count pressed again reads it back and sends nothing.
    server().reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array({{{"id", 42}, {"name", "Riz"}, {"stock", 8}}})}}));
    server().clearRequests();
    SnackBar::clearRecent();
    // The server now gives 8 for Riz, the very count that was sent, so the earlier request is
    // taken as recorded. This press shows no dialog to accept and sends no POST; it applies the
    // stock locally and empties the field.
    click(s->submitButton());
    ASSERT_TRUE(waitUntil([&] { return !s->isSubmitting() && s->dernier(); })) << lastSnack().toStdString();
    QStringList shown;
    for (const auto& snack : SnackBar::recent()) shown << snack.text;
    EXPECT_TRUE(shown.contains(ServerOperation::recordedText())) << shown.join(QStringLiteral(" | ")).toStdString();
    int posts = 0;
    for (const auto& r : server().requests(QStringLiteral("stock_movements.php"))) posts += r.method == QLatin1String("POST");
    EXPECT_EQ(posts, 0);
    EXPECT_DOUBLE_EQ(product(riz).stock, 8);
    EXPECT_EQ(s->model()->countText(*s->model()->productAt(0).id), QString());
    ASSERT_EQ(s->dernier()->ajustements.size(), 1u);
    // The reply that would have listed the adjustment was lost, so the line is worked out here: 8
    // counted less the 10 held before gives -2.
    EXPECT_EQ(s->dernier()->ajustements[0]["ecart"], -2);
}

// A sale lands between the lost reply and its read-back: the stock is neither the count nor what
// it was, so whether the count went cannot be told. Taken for "not recorded", a second count would
// set the stock back over the sale.
TEST_F(ComptageScreenTest, AStockMovedByASaleBeforeTheReadBackLeavesTheCountUnverified) {
    const int64_t riz = addProduct(QStringLiteral("Riz"), 10, 1, 2, QStringLiteral("42"));
    InventaireComptageScreen* s = openCount();
    type(s, QStringLiteral("Riz"), QStringLiteral("8"));
    server().reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::dropped());
    // Sets the stock the server gives when Riz is read back. With 10 before the count and 8
    // counted, the 7 used below matches neither, so it proves neither that the count was recorded
    // nor that it was lost.
    const auto serverStock = [this](int stock) {
        server().reply(QStringLiteral("GET"), QStringLiteral("products.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array({{{"id", 42}, {"name", "Riz"}, {"stock", stock}}})}}));
    };
    const auto posts = [this] {
        int n = 0;
        for (const auto& r : server().requests(QStringLiteral("stock_movements.php"))) n += r.method == QLatin1String("POST");
        return n;
    };
    serverStock(7);
    click(s->submitButton());
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    ask->clickButton(QStringLiteral("Valider"));
    // Both conditions are needed: isSubmitting() alone could be false before the request has
    // started, and the POST alone is seen before the read-back has ended.
    ASSERT_TRUE(waitUntil([&] { return posts() == 1 && !s->isSubmitting(); }));
    EXPECT_EQ(lastSnack(), ServerOperation::unverifiedText());
    EXPECT_DOUBLE_EQ(product(riz).stock, 10);
    EXPECT_EQ(s->model()->countText(*s->model()->productAt(0).id), QStringLiteral("8"));

    // Pressed again while it still cannot be told: read back, nothing sent.
    SnackBar::clearRecent();
    click(s->submitButton());
    // The list was emptied just before the press, so a message in it comes from this press. The
    // requests were not cleared, so posts() still counts the first one and must stay at 1.
    ASSERT_TRUE(waitUntil([&] { return !SnackBar::recent().isEmpty() && !s->isSubmitting(); }));
    EXPECT_EQ(lastSnack(), ServerOperation::unverifiedText());
    EXPECT_EQ(posts(), 1);
    EXPECT_DOUBLE_EQ(product(riz).stock, 10);
}

} // namespace
