/*
 * Runs the widget tests under a QApplication, which widgets cannot do without.
 */
#include "support/test_environment.h"

#include <QApplication>

int main(int argc, char** argv) { return kesoru::test::runTestBinary<QApplication>(argc, argv); }
