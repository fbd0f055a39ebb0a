/*
 * Paints a module screen's background and builds the skeleton it shares with the others. The
 * frame's widgets belong to the screen through Qt parentage, so the returned pointers are only
 * handles for the caller. The painting half keeps no state and takes the theme from its arguments.
 */
#include "widgets/module_page.h"

#include "theme/kesoru_mark.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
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
    // QColor::darker takes a percentage: 130 divides the brightness by 1.3 in the dark theme, 106
    // by only 1.06 in the light one.
    g.setColorAt(1, pal.pageBackground().darker(dark ? 130 : 106));
    p.fillRect(page.rect(), g);
}

ModuleFrame buildModuleFrame(QWidget& screen, const QString& title) {
    ModuleFrame frame;
    frame.root = new QVBoxLayout(&screen);
    frame.root->setContentsMargins(0, 0, 0, 0);
    frame.root->setSpacing(0);
    frame.titleBar = new KesoruTitleBar(title, &screen);
    QWidget* self = &screen;
    // The navigator is looked up at each click, so the frame can be built before the screen is
    // pushed; without one the arrow does nothing.
    frame.titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [self] {
        if (Navigator* nav = Navigator::of(self)) nav->pop();
    });
    frame.root->addWidget(frame.titleBar);

    frame.pages = new QStackedWidget(&screen);
    frame.root->addWidget(frame.pages, 1);
    auto* loading = new QWidget(frame.pages);
    auto* column = new QVBoxLayout(loading);
    column->addStretch(1);
    column->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, loading, spinnerTrack()), 0, Qt::AlignHCenter);
    column->addStretch(1);
    // QStackedWidget makes its first page current, so the spinner shows until another page is
    // selected.
    frame.pages->addWidget(loading);
    return frame;
}

} // namespace kesoru
