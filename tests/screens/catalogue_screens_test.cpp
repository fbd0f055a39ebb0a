/*
 * Runs the products, categories and stock alert screens against a fake server and an SQLite
 * database, with the two shared providers between them. Tests seed rows directly in the store,
 * open a screen, act through its widgets, then check the snack bar, the stored rows and the
 * requests. Rows written behind a provider do not show until it loads again, so the order of
 * seeding, loading and opening matters. The later tests hold the database worker with a gate to
 * see what a screen shows, or leaves alone, while a read is pending.
 */
#include "core/clock.h"
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/catalogue/categories_screen.h"
#include "screens/catalogue/product_form_dialog.h"
#include "screens/catalogue/products_screen.h"
#include "screens/catalogue/stock_alerts_screen.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/sync/family.h"
#include "services/sync/reconciler.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/run_task.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/statement_count.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "services/database/sync_keys.h"
#include "viewmodels/server_operation.h"
#include "widgets/bottom_sheet.h"
#include "widgets/category_card.h"
#include "widgets/category_form_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/product_thumbnail.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_marks.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <string_view>

#include <functional>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kProducts = QStringLiteral("products.php");

// Gives each test new providers, a company_admin session on branch 2 of company 1, and a server
// that answers both pulls with an empty list. Tests override the parts they need.
class CatalogueScreensTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Well above the 400 ms of the slowest scripted reply, so a delayed answer is not taken
        // for a timeout.
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        // The families, the sync service and the providers are process-wide. They are renewed
        // before each test so that no list or sync state passes from one to the next.
        sync::resetFamilies();
        SyncService::resetForTests();
        ProductProvider::setInstance(std::make_unique<ProductProvider>());
        CategoryProvider::setInstance(std::make_unique<CategoryProvider>());
        storeSession(1, userJson(7, 1, 2, QStringLiteral("company_admin")));
        chooseBranch(2);
        // Default answers for the two pulls, so that a test that is not about the server gets a
        // valid empty reply. A later reply() or on() for the same method and file takes over.
        server().reply(QStringLiteral("GET"), kProducts, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        server().reply(QStringLiteral("GET"), QStringLiteral("categories.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // Cleared last, so that no message from earlier work can satisfy lastMessage.
        SnackBar::clearRecent();
    }
    void TearDown() override {
        // The window goes first: its screens use the providers, which are removed just below.
        closeWindow();
        // Drops the picker a test may have installed, along with the path it holds to that test's
        // picture.
        setPhotoPicker({});
        ProductProvider::setInstance(nullptr);
        CategoryProvider::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    // Writes the three preferences that together describe the current branch. The name and company
    // 1 are fixed whatever the id, which matches the company of the seeded rows.
    void chooseBranch(int64_t id) {
        prefs().setInt(session_keys::currentSuccursaleId, id);
        prefs().setString(session_keys::currentSuccursaleNom, QStringLiteral("Centre"));
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
    }

    // The interface thread's connection. Tests use it to read results and to change rows without
    // going through a provider.
    SQLite::Database& db() { return DatabaseService::instance().database(); }
    std::vector<Json> rows(const std::string& sql, const std::vector<Json>& values = {}) {
        return sqlite::query(db(), sql, values);
    }
    // Returns the first row with this exact name, or a null Json when there is none, so is_null()
    // is how tests check a deletion.
    Json productRow(const QString& name) {
        auto r = rows("SELECT * FROM products WHERE name = ?", {name.toStdString()});
        return r.empty() ? Json() : r.front();
    }

    // What a test may choose about a seeded product; the rest is fixed in product(). It is filled
    // with designated initializers, which must follow the order of declaration, so moving a field
    // breaks the callers.
    struct Seed {
        QString name;
        double price = 100;
        int64_t currency = 2;
        double stock = 10;
        std::optional<QString> syncId = {};
        // 1 marks the row as known to the server and 0 as waiting to be sent. It is independent of
        // syncId: the defaults give a synced row without a server id.
        int64_t synced = 1;
        std::optional<QString> barcode = {};
        QString nature = QStringLiteral("product");
        std::optional<int64_t> category = {};
        std::optional<QString> image = {};
        double cost = 0;
    };
    // Inserts the product through the store and returns its local id. The provider is not told, so
    // an open screen keeps its list until something makes it read again.
    int64_t product(const Seed& s) {
        Product p;
        p.name = s.name;
        // One figure feeds both price columns, so a test sets a single value whichever of them the
        // screen reads.
        p.sellingPrice = p.price = s.price;
        p.purchasePrice = s.cost;
        p.currencyId = s.currency;
        p.stock = s.stock;
        p.syncId = s.syncId;
        p.isSynced = s.synced;
        p.barcode = s.barcode;
        p.nature = s.nature;
        p.categoryId = s.category;
        p.imageUrl = s.image;
        p.companyId = 1;
        p.succursaleId = 2;
        // A fixed date in the past, which lets the edit test check that saving keeps the creation
        // date.
        p.createdAt = DateTime::local(2025, 1, 2, 8, 0);
        return CatalogueStore().insertProduct(p);
    }
    int64_t category(const QString& name, int64_t synced = 1) {
        Category c;
        c.name = name;
        c.companyId = 1;
        c.isSynced = synced;
        return CatalogueStore().insertCategory(c);
    }
    // Records a sale of one unit of the product, which is what makes its deletion refused. The
    // number 'V1' and the sync id are constants, and the tests call this once.
    void saleOf(int64_t productId) {
        sqlite::exec(db(), "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, "
                           "payment_method, created_by, company_id, is_synced, sync_id) VALUES ('V1', "
                           "'2025-03-07T09:00:00.000', 1, 1, 0, 1, 'cash', 7, 1, 1, '90')");
        // getLastInsertRowid is read before this statement runs, so it is still the id of the sale
        // inserted just above. An insert placed between the two would attach the detail to the
        // wrong row.
        sqlite::exec(db(), "INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) "
                           "VALUES (?, ?, 1, 1, 1)",
                     {db().getLastInsertRowid(), productId});
    }

    // A red picture of `size` that the gallery hands over when asked.
    void galleryGives(QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString picked = dir.filePath(QStringLiteral("photo.png"));
        ASSERT_TRUE(picture.save(picked));
        // The path is copied into the lambda because this function has returned by the time the
        // gallery is asked. A coroutine lambda reads its captures from the closure itself, so the
        // installed picker has to live until the call completes.
        setPhotoPicker([picked](QWidget*, PhotoSource source) -> QCoro::Task<std::optional<QString>> {
            EXPECT_EQ(source, PhotoSource::gallery);
            co_return picked;
        });
    }
    // Opens the route and returns the screen once its spinner is gone. A wrong page type gives a
    // recorded failure and null. Tests that call it again take the new pointer and stop using the
    // former one.
    ProductsScreen* openProducts(QSize size = QSize(1200, 800)) {
        openRoute(QStringLiteral("/products"), size);
        auto* s = qobject_cast<ProductsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isShowingSpinner(); }));
        return s;
    }
    // Reads the names from the card model, so both the order and the filtering are those the user
    // sees.
    QStringList shownNames(ProductsScreen* s) {
        QStringList out;
        for (int i = 0; i < s->cardModel()->rowCount(); ++i) out << s->cardModel()->product(i)->name;
        return out;
    }
    // Gives the row in the model as currently filtered and sorted, or -1. The row is good until
    // the next change of the list, so callers look it up just before using it.
    int rowOf(ProductsScreen* s, const QString& name) {
        for (int i = 0; i < s->cardModel()->rowCount(); ++i)
            if (s->cardModel()->product(i)->name == name) return i;
        return -1;
    }
    // Clicks the centre of a card, which opens the edit form, or selects the card in bulk mode.
    // The card is scrolled into view before its rectangle is read, as scrolling moves it. The
    // viewport's position is then subtracted because the click is given in viewport coordinates.
    void tapCard(ProductsScreen* s, const QString& name) {
        const int row = rowOf(s, name);
        ASSERT_GE(row, 0) << name.toStdString();
        s->list()->scrollTo(s->cardModel()->index(row, 0));
        const QRect r = s->list()->cardRectOf(row);
        QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, r.center() - s->list()->viewport()->pos());
    }
    // Waits until the newest message has this text and kind. An identical message already on top
    // satisfies it at once, so two successive steps that expect the same text need another way to
    // wait.
    bool lastMessage(const QString& text, SnackBarKind kind) {
        return waitUntil([&] {
            const auto recent = SnackBar::recent();
            return !recent.isEmpty() && recent.last().text == text && recent.last().kind == kind;
        });
    }
    // Reads the newest text without waiting; the caller first makes sure that the work is over.
    QString lastText() {
        const auto recent = SnackBar::recent();
        return recent.isEmpty() ? QString() : recent.last().text;
    }
    // Presses a button of the dialog that appears. A failed ASSERT leaves this helper only, so the
    // test goes on after recording the failure.
    void answer(const QString& button) {
        KesoruDialog* d = waitForDialog();
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->clickButton(button));
    }
    // Returns null when no form opens in time. The wait's result is not checked here, which is why
    // callers assert on the pointer.
    ProductFormDialog* waitForForm() {
        ProductFormDialog* d = nullptr;
        waitUntil([&] { return (d = ProductFormDialog::openDialog()) != nullptr; });
        return d;
    }
    // Saves the widget's whole window twice, in the catalogue folder and through saveScreenshot,
    // after 50 ms for pending repaints. Given a dialog, it captures the dialog's own window.
    void shoot(QWidget* w, const QString& name) {
        const QString folder = shotsFolder(QStringLiteral("catalogue"));
        QDir().mkpath(folder);
        QTest::qWait(50);
        w->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        saveScreenshot(w->window(), QStringLiteral("catalogue_") + name);
    }
};

