#include "app/main_window.h"

#include <QLabel>

namespace kesoru {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Kesoru Mobile"));
    auto* label = new QLabel(QStringLiteral("Kesoru Mobile"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1200, 800);
}

} // namespace kesoru
