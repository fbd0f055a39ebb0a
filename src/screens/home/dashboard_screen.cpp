#include "screens/home/dashboard_screen.h"

#include "app/navigator.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/home/home_tiles.h"
#include "services/sync_engine.h"
#include "theme/kesoru_mark.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "viewmodels/dashboard_loader.h"
#include "viewmodels/home_menu.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_spinner.h"
#include "widgets/snack_bar.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <typeinfo>
#include <vector>

namespace kesoru {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kDefaultAutoSyncInterval = 30s;
std::atomic<int64_t> gAutoSyncIntervalMs{kDefaultAutoSyncInterval.count()};

constexpr int kSideRailWidth = 240;
constexpr int kDesktopContentMax = 1400;
constexpr int kMobileBottomRoom = 110;
constexpr int kBottomNavHeight = 66;
constexpr int kBottomNavMargin = 16;
constexpr int kChartHeight = 90;
// Two notches of a mouse wheel pulled upwards at the top of the page stand for the pull.
constexpr int kPullToRefreshDelta = 240;

const QString kRouteRapport = QStringLiteral("/rapport_ventes");

QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(pixelSize, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
    return l;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent = nullptr) {
    auto* l = new QLabel(parent);
    l->setFixedSize(size, size);
    l->setPixmap(materialIconPixmap(icon, color, size, l->devicePixelRatioF()));
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    return l;
}

void softShadow(QWidget* w, const QColor& color, int blur = 26, int dy = 6) {
    auto* effect = new QGraphicsDropShadowEffect(w);
    effect->setBlurRadius(blur);
    effect->setOffset(0, dy);
    effect->setColor(color);
    w->setGraphicsEffect(effect);
}

// The background of both bodies: a vertical gradient of the page colour with soft glows of the
// accent behind the content.
class Backdrop : public QWidget {
public:
    Backdrop(const KesoruDesktopPalette& palette, bool mobile, QWidget* parent = nullptr)
        : QWidget(parent), _dark(palette.dark()), _mobile(mobile) {}

protected:
    void paintEvent(QPaintEvent*) override {
        const KesoruDesktopPalette palette(_dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor top = palette.pageBackground();
        const QColor bottom = _dark ? top.lighter(118) : top.darker(104);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(rect(), g);
        _glowCircle(p, QPointF(width() * 0.92, height() * 0.06), 260);
        if (_mobile) _glowCircle(p, QPointF(width() * 0.05, height() * 0.62), 200);
    }

private:
    void _glowCircle(QPainter& p, const QPointF& centre, qreal radius) const {
        QColor accent = KesoruDesktopPalette(_dark).accent();
        QRadialGradient g(centre, radius);
        accent.setAlphaF(_dark ? 0.16 : 0.12);
        g.setColorAt(0, accent);
        accent.setAlphaF(0);
        g.setColorAt(1, accent);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(centre, radius, radius);
    }

    bool _dark;
    bool _mobile;
};

// A rounded surface in the palette's card colour.
class CardSurface : public QWidget {
public:
    CardSurface(const QColor& fill, int radius, QWidget* parent = nullptr, QColor border = {})
        : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(_border.isValid() ? QPen(_border, 1) : Qt::NoPen);
        p.setBrush(_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill;
    QColor _border;
    int _radius;
};

// Base of the screen's own buttons: painted, with a busy state that shows a ring and ignores
// presses.
class PaintedButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

    void setBusy(bool busy, const QColor& ring) {
        _busy = busy;
        if (busy && !_spinner) {
            _spinner = new KesoruSpinner(ring, 18, this);
            _place();
            _spinner->show();
        } else if (!busy && _spinner) {
            delete _spinner;
            _spinner = nullptr;
        }
        update();
    }
    bool isBusy() const { return _busy; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (_busy) {
            setDown(false);
            return;
        }
        QAbstractButton::mouseReleaseEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override {
        QAbstractButton::resizeEvent(e);
        _place();
    }
    void enterEvent(QEnterEvent*) override {
        _hovered = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        _hovered = false;
        update();
    }
    // Where the ring goes while busy.
    virtual QRect iconRect() const { return rect(); }

    bool _hovered = false;
    KesoruSpinner* _spinner = nullptr;

private:
    void _place() {
        if (_spinner) _spinner->move(iconRect().center() - QPoint(_spinner->width() / 2, _spinner->height() / 2));
    }
    bool _busy = false;
};

// The icon buttons of the desktop header (rounded squares) and of the mobile greeting (discs),
// with their tooltips.
class IconButton : public PaintedButton {
public:
    enum class Shape { Square, Round };

