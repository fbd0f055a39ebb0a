#pragma once

#include "core/date_time.h"
#include "services/auth_service.h"
#include "viewmodels/dashboard_figures.h"
#include "viewmodels/home_menu.h"
#include "widgets/kesoru_screen.h"
#include "widgets/stat_grid_layout.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <chrono>

class QTimer;

namespace kesoru {

class KesoruDesktopPalette;

// The desktop stat grid: columns of at least 260 pixels, 16-pixel gaps.
using DashboardStatGridLayout = StatGridLayout;

// "/dashboard": the home screen. Greets the user, shows the day's figures inside the module menu
// of the branch's sector, synchronises when it opens and then periodically while it is shown, and
// offers manual synchronisation, the light or dark look and logout. Windows of at least 900
// pixels get the side rail and header, narrower ones the top bar and the floating bottom bar.
class DashboardScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit DashboardScreen(QWidget* parent = nullptr);
    ~DashboardScreen() override;

    // Time seam: how often the screen synchronises while it is shown (30 s).
    static std::chrono::milliseconds autoSyncInterval();
    static void setAutoSyncInterval(std::chrono::milliseconds interval);
    static void resetAutoSyncInterval();

    const DashboardFigures& figures() const { return _figures; }
    bool isLoading() const { return _isLoading; }
    bool isSyncing() const { return _isSyncing; }
    bool isDesktopLayout() const { return _desktop; }
    bool isAutoSyncRunning() const;

    // The widgets of the layout drawn now (null when the other layout is shown).
    QWidget* sideRail() const { return _sideRail; }
    QWidget* bottomNav() const { return _bottomNav; }
    QScrollArea* scrollArea() const { return _scroll; }

    // "Dimanche 7 mars 2027".
    static QString _todayLabel(const DateTime& day);
    QString _todayLabel() const;
    QColor _cardShadow() const;

    // Reads every figure again and publishes them together; never throws. A silent load shows
    // neither progress nor error and does not wait for the server.
    void _loadDashboard(bool silent = false);
    void _syncNow();
    void _autoSyncTick();
    void _logout();
    // Opens the route and reloads the figures once the user comes back.
    void _navigateAndRefresh(const QString& route);
    void _toggleTheme();

protected:
    // First show: the figures, one synchronisation, then the periodic ones. Later: the figures.
    void _charger() override;
    void _applyTheme() override { _rebuild(); }
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _openRoute(const QString& route);

    // The whole content is rebuilt from the state, as the menu is a function of it.
    void _rebuild();
    void _scheduleRebuild();
    QWidget* _buildDesktop(const KesoruDesktopPalette& palette);
    QWidget* _buildMobile(const KesoruDesktopPalette& palette);
    QWidget* _buildSideRail(const KesoruDesktopPalette& palette);
    QWidget* _buildBottomNav(const KesoruDesktopPalette& palette, QWidget* parent);
    QWidget* _buildDesktopHeader(const KesoruDesktopPalette& palette);
    QWidget* _buildMobileTopBar(const KesoruDesktopPalette& palette);
    QWidget* _buildMobileGreeting(const KesoruDesktopPalette& palette);
    QWidget* _buildDateAndBranch(const KesoruDesktopPalette& palette);
    QWidget* _buildDualCard(const DualCard& card, const KesoruDesktopPalette& palette);
    QWidget* _buildDesktopStatGrid(const DashSection& section, const KesoruDesktopPalette& palette);
    QWidget* _buildDesktopStatCard(const StatTile& tile, const KesoruDesktopPalette& palette);
    QWidget* _salesTrendChart(const KesoruDesktopPalette& palette);
    QWidget* _scrollingBody(QWidget* content, const KesoruDesktopPalette& palette);
    QString _greetingName() const;

    AuthService _auth;
    DashboardFigures _figures;
    bool _isLoading = true;
    bool _isSyncing = false;
    bool _desktop = false;
    bool _rebuildPending = false;
    bool _started = false;
    int _pullDistance = 0;
    QTimer* _autoSyncTimer = nullptr;

    // The built content and its parts; `_rebuild` drops them all at once.
    QWidget* _content = nullptr;
    QWidget* _sideRail = nullptr;
    QWidget* _bottomNav = nullptr;
    QScrollArea* _scroll = nullptr;
};

} // namespace kesoru
