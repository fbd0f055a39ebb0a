/*
 * Drives the production screens through their own widgets and checks the outcome in the visible
 * texts, the local database, the snack bar messages and the exported PDF. A test signs in with
 * chosen rights, seeds products or a whole recipe, and then opens the screen, which reads that
 * data as it loads. Most steps finish later on the event loop, so helpers poll until a page, sheet
 * or message is there before the next step. Exports go to a fake share service that records each
 * call, and screenshots are saved along the way for viewing by eye.
 */
#include "core/preferences.h"
#include "screens/production/production_pages.h"
#include "screens/production/recettes_page.h"
#include "screens/production/stock_production_screen.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/production_store.h"
#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Where the screenshots and rendered pages of these screens are looked at.
QString shotPath(const QString& name) {
    // The folder is created here because saving an image does not create missing directories.
    const QString dir = shotsFolder(QStringLiteral("production"));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// Fixture shared by the production tests. signIn() and the seeding helpers must run before
// openScreen(), and the ids stay 0 until bakery() has filled them.
class StockProductionScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto fake = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before ownership moves to the service, since `fake` is empty
        // afterwards. Tests read the recorded exports through it.
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
        // Messages outlive a test, and lastSnack() could otherwise match one left by the previous
        // test.
        SnackBar::clearRecent();
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boulangerie Élite"}, {"address", "Gombe"}, {"phone", "0990"}});
    }
    void TearDown() override {
        ScreenTest::TearDown();
        // The fake is withdrawn here, so `share` must not be used after this call.
        PrintShareService::setInstance(nullptr);
    }
    // The two flags are separate rights, stored as 1 or 0. In these tests a viewer with `allow`
    // gets the form, a viewer with `manage` also gets the recipes, a manager with neither is
    // refused, and a company_admin with neither is let in. The first and last names come back as
    // the agent in the stock page header.
    void signIn(const QString& level, bool allow, bool manage) {
        Json u = userJson(7, 1, std::nullopt, level);
        u["allow_production"] = allow ? 1 : 0;
        u["manage_production_recettes"] = manage ? 1 : 0;
        u["first_name"] = "Jean";
        u["last_name"] = "Ilunga";
        storeSession(1, u);
    }
    // Stock and purchase price are the figures the tests rely on: the first limits a run, the
    // second gives its cost in the report. Company 1 matches the signed-in user.
    int64_t addProduct(const QString& name, double stock, double purchase, const QString& nature) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.purchasePrice = purchase;
        p.nature = nature;
        p.companyId = 1;
        return CatalogueStore().insertProduct(p);
    }
    // Farine 2 kg per base (reference), Sucre 0.5 per base; 40 pains a base.
    void bakery(double farine = 100) {
        // The flour stock is the parameter because flour is what limits a run in these tests;
        // sugar is always 100, far above what is used. The finished product starts at 0.
        farineId = addProduct(QStringLiteral("Farine"), farine, 1000, QStringLiteral("consommable"));
        sucreId = addProduct(QStringLiteral("Sucre"), 100, 2000, QStringLiteral("consommable"));
        painId = addProduct(QStringLiteral("Pain"), 0, 0, QStringLiteral("product"));
        ProductionRecette r;
        r.nom = QStringLiteral("Pain blanc");
        r.produitFiniId = painId;
        r.produitFiniNom = QStringLiteral("Pain");
        r.quantiteProduite = 40;
        r.uniteProduit = QStringLiteral("pains");
        r.companyId = 1;
        // The recipe is stored as a local creation not yet pushed, and the list test expects its
        // card to be marked as pending.
        r.pendingAction = QStringLiteral("create");
        r.createdAt = DateTime::local(2025, 3, 1);
        RecetteIngredient f;
        f.produitIngredientId = farineId;
        f.quantiteNecessaire = 2;
        f.uniteAffichage = QStringLiteral("kg");
        // A recipe has exactly one reference ingredient, the one whose quantity the user types.
        // The multiplier is that quantity divided by this ingredient's base amount, here 2.
        f.estReference = true;
        RecetteIngredient s;
        s.produitIngredientId = sucreId;
        s.quantiteNecessaire = 0.5;
        recetteId = ProductionStore().insertRecetteWithIngredients(r, {f, s});
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
    // returns a value. The predicate tests `s` first, so a page of another type ends in a failed
    // wait and not in a null access.
    StockProductionScreen* openScreen() {
        openRoute(QStringLiteral("/stock_production"));
        auto* s = qobject_cast<StockProductionScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // Waits until the current page is a T that has finished loading. While another page is on top
    // the cast gives null and the polling goes on, so callers still have to check the result. The
    // short wait at the end lets pending events run.
    template <class T>
    T* waitPage() {
        T* page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<T*>(navigator()->currentPage())) && !page->isLoading(); }));
        QTest::qWait(20);
        return page;
    }
    // Opens the recipe chooser as a user would and waits for the choice to reach the screen, since
    // it may arrive after pick() returns. A fatal assertion in here leaves this helper but not the
    // calling test.
    void pickRecipe(StockProductionScreen* s, int row = 0) {
        click(s->recetteField());
        ChooserSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = ChooserSheet::openChooser()) != nullptr; }));
        sheet->pick(row);
        ASSERT_TRUE(waitUntil([&] { return s->recetteChoisie().has_value(); }));
    }
    // Matches the entry by its exact text. An entry that does not exist triggers nothing, and the
    // test then fails at its next wait.
    void triggerMenu(StockProductionScreen* s, const QString& entry) {
        for (QAction* a : s->menu()->actions())
            if (a->text() == entry) a->trigger();
    }
    // Returns an empty string when no message was shown, so it can be polled before the first one
    // appears.
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    // Meant for COUNT queries, which give exactly one row; the statement must be stepped once
    // before its column can be read.
    int64_t count(const std::string& sql) {
        SQLite::Statement q(DatabaseService::instance().database(), sql);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }

    // Not owned: the print service holds the object from SetUp to TearDown.
    FakePrintShare* share = nullptr;
    int64_t farineId = 0, sucreId = 0, painId = 0, recetteId = 0;
};

