#include "widgets/module_page.h"

#include "theme/kesoru_theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace kesoru {

void paintModulePage(QWidget& page, bool desktop, bool dark) {
    QPainter p(&page);
    if (!desktop) {
        p.fillRect(page.rect(), KesoruDesktopPalette::mobilePageBackground());
        return;
    }
    const KesoruDesktopPalette pal(dark);
    QLinearGradient g(0, 0, 0, page.height());
    g.setColorAt(0, pal.pageBackground());
    g.setColorAt(1, pal.pageBackground().darker(dark ? 130 : 106));
    p.fillRect(page.rect(), g);
}

} // namespace kesoru
