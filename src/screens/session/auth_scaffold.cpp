/*
 * Builds a full-window gradient with a scroll area over it and a card centred inside, and offers
 * two small builders for link-style text. install() puts the scaffold into a screen, which then
 * fills cardLayout() with its own content. The card's width is fixed by hand: once at
 * construction, then again at each resize of the scroll viewport, which reaches _fitCard() through
 * the event filter.
 */
#include "screens/session/auth_scaffold.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kesoru {

namespace {
constexpr int kSideMargin = 24;
}

AuthScaffold::AuthScaffold(int maxCardWidth, QWidget* parent) : QWidget(parent), _maxCardWidth(maxCardWidth) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* background = new KesoruAuthBackground(this);
    root->addWidget(background);
    auto* bgLayout = new QVBoxLayout(background);
    bgLayout->setContentsMargins(0, 0, 0, 0);

    _scroll = new QScrollArea(background);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QColor handle = KesoruDesktopPalette(true).text();
    handle.setAlphaF(0.35);
    // The transparent rule names authContent rather than every QWidget, so the gradient shows
    // around the card without the rule also stripping the backgrounds of the card and its
    // children.
    _scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollArea > QWidget > QWidget#authContent { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 40px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }").arg(styleColor(handle)));
    _scroll->viewport()->setAutoFillBackground(false);
    bgLayout->addWidget(_scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("authContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, 20, kSideMargin, 24);
    // Equal stretches above and below centre the card vertically. In a short window they shrink to
    // nothing and the scroll area takes over.
    column->addStretch(1);
    _card = new KesoruCard(kCardRadius, content);
    _card->setObjectName(QStringLiteral("authCard"));
    column->addWidget(_card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    _scroll->setWidget(content);

    _cardLayout = new QVBoxLayout(_card);
    _cardLayout->setContentsMargins(0, 0, 0, 0);
    _cardLayout->setSpacing(0);

    // The viewport is watched rather than the scaffold, because its width also changes when the
    // vertical scroll bar appears or goes.
    _scroll->viewport()->installEventFilter(this);
    _fitCard();
}

AuthScaffold* AuthScaffold::install(QWidget* screen, const QString& objectName, int maxCardWidth) {
    screen->setObjectName(objectName);
    screen->setFont(kesoruFont(14));
    // The screen must not have a layout yet: Qt refuses a second one on the same widget.
    auto* root = new QVBoxLayout(screen);
    root->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new AuthScaffold(maxCardWidth, screen);
    root->addWidget(scaffold);
    return scaffold;
}

void AuthScaffold::_fitCard() {
    const int available = _scroll->viewport()->width() - 2 * kSideMargin;
    // With a maximum of 450, a viewport of 600 leaves 552 and the card takes 450; one of 400
    // leaves 352, which it takes whole; one of 300 leaves 252, and the floor of 280 wins.
    _card->setFixedWidth(qMax(280, qMin(_maxCardWidth, available)));
}

bool AuthScaffold::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize) _fitCard();
    // The resize is observed, not consumed: the scroll area still needs it to lay out its content.
    return QWidget::eventFilter(watched, event);
}

QPushButton* makeLinkButton(const QString& text, QWidget* parent, bool bold) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(14, bold ? QFont::Bold : QFont::Medium));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; padding: 2px; }"
                                    "QPushButton:hover { color: %2; text-decoration: underline; }")
                         .arg(styleColor(kesoruBrandBlue()), styleColor(kesoruBrandBlue().darker(125))));
    return b;
}

QWidget* makePromptWithLink(const QString& prompt, QPushButton* link, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* label = new QLabel(prompt, row);
    label->setFont(kesoruFont(14));
    label->setStyleSheet(styles::textColor(toneColors(StatusTone::Neutral, false).onTint));
    layout->addWidget(label);
    // The row becomes the link's parent and so its owner, whatever parent the button was created
    // with. The caller's pointer stays usable for as long as the row lives.
    link->setParent(row);
    layout->addWidget(link);
    layout->addStretch(1);
    return row;
}

} // namespace kesoru