// ---- catalogue ---------------------------------------------------------------------------------

TEST_F(CatalogueScreensTest, DarkWideGridWithoutAPreferenceAndLightListWhenNarrow) {
    // One product of each nature: all three enter the total and one is counted as a consumable.
    // The unsynced one is the single row announced as waiting.
    product({.name = QStringLiteral("Coca"), .synced = 0});
    product({.name = QStringLiteral("Gobelet"), .nature = QStringLiteral("consommable")});
    product({.name = QStringLiteral("Livraison"), .nature = QStringLiteral("service")});
    ProductsScreen* s = openProducts(QSize(1200, 800));
    EXPECT_TRUE(s->usesDarkPalette());
    EXPECT_TRUE(s->list()->isGrid());
    EXPECT_EQ(s->counterLabel()->text(), QStringLiteral("📦 3 produit(s) dont 1 consommable(s)"));
    EXPECT_TRUE(s->pendingLabel()->isVisible());
    EXPECT_EQ(s->pendingLabel()->text(), QStringLiteral("⟳ 1 à synchroniser"));
    shoot(s, QStringLiteral("catalogue_dark_wide"));

    // No theme preference is stored yet, so the width alone changes the result: 1200 gave the dark
    // grid, 899 gives the light list.
    s = openProducts(QSize(899, 800));
    EXPECT_FALSE(s->usesDarkPalette());
    EXPECT_FALSE(s->list()->isGrid());
    shoot(s, QStringLiteral("catalogue_light_narrow"));

    // An explicit preference wins over the dark default, but it changes only the palette: at 1200
    // the cards are still a grid.
    prefs().setBool(kDashboardDarkModeKey, false);
    s = openProducts(QSize(1200, 800));
    EXPECT_FALSE(s->usesDarkPalette());
    EXPECT_TRUE(s->list()->isGrid());
    shoot(s, QStringLiteral("catalogue_light_wide"));
}

TEST_F(CatalogueScreensTest, PriceOrderStaysAfterACategoryChange) {
    const int64_t boissons = category(QStringLiteral("Boissons"));
    // Whisky is priced in currency 1 and the others in currency 2. The order compares the bare
    // figures, 3000, 500, 10 and 5, so Whisky comes last.
    product({.name = QStringLiteral("Whisky"), .price = 5, .currency = 1, .category = boissons});
    product({.name = QStringLiteral("Bière"), .price = 3000, .category = boissons});
    product({.name = QStringLiteral("Eau"), .price = 10, .category = boissons});
    product({.name = QStringLiteral("Pain"), .price = 500});
    ProductsScreen* s = openProducts();
    QMenu* sortMenu = s->sortButton()->menu();
    for (QAction* a : sortMenu->actions())
        if (a->text() == QStringLiteral("Prix décroissant")) a->trigger();
    EXPECT_EQ(shownNames(s), (QStringList{"Bière", "Pain", "Eau", "Whisky"}));
    EXPECT_EQ(s->sortButton()->toolTip(), QStringLiteral("Trier : Prix décroissant"));
    QPushButton* chip = nullptr;
    for (QPushButton* c : s->chips())
        if (c->text() == QStringLiteral("Boissons")) chip = c;
    ASSERT_TRUE(chip);
    click(chip);
    // The chip removes Pain, which has no category, and the remaining three keep their descending
    // prices.
    EXPECT_EQ(shownNames(s), (QStringList{"Bière", "Eau", "Whisky"}));
    EXPECT_TRUE(chip->isChecked());
    EXPECT_EQ(s->counterLabel()->text(), QStringLiteral("📦 Total: 4 produit(s)")) << "no search: the loaded list counts";

    // The search is added to the chip and ignores case, as "eau" finds Eau. From here the counter
    // follows the result and no longer the loaded list.
    typeText(s->searchField(), QStringLiteral("eau"));
    EXPECT_EQ(shownNames(s), (QStringList{"Eau"}));
    EXPECT_EQ(s->counterLabel()->text(), QStringLiteral("📦 Total: 1 produit(s)"));
}

TEST_F(CatalogueScreensTest, SingleDeletionAndTheProductInUseRefusal) {
    // Three products for three outcomes: one that was never sent and can go, one on a sale, and
    // one with a server id whose deletion the server will refuse.
    product({.name = QStringLiteral("Neuf"), .synced = 0});
    const int64_t sold = product({.name = QStringLiteral("Vendu"), .synced = 0});
    saleOf(sold);
    product({.name = QStringLiteral("Serveur"), .syncId = QStringLiteral("55")});
    server().reply(QStringLiteral("DELETE"), kProducts, FakeReply::json({{"success", false}}));
    ProductsScreen* s = openProducts();

    const int row = rowOf(s, QStringLiteral("Neuf"));
    // The menu has its own area inside the card. A click there opens the menu, where a tap on the
    // card would open the edit form.
    const QRect menu = s->list()->menuRectOf(row);
    QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, menu.center() - s->list()->viewport()->pos());
    ASSERT_TRUE(waitUntil([&] { return s->cardMenu() != nullptr; }));
    QStringList entries;
    for (QAction* a : s->cardMenu()->actions()) entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Modifier", "Supprimer"}));
    s->cardMenu()->actions().at(1)->trigger();
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->content().title, QStringLiteral("Supprimer le produit"));
    EXPECT_EQ(d->content().text, QStringLiteral("Voulez-vous vraiment supprimer \"Neuf\" ?\n\n"
                                                "Un produit déjà utilisé dans une vente ne peut pas être supprimé."));
    d->clickButton(QStringLiteral("Supprimer"));
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Produit supprimé"), SnackBarKind::Success));
    EXPECT_TRUE(productRow(QStringLiteral("Neuf")).is_null());

    s->deleteProduct(*s->cardModel()->product(rowOf(s, QStringLiteral("Vendu"))));
    answer(QStringLiteral("Supprimer"));
    EXPECT_TRUE(lastMessage(QStringLiteral("❌ Un produit déjà utilisé dans une vente ne peut pas être supprimé."),
                            SnackBarKind::Error));
    EXPECT_GE(rowOf(s, QStringLiteral("Vendu")), 0);
    // Neither deletion asked the server: the first product was unknown to it, and the second was
    // refused locally because of the sale.
    for (const auto& r : server().requests(kProducts)) EXPECT_NE(r.method, QStringLiteral("DELETE"));

    // With a server id the server is asked first, and its refusal leaves the local row in place.
    s->deleteProduct(*s->cardModel()->product(rowOf(s, QStringLiteral("Serveur"))));
    answer(QStringLiteral("Supprimer"));
    EXPECT_TRUE(lastMessage(QStringLiteral("❌ Suppression refusée par le serveur"), SnackBarKind::Error));
    EXPECT_FALSE(productRow(QStringLiteral("Serveur")).is_null());

    // The end of the cancelled deletion is awaited through runningTasks, because the newest
    // message is still the refusal of the step before.
    s->deleteProduct(*s->cardModel()->product(rowOf(s, QStringLiteral("Serveur"))));
    answer(QStringLiteral("Annuler"));
    EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }));
    EXPECT_FALSE(productRow(QStringLiteral("Serveur")).is_null());
}

