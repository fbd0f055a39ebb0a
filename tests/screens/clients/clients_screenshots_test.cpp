/*
 * Drives the customer-related screens through a few visible states and saves a picture of each,
 * once per window size and theme. A test first puts its data in place, as rows in the local
 * database, as canned server replies or both, then opens a route, waits until loading has ended,
 * and calls `save`. Seeding has to come before `openRoute`, because opening the route starts the
 * load that the wait then watches. The fixture's `Look` parameter supplies the window size passed
 * to `openRoute`, the dark-mode preference and the suffix of the file names. Pictures are checked
 * for variety of colour, not compared with a reference, so layout mistakes are left for a person
 * to spot.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/clients/clients_screen.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "screens/clients/fidelite_clients_screen.h"
#include "screens/clients/retrait_client_screen.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/sync/sync_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "widgets/bottom_sheet.h"
#include "widgets/navigator.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/record_form_sheet.h"

#include <SQLiteCpp/Database.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Customers, products and vouchers of every state, for the vouchers and customers screens.
void seedCustomerAccounts() {
    // Call this before `openRoute`. The rows carry company 5, the same number the fixture's
    // session uses. Insertion order matters too: `Customers` refers to Jean as client 1 and Paul
    // as client 3, which holds when the table starts out empty and the ids count up from 1.
    SQLite::Database& db = DatabaseService::instance().database();
    sqlite::exec(db, "INSERT INTO companies (id, company_name) VALUES (5, 'Boulangerie Élite')");
    for (const auto& [first, last, phone] : {std::tuple{"Jean", "Kabila", "0999"}, std::tuple{"Marie", "Mbuyi", ""},
                                             std::tuple{"Paul", "Ilunga", "0811"}}) {
        Client c;
        c.firstName = QString::fromUtf8(first);
        c.lastName = QString::fromUtf8(last);
        c.phone = QString::fromUtf8(phone);
        c.companyId = 5;
        ClientsStore().insertClient(c);
    }
    for (const auto& [name, price, currency] : {std::tuple{"Riz", 10.0, 1}, std::tuple{"Sucre", 1500.0, 2},
                                                std::tuple{"Huile", 3000.0, 2}}) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.sellingPrice = price;
        p.currencyId = currency;
        p.stock = 12;
        p.companyId = 5;
        p.succursaleId = 1;
        CatalogueStore().insertProduct(p);
    }
    // One voucher per case to be shown: waiting with `rupture` set, waiting but still pending,
    // ready, withdrawn and paid, cancelled. To add a case, add a row here; the loop below fills in
    // the rest.
    const struct {
        const char* numero;
        const char* statut;
        int paid;
        int rupture;
        bool pending;
    } bons[] = {{"BR-31", "en_attente", 0, 1, false}, {"BRX202503050001", "en_attente", 0, 0, true},
                {"BR-29", "pret", 0, 0, false},       {"BR-27", "retire", 1, 0, false},
                {"BR-25", "annule", 0, 0, false}};
    // Counts down, so the vouchers are dated 5, 4, 3, 2 and 1 March and table order is also newest
    // first. The five rows use up the range: a sixth would ask for day 0, so raise the start value
    // when adding one.
    int day = 5;
    for (const auto& s : bons) {
        RetraitBon b;
        b.numeroBon = QString::fromUtf8(s.numero);
        // Drops the three characters of "BR-", so "BR-31" gets the sync id "31". The pending
        // voucher gets none, which together with `pendingAction` "create" and `isSynced` 0 makes
        // it a record that exists locally and is still to be sent.
        if (!s.pending) b.syncId = b.numeroBon.mid(3);
        b.statut = QString::fromUtf8(s.statut);
        b.paiementEffectue = s.paid;
        b.aRupture = s.rupture;
        b.clientName = QStringLiteral("Jean Kabila");
        b.clientPhone = QStringLiteral("0999");
        b.createdAt = DateTime::local(2025, 3, day--, 9, 0);
        b.companyId = 5;
        b.succursaleId = 1;
        if (s.pending) b.pendingAction = QStringLiteral("create");
        b.isSynced = s.pending ? 0 : 1;
        // Quantity, unit price and line total are written out by hand and have to agree: 2 x 5000
        // = 10000 and 1 x 5000 = 5000.
        b.items = {{QStringLiteral("Riz"), 2, 5000, 10000}, {QStringLiteral("Huile"), 1, 5000, 5000}};
        RetoursStore().insertRetraitBon(b);
    }
}

// One combination of window size and theme; each test below runs once for every value listed at
// the end of the file.
struct Look {
    QSize size;
    bool dark;
};

// The customer-account screens as a user first sees them, wide and narrow, light and dark.
class ClientsScreenshotsTest : public ScreenTest, public ::testing::WithParamInterface<Look> {
protected:
    // The base set-up runs first, since the preferences, session and fake server are used right
    // after it. The theme is stored here so that it is already in place when a test opens its
    // route. The empty exchange list is a default reply for the exchange screen, whose history
    // rows come from the local database instead.
    void SetUp() override {
        ScreenTest::SetUp();
        prefs().setBool(kDashboardDarkModeKey, GetParam().dark);
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")));
        server().reply(QStringLiteral("GET"), QStringLiteral("echanges_contrevaleur.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    // A synchronisation may still be running when the test body ends. It is given time to finish
    // before the base class tears down what it may be using.
    void TearDown() override {
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        ScreenTest::TearDown();
    }
    // `target`: a dialog in a window of its own; else the main window.
    void save(const QString& name, QWidget* target = nullptr) {
        // Keeps the event loop running for a moment, so that pending layout, painting and short
        // animations can settle before the picture is taken.
        QTest::qWait(150);
        const QSize size = GetParam().size;
        // The name combines the caller's label with the parameters, for example
        // "clients_420x900_dark", so the four runs of a test do not overwrite each other. The size
        // is that of the main window even when `target` is a smaller dialog. Labels must differ
        // between tests as well, since the test name is not part of the file name.
        const QString path = saveScreenshot(target ? target : window(), name + QStringLiteral("_%1x%2_%3").arg(size.width()).arg(size.height())
                                                                 .arg(GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light")));
        // The picture is read back from disk, so a file that was not written or cannot be decoded
        // fails here. The assertion leaves `save` alone; the calling test goes on with its next
        // step.
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // Samples one pixel in every 16 in both directions, which for 1200x800 gives 75 x 50 =
        // 3750 points. A blank window yields a single colour, while text, icons and smoothed edges
        // bring in many more; at least 9 are required.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 16)
            for (int x = 0; x < image.width(); x += 16) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << "something was drawn";
    }
};

TEST_P(ClientsScreenshotsTest, EchangeContrevaleur) {
    for (const char* name : {"Farine", "Sucre", "Huile"}) {
        Product p;
        p.name = QString::fromLatin1(name);
        p.sellingPrice = 2500;
        p.currencyId = 2;
        p.stock = 12;
        p.companyId = 5;
        CatalogueStore().insertProduct(p);
    }
    // Two exchanges that differ in most visible fields: an outside customer with a name, a
    // difference of 2000 and an unsynced row, then an internal one with two currencies, a
    // fractional difference and a synced row. `nouveauProduitId` 1 and 2 point to Farine and Sucre
    // by insertion order, so keep the product loop above in step. The designated initialisers must
    // follow the order in which the struct declares its fields.
    const RetoursStore store;
    store.insertEchangeContrevaleur({.numeroEchange = QStringLiteral("ECH25030427"), .typeClient = QStringLiteral("externe"),
                                     .externeNom = QStringLiteral("Mama Nzuzi"), .dateEchange = DateTime::local(2025, 3, 12, 15, 0),
                                     .ancienProduitNom = QStringLiteral("Sac abîmé"), .ancienProduitCurrency = QStringLiteral("CDF"),
                                     .nouveauProduitId = 1, .nouveauProduitCurrency = QStringLiteral("CDF"), .quantiteAncien = 1,
                                     .quantiteNouveau = 1, .differenceAPayer = 2000, .paymentMethod = QStringLiteral("cash"),
                                     .companyId = 5, .isSynced = 0});
    store.insertEchangeContrevaleur({.numeroEchange = QStringLiteral("ECH25030311"), .typeClient = QStringLiteral("interne"),
                                     .dateEchange = DateTime::local(2025, 3, 11, 9, 12), .ancienProduitNom = QStringLiteral("Sucre"),
                                     .ancienProduitCurrency = QStringLiteral("CDF"), .nouveauProduitId = 2,
                                     .nouveauProduitCurrency = QStringLiteral("USD"), .quantiteAncien = 1, .quantiteNouveau = 1,
                                     .differenceAPayer = 2.14, .paymentMethod = QStringLiteral("cash"), .companyId = 5, .isSynced = 1});
    openRoute(QStringLiteral("/echange_contrevaleur"), GetParam().size);
    auto* s = qobject_cast<EchangeContrevaleurScreen*>(navigator()->currentPage());
    // Waits for the background tasks as well as the loading flag, so that a late result does not
    // redraw the screen during the picture.
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    save(QStringLiteral("echange_form"));
    click(s->findChild<QPushButton*>(QStringLiteral("nouveauButton")));
    ASSERT_TRUE(waitUntil([] { return ProductPickerSheet::openPicker() != nullptr; }));
    save(QStringLiteral("echange_picker"));
    // The picker has to go before the tab changes, or it would still cover the history in the last
    // picture.
    ProductPickerSheet::openPicker()->dismiss();
    s->tabs()->setCurrentIndex(1);
    save(QStringLiteral("echange_history"));
}

TEST_P(ClientsScreenshotsTest, CumulClients) {
    // The two clients are opposites: Jean has a large fractional total and no earlier payment,
    // Marie a total of zero, a past payment and no phone. The history row is consistent in itself:
    // 10 percent of 50000 is 5000.
    server().reply(QStringLiteral("GET"), QStringLiteral("cumul_clients.php"),
                   FakeReply::json({{"success", true},
                                    {"pourcentage_defaut", 15},
                                    {"clients", Json::array({{{"id", 7}, {"first_name", "Jean"}, {"last_name", "Kabila"},
                                                              {"phone", "0810000000"}, {"cumul", 1234567.5}},
                                                             {{"id", 8}, {"first_name", "Marie"}, {"last_name", "Mbuyi"},
                                                              {"cumul", 0}, {"dernier_paiement", 1500},
                                                              {"dernier_paiement_date", "2024-05-01 10:00:00"}}})},
                                    {"historique", Json::array({{{"first_name", "Paul"}, {"last_name", "Ilunga"},
                                                                 {"total_achats", 50000}, {"pourcentage", 10},
                                                                 {"montant_paye", 5000},
                                                                 {"created_at", "2024-05-01T14:30:00"}}})}}));
    openRoute(QStringLiteral("/cumul_clients"), GetParam().size);
    auto* s = qobject_cast<CumulClientsScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && !s->clients().empty(); }));
    save(QStringLiteral("cumul_clients"));
    // The card's button is located by its rectangle, not as a child widget, so the click is sent
    // to the viewport, the widget that receives mouse events in a scrolling view. The row is
    // looked up from client id 7, so the test does not depend on how the list is sorted.
    QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->cardButtonRect(s->rowOfClient(7), QStringLiteral("payer")).center());
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
    save(QStringLiteral("cumul_payment_sheet"));
}

TEST_P(ClientsScreenshotsTest, FideliteClients) {
    // The cards cover three levels, a fractional balance, a balance of zero, and a last client
    // with a null card number and no name, level or points, to show how the card looks when fields
    // are absent.
    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"),
                   FakeReply::json({{"success", true},
                                    {"clients", Json::array({{{"client_id", 7}, {"full_name", "Jean Kabila"},
                                                              {"card_number", "FID-0007"}, {"level", "gold"},
                                                              {"phone", "0810000000"}, {"points_available", 120},
                                                              {"points_used", 30}},
                                                             {{"client_id", 8}, {"full_name", "Awa Mbuyi"},
                                                              {"card_number", "FID-0008"}, {"level", "platinum"},
                                                              {"points_available", 5.5}},
                                                             {{"client_id", 9}, {"full_name", "Paul Ilunga"},
                                                              {"card_number", "FID-0009"}, {"level", "silver"},
                                                              {"points_available", 0}, {"points_used", 240}},
                                                             {{"client_id", 10}, {"card_number", nullptr}}})}}));
    openRoute(QStringLiteral("/fidelite_clients"), GetParam().size);
    auto* s = qobject_cast<FideliteClientsScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    save(QStringLiteral("fidelite_clients"));
    QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->cardButtonRect(0, QStringLiteral("points")).center());
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    RecordFormSheet* form = RecordFormSheet::openForm();
    // The form opens either as a dialog with its own container or inside the main window. In the
    // second case the null target makes `save` take the main window. `Customers` does the same.
    save(QStringLiteral("fidelite_ajuster"), form->isDialog() ? form->container() : nullptr);
    form->close();

    // The history in the list's palette.
    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"),
                   FakeReply::json({{"success", true},
                                    {"transactions", Json::array({{{"points", 15}, {"description", "Achat VENTE-12"},
                                                                   {"created_at", "2024-03-01 10:00:00"}},
                                                                  {{"points", -20}, {"type", "ajustement"}}})}}));
    QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->cardButtonRect(0, QStringLiteral("historique")).center());
    QDialog* history = nullptr;
    // The dialog is a window of its own, so it is searched for among the top-level widgets by
    // object name. Being visible is not enough: the wait also requires both transaction rows,
    // otherwise the picture could show the dialog before the reply was displayed.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("historiqueDialog") && w->isVisible()) history = qobject_cast<QDialog*>(w);
        return history && history->findChildren<QWidget*>(QStringLiteral("transactionRow")).size() == 2;
    }));
    save(QStringLiteral("fidelite_historique"), history);
    const QImage image = history->grab().toImage();
    // Reads one pixel in the middle of the dialog, 6 pixels above its bottom edge, where
    // background is expected rather than text. Lightness runs from 0 to 255, and below 80 counts
    // as dark. Comparing the two booleans checks both directions: a dark dialog over a light list
    // fails just as a light one over a dark list does.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 6).lightness() < 80, s->usesDarkPalette());
    history->reject();
}

TEST_P(ClientsScreenshotsTest, Depositeurs) {
    // The first record is complete, the second has no email, code or branch and is inactive, so
    // both the full and the sparse card appear in one picture.
    server().reply(QStringLiteral("GET"), QStringLiteral("depositeurs.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({{{"id", 12}, {"nom", "Mbuyi"}, {"prenom", "Marie"},
                                                           {"email", "m@x.cd"}, {"code", "DEP-01"},
                                                           {"succursale_nom", "Dépôt Limete"}, {"status", "actif"}},
                                                          {{"id", 13}, {"nom", "Ilunga"}, {"prenom", "Paul"},
                                                           {"status", "inactif"}}})}}));
    openRoute(QStringLiteral("/depositeurs"), GetParam().size);
    auto* s = qobject_cast<DepositeursScreen*>(navigator()->currentPage());
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->visibleCount() > 0; }));
    save(QStringLiteral("depositeurs"));
    click(s->addButton());
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    save(QStringLiteral("depositeurs_creation"));
}

TEST_P(ClientsScreenshotsTest, Vouchers) {
    server().reply(QStringLiteral("GET"), QStringLiteral("retrait_client.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array()}}));
    // The server replies with an empty voucher list, so the vouchers in the pictures are the ones
    // seeded here.
    seedCustomerAccounts();
    openRoute(QStringLiteral("/retrait_client"), GetParam().size);
    auto* s = qobject_cast<RetraitClientScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    save(QStringLiteral("retrait_nouveau_bon"));
    // Picks one product once and another twice, so the basket picture includes a repeated product.
    // The arguments are positions in the picker, not product ids.
    s->productPicker()->pick(0);
    s->productPicker()->pick(1);
    s->productPicker()->pick(1);
    save(QStringLiteral("retrait_nouveau_bon_panier"));
    s->tabs()->setCurrentIndex(1);
    save(QStringLiteral("retrait_bons"));
}

TEST_P(ClientsScreenshotsTest, Customers) {
    seedCustomerAccounts();
    // Jean owes francs and dollars, Paul paid everything.
    for (const auto& [client, currency, total, paid] : {std::tuple{1, "CDF", 10000.0, 4000.0}, std::tuple{1, "USD", 30.0, 0.0},
                                                        std::tuple{3, "CDF", 5000.0, 5000.0}})
        sqlite::exec(DatabaseService::instance().database(),
                     "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, montant_paye, "
                     "payment_method, payment_currency, created_by, company_id, client_id, cancelled, is_synced) "
                     "VALUES ('V', '2025-03-01', ?, ?, 0, ?, ?, 'cash', ?, 1, 5, ?, 0, 1)",
                     {total, total, total, paid, currency, client});
    openRoute(QStringLiteral("/clients"), GetParam().size);
    auto* s = qobject_cast<ClientsScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    save(QStringLiteral("clients"));
    s->openAddForm();
    ASSERT_TRUE(waitUntil([] { return RecordFormSheet::openForm() != nullptr; }));
    RecordFormSheet* form = RecordFormSheet::openForm();
    save(QStringLiteral("clients_formulaire"), form->isDialog() ? form->container() : nullptr);
}

// Four looks: a wide and a narrow window, each in light and dark.
INSTANTIATE_TEST_SUITE_P(Layouts, ClientsScreenshotsTest,
                         ::testing::Values(Look{{1200, 800}, false}, Look{{1200, 800}, true}, Look{{420, 900}, false},
                                           Look{{420, 900}, true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             // Builds the suffix of the test name, such as "narrow_dark" for
                             // 420x900 in dark. GoogleTest requires these suffixes to be unique
                             // and made of letters, digits and underscores. A further size on the
                             // same side of 900 with the same theme would repeat a suffix, so
                             // extend this function when adding one.
                             return std::string(info.param.size.width() >= 900 ? "desktop" : "narrow") +
                                    (info.param.dark ? "_dark" : "_light");
                         });

} // namespace
