/*
 * Gives the sale screen tests a signed-in cashier, seeded products and a camera driven by hand. A
 * test seeds its products, signs in again if it needs other rights, then calls openVente and acts
 * through the click, menu and payment helpers. Scanning goes through a factory installed in SetUp:
 * when a page asks for a scanner, the fixture keeps a raw pointer to it so that the test can send
 * codes. TearDown undoes the process-wide settings made in SetUp.
 */
#pragma once

#include "core/preferences.h"
#include "models/client.h"
#include "models/product.h"
#include "screens/sector/barcode_scan_screen.h"
#include "screens/vente/paiement_dialog.h"
#include "screens/vente/vente_screen.h"
#include "screens/vente/vente_widgets.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "support/fixed_clock.h"
#include "support/product_seed.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kesoru::test {

// The fake camera: a preview that shows nothing, detections sent by the test.
class FakeScanner : public BarcodeScanner {
public:
    QWidget* createPreview(QWidget* parent) override { return new QWidget(parent); }
    void start() override { started = true; }
    void stop() override { stopped = true; }
    // Finishes without suspending; the co_return is what makes this body a coroutine.
    QCoro::Task<void> toggleTorch() override {
        ++torchToggles;
        co_return;
    }
    void read(const QStringList& codes) { emit detected(codes); }
    bool started = false;
    bool stopped = false;
    int torchToggles = 0;
};

// A signed-in cashier of company 1 before the sale screen, with products in the database.
class VenteScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SyncService::resetForTests();
        VenteViewModel::setPushTimings({std::chrono::milliseconds(3000), std::chrono::milliseconds(20)});
        // Whoever calls the factory owns the scanner. The fixture's pointer is borrowed and must
        // not be used once that owner has gone.
        setBarcodeScannerFactory([this] {
            auto s = std::make_unique<FakeScanner>();
            scanner = s.get();
            return s;
        });
        // With 2800 francs to the dollar, a price of 14000 FC shows as 5.00 $ in the payment
        // dialog.
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boutique"}, {"usd_rate", 2800.0}});
        signIn(QStringLiteral("viewer"));
    }
    void TearDown() override {
        // The window goes first, then a running sync gets up to ten seconds to end before its
        // state is reset. The factory must be cleared because it captures this fixture.
        closeWindow();
        waitUntil([] { return !SyncService::isSyncInProgress(); }, std::chrono::seconds(10));
        setBarcodeScannerFactory({});
        VenteViewModel::resetPushTimings();
        SyncService::resetForTests();
        ScreenTest::TearDown();
    }

    void signIn(const QString& accessLevel, bool sellByAmount = false) {
        Json user = userJson(7, 1, std::nullopt, accessLevel);
        user["allow_sell_by_amount"] = sellByAmount ? 1 : 0; // the server sends its flags as 1 or 0
        storeSession(1, user);
    }

    using P = ProductSeed;
    int64_t addProduct(const P& p) { return CatalogueStore().insertProduct(p.product()); }

    VenteScreen* openVente(QSize size = QSize(1280, 800)) {
        openRoute(QStringLiteral("/vente"), size);
        // A function that returns a value cannot use ASSERT, so a wrong page is recorded as a
        // failure and handed back as null for the caller to check.
        auto* s = qobject_cast<VenteScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        if (!s) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return !s->viewModel()->isLoading(); }));
        QCoreApplication::processEvents();
        return s;
    }
    // Returns a reference, so an unknown name has to throw.
    static const Product& produit(VenteScreen* s, const QString& name) {
        for (const Product& p : s->viewModel()->produits())
            if (p.name == name) return p;
        throw std::runtime_error("no product " + name.toStdString());
    }
    // Lays the grid out first, since the tile's rectangle depends on it. On an empty rectangle the
    // ASSERT leaves this helper, but the calling test goes on.
    static void clickTile(VenteScreen* s, int64_t id) {
        QCoreApplication::processEvents();
        s->grid()->doItemsLayout();
        const QRect r = s->grid()->tileRectOf(id);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(s->grid()->viewport(), Qt::LeftButton, {}, r.center());
    }
    static void clickChip(VenteScreen* s, int64_t id) {
        QCoreApplication::processEvents();
        s->grid()->doItemsLayout();
        const QRect r = s->grid()->wholesaleChipRectOf(id);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(s->grid()->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Chooses a menu entry as the user would: open the menu, then its action.
    static void chooseMenu(VenteScreen* s, const QString& label) {
        QMenu* menu = s->menu();
        // Sent by hand because the menu is not really opened; entries filled in on this signal are
        // then there to be read.
        emit menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->text() == label) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no menu entry " << label.toStdString();
    }
    static QStringList menuLabels(VenteScreen* s) {
        emit s->menu()->aboutToShow();
        QStringList labels;
        for (QAction* a : s->menu()->actions())
            if (!a->isSeparator()) labels << a->text();
        return labels;
    }
    static QString lastSnack() {
        const auto recent = SnackBar::recent();
        return recent.isEmpty() ? QString() : recent.last().text;
    }
    // Null when no dialog came up in time, so callers check the result.
    static PaiementDialog* waitForPaiement() {
        PaiementDialog* d = nullptr;
        waitUntil([&] { return (d = PaiementDialog::openDialog()) != nullptr; });
        return d;
    }
    // The payment dialog over the cart with one more unit of `product`.
    static PaiementDialog* payFor(VenteScreen* s, const QString& product) {
        s->viewModel()->ajouterAuPanier(produit(s, product));
        s->_openPaiementDialog();
        return waitForPaiement();
    }

    FakeScanner* scanner = nullptr;
};

} // namespace kesoru::test
