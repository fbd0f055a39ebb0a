/*
 * Builds the home page from figures loaded by a coroutine and refreshes it on a timer, a manual
 * synchronisation, F5, a wheel pull or the return from some screens. A change is first stored in
 * the screen's state, then _rebuild() discards the content widget and builds the desktop or mobile
 * layout anew. Loads go through _loadDashboard, whose silent flag decides whether a spinner and an
 * error message appear. _charger starts the first load and, once, the automatic synchronisation.
 * Product and category counts come from two shared providers, whose changes ask for a rebuild
 * through the event loop.
 */
#include "screens/home/dashboard_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "screens/home/home_tiles.h"
#include "screens/home/home_widgets.h"
#include "services/sync_engine.h"
#include "theme/kesoru_mark.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/dashboard_loader.h"
#include "viewmodels/home_menu.h"
#include "widgets/card_surface.h"
#include "widgets/flow_layout.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/navigator.h"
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
// Shared by all dashboards and read once by each, when _charger starts its timer: a new value does
// not alter a timer already running.
std::atomic<int64_t> gAutoSyncIntervalMs{kDefaultAutoSyncInterval.count()};

constexpr int kSideRailWidth = 240;
constexpr int kDesktopContentMax = 1400;
// Empty room below the last card, so that the bottom bar floating over the page does not hide it
// when scrolled to the end.
constexpr int kMobileBottomRoom = 110;
// Used for the chart and for the text that replaces it, so the card keeps its height whether or
// not there were sales.
constexpr int kChartHeight = 90;
// Two notches of a mouse wheel pulled upwards at the top of the page stand for the pull.
constexpr int kPullToRefreshDelta = 240;

// Besides being a destination, this route marks the tile that carries the weekly chart;
// _buildDesktopStatCard compares against it.
const QString kRouteRapport = QStringLiteral("/rapport_ventes");

bool isAdmin(const std::optional<User>& u) { return u && u->isAdmin(); }

// The header's and top bar's screens, reloading the figures on return: each shown to
// administrators and to the users holding its right.
struct RouteAction {
    QString icon;
    QString label;
    QString route;
};
// Before a user is known every condition is false and the list is empty. A user who is no
// administrator and holds only canViewReports gets Rapport alone; an administrator gets all three.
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

// The thrown type's readable name, for the log line that stands for a stack.
QString typeNameOf(const std::exception& e) {
    int status = 0;
    // The returned buffer is allocated with malloc and belongs to the caller, hence std::free
    // below, after the text has been copied. On failure the status is not 0 and the raw type name
    // is used; freeing null does nothing.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return text;
}

// The engine's outcome, a throw counting as an error.
QCoro::Task<SyncResult> fullSyncOutcome() {
    // With the throw turned into a result here, _syncNow handles a failure in the same switch as
    // the other outcomes.
    try {
        co_return co_await SyncEngine::instance().fullSync();
    } catch (...) {
        co_return SyncResult::error;
    }
}

} // namespace

using namespace home;

// ---- screen ---------------------------------------------------------------------------------

std::chrono::milliseconds DashboardScreen::autoSyncInterval() { return std::chrono::milliseconds(gAutoSyncIntervalMs.load()); }
void DashboardScreen::setAutoSyncInterval(std::chrono::milliseconds interval) { gAutoSyncIntervalMs = interval.count(); }
void DashboardScreen::resetAutoSyncInterval() { gAutoSyncIntervalMs = kDefaultAutoSyncInterval.count(); }

DashboardScreen::DashboardScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("DashboardScreen"));
    // Without a focus policy the screen would take no keyboard focus of its own, and keyPressEvent
    // would miss F5.
    setFocusPolicy(Qt::StrongFocus);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Both providers may report a change one after the other, so they ask for a deferred rebuild
    // and share it rather than building the page twice.
    connect(&ProductProvider::instance(), &ProductProvider::changed, this, [this] { _scheduleRebuild(); });
    connect(&CategoryProvider::instance(), &CategoryProvider::changed, this, [this] { _scheduleRebuild(); });
    _desktop = isKesoruDesktopWidth(width());
    // The first page is built from the default figures, before _charger has loaded anything, so
    // the layout has its content from the start.
    _rebuild();
}

DashboardScreen::~DashboardScreen() = default;

