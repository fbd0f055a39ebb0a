#pragma once

#include "models/product.h"
#include "services/database/worker_read.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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
    int generation = 0;              // the latest load: an older one's answer is dropped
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

// The steps of that load, for one read on the reads' worker: begun (the latest load's number),
// failed, or ended before the page shows what was read.
int beginStockLoad(StockFrame& frame, bool& loading);
void failStockLoad(StockFrame& frame, KesoruScreen& screen, bool& loading, const std::exception& error,
                   const QString& logPrefix);
void endStockLoad(StockFrame& frame, KesoruScreen& screen, bool& loading, bool access, QMenu* menu);

// The same load with `read` on the reads' worker (its own connection, values taken by copy): the
// loading page shows meanwhile, and `show` gets what it read as the page shows, while the screen
// is mounted and that load is still the latest. A failed read is shown and logged as above.
template <class T>
void loadStockPageOnWorker(StockFrame& frame, KesoruScreen& screen, bool& loading, bool access, QMenu* menu,
                           const QString& logPrefix, std::function<T(DatabaseService&)> read, std::function<void(T)> show) {
    const int generation = beginStockLoad(frame, loading);
    if (!access) {
        endStockLoad(frame, screen, loading, access, menu);
        return;
    }
    struct Read {
        std::optional<T> value;
        std::optional<std::runtime_error> error;
    };
    auto guarded = [](std::function<T(DatabaseService&)> read) -> QCoro::Task<Read> {
        Read r;
        try {
            r.value.emplace(co_await readOnWorker<T>(std::move(read)));
        } catch (const std::exception& e) {
            r.error.emplace(e.what());
        }
        co_return r;
    };
    screen.run(guarded(std::move(read)), QString(),
               [&frame, &screen, &loading, access, menu, logPrefix, generation, show = std::move(show)](Read r) {
                   if (generation != frame.generation) {
                       worker_read::dispose(std::move(r.value));
                       return;
                   }
                   if (r.error) {
                       failStockLoad(frame, screen, loading, *r.error, logPrefix);
                       return;
                   }
                   endStockLoad(frame, screen, loading, access, menu);
                   show(std::move(*r.value));
               });
}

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
