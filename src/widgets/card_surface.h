#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace kesoru {

// A rounded surface in one fill colour, with an optional one-pixel border.
class CardSurface : public QWidget {
    Q_OBJECT
public:
    CardSurface(const QColor& fill, int radius, QWidget* parent = nullptr, QColor border = {});

    QColor fill() const { return _fill; }
    void setFill(const QColor& fill);
    void setBorder(const QColor& border);
    int radius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill;
    QColor _border;
    int _radius;
};

// A card that runs its action when clicked (pressed and released inside it), when it has one.
class ClickableCard : public CardSurface {
    Q_OBJECT
public:
    ClickableCard(const QColor& fill, int radius, std::function<void()> onClick, QWidget* parent = nullptr,
                  QColor border = {});

    bool isClickable() const { return bool(_onClick); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _onClick;
    bool _pressed = false;
};

} // namespace kesoru