TEST_F(CatalogueScreensTest, MultipleDeletionOfflineCountsTheFailures) {
    // A and B exist only locally and can be deleted without the server. C has a server id, so its
    // deletion fails while the server is away.
    product({.name = QStringLiteral("A"), .synced = 0});
    product({.name = QStringLiteral("B"), .synced = 0});
    product({.name = QStringLiteral("C"), .syncId = QStringLiteral("9")});
    serverAway();
    ProductsScreen* s = openProducts(QSize(899, 800));
    s->moreMenu()->actions().at(1)->trigger(); // "Suppression multiple"
    EXPECT_TRUE(s->isBulkMode());
    EXPECT_FALSE(s->bulkDeleteButton()->isEnabled()) << "nothing selected";
    // In bulk mode a tap selects a card instead of opening it. The order of the taps differs from
    // that of the cards.
    for (const char* name : {"C", "A", "B"}) tapCard(s, QString::fromLatin1(name));
    EXPECT_EQ(s->bulkTitleBar()->title(), QStringLiteral("3 sélectionné(s)"));
    EXPECT_TRUE(s->bulkDeleteButton()->isEnabled());
    shoot(s, QStringLiteral("catalogue_bulk_narrow"));
    click(s->bulkDeleteButton());
    KesoruDialog* d = waitForDialog();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->content().text.startsWith(QStringLiteral("Voulez-vous vraiment supprimer 3 produits ?")));
    d->clickButton(QStringLiteral("Supprimer"));
    // The two figures add up to the 3 selected. C is on no sale and still enters the second
    // figure, because its deletion failed.
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ 2 supprimé(s), ❌ 1 déjà utilisé(s) dans une vente"), SnackBarKind::Warning));
    EXPECT_FALSE(s->isBulkMode());
    // Bulk mode ends even after a partial failure, and the product that could not be deleted stays
    // in the list.
    EXPECT_EQ(shownNames(s), (QStringList{"C"}));
}

TEST_F(CatalogueScreensTest, PullOfflineAndRefused) {
    product({.name = QStringLiteral("Riz")});
    ProductsScreen* s = openProducts();
    serverAway();
    // Forgets the requests sent while opening, so that the count of zero speaks for this pull
    // alone: offline, the products are not requested.
    server().clearRequests();
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("📱 Mode hors ligne - Données locales uniquement"), SnackBarKind::Warning));
    EXPECT_EQ(server().count(kProducts), 0);

    serverBack();
    // The body claims success but the status is 500, and the message reports the status.
    server().reply(QStringLiteral("GET"), kProducts, FakeReply::json({{"success", true}}, 500));
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("⚠️ Erreur serveur (500)"), SnackBarKind::Warning));
    // Here the status is fine and the body is not. Each step of this test ends in a text different
    // from the one before, so lastMessage cannot be satisfied by an old message.
    server().reply(QStringLiteral("GET"), kProducts, FakeReply::json({{"success", false}}));
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("⚠️ Réponse serveur invalide"), SnackBarKind::Warning));
    server().reply(QStringLiteral("GET"), kProducts, FakeReply::json({{"success", true}, {"data", Json::array()}}));
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Synchronisation depuis le web réussie"), SnackBarKind::Success));
}

TEST_F(CatalogueScreensTest, MaintenanceResetAndDuplicates) {
    // Two products share a barcode. Ananas was inserted second but comes first by name, and it is
    // the one that survives the cleaning.
    product({.name = QStringLiteral("Banane"), .barcode = QStringLiteral("777")});
    product({.name = QStringLiteral("Ananas"), .barcode = QStringLiteral("777")});
    ProductsScreen* s = openProducts();
    s->cleanDuplicates();
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ 1 doublons supprimés"), SnackBarKind::Success));
    EXPECT_FALSE(productRow(QStringLiteral("Ananas")).is_null());
    EXPECT_TRUE(productRow(QStringLiteral("Banane")).is_null());
    s->cleanDuplicates();
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Aucun doublon trouvé"), SnackBarKind::Success));

    // One row that was never sent is enough to block the reset, since wiping the table would lose
    // it. Ananas and Local are the two rows still counted.
    product({.name = QStringLiteral("Local"), .synced = 0});
    serverAway();
    s->fullResetAndSync();
    EXPECT_TRUE(lastMessage(QStringLiteral("⚠️ Réinitialisation impossible : des données ne sont pas encore synchronisées"),
                            SnackBarKind::Warning));
    EXPECT_EQ(rows("SELECT id FROM products").size(), 2u);

    // Marks the rows as sent directly in the database, which lifts the block. With the server away
    // the reset then empties the table and has nothing to fill it with.
    sqlite::exec(db(), "UPDATE products SET is_synced = 1");
    s->fullResetAndSync();
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Réinitialisation terminée (hors ligne)"), SnackBarKind::Success));
    EXPECT_TRUE(rows("SELECT id FROM products").empty());
    EXPECT_TRUE(waitUntil([&] { return s->emptyState()->isVisible(); }));

    s = openProducts(); // its banner's first probe finds the server away
    ASSERT_TRUE(waitUntil([&] { return s->banner()->isShowingOffline(); }));
    EXPECT_EQ(s->emptyTitle()->text(), QStringLiteral("Mode hors ligne"));
    // Offline, the empty page offers no synchronisation button.
    EXPECT_FALSE(s->emptySyncButton()->isVisible());
    shoot(s, QStringLiteral("catalogue_offline_empty_dark_wide"));
}

// ---- form --------------------------------------------------------------------------------------

TEST_F(CatalogueScreensTest, ANewProductFromANameAndAPrice) {
    // Seeds a product that already has a 13-digit barcode, so the generated one has something to
    // differ from.
    product({.name = QStringLiteral("Autre branche"), .barcode = QStringLiteral("1234567890123")});
    serverAway();
    ProductsScreen* s = openProducts(QSize(899, 800));
    click(s->addButton());
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title(), QStringLiteral("Ajouter un produit"));
    EXPECT_FALSE(f->uploadButton()) << "no photo row on a new product";
    shoot(f, QStringLiteral("form_new_light_narrow"));
    // Confirming the untouched form marks both required fields, name and selling price.
    click(f->confirmButton());
    EXPECT_EQ(f->field(QStringLiteral("name"))->errorText(), QStringLiteral("Champ requis"));
    EXPECT_EQ(f->field(QStringLiteral("selling_price"))->errorText(), QStringLiteral("Champ requis"));
    typeText(f->field(QStringLiteral("name")), QStringLiteral("   "));
    typeText(f->field(QStringLiteral("selling_price")), QStringLiteral("1200"));
    click(f->confirmButton());
    EXPECT_EQ(f->field(QStringLiteral("name"))->errorText(), QStringLiteral("Champ requis")) << "blanks alone";
    // The blanks are removed before typing so that the stored name is exactly "Fanta", which
    // productRow looks up.
    f->field(QStringLiteral("name"))->setText(QString());
    typeText(f->field(QStringLiteral("name")), QStringLiteral("Fanta"));
    click(f->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Produit ajouté (sera synchronisé dès le retour de connexion)"),
                            SnackBarKind::Warning));
    const Json row = productRow(QStringLiteral("Fanta"));
    ASSERT_FALSE(row.is_null());
    // The values from here on come from the form's defaults, as only a name and a price were
    // typed.
    EXPECT_EQ(row["nature"], "product");
    EXPECT_EQ(row["currency_id"], 2);
    EXPECT_EQ(row["stock"], 0.0);
    EXPECT_EQ(row["min_stock_alert"], 5.0);
    // No cost was entered, so the profit is the full price of 1200. The margin is relative to the
    // cost, and with no cost it is stored as 0.
    EXPECT_EQ(row["profit"], 1200.0);
    EXPECT_EQ(row["profit_margin"], 0.0);
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["succursale_id"], 2);
    EXPECT_TRUE(row["description"].is_null());
    // The barcode was not typed either: one of 13 characters is generated, and a single row
    // carries it.
    const QString barcode = toQString(row["barcode"].get<std::string>());
    EXPECT_EQ(barcode.size(), 13);
    EXPECT_EQ(rows("SELECT id FROM products WHERE barcode = ?", {barcode.toStdString()}).size(), 1u);
    // A product created with a stock of 0 records no stock movement.
    EXPECT_TRUE(rows("SELECT id FROM stock_movements").empty());
}

