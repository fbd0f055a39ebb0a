/*
 * Runs one scenario over seven screens that show sync marks on their rows: a row the server
 * refused must show the refusal text, and a row in conflict must show the conflict and let the
 * user settle it. A table of function objects tells the shared test how to seed, open, read and
 * tap each screen, so the test body names no screen. Data goes from a seeded local row, through a
 * mark written by SyncKeys under the row's table and id, to what the opened screen displays. Marks
 * have to be written before the screen opens, because what it shows is read once right after
 * opening. A second test takes screenshots of marked product cards in both themes and at two
 * widths.
 */
#include "core/clock.h"
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "models/category.h"
#include "models/pointage.h"
#include "models/production_mouvement.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/administration/kiosk_screen.h"
#include "screens/catalogue/categories_screen.h"
#include "screens/catalogue/products_screen.h"
#include "screens/catalogue/retour_produit_screen.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "screens/production/production_pages.h"
#include "screens/vente/historique_ventes_screen.h"
#include "services/auth_service.h"
#include "services/camera_source.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/production_store.h"
#include "services/database/retours_store.h"
#include "services/database/staff_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/family.h"
#include "services/sync/reconciler.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/retour_seed.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "widgets/category_card.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_marks.h"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Written as the mark and expected back unchanged, accents included. A screen that adds words
// around it, as the kiosk does, has to strip them in its `shown` function.
const QString kRefused = QStringLiteral("Doublon refusé par le serveur");

// What a marked row's card or line shows now.
struct Shown {
    // An empty optional means the screen shows no mark of that kind. The test expects one to be
    // set and the other to be empty, so a screen showing both fails.
    std::optional<QString> refusal, conflict;
};

// Declared early because the functions of MarkedScreen take the fixture, while the fixture's
// parameter type holds a MarkedScreen.
class ScreenMarksTest;
enum class Mark { refused, inConflict };

// A screen outside the list kit that shows rows of `table`: how a row is seeded, how the screen is
// opened as a user opens it, what the row's card or line shows, and the tap that offers a
// conflict's settlements.
struct MarkedScreen {
    // Becomes part of the generated test name, so it may hold only letters and digits and must be
    // unique in kScreens.
    const char* name;
    // Has to be the table `seed` inserts into: marks are written and read back by this name plus
    // the id that `seed` returns.
    const char* table;
    std::function<int64_t(ScreenMarksTest&)> seed;
    // Must return only once the rows are loaded, since `shown` is then called without waiting. A
    // null result stops the test.
    std::function<QWidget*(ScreenMarksTest&)> open;
    // Also polled after a settlement until the conflict is gone, so it must read the screen anew
    // on each call.
    std::function<Shown(QWidget*, int64_t)> shown;
    // Has to leave the settlement menu open and return at once; the test then looks for the menu
    // among the top-level widgets.
    std::function<void(QWidget*, int64_t)> askSettlement;
    // The screen's figures for the row's mark (a refused row is not a done one), when it shows any.
    std::function<void(QWidget*, Mark)> figures = {};
};

// Fixture for each pair of screen and mark. It signs in user 7 of company 1 at branch 2, and the
// seeds reuse these numbers so that their rows belong to the session.
class ScreenMarksTest : public ScreenTest, public ::testing::WithParamInterface<std::tuple<MarkedScreen, Mark>> {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        // Process-wide settings, like the providers and the sync service below; TearDown puts them
        // back so that nothing leaks into the next test.
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        // New providers for each test, so no product or category loaded by an earlier one is still
        // in memory.
        ProductProvider::setInstance(std::make_unique<ProductProvider>());
        CategoryProvider::setInstance(std::make_unique<CategoryProvider>());
        SnackBar::clearRecent();
        // OR IGNORE keeps a company 1 that already exists, with its own name and rate, instead of
        // failing on the duplicate id.
        sqlite::exec(db(), "INSERT OR IGNORE INTO companies (id, company_name, usd_rate) VALUES (1, 'Boutique Lumière', 2800)");
        storeSession(1, userJson(7, 1, 2, QStringLiteral("company_admin")));
        // The current branch is read from preferences, so it is set apart from the session and
        // must name the same branch 2 and company 1.
        prefs().setInt(session_keys::currentSuccursaleId, 2);
        prefs().setString(session_keys::currentSuccursaleNom, QStringLiteral("Centre"));
        prefs().setInt(session_keys::currentSuccursaleCompanyId, 1);
        // No synchronisation: the marks stay as the test leaves them.
        serverAway();
    }
    void TearDown() override {
        // The order matters: the window goes first, while the providers its page may use still
        // exist, then any running sync is waited for, and only then are the shared services reset.
        closeWindow();
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        ProductProvider::setInstance(nullptr);
        CategoryProvider::setInstance(nullptr);
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }
    static SQLite::Database& db() { return DatabaseService::instance().database(); }
    static SyncKeys keys() { return SyncKeys(DatabaseService::instance()); }

    template <class Screen>
    Screen* openAt(const QString& route, QSize size = QSize(1200, 800)) {
        // The cast gives null when the route led to another type of page. That is why the openers
        // test `s` inside their waits before using it.
        openRoute(route, size);
        return qobject_cast<Screen*>(navigator()->currentPage());
    }
};