TEST_F(StockProductionScreenTest, RightsDecideTheScreenTheMenuAndTheEmptyHint) {
    signIn(QStringLiteral("viewer"), true, false);
    StockProductionScreen* s = openScreen();
    // The list is wrapped in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(s->menuEntries(), (QStringList{"Stock", "Rapport"}));
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Aucune recette disponible. Contactez un administrateur.")));
    // With no recipe in the database there is nothing to launch, so the button is hidden, not just
    // disabled.
    EXPECT_FALSE(s->lancerButton()->isVisible());
    // The window is closed before the next user signs in, so that the screen is opened afresh
    // under the new rights.
    closeWindow();

    // The right to manage recipes is enough to enter the screen, even with allow_production at 0.
    // The hint changes with it: this user is sent to the menu, the previous one to an
    // administrator.
    signIn(QStringLiteral("viewer"), false, true);
    s = openScreen();
    EXPECT_EQ(s->menuEntries(), (QStringList{"Recettes", "Stock", "Rapport"}));
    EXPECT_TRUE(visibleTexts(s).contains(
        QStringLiteral("Aucune recette disponible. Créez-en une depuis le menu ⋮ > Recettes.")));
    closeWindow();

    // The manager level gives no access by itself. The title stays on the page next to the
    // refusal.
    signIn(QStringLiteral("manager"), false, false);
    s = openScreen();
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer la production.")));
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Stock de production")));
}

TEST_F(StockProductionScreenTest, OfflineTheStripSaysRunsStayLocal) {
    signIn(QStringLiteral("company_admin"), false, false);
    serverAway();
    // The timings are shortened before the screen opens so that the loss of the server is noticed
    // within the wait below.
    ConnectivityService::setTimings({300ms, 200ms, 50ms});
    StockProductionScreen* s = openScreen();
    ASSERT_TRUE(waitUntil([&] { return s->banner()->isShowingOffline(); }));
    EXPECT_TRUE(s->banner()->isVisible());
    EXPECT_EQ(s->banner()->sentence(), QStringLiteral("Mode hors ligne - les productions et recettes restent enregistrées "
                                                      "localement et seront synchronisées automatiquement au retour de la connexion"));
}