TEST_F(CatalogueScreensTest, CostMarginCommaAndTheSyncedWording) {
    // The server accepts the creation and gives an id, which is what turns the message to the
    // synced wording.
    server().on(QStringLiteral("POST"), kProducts, [](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"data", {{"id", 501}}}});
    });
    ProductsScreen* s = openProducts();
    s->openNewProduct();
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    typeText(f->field(QStringLiteral("name")), QStringLiteral("Savon"));
    typeText(f->field(QStringLiteral("purchase_price")), QStringLiteral("100"));
    typeText(f->field(QStringLiteral("selling_price")), QStringLiteral("150"));
    // A comma is read as the decimal separator: "2,5" is stored as 2.5, and "1500,50" further down
    // as 1500.5.
    typeText(f->field(QStringLiteral("stock")), QStringLiteral("2,5"));
    shoot(f, QStringLiteral("form_new_dark_wide"));
    click(f->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Produit ajouté et synchronisé"), SnackBarKind::Success));
    const Json row = productRow(QStringLiteral("Savon"));
    // 150 - 100 gives a profit of 50, and 50 / 100 a margin of 50 %. The margin is taken on the
    // cost; on the selling price it would be 33.3 %.
    EXPECT_EQ(row["profit"], 50.0);
    EXPECT_EQ(row["profit_margin"], 50.0);
    EXPECT_EQ(row["stock"], 2.5);
    EXPECT_EQ(row["is_synced"], 1);

    // The server refuses the push: the row waits, and the message says so.
    server().on(QStringLiteral("POST"), kProducts, [](const RecordedRequest&) {
        // This handler replaces the accepting one. A refused push does not undo the creation: the
        // row stays and the user reads the same message as when offline.
        return FakeReply::json({{"success", false}, {"message", "Refusé"}});
    });
    s->openNewProduct();
    f = waitForForm();
    typeText(f->field(QStringLiteral("name")), QStringLiteral("Huile"));
    typeText(f->field(QStringLiteral("selling_price")), QStringLiteral("1500,50"));
    click(f->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Produit ajouté (sera synchronisé dès le retour de connexion)"),
                            SnackBarKind::Warning));
    EXPECT_EQ(productRow(QStringLiteral("Huile"))["selling_price"], 1500.5);
}

TEST_F(CatalogueScreensTest, WithoutABranchNothingIsWritten) {
    // Both keys are removed, the current branch and the session's own, so that the form finds no
    // branch to attach the product to.
    prefs().remove(session_keys::currentSuccursaleId);
    prefs().remove(session_keys::succursaleId);
    ProductsScreen* s = openProducts();
    s->openNewProduct();
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    typeText(f->field(QStringLiteral("name")), QStringLiteral("Sel"));
    typeText(f->field(QStringLiteral("selling_price")), QStringLiteral("100"));
    click(f->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("❌ Aucune succursale active. Choisissez une succursale avant de créer un produit."),
                            SnackBarKind::Error));
    // The form stays open after the refusal and the products table stays empty.
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(rows("SELECT id FROM products").empty());
}

TEST_F(CatalogueScreensTest, AnEditKeepsServerIdDatesPhotoAndANonAdminsCost) {
    // Replaces the administrator's session before the screen opens, because the form leaves out
    // the cost field for this level.
    storeSession(1, userJson(8, 1, 2, QStringLiteral("viewer")));
    const int64_t cats = category(QStringLiteral("Boissons"));
    // The category id points to a row that does not exist, so the combo box has nothing to select
    // for it. The cost of 600 will have no field either. Saving must keep both.
    product({.name = QStringLiteral("Jus"), .price = 900, .stock = 12.5, .syncId = QStringLiteral("44"),
             .category = cats + 100, .image = QStringLiteral("http://127.0.0.1:1/jus.jpg"), .cost = 600});
    serverAway();
    ProductsScreen* s = openProducts(QSize(899, 800));
    tapCard(s, QStringLiteral("Jus"));
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->title(), QStringLiteral("Modifier le produit"));
    EXPECT_FALSE(f->field(QStringLiteral("purchase_price"))) << "no cost field for a non-administrator";
    // The stock of an existing product is shown as locked text and not as an entry field.
    EXPECT_EQ(f->lockedStock()->text(), QStringLiteral("🔒 Stock : 12.5"));
    EXPECT_EQ(f->categoryBox()->currentText(), QStringLiteral("Aucune catégorie"));
    EXPECT_EQ(f->uploadButton()->text(), QStringLiteral("⬆ Changer la photo"));
    shoot(f, QStringLiteral("form_edit_light_narrow"));
    f->field(QStringLiteral("selling_price"))->setText(QString());
    typeText(f->field(QStringLiteral("selling_price")), QStringLiteral("950"));
    // Only the price is changed. The checks below show that what the form does not display, or
    // cannot resolve, is written back as it was.
    click(f->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Produit modifié (sera synchronisé dès le retour de connexion)"),
                            SnackBarKind::Warning));
    const Json row = productRow(QStringLiteral("Jus"));
    EXPECT_EQ(row["selling_price"], 950.0);
    EXPECT_EQ(row["sync_id"], "44");
    EXPECT_EQ(row["created_at"], "2025-01-02T08:00:00.000");
    EXPECT_EQ(row["image_url"], "http://127.0.0.1:1/jus.jpg");
    EXPECT_EQ(row["purchase_price"], 600.0);
    EXPECT_EQ(row["stock"], 12.5);
    EXPECT_EQ(row["category_id"], cats + 100) << "a category missing from the list is written back";
    // An edit puts the row back among those waiting to be sent, even though the product had
    // already been synced.
    EXPECT_EQ(row["is_synced"], 0);
}

// ---- photos ------------------------------------------------------------------------------------

TEST_F(CatalogueScreensTest, PhotoOfAnUnpushedProductIsRefusedAtOnce) {
    // The product has no server id yet, so the server would have no product to attach a photo to.
    product({.name = QStringLiteral("Neuf"), .synced = 0});
    ProductsScreen* s = openProducts();
    s->editProduct(*s->cardModel()->product(0));
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    // Cleared just before the click, so that the count of zero covers the upload attempt.
    server().clearRequests();
    click(f->uploadButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("Ce produit doit être synchronisé avant d'ajouter une photo - réessayez après "
                                           "synchronisation"),
                            SnackBarKind::Warning));
    // The refusal comes before the choice of a source, so the user does not pick a picture for
    // nothing.
    EXPECT_TRUE(BottomSheet::openSheets().isEmpty());
    EXPECT_EQ(server().count(kProducts), 0);
}