// The settlement menu open now (the kit's two entries, on a card's own menu or on its own).
QMenu* settlementMenuShown() {
    // An open popup menu is a top-level widget, so it is found here whichever card or box opened
    // it. It is recognised by the data of its action, not by its label, and the visibility check
    // skips menus that exist but are closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible())
            for (QAction* a : menu->actions())
                if (a->data().toString() == kConflictResendAction) return menu;
    return nullptr;
}

// Looks an action up by the id in its data; null when the menu has no such entry.
QAction* entry(QMenu* menu, const QString& id) {
    for (QAction* a : menu->actions())
        if (a->data().toString() == id) return a;
    return nullptr;
}

void tapRow(QListView* view, int row) {
    // A row has an empty rectangle until the view is laid out, and so does row -1, which the
    // lookups below return for an id that is not listed. Such a row therefore times out here
    // instead of being clicked at a meaningless point. The assertion leaves only this function;
    // the caller goes on.
    ASSERT_TRUE(waitUntil([&] { return view->isVisible() && !view->visualRect(view->model()->index(row, 0)).isEmpty(); }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
}

// ---- the screens -----------------------------------------------------------------------------

int productRow(ProductsScreen* s, int64_t id) {
    // Turns a database id into the row the screen shows it at, since sorting or other rows may put
    // it anywhere. The four lookups that follow do the same for their screens, and -1 means not
    // listed.
    for (int i = 0; i < s->cardModel()->rowCount(); ++i)
        if (s->cardModel()->product(i)->id == id) return i;
    return -1;
}

int saleRow(HistoriqueVentesScreen* s, int64_t venteId) {
    for (int i = 0; i < s->cardCount(); ++i)
        if (s->card(i)->venteId == venteId) return i;
    return -1;
}

int retourRow(RetourProduitScreen* s, int64_t id) {
    for (size_t i = 0; i < s->retours().size(); ++i)
        if (s->retours()[i].id == id) return int(i);
    return -1;
}

int echangeRow(EchangeContrevaleurScreen* s, int64_t id) {
    // The index found here is also used as the row in the history view, when the exchange is
    // tapped.
    const auto& rows = s->historyModel()->rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id) return int(i);
    return -1;
}

int runRow(RapportPage* s, int64_t id) {
    for (size_t i = 0; i < s->rapport().runs.size(); ++i)
        if (s->rapport().runs[i].id == id) return int(i);
    return -1;
}

Shown ofBox(const SyncMarksBox* box) {
    // isHidden() tells whether the box itself was hidden, so a box on a page that is not in front
    // still counts as showing its mark. A missing or hidden box reads as no mark.
    if (!box || box->isHidden()) return {};
    return {box->refusal(), box->conflict()};
}

// Each entry runs twice, refused and in conflict, which makes 14 tests. Products must stay first:
// the screenshot test seeds its row through kScreens[0].
const MarkedScreen kScreens[] = {
    {"Products", "products",
     [](ScreenMarksTest&) {
         Product p;
         p.name = QStringLiteral("Savon Lux");
         p.price = p.sellingPrice = 1500;
         p.currencyId = 2;
         p.stock = 10;
         p.nature = QStringLiteral("product");
         p.companyId = 1;
         p.succursaleId = 2;
         return CatalogueStore().insertProduct(p);
     },
     [](ScreenMarksTest& t) -> QWidget* {
         auto* s = t.openAt<ProductsScreen>(QStringLiteral("/products"));
         EXPECT_TRUE(waitUntil([&] { return s && !s->isShowingSpinner() && s->cardModel()->rowCount() > 0; }));
         return s;
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<ProductsScreen*>(w);
         // The marks are looked up by id, which says nothing about a card being there, so the
         // row's presence in the list is checked separately.
         EXPECT_GE(productRow(s, id), 0);
         return Shown{s->syncMarks().refusalOf(id), s->syncMarks().conflictOf(id)};
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<ProductsScreen*>(w);
         const QRect menu = s->list()->menuRectOf(productRow(s, id));
         // The menu rectangle is relative to the list while the click is relative to its viewport,
         // hence the subtraction: with a viewport at (1, 1), a centre of (300, 40) is clicked at
         // (299, 39).
         QTest::mouseClick(s->list()->viewport(), Qt::LeftButton, {}, menu.center() - s->list()->viewport()->pos());
     }},
    {"Categories", "categories",
     [](ScreenMarksTest&) {
         Category c;
         // The functions below find the card by this name and ignore the id, so the three
         // spellings must stay identical.
         c.name = QStringLiteral("Épicerie fine");
         c.companyId = 1;
         c.isSynced = 0;
         return CatalogueStore().insertCategory(c);
     },
     [](ScreenMarksTest& t) -> QWidget* {
         auto* s = t.openAt<CategoriesScreen>(QStringLiteral("/categories"));
         EXPECT_TRUE(waitUntil([&] { return s && s->card(QStringLiteral("Épicerie fine")) != nullptr; }));
         return s;
     },
     [](QWidget* w, int64_t) {
         // Fetched again on each call rather than kept, because reloading the rows may replace the
         // card widget.
         CategoryCard* card = static_cast<CategoriesScreen*>(w)->card(QStringLiteral("Épicerie fine"));
         return card ? ofBox(card->syncMarks()) : Shown{};
     },
     [](QWidget* w, int64_t) {
         // The card's three-dot menu as its button opens it (without the button's modal loop).
         QToolButton* button = static_cast<CategoriesScreen*>(w)->card(QStringLiteral("Épicerie fine"))->menuButton();
         button->menu()->popup(button->mapToGlobal(button->rect().bottomLeft()));
     }},
    {"Returns", "retours_produits",
     [](ScreenMarksTest&) {
         // The client comes first, as the return refers to it by id.
         const int64_t marie = RetourSeed(DatabaseService::instance()).client(QStringLiteral("Marie"), QStringLiteral("Kabila"));
         return RetoursStore(DatabaseService::instance())
             .insertRetour({{"numero_retour", "RET26120001"}, {"vente_id", 1}, {"client_id", marie}, {"date_retour", "2026-12-18T10:00:00"},
                            {"motif", "casse"}, {"montant_rembourse", 3000}, {"devise", "CDF"}, {"company_id", 1},
                            {"created_at", "2026-12-18T10:00:00"}, {"is_synced", 0}});
     },
     [](ScreenMarksTest& t) -> QWidget* {
         auto* s = t.openAt<RetourProduitScreen>(QStringLiteral("/retours_clients"));
         EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
         // The history is on the second tab. tapRow waits for its view to be visible, which it is
         // not while another tab is in front.
         if (s) s->tabs()->setCurrentIndex(1);
         return s;
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<RetourProduitScreen*>(w);
         // Read from the data the card is drawn from, so this covers the way from the stored mark
         // to the card itself.
         const CardView card = s->historyCard(retourRow(s, id));
         return Shown{card.refusal, card.conflict};
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<RetourProduitScreen*>(w);
         tapRow(s->historyView(), retourRow(s, id));
     }},
    {"Exchanges", "echanges_contrevaleur",
     [](ScreenMarksTest&) {
         // Fields not named here keep their defaults. The named ones have to follow the order in
         // which the struct declares them.
         return RetoursStore().insertEchangeContrevaleur({.numeroEchange = QStringLiteral("ECH26120001"),
                                                          .typeClient = QStringLiteral("interne"),
                                                          .dateEchange = DateTime::local(2026, 12, 18, 9, 30),
                                                          .ancienProduitNom = QStringLiteral("Sac"),
                                                          .ancienProduitCurrency = QStringLiteral("CDF"),
                                                          .nouveauProduitId = 12,
                                                          .nouveauProduitCurrency = QStringLiteral("CDF"),
                                                          .quantiteAncien = 1,
                                                          .quantiteNouveau = 1,
                                                          .differenceAPayer = 2500,
                                                          .paymentMethod = QStringLiteral("cash"),
                                                          .companyId = 1,
                                                          .isSynced = 0});
     },
     [](ScreenMarksTest& t) -> QWidget* {
         auto* s = t.openAt<EchangeContrevaleurScreen>(QStringLiteral("/echange_contrevaleur"));
         // The wait is on the model, which can fill while its tab is still in the background; the
         // tab is changed afterwards for the tap.
         EXPECT_TRUE(waitUntil([&] { return s && s->historyModel()->rowCount() > 0; }));
         if (s) s->tabs()->setCurrentIndex(1);
         return s;
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<EchangeContrevaleurScreen*>(w);
         EXPECT_GE(echangeRow(s, id), 0);
         return Shown{s->syncMarks().refusalOf(id), s->syncMarks().conflictOf(id)};
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<EchangeContrevaleurScreen*>(w);
         tapRow(s->historyView(), echangeRow(s, id));
     }},
    {"ProductionReport", "production_mouvements",
     [](ScreenMarksTest&) {
         ProductionMouvement run;
         run.numeroProduction = QStringLiteral("PROD202612180001");
         run.recetteNom = QStringLiteral("Pain blanc");
         run.quantiteProduiteReelle = 40;
         // The run's only cost, and so the whole total that `figures` expects for a run in
         // conflict.
         run.coutTotalMatieres = 7500;
         run.companyId = 1;
         run.pendingAction = QStringLiteral("create");
         run.createdAt = Clock::now();
         return ProductionStore().insertProductionMouvement(run);
     },
     [](ScreenMarksTest& t) -> QWidget* {
         // Built directly and handed to the fixture to show, instead of being reached through
         // openRoute as the list screens are.
         auto* page = new RapportPage(1);
         t.open(page, QStringLiteral("/stock_production/rapport"));
         EXPECT_TRUE(waitUntil([&] { return !page->isLoading() && !page->rapport().runs.empty(); }));
         return page;
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<RapportPage*>(w);
         return ofBox(s->marksOf(runRow(s, id)));
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<RapportPage*>(w);
         SyncMarksBox* box = s->marksOf(runRow(s, id));
         // Here the mark itself is the tap target, not the line it stands on.
         QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
     },
     [](QWidget* w, Mark mark) {
         // The total, on the table's last line: a refused run's cost is not in it.
         QTableWidget* t = static_cast<RapportPage*>(w)->table();
         // The item is checked before use, because a table without its total line would give null.
         ASSERT_TRUE(t->item(t->rowCount() - 1, 5));
         // With the single seeded run at 7500, a refusal leaves "0 FC", while a conflict still
         // counts as made and gives "7500 FC".
         EXPECT_EQ(t->item(t->rowCount() - 1, 5)->text(), mark == Mark::refused ? QStringLiteral("0 FC") : QStringLiteral("7500 FC"));
     }},
    {"Kiosk", "pointages",
     [](ScreenMarksTest&) {
         Employe e;
         e.companyId = 1;
         e.firstName = QStringLiteral("Zoé");
         e.lastName = QStringLiteral("Kasa");
         e.statut = QStringLiteral("actif");
         e.faceEmbedding = QStringLiteral("[1.0,0.0]");
         // The employee is stored as already synced, which leaves the punch as the row awaiting
         // the server.
         e.syncId = QStringLiteral("41");
         e.isSynced = 1;
         Pointage p;
         p.employeId = StaffStore().insertEmploye(e);
         p.userId = 7;
         p.companyId = 1;
         p.succursaleId = 2;
         p.type = QStringLiteral("entree");
         p.methode = QStringLiteral("visage");
         // The kiosk's mark quotes this moment as "18/12 08:05", and the prefix checked below
         // depends on it and on the employee's name.
         p.datePointage = DateTime::local(2026, 12, 18, 8, 5);
         p.createdAt = p.datePointage;
         return StaffStore().insertPointage(p);
     },
     [](ScreenMarksTest& t) -> QWidget* {
         // With no camera to offer, the kiosk ends on an error text, and that text is the sign
         // that it has finished starting. The scan function is a stub returning an empty result.
         auto* s = new KioskScreen(std::make_unique<FakeCamera>(QList<CameraInfo>{}),
                                   [](CameraFrame, CameraDescription, QList<Employe>) -> QCoro::Task<FaceScanResult> {
                                       co_return FaceScanResult{};
                                   });
         t.open(s, QStringLiteral("/kiosk"), QSize(480, 800));
         EXPECT_TRUE(waitUntil([&] { return s->errorText().has_value(); }));
         return s;
     },
     [](QWidget* w, int64_t) {
         auto* kiosk = static_cast<KioskScreen*>(w);
         const Shown box = ofBox(kiosk->syncMarks());
         // The terminal lists no punches: the mark says whose punch it is and when.
         const QString whose = QStringLiteral("Pointage Zoé Kasa du 18/12 08:05 : ");
         // Cuts the prefix so that the rest compares with the plain mark: "Pointage Zoé Kasa du
         // 18/12 08:05 : Doublon refusé par le serveur" becomes "Doublon refusé par le serveur".
         // An absent mark stays absent, and a wrong prefix is reported before the cut.
         const auto strip = [&](const std::optional<QString>& text) -> std::optional<QString> {
             if (!text) return std::nullopt;
             EXPECT_TRUE(text->startsWith(whose)) << text->toStdString();
             return text->mid(whose.size());
         };
         return Shown{strip(box.refusal), strip(box.conflict)};
     },
     [](QWidget* w, int64_t) {
         SyncMarksBox* box = static_cast<KioskScreen*>(w)->syncMarks();
         QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
     }},
    {"SalesHistory", "ventes",
     [](ScreenMarksTest&) {
         RetourSeed seed(DatabaseService::instance());
         // The product is seeded before the sale because the sale's line refers to it by id.
         const int64_t pain = seed.product(QStringLiteral("Pain"), 1500, 2, 10);
         const int64_t sale = seed.sale(QStringLiteral("VTE-2026-00017"), std::nullopt, Clock::now(), {{pain, 2, 1500}},
                                        QStringLiteral("CDF"), std::nullopt);
         // Rung up at the branch the session works in.
         sqlite::exec(ScreenMarksTest::db(), "UPDATE ventes SET succursale_id = 2, created_by = 7 WHERE id = ?", {sale});
         return sale;
     },
     [](ScreenMarksTest& t) -> QWidget* {
         auto* s = t.openAt<HistoriqueVentesScreen>(QStringLiteral("/historique_ventes"));
         EXPECT_TRUE(waitUntil([&] { return s && s->cardCount() > 0; }));
         return s;
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<HistoriqueVentesScreen*>(w);
         const int row = saleRow(s, id);
         return Shown{s->cardRefusal(row), s->cardConflict(row)};
     },
     [](QWidget* w, int64_t id) {
         auto* s = static_cast<HistoriqueVentesScreen*>(w);
         // The button is drawn on the card rather than being a widget, so it is found by its label
         // and clicked through the list's viewport. An empty rectangle means the card offers no
         // such button.
         const QRect button = s->cardButton(saleRow(s, id), QStringLiteral("Régler le conflit"));
         ASSERT_FALSE(button.isEmpty());
         QTest::mouseClick(s->listView()->viewport(), Qt::LeftButton, {}, button.center());
     }},
};

// Both marks share the seeding and the first reading. A refused row stops there; a row in conflict
// goes on through menu, confirmation dialog, stored mark and finally the screen.
TEST_P(ScreenMarksTest, TheRowShowsItsMarkAndAConflictIsSettledAsOnTheKit) {
    const auto& [c, mark] = GetParam();
    const int64_t id = c.seed(*this);
    if (mark == Mark::refused) {
        keys().markRefused(c.table, id, kRefused);
    } else {
        // Brings the row to conflict by the full path: sent, answer unknown, then in conflict. The
        // unknown outcome matters later, when the test checks that settling clears it along with
        // the conflict.
        keys().markAttempt(c.table, id, Clock::now().toIso());
        keys().markOutcomeUnknown(c.table, id);
        keys().markConflict(c.table, id, sync::conflictMessage());
    }
    QWidget* s = c.open(*this);
    ASSERT_TRUE(s);
    const Shown shown = c.shown(s, id);
    // Only the production report has figures to check; for the other screens this function is
    // empty and calling it would throw.
    if (c.figures) c.figures(s, mark);
    if (mark == Mark::refused) {
        EXPECT_EQ(shown.refusal, kRefused);
        EXPECT_FALSE(shown.conflict);
        return;
    }
    EXPECT_EQ(shown.conflict, sync::conflictMessage());
    EXPECT_FALSE(shown.refusal);

    // The user's tap offers the kit's two settlements; "send again", confirmed, settles the row.
    c.askSettlement(s, id);
    QMenu* menu = nullptr;
    // The wait keeps the menu it finds, so the same pointer serves the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return (menu = settlementMenuShown()) != nullptr; }));
    // The other settlement is checked for presence only; it is not carried out here.
    ASSERT_TRUE(entry(menu, kConflictAlreadyStoredAction));
    QAction* resend = entry(menu, kConflictResendAction);
    ASSERT_TRUE(resend);
    EXPECT_EQ(resend->text(), QStringLiteral("Renvoyer comme nouvel enregistrement"));
    // Triggering an action from code does not close its menu, so the menu is closed by hand before
    // the dialog is dealt with.
    resend->trigger();
    menu->close();
    KesoruDialog* dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->clickButton(QStringLiteral("Renvoyer")));
    // Checks the stored mark first and the screen last, so a failure tells whether the settlement
    // or the refresh went wrong.
    ASSERT_TRUE(waitUntil([&] { return !keys().conflictOf(c.table, id); }));
    EXPECT_TRUE(keys().unknownOutcomes(c.table).empty()) << "the row goes again at the next push, as a create";
    EXPECT_TRUE(waitUntil([&] { return !c.shown(s, id).conflict; })) << "its mark goes as the screen reads its rows again";
}

