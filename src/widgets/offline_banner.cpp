/*
 * Shows or hides a strip according to an online flag that may also be unknown. The monitor's
 * signal and setOffline both end in _setStatus, which stores the flag, updates the visibility and
 * tells the listeners.
 */
#include "widgets/offline_banner.h"

#include "services/connectivity_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kesoru {

namespace {
const QColor kOrange(0xEA, 0x7A, 0x0C);
}

OfflineBanner::OfflineBanner(QString sentence, QWidget* parent) : OfflineBanner(std::move(sentence), Driven::ByScreen, parent) {
    // The delegated constructor left the strip hidden; the last known answer may show it at once.
    // No statusChanged goes out here, so a view reads status() for the starting value.
    _online = ConnectivityService::lastKnownStatus();
    setVisible(isShowingOffline());
    _monitor = ConnectivityService::onStatusChange();
    // Connected before listen(), so that a status emitted while listening starts is not lost.
    connect(_monitor.get(), &ConnectivityMonitor::statusChanged, this, &OfflineBanner::_setStatus);
    _monitor->listen();
}

OfflineBanner::OfflineBanner(QString sentence, Driven, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("offlineBanner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(kesoruIconPixmap(KesoruIcon::WifiOff, Qt::white, 18, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    _text = new QLabel(sentence, this);
    _text->setObjectName(QStringLiteral("offlineBannerText"));
    _text->setWordWrap(true);
    _text->setFont(kesoruFont(12));
    _text->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(_text, 1);
    // An explicit hide, so showing the parent does not bring the strip up.
    setVisible(false);
}

// Defined here because deleting through the unique_ptr needs the full ConnectivityMonitor type,
// which the header only declares.
OfflineBanner::~OfflineBanner() = default;

QString OfflineBanner::sentence() const { return _text->text(); }

void OfflineBanner::_setStatus(bool online) {
    _online = online;
    setVisible(isShowingOffline());
    emit statusChanged(online);
}

void OfflineBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kOrange);
}

} // namespace kesoru