    IconButton(QString icon, const QString& tip, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent)
        : PaintedButton(parent), _icon(std::move(icon)), _shape(shape), _dark(palette.dark()) {
        setFixedSize(42, 42);
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const KesoruDesktopPalette palette(_dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette.border(), 1));
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_shape == Shape::Square) {
            p.setBrush(palette.accentTint(_hovered ? 0.18 : 0.12));
            p.drawRoundedRect(r, 12, 12);
        } else {
            p.setBrush(_hovered ? palette.accentTint(0.2) : palette.card());
            p.drawEllipse(r);
        }
        if (!isBusy()) paintMaterialIcon(p, QRectF(11, 11, 20, 20), _icon, palette.strongAccent());
    }

private:
    QString _icon;
    Shape _shape;
    bool _dark;
};

// The mobile top-bar actions: an icon over a small label.
class LabelledAction : public PaintedButton {
public:
    LabelledAction(QString icon, const QString& label, const KesoruDesktopPalette& palette, QWidget* parent)
        : PaintedButton(parent), _icon(std::move(icon)), _dark(palette.dark()) {
        setText(label);
        setFont(kesoruFont(11, QFont::Medium));
        setFixedSize(std::clamp(fontMetrics().horizontalAdvance(label) + 10, 54, 84), 50);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    QRect iconRect() const override { return QRect((width() - 22) / 2, 4, 22, 22); }
    void paintEvent(QPaintEvent*) override {
        const KesoruDesktopPalette palette(_dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.accentTint(0.12));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        if (!isBusy()) paintMaterialIcon(p, iconRect(), _icon, palette.strongAccent());
        p.setPen(palette.mutedText());
        p.setFont(font());
        const QRect textRect(0, 30, width(), 16);
        p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }

private:
    QString _icon;
    bool _dark;
};

// One navigation entry: icon and label on one line (side rail) or icon over label (bottom bar).
// The home entry is highlighted and does nothing.
class NavEntry : public PaintedButton {
public:
    enum class Shape { Rail, Bar };

    NavEntry(const NavItem& item, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent)
        : PaintedButton(parent), _icon(item.icon), _active(!item.route), _shape(shape), _dark(palette.dark()) {
        setText(item.label);
        setToolTip(item.label);
        if (shape == Shape::Rail) {
            setFixedHeight(44);
            setFont(kesoruFont(14, _active ? QFont::DemiBold : QFont::Medium));
        } else {
            setMinimumSize(48, 56);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            setFont(kesoruFont(11, _active ? QFont::DemiBold : QFont::Medium));
        }
        setCursor(_active ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setCheckable(false);
    }
    bool isActiveEntry() const { return _active; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (_active) {
            setDown(false);
            return;
        }
        PaintedButton::mouseReleaseEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        const KesoruDesktopPalette palette(_dark);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fg = _active ? palette.strongAccent() : palette.text();
        if (_active || _hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(palette.accentTint(_active ? 0.18 : 0.12));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
        }
        p.setFont(font());
        if (_shape == Shape::Rail) {
            paintMaterialIcon(p, QRectF(14, (height() - 20) / 2.0, 20, 20), _icon, _active ? fg : palette.mutedText());
            const QRect textRect(46, 0, width() - 56, height());
            p.setPen(fg);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        } else {
            paintMaterialIcon(p, QRectF((width() - 22) / 2.0, 10, 22, 22), _icon,
                              _active ? fg : palette.mutedText());
            const QRect textRect(4, 36, width() - 8, 18);
            p.setPen(_active ? fg : palette.mutedText());
            p.drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        }
    }

private:
    QString _icon;
    bool _active;
    Shape _shape;
    bool _dark;
};

// The application mark of the mobile top bar: a triangle in the brand gradient.
class TriangleMark : public QWidget {
public:
    explicit TriangleMark(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.moveTo(width() / 2.0, 3);
        path.lineTo(width() - 2, height() - 4);
        path.lineTo(2, height() - 4);
        path.closeSubpath();
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, kesoruBrandBlue());
        g.setColorAt(1, kesoruBrandGreen());
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawPath(path);
    }
};

// A card that opens its tile's route when clicked, when it has one.
class ClickableCard : public CardSurface {
public:
    ClickableCard(const QColor& fill, int radius, std::function<void()> onClick, QWidget* parent, QColor border)
        : CardSurface(fill, radius, parent, border), _onClick(std::move(onClick)) {
        if (_onClick) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        _pressed = e->button() == Qt::LeftButton;
        QWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool clicked = _pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        _pressed = false;
        if (clicked && _onClick) _onClick();
    }

private:
    std::function<void()> _onClick;
    bool _pressed = false;
};

// The bottom bar floats over the mobile content: the body keeps it placed on resizes.
class MobileBody : public QWidget {
public:
    using QWidget::QWidget;
    QPointer<QWidget> floating;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (floating) {
            floating->setGeometry(kBottomNavMargin, height() - kBottomNavMargin - kBottomNavHeight,
                                  width() - 2 * kBottomNavMargin, kBottomNavHeight);
            floating->raise();
        }
    }
};

// Lines up the desktop content in the middle once the window is wider than its limit.
class CentredColumn : public QWidget {
public:
    CentredColumn(QWidget* content, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(0);
        content->setMaximumWidth(kDesktopContentMax);
        row->addWidget(content, 1);
        row->addStretch(0);
    }
};

bool isAdmin(const std::optional<User>& u) { return u && u->isAdmin(); }

// The header's and top bar's screens, reloading the figures on return: each shown to
// administrators and to the users holding its right.
struct RouteAction {
    QString icon;
    QString label;
    QString route;
};
std::vector<RouteAction> routeActionsFor(const std::optional<User>& user) {
    const bool admin = isAdmin(user);
    std::vector<RouteAction> actions;
    if (admin || (user && user->hasAllSuccursalesAccess))
        actions.push_back({QStringLiteral("store"), QStringLiteral("Succursales"), QStringLiteral("/succursales")});
    if (admin || (user && user->canViewReports))
        actions.push_back({QStringLiteral("bar_chart"), QStringLiteral("Rapport"), kRouteRapport});
    if (admin || (user && user->viewCashReport))
        actions.push_back({QStringLiteral("account_balance_wallet"), QStringLiteral("Caisse"), QStringLiteral("/cash_report")});
    return actions;
}

// Items in a row, wrapping onto a new line when the width runs out.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int gap) : QLayout(parent), _gap(gap) { setContentsMargins(0, 0, 0, 0); }
    ~FlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < _items.size() ? _items.at(i) : nullptr; }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        _arrange(rect, true);
    }
    QSize sizeHint() const override {
        int w = 0, h = 0;
        for (QLayoutItem* item : _items) {
            w += item->sizeHint().width() + (w ? _gap : 0);
            h = std::max(h, item->sizeHint().height());
        }
        return {w, h};
    }
    QSize minimumSize() const override {
        QSize s;
        for (QLayoutItem* item : _items) s = s.expandedTo(item->minimumSize());
        return s;
    }

