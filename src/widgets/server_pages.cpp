/*
 * Stacks the pages of a screen that depends on the server and shows one of them at a time. The
 * constructor builds the loading, refusal and error pages and starts on loading; the content page
 * comes later through `setContent`. The show methods only switch the current page, and the error
 * page also takes a new text. The query methods look at the current page, so a text that is set
 * but hidden reads as empty.
 */
#include "widgets/server_pages.h"

#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// Hands the layout back through `col` with a stretch already on top. The caller adds its widgets
// and then a closing stretch; without that second one the group would sit at the bottom instead of
// the middle.
QWidget* centredColumn(QWidget* parent, QVBoxLayout*& col) {
    auto* page = new QWidget(parent);
    col = new QVBoxLayout(page);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(14);
    col->addStretch(1);
    return page;
}
} // namespace

ServerPages::ServerPages(QString refusal, std::function<void()> retry, QWidget* parent) : QStackedWidget(parent) {
    const ToneColors neutral = toneColors(StatusTone::Neutral, false);
    QVBoxLayout* col = nullptr;
    _loading = centredColumn(this, col);
    col->addWidget(new KesoruSpinner(kesoruBrandBlue(), 44, _loading, KesoruDesktopPalette(false).border()), 0, Qt::AlignHCenter);
    col->addStretch(1);
    addWidget(_loading);

    _refusalPage = centredColumn(this, col);
    auto* lock = new QLabel(_refusalPage);
    lock->setPixmap(kesoruIconPixmap(KesoruIcon::Lock, toneColors(StatusTone::Neutral, true).text, 64, devicePixelRatioF()));
    col->addWidget(lock, 0, Qt::AlignHCenter);
    _refusal = new QLabel(refusal, _refusalPage);
    _refusal->setObjectName(QStringLiteral("refusalText"));
    _refusal->setAlignment(Qt::AlignCenter);
    _refusal->setWordWrap(true);
    _refusal->setFont(kesoruFont(16, QFont::Medium));
    _refusal->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(neutral.onTint)));
    col->addWidget(_refusal);
    col->addStretch(1);
    addWidget(_refusalPage);

    _messagePage = centredColumn(this, col);
    auto* error = new QLabel(_messagePage);
    error->setPixmap(materialIconPixmap(QStringLiteral("error_outline"), toneColors(StatusTone::Danger, false).solid, 56, devicePixelRatioF()));
    col->addWidget(error, 0, Qt::AlignHCenter);
    _message = new QLabel(_messagePage);
    _message->setObjectName(QStringLiteral("errorMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setFont(kesoruFont(15, QFont::Medium));
    _message->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(neutral.onTint)));
    col->addWidget(_message);
    _retry = new QPushButton(QStringLiteral("Réessayer"), _messagePage);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setFont(kesoruFont(14, QFont::DemiBold));
    _retry->setStyleSheet(styles::primaryButton());
    // The callback may be empty, in which case the button does nothing. It doesn't switch to the
    // loading page either: that is left to the callback.
    connect(_retry, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry) retry();
    });
    col->addWidget(_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    addWidget(_messagePage);
    setCurrentWidget(_loading);
}

// The stack already has a current page, so adding the content doesn't show it; `showContent` must
// follow.
void ServerPages::setContent(QWidget* content) {
    _content = content;
    addWidget(content);
}

void ServerPages::showLoading() { setCurrentWidget(_loading); }
void ServerPages::showRefusal() { setCurrentWidget(_refusalPage); }

void ServerPages::showMessage(const QString& message) {
    _message->setText(message);
    setCurrentWidget(_messagePage);
}

void ServerPages::showContent() {
    // Before `setContent` there is nothing to switch to, and the current page stays.
    if (_content) setCurrentWidget(_content);
}

bool ServerPages::isRefusalShown() const { return currentWidget() == _refusalPage; }
QString ServerPages::refusalText() const { return isRefusalShown() ? _refusal->text() : QString(); }
// The label keeps its last message after the page is left, hence the test on the current page.
QString ServerPages::messageShown() const { return currentWidget() == _messagePage ? _message->text() : QString(); }

} // namespace kesoru
