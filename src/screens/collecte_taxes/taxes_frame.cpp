/*
 * Builds the frame shared by the tax screens: a title bar over tabs that are themselves list
 * screens, plus helpers for their message box, period window, share button and background
 * synchronisation. The title bar acts on the page of the current tab, found through `_pages`,
 * which runs parallel to the tab widget. Closing and theme changes are passed on from the outer
 * screen to the pages.
 */
#include "screens/collecte_taxes/taxes_frame.h"

#include "theme/busy_button.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_list_screen.h"
#include "widgets/navigator.h"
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
    // A tab still loading is left alone, so repeated presses don't stack reloads; without a tab
    // there is nothing to reload.
    _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] {
        if (ModuleListScreen* t = tab(_tabs->currentIndex()); t && !t->isLoading()) t->reload();
    });
    layout->addWidget(_titleBar);
    _tabs = new QTabWidget(this);
    _tabs->setDocumentMode(true);
    layout->addWidget(_tabs, 1);
    // The tabs live and die with the screen.
    connect(this, &KesoruScreen::screenClosed, this, [this] {
        // Each page is a screen of its own, so it has to be told of the close as well.
        for (ModuleListScreen* t : _pages) t->closeScreen();
    });
}

// `_pages` and the tab widget must grow together and in the same order, since `tab()` uses one's
// index in the other. Inserting, moving or removing a tab elsewhere would make "Actualiser" reload
// the wrong list.
void TaxesTabsScreen::addTab(ModuleListScreen* tab, const QString& label) {
    tab->titleBar()->hide();
    _pages.push_back(tab);
    _tabs->addTab(tab, label);
}

// An empty QTabWidget reports index -1, which gives null here, so callers must check.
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

// Overwrites only the period, search and filter settings; the caller's title, texts and other
// options pass through.
ModuleListScreen::Options windowOptions(ModuleListScreen::Options options, int days) {
    options.period = true;
    // One more than `days` is asked for: 30 becomes `lastDays(31)`.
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
    // The button is also the connection's context, so the handler goes away with it.
    QObject::connect(b, &BusyButton::busyChanged, b, [b](bool busy) {
        b->setText(busy ? QStringLiteral("Génération...") : QStringLiteral("Partager le rapport PDF"));
    });
    return b;
}

// No result handler is given: rows aren't read again when this ends, so callers reload the list
// themselves after the write.
void syncAfterWrite(KesoruScreen* screen) {
    screen->run(sector::syncIfOnline(&SyncService::syncTaxCollectionOnly), QString());
}

std::vector<std::pair<QString, QString>> devises() {
    return {{QStringLiteral("CDF"), QStringLiteral("CDF")}, {QStringLiteral("USD"), QStringLiteral("USD")}};
}

} // namespace taxes_frame

} // namespace kesoru