// Every call loads the figures again with the spinner, while _started keeps a second call from
// adding another timer.
void DashboardScreen::_charger() {
    _loadDashboard(false);
    if (_started) return;
    // Only once: the synchronisation at opening, then every interval until the screen closes.
    _started = true;
    _autoSyncTick();
    _autoSyncTimer = addTimer(autoSyncInterval(), [this] { _autoSyncTick(); });
}

// The pointer is null until _charger has run, so a screen that has not started yet answers false.
bool DashboardScreen::isAutoSyncRunning() const { return _autoSyncTimer && _autoSyncTimer->isActive(); }

// The mode is read again after the switch, so the new value is what gets stored.
void DashboardScreen::_toggleTheme() {
    setDarkMode(!isDarkMode());
    Preferences::instance().setBool(kDashboardDarkModeKey, isDarkMode());
}

namespace {
// A tick's synchronisation whose failure is logged, not shown.
QCoro::Task<void> quietFullSync() {
    // Nothing thrown gets out of here, so the step that follows in _autoSyncTick, the silent
    // reload, also takes place after a failed synchronisation.
    try {
        (void)co_await SyncEngine::instance().fullSync();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur de synchronisation automatique: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log(QStringLiteral("⚠️ Erreur de synchronisation automatique: erreur inconnue"));
    }
}
} // namespace

void DashboardScreen::_autoSyncTick() {
    if (!mounted()) return;
    // The reload is silent: a tick comes unasked, so it must neither swap the page for a spinner
    // nor raise an error message over the user's work.
    run(quietFullSync(), QStringLiteral("⚠️ Erreur de synchronisation automatique: "), [this] { _loadDashboard(true); });
}

// The flag turns away a second click during a run. It is set before the rebuild because the new
// button takes its busy state from it.
void DashboardScreen::_syncNow() {
    if (_isSyncing) return;
    _isSyncing = true;
    _rebuild();
    // The engine in place may only probe the server: its success is no synchronisation.
    const bool probeOnly = dynamic_cast<ProbeOnlySyncEngine*>(&SyncEngine::instance()) != nullptr;
    run(
        fullSyncOutcome(), QStringLiteral("❌ Erreur de synchronisation: "),
        [this, probeOnly](SyncResult result) {
            // Cleared before the rebuild, which passes the flag to setBusy(); in the other order
            // the button would go on looking busy.
            _isSyncing = false;
            _rebuild();
            switch (result) {
            case SyncResult::success:
                if (probeOnly)
                    SnackBar::warning(this, ProbeOnlySyncEngine::probeOnlyOutcome());
                else
                    SnackBar::success(this, QStringLiteral("✅ Synchronisation terminée"));
                break;
            case SyncResult::noConnection: SnackBar::warning(this, QStringLiteral("📱 Pas de connexion internet")); break;
            case SyncResult::error: SnackBar::error(this, QStringLiteral("❌ Erreur de synchronisation")); break;
            }
            // Figures are loaded again whatever the outcome, and not silently, since the user
            // asked for this run.
            _loadDashboard(false);
        },
        [this] {
            // When the callback above has already cleared the flag there is nothing left to undo,
            // and the test spares a second rebuild.
            if (!_isSyncing) return;
            _isSyncing = false;
            _rebuild();
        });
}

namespace {
// The figures, or the failure already logged: a quiet reload must not raise the red snack bar.
struct DashboardLoad {
    // The session can be present without figures: it is read first, and the load after it may
    // still fail.
    std::optional<DashboardSession> session;
    std::optional<DashboardFigures> figures;
    QString error;
};

// auth is taken by value because a coroutine can outlive the arguments of its call, and a
// reference could dangle after the first suspension. Failures come back in error instead of being
// thrown, so the caller alone decides whether to show them.
QCoro::Task<DashboardLoad> loadFigures(AuthService auth, bool silent, std::optional<int64_t> historySecteurId) {
    DashboardLoad out;
    QString where;
    try {
        // Stored in out before the load starts, so that a load that throws still hands the current
        // user to the screen.
        out.session = DashboardSession::read(auth);
        const DashboardLoader loader;
        out.figures = co_await loader.load(*out.session, silent, historySecteurId);
        co_return out;
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
        where = typeNameOf(e);
    } catch (...) {
        // A thrown value outside std::exception has no message to read; where stays empty and the
        // second log line is blank.
        out.error = QStringLiteral("erreur inconnue");
    }
    // C++ exceptions carry no stack: the second line names what was thrown instead.
    log(QStringLiteral("Erreur chargement tableau de bord: ") + out.error + QLatin1Char('\n') + where);
    co_return out;
}
} // namespace

