#include "app/routes.h"
#include "core/preferences.h"
#include "models/vente.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/sales_store.h"
#include "services/sync/sync_service.h"
#include "support/fixed_clock.h"
#include "support/light_surface.h"
#include "support/product_seed.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_screen.h"
#include "widgets/module_list_screen.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// A look the screens are opened in: the stored preference and the window's width (narrow, every
// screen takes the light palette whatever the preference).
struct Look {
    const char* name;
    bool dark;
    int width;
};

// The pages a user reaches from each module screen: the screen itself, each of its tabs and the
// form its add button opens, in each look. On a dark screen each must be dark all over: a light
// area larger than a field is a surface left in the light palette.
class DarkLookTest : public ScreenTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SyncService::resetForTests();
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boulangerie Élite"}, {"usd_rate", 2800.0}});
        for (int i = 0; i < 3; ++i)
            CatalogueStore().insertProduct(
                ProductSeed{.name = QStringLiteral("Produit %1").arg(i + 1), .price = 1000.0 + 500 * i, .stock = 8}.product());
        Vente v;
        v.numeroVente = QStringLiteral("VENTE20250307-0042");
        v.companyId = 1;
        v.succursaleId = 2;
        v.createdBy = 7;
        v.dateVente = DateTime::local(2025, 3, 7, 9, 5);
        v.totalHt = v.totalApresRemise = v.totalTtc = v.montantPaye = 3000;
        v.paymentCurrency = QStringLiteral("CDF");
        VenteDetail d;
        d.productId = 1;
        d.productName = QStringLiteral("Produit 1");
        d.quantity = 3;
        d.unitPrice = 1000;
        d.totalPrice = 3000;
        saleId = SalesStore().enregistrerVente(v, {d});
        Json user = userJson(7, 1, 2, QStringLiteral("company_admin"));
        user["first_name"] = "Amani";
        storeSession(1, user);
        AuthService::instance().setCurrentSuccursale(2, QStringLiteral("Gombe"), 2);
        prefs().setBool(kDashboardDarkModeKey, GetParam().dark);
    }
    void TearDown() override {
        closeWindow();
        SyncService::resetForTests();
        ScreenTest::TearDown();
    }

    // A screen may give way to another while it settles (a refusal, a redirect): it is watched
    // through a guard.
    static void settle(QWidget* page) {
        const QPointer<KesoruScreen> screen = qobject_cast<KesoruScreen*>(page);
        const QPointer<ModuleListScreen> list = qobject_cast<ModuleListScreen*>(page);
        waitUntil([&] { return (!screen || screen->runningTasks() == 0) && (!list || !list->isLoading()); }, std::chrono::seconds(4));
        QTest::qWait(120);
    }

    // What stands at the middle of a light area: the widget, its class and the names above it.
    static QString whatIsAt(QWidget* root, const QRect& area) {
        QWidget* w = root->childAt(area.center());
        if (!w) w = root;
        QStringList chain;
        for (QWidget* p = w; p && chain.size() < 5; p = p->parentWidget())
            chain << QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
        return chain.join(QStringLiteral(" < "));
    }

    // Saved for a look at it in every look; `dark` (the palette of the screen the target is, or
    // opens over): a light surface is a fault. A light screen has dark parts of its own (the
    // home's bar, the shade behind a sheet), so it is only looked at.
    void check(QWidget* target, const QString& name, bool dark) {
        const QImage image = target->grab().toImage();
        image.save(shotsFolder(QStringLiteral("dark_look")) + QLatin1Char('/') + QString(name).replace(QLatin1Char('/'), QLatin1Char('_')) +
                   QLatin1Char('_') + QLatin1String(GetParam().name) + QStringLiteral(".png"));
        if (!dark) return;
        if (const std::optional<QRect> light = lightSurface(image))
            ADD_FAILURE() << name.toStdString() << ": light surface at " << light->x() << ',' << light->y() << " ("
                          << whatIsAt(target, *light).toStdString() << ')';
    }
    static bool darkPage(QWidget* page) {
        auto* screen = qobject_cast<KesoruScreen*>(page);
        return screen && screen->usesDarkPalette();
    }

    QSet<QWidget*> openWindows() const {
        QSet<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window()) out.insert(w);
        return out;
    }

    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0)};
    int64_t saleId = 0;
};