// The name generator joins screen and mark, for example "ProductsRefused" or "KioskInConflict".
INSTANTIATE_TEST_SUITE_P(Screens, ScreenMarksTest,
                         ::testing::Combine(::testing::ValuesIn(kScreens), ::testing::Values(Mark::refused, Mark::inConflict)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Mark::refused ? "Refused" : "InConflict");
                         });

// The marks as they look on the catalogue, light and dark, as a grid of tiles and as a column.
using ScreenMarksShotTest = ScreenMarksTest;

// The alias gives this test a suite name of its own, outside the parameterised one. It runs
// without a parameter, so GetParam() must not be called here or in the fixture's SetUp.
TEST_F(ScreenMarksShotTest, ProductCardsWithTheirMarks) {
    const int64_t refused = kScreens[0].seed(*this);
    keys().markRefused("products", refused, kRefused);
    Product other;
    other.name = QStringLiteral("Huile de palme");
    other.price = other.sellingPrice = 4000;
    other.currencyId = 2;
    other.stock = 3;
    other.nature = QStringLiteral("product");
    other.companyId = 1;
    other.succursaleId = 2;
    const int64_t doubtful = CatalogueStore().insertProduct(other);
    // The conflict mark alone is enough for display; the attempt and unknown outcome are left out
    // because nothing is settled here.
    keys().markConflict("products", doubtful, sync::conflictMessage());
    // Four passes over the same two rows, each in a new window. The theme preference is set before
    // the page is built.
    for (const bool dark : {false, true})
        for (const QSize size : {QSize(1200, 800), QSize(480, 800)}) {
            prefs().setBool(kDashboardDarkModeKey, dark);
            auto* s = openAt<ProductsScreen>(QStringLiteral("/products"), size);
            // Waits for both products, so that no picture is taken with a card missing.
            ASSERT_TRUE(waitUntil([&] { return s && !s->isShowingSpinner() && s->cardModel()->rowCount() == 2; }));
            QTest::qWait(30);
            // The 900 threshold only picks the file name: 1200 gives "wide" and 480 gives
            // "narrow", as in "product_marks_dark_narrow".
            const QString shot = saveScreenshot(window(), QStringLiteral("product_marks_%1_%2")
                                                              .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                                   size.width() > 900 ? QStringLiteral("wide") : QStringLiteral("narrow")));
            // Loading the file back proves that a readable picture was written. Its content is not
            // compared with anything.
            EXPECT_FALSE(QImage(shot).isNull());
            closeWindow();
        }
}

} // namespace
