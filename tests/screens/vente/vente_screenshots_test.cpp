/*
 * Opens the sale screen once per layout and palette on the same stock and the same cart, and saves
 * a picture of each for a person to look at. The products are seeded once; the cart is then filled
 * through the view model after each opening. The only checks are that the cart has the expected
 * number of lines and that the main picture files exist; how they look is left to the viewer.
 */
#include "vente_screen_fixture.h"

#include "theme/kesoru_theme.h"
#include "support/shots.h"

#include <QDir>
#include <QFile>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The sale screen with a cart of five lines, in both layouts and both palettes, for a person to
// look at. Copied to the shots folder as well (support/shots.h).
TEST_F(VenteScreenTest, ScreenshotsOfTheSaleScreen) {
    const char* names[] = {"Riz parfumé 25 kg", "Huile de palme 5 L", "Sucre en poudre", "Savon de Marseille",
                           "Lait entier", "Coupe homme", "Farine de maïs", "Eau minérale 1,5 L", "Biscuits",
                           "Café moulu"};
    std::vector<int64_t> ids;
    // The loop index picks the special cases: 1 is priced 12.5 in currency 1, 5 is a service, 8 is
    // out of stock, and 0, 4 and 8 have a wholesale price. Product 3 costs 1000 + 750 * 3 = 3250.
    for (int i = 0; i < 10; ++i)
        ids.push_back(addProduct({.name = QString::fromUtf8(names[i]),
                                  .price = i == 1 ? 12.5 : 1000.0 + 750 * i,
                                  .stock = i == 8 ? 0.0 : 5.0 + i,
                                  .nature = i == 5 ? QStringLiteral("service") : QStringLiteral("product"),
                                  .currency = i == 1 ? 1 : 2,
                                  .tva = i % 3 == 0 ? 16.0 : 0.0,
                                  .wholesale = i % 4 == 0 ? 900.0 + 700 * i : 0.0}));
    const QString out = shotsFolder(QStringLiteral("pos"));
    // A shots folder that cannot be made only turns the copies off; the pictures are still taken
    // and checked.
    const bool copy = QDir().mkpath(out);
    struct Shot {
        const char* name;
        QSize size;
        bool dark;
    };
    for (const Shot& shot : {Shot{"vente_desktop_light", {1280, 800}, false}, Shot{"vente_desktop_dark", {1280, 800}, true},
                             Shot{"vente_narrow_light", {600, 900}, false}, Shot{"vente_narrow_dark", {600, 900}, true}}) {
        SCOPED_TRACE(shot.name);
        // Set before the screen is opened, so that it is built with the palette of this shot.
        prefs().setBool(kDashboardDarkModeKey, shot.dark);
        VenteScreen* s = openVente(shot.size);
        ASSERT_TRUE(s);
        auto vm = s->viewModel();
        vm->ajouterAuPanier(produit(s, names[0]));
        vm->ajouterAuPanier(produit(s, names[0]));
        // Six additions give five lines: the second retail unit of product 0 joins the first,
        // while its wholesale sale takes a line of its own.
        vm->ajouterAuPanierEnGros(produit(s, names[0]));
        vm->ajouterAuPanier(produit(s, names[1]));
        vm->ajouterAuPanier(produit(s, names[3]));
        vm->ajouterAuPanier(produit(s, names[5]));
        vm->setRemise(QStringLiteral("percentage"), 5);
        ASSERT_EQ(vm->panier().size(), 5u);
        QCoreApplication::processEvents();
        const QString path = saveScreenshot(window(), QString::fromLatin1(shot.name));
        EXPECT_TRUE(QFile::exists(path));
        if (copy) {
            // QFile::copy does not overwrite, so the picture of an earlier run has to go first.
            QFile::remove(out + QLatin1Char('/') + QString::fromLatin1(shot.name) + QStringLiteral(".png"));
            QFile::copy(path, out + QLatin1Char('/') + QString::fromLatin1(shot.name) + QStringLiteral(".png"));
        }
        // True for one shot out of four, the light one 600 wide, so the sheet picture is written
        // once.
        if (!shot.dark && shot.size.width() < 900) {
            s->_openCart();
            QCoreApplication::processEvents();
            const QString sheet = saveScreenshot(window(), QStringLiteral("vente_narrow_sheet"));
            if (copy) {
                QFile::remove(out + QStringLiteral("/vente_narrow_sheet.png"));
                QFile::copy(sheet, out + QStringLiteral("/vente_narrow_sheet.png"));
            }
        }
    }
}

} // namespace
