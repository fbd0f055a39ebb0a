#include "support/test_environment.h"

#include <QGuiApplication>

// The tests below the widgets: fonts, images and documents need a graphical application,
// the widget module stays out.
int main(int argc, char** argv) { return kesoru::test::runTestBinary<QGuiApplication>(argc, argv); }