TEST_P(DarkLookTest, EveryModuleScreenItsTabsAndItsFormFollowTheirScreensPalette) {
    // The session screens are not module screens; the camera pages show the camera's own picture.
    const QSet<QString> outside = {QStringLiteral("/"),           QStringLiteral("/login"),    QStringLiteral("/register"),
                                   QStringLiteral("/check_auth"), QStringLiteral("/manuel"),   QStringLiteral("/switch_succursale"),
                                   QStringLiteral("/kiosk"),      QStringLiteral("/face_capture")};
    std::vector<std::pair<QString, QVariant>> pages;
    const RouteTable table = standardRoutes(); // kept: the loop reads its routes
    for (const Route& r : table.routes())
        if (!outside.contains(r.name)) pages.emplace_back(r.name, QVariant());
    pages.emplace_back(RouteTable::kFacture, QVariant(qlonglong(saleId)));

    for (const auto& [route, argument] : pages) {
        SCOPED_TRACE(route.toStdString());
        openRoute(QStringLiteral("/"), QSize(GetParam().width, 860));
        (void)navigator()->pushNamed(route, argument);
        // The page shown once settled: a screen may close itself or give way to another.
        QPointer<QWidget> page;
        for (int tries = 0; tries < 3 && (!page || page != navigator()->currentPage()); ++tries) {
            page = navigator()->currentPage();
            settle(page);
        }
        ASSERT_TRUE(page && page == navigator()->currentPage());
        const bool dark = darkPage(page);
        // Screens of one light look keep it whatever the preference.
        static const QSet<QString> alwaysLight = {QStringLiteral("/categories"), QStringLiteral("/stock_alerts"),
                                                  QStringLiteral("/stock_production"), QStringLiteral("/location_categories"),
                                                  QStringLiteral("/location_salles")};
        if (alwaysLight.contains(route)) EXPECT_FALSE(dark) << "a screen of one light look shown dark";
        check(window(), route, dark);

        // A screen may build its tabs again as one is picked: each is watched through a guard.
        QList<QPointer<QTabWidget>> allTabs;
        for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) allTabs << tabs;
        for (const QPointer<QTabWidget>& tabs : allTabs) {
            if (!tabs || !tabs->isVisible()) continue;
            for (int i = 1; page && tabs && i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                settle(page);
                check(window(), route + QStringLiteral("_tab%1").arg(i), dark);
            }
        }

        if (!page) continue;
        auto* list = qobject_cast<ModuleListScreen*>(page.data());
        QPushButton* add = list ? list->addButton() : nullptr;
        if (!add || !add->isVisible() || !add->isEnabled()) continue;
        const QSet<QWidget*> before = openWindows();
        click(add);
        QWidget* opened = nullptr;
        waitUntil([&] {
            if (RecordFormSheet* form = RecordFormSheet::openForm()) opened = form->isDialog() ? form->container() : window();
            for (QWidget* w : openWindows())
                if (!before.contains(w)) opened = w;
            return opened != nullptr || navigator()->currentPage() != page;
        }, std::chrono::seconds(2));
        if (navigator()->currentPage() != page) {
            settle(navigator()->currentPage());
            opened = window();
        }
        if (!opened) continue; // the add button asks the server first, and it is away
        QTest::qWait(150);
        check(opened, route + QStringLiteral("_form"), dark);
        if (RecordFormSheet* form = RecordFormSheet::openForm()) form->close();
        for (QWidget* w : openWindows())
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, DarkLookTest,
                         ::testing::Values(Look{"Dark1200", true, 1200}, Look{"Light1200", false, 1200}, Look{"Dark420", true, 420},
                                           Look{"Light420", false, 420}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
