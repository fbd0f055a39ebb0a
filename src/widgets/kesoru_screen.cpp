#include "widgets/kesoru_screen.h"

#include "core/log.h"
#include "theme/kesoru_surfaces.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace kesoru {

namespace {
// Gives the screen the module palette for what no style sheet draws, again whenever the palette
// changes: a theme change, or a width crossing the desktop breakpoint. A screen is laid out before
// it is first shown, so that also gives it its first palette.
class SurfacePalette : public QObject {
public:
    explicit SurfacePalette(KesoruScreen* screen) : QObject(screen), _screen(screen) {
        screen->installEventFilter(this);
        connect(screen, &KesoruScreen::themeChanged, this, [this] { apply(); });
    }
    void apply() {
        const bool dark = _screen->usesDarkPalette();
        if (_dark == dark) return;
        _dark = dark;
        applySurfacePalette(_screen, dark);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _screen && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) apply();
        return false;
    }

private:
    KesoruScreen* _screen;
    std::optional<bool> _dark;
};
} // namespace

KesoruScreen::KesoruScreen(QWidget* parent) : QWidget(parent) { new SurfacePalette(this); }

KesoruScreen::~KesoruScreen() {
    for (const QPointer<QTimer>& t : _timers)
        if (t) t->stop();
}

bool KesoruScreen::mounted() const {
    if (_closed) return false;
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
        return stack->indexOf(const_cast<KesoruScreen*>(this)) >= 0;
    return true;
}

void KesoruScreen::closeScreen() {
    if (_closed) return;
    _closed = true;
    for (const QPointer<QTimer>& t : _timers)
        if (t) t->stop();
    emit screenClosed();
}

void KesoruScreen::reload() {
    if (!mounted()) return;
    _loaded = true;
    _charger();
}

void KesoruScreen::setDarkMode(bool dark) {
    const bool changed = dark != _dark;
    _dark = dark;
    // Before the first show the screen is styled then, whatever the flag was.
    if (changed && _shownOnce) _restyle();
}

void KesoruScreen::setAlwaysLight() {
    _alwaysLight = true;
    setDarkMode(false);
}

void KesoruScreen::_restyle() {
    _styledDark = usesDarkPalette();
    _applyTheme();
    update();
    emit themeChanged();
}

void KesoruScreen::setReadOnly(bool readOnly) {
    const bool changed = readOnly != _readOnly;
    _readOnly = readOnly;
    for (const QPointer<QWidget>& w : _editWidgets)
        if (w) w->setVisible(!readOnly);
    if (!changed) return;
    _applyReadOnly();
    emit readOnlyChanged(readOnly);
}

void KesoruScreen::addEditWidget(QWidget* widget) {
    if (!widget) return;
    _editWidgets.append(widget);
    if (_readOnly) widget->hide();
}

QTimer* KesoruScreen::addTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, tick = std::move(tick)] {
        if (mounted()) tick();
    });
    _timers.append(timer);
    if (!_closed) timer->start(interval);
    return timer;
}

bool KesoruScreen::hasActiveTimer() const {
    for (const QPointer<QTimer>& t : _timers)
        if (t && t->isActive()) return true;
    return false;
}

void KesoruScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_shownOnce) return;
    // The screen's life starts when it is first shown: a page only built (and dropped) reads
    // nothing.
    _shownOnce = true;
    // Styled here even when the flag read matches the one the screen was built with: a screen
    // built dark has never been styled dark.
    _dark = !_alwaysLight && kesoruDarkModeFromPreferences();
    _restyle();
    _loaded = true;
    _charger();
}

void KesoruScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Crossing the desktop width changes the palette the module screens use.
    if (_shownOnce && usesDarkPalette() != _styledDark) _restyle();
}

void KesoruScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Taken off a stack by other means than the navigator: closed all the same.
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()); stack && stack->indexOf(this) < 0) closeScreen();
}

void KesoruScreen::paintEvent(QPaintEvent*) {
    if (!_paintsBackground) return;
    QPainter painter(this);
    painter.fillRect(rect(), isDesktopLayout() ? desktopPalette().pageBackground()
                                               : KesoruDesktopPalette::mobilePageBackground());
}

bool usesDarkPaletteAt(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* screen = qobject_cast<const KesoruScreen*>(w)) return screen->usesDarkPalette();
    return false;
}

QString KesoruScreen::failureText(const QString& what, std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return what + QString::fromUtf8(e.what());
    } catch (...) {
        return what + QStringLiteral("erreur inconnue");
    }
    return what;
}

void KesoruScreen::_taskStarted(const QPointer<KesoruScreen>& self) {
    if (!self) return;
    ++self->_running;
    emit self->runningChanged(self->_running);
}

void KesoruScreen::_taskEnded(const QPointer<KesoruScreen>& self, std::function<void()> after) {
    if (!self) return;
    --self->_running;
    if (after && self->mounted()) {
        try {
            after();
        } catch (...) {
            _taskFailed(self, QString(), std::current_exception());
        }
    }
    if (self) emit self->runningChanged(self->_running);
}

void KesoruScreen::_taskFailed(const QPointer<KesoruScreen>& self, const QString& what, std::exception_ptr error) {
    const QString text = failureText(what, error);
    log(text);
    if (self && self->mounted()) SnackBar::error(self, text);
}

} // namespace kesoru