TEST_F(CatalogueScreensTest, PhotoUploadAndRemoval) {
    product({.name = QStringLiteral("Jus"), .syncId = QStringLiteral("44")});
    // Larger than what is sent: 2000 x 1000 is reduced by a factor of 0.64 to 1280 x 640, which
    // keeps the proportions.
    galleryGives(QSize(2000, 1000));
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(Qt::blue);
    QByteArray png;
    {
        // The block ends the buffer's life before the bytes are used, so the picture has been
        // written out and the buffer closed.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "PNG");
    }
    const QString pictureUrl = server().baseUrl() + QStringLiteral("uploads/jus.png");
    // Serves the picture at the address the upload returns. The thumbnail needs it to reach its
    // loaded state.
    server().on(QStringLiteral("GET"), QStringLiteral("jus.png"),
                [png](const RecordedRequest&) { return FakeReply::text(png, "image/png"); });
    server().on(QStringLiteral("POST"), kProducts, [pictureUrl](const RecordedRequest& r) {
        // The upload is answered with status 500 but with a body that reports success and an
        // address. The form goes by the body and takes the photo as changed.
        if (r.formValue(QStringLiteral("action")) == QStringLiteral("update_image"))
            return FakeReply::json({{"success", true}, {"image_url", pictureUrl.toStdString()}}, 500);
        return FakeReply::json({{"success", true}});
    });
    ProductsScreen* s = openProducts();
    s->editProduct(*s->cardModel()->product(0));
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->uploadButton()->text(), QStringLiteral("⬆ Ajouter une photo"));
    EXPECT_FALSE(f->removePhotoButton()->isVisible());
    click(f->uploadButton());
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
    BottomSheet* sheet = BottomSheet::openSheets().last();
    click(findButton(sheet, QStringLiteral("🖼️ Choisir dans la galerie")));
    ASSERT_TRUE(server().waitForRequests(1, 5s, kProducts));
    // The upload is expected to be the first products request recorded: opening the screen and the
    // form sent none before it.
    const auto upload = server().requests(kProducts).first();
    EXPECT_EQ(upload.method, QStringLiteral("POST"));
    EXPECT_EQ(upload.header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-123"));
    EXPECT_EQ(upload.formKeys(), (QStringList{"action", "id", "company_id"}));
    EXPECT_EQ(upload.formValue(QStringLiteral("id")), QStringLiteral("44"));
    EXPECT_EQ(upload.formValue(QStringLiteral("company_id")), QStringLiteral("1"));
    ASSERT_EQ(upload.files.size(), 1);
    EXPECT_EQ(upload.files[0].fieldName, QStringLiteral("image"));
    // The picked file was a PNG and the content is decoded as JPEG, so the picture is re-encoded
    // as well as reduced.
    const QImage sent = QImage::fromData(upload.files[0].content, "JPEG");
    EXPECT_EQ(sent.width(), 1280);
    EXPECT_EQ(sent.height(), 640);
    ASSERT_TRUE(waitUntil([&] { return f->uploadButton()->text() == QStringLiteral("⬆ Changer la photo"); }));
    EXPECT_TRUE(f->removePhotoButton()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return f->photo()->state() == ProductThumbnail::State::loaded; }));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& r : server().requests(kProducts))
            if (r.method == QStringLiteral("GET")) return true;
        return false;
    })) << "a products synchronisation follows";
    shoot(f, QStringLiteral("form_edit_photo_dark_wide"));

    // From now on a removal succeeds, while any other POST gets an HTML page with status 502. The
    // second upload below runs into that page.
    server().on(QStringLiteral("POST"), kProducts, [](const RecordedRequest& r) {
        if (r.formValue(QStringLiteral("action")) == QStringLiteral("delete_image")) return FakeReply::json({{"success", true}});
        return FakeReply::text("<html>erreur</html>", "text/html", 502);
    });
    // Makes the removal the first request recorded, whatever the synchronisation sent before.
    server().clearRequests();
    click(f->removePhotoButton());
    ASSERT_TRUE(waitUntil([&] { return f->uploadButton()->text() == QStringLiteral("⬆ Ajouter une photo"); }));
    const auto removal = server().requests(kProducts).first();
    // A removal carries no file, so it goes as a plain form with the same three keys as the
    // upload.
    EXPECT_EQ(removal.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_EQ(removal.formKeys(), (QStringList{"action", "id", "company_id"}));
    EXPECT_EQ(removal.formValue(QStringLiteral("action")), QStringLiteral("delete_image"));
    EXPECT_EQ(removal.header(QStringLiteral("Authorization")), QStringLiteral("Bearer tok-123"));
    EXPECT_EQ(f->photo()->state(), ProductThumbnail::State::empty);

    // An unreadable reply may hide a photo the server kept: it is checked before the user may
    // press again, and said so when the product cannot be read back either.
    server().reply(QStringLiteral("GET"), kProducts, FakeReply::json({{"success", false}}, 500));
    click(f->uploadButton());
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
    click(findButton(BottomSheet::openSheets().last(), QStringLiteral("🖼️ Choisir dans la galerie")));
    EXPECT_TRUE(lastMessage(ServerOperation::unverifiedText(), SnackBarKind::Warning));
    // The button must be usable again once the check has ended, even though its result is unknown.
    EXPECT_TRUE(waitUntil([&] { return !s->photo()->isBusy(); }));
    EXPECT_TRUE(f->uploadButton()->isEnabled());
}

// Needs neither screen nor server, hence a plain TEST. The icon is half the side of the thumbnail,
// 48 / 2 = 24, and a missing address gives the empty state too.
TEST(ProductThumbnailTest, EmptyAddressShowsTheHalfSizeIcon) {
    ProductThumbnail t(QStringLiteral(""), 48);
    EXPECT_EQ(t.state(), ProductThumbnail::State::empty);
    EXPECT_EQ(t.iconSize(), 24);
    ProductThumbnail none(std::nullopt, 56);
    EXPECT_EQ(none.state(), ProductThumbnail::State::empty);
}

// ---- categories --------------------------------------------------------------------------------

class CategoriesScreenTest : public CatalogueScreensTest {
protected:
    // Counterpart of openProducts for the categories: returns the screen once its spinner is gone,
    // or null with a recorded failure if the page is of another type.
    CategoriesScreen* openCategories(QSize size = QSize(1100, 800)) {
        openRoute(QStringLiteral("/categories"), size);
        auto* s = qobject_cast<CategoriesScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isShowingSpinner(); }));
        return s;
    }
    // Checks that the empty page is visible as well as its text, since the page may exist while
    // hidden behind the cards.
    bool emptyShows(CategoriesScreen* s, const QString& text) {
        return waitUntil([&] { return s->emptyState()->isVisible() && visibleTexts(s->emptyState()).contains(text); });
    }
};

TEST_F(CategoriesScreenTest, EmptySearchAndOfflineTexts) {
    CategoriesScreen* s = openCategories();
    EXPECT_TRUE(emptyShows(s, QStringLiteral("Aucune catégorie")));
    EXPECT_TRUE(findButton(s, QStringLiteral("Synchroniser")));
    EXPECT_TRUE(findButton(s, QStringLiteral("Créer une catégorie")));
    shoot(s, QStringLiteral("categories_empty_wide"));

    category(QStringLiteral("Boissons"));
    // The category was inserted behind the provider, so the list has to be loaded again before the
    // screen can know of it.
    CategoryProvider::instance().loadCategories();
    typeText(s->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(emptyShows(s, QStringLiteral("Aucun résultat pour cette recherche")));
    // An empty result is not an empty list, so the button to create a category is not offered
    // here.
    EXPECT_FALSE(findButton(s, QStringLiteral("Créer une catégorie")));
    EXPECT_EQ(s->countLabel()->text(), QStringLiteral("🏷️ 1 catégorie(s)")) << "the counter ignores the search";
    s->searchField()->clear();
    typeText(s->searchField(), QStringLiteral("boi"));
    EXPECT_TRUE(waitUntil([&] { return s->card(QStringLiteral("Boissons")) != nullptr; }));

    // Empties the table so that the reopened screen has nothing to show and must choose the
    // offline text.
    sqlite::exec(db(), "DELETE FROM categories");
    s->searchField()->clear();
    serverAway();
    s = openCategories();
    // The offline text depends on the banner's finding, so the test waits for the banner before
    // reading the page.
    ASSERT_TRUE(waitUntil([&] { return s->banner()->isShowingOffline(); }));
    EXPECT_TRUE(emptyShows(s, QStringLiteral("Mode hors ligne")));
    // Without a connection the synchronisation button goes, while creating a category stays
    // possible because it can be sent later.
    EXPECT_FALSE(findButton(s, QStringLiteral("Synchroniser")));
    EXPECT_TRUE(findButton(s, QStringLiteral("Créer une catégorie")));
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("📱 Mode hors ligne - Données locales uniquement"), SnackBarKind::Warning));
}

TEST_F(CategoriesScreenTest, CreationOfflineAndRefusedDeletion) {
    const int64_t full = category(QStringLiteral("Pleine"));
    // Three products are attached to the category; the refusal further down gives that number.
    for (const char* name : {"a", "b", "c"}) product({.name = QString::fromLatin1(name), .category = full});
    serverAway();
    CategoriesScreen* s = openCategories(QSize(899, 800));
    s->showAddDialog();
    ASSERT_TRUE(waitUntil([] { return !CategoryFormDialog::openDialogs().isEmpty(); }));
    CategoryFormDialog* d = CategoryFormDialog::openDialogs().last();
    shoot(d, QStringLiteral("categories_form_narrow"));
    typeText(d->nameField(), QStringLiteral("   "));
    click(d->confirmButton());
    EXPECT_EQ(d->nameField()->errorText(), QStringLiteral("Veuillez entrer un nom"));
    d->nameField()->setText(QString());
    // The surrounding blanks are dropped on saving, as the card is then found under "Épices".
    typeText(d->nameField(), QStringLiteral(" Épices "));
    click(d->confirmButton());
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Catégorie ajoutée (sera synchronisée dès le retour de connexion)"),
                            SnackBarKind::Warning));
    ASSERT_TRUE(waitUntil([&] { return s->card(QStringLiteral("Épices")) != nullptr; }));
    // The category was created offline, so its card carries the mark of a row waiting to be sent.
    EXPECT_TRUE(s->card(QStringLiteral("Épices"))->showsPendingMark());
    shoot(s, QStringLiteral("categories_light_narrow"));

    s->card(QStringLiteral("Pleine"))->choose(QStringLiteral("delete"));
    KesoruDialog* q = waitForDialog();
    ASSERT_TRUE(q);
    EXPECT_EQ(q->content().text, QStringLiteral("Impossible de supprimer \"Pleine\" : elle contient 3 produit(s). "
                                                "Supprimez-les (ou changez leur catégorie) d'abord."));
    // A category that still holds products gets a notice with a single button instead of a
    // question, so there is nothing to confirm.
    ASSERT_EQ(q->buttons().size(), 1);
    EXPECT_EQ(q->buttons().first()->text(), QStringLiteral("OK"));
    q->clickButton(QStringLiteral("OK"));
    EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }));
    EXPECT_EQ(rows("SELECT id FROM categories WHERE name = 'Pleine'").size(), 1u);
}

