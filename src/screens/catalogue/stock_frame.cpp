#include "screens/catalogue/stock_frame.h"

#include "core/log.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/stock_management.h"
#include "widgets/kesoru_screen.h"
#include "widgets/module_page.h"

#include <QLabel>
#include <QStackedWidget>

namespace kesoru {

StockFrame buildStockFrame(KesoruScreen& screen, const QString& objectName, const QString& title) {
    screen.setObjectName(objectName);
    screen.setFont(kesoruFont(14));
    screen.setPaintsPageBackground(false);
    const ModuleFrame module = buildModuleFrame(screen, title);
    StockFrame frame{module.titleBar, module.pages, new QLabel(stock::refusalText(), module.pages)};
    frame.refusal->setObjectName(QStringLiteral("refusalText"));
    frame.refusal->setAlignment(Qt::AlignCenter);
    frame.refusal->setWordWrap(true);
    frame.refusal->setMargin(32);
    frame.refusal->setFont(kesoruFont(16, QFont::Medium));
    frame.pages->addWidget(frame.refusal);
    return frame;
}

void showStockFailure(const StockFrame& frame, const std::exception& error, const QString& logPrefix, bool dark) {
    const QString what = QString::fromUtf8(error.what());
    log(logPrefix + what);
    frame.refusal->setText(QStringLiteral("❌ ") + what);
    frame.refusal->setStyleSheet(styles::toneText(StatusTone::Danger, dark));
    frame.pages->setCurrentIndex(StockFrame::kRefusalPage);
}

void resetStockRefusal(const StockFrame& frame) {
    frame.refusal->setText(stock::refusalText());
    frame.refusal->setStyleSheet(QString());
}

void StockPageScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (isDesktopLayout() == _styledDesktop) return;
    _styledDesktop = isDesktopLayout();
    _restyle();
}

void StockPageScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
