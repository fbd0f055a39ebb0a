#pragma once

#include "viewmodels/home_menu.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace kesoru {

class KesoruDesktopPalette;

// Opens the named route; the home screen supplies it.
using HomeRouteOpener = std::function<void(const QString& route)>;

// A module tile of the mobile home screen: icon (with an outward arrow when it opens a screen),
// value, label and sub, one under the other. The whole tile is one tap area, live only when the
// tile has a route; it never opens anything itself, it hands the route on.
class HomeTile : public QWidget {
    Q_OBJECT
public:
    HomeTile(StatTile tile, const KesoruDesktopPalette& palette, HomeRouteOpener onOpen, QWidget* parent = nullptr);

    const StatTile& tile() const { return _tile; }
    bool isTappable() const { return _tile.route.has_value(); }

signals:
    void routeOpened(const QString& route);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _open();

    StatTile _tile;
    HomeRouteOpener _onOpen;
    bool _pressed = false;
};

HomeTile* _buildTile(const StatTile& tile, const KesoruDesktopPalette& palette, HomeRouteOpener onOpen = {},
                     QWidget* parent = nullptr);

// A section heading: the section icon and its title, in the palette's accent.
QWidget* _sectionTitle(const QString& title, const QString& icon, const KesoruDesktopPalette& palette,
                       QWidget* parent = nullptr);

} // namespace kesoru