TEST_F(StockProductionScreenTest, TheFormPreviewsTheRunAndTheRunIsWritten) {
    signIn(QStringLiteral("company_admin"), false, false);
    // Flour is cut to 10 so that the test can reach the limit of the stock.
    bakery(10);
    StockProductionScreen* s = openScreen();
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Sélectionnez une recette pour démarrer une production.")));
    pickRecipe(s);
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Produit fini : Pain - rendement de base 40 pains")));
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Quantité de \"Farine\" utilisée")));
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Nécessaire pour la recette de base : 2 kg")));
    // A chosen recipe is not enough: without a quantity the run cannot start.
    EXPECT_FALSE(s->lancerButton()->isEnabled());

    typeText(s->quantiteField(), QStringLiteral("5"));
    // 5 kg typed against a base of 2 kg gives 5 / 2 = 2.5, hence 40 x 2.5 = 100 loaves and 0.5 x
    // 2.5 = 1.25 of sugar. Each line shows the need against the stock.
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Multiplicateur : 2.500")));
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Quantité produite estimée : 100 pains")));
    ASSERT_EQ(s->lignesAffichees().size(), 2);
    EXPECT_EQ(s->lignesAffichees()[0].valeurs, QStringLiteral("5 / 10"));
    EXPECT_EQ(s->lignesAffichees()[1].valeurs, QStringLiteral("1.25 / 100"));
    EXPECT_TRUE(s->lancerButton()->isEnabled());
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("production_run.png")));

    // Past the tolerance the line turns red and the run cannot start.
    s->quantiteField()->clear();
    // The comma is accepted as a decimal separator. The need is 10.001 for a stock of 10, an
    // excess of 0.001, which is refused.
    typeText(s->quantiteField(), QStringLiteral("10,001"));
    EXPECT_TRUE(s->lignesAffichees()[0].rouge);
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Stock insuffisant pour au moins un ingrédient.")));
    EXPECT_FALSE(s->lancerButton()->isEnabled());
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("production_short.png")));
    s->quantiteField()->clear();
    // An excess of 0.00005 is still accepted, so the tolerance lies between this and the 0.001
    // refused above.
    typeText(s->quantiteField(), QStringLiteral("10.00005"));
    EXPECT_FALSE(s->lignesAffichees()[0].rouge);

    s->quantiteField()->clear();
    typeText(s->quantiteField(), QStringLiteral("5"));
    typeText(static_cast<QWidget*>(s->notesField()), QStringLiteral("fournée du matin"));
    click(s->lancerButton());
    // The message marks the end of the write, so the checks on the form and the database wait for
    // it.
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Production enregistrée ✅"); }));
    EXPECT_FALSE(s->recetteChoisie());
    EXPECT_TRUE(s->quantiteField()->text().isEmpty());
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("Sélectionnez une recette pour démarrer une production.")));
    // One run gives three stock movements: flour and sugar go out, bread comes in.
    EXPECT_EQ(count("SELECT COUNT(*) FROM stock_movements WHERE reference LIKE 'PRODX%'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM production_mouvements WHERE notes = 'fournée du matin'"), 1);
    // Looks at the list held by the screen, not the database: 10 kg less the 5 used must already
    // show there.
    for (const Product& p : s->etat().produits) {
        if (p.id == farineId) {
            EXPECT_DOUBLE_EQ(p.stock, 5) << "the list holds the new figure";
        }
    }
}

TEST_F(StockProductionScreenTest, AFailingLoadShowsTheErrorInPlaceOfTheSpinner) {
    signIn(QStringLiteral("company_admin"), false, false);
    // The table is renamed before the screen opens, so its first query fails. openScreen() also
    // expects loading to end, which means a failure must clear the loading state as well.
    DatabaseService::instance().database().exec("ALTER TABLE production_recettes RENAME TO production_recettes_gone");
    StockProductionScreen* s = openScreen();
    QStringList errors;
    for (const QString& t : visibleTexts(s))
        if (t.startsWith(QStringLiteral("❌ "))) errors << t;
    // Exactly one error is shown, and it carries the name of the table that could not be read.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("production_recettes"))) << errors[0].toStdString();
}

