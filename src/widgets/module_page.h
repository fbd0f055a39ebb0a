#pragma once

#include <QString>

class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace kesoru {

class KesoruTitleBar;

// The module screens' page: the mobile grey below the desktop width, else the palette's page colour
// fading a little darker towards the bottom. Called from the screen's own paintEvent.
void paintModulePage(QWidget& page, bool desktop, bool dark);

// The module screens' frame, laid out in `screen`: a title bar whose arrow leaves the screen, above
// a stack of pages whose first is the loading spinner.
struct ModuleFrame {
    QVBoxLayout* root = nullptr;
    KesoruTitleBar* titleBar = nullptr;
    QStackedWidget* pages = nullptr;
};
ModuleFrame buildModuleFrame(QWidget& screen, const QString& title);

} // namespace kesoru