private:
    int _arrange(const QRect& rect, bool apply) const {
        int x = rect.x(), y = rect.y(), lineHeight = 0;
        for (QLayoutItem* item : _items) {
            const QSize size = item->sizeHint();
            if (x > rect.x() && x + size.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + _gap;
                lineHeight = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + _gap;
            lineHeight = std::max(lineHeight, size.height());
        }
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem*> _items;
    int _gap;
};

// The thrown type's readable name, for the log line that stands for a stack.
QString typeNameOf(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return text;
}

} // namespace

// ---- stat grid ------------------------------------------------------------------------------

DashboardStatGridLayout::DashboardStatGridLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

DashboardStatGridLayout::~DashboardStatGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

int DashboardStatGridLayout::columnsFor(int width, int cardCount) {
    const int fit = (width + kGap) / 276;
    return std::max(1, std::min(fit, cardCount));
}

void DashboardStatGridLayout::addItem(QLayoutItem* item) { _items.append(item); }

QLayoutItem* DashboardStatGridLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items.at(index) : nullptr;
}

QLayoutItem* DashboardStatGridLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

QSize DashboardStatGridLayout::sizeHint() const { return {1200, heightForWidth(1200)}; }

QSize DashboardStatGridLayout::minimumSize() const { return {260, 0}; }

int DashboardStatGridLayout::heightForWidth(int width) const { return _arrange(QRect(0, 0, width, 0), false); }

void DashboardStatGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int DashboardStatGridLayout::_arrange(const QRect& rect, bool apply) const {
    const int n = int(_items.size());
    if (n == 0) return 0;
    const int columns = columnsFor(rect.width(), n);
    const double cardWidth = double(rect.width() - (columns - 1) * kGap) / columns;
    // Column edges are rounded from exact positions so the right edges line up with the grid's.
    auto left = [&](int c) { return rect.x() + int(std::lround(c * (cardWidth + kGap))); };
    auto right = [&](int c) { return rect.x() + int(std::lround(c * (cardWidth + kGap) + cardWidth)); };
    int y = rect.y();
    for (int first = 0; first < n; first += columns) {
        const int last = std::min(n, first + columns);
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = _items.at(i);
            const int w = right(i - first) - left(i - first);
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height());
        }
        if (apply)
            for (int i = first; i < last; ++i)
                _items.at(i)->setGeometry(QRect(left(i - first), y, right(i - first) - left(i - first), rowHeight));
        y += rowHeight + (last < n ? kGap : 0);
    }
    return y - rect.y();
}

// ---- screen ---------------------------------------------------------------------------------

