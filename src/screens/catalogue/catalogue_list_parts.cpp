/*
 * Builds the widget pieces that a catalogue list screen puts together: title bar, sync spinner,
 * loading page and empty page. Each function creates its widgets and returns pointers; nothing is
 * kept here, so showing, hiding and wording them is left to the caller. The two pages are created
 * without a parent and belong to no one until the caller adds them to a stack or layout.
 */
#include "screens/catalogue/catalogue_list_parts.h"

#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

KesoruTitleBar* catalogueTitleBar(KesoruScreen& screen, const QString& title, std::function<void()> sync) {
    auto* bar = new KesoruTitleBar(title, &screen);
    // The navigator is looked up at the click; without one the arrow does nothing. The screen is
    // held by reference, which works because the bar is its child.
    bar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [&screen] {
        if (Navigator* nav = Navigator::of(&screen)) nav->pop();
    });
    bar->addConnectivityBadge();
    bar->addAction(KesoruIcon::Sync, QStringLiteral("Synchroniser depuis le web"), std::move(sync));
    return bar;
}

KesoruSpinner* addTitleSpinner(KesoruTitleBar* bar) {
    auto* spinner = new KesoruSpinner(Qt::white, 18);
    bar->addWidget(spinner);
    spinner->hide();
    return spinner;
}

QWidget* catalogueLoadingPage() {
    auto* loading = new QWidget;
    auto* box = new QVBoxLayout(loading);
    box->addStretch(1);
    box->addWidget(new KesoruSpinner(toneSolid(StatusTone::Info), 36), 0, Qt::AlignCenter);
    box->addStretch(1);
    return loading;
}

// Icon, title and text come back blank and the buttons unconnected, for the caller to fill in.
CatalogueEmptyPage catalogueEmptyPage(const QString& createLabel, const QColor& createColor) {
    CatalogueEmptyPage e;
    e.page = new QWidget;
    auto* box = new QVBoxLayout(e.page);
    box->addStretch(1);
    e.icon = new QLabel;
    e.icon->setFont(kesoruFont(56));
    e.icon->setAlignment(Qt::AlignCenter);
    box->addWidget(e.icon);
    e.title = new QLabel;
    e.title->setFont(kesoruFont(20, QFont::Bold));
    e.title->setAlignment(Qt::AlignCenter);
    box->addWidget(e.title);
    e.text = new QLabel;
    e.text->setWordWrap(true);
    e.text->setAlignment(Qt::AlignCenter);
    box->addWidget(e.text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    e.sync = new QPushButton(QStringLiteral("Synchroniser"));
    e.sync->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 8px 16px; }")
                              .arg(styleColor(kesoruBrandDarkTeal())));
    e.create = new QPushButton(createLabel);
    e.create->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; border-radius: 8px; padding: 8px 16px; }")
                                .arg(styleColor(createColor)));
    buttons->addWidget(e.sync);
    buttons->addWidget(e.create);
    buttons->addStretch(1);
    box->addLayout(buttons);
    // Stretch 2 below against 1 above: 300 spare pixels leave 100 above and 200 below.
    box->addStretch(2);
    return e;
}

} // namespace kesoru
