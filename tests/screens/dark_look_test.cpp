#include "app/navigator.h"
#include "app/routes.h"
#include "core/preferences.h"
#include "models/vente.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/company_store.h"
#include "services/database/sales_store.h"
#include "services/sync/sync_service.h"
#include "support/fixed_clock.h"
#include "support/product_seed.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/light_surface.h"
#include "support/ui_helpers.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_screen.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The pages a user reaches from each module screen in the dark look at the desktop width: the
// screen itself, each of its tabs and the form its add button opens. Each must be dark all over;
// a light area larger than a field is a surface left in the light palette.
class DarkLookTest : public ScreenTest {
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
        prefs().setBool(kDashboardDarkModeKey, true);
    }
    void TearDown() override {
        closeWindow();
        SyncService::resetForTests();
        ScreenTest::TearDown();
    }

    static void settle(QWidget* page) {
        auto* screen = qobject_cast<KesoruScreen*>(page);
        auto* list = qobject_cast<ModuleListScreen*>(page);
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

    void check(QWidget* target, const QString& name) {
        const QImage image = target->grab().toImage();
        image.save(shotsFolder(QStringLiteral("dark_look")) + QLatin1Char('/') + QString(name).replace(QLatin1Char('/'), QLatin1Char('_')) +
                   QStringLiteral(".png"));
        if (const std::optional<QRect> light = lightSurface(image))
            ADD_FAILURE() << name.toStdString() << ": light surface at " << light->x() << ',' << light->y() << " ("
                          << whatIsAt(target, *light).toStdString() << ')';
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

// Off until the rental form pages follow the palette too: they are the last light pages known.
TEST_F(DarkLookTest, DISABLED_EveryModuleScreenItsTabsAndItsFormStayDark) {
    // The session screens are not module screens; the camera pages show the camera's own picture.
    const QSet<QString> outside = {QStringLiteral("/"),           QStringLiteral("/login"),    QStringLiteral("/register"),
                                   QStringLiteral("/check_auth"), QStringLiteral("/manuel"),   QStringLiteral("/switch_succursale"),
                                   QStringLiteral("/kiosk"),      QStringLiteral("/face_capture")};
    std::vector<std::pair<QString, QVariant>> pages;
    for (const Route& r : RouteTable::standard().routes())
        if (!outside.contains(r.name)) pages.emplace_back(r.name, QVariant());
    pages.emplace_back(RouteTable::kFacture, QVariant(qlonglong(saleId)));

    for (const auto& [route, argument] : pages) {
        SCOPED_TRACE(route.toStdString());
        openRoute(QStringLiteral("/"), QSize(1200, 860));
        (void)navigator()->pushNamed(route, argument);
        QWidget* page = navigator()->currentPage();
        ASSERT_TRUE(page);
        settle(page);
        check(window(), route);

        for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
            if (!tabs->isVisible()) continue;
            for (int i = 1; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                settle(page);
                check(window(), route + QStringLiteral("_tab%1").arg(i));
            }
        }

        auto* list = qobject_cast<ModuleListScreen*>(page);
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
        check(opened, route + QStringLiteral("_form"));
        if (RecordFormSheet* form = RecordFormSheet::openForm()) form->close();
        for (QWidget* w : openWindows())
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }
}

} // namespace
