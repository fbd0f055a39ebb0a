#pragma once

#include "widgets/route_table.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;

namespace kesoru {

// The window's stack of pages, opened by route name or pushed directly. Every push gives a task
// that ends when that page leaves the stack, with the result it was popped with (null when it
// was removed or replaced without one, or when the navigator itself went). The task may be
// dropped: the page stays until popped. A caller that awaits it from a widget must check that
// the widget still exists afterwards.
class Navigator : public QWidget {
    Q_OBJECT
public:
    using RoutePredicate = std::function<bool(const QString& routeName)>;

    explicit Navigator(RouteTable routes, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator showing `widget` (or one of its ancestors), or null.
    static Navigator* of(const QWidget* widget);

    QCoro::Task<QVariant> pushNamed(QString name, QVariant argument = {});
    QCoro::Task<QVariant> push(QWidget* page, QString name = {});

    // The new page takes the top's place; the replaced page's task ends with `result`.
    QCoro::Task<QVariant> pushReplacementNamed(QString name, QVariant argument = {}, QVariant result = {});
    QCoro::Task<QVariant> pushReplacement(QWidget* page, QString name = {}, QVariant result = {});

    // Removes pages from the top until `keep` accepts one (never: every page), then pushes.
    QCoro::Task<QVariant> pushNamedAndRemoveUntil(QString name, RoutePredicate keep, QVariant argument = {});
    QCoro::Task<QVariant> pushAndRemoveUntil(QWidget* page, QString name, RoutePredicate keep);
    QCoro::Task<QVariant> pushNamedAndRemoveAll(QString name, QVariant argument = {});

    // Pops the top page unless it is the last one, which always stays.
    bool pop(QVariant result = {});
    bool canPop() const;
    // Pops until `keep` accepts the top page or one page is left.
    void popUntil(RoutePredicate keep);

    int depth() const { return int(_entries.size()); }
    QStringList routeNames() const; // bottom first; a page pushed without a name has ""
    QString currentRouteName() const;
    QWidget* currentPage() const;
    const RouteTable& routes() const { return _routes; }
    RouteTable& routes() { return _routes; }

signals:
    void routeChanged(const QString& routeName);

private:
    struct Completion;
    struct Entry {
        QString name;
        QPointer<QWidget> page;
        std::shared_ptr<Completion> completion;
    };

    std::shared_ptr<Completion> _add(QWidget* page, const QString& name);
    void _removeTop(const QVariant& result);
    void _showTop();
    static QCoro::Task<QVariant> _awaitRemoval(std::shared_ptr<Completion> completion);

    RouteTable _routes;
    QStackedWidget* _stack = nullptr;
    std::vector<Entry> _entries;
};

} // namespace kesoru
