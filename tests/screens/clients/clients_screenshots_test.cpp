#include "app/navigator.h"
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/clients/cumul_clients_screen.h"
#include "screens/clients/depositeurs_screen.h"
#include "screens/clients/echange_contrevaleur_screen.h"
#include "screens/clients/fidelite_clients_screen.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/retours_store.h"
#include "services/sync/sync_service.h"
#include "widgets/bottom_sheet.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/record_form_sheet.h"
#include "support/screen_fixture.h"
#include "theme/kesoru_theme.h"
#include "support/ui_helpers.h"

#include <QImage>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;

namespace {

struct Look {
    QSize size;
    bool dark;
};

// The three customer-account screens as a user first sees them, wide and narrow, light and dark.
class ClientsScreenshotsTest : public ScreenTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        prefs().setBool(kDashboardDarkModeKey, GetParam().dark);
        storeSession(5, userJson(3, 5, 1, QStringLiteral("company_admin")));
        server().reply(QStringLiteral("GET"), QStringLiteral("echanges_contrevaleur.php"),
                       FakeReply::json({{"success", true}, {"data", Json::array()}}));
    }
    void TearDown() override {
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        ScreenTest::TearDown();
    }
    // `target`: a dialog in a window of its own; else the main window.
    void save(const QString& name, QWidget* target = nullptr) {
        QTest::qWait(150);
        const QSize size = GetParam().size;
        const QString path = saveScreenshot(target ? target : window(), name + QStringLiteral("_%1x%2_%3").arg(size.width()).arg(size.height())
                                                                 .arg(GetParam().dark ? QStringLiteral("dark") : QStringLiteral("light")));
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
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
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    save(QStringLiteral("echange_form"));
    click(s->findChild<QPushButton*>(QStringLiteral("nouveauButton")));
    ASSERT_TRUE(waitUntil([] { return ProductPickerSheet::openPicker() != nullptr; }));
    save(QStringLiteral("echange_picker"));
    ProductPickerSheet::openPicker()->dismiss();
    s->tabs()->setCurrentIndex(1);
    save(QStringLiteral("echange_history"));
}

TEST_P(ClientsScreenshotsTest, CumulClients) {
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
    QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, s->cardButtonRect(s->rowOfClient(7), QStringLiteral("payer")).center());
    ASSERT_TRUE(waitUntil([] { return !BottomSheet::openSheets().isEmpty(); }));
    save(QStringLiteral("cumul_payment_sheet"));
}

TEST_P(ClientsScreenshotsTest, FideliteClients) {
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
    save(QStringLiteral("fidelite_ajuster"), form->isDialog() ? form->container() : nullptr);
}

TEST_P(ClientsScreenshotsTest, Depositeurs) {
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

INSTANTIATE_TEST_SUITE_P(Layouts, ClientsScreenshotsTest,
                         ::testing::Values(Look{{1200, 800}, false}, Look{{1200, 800}, true}, Look{{420, 900}, false},
                                           Look{{420, 900}, true}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return std::string(info.param.size.width() >= 900 ? "desktop" : "narrow") +
                                    (info.param.dark ? "_dark" : "_light");
                         });

} // namespace
