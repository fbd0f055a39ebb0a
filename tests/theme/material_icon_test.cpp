/*
 * Checks that icon names lead to glyphs of the embedded font and that the glyphs are drawn as
 * asked. Names are tested through the lookup functions, drawings by comparing whole images pixel
 * by pixel. The last test gathers the names the home menu really produces and looks each one up,
 * so an icon added there without a glyph shows up here.
 */
#include "theme/material_icon.h"
#include "viewmodels/home_menu.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

QImage drawn(const char* name, int size = 24) {
    return materialIconPixmap(QString::fromLatin1(name), Qt::black, size).toImage();
}

// One pixel that is not fully transparent is enough, so faint edges count as ink.
bool hasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

TEST(MaterialIcon, MenuNamesShapeToOneGlyph) {
    for (const char* name : {"show_chart", "inventory_2", "point_of_sale", "sync_alt", "account_balance_wallet"}) {
        EXPECT_TRUE(materialIconKnown(QString::fromLatin1(name))) << name;
    }
    EXPECT_FALSE(materialIconFontFamily().isEmpty()) << "the icon font is embedded";
}

TEST(MaterialIcon, OutlinedAndRoundedDrawTheFilledGlyph) {
    // The endings _outlined and _rounded are dropped to find the ligature. The last row keeps its
    // name whole: _outline is not one of those endings.
    const struct {
        const char* name;
        const char* ligature;
    } cases[] = {
        {"people_alt_outlined", "people_alt"},
        {"home_rounded", "home"},
        {"school_outlined", "school"},
        {"door_front_door_outlined", "door_front"}, // the font names this one differently
        {"remove_circle_outline", "remove_circle_outline"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(materialIconLigature(QString::fromLatin1(c.name)), QString::fromLatin1(c.ligature)) << c.name;
        EXPECT_TRUE(materialIconKnown(QString::fromLatin1(c.name))) << c.name;
    }
    EXPECT_EQ(drawn("school_outlined"), drawn("school"));
    // Guards the comparison above, which would also hold if every name drew the same picture.
    EXPECT_NE(drawn("school"), drawn("show_chart"));
}

TEST(MaterialIcon, UnknownNameDrawsTheFallback) {
    EXPECT_FALSE(materialIconKnown(QStringLiteral("no_such_icon")));
    // Dropping the ending must not turn an unknown name into a known one.
    EXPECT_FALSE(materialIconKnown(QStringLiteral("no_such_icon_outlined")));
    const QImage unknown = drawn("no_such_icon");
    EXPECT_TRUE(hasInk(unknown)) << "a gap in the design, not nothing";
    EXPECT_EQ(unknown, drawn("another_missing_one")) << "every unknown name draws the same fallback";
    EXPECT_NE(unknown, drawn("show_chart"));
}

TEST(MaterialIcon, PixmapHonoursSizeAndPixelRatio) {
    // A size of 20 at ratio 2.0 gives 40 real pixels a side that still lay out as 20.
    const QPixmap pixmap = materialIconPixmap(QStringLiteral("show_chart"), Qt::red, 20, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(40, 40));
    EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(20, 20));
    const QImage image = pixmap.toImage();
    // Looks for one fully opaque, pure red pixel, because smoothed edges are partly transparent.
    // Both loops stop once it is found.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = qAlpha(image.pixel(x, y)) == 255 && qRed(image.pixel(x, y)) == 255 && qGreen(image.pixel(x, y)) == 0;
    EXPECT_TRUE(red) << "drawn in the colour asked for";
    EXPECT_FALSE(materialIcon(QStringLiteral("show_chart"), Qt::red).pixmap(QSize(16, 16)).isNull());
}

// Every icon the home menu and its navigation can name, in every sector and role.
TEST(MaterialIcon, EveryHomeMenuIconIsInTheFont) {
    QSet<QString> names{QStringLiteral("north_east")}; // the tile's outward arrow
    for (const char* role : {"user", "serveur", "cuisine"}) {
        // Three roles and ten sector values, one of them empty, give 30 menus. The set keeps each
        // name once, however many menus use it.
        for (std::optional<int64_t> sector : {std::optional<int64_t>(), std::optional<int64_t>(1), std::optional<int64_t>(3),
                                              std::optional<int64_t>(5), std::optional<int64_t>(6), std::optional<int64_t>(10),
                                              std::optional<int64_t>(11), std::optional<int64_t>(12), std::optional<int64_t>(13),
                                              std::optional<int64_t>(14)}) {
            DashboardFigures f;
            User admin;
            admin.accessLevel = QStringLiteral("company_admin");
            admin.role = QString::fromLatin1(role);
            f._currentUser = admin;
            f._secteurId = sector;
            const HomeMenu menu(f);
            for (const DashSection& section : menu._buildSections(1, 1)) {
                names.insert(section.icon);
                for (const DualCard& card : section.cards)
                    for (const StatTile& tile : card.tiles) names.insert(tile.icon);
            }
            for (const NavItem& item : menu._navItems()) names.insert(item.icon);
        }
    }
    // Shows that the loops reached these particular icons; a set gathered too thinly would
    // otherwise pass the check below unnoticed.
    EXPECT_TRUE(names.contains(QStringLiteral("local_bar_outlined")) && names.contains(QStringLiteral("soup_kitchen_outlined")));
    for (const QString& name : names) EXPECT_TRUE(materialIconKnown(name)) << name.toStdString();
}

} // namespace