std::chrono::milliseconds DashboardScreen::autoSyncInterval() { return std::chrono::milliseconds(gAutoSyncIntervalMs.load()); }
void DashboardScreen::setAutoSyncInterval(std::chrono::milliseconds interval) { gAutoSyncIntervalMs = interval.count(); }
void DashboardScreen::resetAutoSyncInterval() { gAutoSyncIntervalMs = kDefaultAutoSyncInterval.count(); }

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DashboardScreen"));
    setFocusPolicy(Qt::StrongFocus);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _autoSyncTimer = new QTimer(this);
    connect(_autoSyncTimer, &QTimer::timeout, this, [this] { (void)_autoSyncTick(); });
    connect(&ProductProvider::instance(), &ProductProvider::changed, this, [this] { _scheduleRebuild(); });
    connect(&CategoryProvider::instance(), &CategoryProvider::changed, this, [this] { _scheduleRebuild(); });
    _desktop = isKesoruDesktopWidth(width());
    _rebuild();
}

void DashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    // The screen's life starts when it is first shown: a page only built (and dropped) never
    // reads the database nor synchronises.
    _started = true;
    _loadThemePreference();
    (void)_loadDashboard(false);
    (void)_autoSyncTick();
    _startAutoSync();
}

DashboardScreen::~DashboardScreen() { _autoSyncTimer->stop(); }

bool DashboardScreen::isAutoSyncRunning() const { return _autoSyncTimer->isActive(); }

bool DashboardScreen::_mounted() const {
    if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget()))
        return stack->indexOf(const_cast<DashboardScreen*>(this)) >= 0;
    return true;
}

void DashboardScreen::_loadThemePreference() {
    const auto stored = Preferences::instance().getBool(kDashboardDarkModeKey);
    if (stored && _mounted() && *stored != _isDarkMode) {
        _isDarkMode = *stored;
        _rebuild();
    }
}

void DashboardScreen::_toggleTheme() {
    _isDarkMode = !_isDarkMode;
    _rebuild();
    Preferences::instance().setBool(kDashboardDarkModeKey, _isDarkMode);
}

void DashboardScreen::_startAutoSync() {
    _autoSyncTimer->stop();
    _autoSyncTimer->start(int(autoSyncInterval().count()));
}

QCoro::Task<void> DashboardScreen::_autoSyncTick() {
    if (!_mounted()) co_return;
    QPointer<DashboardScreen> self(this);
    try {
        (void)co_await SyncEngine::instance().fullSync();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur de synchronisation automatique: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("⚠️ Erreur de synchronisation automatique: erreur inconnue"));
    }
    if (!self || !self->_mounted()) co_return;
    co_await self->_loadDashboard(true);
}

QCoro::Task<void> DashboardScreen::_syncNow() {
    if (_isSyncing) co_return;
    QPointer<DashboardScreen> self(this);
    _isSyncing = true;
    _rebuild();
    SyncResult result = SyncResult::error;
    // The engine in place may only probe the server: its success is no synchronisation.
    const bool probeOnly = dynamic_cast<ProbeOnlySyncEngine*>(&SyncEngine::instance()) != nullptr;
    try {
        result = co_await SyncEngine::instance().fullSync();
    } catch (...) {
        result = SyncResult::error;
    }
    if (!self || !self->_mounted()) co_return;
    self->_isSyncing = false;
    self->_rebuild();
    switch (result) {
    case SyncResult::success:
        if (probeOnly)
            SnackBar::warning(self, ProbeOnlySyncEngine::probeOnlyOutcome());
        else
            SnackBar::success(self, QStringLiteral("✅ Synchronisation terminée"));
        break;
    case SyncResult::noConnection: SnackBar::warning(self, QStringLiteral("📱 Pas de connexion internet")); break;
    case SyncResult::error: SnackBar::error(self, QStringLiteral("❌ Erreur de synchronisation")); break;
    }
    co_await self->_loadDashboard(false);
}

QCoro::Task<void> DashboardScreen::_loadDashboard(bool silent) {
    QPointer<DashboardScreen> self(this);
    if (!silent && !_isLoading) {
        _isLoading = true;
        _rebuild();
    }
    std::optional<DashboardSession> session;
    QString error;
    QString where;
    try {
        session = DashboardSession::read(_auth);
        const DashboardLoader loader;
        DashboardFigures figures = co_await loader.load(*session, silent);
        if (!self || !self->_mounted()) co_return;
        self->_figures = std::move(figures);
        self->_isLoading = false;
        self->_rebuild();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        where = typeNameOf(e);
    } catch (...) {
        error = QStringLiteral("erreur inconnue");
    }
    if (!error.isNull()) {
        // C++ exceptions carry no stack: the second line names what was thrown instead.
        log(QStringLiteral("Erreur chargement tableau de bord: ") + error + QLatin1Char('\n') + where);
        if (!self || !self->_mounted()) co_return;
        if (session) self->_figures._currentUser = session->user;
        self->_isLoading = false;
        self->_rebuild();
        if (!silent) SnackBar::error(self, QStringLiteral("Erreur de chargement du tableau de bord : ") + error);
        co_return;
    }
    ProductProvider::instance().loadProducts();
    if (self && self->_mounted()) CategoryProvider::instance().loadCategories();
}