// A silent load leaves the present page in place until its result arrives; a visible one first
// rebuilds with the spinner. The _isLoading test only spares a rebuild when the spinner is already
// there, it does not hold back the load.
void DashboardScreen::_loadDashboard(bool silent) {
    if (!silent && !_isLoading) {
        _isLoading = true;
        _rebuild();
    }
    // The result replaces _figures as a whole, so the history sector it holds now is passed to the
    // loader beforehand.
    run(loadFigures(_auth, silent, _figures._historySecteurId), QStringLiteral("Erreur de chargement du tableau de bord : "),
        [this, silent](DashboardLoad load) {
            // Cleared on success and failure alike, and before either rebuild, because
            // _scrollingBody shows the spinner as long as it is set.
            _isLoading = false;
            if (load.figures) {
                _figures = std::move(*load.figures);
                _rebuild();
                // On the worker: the figures are drawn while the shared list reads.
                (void)ProductProvider::instance().reloadProducts();
                // Changes the two providers announce come back through _scheduleRebuild, which
                // brings the new product and category counts onto the page.
                if (mounted()) CategoryProvider::instance().loadCategories();
                return;
            }
            // After a failure the earlier figures stay on the page. Only the user is renewed, so
            // the greeting and the actions offered follow the session just read.
            if (load.session) _figures._currentUser = load.session->user;
            _rebuild();
            if (!silent) SnackBar::error(this, QStringLiteral("Erreur de chargement du tableau de bord : ") + load.error);
        });
}

void DashboardScreen::_logout() {
    KesoruDialogContent content;
    content.title = QStringLiteral("Déconnexion");
    content.text = QStringLiteral("Voulez-vous vraiment vous déconnecter ?");
    content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                       {QStringLiteral("Se déconnecter"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, content), QStringLiteral("Erreur: "), [this](int answer) {
        // The answer is the index of the button: 0 is Annuler and 1 is Se déconnecter. Any value
        // but 1 leaves the session open.
        if (answer != 1) return;
        AuthService(_auth).logout();
        // The session is closed first, so the login screen opens with no user still signed in.
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
    });
}

void DashboardScreen::_navigateAndRefresh(const QString& route) {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    // The figures are loaded once the task of pushNamed has ended, as the opened screen may have
    // changed them; the value it returns is not used.
    run(nav->pushNamed(route), QStringLiteral("Erreur: "), [this](QVariant) { _loadDashboard(false); });
}

// Unlike _navigateAndRefresh, nothing waits for the opened screen: coming back does not itself
// load the figures, and they stay until the next tick or reload.
void DashboardScreen::_openRoute(const QString& route) {
    if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(route);
}

// Weekdays count from 1 for Monday and months from 1 for January, hence the two subtractions.
// Weekday 1, day 5, month 8 of 2024 reads kWeekdays[0] and kMonths[7] and gives "Lundi 5 août
// 2024". The names are written here, so the label does not depend on the system's language.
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

QColor DashboardScreen::_cardShadow() const { return desktopPalette().cardShadow(); }

// Empty until a user is known. The username stands in only when the first name is absent; one that
// is present but empty is used as it is.
QString DashboardScreen::_greetingName() const {
    if (!_figures._currentUser) return {};
    return _figures._currentUser->firstName.value_or(_figures._currentUser->username);
}

// ---- events ---------------------------------------------------------------------------------

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only crossing the desktop width calls for another layout; within one form the layouts adapt
    // by themselves. _rebuild updates _desktop, so the next resize compares with the form on show.
    if (isKesoruDesktopWidth(width()) != _desktop) _rebuild();
}

void DashboardScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), desktopPalette().pageBackground());
}

void DashboardScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        // Returning without the base handler ends the key here, so F5 is not passed on to the
        // parent widget.
        _loadDashboard(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
    // Pull-to-refresh on a desktop: the wheel pulled on further once the page is at its top.
    if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (_scroll->verticalScrollBar()->value() == 0 && wheel->angleDelta().y() > 0) {
            // Upward turns add up across events: a wheel sending 120 a notch reloads at the second
            // one, a touchpad sending 30 at the eighth. A turn downwards, or one made while the
            // page is not at its top, starts the sum again from 0.
            _pullDistance += wheel->angleDelta().y();
            if (_pullDistance >= kPullToRefreshDelta) {
                _pullDistance = 0;
                _loadDashboard(false);
            }
        } else {
            _pullDistance = 0;
        }
    }
    // The wheel event is only watched, never consumed: the base returns false and the viewport
    // goes on to scroll as usual.
    return QWidget::eventFilter(watched, event);
}

// ---- building -------------------------------------------------------------------------------

void DashboardScreen::_scheduleRebuild() {
    if (_rebuildPending) return;
    // Changes arriving before the event loop turns again share one rebuild. If _rebuild runs
    // directly in the meantime it clears the flag, and the queued call then finds nothing to do.
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (_rebuildPending) _rebuild();
    });
}

void DashboardScreen::_rebuild() {
    _rebuildPending = false;
    _desktop = isKesoruDesktopWidth(width());
    // Has to be read before the old content is taken down, as the scroll area belongs to it.
    const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    if (_content) {
        // Later, not now: the button whose click led here may belong to the old content.
        _content->hide();
        // Deletion waits for the event loop, so the old content leaves the layout at once;
        // otherwise it would still be held there beside the new one.
        layout()->removeWidget(_content);
        _content->deleteLater();
    }
    // These point into the content about to be deleted. The builders set again those that the new
    // layout has, and _scroll stays null while the spinner shows, which the code below and
    // eventFilter both test.
    _sideRail = nullptr;
    _bottomNav = nullptr;
    _scroll = nullptr;
    const KesoruDesktopPalette palette = desktopPalette();
    _content = _desktop ? _buildDesktop(palette) : _buildMobile(palette);
    layout()->addWidget(_content);
    _content->show();
    // A silent reload thus keeps the user's place. After a load with the spinner there was no
    // scroll area to read from, so the page begins at the top.
    if (_scroll && scrolled > 0) {
        // On the scroll area itself: dropped if a later rebuild has taken it down by then.
        QScrollArea* scroll = _scroll;
        // The new scroll bar has no range until the layout has run, and a value set now would be
        // cut down to 0; the position is restored on the next turn of the event loop.
        QTimer::singleShot(0, scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
    }
    update();
}

// Takes over the content it is given: it becomes the scroll area's widget, or is deleted when the
// spinner takes its place. Callers must not touch it afterwards. The side rail and the bottom bar
// are built outside it and stay on show during a load.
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
    // The content follows the width of the viewport, which is what allows the horizontal bar to be
    // switched off without cutting anything that can shrink.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the content at the same width, whether or not the page is
    // long enough to scroll.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                         "QScrollBar:vertical { background: transparent; width: 8px; margin: 4px 2px; }"
                                         "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 40px; }"
                                         "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                         "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                              .arg(styleColor(palette.border())));
    // The content, the viewport and the style above are all transparent, so that the Backdrop
    // behind the scroll area shows through.
    content->setAttribute(Qt::WA_TranslucentBackground);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Wheel events reach the viewport, not the scroll area, so the filter sits there; eventFilter
    // compares with this same object. Each rebuild makes a new viewport, hence a new installation.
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
    // The sections come from the loaded figures, but the two counts passed below are read from the
    // providers at the time of building, which is why their changes lead to a rebuild.
    const HomeMenu menu(_figures);
    for (const DashSection& section : menu._buildSections(int64_t(ProductProvider::instance().products().size()),
                                                          int64_t(CategoryProvider::instance().categories().size()))) {
        v->addWidget(_sectionTitle(section.title, section.icon, palette));
        v->addSpacing(12);
        v->addWidget(_buildDesktopStatGrid(section, palette));
        v->addSpacing(28);
    }
    v->addStretch(1);
    // The header is part of the column, so it scrolls with the sections and gives way to the
    // spinner during a visible load.
    bodyLayout->addWidget(_scrollingBody(new CentredColumn(column, kDesktopContentMax), palette));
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
        // An entry without a route gets no handler, so a click on it opens nothing. The route is
        // copied because item refers to a list that is gone when the button is clicked.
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

