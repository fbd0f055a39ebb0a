#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace kesoru {

// The line pictograms of the application, drawn from code so that no icon font or image
// set has to ship with it. Each is designed on a 24-unit grid and scales to any size.
enum class KesoruIcon {
    Mail,
    Lock,
    Eye,
    EyeOff,
    Login,
    PersonAdd,
    Wifi,
    WifiOff,
    Sync,
    Refresh,
    ArrowBack,
    MoreVert,
    Store,
    Check,
    Print,
    Share,
    Warning,
    Info,
    // Business sectors.
    Hotel,
    Apartment,
    Restaurant,
    Medical,
    Bar,
    Bread,
    Basket,
    Snowflake,
    Printer,
    Cart,
    Spa,
    Chair,
    School,
    Hospital,
    Receipt,
};

// A pixmap of `logicalSize` × `logicalSize` at the given device pixel ratio.
QPixmap kesoruIconPixmap(KesoruIcon icon, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
QIcon kesoruIcon(KesoruIcon icon, const QColor& color);

// The application icon: the packaged "assets/icon/app_icon.png", square, at the given size.
QPixmap kesoruAppIcon(int logicalSize, qreal devicePixelRatio = 1.0);

} // namespace kesoru