TEST_F(StockProductionScreenTest, TheRecipeFormSavesOneReferenceAndTheListRefusesADeletionWithAPendingRun) {
    signIn(QStringLiteral("viewer"), false, true);
    bakery();
    StockProductionScreen* s = openScreen();
    triggerMenu(s, QStringLiteral("Recettes"));
    auto* page = waitPage<RecettesPage>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    ASSERT_EQ(page->visibleCount(), 1);
    EXPECT_EQ(page->cardAt(0).subtitle, QStringLiteral("Pain - 40 pains - 2 ingrédient(s)"));
    EXPECT_TRUE(page->cardAt(0).pendingSync);

    click(page->addButton());
    RecetteFormSheet* form = nullptr;
    // The form is looked up as a child of the main window, because it opens as a sheet inside it
    // and not as a page of the navigator.
    ASSERT_TRUE(waitUntil([&] { return (form = window()->findChild<RecetteFormSheet*>()) != nullptr; }));
    EXPECT_TRUE(visibleTexts(form).contains(QStringLiteral("Aucun ingrédient - appuyez sur \"Ajouter\"")));
    typeText(form->nomField(), QStringLiteral("Brioche"));
    // Typed with a comma; the query after saving expects 12.5 in the database.
    typeText(form->rendementField(), QStringLiteral("12,5"));
    click(form->produitFiniField());
    ChooserSheet* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (chooser = ChooserSheet::openChooser()) != nullptr; }));
    typeText(chooser->searchField(), QStringLiteral("pai"));
    // The search ignores case and leaves just "Pain" out of the three products, so row 0 is known.
    ASSERT_EQ(chooser->visibleCount(), 1);
    chooser->pick(0);
    ASSERT_TRUE(waitUntil([&] { return form->form().produitFini.has_value(); }));
    click(form->ajouterButton());
    // The sheet must also be visible, so that a hidden chooser is not taken for the one just
    // opened.
    ASSERT_TRUE(waitUntil([&] { return (chooser = ChooserSheet::openChooser()) != nullptr && chooser->isVisible(); }));
    chooser->pick(0); // Farine
    ASSERT_TRUE(waitUntil([&] { return form->rows().size() == 1; }));
    QWidget* row = form->rows()[0];
    auto* ref = row->findChild<QCheckBox*>(QStringLiteral("reference"));
    EXPECT_TRUE(ref->isChecked()) << "the first row is the reference at once";
    typeText(row->findChild<QLineEdit*>(QStringLiteral("quantite")), QStringLiteral("3"));
    // Unticking the single row leaves no reference at all, and saving must refuse that with a
    // warning. The form stays open with its contents, so ticking the box again is enough to save.
    click(ref);
    EXPECT_FALSE(ref->isChecked());
    click(form->enregistrerButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Choisissez exactement un ingrédient de référence"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("recette_form.png")));
    click(ref);
    click(form->enregistrerButton());
    // Waits for both the new card and the end of the reload, so that the database and the cards
    // can be read at rest.
    ASSERT_TRUE(waitUntil([&] { return page->visibleCount() == 2 && !page->isLoading(); }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM production_recettes WHERE nom = 'Brioche' AND quantite_produite = 12.5"), 1);
    QTest::qWait(50);
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("recettes_list.png")));

    // "Pain blanc" is listed first (name order); a run of it is still waiting for its push.
    ProductionMouvement run;
    // The run is written straight to the store, as one created locally and not yet pushed. Its
    // recetteId ties it to "Pain blanc", which is what blocks the deletion below.
    run.numeroProduction = QStringLiteral("PRODX202503070001");
    run.recetteId = recetteId;
    run.companyId = 1;
    run.pendingAction = QStringLiteral("create");
    run.createdAt = DateTime::local(2025, 3, 7);
    ProductionStore().insertProductionMouvement(run);
    // Index 1 is the second card, since "Brioche" sorts before "Pain blanc". The title is checked
    // so that the deletion is aimed at the right recipe.
    ASSERT_EQ(page->cardAt(1).title, QStringLiteral("Pain blanc"));
    ASSERT_TRUE(page->triggerAction(1, QStringLiteral("supprimer")));
    KesoruDialog* ask = waitForDialog();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->content().text, QStringLiteral("Supprimer \"Pain blanc\" ? Les productions déjà réalisées avec cette "
                                                  "recette ne sont pas affectées."));
    // The refusal comes after the confirmation: the dialog is the ordinary one, and the pending
    // run is found once the user has agreed.
    ask->clickButton(QStringLiteral("Supprimer"));
    ASSERT_TRUE(waitUntil([&] {
        return lastSnack() == QStringLiteral("Suppression impossible : des productions de cette recette ne sont pas encore synchronisées");
    }));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    // Both recipes are still there, so the refused deletion removed nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM production_recettes"), 2);

    // Back on the production screen, the new recipe is offered.
    navigator()->pop();
    // The screen was opened with one recipe and has to reload on return to hold two.
    ASSERT_TRUE(waitUntil([&] { return s->etat().recettes.size() == 2; }));
}

