#pragma once

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

template <typename T>
class DialogAnswer;

// A panel that rises from the bottom of the window over a dimmed page, with rounded top corners.
// It lives inside the window (not a window of its own), so the window's screenshot shows it and
// a test finds it among the window's children. A tap on the dimmed page or Escape dismisses it.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // `heightFraction` of the window's height; 0: as tall as its content needs (at most 90 %).
    explicit BottomSheet(QWidget* context, qreal heightFraction = 0);
    ~BottomSheet() override;

    // A bold title at the top, and a close button at its right when asked.
    void setTitle(const QString& title, bool closeButton = false);
    QString title() const;
    QToolButton* closeButton() const { return _close; }
    QWidget* panel() const { return _panel; }
    QVBoxLayout* body() const { return _body; }
    // The panel, title and close button in the dark palette (the page behind stays dimmed).
    void setDark(bool dark);
    bool isDark() const { return _dark; }

    void open();
    // Closes with `answer` (0 or more); dismiss() closes with -1. The sheet deletes itself later.
    void finish(int answer);
    void dismiss() { finish(-1); }
    bool isOpen() const { return _open; }

    // Ends with the answer once the sheet closes (-1 when dismissed or destroyed).
    QCoro::Task<int> answer();

    // The sheets open now, oldest first.
    static QList<BottomSheet*> openSheets();

signals:
    void finished(int answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _place();

    qreal _fraction;
    bool _open = false;
    bool _dark = false;
    QWidget* _panel = nullptr;
    QVBoxLayout* _panelLayout = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _titleRow = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _close = nullptr;
    std::shared_ptr<DialogAnswer<int>> _answer;
};

} // namespace kesoru
