/*
 * Drives the counter-value exchange screen through its real widgets, over a local SQLite database,
 * a fake server and a fake printing service. The fixture seeds one company and three products,
 * opens the route under a chosen access level and waits until the opening synchronisation is over,
 * so a test starts from a quiet screen. Tests then pick products and type quantities as a user
 * would, and check the result in three places: the form and its snack bars, the database rows and
 * stocks, and the requests received. State is shared through singletons, so the fake printer has
 * to be installed before the screen opens and removed once the synchronisation has ended.
 */
#include "core/sqlite_helpers.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/sync/sync_service.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "widgets/chooser_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

const QString kRefusal =
    QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les échanges avec contre-valeur.");

// Gives an instant in March 2025 whose milliseconds since the epoch end in the four digits of
// tail, which the recording test expects to find at the end of the exchange number: 427 gives
// ECH25030427.
DateTime marchInstantEndingIn(int tail) {
    const DateTime base = DateTime::local(2025, 3, 12, 15, 0, 0);
    const int64_t ms = base.millisecondsSinceEpoch();
    // The added 10000 keeps the remainder positive when the base already ends above tail. With a
    // base ending in 9000 and a tail of 427, 427 - 9000 = -8573 becomes 1427, and 9000 + 1427 ends
    // in 0427. At most 9999 ms are added, so the month cannot change. The final factor turns
    // milliseconds into microseconds.
    return base.addMicroseconds((((tail - ms % 10000) % 10000 + 10000) % 10000) * 1000);
}

class EchangeScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto fake = std::make_unique<FakePrintShare>();
        // The raw pointer is taken before the move because the service owns the fake afterwards;
        // share only observes it.
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
        SQLite::Database& db = DatabaseService::instance().database();
        // The rate of 0 is deliberate: it makes the screen fall back to 2800, and the amounts
        // expected below are worked out with that figure.
        sqlite::exec(db, "INSERT INTO companies (id, company_name, usd_rate) VALUES (5, 'Boulangerie Élite', 0)");
        // Prices and stocks are chosen so that two bags of sugar (2 x 1500) pay exactly for one of
        // flour (3000), which makes the recorded exchange come out with nothing to pay.
        sugar = addProduct("Sucre", 1500, 2, 5, "501");
        flour = addProduct("Farine", 3000, 2, 4, "502");
        rice = addProduct("Riz", 30000, 2, 9, "503");
        server().reply(QStringLiteral("POST"), QStringLiteral("echanges_contrevaleur.php"),
                       FakeReply::json({{"success", true}, {"id", 900}}));
        // The server's list is empty, so a synchronisation brings in no exchange and the row
        // counts reflect what the test itself wrote.
        server().reply(QStringLiteral("GET"), QStringLiteral("echanges_contrevaleur.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    void TearDown() override {
        // A push started by a test may still be running when its body ends. It is waited for
        // first, so that the base fixture is not taken down underneath it.
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        ScreenTest::TearDown();
        // The service gives up the fake here, so share must not be used past this point.
        PrintShareService::setInstance(nullptr);
    }
    // Stores a product for company 5, the company openAs signs in to, and returns its local id.
    // That id differs in role from syncId, which is the identifier on the server's side.
    int64_t addProduct(const char* name, double price, int64_t currency, double stock, const char* syncId) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.sellingPrice = price;
        p.currencyId = currency;
        p.stock = stock;
        p.companyId = 5;
        p.syncId = QString::fromLatin1(syncId);
        p.isSynced = 1;
        const int64_t id = CatalogueStore().insertProduct(p);
        // Known to the server: the exchange's push does not wait for the catalogue's.
        sqlite::exec(DatabaseService::instance().database(), "UPDATE products SET sync_id = ?, is_synced = 1 WHERE id = ?",
                     {syncId, id});
        return id;
    }
    // Reads the database again instead of the screen's own list, so a stock check proves what was
    // written. The result is dereferenced directly: the id must belong to company 5.
    double stockOf(int64_t id) { return CatalogueStore().getProduct(id, 5)->stock; }
    int64_t rows() {
        return sqlite::query(DatabaseService::instance().database(), "SELECT COUNT(*) AS n FROM echanges_contrevaleur")
            .front()["n"].get<int64_t>();
    }

    // Signs in before opening the route, because the screen decides on access as it opens. A
    // manager needs right set to true to get the form, while a company_admin gets it without.
    EchangeContrevaleurScreen* openAs(const QString& accessLevel, bool right = false) {
        Json user = userJson(3, 5, 1, accessLevel);
        if (right) user["allow_contre_valeur"] = 1;
        storeSession(5, user);
        openRoute(QStringLiteral("/echange_contrevaleur"));
        auto* s = qobject_cast<EchangeContrevaleurScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        // The null check in the lambda matters: the expectation above does not stop the function,
        // so a wrong page ends in failed waits and not in a crash.
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        // The background synchronisation of the opening ends before the user acts.
        EXPECT_TRUE(waitUntil([&] { return s && s->runningTasks() == 0 && !SyncService::isSyncInProgress(); }));
        return s;
    }
    // Finds a child widget by object name. The check is non-fatal since GoogleTest's ASSERT macros
    // cannot be used in a function that returns a value; the failure message carries the missing
    // name.
    template <class W>
    W* child(EchangeContrevaleurScreen* s, const char* name) {
        W* w = s->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Chooses a product as a user does: opens the sheet, types the search, clicks the first row
    // and waits for the sheet to close. The ASSERT macros leave this helper only, so the calling
    // test carries on after a failure here.
    void pickProduct(EchangeContrevaleurScreen* s, const char* button, const QString& search) {
        click(child<QPushButton>(s, button));
        ProductPickerSheet* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sheet = ProductPickerSheet::openPicker()) != nullptr; }));
        ProductPicker* picker = sheet->picker();
        EXPECT_EQ(picker->searchField()->placeholderText(), QStringLiteral("Rechercher un produit..."));
        typeText(picker->searchField(), search);
        // Row 0 is clicked blindly below, so the search has to narrow the list to a single product
        // first.
        ASSERT_EQ(picker->visibleCount(), 1);
        QTest::mouseClick(picker->view()->viewport(), Qt::LeftButton, {},
                          picker->view()->visualRect(picker->view()->model()->index(0, 0)).center());
        ASSERT_TRUE(waitUntil([&] { return ProductPickerSheet::openPicker() == nullptr; }));
        QTest::qWait(20);
    }
    // Clears before typing because fields may already hold a value, such as a quantity of 1 or a
    // price filled in by the picked product; typing alone would add to it.
    void setText(EchangeContrevaleurScreen* s, const char* name, const QString& text) {
        QLineEdit* e = child<QLineEdit>(s, name);
        e->clear();
        typeText(e, text);
    }
    // Returns an empty string when no snack bar has been shown, so a comparison fails cleanly
    // instead of reading the last item of an empty list.
    QString lastSnack() const { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }

    FakePrintShare* share = nullptr;
    int64_t sugar = 0, flour = 0, rice = 0;
};

TEST_F(EchangeScreenTest, AManagerWithoutTheRightSeesTheRefusalAndNothingIsReadOrAsked) {
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("manager"));
    EXPECT_FALSE(s->hasAccess());
    EXPECT_EQ(s->refusalText(), kRefusal);
    EXPECT_TRUE(s->products().empty()) << "no table is read";
    // Leaves time for a late request to arrive; without the pause, a count of zero could simply
    // mean that the request had not been sent yet.
    QTest::qWait(100);
    EXPECT_EQ(server().count(QStringLiteral("echanges_contrevaleur.php")), 0);
    EXPECT_EQ(s->titleBar()->title(), QStringLiteral("Échange contre-valeur"));
}