QCoro::Task<void> DashboardScreen::_logout() {
    QPointer<DashboardScreen> self(this);
    const AuthService auth = _auth;
    KesoruDialogContent content;
    content.title = QStringLiteral("Déconnexion");
    content.text = QStringLiteral("Voulez-vous vraiment vous déconnecter ?");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Se déconnecter"), KesoruDialogButton::Style::Destructive}};
    const int answer = co_await KesoruDialog::ask(this, content);
    if (answer != 1) co_return;
    AuthService(auth).logout();
    if (!self || !self->_mounted()) co_return;
    if (Navigator* nav = Navigator::of(self)) (void)nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
}

QCoro::Task<void> DashboardScreen::_navigateAndRefresh(QString route) {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    QPointer<DashboardScreen> self(this);
    (void)co_await nav->pushNamed(route);
    if (self && self->_mounted()) (void)self->_loadDashboard(false);
}

void DashboardScreen::_openRoute(const QString& route) {
    if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(route);
}

QString DashboardScreen::_todayLabel(const DateTime& day) {
    static const char* const kWeekdays[] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
    static const char* const kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                          "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QString::fromUtf8(kWeekdays[day.weekday() - 1]))
        .arg(day.day())
        .arg(QString::fromUtf8(kMonths[day.month() - 1]))
        .arg(day.year());
}

QString DashboardScreen::_todayLabel() const { return _todayLabel(Clock::now()); }

QColor DashboardScreen::_cardShadow() const { return KesoruDesktopPalette(_isDarkMode).cardShadow(); }

QString DashboardScreen::_greetingName() const {
    if (!_figures._currentUser) return {};
    return _figures._currentUser->firstName.value_or(_figures._currentUser->username);
}

// ---- events ---------------------------------------------------------------------------------

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isKesoruDesktopWidth(width()) != _desktop) _rebuild();
}

void DashboardScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Taken off the navigation stack: the screen is closed, even before it is deleted.
    if (!_mounted()) _autoSyncTimer->stop();
}

void DashboardScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), KesoruDesktopPalette(_isDarkMode).pageBackground());
}

void DashboardScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        (void)_loadDashboard(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
    // Pull-to-refresh on a desktop: the wheel pulled on further once the page is at its top.
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (_scroll->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
            _pullDistance += wheel->angleDelta().y();
            if (_pullDistance >= kPullToRefreshDelta) {
                _pullDistance = 0;
                (void)_loadDashboard(false);
            }
        } else {
            _pullDistance = 0;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- building -------------------------------------------------------------------------------

void DashboardScreen::_scheduleRebuild() {
    if (_rebuildPending) return;
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (_rebuildPending) _rebuild();
    });
}