TEST_F(CategoriesScreenTest, DefaultCleanupKeepsUsedAndNearNames) {
    // Pairs a name with its expected fate. Of these only an unused "Boissons" goes: another case,
    // a trailing blank or a longer name does not match, and a category that holds a product is
    // kept.
    const struct {
        const char* name;
        bool holdsProduct;
        bool removed;
    } cases[] = {
        {"Boissons", false, true},
        {"Pain", true, false},
        {"boissons", false, false},
        {"Boissons ", false, false},
        {"Épicerie fine", false, false},
    };
    for (const auto& c : cases) {
        const int64_t id = category(QString::fromUtf8(c.name));
        if (c.holdsProduct) product({.name = QStringLiteral("Baguette"), .category = id});
    }
    CategoriesScreen* s = openCategories();
    EXPECT_TRUE(s->isGrid());
    shoot(s, QStringLiteral("categories_light_wide"));
    s->cleanupDefaultCategories();
    answer(QStringLiteral("Nettoyer"));
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ 1 catégorie(s) par défaut supprimée(s)"), SnackBarKind::Success));
    // SQLite's = is sensitive to case and trailing blanks by default, so the three spellings of
    // "Boissons" are looked up as separate rows.
    for (const auto& c : cases)
        EXPECT_EQ(rows("SELECT id FROM categories WHERE name = ?", {std::string(c.name)}).empty(), c.removed) << c.name;
    // The second run finds nothing left, which shows that the kept categories are not counted as
    // removed.
    s->cleanupDefaultCategories();
    answer(QStringLiteral("Nettoyer"));
    EXPECT_TRUE(lastMessage(QStringLiteral("Aucune catégorie par défaut à supprimer"), SnackBarKind::Success));
}

TEST_F(CategoriesScreenTest, AFailedPullIsNotASuccess) {
    // Both directions are cut, since the pass may send as well as read: the category below is
    // unsynced.
    server().reply(QStringLiteral("GET"), QStringLiteral("categories.php"), FakeReply::dropped());
    server().reply(QStringLiteral("POST"), QStringLiteral("categories.php"), FakeReply::dropped());
    category(QStringLiteral("Locale"), 0);
    CategoriesScreen* s = openCategories();
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("⚠️ Échec de la synchronisation"), SnackBarKind::Warning));
    server().reply(QStringLiteral("GET"), QStringLiteral("categories.php"), FakeReply::json({{"success", false}}, 500));
    s->syncFromWeb();
    // The text expected is the one already on top, so lastMessage would pass at once. The test
    // waits for the screen's tasks to end and then reads the text.
    EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0; }));
    EXPECT_EQ(lastText(), QStringLiteral("⚠️ Échec de la synchronisation"));
    server().reply(QStringLiteral("GET"), QStringLiteral("categories.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array()}}));
    // Accepts the pending category with an id, so that sending and reading both succeed and the
    // pass can be reported as finished.
    server().reply(QStringLiteral("POST"), QStringLiteral("categories.php"),
                   FakeReply::json({{"success", true}, {"data", {{"id", 8}}}}));
    s->syncFromWeb();
    EXPECT_TRUE(lastMessage(QStringLiteral("✅ Synchronisation terminée"), SnackBarKind::Success));
}

// ---- closed while waiting ----------------------------------------------------------------------

// The user leaves the screen while its question is still open, then answers it: the closed screen
// deletes, creates and shows nothing.
TEST_F(CategoriesScreenTest, AnAnswerAfterTheScreenClosedTouchesNothing) {
    // One way to start a long action on a screen. `button` is the answer given after the screen
    // has closed; a case without one starts an action whose question is not awaited.
    struct Case {
        const char* name;
        std::function<void(QWidget*)> ask; // opens the question on the screen
        QString button;
    };
    const Case cases[] = {
        {"product deletion",
         [](QWidget* w) {
             auto* s = qobject_cast<ProductsScreen*>(w);
             for (int i = 0; i < s->cardModel()->rowCount(); ++i)
                 if (s->cardModel()->product(i)->name == QStringLiteral("Neuf")) s->deleteProduct(*s->cardModel()->product(i));
         },
         QStringLiteral("Supprimer")},
        {"category deletion",
         [](QWidget* w) {
             auto* s = qobject_cast<CategoriesScreen*>(w);
             s->card(QStringLiteral("Boissons"))->choose(QStringLiteral("delete"));
         },
         QStringLiteral("Supprimer")},
        {"default categories cleanup",
         [](QWidget* w) { qobject_cast<CategoriesScreen*>(w)->cleanupDefaultCategories(); },
         QStringLiteral("Nettoyer")},
        {"catalogue reset", [](QWidget* w) { qobject_cast<ProductsScreen*>(w)->fullResetAndSync(); },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied and seeded again for each case, so that the row counts at the
        // end do not depend on the case before.
        sqlite::exec(db(), "DELETE FROM products");
        sqlite::exec(db(), "DELETE FROM categories");
        product({.name = QStringLiteral("Neuf"), .synced = 0});
        category(QStringLiteral("Boissons"), 0);
        // The provider keeps its list from one case to the next, so it reads again before the
        // screen opens.
        CategoryProvider::instance().loadCategories();
        // The start of the case's name decides which screen is opened. A new case must keep to
        // this, or its lambda casts the wrong screen to null.
        const bool onProducts = QByteArray(c.name).startsWith("product") || QByteArray(c.name).startsWith("catalogue");
        // The cast gives both branches of the conditional one type, the common base class.
        KesoruScreen* s = onProducts ? static_cast<KesoruScreen*>(openProducts()) : openCategories();
        c.ask(s);
        KesoruDialog* d = nullptr;
        if (!c.button.isEmpty()) ASSERT_TRUE(d = waitForDialog());
        SnackBar::clearRecent();
        // The screen closes between the question and its answer. The messages were cleared just
        // before, so whatever shows up afterwards comes from the answer.
        s->closeScreen();
        if (d) ASSERT_TRUE(d->clickButton(c.button));
        // Time for an unwanted deletion or message to happen before the checks.
        QTest::qWait(300);
        EXPECT_EQ(rows("SELECT id FROM products WHERE name = 'Neuf'").size(), 1u);
        EXPECT_EQ(rows("SELECT id FROM categories WHERE name = 'Boissons'").size(), 1u);
        EXPECT_TRUE(SnackBar::recent().isEmpty());
        // The progress dialog is named resetProgress; its absence shows that the reset did not get
        // under way.
        EXPECT_EQ(s->findChild<KesoruDialog*>(QStringLiteral("resetProgress")), nullptr) << "no reset started";
    }
}

// The category form answers after its screen left the navigator: nothing is created.
TEST_F(CategoriesScreenTest, AFormConfirmedAfterTheScreenClosedCreatesNothing) {
    CategoriesScreen* s = openCategories();
    s->showAddDialog();
    ASSERT_TRUE(waitUntil([] { return !CategoryFormDialog::openDialogs().isEmpty(); }));
    CategoryFormDialog* d = CategoryFormDialog::openDialogs().last();
    typeText(d->nameField(), QStringLiteral("Épices"));
    // The form survives its screen here, so it can still be confirmed, and that confirmation must
    // be ignored.
    s->closeScreen();
    click(d->confirmButton());
    QTest::qWait(300);
    EXPECT_TRUE(rows("SELECT id FROM categories WHERE name = 'Épices'").empty());
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

// The server answers a deletion after the screen was popped and deleted: the provider finishes
// its work, the gone screen is never reached.
TEST_F(CatalogueScreensTest, ADeletionAnsweredAfterTheScreenWentDoesNotReachIt) {
    product({.name = QStringLiteral("Serveur"), .syncId = QStringLiteral("55")});
    // The 400 ms leave time to replace and delete the screen while the server still holds its
    // answer.
    server().reply(QStringLiteral("DELETE"), kProducts, FakeReply::json({{"success", true}}).after(400ms));
    ProductsScreen* s = openProducts();
    QPointer<ProductsScreen> watch(s);
    s->deleteProduct(*s->cardModel()->product(rowOf(s, QStringLiteral("Serveur"))));
    answer(QStringLiteral("Supprimer"));
    ASSERT_TRUE(server().waitForRequests(1, 5s, kProducts));
    // Another request on the same file could satisfy the wait above, so the DELETE itself is
    // looked for before the screen is taken away.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : server().requests(kProducts))
            if (r.method == QLatin1String("DELETE")) return true;
        return false;
    }));
    SnackBar::clearRecent();
    (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
    // The replaced screen is deleted through the event loop; delivering the deferred deletions
    // here makes sure it is gone before the answer comes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(watch);
    EXPECT_TRUE(waitUntil([&] { return productRow(QStringLiteral("Serveur")).is_null(); })) << "the deletion itself goes on";
    // The row disappears first and a message could follow, so a little more time is left before
    // checking that none did.
    QTest::qWait(100);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
}

// ---- the load on the worker ---------------------------------------------------------------------

TEST_F(CatalogueScreensTest, TheListLoadsOnTheWorkerAndWhatIsAskedMeanwhileNarrowsWhatArrives) {
    const int64_t boissons = category(QStringLiteral("Boissons"));
    // The barcodes share the digits "600", which none of the names contain, so a search can be
    // shown to look at barcodes too. Sucre has none.
    product({.name = QStringLiteral("Savon"), .barcode = QStringLiteral("6001")});
    product({.name = QStringLiteral("Sucre")});
    product({.name = QStringLiteral("Crème"), .barcode = QStringLiteral("6002")});
    product({.name = QStringLiteral("Jus"), .barcode = QStringLiteral("6003"), .category = boissons});
    // What is typed or picked while the rows are still being read, and the names expected once
    // they arrive. "s" is found anywhere in a name and in either case, so Jus matches as well as
    // Savon. A text and a chip combine: "Sav" within Boissons leaves nothing.
    const struct {
        const char* typed; // while the rows are on their way; none: nothing typed
        const char* chip;  // the category picked meanwhile; none: "Tous"
        QStringList shown;
    } cases[] = {
        {nullptr, nullptr, {"Crème", "Jus", "Savon", "Sucre"}},
        {"s", nullptr, {"Jus", "Savon", "Sucre"}},
        {"CRÈ", nullptr, {}}, // the store's LIKE folds ASCII letters only
        {"600", nullptr, {"Crème", "Jus", "Savon"}},
        {nullptr, "Boissons", {"Jus"}},
        {"Sav", "Boissons", {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.typed ? c.typed : "") + " / " + (c.chip ? c.chip : "Tous");
        ProductProvider::setInstance(std::make_unique<ProductProvider>()); // no list of the case before
        // The gate is taken before the screen opens, so the load cannot finish until it is
        // released.
        WorkerGate gate;
        ProductsScreen* s = openHeldLoading<ProductsScreen>(*this, QStringLiteral("/products"));
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->isShowingSpinner()) << "the loading page, no card";
        if (c.typed) typeText(s->searchField(), QString::fromUtf8(c.typed));
        if (c.chip)
            for (QPushButton* chip : s->chips())
                if (chip->text() == QString::fromUtf8(c.chip)) click(chip);
        // Typing or picking a chip must not replace the loading page with an empty list, as the
        // rows are not known yet.
        EXPECT_TRUE(s->isShowingSpinner()) << what;
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return !s->isShowingSpinner(); })) << what;
        EXPECT_EQ(shownNames(s), c.shown) << what;
        // The list and the empty page exclude each other: exactly one of them shows once the load
        // has ended.
        EXPECT_EQ(s->list()->isVisible(), !c.shown.isEmpty()) << what;
        EXPECT_EQ(s->emptyState()->isVisible(), c.shown.isEmpty()) << what;
        closeWindow();
    }
}

