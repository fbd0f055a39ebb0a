/*
 * Photographs nine screens in the light and dark palettes at widths of 1200 and 420, 36 PNG files
 * in all, and fails when an image is nearly a single colour. SetUp fills the database with a
 * company, six products and two sales, and the test then walks a table of openers, each of which
 * brings up one screen and returns the widget to grab. The sign-in and registration screens come
 * first in that table because signIn() stores a session for the screens after them. The palette
 * preference is written before an opener runs, and the window is closed after each shot.
 */
#include "core/preferences.h"
#include "models/product.h"
#include "screens/home/dashboard_screen.h"
#include "screens/session/register_screen.h"
#include "screens/session/switch_succursale_screen.h"
#include "screens/vente/facture_screen.h"
#include "screens/vente/historique_ventes_screen.h"
#include "screens/vente/paiement_dialog.h"
#include "screens/vente/rapport_ventes_screen.h"
#include "screens/vente/vente_screen.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/sales_store.h"
#include "services/sync/sync_service.h"
#include "support/fixed_clock.h"
#include "support/product_seed.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/navigator.h"

#include <QCoreApplication>
#include <QImage>
#include <QSet>
#include <QTest>

#include <functional>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The point-of-sale, session and home screens in both palettes, wide and narrow, saved under
// $KESORU_SHOTS_DIR/palette to be looked at side by side.
class PaletteShotsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SyncService::resetForTests();
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boulangerie Élite"}, {"usd_rate", 2800.0},
                                      {"rccm", "CD/KIN/R1"}, {"tax_number", "A0912"}, {"address", "Gombe"}});
        const char* names[] = {"Riz parfumé 25 kg", "Huile de palme 5 L", "Sucre en poudre", "Savon de Marseille",
                               "Coupe homme", "Farine de maïs"};
        // The index varies the rows so that different product states appear: item 2 has no stock,
        // item 4 is a service, and items 0 and 3 have a wholesale price. Item 3, for example,
        // costs 1000 + 750 * 3 = 3250, or 900 + 700 * 3 = 3000 wholesale.
        for (int i = 0; i < 6; ++i)
            products.push_back(CatalogueStore().insertProduct(ProductSeed{.name = QString::fromUtf8(names[i]),
                                                                          .price = 1000.0 + 750 * i,
                                                                          .stock = i == 2 ? 0.0 : 5.0 + i,
                                                                          .nature = i == 4 ? QStringLiteral("service")
                                                                                           : QStringLiteral("product"),
                                                                          .wholesale = i % 3 == 0 ? 900.0 + 700 * i : 0.0}
                                                                  .product()));
        // Sales come after the products because sale() reads the first two ids in `products`. This
        // one is partly paid, 20000 of 28000, and its id is kept for the invoice screen; the next
        // one is fully paid but cancelled.
        saleId = sale("VENTE20250307-0042", 28000, 8000, false);
        sale("VENTE20250307-0043", 4500, 0, true);
    }
    // The sign-in screens are photographed before: a stored session would take them to the home.
    void signIn() {
        // User 7, company 1 and branch 2 are the same numbers that sale() writes, so the session
        // and the seeded sales belong together.
        Json user = userJson(7, 1, 2, QStringLiteral("company_admin"));
        user["first_name"] = "Amani";
        storeSession(1, user);
        AuthService::instance().setCurrentSuccursale(2, QStringLiteral("Gombe"), 2);
    }
    void TearDown() override {
        // The window is closed while the sync service and the fixture are still in place, and the
        // base class is torn down last.
        closeWindow();
        SyncService::resetForTests();
        ScreenTest::TearDown();
    }
    // Writes a sale with two equal lines that add up to `total`: for 28000, each line is 2 x 7000
    // = 14000. The three header totals are the same figure, so the sale carries no discount or
    // tax, and the paid part is whatever `due` leaves. `products` must already hold two ids.
    int64_t sale(const char* numero, double total, double due, bool cancelled) {
        Vente v;
        v.numeroVente = QString::fromLatin1(numero);
        v.companyId = 1;
        v.succursaleId = 2;
        v.createdBy = 7;
        // Fifty-five minutes before the fixed clock, so the sales fall on the test's current day.
        v.dateVente = DateTime::local(2025, 3, 7, 9, 5);
        v.totalHt = v.totalApresRemise = v.totalTtc = total;
        v.montantPaye = total - due;
        v.montantDu = due;
        v.paymentCurrency = QStringLiteral("CDF");
        v.cancelled = cancelled;
        std::vector<VenteDetail> lines;
        for (int i = 0; i < 2; ++i) {
            VenteDetail d;
            d.productId = products[i];
            d.productName = QStringLiteral("Pain");
            d.quantity = 2;
            d.unitPrice = total / 4;
            d.totalPrice = total / 2;
            lines.push_back(d);
        }
        return SalesStore().enregistrerVente(v, lines);
    }
    // The route's screen once `ready` says it has settled.
    template <class Screen, class Ready>
    Screen* openReady(const QString& route, QSize size, Ready ready, const QVariant& argument = {}) {
        // A route that needs an argument is pushed on top of "/", since openRoute() is given just
        // a route and a size. An invalid QVariant, the default, means there is no argument.
        openRoute(argument.isValid() ? QStringLiteral("/") : route, size);
        if (argument.isValid()) (void)navigator()->pushNamed(route, argument);
        // The cast gives null when the current page is of another type; the wait is then skipped
        // and the caller receives null.
        auto* screen = qobject_cast<Screen*>(navigator()->currentPage());
        if (screen) waitUntil([&] { return ready(screen); });
        return screen;
    }
    VenteScreen* openVente(QSize size) {
        return openReady<VenteScreen>(QStringLiteral("/vente"), size, [](VenteScreen* v) { return !v->viewModel()->isLoading(); });
    }

    // As a member, the clock is already fixed when SetUp runs and stays so until TearDown has
    // finished.
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0)};
    std::vector<int64_t> products;
    int64_t saleId = 0;
};

