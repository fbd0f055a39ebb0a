#pragma once

#include "services/connectivity_service.h"
#include "widgets/kesoru_screen.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QString>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace kesoru {

class KesoruSpinner;
class KesoruTitleBar;

// The title bar of the catalogue lists: the arrow back, the connectivity badge and
// "Synchroniser depuis le web" running `sync`.
KesoruTitleBar* catalogueTitleBar(KesoruScreen& screen, const QString& title, std::function<void()> sync);
// The small white spinner at the end of the bar, hidden until a synchronisation runs.
KesoruSpinner* addTitleSpinner(KesoruTitleBar* bar);
// The page shown while the list loads: a spinner in the middle.
QWidget* catalogueLoadingPage();

// The page of an empty list: its big icon, title and text, and under them "Synchroniser" beside
// the button that creates the first record, outlined in `createColor`.
struct CatalogueEmptyPage {
    QWidget* page = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* text = nullptr;
    QPushButton* sync = nullptr;
    QPushButton* create = nullptr;
};
CatalogueEmptyPage catalogueEmptyPage(const QString& createLabel, const QColor& createColor);

// "Synchroniser depuis le web": nothing asked of the server without a connection (the warning
// says so), else the provider's pull, then `done` or its error.
template <class Provider>
void syncCatalogueFromWeb(KesoruScreen& screen, Provider& provider, const QString& failure, const QString& done) {
    using namespace std::chrono_literals;
    auto flow = [](Provider* p) -> QCoro::Task<bool> {
        auto probe = ConnectivityService::hasInternet();
        const bool online = co_await probe;
        if (!online) co_return false;
        auto pull = p->syncFromWeb();
        co_await pull;
        co_return true;
    };
    screen.run(flow(&provider), failure, [&screen, &provider, done](bool online) {
        if (!online) {
            SnackBar::warning(&screen, QStringLiteral("📱 Mode hors ligne - Données locales uniquement"), 2s);
            return;
        }
        if (provider.error().isEmpty()) SnackBar::success(&screen, done);
        else SnackBar::warning(&screen, QStringLiteral("⚠️ ") + provider.error());
    });
}

} // namespace kesoru