TEST_F(StockProductionScreenTest, RecipeScreenshotsLightDarkWideNarrow) {
    signIn(QStringLiteral("viewer"), false, true);
    bakery();
    for (const bool dark : {false, true})
        for (const QSize size : {QSize(1200, 800), QSize(420, 800)}) {
            prefs().setBool(kDashboardDarkModeKey, dark);
            // The page is built directly, with the product list as an argument, instead of being
            // reached through the menu; the preference is set first so that it opens in the right
            // palette.
            auto* page = new RecettesPage(1, std::nullopt, CatalogueStore().getAllProducts(1));
            open(page, QStringLiteral("/stock_production"), size);
            ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
            ASSERT_EQ(page->visibleCount(), 1);
            // The threshold of 600 just names the files: 1200 becomes "wide" and 420 "narrow".
            const QString look = QStringLiteral("%1_%2").arg(dark ? "dark" : "light", size.width() > 600 ? "wide" : "narrow");
            QTest::qWait(30);
            window()->grab().save(shotPath(QStringLiteral("recettes_") + look + QStringLiteral(".png")));
            ASSERT_TRUE(page->triggerAction(0, QStringLiteral("modifier")));
            RecetteFormSheet* form = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (form = window()->findChild<RecetteFormSheet*>()) != nullptr; }));
            // Gives the sheet time to settle before it is photographed.
            QTest::qWait(300);
            window()->grab().save(shotPath(QStringLiteral("recette_form_") + look + QStringLiteral(".png")));
            closeWindow();
        }
}

TEST_F(StockProductionScreenTest, TheStockPageOrdersAndColoursAndExportsItsDocument) {
    signIn(QStringLiteral("company_admin"), false, false);
    // The names and figures are chosen so that neither insertion order nor plain name order gives
    // the expected table. They cover a whole number, a fraction, zero, a negative stock and a
    // service.
    addProduct(QStringLiteral("zeta"), 12, 0, QStringLiteral("product"));
    addProduct(QStringLiteral("Beurre"), 0, 0, QStringLiteral("consommable"));
    addProduct(QStringLiteral("Alpha"), -3, 0, QStringLiteral("product"));
    addProduct(QStringLiteral("Sel"), 2.5, 0, QStringLiteral("consommable"));
    addProduct(QStringLiteral("Coupe"), 9, 0, QStringLiteral("service"));
    StockProductionScreen* s = openScreen();
    triggerMenu(s, QStringLiteral("Stock"));
    QPushButton* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (entry = window()->findChild<QPushButton*>(QStringLiteral("Stock de produit"))) != nullptr; }));
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("stock_chooser.png")));
    click(entry);
    auto* page = waitPage<StockActuelPage>();
    ASSERT_TRUE(page);
    QTableWidget* t = page->table();
    // Five products were added but four rows are expected, because the service has no stock to
    // show.
    ASSERT_EQ(t->rowCount(), 4);
    QStringList rows;
    for (int r = 0; r < 4; ++r) rows << t->item(r, 0)->text() + QLatin1Char('|') + t->item(r, 1)->text() + QLatin1Char('|') + t->item(r, 2)->text();
    // Positive stocks come first, then zero, then the negative one. Among the positive ones the
    // quantity does not decide, as 2.5 stands before 12.
    EXPECT_EQ(rows, (QStringList{"Sel|Matière première|2.5", "zeta|Produit fini|12", "Beurre|Matière première|0", "Alpha|Produit fini|-3"}));
    EXPECT_EQ(t->item(0, 2)->foreground().color(), QColor(Qt::black));
    // Zero counts as a shortage just like a negative figure, so both rows have the danger colour
    // while stock in hand stays black.
    EXPECT_EQ(t->item(2, 2)->foreground().color(), toneColors(StatusTone::Danger, false).solid);
    EXPECT_EQ(t->item(3, 2)->foreground().color(), toneColors(StatusTone::Danger, false).solid);
    EXPECT_TRUE(page->headerLines().contains(QStringLiteral("Boulangerie Élite")));
    EXPECT_TRUE(page->headerLines().contains(QStringLiteral("Agent: Jean Ilunga")));
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("stock_produit.png")));

    click(page->exportButton());
    // Waits for the recorded call and for the page to leave its exporting state; the call list
    // must not be indexed before it has an entry.
    ASSERT_TRUE(waitUntil([&] { return share->calls.size() == 1 && !page->isExporting(); }));
    // The name carries the real current date, as this fixture does not fix the clock.
    EXPECT_EQ(share->calls[0].name, QStringLiteral("stock_produit_") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) +
                                        QStringLiteral(".pdf"));
    const ReadPdf pdf = readPdf(share->calls[0].pdf);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Stock disponible")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Matière première")));
    renderPdfPage(share->calls[0].pdf, 0, 1.5).save(shotPath(QStringLiteral("stock_produit_pdf.png")));
}

