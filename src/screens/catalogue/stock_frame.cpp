#include "screens/catalogue/stock_frame.h"

#include "core/log.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/cart.h"
#include "viewmodels/echange_contrevaleur_viewmodel.h"
#include "viewmodels/stock_management.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_screen.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/product_picker_sheet.h"

#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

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

int beginStockLoad(StockFrame& frame, bool& loading) {
    loading = true;
    if (frame.refresh) frame.refresh->setEnabled(false);
    frame.pages->setCurrentIndex(StockFrame::kLoadingPage);
    return ++frame.generation;
}

void failStockLoad(StockFrame& frame, KesoruScreen& screen, bool& loading, const std::exception& error,
                   const QString& logPrefix) {
    loading = false;
    showStockFailure(frame, error, logPrefix, screen.usesDarkPalette());
    if (frame.refresh) frame.refresh->setEnabled(true);
}

void endStockLoad(StockFrame& frame, KesoruScreen& screen, bool& loading, bool access, QMenu* menu) {
    resetStockRefusal(frame);
    if (access && !frame.refresh) {
        frame.titleBar->addConnectivityBadge();
        frame.refresh = frame.titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [&screen] { screen.reload(); });
        QToolButton* options = frame.titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Options"), {});
        QObject::connect(options, &QToolButton::clicked, menu,
                         [menu, options] { menu->popup(options->mapToGlobal(QPoint(0, options->height()))); });
    }
    loading = false;
    if (frame.refresh) frame.refresh->setEnabled(true);
    frame.pages->setCurrentIndex(access ? StockFrame::kContentPage : StockFrame::kRefusalPage);
}

bool loadStockPage(StockFrame& frame, KesoruScreen& screen, bool& loading, bool access, QMenu* menu,
                   const QString& logPrefix, const std::function<void()>& read) {
    beginStockLoad(frame, loading);
    try {
        if (access) read();
    } catch (const std::exception& e) {
        failStockLoad(frame, screen, loading, e, logPrefix);
        return false;
    }
    endStockLoad(frame, screen, loading, access, menu);
    return true;
}

StockPageColours stockPageColours(const KesoruScreen& screen) {
    const bool desktop = screen.isDesktopLayout();
    const KesoruDesktopPalette pal = screen.modulePalette();
    const auto css = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    };
    return {css(desktop ? pal.text() : pageText(false)), css(desktop ? pal.mutedText() : secondaryText(false)), css(pal.card()),
            css(desktop ? pal.border() : fieldColors(false).border)};
}

void resetStockRefusal(const StockFrame& frame) {
    frame.refusal->setText(stock::refusalText());
    frame.refusal->setStyleSheet(QString());
}

void showAllCards(CardListModel& model, int count, const std::function<CardView(int row)>& cardOf) {
    std::vector<int> heights;
    std::vector<int> all;
    heights.reserve(size_t(count));
    all.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        heights.push_back(CardViewDelegate::heightOf(cardOf(i)));
        all.push_back(i);
    }
    model.setHeights(std::move(heights));
    model.setVisible(std::move(all));
}

void pickOneProduct(KesoruScreen& screen, const QString& title, std::vector<const Product*> products, double rate,
                    std::function<void(const Product&)> done) {
    std::vector<CartProduct> offered;
    offered.reserve(products.size());
    for (const Product* p : products)
        if (p->id) offered.push_back(EchangeContrevaleurViewModel::pickerProduct(*p, rate));
    // The stock is checked with the quantity, when the movement is saved.
    const ProductPickerOptions options{.stockCap = false,
                                       .single = true,
                                       .searchHint = QStringLiteral("Rechercher un produit..."),
                                       .emptyText = QStringLiteral("Aucun produit trouvé")};
    screen.run(ProductPickerSheet::pickInto(&screen, title, std::move(offered), options), QString(),
               [products = std::move(products), done = std::move(done)](std::optional<Cart> picked) {
                   if (!picked || picked->isEmpty()) return;
                   const int64_t id = picked->lines().front().productId;
                   for (const Product* p : products)
                       if (p->id == id) return done(*p);
               });
}

void StockPageScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    if (isDesktopLayout() == _styledDesktop) return;
    _styledDesktop = isDesktopLayout();
    _restyle();
}

void StockPageScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
