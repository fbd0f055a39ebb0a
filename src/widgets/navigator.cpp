#include "widgets/navigator.h"

#include "widgets/kesoru_screen.h"
#include "widgets/placeholder_screen.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <coroutine>

namespace kesoru {

// Shared by a page's entry and the task of whoever pushed it; the task's frame keeps it alive
// after the entry is gone.
struct Navigator::Completion {
    bool done = false;
    QVariant result;
    std::coroutine_handle<> waiter;

    void complete(const QVariant& value) {
        if (done) return;
        done = true;
        result = value;
        if (auto h = std::exchange(waiter, {})) {
            // Resumed from the event loop, not from inside the pop: the awaiting code may push or
            // pop again, and must not do so while the stack is half changed.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

Navigator::Navigator(RouteTable routes, QWidget* parent) : QWidget(parent), _routes(std::move(routes)) {
    setObjectName(QStringLiteral("navigator"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);
}

Navigator::~Navigator() {
    // Pages go with the stack widget; their waiters learn that no result will come.
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) it->completion->complete(QVariant());
    _entries.clear();
}

Navigator* Navigator::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(w))) return nav;
    return nullptr;
}

QCoro::Task<QVariant> Navigator::_awaitRemoval(std::shared_ptr<Completion> completion) {
    struct RemovalAwaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { completion->waiter = h; }
        void await_resume() const noexcept {}
    };
    co_await RemovalAwaiter{completion.get()};
    co_return completion->result;
}

std::shared_ptr<Navigator::Completion> Navigator::_add(QWidget* page, const QString& name) {
    if (!page) page = new PlaceholderScreen(PlaceholderScreen::Kind::UnknownRoute, name, QString());
    auto completion = std::make_shared<Completion>();
    _stack->addWidget(page);
    _entries.push_back({name, page, completion});
    return completion;
}

void Navigator::_removeTop(const QVariant& result) {
    Entry entry = std::move(_entries.back());
    _entries.pop_back();
    if (entry.page) {
        // A page under the top is already hidden and would not notice that it left.
        if (auto* screen = qobject_cast<KesoruScreen*>(entry.page.data())) screen->closeScreen();
        _stack->removeWidget(entry.page);
        entry.page->hide();
        // Later, not now: the page may be the one whose button asked for the pop.
        entry.page->deleteLater();
    }
    entry.completion->complete(result);
}

void Navigator::_showTop() {
    if (_entries.empty()) return;
    if (QWidget* page = _entries.back().page) {
        _stack->setCurrentWidget(page);
        page->setFocus();
    }
    emit routeChanged(_entries.back().name);
}

QCoro::Task<QVariant> Navigator::pushNamed(QString name, QVariant argument) {
    return push(_routes.build(name, argument), name);
}

QCoro::Task<QVariant> Navigator::push(QWidget* page, QString name) {
    auto completion = _add(page, name);
    _showTop();
    return _awaitRemoval(std::move(completion));
}

QCoro::Task<QVariant> Navigator::pushReplacementNamed(QString name, QVariant argument, QVariant result) {
    return pushReplacement(_routes.build(name, argument), name, std::move(result));
}

QCoro::Task<QVariant> Navigator::pushReplacement(QWidget* page, QString name, QVariant result) {
    // The new page is on the stack before the old one leaves, so the window never shows nothing.
    auto completion = _add(page, name);
    if (_entries.size() > 1) {
        std::swap(_entries[_entries.size() - 1], _entries[_entries.size() - 2]);
        _removeTop(result);
    }
    _showTop();
    return _awaitRemoval(std::move(completion));
}

QCoro::Task<QVariant> Navigator::pushNamedAndRemoveUntil(QString name, RoutePredicate keep, QVariant argument) {
    return pushAndRemoveUntil(_routes.build(name, argument), name, std::move(keep));
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(QWidget* page, QString name, RoutePredicate keep) {
    auto completion = _add(page, name);
    // Take the new entry aside while the older ones are removed from the top.
    Entry fresh = std::move(_entries.back());
    _entries.pop_back();
    while (!_entries.empty() && !(keep && keep(_entries.back().name))) _removeTop(QVariant());
    _entries.push_back(std::move(fresh));
    _showTop();
    return _awaitRemoval(std::move(completion));
}

QCoro::Task<QVariant> Navigator::pushNamedAndRemoveAll(QString name, QVariant argument) {
    return pushNamedAndRemoveUntil(std::move(name), RoutePredicate(), std::move(argument));
}

bool Navigator::canPop() const { return _entries.size() > 1; }

bool Navigator::pop(QVariant result) {
    if (!canPop()) return false;
    _removeTop(result);
    _showTop();
    return true;
}

void Navigator::popUntil(RoutePredicate keep) {
    bool changed = false;
    while (canPop() && !(keep && keep(_entries.back().name))) {
        _removeTop(QVariant());
        changed = true;
    }
    if (changed) _showTop();
}

QStringList Navigator::routeNames() const {
    QStringList names;
    for (const Entry& e : _entries) names << e.name;
    return names;
}

QString Navigator::currentRouteName() const { return _entries.empty() ? QString() : _entries.back().name; }

QWidget* Navigator::currentPage() const { return _entries.empty() ? nullptr : _entries.back().page.data(); }

} // namespace kesoru
