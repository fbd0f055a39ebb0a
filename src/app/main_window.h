#pragma once

#include <QMainWindow>

namespace kesoru {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace kesoru