TEST_F(EchangeScreenTest, WithTheRightTheFormLoadsWithTheDefaultRateAndAnEmptyHistory) {
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("manager"), true);
    EXPECT_TRUE(s->hasAccess());
    EXPECT_EQ(s->rate(), 2800) << "usd_rate 0 falls back";
    EXPECT_EQ(s->products().size(), 3u);
    EXPECT_EQ(s->tabs()->tabText(0), QStringLiteral("Nouvel échange"));
    EXPECT_EQ(s->tabs()->tabText(1), QStringLiteral("Historique"));
    s->tabs()->setCurrentIndex(1);
    EXPECT_EQ(s->historyEmptyText(), QStringLiteral("Aucun échange enregistré"));
    EXPECT_TRUE(server().count(QStringLiteral("echanges_contrevaleur.php")) >= 1) << "the opening synchronises";
}

TEST_F(EchangeScreenTest, TheSummaryFollowsTheTyping) {
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    QCheckBox* enStock = child<QCheckBox>(s, "enStockSwitch");
    // Aims near the left edge, where the box is drawn, as the centre of a wide check box may fall
    // outside its clickable part. Unticking it lets the old item be typed by name instead of
    // picked from the catalogue.
    QTest::mouseClick(enStock, Qt::LeftButton, {}, QPoint(8, enStock->height() / 2));
    ASSERT_FALSE(enStock->isChecked());
    setText(s, "ancienNom", QStringLiteral("Vieux sac"));
    child<QComboBox>(s, "ancienDevise")->setCurrentIndex(1);
    setText(s, "prixAncien", QStringLiteral("10"));
    pickProduct(s, "nouveauButton", QStringLiteral("riz"));
    EXPECT_EQ(child<QPushButton>(s, "nouveauButton")->text(), QStringLiteral("Riz (stock: 9)"));
    EXPECT_EQ(child<QLineEdit>(s, "prixNouveau")->text(), QStringLiteral("30000"));
    // The old item is priced in dollars: 10 x 2800 = 28000 FC, against 30000 FC for the rice,
    // which leaves 2000 FC to pay.
    EXPECT_EQ(s->differenceText(), QStringLiteral("2000 FC"));
    EXPECT_EQ(s->differenceColor(), toneColors(StatusTone::Warning, false).solid);
    setText(s, "montantPaye", QStringLiteral("2500"));
    // The change is what was paid beyond the difference: 2500 - 2000 = 500.
    EXPECT_EQ(s->monnaieText(), QStringLiteral("500 FC"));
    setText(s, "prixAncien", QStringLiteral("11"));
    // At 11 dollars the old item is worth 30800 FC, more than the rice. The difference stops at
    // zero instead of showing -800, and the colour turns from warning to success.
    EXPECT_EQ(s->differenceText(), QStringLiteral("0 FC"));
    EXPECT_EQ(s->differenceColor(), toneColors(StatusTone::Success, false).solid);

    // Refusals keep the form as it was.
    setText(s, "quantiteNouveau", QStringLiteral("-1"));
    click(s->saveButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Quantité invalide"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    // The typed name surviving and the table staying empty show that the quantity is checked
    // before anything is written or reset.
    EXPECT_EQ(child<QLineEdit>(s, "ancienNom")->text(), QStringLiteral("Vieux sac"));
    EXPECT_EQ(rows(), 0);
}

TEST_F(EchangeScreenTest, RecordingMovesStockNumbersPushesAndOffersTheVoucher) {
    // Must live for the whole test: both recordings have to happen at the same instant for the
    // second to meet a number already taken.
    FixedClock clock(marchInstantEndingIn(427));
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    // Drops the requests of the opening synchronisation, so that the first one examined further
    // down belongs to the recording.
    server().clearRequests();
    pickProduct(s, "ancienButton", QStringLiteral("sucre"));
    setText(s, "quantiteAncien", QStringLiteral("2"));
    pickProduct(s, "nouveauButton", QStringLiteral("farine"));
    click(s->saveButton());

    KesoruDialog* offer = waitForDialog();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->content().title, QStringLiteral("Imprimer le bon ?"));
    EXPECT_EQ(offer->content().text, QStringLiteral("Voulez-vous imprimer le bon d'échange ECH25030427 ?"));
    // Saving lasts until the print question is answered, not just until the row is written, which
    // keeps the button disabled and prevents a second recording in the meantime.
    EXPECT_TRUE(s->isSaving());
    EXPECT_EQ(s->saveButton()->text(), QStringLiteral("Enregistrement..."));
    EXPECT_FALSE(s->saveButton()->isEnabled());
    EXPECT_TRUE(SnackBar::recent().size() >= 1);
    EXPECT_EQ(lastSnack(), QStringLiteral("Échange enregistré ✅ (ECH25030427)"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Plain);
    // The new product goes out and the old one comes in: flour 4 - 1 = 3, sugar 5 + 2 = 7.
    EXPECT_EQ(stockOf(flour), 3);
    EXPECT_EQ(stockOf(sugar), 7);
    EXPECT_EQ(rows(), 1);
    // The push runs while the offer waits.
    ASSERT_TRUE(server().waitForRequests(1, 5s, QStringLiteral("echanges_contrevaleur.php")));
    EXPECT_EQ(server().requests(QStringLiteral("echanges_contrevaleur.php")).first().method, QStringLiteral("POST"))
        << logs.lines().join(QLatin1Char('\n')).toStdString();

    offer->clickButton(QStringLiteral("Non"));
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }));
    EXPECT_TRUE(share->calls.isEmpty()) << "\"Non\" prints nothing";
    EXPECT_EQ(s->saveButton()->text(), QStringLiteral("Enregistrer l'échange"));
    EXPECT_EQ(child<QPushButton>(s, "nouveauButton")->text(), QStringLiteral("Choisir le nouveau produit")) << "reset";
    EXPECT_EQ(child<QLineEdit>(s, "quantiteAncien")->text(), QStringLiteral("1"));
    ASSERT_EQ(s->echanges().size(), 1u);
    // Flour was inserted after sugar yet comes first, so the list does not follow the order of
    // insertion.
    EXPECT_EQ(s->products().front().name, QStringLiteral("Farine"));
    EXPECT_EQ(s->products().front().stock, 3) << "the products are read again";
    // Lets the first push finish so that the second recording starts with no synchronisation under
    // way.
    waitUntil([&] { return s->runningTasks() == 0 && !SyncService::isSyncInProgress(); });

    // Same instant, same four digits: the next free number.
    pickProduct(s, "ancienButton", QStringLiteral("sucre"));
    setText(s, "quantiteAncien", QStringLiteral("2"));
    pickProduct(s, "nouveauButton", QStringLiteral("farine"));
    click(s->saveButton());
    offer = waitForDialog();
    ASSERT_TRUE(offer);
    // 0427 is held by the first exchange, so the suffix moves on by one to 0428.
    EXPECT_EQ(lastSnack(), QStringLiteral("Échange enregistré ✅ (ECH25030428)"));
    offer->clickButton(QStringLiteral("Imprimer"));
    ASSERT_TRUE(waitUntil([&] { return !s->isSaving(); }));
    // Exactly one print call also confirms that the earlier refusal left nothing behind.
    ASSERT_EQ(share->of(QStringLiteral("print")).size(), 1);
    const QString text = readPdf(share->calls.last().pdf).text();
    for (const char* expected : {"BON D'ÉCHANGE", "N°: ECH25030428", "Client: Client", "Ancien produit: Sucre (x2.0)",
                                 "Nouveau produit: Farine (x1.0)", "Mode de paiement: Espèces", "Différence à payer",
                                 "0 FC", "Signature Client", "Boulangerie Élite"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Payé:"))) << "nothing paid, no change";
}

TEST_F(EchangeScreenTest, AStockLoweredAfterPickingWritesNothingAndSaysSo) {
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    pickProduct(s, "ancienButton", QStringLiteral("sucre"));
    setText(s, "quantiteAncien", QStringLiteral("2"));
    pickProduct(s, "nouveauButton", QStringLiteral("farine"));
    // The form still believes there are 4 in stock, so the refusal can only come from reading the
    // stock again when saving.
    CatalogueStore().updateProductStock(flour, 0); // a sale elsewhere
    click(s->saveButton());
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock insuffisant pour \"Farine\" (disponible: 0)"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_EQ(rows(), 0);
    // The old product's stock must not move either: a refused exchange leaves both sides as they
    // were.
    EXPECT_EQ(stockOf(sugar), 5);
    EXPECT_FALSE(s->isSaving());
    EXPECT_TRUE(KesoruDialog::openDialogs().isEmpty());
}

TEST_F(EchangeScreenTest, AFailedRecordingSaysErreurInTheErrorStyle) {
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    pickProduct(s, "ancienButton", QStringLiteral("sucre"));
    setText(s, "quantiteAncien", QStringLiteral("2"));
    pickProduct(s, "nouveauButton", QStringLiteral("farine"));
    // The trigger makes the insertion itself fail, after the form's own checks have passed. Being
    // temporary, it exists on this connection alone and leaves the schema in the main database
    // unchanged.
    DatabaseService::instance().database().exec(
        "CREATE TEMP TRIGGER fail_echange BEFORE INSERT ON main.echanges_contrevaleur BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    click(s->saveButton());
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : "))) << lastSnack().toStdString();
    EXPECT_TRUE(lastSnack().contains(QStringLiteral("disque plein")));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    // Still 4: no stock movement survives when the exchange row cannot be inserted.
    EXPECT_EQ(stockOf(flour), 4);
    EXPECT_FALSE(s->isSaving());
}

TEST_F(EchangeScreenTest, TheHistoryNamesAProductNoLongerInTheCatalogue) {
    // The new product has an id but no name, and no product 12 is seeded, so the line has to fall
    // back to the id. The row is already marked as synchronised.
    RetoursStore().insertEchangeContrevaleur({.numeroEchange = QStringLiteral("ECH25010001"),
                                              .typeClient = QStringLiteral("interne"),
                                              .dateEchange = DateTime::local(2025, 1, 4, 9, 30),
                                              .ancienProduitNom = QStringLiteral("Sac"),
                                              .ancienProduitCurrency = QStringLiteral("CDF"),
                                              .nouveauProduitId = 12,
                                              .nouveauProduitCurrency = QStringLiteral("USD"),
                                              .quantiteAncien = 1,
                                              .quantiteNouveau = 1,
                                              .differenceAPayer = 2.5,
                                              .paymentMethod = QStringLiteral("cash"),
                                              .companyId = 5,
                                              .isSynced = 1});
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    s->tabs()->setCurrentIndex(1);
    ASSERT_EQ(s->historyView()->model()->rowCount(), 1);
    const QModelIndex i = s->historyView()->model()->index(0, 0);
    EXPECT_EQ(i.data(EchangeHistoriqueModel::LigneRole).toString(), QStringLiteral("Client - Sac → Produit #12"));
    EXPECT_EQ(i.data(EchangeHistoriqueModel::DateRole).toString(), QStringLiteral("04/01/2025 09:30"));
    // The amount takes the currency of the new product (USD), not that of the old one (CDF).
    EXPECT_EQ(i.data(EchangeHistoriqueModel::MontantRole).toString(), QStringLiteral("2.50 USD"));
    EXPECT_TRUE(s->historyEmptyText().isEmpty());
}

TEST_F(EchangeScreenTest, AFailingLocalReadClearsTheSpinnerAndSaysWhy) {
    // The table has to go before the screen opens, because the read that fails is the one made
    // while loading.
    DatabaseService::instance().database().exec("DROP TABLE echanges_contrevaleur");
    EchangeContrevaleurScreen* s = openAs(QStringLiteral("company_admin"));
    EXPECT_FALSE(s->isLoading());
    EXPECT_TRUE(s->refusalText().startsWith(QStringLiteral("Erreur de chargement : "))) << s->refusalText().toStdString();
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
}

} // namespace
