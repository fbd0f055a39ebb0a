#include "app/main_window.h"

#include "widgets/navigator.h"

#include <QLocale>
#include <QPalette>

namespace kesoru {

namespace {
// The one light theme: blue primary colours over the platform's light surfaces.
QPalette lightBluePalette(QPalette p) {
    const QColor primary(0x19, 0x76, 0xD2);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    p.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Button, QColor(0xE3, 0xF2, 0xFD));
    p.setColor(QPalette::ButtonText, QColor(0x0D, 0x47, 0xA1));
    return p;
}
} // namespace

MainWindow::MainWindow(RouteTable routes, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kesoru Mobile"));
    // One declared locale: the toolkit's own labels (date pickers, dialog buttons) stay English
    // while every text of the application is French.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setPalette(lightBluePalette(palette()));
    _navigator = new Navigator(std::move(routes), this);
    setCentralWidget(_navigator);
    resize(1200, 800);
}

} // namespace kesoru