TEST_F(CatalogueScreensTest, ACloseDuringTheLoadReachesNoScreen) {
    product({.name = QStringLiteral("Savon")});
    // Held for the opening, released for the first load, then handed on to hold the read during
    // which the screen is closed.
    WorkerGate gate;
    ProductsScreen* s = openHeld<ProductsScreen>(*this, QStringLiteral("/products"));
    ASSERT_TRUE(s);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isShowingSpinner(); }));
    // Added after the first load, so this name can reach the provider only through the second
    // read.
    product({.name = QStringLiteral("Sucre")});
    closeDuringItsRead(*this, gate, *s);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_FALSE(ProductProvider::instance().isLoading()) << "the shared list still takes what was read";
    QStringList loaded;
    for (const Product& p : ProductProvider::instance().products()) loaded << p.name;
    // Sucre is present, so the read that outlived its screen still completed the shared list.
    EXPECT_EQ(loaded, (QStringList{"Savon", "Sucre"}));
}

TEST_F(CatalogueScreensTest, AKeystrokeReadsTheMarksAgainOnlyAfterAWrite) {
    const int64_t savon = product({.name = QStringLiteral("Savon")});
    product({.name = QStringLiteral("Sucre")});
    ProductsScreen* s = openProducts();
    // Sets the search text and returns how many statements naming sync_row_keys ran on this
    // connection meanwhile. This shows whether the marks are read from the database or reused.
    const auto marksRead = [&](const QString& typed) {
        return statementsRun(db(), "sync_row_keys", [&] { s->searchField()->setText(typed); });
    };
    // The marks were read when the list was loaded, so typing reuses them without a query.
    EXPECT_EQ(marksRead(QStringLiteral("S")), 0);
    EXPECT_EQ(marksRead(QStringLiteral("Sa")), 0);
    // This write makes the held marks outdated. The next keystroke has to notice it and read them
    // again, and the one after that reuses them.
    SyncKeys(DatabaseService::instance()).markRefused("products", savon, QStringLiteral("Refusé par le serveur"));
    EXPECT_GT(marksRead(QStringLiteral("Sav")), 0);
    EXPECT_EQ(s->syncMarks().refusalOf(savon), QStringLiteral("Refusé par le serveur")) << "shown at the next keystroke";
    EXPECT_EQ(shownNames(s), (QStringList{"Savon"}));
    EXPECT_EQ(marksRead(QStringLiteral("Savo")), 0);
}

// ---- a reload after a write ---------------------------------------------------------------------

// The list read again after a write, the worker held: the cards stay with what they showed, off
// the loading page, while the event loop runs; once the rows are read, the new value shows.
void expectOldRowsUntilTheReadEnds(ProductsScreen* s, WorkerGate& gate, const std::function<QString()>& shown,
                                   const QString& before, const QString& after) {
    // The read must have started before the old rows are checked, otherwise their presence would
    // prove nothing. The caller takes the gate before it starts the write.
    ASSERT_TRUE(waitUntil([] { return ProductProvider::instance().isReading(); }));
    const int rows = s->cardModel()->rowCount();
    // Runs the event loop for a moment, so that a premature clearing of the cards would have
    // happened by now.
    QTest::qWait(50);
    EXPECT_FALSE(s->isShowingSpinner()) << "no loading page over the cards";
    EXPECT_TRUE(s->list()->isVisible());
    EXPECT_EQ(s->cardModel()->rowCount(), rows);
    EXPECT_EQ(shown(), before);
    gate.release();
    // The new value is polled because the result reaches the screen through the event loop after
    // the gate opens.
    EXPECT_TRUE(waitUntil([&] { return shown() == after; })) << shown().toStdString();
    EXPECT_FALSE(ProductProvider::instance().isReading());
    EXPECT_FALSE(s->isShowingSpinner());
}

// Counts the list's loads (the branch's products by name) run on the interface thread's connection
// while it lives.
class LoadsOnTheInterfaceThread {
public:
    // Starts counting at once. SQLite keeps one trace callback per connection, so a second trace
    // on the same connection would take the place of this one.
    explicit LoadsOnTheInterfaceThread(SQLite::Database& db) : _db(db) {
        sqlite3_trace_v2(
            _db.getHandle(), SQLITE_TRACE_STMT,
            [](unsigned, void* self, void* stmt, void*) {
                // sqlite3_sql returns the statement as it was prepared, with its ? marks and not
                // the bound values, which is why "succursale_id = ?" can be searched for.
                const std::string_view sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
                // The three fragments are needed together, so that other reads of the products or
                // of a branch are not counted.
                if (sql.find("products") != std::string_view::npos &&
                    sql.find("succursale_id = ?") != std::string_view::npos && sql.find("ORDER BY name") != std::string_view::npos)
                    ++static_cast<LoadsOnTheInterfaceThread*>(self)->_count;
                return 0;
            },
            this);
    }
    // Removes the callback, which holds a pointer to this object. Left in place, the next
    // statement on the connection would write to a destroyed counter.
    ~LoadsOnTheInterfaceThread() { sqlite3_trace_v2(_db.getHandle(), 0, nullptr, nullptr); }
    int count() const { return _count; }

private:
    SQLite::Database& _db;
    int _count = 0;
};

