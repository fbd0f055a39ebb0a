#pragma once

#include "models/product.h"
#include "widgets/kesoru_screen.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class CardListModel;
struct CardView;
class KesoruTitleBar;

// The frame the stock screens share: the module frame (title bar, loading page) and, as its
// second page, the access refusal that also tells why a load failed.
struct StockFrame {
    KesoruTitleBar* titleBar = nullptr;
    QStackedWidget* pages = nullptr;
    QLabel* refusal = nullptr;
    QToolButton* refresh = nullptr; // once a user with access has loaded the page
    static constexpr int kLoadingPage = 0;
    static constexpr int kRefusalPage = 1;
    static constexpr int kContentPage = 2;
};
StockFrame buildStockFrame(KesoruScreen& screen, const QString& objectName, const QString& title);

// The opening load of a stock page: the loading page, the refresh off, while `read` runs (only
// with access); a failure is shown and logged after `logPrefix` and answers false. The first
// load with access adds the connectivity badge, "Actualiser" and the "Options" button of `menu`.
bool loadStockPage(StockFrame& frame, KesoruScreen& screen, bool& loading, bool access, QMenu* menu,
                   const QString& logPrefix, const std::function<void()>& read);

// The page's colours as style-sheet values: the desktop palette's, or the narrow layout's light ones.
struct StockPageColours {
    QString text, muted, card, border;
};
StockPageColours stockPageColours(const KesoruScreen& screen);

// A failed load: the failure in red on the refusal page, logged after `logPrefix`.
void showStockFailure(const StockFrame& frame, const std::exception& error, const QString& logPrefix, bool dark);
// Back to the access refusal's own text, for the next time it shows.
void resetStockRefusal(const StockFrame& frame);

// Every row of `model` shown in order, `count` of them, each as tall as its card.
void showAllCards(CardListModel& model, int count, const std::function<CardView(int row)>& cardOf);

// The product picker sheet for one product of `products` (those the list offers, in its order):
// `done` gets the product chosen, while `screen` is mounted. Prices in dollars are converted at `rate`.
void pickOneProduct(KesoruScreen& screen, const QString& title, std::vector<const Product*> products, double rate,
                    std::function<void(const Product&)> done);

// A stock screen on the module page: restyled when the palette changes and when the layout turns
// between the desktop and the narrow one.
class StockPageScreen : public KesoruScreen {
    Q_OBJECT
public:
    using KesoruScreen::KesoruScreen;

protected:
    virtual void _restyle() = 0;
    void _applyTheme() override { _restyle(); }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool _styledDesktop = false;
};

} // namespace kesoru
