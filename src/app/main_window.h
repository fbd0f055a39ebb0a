#pragma once

#include "app/routes.h"

#include <QMainWindow>

namespace kesoru {

class Navigator;

// The application window: its title, locale and theme, and the navigator that shows every page.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(RouteTable routes = standardRoutes(), QWidget* parent = nullptr);

    Navigator* navigator() const { return _navigator; }

private:
    Navigator* _navigator = nullptr;
};

} // namespace kesoru