TEST_F(StockProductionScreenTest, TheMovementAndReportPagesFollowThePeriodAndExport) {
    signIn(QStringLiteral("company_admin"), false, false);
    bakery();
    StockProductionScreen* s = openScreen();
    pickRecipe(s);
    typeText(s->quantiteField(), QStringLiteral("5"));
    click(s->lancerButton());
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == QStringLiteral("Production enregistrée ✅"); }));

    triggerMenu(s, QStringLiteral("Stock"));
    QPushButton* entry = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (entry = window()->findChild<QPushButton*>(QStringLiteral("Mouvement de production"))) != nullptr; }));
    click(entry);
    auto* moves = waitPage<MouvementsProductionPage>();
    ASSERT_TRUE(moves);
    // The single run gives one row per product touched: flour, sugar and bread.
    ASSERT_EQ(moves->table()->rowCount(), 3);
    QStringList sens;
    // Column 3 holds the direction. The test collects it from each row and looks up the entry by
    // text, so it does not depend on the order of the rows.
    for (int r = 0; r < 3; ++r) sens << moves->table()->item(r, 3)->text();
    EXPECT_TRUE(sens.contains(QStringLiteral("↑ Entrée (produit)")));
    EXPECT_EQ(moves->table()->item(sens.indexOf(QStringLiteral("↑ Entrée (produit)")), 3)->foreground().color(), QColor(0x2E, 0x7D, 0x32));
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("mouvements_production.png")));
    click(moves->exportButton());
    ASSERT_TRUE(waitUntil([&] { return share->calls.size() == 1 && !moves->isExporting(); }));
    // The name goes on with a date whose day is 01, so the period shown by default has to begin on
    // the first of a month.
    EXPECT_TRUE(share->calls[0].name.startsWith(QStringLiteral("mouvements_production_01-")));
    EXPECT_TRUE(readPdf(share->calls[0].pdf).text().contains(QStringLiteral("↑ Entrée (produit)")));
    renderPdfPage(share->calls[0].pdf, 0, 1.5).save(shotPath(QStringLiteral("mouvements_production_pdf.png")));

    // A period without runs: the table says so.
    click(moves->periodButton());
    DateRangeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    // January 2021 lies well before the run just made, so no movement can fall in it.
    dialog->periodBox()->setPeriod(QDate(2021, 1, 1), QDate(2021, 1, 31));
    click(dialog->okButton());
    // An empty period still gives one row, which holds the message in its first cell.
    ASSERT_TRUE(waitUntil([&] { return moves->table()->rowCount() == 1 && !moves->isLoading(); }));
    EXPECT_EQ(moves->table()->item(0, 0)->text(), QStringLiteral("Aucun mouvement sur cette période"));
    // Goes back to the production screen, whose menu opens the report.
    navigator()->pop();

    triggerMenu(s, QStringLiteral("Rapport"));
    auto* report = waitPage<RapportPage>();
    ASSERT_TRUE(report);
    // One row for the run and one for the total, which is why both show the same cost and the
    // second is bold.
    ASSERT_EQ(report->table()->rowCount(), 2);
    // The cost comes from the purchase prices: 5 kg of flour at 1000 is 5000, 1.25 of sugar at
    // 2000 is 2500, together 7500.
    EXPECT_EQ(report->table()->item(0, 5)->text(), QStringLiteral("7500 FC"));
    // The 7 is the id of the user stored by signIn().
    EXPECT_EQ(report->table()->item(0, 6)->text(), QStringLiteral("Utilisateur #7"));
    EXPECT_EQ(report->table()->item(1, 5)->text(), QStringLiteral("7500 FC"));
    EXPECT_TRUE(report->table()->item(1, 5)->font().bold());
    QTest::qWait(30);
    window()->grab().save(shotPath(QStringLiteral("rapport_production.png")));
    click(report->exportButton());
    // The count is 2 because the same fake already recorded the export of the movements; the
    // report is therefore at index 1.
    ASSERT_TRUE(waitUntil([&] { return share->calls.size() == 2 && !report->isExporting(); }));
    EXPECT_TRUE(share->calls[1].name.startsWith(QStringLiteral("rapport_production_01-")));
    renderPdfPage(share->calls[1].pdf, 0, 1.5).save(shotPath(QStringLiteral("rapport_production_pdf.png")));
    // The period is set directly, without the dialog, which the movements page has already
    // exercised.
    report->setPeriode(QDate(2021, 1, 1), QDate(2021, 1, 31));
    EXPECT_EQ(report->emptyText(), QStringLiteral("Aucune production sur cette période"));
}

} // namespace
