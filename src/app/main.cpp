#include "app/main_window.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kesoru Mobile"));
    QApplication::setOrganizationName(QStringLiteral("Kesoru"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    kesoru::MainWindow window;
    window.show();
    return app.exec();
}
