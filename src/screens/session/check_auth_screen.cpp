/*
 * Shows a loading page while it decides where the application opens. The constructor queues
 * _checkAuth(), which waits, reads the session, refreshes the shared lists through the hooks, and
 * replaces the page with the login, the dashboard or the branch choice. Each asynchronous step
 * goes through _logged(), which turns an exception into Check::Failed, so an error leads to the
 * login page instead of leaving the spinner running. The hooks come from a process-wide default
 * unless the caller passes its own.
 */
#include "screens/session/check_auth_screen.h"

#include "core/log.h"
#include "core/preferences.h"
#include "providers/category_provider.h"
#include "providers/product_provider.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTimer>

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kesoru {

namespace {

CheckAuthScreen::Hooks& processHooks() {
    // Built on first use, so the order in which static objects are initialised does not matter.
    static CheckAuthScreen::Hooks hooks;
    return hooks;
}

QCoro::Task<void> timerWait(std::chrono::milliseconds delay) {
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the wait is a minimum.
    timer.setTimerType(Qt::PreciseTimer);
    // The timer must be running before it is awaited: QCoro does not suspend on an inactive timer,
    // and the delay would be lost. It lives in the coroutine's frame, so it lasts until the wait
    // is over.
    timer.start(delay);
    co_await timer;
}

// A circular progress indicator in the brand blue.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(40, 40);
        _angle = new QVariantAnimation(this);
        _angle->setStartValue(0.0);
        _angle->setEndValue(360.0);
        _angle->setDuration(1000);
        _angle->setLoopCount(-1);
        connect(_angle, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        _angle->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 4 px pen spreads 2 px to each side of its line; the inset of 3 keeps the ring inside
        // the 40 px square, without clipped edges.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        p.setPen(QPen(KesoruDesktopPalette(false).border(), 4));
        p.drawEllipse(r);
        p.setPen(QPen(kesoruBrandBlue(), 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The minus
        // sign makes the quarter turn clockwise: at 90 the arc starts at -1440, which is six
        // o'clock, and spans 1440.
        p.drawArc(r, int(-_angle->currentValue().toDouble() * 16), 90 * 16);
    }

private:
    QVariantAnimation* _angle;
};

QLabel* greyLine(const QString& text, int size, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(kesoruFont(size));
    l->setStyleSheet(styles::mutedText(false));
    return l;
}

} // namespace

// A screen copies the hooks when it is built, so a change made here reaches the screens created
// afterwards, not one already open.
void CheckAuthScreen::setDefaultHooks(Hooks hooks) { processHooks() = std::move(hooks); }
CheckAuthScreen::Hooks CheckAuthScreen::defaultHooks() { return processHooks(); }

CheckAuthScreen::Hooks CheckAuthScreen::providerHooks() {
    Hooks hooks;
    hooks.refreshCategories = [] { return CategoryProvider::instance().syncFromWeb(); };
    hooks.refreshProducts = [] { return ProductProvider::instance().syncFromWeb(); };
    hooks.startAutoSync = [] {
        CategoryProvider::instance().startAutoSync();
        ProductProvider::instance().startAutoSync();
    };
    hooks.stopAutoSync = [] {
        ProductProvider::instance().stopAutoSync();
        CategoryProvider::instance().stopAutoSync();
    };
    return hooks;
}

CheckAuthScreen::CheckAuthScreen(QWidget* parent) : CheckAuthScreen(defaultHooks(), parent) {}

CheckAuthScreen::~CheckAuthScreen() {
    // The flag is set once startAutoSync has run, so a check that ended at the login page stops
    // nothing.
    if (_autoSyncStarted && _hooks.stopAutoSync) _hooks.stopAutoSync();
}

CheckAuthScreen::CheckAuthScreen(Hooks hooks, QWidget* parent) : KesoruScreen(parent), _hooks(std::move(hooks)) {
    setPaintsPageBackground(false);
    setObjectName(QStringLiteral("CheckAuthScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#CheckAuthScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette(false).panel())));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(96, 96);
    icon->setPixmap(kesoruAppIcon(96, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    column->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(greyLine(QStringLiteral("Chargement..."), 16, this));
    column->addSpacing(4);
    column->addWidget(greyLine(QStringLiteral("Synchronisation des données..."), 13, this));
    column->addStretch(1);

    // Started once the screen stands in the navigator; nothing awaits it.
    QTimer::singleShot(0, this, [this] { _checkAuth(); });
}

// The hooks and the auth service are taken by value: the coroutine keeps its own copies while
// suspended and does not reach into the screen.
QCoro::Task<CheckAuthScreen::Check> CheckAuthScreen::_attendre(Hooks hooks, AuthService auth) {
    auto wait = hooks.wait ? hooks.wait(kDelay) : timerWait(kDelay);
    co_await wait;
    co_return auth.isLoggedIn() ? Check::LoggedIn : Check::NotLoggedIn;
}

QCoro::Task<CheckAuthScreen::Check> CheckAuthScreen::_rafraichir(Hooks hooks) {
    log(QStringLiteral("✅ Utilisateur connecté - Initialisation des données..."));
    // The products wait for the categories to finish. If the categories throw, the products are
    // not refreshed and the step ends as Failed.
    if (hooks.refreshCategories) {
        auto categories = hooks.refreshCategories();
        co_await categories;
    }
    if (hooks.refreshProducts) {
        auto products = hooks.refreshProducts();
        co_await products;
    }
    co_return Check::Ready;
}

QCoro::Task<CheckAuthScreen::Check> CheckAuthScreen::_logged(QCoro::Task<Check> step) {
    try {
        // An exception thrown inside the step comes out at this await, which is why the await
        // stands inside the try.
        co_return co_await step;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur _checkAuth: ") + QString::fromUtf8(e.what()));
    }
    co_return Check::Failed;
}

void CheckAuthScreen::_checkAuth() {
    // Two steps: a screen gone during the wait refreshes nothing.
    run(_logged(_attendre(_hooks, _auth)), QString(), [this](Check check) {
        // NotLoggedIn and Failed are treated alike here: both lead to the login page.
        if (check != Check::LoggedIn) {
            _go(QStringLiteral("/login"));
            return;
        }
        run(_logged(_rafraichir(_hooks)), QString(), [this](Check refreshed) {
            if (refreshed != Check::Ready) {
                _go(QStringLiteral("/login"));
                return;
            }
            if (_hooks.startAutoSync) {
                _hooks.startAutoSync();
                _autoSyncStarted = true;
            }
            // As stored: the company check of the session plays no part here.
            const bool hasBranch = Preferences::instance().getInt(session_keys::currentSuccursaleId).has_value();
            _go(hasBranch ? QStringLiteral("/dashboard") : QStringLiteral("/switch_succursale"));
        });
    });
}

void CheckAuthScreen::_go(const QString& route) {
    // The replacement takes the top page: one opened above the check meanwhile would go, and the
    // check stay. That page was opened on purpose; it stays.
    Navigator* nav = Navigator::of(this);
    // Without a navigator, nothing happens.
    if (nav && nav->currentPage() == this) (void)nav->pushReplacementNamed(route);
}

} // namespace kesoru