void DashboardScreen::_rebuild() {
    _rebuildPending = false;
    _desktop = isKesoruDesktopWidth(width());
    const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    if (_content) {
        // Later, not now: the button whose click led here may belong to the old content.
        _content->hide();
        layout()->removeWidget(_content);
        _content->deleteLater();
    }
    _sideRail = nullptr;
    _bottomNav = nullptr;
    _scroll = nullptr;
    const KesoruDesktopPalette palette(_isDarkMode);
    _content = _desktop ? _buildDesktop(palette) : _buildMobile(palette);
    layout()->addWidget(_content);
    _content->show();
    if (_scroll && scrolled > 0) {
        QPointer<QScrollArea> scroll = _scroll;
        QTimer::singleShot(0, this, [scroll, scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
    update();
}

QWidget* DashboardScreen::_scrollingBody(QWidget* content, const KesoruDesktopPalette& palette) {
    if (_isLoading) {
        auto* centre = new QWidget;
        auto* l = new QVBoxLayout(centre);
        l->addStretch();
        l->addWidget(new KesoruSpinner(palette.strongAccent(), 40), 0, Qt::AlignCenter);
        l->addStretch();
        delete content;
        return centre;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                         "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px; }"
                                         "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 40px; }"
                                         "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                         "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                              .arg(cssColor(palette.border())));
    content->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->installEventFilter(this);
    _scroll = scroll;
    return scroll;
}

QWidget* DashboardScreen::_buildDesktop(const KesoruDesktopPalette& palette) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(_buildSideRail(palette));

    auto* body = new Backdrop(palette, false);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(28, 26, 28, 32);
    v->setSpacing(0);
    v->addWidget(_buildDesktopHeader(palette));
    v->addSpacing(26);
    const HomeMenu menu(_figures);
    for (const DashSection& section : menu._buildSections(int64_t(ProductProvider::instance().products().size()),
                                                          int64_t(CategoryProvider::instance().categories().size()))) {
        v->addWidget(_sectionTitle(section.title, section.icon, palette));
        v->addSpacing(12);
        v->addWidget(_buildDesktopStatGrid(section, palette));
        v->addSpacing(28);
    }
    v->addStretch(1);
    bodyLayout->addWidget(_scrollingBody(new CentredColumn(column, nullptr), palette));
    h->addWidget(body, 1);
    return row;
}

QWidget* DashboardScreen::_buildSideRail(const KesoruDesktopPalette& palette) {
    auto* rail = new CardSurface(palette.panel(), 0);
    rail->setObjectName(QStringLiteral("dashboardSideRail"));
    rail->setFixedWidth(kSideRailWidth);
    auto* outer = new QHBoxLayout(rail);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(14, 22, 14, 18);
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(8, 0, 0, 0);
    head->setSpacing(10);
    head->addWidget(iconLabel(QStringLiteral("storefront"), palette.strongAccent(), 26));
    head->addWidget(textLabel(QStringLiteral("Kesoru"), 21, QFont::Black, palette.text()));
    head->addStretch();
    column->addLayout(head);
    column->addSpacing(22);
    for (const NavItem& item : HomeMenu(_figures)._navItems()) {
        auto* entry = new NavEntry(item, NavEntry::Shape::Rail, palette, rail);
        if (item.route) {
            const QString route = *item.route;
            connect(entry, &QAbstractButton::clicked, this, [this, route] { _openRoute(route); });
        }
        column->addWidget(entry);
    }
    column->addStretch();
    outer->addLayout(column, 1);
    // The thin line between the rail and the body.
    auto* line = new CardSurface(palette.border(), 0);
    line->setFixedWidth(1);
    outer->addWidget(line);
    _sideRail = rail;
    return rail;
}

QWidget* DashboardScreen::_buildDateAndBranch(const KesoruDesktopPalette& palette) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(QStringLiteral("calendar_today"), palette.strongAccent(), 16));
    row->addWidget(textLabel(_todayLabel(), 13, QFont::Medium, palette.mutedText()));
    if (!_figures._succursaleNom.isEmpty()) {
        row->addSpacing(6);
        auto* chip = new CardSurface(palette.accentTint(0.14), 11);
        chip->setObjectName(QStringLiteral("dashboardBranchChip"));
        auto* c = new QHBoxLayout(chip);
        c->setContentsMargins(9, 4, 11, 4);
        c->setSpacing(6);
        c->addWidget(iconLabel(QStringLiteral("store"), palette.strongAccent(), 14));
        c->addWidget(textLabel(_figures._succursaleNom, 12, QFont::DemiBold, palette.accent()));
        row->addWidget(chip);
    }
    row->addStretch();
    return w;
}

QWidget* DashboardScreen::_buildDesktopHeader(const KesoruDesktopPalette& palette) {
    auto* card = new CardSurface(palette.card(), 20, nullptr, palette.dark() ? palette.border() : QColor());
    card->setObjectName(QStringLiteral("dashboardHeader"));
    if (!palette.dark()) softShadow(card, _cardShadow());
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(26, 22, 22, 22);
    h->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    auto* hello = textLabel(QStringLiteral("Bonjour, ") + _greetingName(), 28, QFont::Black, palette.text());
    hello->setObjectName(QStringLiteral("dashboardGreeting"));
    text->addWidget(hello);
    text->addWidget(_buildDateAndBranch(palette));
    h->addLayout(text, 1);

    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(buttons, 8);
    auto add = [&](const QString& icon, const QString& tip, std::function<void()> action) {
        auto* b = new IconButton(icon, tip, IconButton::Shape::Square, palette, buttons);
        connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        flow->addWidget(b);
        return b;
    };
    for (const RouteAction& a : routeActionsFor(_figures._currentUser))
        add(a.icon, a.label, [this, route = a.route] { (void)_navigateAndRefresh(route); });
    auto* sync = add(QStringLiteral("sync"), QStringLiteral("Synchroniser"), [this] { (void)_syncNow(); });
    sync->setBusy(_isSyncing, palette.strongAccent());
    add(_isDarkMode ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
        _isDarkMode ? QStringLiteral("Mode clair") : QStringLiteral("Mode sombre"), [this] { _toggleTheme(); });
    add(QStringLiteral("logout"), QStringLiteral("Déconnexion"), [this] { (void)_logout(); });
    h->addWidget(buttons, 0, Qt::AlignTop);
    return card;
}

