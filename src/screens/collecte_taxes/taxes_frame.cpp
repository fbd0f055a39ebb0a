#include "screens/collecte_taxes/taxes_frame.h"

#include "app/navigator.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "widgets/busy_button.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_list_screen.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace kesoru {

TaxesTabsScreen::TaxesTabsScreen(const QString& title, const QString& objectName, QWidget* parent) : KesoruScreen(parent) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _titleBar = new KesoruTitleBar(title, this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _titleBar->addConnectivityBadge();
    _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] {
        if (ModuleListScreen* t = tab(_tabs->currentIndex()); t && !t->isLoading()) t->reload();
    });
    layout->addWidget(_titleBar);
    _tabs = new QTabWidget(this);
    _tabs->setDocumentMode(true);
    layout->addWidget(_tabs, 1);
    // The tabs live and die with the screen.
    connect(this, &KesoruScreen::screenClosed, this, [this] {
        for (ModuleListScreen* t : _pages) t->closeScreen();
    });
}

void TaxesTabsScreen::addTab(ModuleListScreen* tab, const QString& label) {
    tab->titleBar()->hide();
    _pages.push_back(tab);
    _tabs->addTab(tab, label);
}

ModuleListScreen* TaxesTabsScreen::tab(int index) const {
    return index >= 0 && size_t(index) < _pages.size() ? _pages[size_t(index)] : nullptr;
}

void TaxesTabsScreen::_applyTheme() {
    _tabs->setStyleSheet(styles::tabBar(usesDarkPalette()));
    for (ModuleListScreen* t : _pages) t->setDarkMode(isDarkMode());
}

namespace taxes_frame {

QLabel* addMessageBox(ModuleListScreen* screen) {
    auto* box = new QLabel(screen);
    box->setObjectName(QStringLiteral("taxesMessage"));
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setStyleSheet(styles::toneBox(StatusTone::Warning, false));
    box->hide();
    screen->headerLayout()->addWidget(box);
    return box;
}

void setMessage(QLabel* box, const QString& text) {
    box->setText(text);
    box->setVisible(!text.isEmpty());
}

ModuleListScreen::Options windowOptions(ModuleListScreen::Options options, int days) {
    options.period = true;
    options.initialPeriod = ListPeriod::lastDays(days + 1);
    options.periodPresets = false;
    options.periodFirstDay = QDate(2024, 1, 1);
    options.periodDaysAfterToday = 1;
    options.search = false;
    options.filterChips = false;
    return options;
}

BusyButton* addShareButton(ModuleListScreen* screen) {
    auto* b = new BusyButton(QStringLiteral("Partager le rapport PDF"), screen);
    b->setObjectName(QStringLiteral("shareReport"));
    b->setStyleSheet(styles::primaryButton(StatusTone::Success));
    b->setMinimumHeight(44);
    screen->frameLayout()->addWidget(b);
    QObject::connect(b, &BusyButton::busyChanged, b, [b](bool busy) {
        b->setText(busy ? QStringLiteral("Génération...") : QStringLiteral("Partager le rapport PDF"));
    });
    return b;
}

void syncAfterWrite(KesoruScreen* screen) {
    screen->run(sector::syncIfOnline(&SyncService::syncTaxCollectionOnly), QString());
}

namespace {
// The payment is queued whatever the printer does; the history prints it again.
QCoro::Task<std::optional<QByteArray>> builtQuietly(QCoro::Task<QByteArray> building) {
    try {
        co_return co_await building;
    } catch (...) {
        co_return std::nullopt;
    }
}
QCoro::Task<void> printedQuietly(QCoro::Task<void> printing) {
    try {
        co_await printing;
    } catch (...) {
    }
}
} // namespace

void printSilently(KesoruScreen* screen, QCoro::Task<QByteArray> building, QString documentName) {
    screen->run(builtQuietly(std::move(building)), QString(), [screen, documentName](std::optional<QByteArray> pdf) {
        if (pdf) screen->run(printedQuietly(PrintShareService::instance().printFinishedPdf(screen, *pdf, documentName)), QString());
    });
}

void sharePdf(KesoruScreen* screen, BusyButton* button, std::function<QCoro::Task<QByteArray>()> build, QString fileName) {
    if (button->isBusy()) return;
    button->setBusy(true);
    const QString what = QStringLiteral("Erreur lors de la génération du PDF : ");
    auto sharing = std::make_shared<bool>(false); // the button stays busy until the share is over
    screen->run(
        build(), what,
        [screen, button, fileName, what, sharing](QByteArray pdf) {
            *sharing = true;
            screen->run(PrintShareService::instance().sharePdf(screen, pdf, fileName), what, [] {},
                        [button] { button->setBusy(false); });
        },
        [button, sharing] {
            if (!*sharing) button->setBusy(false);
        });
}

} // namespace taxes_frame

} // namespace kesoru