TEST_F(CatalogueScreensTest, ASettledConflictLeavesItsMarkOnceTheRowsAreReadAgain) {
    const int64_t savon = product({.name = QStringLiteral("Savon"), .syncId = QStringLiteral("55")});
    product({.name = QStringLiteral("Sucre")});
    SyncKeys keys(DatabaseService::instance());
    // Brings the product to a conflict step by step: an attempt to send it, an unknown outcome,
    // then the conflict itself. The card then offers to send it again.
    keys.markAttempt("products", savon, Clock::now().toIso());
    keys.markOutcomeUnknown("products", savon);
    keys.markConflict("products", savon, sync::conflictMessage());
    ProductsScreen* s = openProducts();
    ASSERT_TRUE(s);
    const QRect menu = s->list()->menuRectOf(rowOf(s, QStringLiteral("Savon")));
    QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, menu.center() - s->list()->viewport()->pos());
    QAction* resend = nullptr;
    // The menu is a window of its own, so it is sought among the visible top-level ones. The
    // action is recognised by its data and not by its label.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible())
                for (QAction* a : m->actions())
                    if (a->data().toString() == kConflictResendAction) resend = a;
        return resend != nullptr;
    }));
    resend->trigger();
    KesoruDialog* confirm = waitForDialog();
    ASSERT_TRUE(confirm);
    // Taken after the dialog has opened and before it is confirmed, so that the reload following
    // the settlement is the read that gets held.
    WorkerGate gate;
    ASSERT_TRUE(confirm->clickButton(QStringLiteral("Renvoyer")));
    // The old conflict text stays on the card during the read and is gone after it, so the marks
    // change together with the rows.
    expectOldRowsUntilTheReadEnds(s, gate, [&] { return s->syncMarks().conflictOf(savon).value_or(QString()); },
                                  sync::conflictMessage(), QString());
}

TEST_F(CatalogueScreensTest, AChangedPhotoShowsOnTheCardOnceReadAgain) {
    product({.name = QStringLiteral("Jus"), .syncId = QStringLiteral("44")});
    galleryGives(QSize(40, 20));
    const QString pictureUrl = server().baseUrl() + QStringLiteral("uploads/jus.png");
    server().on(QStringLiteral("POST"), kProducts, [pictureUrl](const RecordedRequest&) {
        return FakeReply::json({{"success", true}, {"image_url", pictureUrl.toStdString()}});
    });
    // The synchronisation that follows the upload gets the same address from the server, so it
    // does not overwrite the new photo with an older state.
    server().reply(QStringLiteral("GET"), kProducts,
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({{{"id", 44},
                                                           {"name", "Jus"},
                                                           {"selling_price", 100},
                                                           {"stock", 10},
                                                           {"currency_id", 2},
                                                           {"succursale_id", 2},
                                                           {"image_url", pictureUrl.toStdString()}}})}}));
    ProductsScreen* s = openProducts();
    ASSERT_TRUE(s);
    // Asks the model again at each call, because a reload may replace the product it holds.
    const auto cardPhoto = [&] { return s->cardModel()->product(0)->imageUrl.value_or(QString()); };
    EXPECT_EQ(cardPhoto(), QString());
    // Created once the screen is open, so the first load is not counted, and destroyed before the
    // fixture closes the database.
    LoadsOnTheInterfaceThread loads(db());
    s->editProduct(*s->cardModel()->product(0));
    ProductFormDialog* f = waitForForm();
    ASSERT_TRUE(f);
    click(f->uploadButton());
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
    click(findButton(BottomSheet::openSheets().last(), QStringLiteral("🖼️ Choisir dans la galerie")));
    EXPECT_TRUE(waitUntil([&] { return cardPhoto() == pictureUrl; })) << "the synchronised address, once read again";
    EXPECT_EQ(loads.count(), 0) << "read on the worker";
}

TEST_F(CatalogueScreensTest, AChipShowsItsCategoryFromTheRowsHeld) {
    const int64_t boissons = category(QStringLiteral("Boissons"));
    // Three products share barcode 1, and a list shows the first of them by name. Coca has no
    // category, so it hides the other two under "Tous" but not under Boissons.
    product({.name = QStringLiteral("Jus"), .barcode = QStringLiteral("1"), .category = boissons});
    product({.name = QStringLiteral("Eau"), .barcode = QStringLiteral("1"), .category = boissons});
    product({.name = QStringLiteral("Coca"), .barcode = QStringLiteral("1")}); // first of barcode 1 by name
    product({.name = QStringLiteral("Pain")});
    ProductsScreen* s = openProducts();
    ASSERT_TRUE(s);
    EXPECT_EQ(shownNames(s), (QStringList{"Coca", "Pain"}));
    WorkerGate gate; // a read asked of the worker now would not end
    const struct {
        const char* chip;
        QStringList shown;
    } cases[] = {{"Boissons", {"Eau"}}, {"Tous", {"Coca", "Pain"}}, {"Boissons", {"Eau"}}};
    // Goes to the category and back again. Eau appears under Boissons although "Tous" hides it, so
    // the category is applied to the full set of rows before shared barcodes are reduced to one.
    for (const auto& c : cases) {
        QPushButton* chip = nullptr;
        for (QPushButton* b : s->chips())
            if (b->text() == QString::fromUtf8(c.chip)) chip = b;
        ASSERT_TRUE(chip) << c.chip;
        click(chip);
        EXPECT_EQ(shownNames(s), c.shown) << c.chip;
        EXPECT_TRUE(chip->isChecked()) << c.chip;
        // The chips act as a single choice: picking one must uncheck the others.
        for (QPushButton* other : s->chips())
            if (other != chip) EXPECT_FALSE(other->isChecked()) << c.chip << " leaves " << other->text().toStdString();
        EXPECT_FALSE(s->isShowingSpinner());
    }
}

// ---- alerts ------------------------------------------------------------------------------------

TEST_F(CatalogueScreensTest, AlertsFollowTheBranchListLive) {
    // Stocks on both sides of the alert level: 0, 1 and 1.5 are low and 50 is not. The service
    // also has a stock of 0 but must not appear.
    const int64_t sucre = product({.name = QStringLiteral("Sucre"), .stock = 1});
    product({.name = QStringLiteral("Coca"), .stock = 50});
    product({.name = QStringLiteral("Rupture"), .stock = 0});
    product({.name = QStringLiteral("Vrac"), .stock = 1.5});
    product({.name = QStringLiteral("Massage"), .stock = 0, .nature = QStringLiteral("service")});
    ProductsScreen* catalogue = openProducts();
    // Narrows the catalogue to a product that is not low. The alerts must still list the others,
    // which shows that they follow the whole branch list and not the search.
    typeText(catalogue->searchField(), QStringLiteral("coca"));
    auto* alerts = new StockAlertsScreen;
    (void)navigator()->push(alerts, QStringLiteral("/stock_alerts"));
    ASSERT_TRUE(waitUntil([&] { return alerts->isVisible(); }));
    QStringList low;
    for (const auto& r : alerts->lowStockModel()->rows()) low << r.name + QStringLiteral(": ") + r.trailing;
    // A stock of 0 is worded as a shortage, 1 takes the singular, and 1.5 takes the plural and
    // keeps its decimal.
    EXPECT_EQ(low, (QStringList{"Rupture: Rupture", "Sucre: 1 restant", "Vrac: 1.5 restants"}));
    EXPECT_EQ(alerts->emptyTextShown(1), QStringLiteral("Aucun produit expiré ou bientôt expiré"));
    shoot(alerts, QStringLiteral("alerts_wide"));

    // An edit elsewhere reaches the screen through the shared list.
    sqlite::exec(db(), "UPDATE products SET stock = 40 WHERE id = ?", {sucre});
    runTask(ProductProvider::instance().reloadProducts());
    low.clear();
    for (const auto& r : alerts->lowStockModel()->rows()) low << r.name;
    // At 40 Sucre is no longer low and leaves the open screen, which was neither reopened nor
    // refreshed by hand.
    EXPECT_EQ(low, (QStringList{"Rupture", "Vrac"}));
}

} // namespace