QWidget* DashboardScreen::_buildDesktopStatGrid(const DashSection& section, const KesoruDesktopPalette& palette) {
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("dashboardStatGrid"));
    auto* layout = new DashboardStatGridLayout(grid);
    for (const DualCard& card : section.cards)
        for (const StatTile& tile : card.tiles) layout->addWidget(_buildDesktopStatCard(tile, palette));
    return grid;
}

QWidget* DashboardScreen::_buildDesktopStatCard(const StatTile& tile, const KesoruDesktopPalette& palette) {
    std::function<void()> open;
    if (tile.route) open = [this, route = *tile.route] { _openRoute(route); };
    auto* card = new ClickableCard(palette.card(), 18, std::move(open), nullptr,
                                   palette.dark() ? palette.border() : QColor());
    card->setObjectName(QStringLiteral("dashboardStatCard"));
    card->setProperty("tileLabel", tile.label);
    card->setMinimumHeight(tile.route == kRouteRapport ? 200 : 128);
    if (!palette.dark()) softShadow(card, _cardShadow(), 22, 4);
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* square = new CardSurface(palette.accentTint(0.16), 10);
    square->setFixedSize(38, 38);
    auto* sq = new QHBoxLayout(square);
    sq->setContentsMargins(9, 9, 9, 9);
    sq->addWidget(iconLabel(tile.icon, palette.strongAccent(), 20));
    top->addWidget(square);
    top->addStretch();
    if (tile.route) top->addWidget(iconLabel(QStringLiteral("north_east"), palette.mutedText(), 14), 0, Qt::AlignTop);
    v->addLayout(top);
    v->addSpacing(8);
    if (tile.value) {
        auto* value = textLabel(*tile.value, 22, QFont::Bold, palette.text());
        value->setObjectName(QStringLiteral("tileValue"));
        v->addWidget(value);
    }
    auto* label = textLabel(tile.label, 13, QFont::Medium, palette.mutedText());
    label->setWordWrap(true);
    v->addWidget(label);
    if (tile.sub) {
        auto* sub = textLabel(*tile.sub, 11, QFont::Medium, palette.accent());
        sub->setObjectName(QStringLiteral("tileSub"));
        sub->setWordWrap(true);
        v->addWidget(sub);
    }
    if (tile.route == kRouteRapport) {
        v->addSpacing(8);
        v->addWidget(_salesTrendChart(palette));
    }
    v->addStretch();
    return card;
}

