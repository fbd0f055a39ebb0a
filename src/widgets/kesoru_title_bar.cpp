/*
 * Lays out a fixed-height bar with a leading button on one side and actions on the other, and a
 * title positioned outside that layout. The layout handles the buttons; _placeTitle() measures
 * both sides and fits the title between them. It runs again on a resize, on a new title and on a
 * layout request. The label may show a shortened text, so the full title is kept apart in a
 * property and read back from there.
 */
#include "widgets/kesoru_title_bar.h"

#include "theme/kesoru_connectivity_badge.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace kesoru {

namespace {
constexpr int kHeight = 60;
}

namespace {
// Places the title again when an action or the badge comes or changes its width.
class LayoutWatch : public QObject {
public:
    LayoutWatch(QObject* parent, std::function<void()> changed) : QObject(parent), _changed(std::move(changed)) {}
    // Returning false lets the request continue to the bar, whose own layout needs it as well.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) _changed();
        return false;
    }

private:
    std::function<void()> _changed;
};
// Key of the dynamic property holding the uncut title; the label's text cannot serve, since
// eliding overwrites it.
const char* const kFullTitle = "fullTitle";
} // namespace

KesoruTitleBar::KesoruTitleBar(QString title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kesoruTitleBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 12, 0);
    row->setSpacing(4);
    _leadingBox = new QHBoxLayout;
    _leadingBox->setSpacing(0);
    row->addLayout(_leadingBox);
    row->addStretch(1);
    _actions = new QHBoxLayout;
    _actions->setSpacing(2);
    row->addLayout(_actions);

    // The title is placed by hand so that it stays centred on the bar whatever the actions.
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("kesoruTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    _title->setFont(kesoruFont(19, QFont::DemiBold));
    _title->setStyleSheet(QStringLiteral("color: white;"));
    // The label is raised above its siblings, so mouse events have to pass through it to the bar.
    _title->setAttribute(Qt::WA_TransparentForMouseEvents);
    _title->setProperty(kFullTitle, title);
    installEventFilter(new LayoutWatch(this, [this] { _placeTitle(); }));
}

QString KesoruTitleBar::title() const { return _title->property(kFullTitle).toString(); }

void KesoruTitleBar::setTitle(const QString& title) {
    // Stored before placing, because _placeTitle() reads the title back from the property.
    _title->setProperty(kFullTitle, title);
    _placeTitle();
}

QToolButton* KesoruTitleBar::_makeButton(KesoruIcon icon, const QString& tooltip, std::function<void()> action) {
    auto* b = new QToolButton(this);
    b->setIcon(kesoruIcon(icon, Qt::white));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    // The button shows an icon without text, so the tooltip also serves as its name for screen
    // readers.
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(42, 42);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 21px; background: transparent; }"
                                    "QToolButton:hover { background: rgba(255,255,255,0.14); }"
                                    "QToolButton:pressed { background: rgba(255,255,255,0.24); }"));
    // An empty function leaves the click unconnected, since calling it would throw; the caller can
    // still connect the returned button.
    if (action) connect(b, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    return b;
}

QToolButton* KesoruTitleBar::setLeadingAction(KesoruIcon icon, const QString& tooltip, std::function<void()> action) {
    // Replaces the earlier leading button, so a pointer returned by a previous call is no longer
    // valid.
    delete _leading;
    _leading = _makeButton(icon, tooltip, std::move(action));
    _leadingBox->addWidget(_leading);
    return _leading;
}

QToolButton* KesoruTitleBar::addAction(KesoruIcon icon, const QString& tooltip, std::function<void()> action) {
    QToolButton* b = _makeButton(icon, tooltip, std::move(action));
    _actions->addWidget(b);
    return b;
}

// The bar becomes the widget's parent and so deletes it; `widget` must not be null.
void KesoruTitleBar::addWidget(QWidget* widget) {
    widget->setParent(this);
    _actions->addWidget(widget, 0, Qt::AlignVCenter);
}

QWidget* KesoruTitleBar::addConnectivityBadge() {
    auto* badge = new KesoruConnectivityBadge(this);
    badge->setObjectName(QStringLiteral("connectivityBadge"));
    addWidget(badge);
    return badge;
}

// The search covers the leading button and tool buttons nested in added widgets too. With equal
// tooltips the first one found is returned.
QToolButton* KesoruTitleBar::actionButton(const QString& tooltip) const {
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->toolTip() == tooltip) return b;
    return nullptr;
}

void KesoruTitleBar::_placeTitle() {
    // Centred on the bar while both sides leave it room; otherwise it takes the space between the
    // leading button and the actions (a narrow window, a wide badge), elided, never under them.
    const QMargins m = layout()->contentsMargins();
    const int gap = 8;
    const int left = m.left() + _leadingBox->sizeHint().width() + gap;
    const int right = m.right() + _actions->sizeHint().width() + gap;
    const QString full = title();
    const QFontMetrics fm(_title->font());
    const int wanted = fm.horizontalAdvance(full);
    // Reserving the wider side on both ends is what centres the title. In a 400-pixel bar with a
    // leading button and two actions, left is 8 + 42 + 8 = 58 and right is 12 + 86 + 8 = 106, so
    // side is 120 and 160 pixels remain. A 150-pixel title is centred there; a 200-pixel one moves
    // to the box starting at 58, which is 236 wide, and still shows whole.
    const int side = std::max({left, right, 120});
    QRect box;
    if (width() - 2 * side >= wanted) {
        box = QRect(side, 0, width() - 2 * side, height());
        _title->setAlignment(Qt::AlignCenter);
    } else {
        // The width stops at 0 when the two sides alone fill the bar, so the box does not turn
        // negative.
        box = QRect(left, 0, std::max(0, width() - left - right), height());
        _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    const QString shown = fm.elidedText(full, Qt::ElideRight, box.width());
    _title->setText(shown);
    _title->setToolTip(shown == full ? QString() : full);
    _title->setGeometry(box);
    _title->raise();
}

void KesoruTitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout does not manage the title, so a new width would leave it at its old place.
    _placeTitle();
}

void KesoruTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, KesoruDesktopPalette::mobileTitleBar());
    g.setColorAt(1, titleBarFarEnd());
    painter.fillRect(rect(), g);
    // Drawn after the gradient: a translucent black line that darkens the bottom row of pixels.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0, 0, 0, 40));
}

} // namespace kesoru