// Shared by the desktop header and the mobile greeting, so the date and the branch look the same
// in both.
QWidget* DashboardScreen::_buildDateAndBranch(const KesoruDesktopPalette& palette) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(QStringLiteral("calendar_today"), palette.strongAccent(), 16));
    row->addWidget(textLabel(_todayLabel(), 13, QFont::Medium, palette.mutedText()));
    // With no branch name the chip is left out altogether and the date stands alone, instead of an
    // empty pill beside it.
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
    // In dark mode the card's edge is drawn by a border, in light mode by a shadow. The default
    // QColor is invalid and stands for no border; the statistic cards follow the same rule.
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
    // Each button is made and wired in one place; it is returned so that the caller can still set
    // its state, as the synchronisation button needs.
    auto add = [&](const QString& icon, const QString& tip, std::function<void()> action) {
        auto* b = new IconButton(icon, tip, IconButton::Shape::Square, palette, buttons);
        connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        flow->addWidget(b);
        return b;
    };
    // The route is captured by value, since the list of actions exists only for the length of this
    // loop.
    for (const RouteAction& a : routeActionsFor(_figures._currentUser))
        add(a.icon, a.label, [this, route = a.route] { _navigateAndRefresh(route); });
    auto* sync = add(QStringLiteral("sync"), QStringLiteral("Synchroniser"), [this] { _syncNow(); });
    // A rebuild during a synchronisation makes a new button, so the busy state has to be given to
    // it again.
    sync->setBusy(_isSyncing);
    // The icon and the tip name the mode a click leads to, not the present one: in dark mode the
    // button shows light_mode.
    add(isDarkMode() ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
        isDarkMode() ? QStringLiteral("Mode clair") : QStringLiteral("Mode sombre"), [this] { _toggleTheme(); });
    add(QStringLiteral("logout"), QStringLiteral("Déconnexion"), [this] { _logout(); });
    h->addWidget(buttons, 0, Qt::AlignTop);
    return card;
}

