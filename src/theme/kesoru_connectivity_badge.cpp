#include "theme/kesoru_connectivity_badge.h"

#include "services/connectivity_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

namespace kesoru {

namespace {
constexpr int kIconSize = 14;
// The light look's tones whatever the look: the pill is a soft chip of its own, as readable on the
// teal bar as on a sign-in card.
ToneColors badgeColors(std::optional<bool> status) {
    const StatusTone tone = !status ? StatusTone::Neutral : (*status ? StatusTone::Success : StatusTone::Danger);
    return toneColors(tone, false);
}
} // namespace

KesoruConnectivityBadge::KesoruConnectivityBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("kesoruConnectivityBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    _blink = new QVariantAnimation(this);
    _blink->setDuration(1800); // 900 ms up, 900 ms down
    _blink->setStartValue(0.0);
    _blink->setKeyValueAt(0.5, 1.0);
    _blink->setEndValue(0.0);
    _blink->setEasingCurve(QEasingCurve::InOutSine);
    _blink->setLoopCount(-1);
    connect(_blink, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _blink->start();

    // Whatever any probe last said stands until this badge's own stream speaks.
    _status = ConnectivityService::lastKnownStatus();
    _monitor = ConnectivityService::onStatusChange();
    connect(_monitor.get(), &ConnectivityMonitor::statusChanged, this, &KesoruConnectivityBadge::_setStatus);
    _monitor->listen();
}

KesoruConnectivityBadge::~KesoruConnectivityBadge() = default;

void KesoruConnectivityBadge::_setStatus(bool online) {
    _status = online;
    updateGeometry();
    update();
}

QString KesoruConnectivityBadge::text() const {
    if (!_status) return QStringLiteral("Vérification…");
    return *_status ? QStringLiteral("En ligne") : QStringLiteral("Hors ligne");
}

QColor KesoruConnectivityBadge::color() const { return badgeColors(_status).solid; }

qreal KesoruConnectivityBadge::contentOpacity() const {
    if (!isBlinking()) return 1.0;
    return 0.35 + 0.65 * _blink->currentValue().toDouble();
}

QSize KesoruConnectivityBadge::sizeHint() const {
    const QFontMetrics fm(kesoruFont(12, QFont::DemiBold));
    // Sized for the widest text so the pill does not jump when the status changes.
    const int textWidth = qMax(fm.horizontalAdvance(text()), fm.horizontalAdvance(QStringLiteral("Vérification…")));
    return {12 + kIconSize + 6 + textWidth + 14, 26};
}

void KesoruConnectivityBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An opaque tint under deep text: a translucent one took the bar's teal, and the status's own
    // colour written over it was lost.
    const ToneColors colors = badgeColors(_status);
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colors.solid, 1));
    painter.setBrush(colors.tint);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

    const KesoruIcon icon = !_status ? KesoruIcon::Sync : (*_status ? KesoruIcon::Wifi : KesoruIcon::WifiOff);
    const QFont font = kesoruFont(12, QFont::DemiBold);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    const qreal contentWidth = kIconSize + 6 + textWidth;
    const qreal x = (width() - contentWidth) / 2;

    // The icon blinks; the text stays whole, read at any moment.
    painter.setOpacity(contentOpacity());
    painter.drawPixmap(QPointF(x, (height() - kIconSize) / 2.0),
                       kesoruIconPixmap(icon, colors.onTint, kIconSize, devicePixelRatioF()));
    painter.setOpacity(1.0);
    painter.setFont(font);
    painter.setPen(colors.onTint);
    painter.drawText(QRectF(x + kIconSize + 6, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kesoru
