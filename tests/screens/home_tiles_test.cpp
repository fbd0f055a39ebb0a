/*
 * Clicks and inspects the home screen's stat tiles and its section heading, looking up child
 * widgets by object name. The tile tests share a fixture that puts the tile in a shown host window
 * and collects the routes passed to the callback, so a click can be checked there and on the
 * tile's own signal. The heading test needs no window: it builds the widget for the dark and the
 * light theme and reads text, font and colour from it.
 */
#include "screens/home/home_tiles.h"
#include "theme/kesoru_theme.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kesoru;

namespace {

QString labelText(const QWidget* root, const char* objectName) {
    const auto* label = root->findChild<QLabel*>(QLatin1String(objectName));
    return label ? label->text() : QStringLiteral("<none>");
}

class HomeTileTest : public ::testing::Test {
protected:
    // The tile gets the host as its parent, so the returned pointer is good only while that host
    // lives; a second call within a test replaces the host. The tile fills the 200 x 160 window,
    // and the window must be exposed before mouse events are sent.
    HomeTile* show(const StatTile& tile, bool dark = true) {
        host = std::make_unique<QWidget>();
        host->resize(200, 160);
        HomeTile* built = _buildTile(tile, KesoruDesktopPalette(dark), [this](const QString& route) { opened << route; }, host.get());
        built->setGeometry(0, 0, 200, 160);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return built;
    }

    std::unique_ptr<QWidget> host;
    // Routes received through the callback, in order; the test instance is new for each test, so
    // it starts empty.
    QStringList opened;
};

TEST_F(HomeTileTest, TileWithRouteHandsItOnWhenClicked) {
    HomeTile* tile = show({QStringLiteral("Livraisons"), QStringLiteral("45 000 FC"), QStringLiteral("2 livraison(s) aujourd'hui"),
                           QStringLiteral("local_shipping_outlined"), QStringLiteral("/livraisons")});
    QStringList signalled;
    QObject::connect(tile, &HomeTile::routeOpened, [&](const QString& route) { signalled << route; });

    // (100, 80) is the centre of the 200 x 160 tile.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 80));
    // Comparing with a one-element list also catches a route handed on twice.
    EXPECT_EQ(opened, QStringList{QStringLiteral("/livraisons")});
    EXPECT_EQ(signalled, QStringList{QStringLiteral("/livraisons")});

    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(100, 80));
    // The count stays at the 1 left by the left click above.
    EXPECT_EQ(opened.size(), 1) << "only a primary click opens";

    EXPECT_EQ(labelText(tile, "homeTileValue"), QStringLiteral("45 000 FC"));
    EXPECT_EQ(labelText(tile, "homeTileLabel"), QStringLiteral("Livraisons"));
    EXPECT_EQ(labelText(tile, "homeTileSub"), QStringLiteral("2 livraison(s) aujourd'hui"));
    EXPECT_NE(tile->findChild<QWidget*>(QStringLiteral("homeTileArrow")), nullptr) << "routed tiles show the arrow";
}

TEST_F(HomeTileTest, TileWithoutRouteDoesNothing) {
    HomeTile* tile = show({QStringLiteral("Nombre de services"), QStringLiteral("3"), QStringLiteral("Aujourd'hui"),
                           QStringLiteral("receipt_long_outlined"), std::nullopt});
    bool signalled = false;
    QObject::connect(tile, &HomeTile::routeOpened, [&] { signalled = true; });

    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(100, 80));
    // Return goes straight to the tile, so the keyboard path is tried whatever has the focus.
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(signalled);
    EXPECT_EQ(tile->findChild<QWidget*>(QStringLiteral("homeTileArrow")), nullptr);
    EXPECT_FALSE(tile->isTappable());
}

TEST_F(HomeTileTest, PressThatLeavesTheTileDoesNotOpen) {
    HomeTile* tile = show({QStringLiteral("Stock"), QStringLiteral("42"), std::nullopt, QStringLiteral("inventory_2"),
                           QStringLiteral("/stock_alerts")});
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(100, 80));
    // x = 300 lies outside the 200 pixel wide tile, yet the tile still receives the release and
    // has to reject it by position.
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(300, 80));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeTileTest, MissingValueAndSubLeaveNoEmptyLines) {
    HomeTile* tile = show({QStringLiteral("Commandes"), std::nullopt, std::nullopt, QStringLiteral("assignment_outlined"),
                           QStringLiteral("/commandes")},
                          false);
    // A missing text must create no label at all: an empty one could still take up a line in the
    // layout.
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("homeTileValue")), nullptr);
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("homeTileSub")), nullptr);
    const QLabel* label = tile->findChild<QLabel*>(QStringLiteral("homeTileLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), KesoruDesktopPalette(false).mutedText());
}

TEST(HomeSectionTitle, IconAndTitleInTheAccent) {
    for (bool dark : {true, false}) {
        // Built without a parent, so the unique_ptr owns the heading.
        std::unique_ptr<QWidget> heading(
            _sectionTitle(QStringLiteral("Caisse & Bénéfices"), QStringLiteral("account_balance_wallet_outlined"),
                          KesoruDesktopPalette(dark)));
        const auto* label = heading->findChild<QLabel*>(QStringLiteral("homeSectionLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("Caisse & Bénéfices"));
        EXPECT_EQ(label->palette().color(QPalette::WindowText), KesoruDesktopPalette(dark).accent()) << dark;
        EXPECT_TRUE(label->font().bold());
        EXPECT_NE(heading->findChild<QWidget*>(QStringLiteral("homeSectionIcon")), nullptr);
    }
}

} // namespace
