#pragma once

#include <QColor>
#include <QPushButton>
#include <QRect>

#include <optional>

namespace kesoru {

class KesoruSpinner;

// The one busy button of the application: while busy it shows a small spinner in place of its
// content and ignores presses (mouse and keys). Drawn by the style (style sheets apply) unless
// a subclass paints itself; a subclass then skips its content while `isBusy()`.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(QWidget* parent = nullptr);
    explicit BusyButton(const QString& text, QWidget* parent = nullptr);
    ~BusyButton() override;

    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    // The spinner's arc and ring (the ring defaults to the arc at 20 %) and its size.
    void setSpinnerColors(const QColor& arc, std::optional<QColor> track = std::nullopt);
    void setSpinnerSize(int size);
    bool isHovered() const { return _hovered; }

signals:
    void busyChanged(bool busy);

protected:
    // Where the spinner stands: the middle of the button unless a subclass says otherwise.
    virtual QRect spinnerRect() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _placeSpinner();

    bool _busy = false;
    bool _hovered = false;
    QColor _arc = Qt::white;
    std::optional<QColor> _track;
    int _spinnerSize = 18;
    KesoruSpinner* _spinner = nullptr;
};

} // namespace kesoru