// The pairing of tiles in a DualCard matters on mobile only. Here it is dropped and every tile
// gets a card of its own, in the same order.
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
    // A tile without a route leaves open empty, and the arrow further down is omitted as well, so
    // the card does not look as if it led somewhere.
    if (tile.route) open = [this, route = *tile.route] { _openRoute(route); };
    auto* card = new ClickableCard(palette.card(), 18, std::move(open), nullptr,
                                   palette.dark() ? palette.border() : QColor());
    card->setObjectName(QStringLiteral("dashboardStatCard"));
    card->setProperty("tileLabel", tile.label);
    // The report card is taller because it also holds the chart. A tile without a route never
    // equals kRouteRapport, as an empty optional differs from any value.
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
    // Value and sub are optional: a missing one takes no line in the card, while the label is
    // always there.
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
    // all_of is also true for an empty range, so no values at all give the text as well, and
    // max_element below always has an element to return.
    if (std::all_of(week.begin(), week.end(), [](double v) { return v == 0; })) {
        auto* empty = textLabel(QStringLiteral("Pas encore de vente cette semaine"), 12, QFont::Normal, palette.mutedText());
        empty->setObjectName(QStringLiteral("dashboardTrendEmpty"));
        empty->setFixedHeight(kChartHeight);
        empty->setAlignment(Qt::AlignCenter);
        return empty;
    }
    const double largest = *std::max_element(week.begin(), week.end());
    auto* line = new QLineSeries;
    // A flat line at 0 that forms the lower edge of the shaded area; the sales form the upper
    // edge.
    auto* base = new QLineSeries;
    for (int x = 0; x < 7; ++x) {
        line->append(x, week[size_t(x)]);
        base->append(x, 0);
    }
    const QColor gold = palette.strongAccent();
    line->setPen(QPen(gold, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    auto* area = new QAreaSeries(line, base);
    QLinearGradient shade(0, 0, 0, 1);
    // In this mode the coordinates run from 0 to 1 over the painted shape, so the shade fades from
    // its top to its bottom at any size, with no need to know the pixels.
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
    // Same points and same pen as the upper edge of the area, whose own pen is switched off, so
    // the line lies exactly on the shade.
    stroke->setPen(line->pen());
    chart->addSeries(stroke);
    auto* ax = new QValueAxis;
    // Seven points numbered 0 to 6 fill the whole width, the first and the last lying on the
    // edges.
    ax->setRange(0, 6);
    auto* ay = new QValueAxis;
    // A fifth of extra height keeps the thick line off the top edge: a best day of 500 gives an
    // axis up to 600. If no value is above 0 the axis ends at 1, so that its range is not empty.
    ay->setRange(0, largest > 0 ? largest * 1.2 : 1);
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    // The axes have to be in the chart before a series can be attached to them. The area and the
    // line share the same pair; on different scales they would drift apart.
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
    // Hidden axes still set the scale; only their lines and labels disappear.
    ax->setVisible(false);
    ay->setVisible(false);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    // The chart's margins and those of its inner layout add up, so both are cleared to leave the
    // little height there is to the line.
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
    // The mouse passes through the chart to the card below it, so a click on the curve opens the
    // report like a click anywhere else on the card.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

// The page has two layers: the scrolled column on its backdrop, held by the layout, and the bottom
// bar floating over it outside any layout.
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
    // From here on v is the inner column with its side margins; the top bar above has margins of
    // its own and was added before the switch.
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
    // v no longer points to the outer layout, so it is fetched from the column, where it was
    // created as a QVBoxLayout. This must come before _scrollingBody, which deletes the column
    // while a load is on.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    bl->addWidget(_scrollingBody(column, palette), 1);
    stack->addWidget(backdrop);
    // Created after the backdrop has joined the body, so it lies above it: among sibling widgets
    // the later one is on top. It is handed to body->floating because no layout gives it a place.
    body->floating = _buildBottomNav(palette, body);
    return body;
}

// Part of the scrolled column, so it moves away with the page. It offers the route actions and the
// synchronisation; the theme and logout buttons are in the greeting below, whereas the desktop
// header holds them all.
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
        add(a.icon, a.label, [this, route = a.route] { _navigateAndRefresh(route); });
    auto* sync = add(QStringLiteral("sync"), QStringLiteral("Sync"), [this] { _syncNow(); });
    // As on the desktop, a button made during a synchronisation must be told so, or the rebuild
    // would show it idle.
    sync->setBusy(_isSyncing);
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
    // The desktop header uses the same object name; only one of the two layouts is built at a
    // time, so a lookup by name finds the greeting in either.
    name->setObjectName(QStringLiteral("dashboardGreeting"));
    text->addWidget(name);
    text->addSpacing(4);
    text->addWidget(_buildDateAndBranch(palette));
    h->addLayout(text, 1);
    // Named after the mode the click switches to, as in the desktop header.
    auto* theme = new IconButton(isDarkMode() ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"),
                                 isDarkMode() ? QStringLiteral("Mode clair") : QStringLiteral("Mode sombre"),
                                 IconButton::Shape::Round, palette, w);
    connect(theme, &QAbstractButton::clicked, this, [this] { _toggleTheme(); });
    auto* logout = new IconButton(QStringLiteral("logout"), QStringLiteral("Déconnexion"), IconButton::Shape::Round, palette, w);
    connect(logout, &QAbstractButton::clicked, this, [this] { _logout(); });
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
        // The line goes before every tile except the first: two tiles get one line between them,
        // and a single tile gets none.
        if (!first) {
            auto* line = new CardSurface(palette.border(), 0);
            line->setFixedWidth(1);
            h->addWidget(line);
        }
        first = false;
        // The equal stretch gives each tile the same share of the width, whatever the length of
        // its text.
        h->addWidget(_buildTile(tile, palette, [this](const QString& route) { _openRoute(route); }), 1);
    }
    return surface;
}

QWidget* DashboardScreen::_buildBottomNav(const KesoruDesktopPalette& palette, QWidget* parent) {
    auto* bar = new CardSurface(palette.panel(), 22, parent, palette.border());
    bar->setObjectName(QStringLiteral("dashboardBottomNav"));
    // The shadow is kept in dark mode too, unlike that of the cards, since this bar floats over
    // the content and has to stand out from it.
    softShadow(bar, _cardShadow(), 28, 6);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(6, 4, 6, 4);
    h->setSpacing(2);
    // The entries are the same as in the side rail and obey the same rule: one without a route is
    // shown but not connected.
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