QWidget* DashboardScreen::_salesTrendChart(const KesoruDesktopPalette& palette) {
    const auto& week = _figures._weeklySales;
    if (std::all_of(week.begin(), week.end(), [](double v) { return v == 0; })) {
        auto* empty = textLabel(QStringLiteral("Pas encore de vente cette semaine"), 12, QFont::Normal, palette.mutedText());
        empty->setObjectName(QStringLiteral("dashboardTrendEmpty"));
        empty->setFixedHeight(kChartHeight);
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    const double largest = *std::max_element(week.begin(), week.end());
    auto* line = new QLineSeries;
    auto* base = new QLineSeries;
    for (int x = 0; x < 7; ++x) {
        line->append(x, week[size_t(x)]);
        base->append(x, 0);
    }
    const QColor gold = palette.strongAccent();
    line->setPen(QPen(gold, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    auto* area = new QAreaSeries(line, base);
    QLinearGradient shade(0, 0, 0, 1);
    shade.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = gold;
    top.setAlphaF(0.35);
    QColor bottom = gold;
    bottom.setAlphaF(0.0);
    shade.setColorAt(0, top);
    shade.setColorAt(1, bottom);
    area->setBrush(shade);
    area->setPen(Qt::NoPen);

    auto* chart = new QChart;
    chart->addSeries(area);
    // The line drawn again over the shade, without the area's outline along the bottom.
    auto* stroke = new QLineSeries;
    for (int x = 0; x < 7; ++x) stroke->append(x, week[size_t(x)]);
    stroke->setPen(line->pen());
    chart->addSeries(stroke);
    auto* ax = new QValueAxis;
    ax->setRange(0, 6);
    auto* ay = new QValueAxis;
    ay->setRange(0, largest > 0 ? largest * 1.2 : 1);
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
    ax->setVisible(false);
    ay->setVisible(false);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);

    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("dashboardTrendChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(kChartHeight);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setInteractive(false);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

QWidget* DashboardScreen::_buildMobile(const KesoruDesktopPalette& palette) {
    auto* body = new MobileBody;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* backdrop = new Backdrop(palette, true);
    auto* bl = new QVBoxLayout(backdrop);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(0);

    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, kMobileBottomRoom);
    v->setSpacing(0);
    v->addWidget(_buildMobileTopBar(palette));
    auto* inner = new QVBoxLayout;
    inner->setContentsMargins(16, 8, 16, 0);
    inner->setSpacing(0);
    v->addLayout(inner);
    v = inner;
    v->addWidget(_buildMobileGreeting(palette));
    v->addSpacing(20);
    const HomeMenu menu(_figures);
    for (const DashSection& section : menu._buildSections(int64_t(ProductProvider::instance().products().size()),
                                                          int64_t(CategoryProvider::instance().categories().size()))) {
        v->addWidget(_sectionTitle(section.title, section.icon, palette));
        v->addSpacing(10);
        for (const DualCard& card : section.cards) {
            v->addWidget(_buildDualCard(card, palette));
            v->addSpacing(12);
        }
        v->addSpacing(12);
    }
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    bl->addWidget(_scrollingBody(column, palette), 1);
    stack->addWidget(backdrop);
    body->floating = _buildBottomNav(palette, body);
    return body;
}

QWidget* DashboardScreen::_buildMobileTopBar(const KesoruDesktopPalette& palette) {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("dashboardTopBar"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(16, 10, 10, 6);
    h->setSpacing(8);
    h->addWidget(new TriangleMark(bar));
    h->addWidget(textLabel(QStringLiteral("Vente"), 22, QFont::Black, palette.text()));
    h->addStretch();
    auto add = [&](const QString& icon, const QString& label, std::function<void()> action) {
        auto* b = new LabelledAction(icon, label, palette, bar);
        connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        h->addWidget(b);
        return b;
    };
    for (const RouteAction& a : routeActionsFor(_figures._currentUser))
        add(a.icon, a.label, [this, route = a.route] { (void)_navigateAndRefresh(route); });
    auto* sync = add(QStringLiteral("sync"), QStringLiteral("Sync"), [this] { (void)_syncNow(); });
    sync->setBusy(_isSyncing, palette.strongAccent());
    return bar;
}

QWidget* DashboardScreen::_buildMobileGreeting(const KesoruDesktopPalette& palette) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 8, 0, 0);
    h->setSpacing(10);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(textLabel(QStringLiteral("Bienvenue,"), 15, QFont::Medium, palette.mutedText()));
    auto* name = textLabel(_greetingName(), 28, QFont::Bold, palette.text());
    name->setObjectName(QStringLiteral("dashboardGreeting"));
    text->addWidget(name);
    text->addSpacing(4);
    text->addWidget(_buildDateAndBranch(palette));
    h->addLayout(text, 1);
    auto* theme = new IconButton(_isDarkMode ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
                                 _isDarkMode ? QStringLiteral("Mode clair") : QStringLiteral("Mode sombre"),
                                 IconButton::Shape::Round, palette, w);
    connect(theme, &QAbstractButton::clicked, this, [this] { _toggleTheme(); });
    auto* logout = new IconButton(QStringLiteral("logout"), QStringLiteral("Déconnexion"), IconButton::Shape::Round, palette, w);
    connect(logout, &QAbstractButton::clicked, this, [this] { (void)_logout(); });
    h->addWidget(theme, 0, Qt::AlignTop);
    h->addWidget(logout, 0, Qt::AlignTop);
    return w;
}

QWidget* DashboardScreen::_buildDualCard(const DualCard& card, const KesoruDesktopPalette& palette) {
    // Light: white with the card shadow; dark: a faint white fill and no shadow.
    auto* surface = new CardSurface(palette.card(), 18, nullptr, palette.dark() ? palette.border() : QColor());
    surface->setObjectName(QStringLiteral("dashboardDualCard"));
    if (!palette.dark()) softShadow(surface, _cardShadow(), 20, 4);
    auto* h = new QHBoxLayout(surface);
    h->setContentsMargins(6, 6, 6, 6);
    h->setSpacing(0);
    bool first = true;
    for (const StatTile& tile : card.tiles) {
        if (!first) {
            auto* line = new CardSurface(palette.border(), 0);
            line->setFixedWidth(1);
            h->addWidget(line);
        }
        first = false;
        h->addWidget(_buildTile(tile, palette, [this](const QString& route) { _openRoute(route); }), 1);
    }
    return surface;
}

QWidget* DashboardScreen::_buildBottomNav(const KesoruDesktopPalette& palette, QWidget* parent) {
    auto* bar = new CardSurface(palette.dark() ? palette.panel() : QColor(Qt::white), 22, parent, palette.border());
    bar->setObjectName(QStringLiteral("dashboardBottomNav"));
    softShadow(bar, _cardShadow(), 28, 6);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(6, 4, 6, 4);
    h->setSpacing(2);
    for (const NavItem& item : HomeMenu(_figures)._navItems()) {
        auto* entry = new NavEntry(item, NavEntry::Shape::Bar, palette, bar);
        if (item.route) {
            const QString route = *item.route;
            connect(entry, &QAbstractButton::clicked, this, [this, route] { _openRoute(route); });
        }
        h->addWidget(entry, 1);
    }
    _bottomNav = bar;
    return bar;
}

} // namespace kesoru