TEST_F(PaletteShotsTest, EveryScreenInBothPalettesWideAndNarrow) {
    // The reply is registered before a screen opens. Branch 2 is both the current one here and the
    // one signIn() selects.
    server().reply(QStringLiteral("GET"), QStringLiteral("succursales.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({Json{{"id", 2}, {"nom", "Gombe"}, {"code", "KIN-GOM-01"}, {"company_id", 1}},
                                                          Json{{"id", 3}, {"nom", "Limete"}, {"code", "KIN-LIM-02"}, {"company_id", 1}}})},
                                    {"current", {{"id", "2"}, {"nom", "Gombe"}}}}));
    const QString out = shotsFolder(QStringLiteral("palette"));
    // Each opens its screen at the size and returns the widget to photograph once it settled.
    const std::vector<std::pair<const char*, std::function<QWidget*(QSize)>>> screens = {
        {"login", [&](QSize s) -> QWidget* {
             openRoute(QStringLiteral("/login"), s);
             return window();
         }},
        {"register", [&](QSize s) -> QWidget* {
             open(new RegisterScreen, QStringLiteral("/register"), s);
             return window();
         }},
        {"vente", [&](QSize s) -> QWidget* {
             VenteScreen* v = openVente(s);
             // The numbers are positions in the view model's product list, not ids, so at least
             // four products must be loaded. The first is added twice.
             for (int i : {0, 0, 1, 3}) v->viewModel()->ajouterAuPanier(v->viewModel()->produits()[i]);
             return window();
         }},
        {"paiement", [&](QSize s) -> QWidget* {
             VenteScreen* v = openVente(s);
             v->viewModel()->ajouterAuPanier(v->viewModel()->produits()[0]);
             v->_openPaiementDialog();
             PaiementDialog* d = nullptr;
             // The predicate also stores the dialog it finds. If none appears in time, `d` stays
             // null and the main window is photographed instead.
             waitUntil([&] { return (d = PaiementDialog::openDialog()) != nullptr; });
             // A dialog that is its own top-level window would be missing from a grab of the main
             // window, so it is grabbed itself; an embedded one is already part of the window.
             return d && d->isWindow() ? static_cast<QWidget*>(d) : window();
         }},
        {"facture", [&](QSize s) -> QWidget* {
             // The explicit qlonglong matches a QVariant constructor exactly, whereas int64_t may
             // be a plain long, which makes the choice ambiguous.
             openReady<FactureScreen>(RouteTable::kFacture, s, [](FactureScreen* f) { return !f->isLoading(); }, qlonglong(saleId));
             return window();
         }},
        {"historique", [&](QSize s) -> QWidget* {
             openReady<HistoriqueVentesScreen>(QStringLiteral("/historique_ventes"), s,
                                               [](HistoriqueVentesScreen* h) { return !h->isLoadingShown(); });
             return window();
         }},
        {"rapport", [&](QSize s) -> QWidget* {
             openReady<RapportVentesScreen>(QStringLiteral("/rapport_ventes"), s, [](RapportVentesScreen* r) { return !r->isLoading(); });
             return window();
         }},
        {"switch_succursale", [&](QSize s) -> QWidget* {
             openReady<SwitchSuccursaleScreen>(QStringLiteral("/switch_succursale"), s,
                                               [](SwitchSuccursaleScreen* w) { return !w->isLoading(); });
             return window();
         }},
        {"home", [&](QSize s) -> QWidget* {
             auto* d = new DashboardScreen;
             open(d, QStringLiteral("/dashboard"), s);
             waitUntil([&] { return !d->isLoading(); });
             return window();
         }},
    };
    for (const auto& [name, opener] : screens) {
        // The session is stored once per screen and serves its four shots. Names are compared by
        // content because they are C strings.
        if (qstrcmp(name, "login") != 0 && qstrcmp(name, "register") != 0) signIn();
        for (const bool dark : {false, true})
            for (const int width : {1200, 420}) {
                // Gives names such as "vente_dark_420", which also label a failure through the
                // trace.
                const QString shot = QStringLiteral("%1_%2_%3").arg(QLatin1String(name), dark ? QStringLiteral("dark")
                                                                                              : QStringLiteral("light"))
                                         .arg(width);
                SCOPED_TRACE(shot.toStdString());
                prefs().setBool(kDashboardDarkModeKey, dark);
                QWidget* target = opener(QSize(width, 860));
                ASSERT_TRUE(target);
                QTest::qWait(150);
                const QString path = out + QLatin1Char('/') + shot + QStringLiteral(".png");
                ASSERT_TRUE(target->grab().save(path));
                // The saved file is read back, so the colour check covers what was written to
                // disk.
                const QImage image(path);
                QSet<QRgb> colours;
                // One pixel in 16 is sampled each way: 1200 x 860 pixels give 75 x 54 = 4050
                // samples. At least six different colours are required, so a blank screen fails,
                // and so does an unreadable file, which has no pixels.
                for (int y = 0; y < image.height(); y += 16)
                    for (int x = 0; x < image.width(); x += 16) colours.insert(image.pixel(x, y));
                EXPECT_GT(colours.size(), 5);
                // A payment dialog left open could be mistaken for the new one on the next pass,
                // as openDialog() is how the opener finds it.
                if (QDialog* d = PaiementDialog::openDialog()) d->reject();
                closeWindow();
            }
    }
}

} // namespace
