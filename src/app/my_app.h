#pragma once

#include "app/routes.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace kesoru {

class MainWindow;
class Navigator;

// The root of the window: builds it once at the initial route with the route table.
class MyApp {
public:
    explicit MyApp(RouteTable routes = standardRoutes());
    ~MyApp();
    MyApp(const MyApp&) = delete;
    MyApp& operator=(const MyApp&) = delete;

    // Makes the window on the first call; later calls give the same one.
    MainWindow& build();
    void show();

    MainWindow* window() const { return _window.get(); }
    Navigator* navigator() const;

private:
    RouteTable _routes;
    std::unique_ptr<MainWindow> _window;
};

struct StartupOptions {
    // Opens the local database, throwing on failure; empty: the process-wide database service.
    std::function<void()> openDatabase;
};

// The start-up sequence: database, connectivity listener, one reachability check with the
// start-up synchronisation when the server answers, then the window at "/". Ends once the
// window is shown; never throws.
QCoro::Task<void> runStartup(MyApp& app, StartupOptions options = {});

// The database step alone: logs the outcome and says whether the database opened.
bool openLocalDatabase(const std::function<void()>& open);

} // namespace kesoru
